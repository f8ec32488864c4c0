// The tremolo measured on rendered audio: the gain swing's rate and depth as sidebands of a
// tone, tempo sync through a tempo change, the stereo and harmonic gain pairs, the volume stage
// and the start of a one-channel tremolo at full level.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tremolo_processor_test
{
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

enum Float
{
    volume = 0,
    rate = 1,
    depth = 2,
    crossover = 3
};
enum Int
{
    harmonic = 0,
    shape = 1,
    stereo = 2
};

TEST(Tremolo, GainSwingsAtItsRateBetweenOneAndOneMinusDepth)
{
    struct Case
    {
        float rate, depth;
    };
    // A sine-shaped gain 1 - D/2 - (D/2) sin: the carrier keeps 1 - D/2, each sideband D/4.
    for (const auto& c : {Case{2.f, 1.f}, Case{2.f, 0.5f}, Case{0.f, 1.f}, Case{4.f, 0.25f}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.rate << " " << c.depth << (os ? " OS" : ""));
            ProcessorSlot s(18, os);
            s.floats[rate] = c.rate;
            s.floats[depth] = c.depth;
            const double hz = std::exp2(c.rate);
            const auto n = static_cast<std::size_t>(s.rate);
            const auto y = renderThrough(s, sineWave(1000, 1.f, 2 * n, s.rate));
            EXPECT_NEAR(toneAmplitude(y.left, 1000, s.rate, n), 1 - c.depth / 2, 0.01);
            EXPECT_NEAR(toneAmplitude(y.left, 1000 - hz, s.rate, n), c.depth / 4, 0.01);
            EXPECT_NEAR(toneAmplitude(y.left, 1000 + hz, s.rate, n), c.depth / 4, 0.01);
            EXPECT_LT(toneAmplitude(y.left, 1000 + 2 * hz, s.rate, n), 0.01);
        }
}

// The frequency of the gain swing of a DC input over `seconds`, from the count of its upward
// crossings of its middle.
double swingHz(ProcessorSlot& s, double seconds)
{
    const auto y =
        renderThrough(s, std::vector<float>(static_cast<std::size_t>(s.rate * seconds), 1.f));
    int crossings = 0;
    for (std::size_t i = 1; i < y.left.size(); ++i)
        crossings += y.left[i - 1] < 0.5f && y.left[i] >= 0.5f;
    return crossings / seconds;
}

TEST(Tremolo, TempoSyncFollowsATempoChange)
{
    ProcessorSlot s(18, false);
    double tempo = 120;
    s.storage.isTemposynced = true;
    s.p->setTempoSource(&tempo);
    s.floats[rate] = 1.f; // 2 Hz at 120 bpm
    s.floats[depth] = 1.f;
    EXPECT_NEAR(swingHz(s, 4), 2.0, 0.3);
    tempo = 240; // the next block follows: twice the rate
    EXPECT_NEAR(swingHz(s, 4), 4.0, 0.3);
    s.storage.isTemposynced = false;
    EXPECT_NEAR(swingHz(s, 4), 2.0, 0.3);
}

TEST(Tremolo, StereoGainsAddUpToTwoMinusDepth)
{
    for (const float d : {1.f, 0.6f})
    {
        ProcessorSlot s(18, false);
        s.ints[stereo] = 1;
        s.ints[shape] = 1; // triangle
        s.floats[rate] = 3.f;
        s.floats[depth] = d;
        const auto y = renderThrough(s, std::vector<float>(9600, 1.f));
        float lo = 2, hi = -1;
        for (std::size_t i = 16; i < y.left.size(); ++i)
        {
            ASSERT_NEAR(y.left[i] + y.right[i], 2 - d, 1e-5) << i;
            lo = std::min(lo, y.left[i]);
            hi = std::max(hi, y.left[i]);
        }
        EXPECT_NEAR(lo, 1 - d, 0.01);
        EXPECT_NEAR(hi, 1, 0.01);
        EXPECT_TRUE(s.p->makesStereoFromMono());
    }
}

TEST(Tremolo, HarmonicModeSwaysTheBandsInOppositePhase)
{
    // A low and a high tone through the same split (the one-channel path starts at a fixed
    // phase): their envelopes swing 0..1 and add up to 2 - Depth.
    auto envelope = [](double hz)
    {
        ProcessorSlot s(18, false);
        s.ints[harmonic] = 1;
        s.floats[rate] = 0.f;
        s.floats[depth] = 1.f;
        const auto y = renderThrough(s, sineWave(hz, 1.f, 96000, s.rate), true).left;
        return klvn::test::peakEnvelope(y, 960);
    };
    const auto low = envelope(55), high = envelope(7040);
    double lo = 2, hi = -1;
    for (std::size_t k = 2; k < low.size(); ++k)
    {
        EXPECT_NEAR(low[k] + high[k], 1.0, 0.1) << k;
        lo = std::min(lo, low[k]);
        hi = std::max(hi, low[k]);
    }
    EXPECT_LT(lo, 0.05);
    EXPECT_GT(hi, 0.95);
}

TEST(Tremolo, HarmonicModeAtDepthZeroNotchesTheCrossover)
{
    ProcessorSlot s(18, false);
    s.ints[harmonic] = 1;
    s.floats[depth] = 0.f;
    s.floats[crossover] = 12.f; // 880 Hz
    const auto n = static_cast<std::size_t>(s.rate / 2);
    const auto at = renderThrough(s, sineWave(880, 1.f, 2 * n, s.rate)).left;
    EXPECT_LT(toneAmplitude(at, 880, s.rate, n), 0.03); // at least 30 dB down
    const auto away = renderThrough(s, sineWave(110, 1.f, 2 * n, s.rate)).left;
    EXPECT_NEAR(toneAmplitude(away, 110, s.rate, n), 1.0, 0.05);
}

TEST(Tremolo, VolumeStageRampsFromSilenceAndFollowsItsDecibels)
{
    struct Case
    {
        float db, gain;
    };
    for (const auto& c : {Case{0.f, 1.f}, Case{-60.f, 0.001f}, Case{12.f, 3.98107f}})
    {
        ProcessorSlot s(18, false);
        s.floats[depth] = 0.f;
        s.floats[volume] = c.db;
        const auto y = renderThrough(s, std::vector<float>(160, 1.f));
        for (int i = 0; i < 16; ++i)
        {
            // The volume ramp and the gain ramp both rise from 0 across the first block.
            const float r = (i + 1) / 16.f;
            EXPECT_NEAR(y.left[i], c.gain * r * r, 1e-4 * c.gain) << i;
        }
        EXPECT_NEAR(y.left[100], c.gain, 1e-4 * c.gain);
    }
    EXPECT_EQ(ProcessorSlot(18, false).p->getTailLength(), 0);
}

TEST(Tremolo, OneChannelStartsAtFullLevelAndUnknownShapesKeepTheLast)
{
    // The square starts at gain 1 for half a cycle; the sine from its full-level point.
    for (const int sh : {4, 0, 7})
    {
        SCOPED_TRACE(sh);
        ProcessorSlot s(18, false);
        s.ints[shape] = sh; // 7 is no shape: the sine stays
        s.floats[rate] = 0.f;
        s.floats[depth] = 1.f;
        const auto y = renderThrough(s, std::vector<float>(24000, 1.f), true).left;
        EXPECT_NEAR(y[1000], 1.f, sh == 4 ? 1e-6 : 0.01);
        if (sh == 4)
            EXPECT_NEAR(y[24000 - 100], 1.f, 1e-6); // still before the half cycle
        else
            EXPECT_NEAR(y[12000], 0.5f, 0.02); // a quarter cycle on: the middle
    }
}
} // namespace tremolo_processor_test
