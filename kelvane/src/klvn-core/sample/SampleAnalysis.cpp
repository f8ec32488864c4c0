/*
 * Turns a sample's stored frames into peak and RMS levels and answers zero-crossing questions
 * about them. The level functions read frames through a scaling helper; the marker functions pass
 * an unscaled channel sum as a callable to the search templates in the header, which hold the
 * crossing rule itself. A channel whose data pointer is null counts as silence in both helpers.
 * Nothing is kept between calls.
 */
#include "sample/SampleAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace klvn::sample::analysis
{
namespace
{
constexpr std::size_t rmsWindow{64};

// Frame value of channel c for the amplitude measures.
double scaledValue(const Sample& s, int c, std::uint32_t i) noexcept
{
    if (s.dataFormat == Sample::int16Frames)
    {
        const auto* d = s.getInt16ChannelData(c);
        return d ? d[i] / 32767.0 : 0.0;
    }
    const auto* d = s.getFloatChannelData(c);
    return d ? static_cast<double>(d[i]) : 0.0;
}

// The plain channel sum of frame i for the zero-crossing test.
double channelSum(const Sample& s, std::int64_t i) noexcept
{
    double sum{0.0};
    const auto n = static_cast<std::size_t>(i);
    for (int c = 0; c < s.channels; ++c)
    {
        if (s.dataFormat == Sample::int16Frames)
        {
            if (const auto* d = s.getInt16ChannelData(c))
                sum += d[n];
        }
        else if (const auto* d = s.getFloatChannelData(c))
        {
            sum += d[n];
        }
    }
    return sum;
}
} // namespace

float peakAmplitude(const std::shared_ptr<Sample>& sample) noexcept
{
    if (!sample)
        return 0.f;
    double peak{0.0};
    for (int c = 0; c < std::min<int>(sample->channels, 2); ++c)
        for (std::uint32_t i = 0; i < sample->frameCount; ++i)
            peak = std::max(peak, std::fabs(scaledValue(*sample, c, i)));
    return static_cast<float>(peak);
}

float rmsAmplitude(const std::shared_ptr<Sample>& sample) noexcept
{
    if (!sample || sample->channels == 0 || sample->frameCount == 0)
        return 0.f;
    const int channels = std::min<int>(sample->channels, 2);
    // The ring holds the energies of the last 64 frames and `sum` their total, so each frame costs
    // one addition and one subtraction. It starts as zeros, so the first frames subtract nothing.
    std::array<double, rmsWindow> ring{};
    std::size_t at{0};
    double sum{0.0};
    double loudest{0.0};
    for (std::uint32_t i = 0; i < sample->frameCount; ++i)
    {
        double energy{0.0};
        for (int c = 0; c < channels; ++c)
        {
            const auto v = scaledValue(*sample, c, i);
            energy += v * v;
        }
        sum += energy - ring[at];
        ring[at] = energy;
        at = (at + 1) % rmsWindow;
        // The running sum may drift a hair below zero after long silence.
        loudest = std::max(loudest, sum);
    }
    // A short sample is divided by its own length: 10 mono frames at 0.5 sum to 2.5, and 2.5 / 10
    // gives 0.5, where dividing by 64 would give about 0.2.
    const auto frames = std::min<std::size_t>(rmsWindow, sample->frameCount);
    return static_cast<float>(
        std::sqrt(std::max(loudest, 0.0) / static_cast<double>(frames) / channels));
}

bool isZeroCrossing(const std::shared_ptr<Sample>& sample, std::int64_t i,
                    std::int64_t sampleLength) noexcept
{
    if (!sample)
        return false;
    if (sample->channels == 0)
        return true;
    const auto sum = [&s = *sample](std::int64_t j) { return channelSum(s, j); };
    // The caller's length can shorten the range but not extend it past the stored frames, which
    // keeps the neighbour reads inside the channel data.
    return isZeroCrossingIn(sum, i, std::min<std::int64_t>(sampleLength, sample->frameCount));
}

std::int64_t findZeroCrossing(const std::shared_ptr<Sample>& sample, std::int64_t target,
                              std::int64_t low, std::int64_t high) noexcept
{
    if (!sample || sample->channels == 0)
        return -1;
    const auto sum = [&s = *sample](std::int64_t j) { return channelSum(s, j); };
    // The length is the whole sample's, not the window's, so a frame at the window's edge is still
    // compared with its neighbour outside.
    return findZeroCrossingIn(sum, static_cast<std::int64_t>(sample->frameCount), target, low,
                              high);
}
} // namespace klvn::sample::analysis
