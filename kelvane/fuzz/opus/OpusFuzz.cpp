// Fuzzes the Ogg Opus reader over bytes in memory: every input must either load a sample whose
// frames and margins are all readable or fail with a message; nothing may crash, read out of bounds
// or make an allocation the bytes cannot justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../SampleFuzzCheck.h"

// opusfile 0.12 leaks a few bytes of a stream's header tags when it refuses some malformed
// streams inside its own open call (no handle ever reaches the reader); the leak checker is told
// to pass over leaks allocated inside that library so the fuzzer keeps looking for real faults.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libopusfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    klvn::sample::Sample s;
    if (s.parseOpusFromMemory(data, size))
    {
        s.isLoaded = true;
        kelvane_fuzz::checkLoadedSample(s);
    }
    else if (s.errorText.empty())
        std::abort();
    return 0;
}
