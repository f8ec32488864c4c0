// Fuzzes the AIFF reader over a file image in memory: every input must either load a sample whose
// markers lie inside its frames or fail with a message; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../SampleFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    klvn::sample::Sample s;
    if (s.parseAIFF(data, size))
        kelvane_fuzz::checkLoadedSample(s);
    else if (s.errorText.empty())
        std::abort();
    return 0;
}
