/*
 * klvn::sample::analysis: measurements over a loaded sample, for normalising a variant and for
 * snapping markers to zero crossings.
 *
 * Amplitudes read an int16 frame value as value / 32767 and a float frame as it is. The zero
 * crossing test reads the plain sum over the channels of the stored values (int16 values as
 * integers), without scaling.
 *
 * Threads: the functions only read a published sample, which never changes, so any thread may
 * call them while voices play it. None allocates; each is one pass over the frames at most.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "sample/Sample.h"

namespace klvn::sample::analysis
{
/// The largest absolute frame value over every channel; 0 without frames or channels. An int16
/// sample holding -32768 peaks at 32768 / 32767.
float peakAmplitude(const std::shared_ptr<Sample>& sample) noexcept;
/// The RMS level of the loudest run of 64 frames, per channel: the square root of the largest
/// sum of 64 consecutive frame energies (a frame's energy is the sum of its channels' squared
/// values) divided by 64 and by the channel count. A sample shorter than 64 frames is one run of
/// all its frames. 0 without frames or channels.
float rmsAmplitude(const std::shared_ptr<Sample>& sample) noexcept;
/// Whether frame `frame` is a zero crossing: its channel sum is 0, or the sum changes sign
/// between it and its previous or next frame (within `sampleLength`) and it is the one of the
/// two nearer to zero (ties count for both). A sample without channels answers true; a frame
/// outside the sample's frames answers false.
bool isZeroCrossing(const std::shared_ptr<Sample>& sample, std::int64_t frame,
                    std::int64_t sampleLength) noexcept;
/// The zero crossing nearest to `target` (clamped into the window) in the window `low`..`high`
/// (limited to the sample's frames), the earlier of two equally near; -1 when the window holds
/// none, is empty, or there is no sample or no channel.
std::int64_t findZeroCrossing(const std::shared_ptr<Sample>& sample, std::int64_t target,
                              std::int64_t low, std::int64_t high) noexcept;

/// The two above over frames held elsewhere (the editor's view of a sample's channel blocks):
/// `channelSum(i)` gives the plain channel sum of frame i, for i in 0..`length` - 1; the sample
/// has at least one channel.
template <typename ChannelSum>
bool isZeroCrossingIn(const ChannelSum& channelSum, std::int64_t i, std::int64_t length) noexcept
{
    if (i < 0 || i >= length)
        return false;
    const double s = channelSum(i);
    if (s == 0.0)
        return true;
    const auto nearerThanNeighbour = [&](std::int64_t j)
    {
        const double n = channelSum(j);
        const bool otherSide = s < 0.0 ? n >= 0.0 : n < 0.0;
        return otherSide && std::fabs(n) >= std::fabs(s);
    };
    if (i >= 1 && nearerThanNeighbour(i - 1))
        return true;
    return i + 1 < length && nearerThanNeighbour(i + 1);
}

template <typename ChannelSum>
std::int64_t findZeroCrossingIn(const ChannelSum& channelSum, std::int64_t length,
                                std::int64_t target, std::int64_t low, std::int64_t high) noexcept
{
    high = std::min(high, length - 1);
    low = std::max<std::int64_t>(low, 0);
    if (high < low)
        return -1;
    const auto i = std::clamp(target, low, high);
    if (isZeroCrossingIn(channelSum, i, length))
        return i;
    for (std::int64_t d = 1;; ++d)
    {
        const bool below = i - d >= low;
        const bool above = i + d <= high;
        if (!below && !above)
            return -1;
        if (below && isZeroCrossingIn(channelSum, i - d, length))
            return i - d;
        if (above && isZeroCrossingIn(channelSum, i + d, length))
            return i + d;
    }
}
} // namespace klvn::sample::analysis
