// Fuzzes the FLAC reader over bytes in memory: every input must either load a sample whose loop
// lies inside its frames or fail with a message; nothing may crash, read out of bounds or make an
// allocation the bytes cannot justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../SampleFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    klvn::sample::Sample s;
    if (s.parseFLACFromMemory(data, size))
    {
        s.isLoaded = true;
        kelvane_fuzz::checkLoadedSample(s);
    }
    else if (s.errorText.empty())
        std::abort();
    return 0;
}
