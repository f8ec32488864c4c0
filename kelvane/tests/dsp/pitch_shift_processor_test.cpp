// The frequency shifter and the tree monster measured on rendered audio: the shift in hertz in
// both directions with the other sideband suppressed, the stereo split of Fine, bounded
// feedback; the tree monster's tone at the tracked pitch of a sine, transposed, its ring
// modulation, silence, and its reset tone, 480 Hz plain and 960 Hz oversampled.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pitch_shift_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

// The frequency within +-span Hz of `around` (1 Hz steps) where `y`'s tone is strongest.
double peakNear(const std::vector<float>& y, double around, double rate, int span, std::size_t from)
{
    double best = around, level = -1;
    for (int d = -span; d <= span; ++d)
    {
        const double a = toneAmplitude(y, around + d, rate, from);
        if (a > level)
        {
            level = a;
            best = around + d;
        }
    }
    return best;
}

TEST(FreqShiftProcessor, ShiftsEveryPartialByTheSameHertz)
{
    for (const bool os : {false, true})
        for (const double f : {200.0, 1000.0, 5000.0})
            for (const float shift : {100.f, -300.f})
            {
                SCOPED_TRACE(testing::Message() << f << " Hz by " << shift << (os ? " OS" : ""));
                ProcessorSlot s(40, os);
                s.floats[1] = shift;
                const auto n = static_cast<std::size_t>(s.rate * 1.5);
                const auto y = renderThrough(s, sineWave(f, 0.5f, n, s.rate)).left;
                const std::size_t from = static_cast<std::size_t>(s.rate / 2);
                const double target = f + shift;
                EXPECT_EQ(peakNear(y, target, s.rate, 3, from), target);
                const double wanted = toneAmplitude(y, target, s.rate, from);
                EXPECT_NEAR(wanted, 0.5, 0.05);
                EXPECT_LT(toneAmplitude(y, f - shift, s.rate, from), wanted * 0.0316); // -30 dB
                EXPECT_LT(toneAmplitude(y, f, s.rate, from), wanted * 0.0316);
            }
}

TEST(FreqShiftProcessor, StereoSplitsFineAndFeedbackStaysBounded)
{
    ProcessorSlot s(40, false);
    s.floats[0] = 5.f;
    s.floats[1] = 100.f;
    s.ints[0] = 1;
    const auto y = renderThrough(s, sineWave(1000.0, 0.5f, 96000, 48000.0));
    EXPECT_EQ(peakNear(y.left, 1105.0, 48000.0, 3, 24000), 1105.0);
    EXPECT_EQ(peakNear(y.right, 1095.0, 48000.0, 3, 24000), 1095.0);
    EXPECT_TRUE(s.p->makesStereoFromMono());
    for (const float fb : {1.f, -1.f})
    {
        ProcessorSlot f(40, false);
        f.floats[1] = 37.f;
        f.floats[2] = fb;
        const auto z = renderThrough(f, sineWave(700.0, 1.f, 96000, 48000.0)).left;
        for (const float v : z)
            ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 4.f) << fb;
    }
    // Key tracked, Coarse is an offset about the note: 0 shifts by the note's frequency.
    ProcessorSlot k(40, false, true);
    k.floats[1] = 0.f;
    const auto z = renderThrough(k, sineWave(300.0, 0.5f, 72000, 48000.0), false, -12.f).left;
    EXPECT_EQ(peakNear(z, 520.0, 48000.0, 3, 24000), 520.0);
}

TEST(TreeMonsterProcessor, TracksTheInputsPitch)
{
    // Ring amount 0: the enveloped tone alone, at the input's pitch transposed.
    for (const bool os : {false, true})
        for (const double f : {110.0, 440.0, 1500.0})
            for (const float pitch : {0.f, 12.f, -24.f})
            {
                SCOPED_TRACE(testing::Message() << f << " Hz, " << pitch << (os ? " OS" : ""));
                ProcessorSlot s(49, os);
                // A crossing counts when its first non-negative sample passes the threshold: at
                // -96 dB every crossing of these sines does.
                s.floats[0] = -96.f;
                s.floats[1] = 1.f; // fastest smoothing
                s.floats[2] = pitch;
                s.floats[3] = 0.f;
                const auto n = static_cast<std::size_t>(s.rate * 2);
                const auto y = renderThrough(s, sineWave(f, 0.5f, n, s.rate)).left;
                const double expect = f * std::exp2(pitch / 12.0);
                const auto from = n / 2;
                const double found =
                    peakNear(y, expect, s.rate, static_cast<int>(expect * 0.03) + 2, from);
                EXPECT_NEAR(found, expect, expect * 0.01);
            }
}

TEST(TreeMonsterProcessor, RingsSilenceAndResetTone)
{
    // Ring amount 1: the input times the tone at its own pitch gives f +- f.
    ProcessorSlot r(49, false);
    r.floats[0] = -96.f;
    r.floats[1] = 1.f;
    r.floats[3] = 1.f;
    const auto y = renderThrough(r, sineWave(300.0, 0.5f, 96000, 48000.0)).left;
    EXPECT_GT(toneAmplitude(y, 600.0, 48000.0, 48000), 0.05);
    EXPECT_LT(toneAmplitude(y, 300.0, 48000.0, 48000), 0.01);
    // Silence in, silence out.
    ProcessorSlot s(49, false);
    for (const float v : renderThrough(s, std::vector<float>(4800, 0.f)).left)
        ASSERT_EQ(v, 0.f);
    // Before any crossing is taken the tone runs at 100-sample periods: 480 Hz plain at 48 kHz,
    // 960 Hz oversampled at 96 kHz (a DC offset gives an envelope and no crossings).
    for (const bool os : {false, true})
    {
        ProcessorSlot t(49, os);
        t.floats[3] = 0.f;
        const auto z = renderThrough(t, std::vector<float>(static_cast<std::size_t>(t.rate), 0.5f));
        const double expect = os ? 960.0 : 480.0;
        EXPECT_EQ(peakNear(z.left, expect, t.rate, 5, static_cast<std::size_t>(t.rate / 2)),
                  expect);
    }
}
} // namespace pitch_shift_processor_test
