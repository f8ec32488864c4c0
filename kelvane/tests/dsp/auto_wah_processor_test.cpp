// The auto wah measured on rendered audio: a band-pass at its base pitch while Depth is 0,
// moved up by five semitones per decibel of level over the threshold with Depth 1, bounded on
// full-scale noise, and silent without its window.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace auto_wah_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

// The output level at `probe` Hz of a small probe tone riding on a 100 Hz tone of `drive`.
double probeLevel(ProcessorSlot& s, double probe, float drive)
{
    const auto n = static_cast<std::size_t>(s.rate);
    auto in = sineWave(probe, 0.001f, n, s.rate);
    const auto low = sineWave(100.0, drive, n, s.rate);
    for (std::size_t i = 0; i < n; ++i)
        in[i] += low[i];
    return toneAmplitude(renderThrough(s, in).left, probe, s.rate, n / 2) / 0.001;
}

TEST(AutoWahProcessor, FollowsTheLevelAboveItsThreshold)
{
    RecordingPool pool;
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        // Band-pass at 440 Hz; Sensitivity 0.5 puts the threshold at -12 dB. A 0.5 tone on both
        // channels averages 0.64 (-3.9 dB): with Depth 1 the filter moves up by 40.6
        // semitones, to about 4.6 kHz.
        auto make = [&](float depth)
        {
            auto s = std::make_unique<ProcessorSlot>(27, os, false, &pool, false);
            s->ints[0] = 1;
            s->floats[1] = depth;
            s->floats[4] = 0.f;
            return s;
        };
        const double moved = 440.0 * std::exp2(((20 * std::log10(2 / M_PI) + 12.04) * 5) / 12);
        auto still = make(0.f);
        const double atBase = probeLevel(*still, 440.0, 0.5f);
        auto stillHigh = make(0.f);
        EXPECT_GT(atBase, 4 * probeLevel(*stillHigh, moved, 0.5f));
        auto up = make(1.f);
        const double atMoved = probeLevel(*up, moved, 0.5f);
        auto upBase = make(1.f);
        EXPECT_GT(atMoved, 4 * probeLevel(*upBase, 440.0, 0.5f));
        // Below the threshold the level does not move it.
        auto quiet = make(1.f);
        auto quietHigh = make(1.f);
        EXPECT_GT(probeLevel(*quiet, 440.0, 0.05f), 4 * probeLevel(*quietHigh, moved, 0.05f));
    }
}

TEST(AutoWahProcessor, BoundedOnNoiseAndSilentWithoutItsWindow)
{
    RecordingPool pool;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> noise(48000);
    for (auto& v : noise)
        v = u(rng);
    for (const int mode : {0, 1})
        for (const float res : {0.f, 1.f})
        {
            ProcessorSlot s(27, false, false, &pool, false);
            s.ints[0] = mode;
            s.floats[4] = res;
            s.floats[1] = 1.f;
            for (const float v : renderThrough(s, noise).left)
                ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 1.17f * 2.5f) << mode << res;
        }
    ProcessorSlot bare(27, false); // no pool: no window
    for (const float v : renderThrough(bare, noise).left)
        ASSERT_EQ(v, 0.f);
}
} // namespace auto_wah_processor_test
