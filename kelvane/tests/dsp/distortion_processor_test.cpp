// The bit crusher and the waveshaper measured on rendered audio: the harmonics a shaper or a
// coarse quantiser adds to a sine, the hold of the sample clock, the pass-through of "Off".
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace distortion_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;

struct Slot : ProcessorSlot
{
    Slot(ProcessorType type, bool oversampled) : ProcessorSlot(type, oversampled) {}

    std::vector<float> renderSine(double hz, float level, double seconds = 0.5)
    {
        const int blocks = static_cast<int>(seconds * rate / block);
        const auto in =
            klvn::test::sineWave(hz, level, static_cast<std::size_t>(blocks * block), rate);
        std::vector<float> out(in.size()), r(in.size());
        for (int b = 0; b < blocks; ++b)
            p->processStereo(in.data() + b * block, in.data() + b * block, out.data() + b * block,
                             r.data() + b * block, 0.f);
        return out;
    }

    // Amplitude of the component at `hz` over the second half.
    double amplitudeAt(const std::vector<float>& y, double hz) const
    {
        return klvn::test::toneAmplitude(y, hz, rate, y.size() / 2);
    }
};

// A symmetric shaper adds odd harmonics only, growing with the drive; an asymmetric one adds
// even ones too. "Off" passes the input through untouched, whatever the other settings.
TEST(WaveShaperProcessor, HarmonicsFollowTheShaperAndTheDrive)
{
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        const double f = 375.0; // whole periods in every block length
        Slot soft(39, os);
        EXPECT_EQ(soft.ints[0], 1); // "Soft"
        soft.floats[0] = 12.f;
        const auto y = soft.renderSine(f, 0.5f);
        const double h1 = soft.amplitudeAt(y, f), h2 = soft.amplitudeAt(y, 2 * f),
                     h3 = soft.amplitudeAt(y, 3 * f);
        EXPECT_GT(h3 / h1, 0.05);
        EXPECT_LT(h2 / h1, 0.01); // the shaper's reciprocal estimate leaves a trace

        Slot gentle(39, os);
        gentle.floats[0] = -24.f;
        const auto g = gentle.renderSine(f, 0.5f);
        EXPECT_LT(gentle.amplitudeAt(g, 3 * f) / gentle.amplitudeAt(g, f), h3 / h1 / 10);

        Slot asym(39, os);
        asym.ints[0] = 3; // "Asymmetric"
        asym.floats[0] = 12.f;
        const auto a = asym.renderSine(f, 0.5f);
        EXPECT_GT(asym.amplitudeAt(a, 2 * f) / asym.amplitudeAt(a, f), 0.01);
    }
    for (const int32_t off : {0, 45, -3})
    {
        Slot s(39, false);
        s.ints[0] = off;
        s.floats[0] = 30.f;
        s.floats[2] = -40.f;
        std::array<float, processorBlockSize> in{}, l{}, r{};
        for (int i = 0; i < processorBlockSize; ++i)
            in[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(i) - 0.7f;
        s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
        EXPECT_EQ(l, in) << off;
        s.p->processMonoToMono(in.data(), l.data(), 0.f);
        EXPECT_EQ(l, in) << off;
    }
}

// "Type" names the 45 shapers, "Off" to "Sine Fold", and nothing past them: a stored 45 (which
// plays dry, above) has no label to show and none that typing reaches.
TEST(WaveShaperProcessor, TypeListIsTheShaperTable)
{
    Slot s(39, false);
    const auto& type = s.p->intParamMetadata[0];
    ASSERT_EQ(type.discreteLabels.size(), 45u);
    EXPECT_EQ(type.discreteLabels.begin()->second, "Off");
    EXPECT_EQ(type.discreteLabels.rbegin()->first, 44);
    EXPECT_EQ(type.discreteLabels.rbegin()->second, "Sine Fold");
    EXPECT_EQ(type.maximum, 44.f);
    EXPECT_FALSE(type.formatValueForDisplay(45.f).has_value());
    std::string error;
    EXPECT_FALSE(type.valueFromString("Error", error).has_value());
    EXPECT_EQ(type.valueFromString("Sine Fold", error), 44.f);
}

// Level sets the output in decibels; the cuts filter around the shaper and can be switched off.
TEST(WaveShaperProcessor, LevelAndCuts)
{
    Slot quiet(39, false);
    quiet.floats[0] = -24.f;       // nearly linear
    quiet.floats[2] = 24.f - 12.f; // +12 dB
    const auto y = quiet.renderSine(375.0, 0.01f);
    const double linear = quiet.amplitudeAt(y, 375.0) / 0.01;
    EXPECT_NEAR(20 * std::log10(linear), -24.0 + 12.0, 0.3); // Soft is unity gain near 0

    Slot cut(39, false);
    cut.floats[0] = -24.f;
    cut.floats[4] = 12.f; // hi cut at 880 Hz, k = 1
    const auto h = cut.renderSine(7040.0, 0.01f);
    const double withCut = cut.amplitudeAt(h, 7040.0);
    Slot open(39, false);
    open.floats[0] = -24.f;
    open.floats[4] = 12.f;
    open.storage.deactivated[4] = true;
    const auto o = open.renderSine(7040.0, 0.01f);
    EXPECT_LT(20 * std::log10(withCut / open.amplitudeAt(o, 7040.0)), -30.0);
}

// Bit depth sets the number of levels (2^(16 depth)); a clock below the rate holds values.
TEST(BitCrusherProcessor, QuantisesAndHolds)
{
    Slot coarse(35, false);
    coarse.floats[1] = 0.25f; // 16 levels per unit
    const auto y = coarse.renderSine(375.0, 0.9f, 0.1);
    for (const float v : y)
        ASSERT_EQ(v * 16.f, std::trunc(v * 16.f)) << v;

    Slot none(35, false);
    none.floats[1] = 0.f; // one level: everything inside (-1, 1) truncates to 0
    for (const float v : none.renderSine(375.0, 0.9f, 0.05))
        ASSERT_EQ(v, 0.f);

    // A 2,400 Hz clock at 48 kHz holds each value for 20 samples.
    Slot slow(35, false);
    slow.floats[0] = static_cast<float>(12.0 * std::log2(2400.0 / 440.0));
    const auto h = slow.renderSine(100.0, 0.9f, 0.1);
    int changes = 0;
    for (std::size_t n = 1; n < h.size(); ++n)
        changes += h[n] != h[n - 1];
    EXPECT_NEAR(changes, static_cast<int>(h.size()) / 20, 3);
}

// A square from two levels: its third harmonic is a third of its fundamental; the engaged
// low-pass takes the harmonics away.
TEST(BitCrusherProcessor, CoarseQuantisingMakesOddHarmonicsTheFilterRemoves)
{
    const double f = 375.0;
    Slot square(35, false);
    square.floats[1] = 0.f;  // one level per unit
    square.floats[2] = 0.5f; // round to nearest: a sine of 0.9 becomes a three-level wave
    auto y = square.renderSine(f, 1.4f);
    const double ratio = square.amplitudeAt(y, 3 * f) / square.amplitudeAt(y, f);
    EXPECT_GT(ratio, 0.1);

    Slot filtered(35, false);
    filtered.floats[1] = 0.f;
    filtered.floats[2] = 0.5f;
    filtered.floats[3] = 0.f; // low-pass at 440 Hz
    filtered.floats[4] = 0.f;
    filtered.ints[0] = 1;
    y = filtered.renderSine(f, 1.4f);
    EXPECT_LT(filtered.amplitudeAt(y, 3 * f) / filtered.amplitudeAt(y, f), ratio / 4);
}

TEST(DistortionDescriptions, NamesRangesDefaults)
{
    Slot crusher(35, false);
    auto d = crusher.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[0].name, "Sample Rate");
    EXPECT_EQ(d.floatControlDescriptions[0].minimum, -12.f);
    EXPECT_EQ(d.floatControlDescriptions[0].maximum, 80.f);
    EXPECT_EQ(crusher.floats[0], 80.f);
    EXPECT_EQ(crusher.floats[1], 1.f);
    EXPECT_EQ(d.intControlDescriptions[0].name, "Filter Engage");
    EXPECT_EQ(d.intControlDescriptions[1].formatValueForDisplay(2.f).value_or(""), "BP");

    Slot shaper(39, false);
    d = shaper.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[0].name, "Drive");
    EXPECT_EQ(d.floatControlDescriptions[3].name, "Lo Cut");
    EXPECT_TRUE(d.floatControlDescriptions[3].allowsDeactivation);
    EXPECT_EQ(shaper.floats[3], -60.f);
    EXPECT_EQ(shaper.floats[4], 70.f);
    EXPECT_EQ(d.intControlDescriptions[0].maximum, 44.f);
    EXPECT_EQ(d.intControlDescriptions[0].formatValueForDisplay(41.f).value_or(""), "OJD");

    // Key tracked, the clock and the cutoffs are offsets from the note, with their own
    // defaults: 96 and 96 for the crusher, -48 and 48 for the shaper's cuts.
    ProcessorSlot trackedCrusher(35, false, true);
    d = trackedCrusher.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[0].name, "Sample Rate Offset");
    EXPECT_EQ(d.floatControlDescriptions[3].name, "Cutoff Offset");
    EXPECT_EQ(trackedCrusher.floats[0], 96.f);
    EXPECT_EQ(trackedCrusher.floats[3], 96.f);
    ProcessorSlot trackedShaper(39, false, true);
    d = trackedShaper.p->getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[3].name, "Lo Cut Offset");
    EXPECT_EQ(d.floatControlDescriptions[4].maximum, 96.f);
    EXPECT_EQ(trackedShaper.floats[3], -48.f);
    EXPECT_EQ(trackedShaper.floats[4], 48.f);
}
} // namespace distortion_processor_test
