// Sample measurements: peak and RMS levels of generated samples, and the zero-crossing test and
// search on short frame sequences where the answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "sample/Sample.h"
#include "sample/SampleAnalysis.h"

using namespace klvn::sample;

namespace
{
std::shared_ptr<Sample> int16Sample(const std::vector<std::vector<std::int16_t>>& channels)
{
    auto s = std::make_shared<Sample>();
    const auto frames = channels.empty() ? 0u : static_cast<std::uint32_t>(channels[0].size());
    s->frameCount = frames;
    s->channels = static_cast<std::uint8_t>(channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        s->allocateInt16Channel(static_cast<int>(c), frames);
        std::copy(channels[c].begin(), channels[c].end(),
                  s->getInt16ChannelData(static_cast<int>(c)));
    }
    return s;
}

std::shared_ptr<Sample> floatSine(double amplitude, int channels, std::uint32_t frames,
                                  std::uint32_t silentStart = 0)
{
    auto s = std::make_shared<Sample>();
    s->frameCount = frames;
    s->channels = static_cast<std::uint8_t>(channels);
    for (int c = 0; c < channels; ++c)
    {
        s->allocateFloatChannel(c, frames);
        auto* d = s->getFloatChannelData(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            d[i] =
                i < silentStart
                    ? 0.f
                    : static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * i / 32.0));
    }
    return s;
}

TEST(SampleAnalysis, PeakAndRmsFollowTheLoudness)
{
    EXPECT_FLOAT_EQ(analysis::peakAmplitude(int16Sample({{0, 100, -32768, 5}})), 32768.f / 32767.f);
    EXPECT_EQ(analysis::peakAmplitude(int16Sample({{0, 0, 0}})), 0.f);
    EXPECT_EQ(analysis::rmsAmplitude(int16Sample({{0, 0, 0}})), 0.f);
    EXPECT_EQ(analysis::rmsAmplitude(std::make_shared<Sample>()), 0.f) << "no channels";
    EXPECT_EQ(analysis::peakAmplitude(nullptr), 0.f);

    // A sine's RMS is amplitude / sqrt 2, per channel, in mono and stereo alike (two whole
    // periods fill each 64-frame window); its loudest window counts, not the silence before it.
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        const auto quiet = floatSine(0.25, channels, 4800, 2000);
        const auto loud = floatSine(0.5, channels, 4800);
        EXPECT_NEAR(analysis::peakAmplitude(loud), 0.5f, 1e-3);
        EXPECT_NEAR(analysis::rmsAmplitude(quiet), 0.25 / std::sqrt(2.0), 2e-3);
        EXPECT_NEAR(analysis::rmsAmplitude(loud), 0.5 / std::sqrt(2.0), 2e-3);
    }
    // A short sample is one window of its frames: a constant 0.5 has RMS 0.5.
    auto dc = std::make_shared<Sample>();
    dc->frameCount = 10;
    dc->channels = 1;
    dc->allocateFloatChannel(0, 10);
    std::fill_n(dc->getFloatChannelData(0), 10, 0.5f);
    EXPECT_NEAR(analysis::rmsAmplitude(dc), 0.5f, 1e-6);
}

TEST(SampleAnalysis, ZeroCrossingsAreTheFramesNearerToZeroAcrossASignChange)
{
    // Frames 8 to 12 hold 7, 6, 5, -3, -8.
    std::vector<std::int16_t> a(16, 9);
    a[8] = 7;
    a[9] = 6;
    a[10] = 5;
    a[11] = -3;
    a[12] = -8;
    const auto s = int16Sample({a});
    EXPECT_TRUE(analysis::isZeroCrossing(s, 11, 16));
    EXPECT_FALSE(analysis::isZeroCrossing(s, 10, 16));
    EXPECT_EQ(analysis::findZeroCrossing(s, 10, 8, 12), 11);
    // A target outside the window is clamped into it first.
    EXPECT_EQ(analysis::findZeroCrossing(s, 2, 11, 12), 11);
    EXPECT_EQ(analysis::findZeroCrossing(s, 3, 0, 6), -1) << "no crossing in the window";
    EXPECT_EQ(analysis::findZeroCrossing(s, 20, 16, 30), -1) << "window past the end";

    // Frames 6 to 10 hold -9, -4, 4, 9, 12: frames 7 and 8 tie, the earlier wins.
    std::vector<std::int16_t> b(12, -9);
    b[7] = -4;
    b[8] = 4;
    b[9] = 9;
    b[10] = 12;
    b[11] = 12;
    const auto t = int16Sample({b});
    EXPECT_TRUE(analysis::isZeroCrossing(t, 7, 12));
    EXPECT_TRUE(analysis::isZeroCrossing(t, 8, 12));
    EXPECT_EQ(analysis::findZeroCrossing(t, 9, 6, 10), 8);

    // Stereo +100 / -100 sums to zero.
    const auto st = int16Sample({{50, 100, 50}, {50, -100, 50}});
    EXPECT_TRUE(analysis::isZeroCrossing(st, 1, 3));
    EXPECT_FALSE(analysis::isZeroCrossing(st, 0, 3));
    EXPECT_EQ(analysis::findZeroCrossing(nullptr, 0, 0, 10), -1);
}
} // namespace
