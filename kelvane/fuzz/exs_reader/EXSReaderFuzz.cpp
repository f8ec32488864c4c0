// Fuzzes the EXS chunk reader over arbitrary bytes: nothing may crash, read out of bounds or
// allocate more than the input could fill, and every record kept must satisfy the reader's
// guarantees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sample/EXSReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto inst = klvn::sample::parseEXSData(data, size);
    // Each kept record needs an 84-byte header and at least its minimum payload in the input's
    // chunk sequence, so the lists stay bounded by the input size.
    if ((inst.zones.size() + inst.groups.size() + inst.samples.size()) * 84 > size)
        std::abort();
    for (const auto& s : inst.samples)
        if (s.name.size() > 64 || s.folderPath.size() > 256 || s.fileName.size() > 256)
            std::abort();
    return 0;
}
