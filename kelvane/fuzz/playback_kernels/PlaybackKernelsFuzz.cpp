// Fuzz target: any playhead, markers, rate, loop mode, fade and block size over a tiny sample
// keeps every kernel read inside the sample's padded buffers and every position inside the
// sample (see PlaybackFuzzCase.h for the input's layout).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "PlaybackFuzzCase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const char* broken = playback_fuzz::runPlaybackFuzzCase(data, size))
    {
        std::fprintf(stderr, "playback kernel: %s\n", broken);
        std::abort();
    }
    return 0;
}
