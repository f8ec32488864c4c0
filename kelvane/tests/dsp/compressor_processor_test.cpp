// The compressor measured on rendered audio: its static curve from threshold and ratio under
// both detectors, its attack and release time constants recovered through that curve, no gain
// change below the threshold, the make-up gain, and silence without a detector window.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace compressor_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;

// The gain (dB) the compressor applies to a DC input of `level` after each block.
std::vector<double> dcGains(ProcessorSlot& s, const std::vector<float>& levels)
{
    std::vector<double> gains;
    std::vector<float> in(static_cast<std::size_t>(s.block)), l(in.size()), r(in.size());
    for (std::size_t k = 0; k + in.size() <= levels.size(); k += in.size())
    {
        std::copy_n(levels.begin() + static_cast<long>(k), in.size(), in.begin());
        s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
        for (std::size_t i = 0; i < in.size(); ++i)
            gains.push_back(20 * std::log10(l[i] / in[i]));
    }
    return gains;
}

TEST(CompressorProcessor, StaticCurveFollowsThresholdAndRatio)
{
    RecordingPool pool;
    for (const bool os : {false, true})
        for (const int detector : {0, 1})
            for (const double level : {-60.0, -30.0, -12.0, 0.0, 6.0})
                for (const float t : {-48.f, -24.f, 0.f})
                    for (const float ratio : {1.f, 2.f, 4.f, 12.f})
                    {
                        ProcessorSlot s(26, os, false, &pool, false);
                        s.floats[0] = t;
                        s.floats[1] = ratio;
                        s.ints[0] = detector;
                        const auto gains = dcGains(
                            s, std::vector<float>(static_cast<std::size_t>(s.rate),
                                                  static_cast<float>(std::pow(10, level / 20))));
                        const double expect = -std::max(0.0, level - t) * (1 - 1 / ratio);
                        EXPECT_NEAR(gains.back(), expect, 0.05)
                            << level << " dBFS, T " << t << ", R " << ratio << ", detector "
                            << detector << (os ? " OS" : "");
                    }
}

TEST(CompressorProcessor, AttackAndReleaseHaveTheirTimeConstants)
{
    // A DC step between -40 and 0 dBFS with the threshold at -48 and ratio 2: the envelope,
    // recovered from the gain, reaches 63.2 % of the step after the time constant.
    for (const bool os : {false, true})
        for (const float attack : {0.001f, 0.01f, 0.1f})
            for (const float release : {0.01f, 0.2f})
            {
                SCOPED_TRACE(testing::Message()
                             << attack << " s / " << release << " s" << (os ? " OS" : ""));
                ProcessorSlot s(26, os);
                s.floats[0] = -48.f;
                s.floats[1] = 2.f;
                s.floats[2] = attack;
                s.floats[3] = release;
                const auto n = static_cast<std::size_t>(s.rate);
                std::vector<float> levels(3 * n, 0.01f);
                std::fill(levels.begin() + static_cast<long>(n),
                          levels.begin() + static_cast<long>(2 * n), 1.f);
                const auto gains = dcGains(s, levels);
                auto envelope = [&](std::size_t i) // the level's reduction is half its excess
                { return std::pow(10.0, (-48.0 - 2 * gains[i]) / 20); };
                auto crossing = [&](std::size_t from, double target, bool rising)
                {
                    std::size_t i = from;
                    while (i < gains.size() &&
                           (rising ? envelope(i) < target : envelope(i) > target))
                        ++i;
                    return static_cast<double>(i - from + 1);
                };
                const double up = crossing(n, 0.01 + 0.632 * 0.99, true);
                EXPECT_NEAR(up, attack * s.rate, 0.02 * attack * s.rate + 1);
                const double down = crossing(2 * n, 1.0 - 0.632 * 0.99, false);
                EXPECT_NEAR(down, release * s.rate, 0.02 * release * s.rate + 1);
            }
}

TEST(CompressorProcessor, BelowThresholdOnlyTheMakeupApplies)
{
    ProcessorSlot s(26, false);
    s.floats[4] = 24.f;
    const auto in = klvn::test::sineWave(300.0, 0.5f, 9600, 48000.0);
    const auto y = klvn::test::renderThrough(s, in).left;
    // The first block fades the make-up in from 0; then the gain is 10^(24/20) exactly as read
    // from the table.
    EXPECT_NEAR(y[0], 0.f, 1e-6);
    for (std::size_t i = 16; i < y.size(); ++i)
        ASSERT_NEAR(y[i], in[i] * 15.848932f, 1e-3);
    // Mono and stereo agree.
    ProcessorSlot a(26, false), b(26, false);
    a.floats[0] = b.floats[0] = -30.f;
    EXPECT_EQ(klvn::test::renderThrough(a, in).left, klvn::test::renderThrough(b, in, true).left);
}

TEST(CompressorProcessor, RunningMeanWithoutItsWindowIsSilentAndControlsAreHeld)
{
    // No pool: the running-mean detector has no window and the output is silent, never a
    // read through a missing block.
    ProcessorSlot s(26, false);
    s.ints[0] = 1;
    const auto y = klvn::test::renderThrough(s, klvn::test::sineWave(300.0, 0.5f, 480, 48000.0));
    for (const float v : y.left)
        ASSERT_EQ(v, 0.f);
    // Attack, release and ratio past their ranges (through modulation) stay bounded.
    ProcessorSlot m(26, false);
    m.floats[0] = -30.f;
    m.floats[1] = 0.f;
    m.floats[2] = -1.f;
    m.floats[3] = 0.f;
    const auto z = klvn::test::renderThrough(m, klvn::test::sineWave(300.0, 1.f, 48000, 48000.0));
    for (const float v : z.left)
        ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 1.f);
}
} // namespace compressor_processor_test
