// Fuzzes the GIG path: the structural check and the GIG library's parse through the container
// listing, then the sample manager's load of every listed sample. Nothing may crash, read out of
// bounds or ask for more memory than the file could fill; loaded samples must be sound.
#include <cstddef>
#include <cstdint>

#include "../SampleFuzzCheck.h"

// The GIG library leaks the objects it had built when it gives up on a malformed file.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = kelvane_fuzz::writeInputFile(".gig", data, size);
    if (!path.empty())
        kelvane_fuzz::loadListedSamples(klvn::sample::compound::listGIGContents(path));
    return 0;
}
