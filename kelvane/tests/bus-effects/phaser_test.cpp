// The phaser measured on what it renders: one notch per stage, where the stages sit; the sweep's
// period at the LFO rate (and under tempo sync); the right channel a quarter cycle ahead at
// Stereo 1; a settled Mix 0 that passes the input.
#include "bus_effect_rig.h"

#include <cmath>
#include <numbers>
#include <string>

#include "../engine/engine_test_support.h"
#include "engine/Engine.h"

using namespace klvn;
using namespace klvn::test;

namespace phaser_test
{
constexpr auto phaser{engine::AvailableBusEffects::phaser};
enum
{
    center = 0,
    feedback = 1,
    rate = 3,
    depth = 4,
    stereo = 5,
    mix = 6,
    count = 8,
    spread = 9
};

// |H(f)| of `h` (an impulse response) at `hz`.
double magnitudeAt(const std::vector<float>& h, double hz, double rate)
{
    double re = 0, im = 0;
    for (std::size_t n = 0; n < h.size(); ++n)
    {
        const double a = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        re += h[n] * std::cos(a);
        im -= h[n] * std::sin(a);
    }
    return std::hypot(re, im);
}

// The frequencies (on a 1/48-octave grid from 30 Hz to 3 kHz) where the response has a local
// minimum 15 dB or more below its median.
std::vector<double> notchesOf(const std::vector<float>& h, double rate)
{
    std::vector<double> f, m;
    for (double hz = 30; hz < 3000; hz *= std::exp2(1.0 / 48))
    {
        f.push_back(hz);
        m.push_back(magnitudeAt(h, hz, rate));
    }
    auto sorted = m;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::vector<double> out;
    for (std::size_t i = 1; i + 1 < m.size(); ++i)
        if (m[i] < m[i - 1] && m[i] <= m[i + 1] && m[i] < median * 0.178)
            out.push_back(f[i]);
    return out;
}

// The RMS of each 128-sample window.
std::vector<double> envelopeOf(const std::vector<float>& x)
{
    std::vector<double> e;
    for (std::size_t k = 0; k + 128 <= x.size(); k += 128)
    {
        double s = 0;
        for (std::size_t i = k; i < k + 128; ++i)
            s += static_cast<double>(x[i]) * x[i];
        e.push_back(std::sqrt(s / 128));
    }
    return e;
}

StereoSignal sine(double hz, std::size_t length, double rate)
{
    StereoSignal s{std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t i = 0; i < length; ++i)
        s.left[i] = s.right[i] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
    return s;
}

TEST(Phaser, ChosenForASlotTakesItsTableDefaults)
{
    expectParamTable(phaser, {{"Center", -1, 1, 0},
                              {"Feedback", -1, 1, 0},
                              {"Sharpness", -1, 1, 0},
                              {"Rate", -7, 9, 0},
                              {"Depth", 0, 1, 0},
                              {"Stereo", 0, 1, 0},
                              {"Mix", 0, 1, 0.5f},
                              {"Width", -2, 2, 1},
                              {"Count", 1, 16, 4},
                              {"Spread", 0, 1, 0},
                              {"Waveform", 0, 6, 0},
                              {"Tone", -1, 1, 0}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(phaser, nullptr, storage);
    EXPECT_EQ(effect->paramAt(8).formatValueForDisplay(16.f), "Legacy (4 Stages)");
    EXPECT_EQ(effect->paramAt(10).formatValueForDisplay(6.f), "Sample & Hold");
    EXPECT_EQ(effect->paramAt(12).name, "Unknown 12");
}

// Unswept, with the stages together at 440 x 2^(2 Center) Hz, half wet: K stages cut K notches,
// placed symmetrically (in octaves) about the stages' pitch; one stage sits 1/8 octave above it.
TEST(Phaser, EachStageCutsOneNotchAroundTheStagesPitch)
{
    struct Case
    {
        float count, centre;
        double stagesAt;
    };
    for (const auto& c : {Case{1, 0, 440 * std::exp2(0.125)}, Case{2, 0, 440}, Case{4, -0.5f, 220},
                          Case{6, 0, 440}})
    {
        BusFxRig rig{phaser, 48000};
        rig.param(count) = c.count;
        rig.param(center) = c.centre;
        rig.settle(300); // the coefficients glide in and the mix settles at one half
        const auto h = rig.render(impulse(16384)).left;
        const auto notches = notchesOf(h, 48000);
        ASSERT_EQ(notches.size(), static_cast<std::size_t>(c.count)) << "count " << c.count;
        const double middle = std::sqrt(notches.front() * notches.back());
        EXPECT_NEAR(std::log2(middle / c.stagesAt), 0.0, 0.05) << "count " << c.count;
    }
}

// A tone at the notch's highest point is cut once per LFO cycle: the envelope's period is
// 1 / 2^Rate seconds, and the tempo ratio speeds it under tempo sync.
TEST(Phaser, SweepPeriodFollowsTheRateAndTheTempo)
{
    SandboxedEngine host;
    struct Case
    {
        float exponent;
        double tempo;
        bool synced;
        double hz;
    };
    for (const auto& c : {Case{1, 120, false, 2}, Case{0, 120, false, 1}, Case{0, 240, true, 2},
                          Case{-1, 60, false, 0.5}})
    {
        host.engine->transport.tempo = c.tempo;
        BusFxRig rig{phaser, 48000, host.engine.get()};
        rig.storage->temposync = c.synced;
        rig.param(count) = 1;
        rig.param(depth) = 0.5f;
        rig.param(rate) = c.exponent;
        rig.param(mix) = 0.5f;
        rig.settle(100);
        const auto out = rig.render(sine(440 * std::exp2(0.125 + 1.0), 48000 * 6, 48000)).left;
        const auto e = envelopeOf(out);
        const double expected = 48000 / c.hz / 128;
        const auto period = periodOf(e, static_cast<std::size_t>(expected * 0.6),
                                     static_cast<std::size_t>(expected * 1.4));
        EXPECT_NEAR(static_cast<double>(period), expected, expected * 0.03 + 1)
            << c.exponent << " at " << c.tempo;
    }
}

// At Stereo 1 the right channel's sweep runs a quarter cycle ahead of the left one.
TEST(Phaser, StereoPutsTheRightSweepAQuarterCycleAhead)
{
    BusFxRig rig{phaser, 48000};
    rig.param(count) = 1;
    rig.param(depth) = 0.5f;
    rig.param(rate) = 0; // 1 Hz: 375 windows per cycle
    rig.param(stereo) = 1;
    rig.settle(100);
    const auto out = rig.render(sine(440 * std::exp2(0.125 + 1.0), 48000 * 4, 48000));
    const auto l = envelopeOf(out.left), r = envelopeOf(out.right);
    // The lag d at which the left envelope, d windows later, best matches the right one.
    std::size_t best = 0;
    double bestScore = -1e300;
    for (std::size_t d = 0; d < 375; ++d)
    {
        double s = 0;
        for (std::size_t i = 0; i + d < l.size(); ++i)
            s += l[i + d] * r[i];
        s /= static_cast<double>(l.size() - d);
        if (s > bestScore)
        {
            bestScore = s;
            best = d;
        }
    }
    EXPECT_NEAR(static_cast<double>(best), 375.0 / 4, 6.0);
}

// After a reset the mix starts fully wet; once it has glided to Mix 0 the input passes untouched.
TEST(Phaser, SettledDryMixPassesTheInput)
{
    BusFxRig rig{phaser, 48000};
    rig.param(mix) = 0.f;
    rig.param(feedback) = 0.8f;
    rig.param(depth) = 1.f;
    rig.param(count) = 16;
    rig.settle(400);
    const auto in = sine(1234, 4800, 48000);
    const auto out = rig.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
}

} // namespace phaser_test
