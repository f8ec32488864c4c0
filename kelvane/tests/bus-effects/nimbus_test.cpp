// The granular bus effect measured on what it renders: its parameter table, sound from a sine
// and from noise in every mode at every quality, silence between the periodic and the random
// grain regimes, the fully wet start of the mix, the measured transposition of the pitch
// shifters, freeze holding the recording in every mode, the recording lengths and what a mode
// or quality change keeps, the grain window at its boundary shape, and engines that share no
// random state.
#include "bus_effect_rig.h"

#include <nxa/effects/nimbus/Nimbus.h>
#include <nxa/effects/nimbus/Resampler.h>

#include "engine/BusEffectConfig.h"

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <tuple>

using namespace klvn;
using namespace klvn::test;

namespace nimbus_test
{
constexpr auto nimbus{engine::AvailableBusEffects::nimbus};
using NimbusEffect = nxa::effects::nimbus::Nimbus<engine::dtl::Config>;
using P = NimbusEffect; // its parameter numbers

StereoSignal sine(double hz, float level, std::size_t length, double rate)
{
    StereoSignal s{std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t i = 0; i < length; ++i)
        s.left[i] = s.right[i] =
            level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return s;
}

StereoSignal noise(std::size_t length, unsigned seed = 5)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    StereoSignal s{std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t i = 0; i < length; ++i)
    {
        s.left[i] = u(rng);
        s.right[i] = u(rng);
    }
    return s;
}

// The amplitude of the `hz` component of `x` over [from, x.size()).
double toneLevel(const std::vector<float>& x, double hz, std::size_t from, double rate)
{
    std::complex<double> sum, turn{1.0, 0.0};
    const auto step = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    for (std::size_t i = from; i < x.size(); ++i)
    {
        sum += static_cast<double>(x[i]) * turn;
        turn *= step;
    }
    return 2.0 * std::abs(sum) / static_cast<double>(x.size() - from);
}

// The frequency (1 Hz steps within [lo, hi]) of the strongest component of `x` from `from` on.
double strongestFrequency(const std::vector<float>& x, double lo, double hi, std::size_t from,
                          double rate)
{
    double best = lo, level = -1.0;
    for (double f = lo; f <= hi; f += 1.0)
        if (const double l = toneLevel(x, f, from, rate); l > level)
        {
            level = l;
            best = f;
        }
    return best;
}

double rms(const std::vector<float>& x, std::size_t from)
{
    double e = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e / static_cast<double>(x.size() - from));
}

const NimbusEffect& nimbusOf(const BusFxRig& rig)
{
    return dynamic_cast<const NimbusEffect&>(*rig.effect);
}

TEST(NimbusEffect, ParameterTableLabelsAndTail)
{
    expectParamTable(nimbus, {{"Mode", 0.f, 3.f, 0.f},
                              {"Quality", 0.f, 3.f, 0.f},
                              {"Position", 0.f, 1.f, 0.f},
                              {"Size", -1.f, 1.f, 0.f},
                              {"Pitch", -48.f, 48.f, 0.f},
                              {"Density", -1.f, 1.f, 0.f},
                              {"Texture", -1.f, 1.f, 0.f},
                              {"Spread", 0.f, 1.f, 0.f},
                              {"Freeze", 0.f, 1.f, 0.f},
                              {"Feedback", 0.f, 1.f, 0.f},
                              {"Reverb", 0.f, 1.f, 0.f},
                              {"Mix", 0.f, 1.f, 0.5f}});
    BusFxRig rig{nimbus, 48000.0};
    EXPECT_EQ(rig.effect->paramAt(P::mode).formatValueForDisplay(3.f), "Spectral Madness");
    EXPECT_EQ(rig.effect->paramAt(P::quality).formatValueForDisplay(2.f), "16k 8-bit Stereo");
    EXPECT_EQ(rig.effect->paramAt(P::mode).type, nxa::basic_blocks::params::ParamMetaData::INTEGER);
    EXPECT_TRUE(rig.effect->paramAt(12).name.empty());
    EXPECT_EQ(rig.effect->tailLength(), 240000u) << "five seconds of samples";
}

// Mode x quality; each renders a sine and noise.
class NimbusEveryMode : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(NimbusEveryMode, RendersFiniteSoundFromASineAndFromNoise)
{
    const auto [m, q] = GetParam();
    constexpr double rate{48000.0};
    const auto length = static_cast<std::size_t>(1.2 * rate);
    for (const bool fromNoise : {false, true})
    {
        SCOPED_TRACE(fromNoise ? "noise" : "sine");
        BusFxRig rig{nimbus, rate};
        rig.param(P::mode) = static_cast<float>(m);
        rig.param(P::quality) = static_cast<float>(q);
        rig.param(P::size) = 0.5f;
        rig.param(P::density) = 0.8f; // random grains in the granular mode
        rig.param(P::mix) = 1.f;
        const auto out = rig.render(fromNoise ? noise(length) : sine(330.0, 0.5f, length, rate));
        bool finite = true;
        for (std::size_t i = 0; i < out.left.size(); ++i)
            finite = finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]);
        EXPECT_TRUE(finite);
        EXPECT_EQ(peakLevel(out.left, 0, 24), 0.f) << "the wet signal starts silent";
        EXPECT_EQ(peakLevel(out.right, 0, 24), 0.f);
        const auto tail = out.left.size() * 2 / 3;
        EXPECT_GT(rms(out.left, tail), 0.005);
        EXPECT_GT(rms(out.right, tail), 0.005);
        // Full scale, and the converter's ringing on a clipped chunk.
        EXPECT_LE(std::max(peakLevel(out.left, 0, out.left.size()),
                           peakLevel(out.right, 0, out.right.size())),
                  1.5f);
        if (m == 3 && q % 2 == 1)
        {
            // Up to the output stage's leak of the (stereo) dry input, a few 16-bit steps, once
            // its first chunk has faded from dry to wet.
            float apart = 0.f;
            for (std::size_t i = 960; i < out.left.size(); ++i)
                apart = std::max(apart, std::fabs(out.left[i] - out.right[i]));
            EXPECT_LT(apart, 3e-4f) << "the mono spectral mode gives one channel twice";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndQualities, NimbusEveryMode,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 4)),
                         [](const auto& info)
                         {
                             return "mode" + std::to_string(std::get<0>(info.param)) + "_quality" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(NimbusEffect, GrainsStopBetweenThePeriodicAndTheRandomRegime)
{
    // Stored Density d is the engine's (d + 1) / 2: no grain starts from 0.47 to 0.53.
    struct Case
    {
        float storedDensity;
        bool sounds;
    };
    constexpr double rate{48000.0};
    const auto in = sine(330.0, 0.8f, static_cast<std::size_t>(rate), rate);
    for (const int q : {0, 3})
        for (const auto c : {Case{-0.05f, false}, Case{0.f, false}, Case{0.05f, false},
                             Case{-0.5f, true}, Case{0.5f, true}})
        {
            SCOPED_TRACE(::testing::Message() << "quality " << q << " density " << c.storedDensity);
            BusFxRig rig{nimbus, rate};
            rig.param(P::quality) = static_cast<float>(q);
            rig.param(P::density) = c.storedDensity;
            rig.param(P::mix) = 1.f;
            const auto out = rig.render(in);
            // From 20 ms on: the engine's output stage fades in from dry over its first chunk.
            const std::size_t from = 960;
            const auto level = std::max(peakLevel(out.left, from, out.left.size()),
                                        peakLevel(out.right, from, out.right.size()));
            if (c.sounds)
                EXPECT_GT(rms(out.left, out.left.size() / 2), 0.01);
            else
                EXPECT_LT(level, 1e-4f) << "below -80 dB";
        }
}

TEST(NimbusEffect, MixStartsFullyWetAndMovesAQuarterOfTheWayEachBlock)
{
    // At the defaults the granular mode starts no grains; until the output ring has started
    // (after two blocks at 48 kHz) the wet signal is silent and the output is the dry signal
    // times (1 - mix gain).
    BusFxRig rig{nimbus, 48000.0};
    rig.param(P::mix) = 0.f;
    StereoSignal dc{std::vector<float>(16 * 60, 0.5f), std::vector<float>(16 * 60, -0.5f)};
    const auto out = rig.render(dc);
    for (int k = 1; k <= 2; ++k)
    {
        const auto last = static_cast<std::size_t>(16 * k - 1);
        const float expected = 0.5f * (1.f - std::pow(0.75f, static_cast<float>(k)));
        EXPECT_NEAR(out.left[last], expected, 1e-6f) << "block " << k;
        EXPECT_NEAR(out.right[last], -expected, 1e-6f) << "block " << k;
    }
    EXPECT_NEAR(out.left[0], 0.5f * 0.25f / 16.f, 1e-6f) << "the first block ramps from fully wet";
    EXPECT_NEAR(out.left.back(), 0.5f, 1e-3f) << "then the mix reaches 0";
}

TEST(NimbusEffect, StoredValuesOutsideTheirRangesActAsTheirNearestMeaning)
{
    // Each stored value renders exactly as its counterpart: Size below 0 as 0, Mode rounded
    // (halves away from zero) and held to 0..3, Quality by its rounded value's lowest bit (mono)
    // and size (16 kHz from 2 up, negative ones too), Freeze at exactly 0.5 as off.
    struct Case
    {
        int index;
        float value, same;
    };
    constexpr double rate{48000.0};
    const auto in = noise(static_cast<std::size_t>(0.3 * rate), 4);
    auto render = [&](int index, float value)
    {
        BusFxRig rig{nimbus, rate};
        rig.param(P::mode) = 1.f;
        rig.param(P::size) = 0.3f;
        rig.param(P::density) = 0.8f;
        rig.param(P::mix) = 1.f;
        rig.param(index) = value;
        return rig.render(in);
    };
    for (const auto c :
         {Case{P::size, -0.7f, 0.f}, Case{P::mode, 2.5f, 3.f}, Case{P::mode, 7.f, 3.f},
          Case{P::mode, -2.f, 0.f}, Case{P::quality, 2.5f, 3.f}, Case{P::quality, 5.f, 3.f},
          Case{P::quality, -1.f, 3.f}, Case{P::freeze, 0.5f, 0.f}})
    {
        SCOPED_TRACE(::testing::Message() << "parameter " << c.index << " at " << c.value);
        const auto a = render(c.index, c.value), b = render(c.index, c.same);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
    // And the cases differ where they should: Size 0.3 is not Size 0.
    EXPECT_NE(render(P::size, 0.f).left, render(P::size, 0.3f).left);
}

TEST(NimbusEffect, WetWaitsInTheOutputRingUntilMoreThanItsThreshold)
{
    // The spectral mode gives its input back 5,120 samples (at 32 kHz) later; on top of that
    // the output ring holds the wet signal back until more than 24 frames (40 at 64 kHz, 56 at
    // 96 kHz, 104 at 192 kHz) have arrived, and the two converters add a few frames (11 at
    // 48 kHz, up to about 35 at 192 kHz, with the chunks' granularity).
    struct Case
    {
        double rate;
        int threshold;
    };
    for (const auto c : {Case{44100.0, 24}, Case{48000.0, 24}, Case{64000.0, 40}, Case{96000.0, 56},
                         Case{192000.0, 104}})
    {
        SCOPED_TRACE(c.rate);
        BusFxRig rig{nimbus, c.rate};
        rig.param(P::mode) = 3.f;
        rig.param(P::size) = 0.5f;
        rig.param(P::mix) = 1.f;
        const auto length = static_cast<std::size_t>(0.6 * c.rate);
        const auto in = noise(length, 8);
        const auto out = rig.render(in);
        const double engineLag = 5120.0 * c.rate / 32000.0;
        int best = 0;
        double bestScore = -1.0;
        for (int extra = 0; extra < 400; ++extra)
        {
            const auto lag = static_cast<std::size_t>(engineLag) + static_cast<std::size_t>(extra);
            double xy = 0.0;
            for (std::size_t i = length / 2; i < length; ++i)
                xy += static_cast<double>(in.left[i - lag]) * out.left[i];
            if (xy > bestScore)
            {
                bestScore = xy;
                best = extra;
            }
        }
        EXPECT_GE(best, c.threshold);
        EXPECT_LE(best, c.threshold + 40);
    }
}

TEST(NimbusEffect, NonFiniteStoredValuesRenderFiniteSound)
{
    // A NaN or infinite value in any slot (a damaged state) reaches no table index unchecked.
    constexpr double rate{48000.0};
    const auto in = noise(static_cast<std::size_t>(0.1 * rate), 6);
    for (const int m : {0, 1, 2, 3})
        for (int index = 0; index < 12; ++index)
            for (const float bad :
                 {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()})
            {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << m << " parameter " << index << " at " << bad);
                BusFxRig rig{nimbus, rate};
                rig.param(P::mode) = static_cast<float>(m);
                rig.param(P::density) = 0.8f;
                rig.param(index) = bad;
                const auto out = rig.render(in);
                bool finite = true;
                for (std::size_t i = 0; i < out.left.size(); ++i)
                    finite = finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]);
                EXPECT_TRUE(finite);
            }
}

TEST(NimbusEffect, ReverbAndFeedbackLengthenTheTail)
{
    // The looping delay at a third of its recording, its delay settled first: a burst of noise
    // is heard once, 0.33 s later. What is left 0.8 to 1.3 s after the burst grows with the
    // reverb and with the feedback, which sends the echo round again.
    constexpr double rate{48000.0};
    const auto second = static_cast<std::size_t>(rate);
    auto lateLevel = [&](float reverbAmount, float feedbackAmount)
    {
        BusFxRig rig{nimbus, rate};
        rig.param(P::mode) = 2.f;
        rig.param(P::position) = 0.33f;
        rig.param(P::mix) = 1.f;
        rig.settle(static_cast<int>(2 * second / 16));
        rig.param(P::reverb) = reverbAmount;
        rig.param(P::feedback) = feedbackAmount;
        auto burst = noise(second * 3 / 2, 2);
        for (std::size_t i = second / 5; i < burst.left.size(); ++i)
            burst.left[i] = burst.right[i] = 0.f;
        const auto out = rig.render(burst);
        double e = 0.0;
        for (std::size_t i = second; i < second * 3 / 2; ++i)
            e += static_cast<double>(out.left[i]) * out.left[i];
        return std::sqrt(e / static_cast<double>(second / 2));
    };
    const double dry = lateLevel(0.f, 0.f);
    EXPECT_GT(lateLevel(1.f, 0.f), 3.0 * dry + 1e-4);
    EXPECT_GT(lateLevel(0.f, 0.8f), 3.0 * dry + 1e-4);
}

TEST(NimbusEffect, PitchShiftersTransposeByThePitch)
{
    constexpr double rate{48000.0};
    const auto in = sine(440.0, 0.5f, static_cast<std::size_t>(1.5 * rate), rate);
    // The looping delay's shifter crossfades two taps half its window apart: at Size 1 (2,047
    // samples) the taps of 440 Hz are nearly in phase, so the crossfade adds little modulation.
    // The spectral mode stretches the magnitudes, but its phases come from the bins they land
    // on, which blurs the frequency within a bin spacing of the hop (31 Hz).
    struct Case
    {
        int mode, quality;
        float semitones, size, tolerance;
    };
    for (const auto c : {Case{1, 0, 12.f, 0.5f, 0.01f}, Case{1, 0, -12.f, 0.5f, 0.01f},
                         Case{1, 0, 7.f, 0.5f, 0.01f}, Case{1, 2, 12.f, 0.5f, 0.01f},
                         Case{1, 1, -5.f, 0.5f, 0.01f}, Case{2, 0, 12.f, 1.f, 0.01f},
                         Case{2, 0, -7.f, 1.f, 0.01f}, Case{3, 0, 12.f, 0.5f, 0.06f}})
    {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.mode << " quality " << c.quality << " pitch " << c.semitones);
        BusFxRig rig{nimbus, rate};
        rig.param(P::mode) = static_cast<float>(c.mode);
        rig.param(P::quality) = static_cast<float>(c.quality);
        rig.param(P::size) = c.size;
        rig.param(P::pitch) = c.semitones;
        rig.param(P::mix) = 1.f;
        const auto out = rig.render(in);
        const double expected = 440.0 * std::exp2(c.semitones / 12.0);
        const auto from = out.left.size() * 2 / 3;
        const double found =
            strongestFrequency(out.left, expected * 0.8, expected * 1.25, from, rate);
        EXPECT_NEAR(found, expected, expected * c.tolerance);
        EXPECT_GT(toneLevel(out.left, found, from, rate),
                  3.0 * toneLevel(out.left, 440.0, from, rate))
            << "the input's own pitch is gone";
    }
}

TEST(NimbusEffect, FreezeHoldsTheRecordingInEveryMode)
{
    // 0.8 s of 440 Hz, then Freeze: what plays from then on no longer depends on the input (it
    // is the same whether 1,000 Hz or silence comes in), still sounds two seconds on, and the
    // recording does not change; the recording modes still play the 440 Hz.
    constexpr double rate{48000.0};
    const auto before = sine(440.0, 0.5f, static_cast<std::size_t>(0.8 * rate), rate);
    const auto tone = sine(1000.0, 0.5f, static_cast<std::size_t>(0.25 * rate), rate);
    const StereoSignal silence{std::vector<float>(tone.left.size()),
                               std::vector<float>(tone.left.size())};
    for (const int m : {0, 1, 2, 3})
    {
        SCOPED_TRACE(::testing::Message() << "mode " << m);
        std::vector<StereoSignal> outs;
        std::vector<std::int16_t> held;
        for (const auto* after : {&tone, &silence})
        {
            BusFxRig rig{nimbus, rate};
            rig.param(P::mode) = static_cast<float>(m);
            rig.param(P::size) = 0.3f;
            rig.param(P::density) = 0.8f;
            rig.param(P::mix) = 1.f;
            rig.render(before);
            rig.param(P::freeze) = 1.f;
            rig.render(*after);
            const auto& rec = nimbusOf(rig).granularEngine().recording(0);
            if (m != 3)
                held.assign(rec.samples16, rec.samples16 + rec.size);
            for (int i = 0; i < 7; ++i)
                rig.render(*after);
            outs.push_back(rig.render(*after));
            if (m != 3)
            {
                EXPECT_TRUE(std::equal(held.begin(), held.end(), rec.samples16));
            }
        }
        const auto& out = outs[0].left;
        float worst = 0.f;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - outs[1].left[i]));
        EXPECT_LT(worst, 1e-3f);
        EXPECT_GT(rms(out, 0), 0.002);
        if (m != 3)
        {
            const double kept = toneLevel(out, 440.0, 0, rate);
            EXPECT_GT(kept, 0.005);
            EXPECT_LT(toneLevel(out, 1000.0, 0, rate), kept * 0.1);
        }
    }
}

TEST(NimbusEffect, QualitySetsTheRecordingAndClearsItModeChangesKeepIt)
{
    constexpr double rate{48000.0};
    const auto in = noise(static_cast<std::size_t>(0.3 * rate));
    struct Case
    {
        int quality, samples;
        bool eightBit;
    };
    for (const auto c : {Case{0, 32696, false}, Case{1, 59384, false}, Case{2, 65400, true},
                         Case{3, 118776, true}})
    {
        SCOPED_TRACE(c.quality);
        BusFxRig rig{nimbus, rate};
        rig.param(P::quality) = static_cast<float>(c.quality);
        rig.render(in);
        const auto& engine = nimbusOf(rig).granularEngine();
        const auto& rec = engine.recording(0);
        EXPECT_EQ(rec.size, c.samples);
        EXPECT_EQ(rec.samples8 != nullptr, c.eightBit);
        EXPECT_EQ(engine.channelCount(), c.quality % 2 ? 1 : 2);
        const int recorded = rec.head;
        EXPECT_GT(recorded, 1000);
        // A light mode change keeps what was recorded.
        rig.param(P::mode) = 2.f;
        rig.render({std::vector<float>(16), std::vector<float>(16)});
        EXPECT_EQ(engine.currentMode(), 2);
        EXPECT_NE(rec.at(recorded / 2), rec.samples8 ? rec.at(rec.size - 100) + 1.f : 0.f);
    }
    // A quality change lays the memory out afresh: the recording restarts silent.
    BusFxRig rig{nimbus, rate};
    rig.render(in);
    rig.param(P::quality) = 1.f;
    rig.render({std::vector<float>(16), std::vector<float>(16)});
    const auto& rec = nimbusOf(rig).granularEngine().recording(0);
    EXPECT_EQ(rec.size, 59384);
    EXPECT_LE(rec.head, 16);
    float loudest = 0.f;
    for (int i = rec.head; i < rec.size; ++i)
        loudest = std::max(loudest, std::fabs(rec.at(i)));
    EXPECT_EQ(loudest, 0.f);
}

TEST(NimbusEffect, GrainWindowAtTheBoundaryShapeSounds)
{
    // Stored Texture -0.249812424 gives the window parameter exactly 0.5, where the blend rule
    // would leave every grain a window of zero; it plays the trapezoid there.
    constexpr double rate{48000.0};
    const auto in = sine(330.0, 0.8f, static_cast<std::size_t>(rate), rate);
    auto levelAt = [&](float t)
    {
        BusFxRig rig{nimbus, rate};
        rig.param(P::density) = 0.8f;
        rig.param(P::texture) = t;
        rig.param(P::mix) = 1.f;
        const auto out = rig.render(in);
        return rms(out.left, out.left.size() / 2);
    };
    const double boundary = levelAt(-0.249812424f), near = levelAt(-0.2497f);
    EXPECT_GT(boundary, 0.5 * near);
    EXPECT_GT(near, 0.01);
}

TEST(NimbusEffect, EnginesShareNoRandomState)
{
    // Two effects run block by block side by side render exactly what one renders alone.
    constexpr double rate{48000.0};
    const auto in = noise(static_cast<std::size_t>(0.5 * rate), 9);
    auto configure = [](BusFxRig& r)
    {
        r.param(P::density) = 0.9f;
        r.param(P::spread) = 1.f;
        r.param(P::mix) = 1.f;
    };
    BusFxRig alone{nimbus, rate}, first{nimbus, rate}, second{nimbus, rate};
    for (auto* r : {&alone, &first, &second})
        configure(*r);
    const auto expected = alone.render(in);
    auto a = in, b = in;
    for (std::size_t k = 0; k < a.left.size(); k += 16)
    {
        first.effect->process(a.left.data() + k, a.right.data() + k);
        second.effect->process(b.left.data() + k, b.right.data() + k);
    }
    EXPECT_EQ(a.left, expected.left);
    EXPECT_EQ(b.right, expected.right);
}

TEST(NimbusEngine, SpectralModeResynthesisesItsInputAFrameAndAHopLater)
{
    // At the neutral settings (position 0, size 0.5: no warp, no transposition, texture 0.5: no
    // shaping, density 0.5: no scramble) the spectral mode gives back noise 4,096 + 1,024
    // samples later, as the overlap-add of its analysed frames.
    std::vector<std::byte> a(nxa::effects::nimbus::GranularEngine::memoryASize);
    std::vector<std::byte> b(nxa::effects::nimbus::GranularEngine::memoryBSize);
    auto engine = std::make_unique<nxa::effects::nimbus::GranularEngine>(a.data(), a.size(),
                                                                         b.data(), b.size());
    engine->requestedMode = 3;
    engine->parameters.size = 0.5f;
    engine->parameters.dryWet = 0.99999f;
    constexpr int frames = 8 * 4000;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(-6000, 6000);
    std::vector<std::int16_t> in(2 * frames), out(2 * frames);
    for (auto& x : in)
        x = static_cast<std::int16_t>(u(rng));
    for (int c = 0; c < frames / 8; ++c)
    {
        engine->prepare();
        engine->process(in.data() + 16 * c, out.data() + 16 * c);
    }
    auto correlation = [&](int lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 12000; i < frames; ++i)
        {
            const double x = in[static_cast<std::size_t>(2 * (i - lag))];
            const double y = out[static_cast<std::size_t>(2 * i)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        return xy / std::sqrt(xx * yy + 1e-30);
    };
    int best = 0;
    double bestScore = -1.0;
    for (int lag = 4000; lag < 6000; ++lag)
        if (const double c = correlation(lag); c > bestScore)
        {
            bestScore = c;
            best = lag;
        }
    EXPECT_EQ(best, 5120);
    EXPECT_GT(bestScore, 0.9);
}

TEST(NimbusEngine, HalfRateQualitiesLeaveNoImageAboveTheirBand)
{
    // The 16 kHz qualities halve the rate and double it again; a 2.5 kHz tone through the plain
    // looping delay leaves its image at 16 - 2.5 = 13.5 kHz more than 40 dB down.
    constexpr double rate{48000.0};
    const auto in = sine(2500.0, 0.5f, static_cast<std::size_t>(rate), rate);
    for (const int q : {2, 3})
    {
        SCOPED_TRACE(q);
        BusFxRig rig{nimbus, rate};
        rig.param(P::mode) = 2.f;
        rig.param(P::quality) = static_cast<float>(q);
        rig.param(P::mix) = 1.f;
        const auto out = rig.render(in);
        const auto from = out.left.size() / 2;
        const double tone = toneLevel(out.left, 2500.0, from, rate);
        EXPECT_GT(tone, 0.05);
        EXPECT_LT(toneLevel(out.left, 13500.0, from, rate), tone * 0.01);
    }
}

TEST(NimbusEngine, RateConvertersThereAndBackKeepASine)
{
    // 48 kHz to 32 kHz and back: what comes out is the sine, delayed, with everything else more
    // than 50 dB down (the kernel's eight weights sum to 1 only within 0.25% across the phases,
    // which puts the residue of each pass near -52 dB).
    nxa::effects::nimbus::Resampler down, up;
    down.reset(48000.f, 32000.f);
    up.reset(32000.f, 48000.f);
    std::vector<float> out;
    std::array<float, 128> l{}, r{}, l2{}, r2{};
    for (int i = 0; i < 48000; ++i)
    {
        const auto x =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
        down.push(x, -x);
        if (i % 16 != 15)
            continue;
        const int n = down.pull(l.data(), r.data(), 128);
        for (int k = 0; k < n; ++k)
            up.push(l[static_cast<std::size_t>(k)], r[static_cast<std::size_t>(k)]);
        const int m = up.pull(l2.data(), r2.data(), 128);
        out.insert(out.end(), l2.begin(), l2.begin() + m);
    }
    ASSERT_GT(out.size(), 40000u);
    // Least-squares fit of a 1 kHz sine over the second half; the rest is the residue.
    const std::size_t from = out.size() / 2;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t i = from; i < out.size(); ++i)
    {
        const double w = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += out[i] * s;
        yc += out[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double signal = 0, residue = 0;
    for (std::size_t i = from; i < out.size(); ++i)
    {
        const double w = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        residue += (out[i] - fit) * (out[i] - fit);
    }
    EXPECT_NEAR(std::sqrt(a * a + b * b), 0.5, 0.01);
    EXPECT_GT(10.0 * std::log10(signal / residue), 50.0);
}

} // namespace nimbus_test
