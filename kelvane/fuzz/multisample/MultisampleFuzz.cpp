// Fuzzes the multisample archive path: the zip library's listing of the archive's entries and the
// sample manager's load of every listed entry through our WAV reader from memory. Nothing may
// crash, read out of bounds or ask for more memory than the archive could hold; loaded samples
// must be sound.
#include <cstddef>
#include <cstdint>

#include "../SampleFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = kelvane_fuzz::writeInputFile(".multisample", data, size);
    if (!path.empty())
        kelvane_fuzz::loadListedSamples(klvn::sample::compound::listMultisampleContents(path));
    return 0;
}
