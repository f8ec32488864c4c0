// What every sample reader's fuzz input must satisfy after a successful read: counts within the
// record's limits, markers inside the frames, and every frame and margin readable (the sanitiser
// build catches a read outside a channel block).
#pragma once

#include <cstdlib>

#include "sample/Sample.h"

namespace kelvane_fuzz
{
inline void checkLoadedSample(const klvn::sample::Sample& s)
{
    if (s.channels > 2 || !s.isLoaded)
        std::abort();
    const auto length = static_cast<std::int64_t>(s.sampleLength);
    const auto& m = s.meta;
    if (m.loopStart < 0 || m.loopStart > m.loopEnd || m.loopEnd > length)
        std::abort();
    for (std::int32_t i = 0; i < m.sliceCount; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        if (m.sliceStarts[k] < 0 || m.sliceStarts[k] > length || m.sliceEnds[k] < 0 ||
            m.sliceEnds[k] > length)
            std::abort();
    }
    volatile float sum = 0;
    for (int c = 0; c < s.channels; ++c)
    {
        const auto* f = s.getFloatChannelData(c);
        const auto* i16 = s.getInt16ChannelData(c);
        if (!f && !i16)
            std::abort();
        for (std::int64_t i = -8; i < length + 8; ++i)
            sum = sum + (f ? f[i] : static_cast<float>(i16[i]));
    }
}
} // namespace kelvane_fuzz
