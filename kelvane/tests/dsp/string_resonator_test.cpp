// The string resonator measured on rendered audio: a struck string's fundamental over the keys
// at each stiffness, its loop gain per period against "Decay", the pan law on both sides of
// the excitation and the output, periods shorter than the sinc read's reach, and what it plays
// without its lines, after a non-finite block and at a period longer than any line. Also its
// parameter table in each of its modes.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <vector>

namespace string_resonator_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;
using klvn::test::renderThrough;

constexpr ProcessorType stringResonator{28};

struct StringSlot
{
    RecordingPool pool;
    ProcessorSlot slot;
    explicit StringSlot(bool os = false, bool keytrack = true)
        : slot(stringResonator, os, keytrack, &pool, false)
    {
        slot.p->setKeytrack(keytrack);
    }
};

std::vector<float> impulse(double seconds, double rate, float level = 1.f)
{
    std::vector<float> v(static_cast<std::size_t>(seconds * rate), 0.f);
    v[0] = level;
    return v;
}

// The Hann-windowed component of `y` at `hz` over `length` samples from `from`, its phase
// counted from sample 0.
std::complex<double> component(const std::vector<float>& y, double hz, double rate,
                               std::size_t from, std::size_t length)
{
    std::complex<double> x;
    for (std::size_t n = 0; n < length; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / length);
        const double t = static_cast<double>(from + n) / rate;
        x += w * y[from + n] * std::polar(1.0, -2 * std::numbers::pi * hz * t);
    }
    return x;
}

// A partial near `guess`: its frequency from the phase advance between two windows (first 10 ms
// apart, then 0.5 s apart from the refined guess), and its amplitude ratio per second.
struct Partial
{
    double hz;
    double gainPerSecond;
};
Partial measurePartial(const std::vector<float>& y, double guess, double rate)
{
    const auto length = static_cast<std::size_t>(rate / 3);
    const auto start = static_cast<std::size_t>(rate / 20);
    double hz = guess;
    double gain = 0;
    for (const double apart : {0.01, 0.5})
    {
        const auto later = start + static_cast<std::size_t>(apart * rate);
        const auto a = component(y, hz, rate, start, length);
        const auto b = component(y, hz, rate, later, length);
        const double dt = static_cast<double>(later - start) / rate;
        hz += std::arg(b / a) / (2 * std::numbers::pi * dt);
        gain = std::pow(std::abs(b) / std::abs(a), 1 / dt);
    }
    return {hz, gain};
}

double cents(double hz, double reference)
{
    return 1200 * std::log2(hz / reference);
}

TEST(StringResonator, StruckStringSoundsAtItsPitch)
{
    // Key tracked over notes 24..96 (single string, "Decay" 1), at stiffness 0 and below it, where
    // the tuning correction meets the low-pass's pull (3.7 cents sharp at note 24, 18 at note 96
    // plain); plain and oversampled.
    struct Case
    {
        float stiffness;
        double toleranceCents;
    };
    for (const auto& c : {Case{0.f, 1.0}, Case{-0.5f, 25.0}, Case{-1.f, 25.0}})
        for (const bool os : {false, true})
            for (int note = 24; note <= 96; note += 12)
            {
                SCOPED_TRACE(testing::Message() << "stiffness " << c.stiffness << " note " << note
                                                << (os ? " OS" : ""));
                StringSlot ss(os);
                auto& s = ss.slot;
                s.ints[1] = 0;
                s.floats[0] = 1.f;
                s.floats[6] = 1.f;
                s.floats[7] = c.stiffness;
                const float pitch = static_cast<float>(note - 69);
                s.p->setKeytrackPitch(pitch);
                const auto y = renderThrough(s, impulse(1.0, s.rate), true, pitch).left;
                const double expected = 440 * std::exp2(pitch / 12.0);
                EXPECT_NEAR(cents(measurePartial(y, expected, s.rate).hz, expected), 0.0,
                            c.toleranceCents);
            }
}

TEST(StringResonator, PositiveStiffnessLeavesOnlyThePartialsAboveItsHighPass)
{
    // At stiffness 1 the high-pass sits at three times the string's frequency: the fundamental
    // dies within a few periods and what rings are the partials above the cutoff.
    for (const int note : {36, 60, 84})
    {
        SCOPED_TRACE(note);
        StringSlot ss;
        auto& s = ss.slot;
        s.ints[1] = 0;
        s.floats[6] = 1.f;
        s.floats[7] = 1.f;
        const float pitch = static_cast<float>(note - 69);
        s.p->setKeytrackPitch(pitch);
        const auto y = renderThrough(s, impulse(0.5, s.rate), true, pitch).left;
        const double f0 = 440 * std::exp2(pitch / 12.0);
        const auto at = [&](double hz) { return std::abs(component(y, hz, s.rate, 4800, 16000)); };
        double strongest = 0, strongestHz = 0;
        for (double hz = f0 / 2; hz < 12 * f0 && hz < 20000; hz += f0 / 25)
            if (const double m = at(hz); m > strongest)
            {
                strongest = m;
                strongestHz = hz;
            }
        EXPECT_GT(strongestHz, 3 * f0);
        EXPECT_LT(20 * std::log10(at(f0) / strongest), -40.0);
    }
}

TEST(StringResonator, FrequenciesSetThePitchesWithoutKeyTracking)
{
    // Without key tracking the note is ignored; in dual mode each string has its own frequency.
    StringSlot ss(false, false);
    auto& s = ss.slot;
    s.floats[2] = 12.f;
    s.floats[3] = -5.f;
    s.floats[6] = 1.f;
    const auto y = renderThrough(s, impulse(1.0, s.rate), true, 7.f).left;
    EXPECT_NEAR(cents(measurePartial(y, 880, s.rate).hz, 880), 0.0, 1.0);
    EXPECT_NEAR(
        cents(measurePartial(y, 440 * std::exp2(-5 / 12.0), s.rate).hz, 440 * std::exp2(-5 / 12.0)),
        0.0, 1.0);
}

TEST(StringResonator, DecaySetsTheLoopGainPerPeriod)
{
    // The fundamental loses the loop gain sqrt(0.88 + 0.12 decay) once per period (110 Hz,
    // stiffness 0); "Decay" 1 holds it at 0.99999, never 1 (the sinc read itself loses about
    // 0.0005 per period there).
    struct Case
    {
        float decay;
        double perPeriod, tolerance;
    };
    for (const auto& c :
         {Case{0.f, 0.9380832, 0.002}, Case{0.5f, 0.9695360, 0.002}, Case{1.f, 0.99999, 0.001}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "decay " << c.decay << (os ? " OS" : ""));
            StringSlot ss(os);
            auto& s = ss.slot;
            s.ints[1] = 0;
            s.floats[6] = c.decay;
            s.p->setKeytrackPitch(-24.f);
            const auto y = renderThrough(s, impulse(1.0, s.rate), true, -24.f).left;
            const auto partial = measurePartial(y, 110, s.rate);
            EXPECT_NEAR(std::pow(partial.gainPerSecond, 1 / 110.0), c.perPeriod, c.tolerance);
            EXPECT_LE(std::pow(partial.gainPerSecond, 1 / 110.0), 1.0);
        }
}

TEST(StringResonator, PanLawOnTheExcitationAndTheOutput)
{
    // A single string with "Stereo" on, against the same string rendered mono (which has no pan):
    // the output gains of the equal-power pan law (unity at the centre, sqrt(2) on a hard-panned
    // side, the same power), and the excitation's exact positions (pan -1 takes the left input
    // alone, pan 1 the right alone, the centre their sum; a quarter of the way in from the left
    // weighs both inputs by the law).
    struct Case
    {
        const char* what;
        float pan;
        bool leftInput;
        double left, right; // output per mono output, for a single input
    };
    const Case cases[] = {
        {"left, left in", -1.f, true, 1.4206126, 0.0},
        {"left, right in", -1.f, false, 0.0, 0.0},
        {"right, right in", 1.f, false, 0.0, 1.4206126},
        {"centre, left in", 0.f, true, 1.0000513, 1.0000513},
        {"centre, right in", 0.f, false, 1.0000513, 1.0000513},
        {"quarter, left in", -0.5f, true, 1.3074299 * 1.3074299, 1.3074299 * 0.5411965},
        {"quarter, right in", -0.5f, false, 0.5411965 * 1.3074299, 0.5411965 * 0.5411965},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StringSlot stereo, mono;
        for (auto* s : {&stereo.slot, &mono.slot})
        {
            s->ints[0] = 1;
            s->ints[1] = 0;
            s->floats[4] = c.pan;
        }
        const auto x = impulse(0.1, 48000, 0.5f);
        const std::vector<float> none(x.size(), 0.f);
        const auto out = renderThrough(stereo.slot, c.leftInput ? x : none, false, 0.f,
                                       c.leftInput ? &none : &x);
        const auto reference = renderThrough(mono.slot, x, true).left;
        double worst = 0, energy = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            worst = std::max({worst, std::abs(out.left[i] - c.left * reference[i]),
                              std::abs(out.right[i] - c.right * reference[i])});
            energy += std::abs(reference[i]);
        }
        EXPECT_GT(energy, 10.0);
        EXPECT_LT(worst, 2e-6);
    }
    // The defaults (two strings, "Stereo" off): each side carries the strings at unit gain,
    // excited by the sum of both inputs, whatever the pans.
    StringSlot stereo, mono;
    stereo.slot.floats[4] = 0.3f;
    const auto x = impulse(0.1, 48000, 0.5f);
    const auto out = renderThrough(stereo.slot, x, false);
    const auto reference = renderThrough(mono.slot, x, true).left;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], 2 * 1.0000513 * reference[i], 2e-6) << i;
        ASSERT_NEAR(out.left[i], out.right[i], 1e-6) << i;
    }
}

TEST(StringResonator, RunsInPlace)
{
    // Each output written over its own side's input (and the mono output over the mono input)
    // gives what separate buffers give: every sample's inputs are read before its outputs.
    for (const int dual : {0, 1})
    {
        SCOPED_TRACE(dual);
        StringSlot apart, inPlace;
        for (auto* s : {&apart.slot, &inPlace.slot})
        {
            s->ints[0] = 1;
            s->ints[1] = dual;
            s->floats[4] = -0.4f;
            s->floats[5] = 0.7f;
        }
        const auto block = static_cast<std::size_t>(apart.slot.block);
        std::vector<float> l(block), r(block), outL(block), outR(block), m(block), outM(block);
        for (int k = 0; k < 64; ++k)
        {
            for (std::size_t i = 0; i < block; ++i)
            {
                l[i] = std::sin(0.3f * static_cast<float>(k * block + i));
                r[i] = std::cos(0.17f * static_cast<float>(k * block + i));
                m[i] = l[i] - r[i];
            }
            apart.slot.p->processStereo(l.data(), r.data(), outL.data(), outR.data(), 0.f);
            inPlace.slot.p->processStereo(l.data(), r.data(), l.data(), r.data(), 0.f);
            ASSERT_EQ(l, outL) << k;
            ASSERT_EQ(r, outR) << k;
            apart.slot.p->processMonoToMono(m.data(), outM.data(), 0.f);
            inPlace.slot.p->processMonoToMono(m.data(), m.data(), 0.f);
            ASSERT_EQ(m, outM) << k;
        }
    }
}

TEST(StringResonator, PeriodsShorterThanTheSincReachRingAtTheShortestPeriod)
{
    // Far above the 6-sample period (note 96 with +48 semitones, beyond Nyquist), the string
    // rings at the shortest period it reads, a sixth of the rate, and what is written never
    // comes back from the far end of the line (8,192 samples at 48 kHz).
    StringSlot ss;
    auto& s = ss.slot;
    s.ints[1] = 0;
    s.floats[2] = 48.f;
    s.floats[6] = 1.f;
    s.p->setKeytrackPitch(27.f);
    const auto y = renderThrough(s, impulse(1.0, s.rate), true, 27.f).left;
    const auto partial = measurePartial(y, 8000, s.rate);
    EXPECT_NEAR(partial.hz, 8000, 1.0);
    // After the line has gone round once, the ring keeps falling.
    const auto env = klvn::test::peakEnvelope(y, 512);
    for (std::size_t k = 1; k < 40; ++k)
        EXPECT_LE(env[k], env[k - 1] * 1.0001 + 1e-30) << "window " << k;
}

TEST(StringResonator, FaultsEndInSilenceNotInNoise)
{
    // Without its lines (no pool) it plays silence.
    {
        ProcessorSlot s(stringResonator, false, true, nullptr, false);
        const auto out = renderThrough(s, impulse(0.05, s.rate), false);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(out.left[i] == 0.f && out.right[i] == 0.f) << i;
    }
    // A non-finite input block plays silence and clears the strings: the next impulse rings as
    // in a fresh instance.
    for (const bool mono : {false, true})
    {
        SCOPED_TRACE(mono ? "mono" : "stereo");
        StringSlot used, fresh;
        auto bad = impulse(0.05, 48000);
        bad[3] = std::numeric_limits<float>::infinity();
        const auto broken = renderThrough(used.slot, bad, mono);
        for (const float v : broken.left)
            ASSERT_EQ(v, 0.f);
        const auto x = impulse(0.1, 48000);
        EXPECT_EQ(renderThrough(used.slot, x, mono).left, renderThrough(fresh.slot, x, mono).left);
    }
    // A period longer than the line at the very bottom of the pitch range, at a 384 kHz
    // processor rate: the read stays within the line and the output finite.
    {
        StringSlot ss(true);
        auto& s = ss.slot;
        s.p->setSampleRate(384000.0);
        s.p->init();
        s.floats[2] = -48.f;
        s.floats[6] = 1.f;
        auto x = impulse(0.05, 384000);
        const auto out = renderThrough(s, x, false, -250.f);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::abs(out.left[i]) < 4.f) << i;
    }
}

TEST(StringResonator, InitialisationSilencesWhatTheLinesHeld)
{
    // Loud noise rings a low string; after initialisation (and in a fresh instance beside it) an
    // impulse rings while the note falls five octaves, so the reads reach ever further back into
    // the line: nothing of the noise comes back.
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        StringSlot used(os), fresh(os);
        const auto n = static_cast<std::size_t>(used.slot.rate / 2);
        std::vector<float> noise(n);
        for (std::size_t i = 0; i < n; ++i)
            noise[i] = (i * 7919 % 2000) / 1000.f - 1.f;
        renderThrough(used.slot, noise, false, -45.f);
        used.slot.p->init();
        const auto x = impulse(0.5, used.slot.rate);
        const auto block = static_cast<std::size_t>(used.slot.block);
        for (std::size_t k = 0; k < x.size(); k += block)
        {
            std::vector<float> a(block), b(block), c(block), d(block);
            const float pitch = -60.f * static_cast<float>(k) / static_cast<float>(x.size());
            used.slot.p->processStereo(x.data() + k, x.data() + k, a.data(), b.data(), pitch);
            fresh.slot.p->processStereo(x.data() + k, x.data() + k, c.data(), d.data(), pitch);
            ASSERT_EQ(a, c) << "block " << k / block;
            ASSERT_EQ(b, d) << "block " << k / block;
        }
    }
}

TEST(StringResonator, ParameterTableFollowsItsModes)
{
    struct Row
    {
        bool keytrack, stereo, dual;
        bool isInt;
        int index;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* unit;
    };
    const Row rows[] = {
        {true, false, true, false, 0, "Level One", 0.f, 1.f, 0.85f, "%"},
        {true, false, false, false, 0, "Level", 0.f, 1.f, 1.f, "%"},
        {true, false, true, false, 1, "Level Two", 0.f, 1.f, 0.85f, "%"},
        {true, false, false, false, 1, "", 0.f, 1.f, 0.85f, "%"},
        {true, false, true, false, 2, "Frequency Offset One", -48.f, 48.f, 0.f, "semitones"},
        {true, false, false, false, 2, "Frequency Offset", -48.f, 48.f, 0.f, "semitones"},
        {false, false, true, false, 2, "Frequency One", -60.f, 70.f, 0.f, "Hz"},
        {false, false, false, false, 2, "Frequency", -60.f, 70.f, 0.f, "Hz"},
        {true, false, true, false, 3, "Frequency Offset Two", -48.f, 48.f, 0.f, "semitones"},
        {false, false, true, false, 3, "Frequency Two", -60.f, 70.f, 0.f, "Hz"},
        {false, false, false, false, 3, "", -60.f, 70.f, 0.f, "Hz"},
        {true, false, true, false, 4, "", -1.f, 1.f, -1.f, "%"},
        {true, true, true, false, 4, "Pan One", -1.f, 1.f, -1.f, "%"},
        {true, true, false, false, 4, "Pan", -1.f, 1.f, 0.f, "%"},
        {true, true, true, false, 5, "Pan Two", -1.f, 1.f, 1.f, "%"},
        {true, true, false, false, 5, "", -1.f, 1.f, 1.f, "%"},
        {true, false, true, false, 6, "Decay", 0.f, 1.f, 0.8f, ""},
        {true, false, true, false, 7, "Stiffness", -1.f, 1.f, 0.f, "%"},
        {true, false, true, true, 0, "Stereo", 0.f, 1.f, 0.f, ""},
        {true, false, true, true, 1, "Dual String", 0.f, 1.f, 1.f, ""},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.name << " " << r.index);
        StringSlot ss(false, r.keytrack);
        auto& s = ss.slot;
        s.ints[0] = r.stereo;
        s.ints[1] = r.dual;
        s.p->buildParamMetadata();
        const auto d = s.p->getControlDescription();
        const auto& md = r.isInt ? d.intControlDescriptions[static_cast<std::size_t>(r.index)]
                                 : d.floatControlDescriptions[static_cast<std::size_t>(r.index)];
        EXPECT_EQ(md.name, r.name);
        EXPECT_FLOAT_EQ(md.minimum, r.minimum);
        EXPECT_FLOAT_EQ(md.maximum, r.maximum);
        EXPECT_FLOAT_EQ(md.defaultValue, r.defaultValue);
        if (!r.isInt)
        {
            EXPECT_EQ(md.unit, r.unit);
        }
    }
    StringSlot ss;
    auto& s = ss.slot;
    s.ints[0] = 1;
    s.p->buildParamMetadata();
    const auto d = s.p->getControlDescription();
    const auto& pan = d.floatControlDescriptions[4];
    EXPECT_EQ(pan.formatValueForDisplay(-1.f), "L");
    EXPECT_EQ(pan.formatValueForDisplay(1.f), "R");
    EXPECT_EQ(pan.formatValueForDisplay(0.002f), "C");
    EXPECT_EQ(pan.formatValueForDisplay(-0.25f), "-25.00 %");
    EXPECT_EQ(d.intControlDescriptions[1].formatValueForDisplay(1.f), "On");
    // Defaults are written ints first, so the floats take the two-string defaults.
    s.ints = {};
    s.p->resetValuesToDefaults();
    EXPECT_EQ(s.ints[1], 1);
    EXPECT_FLOAT_EQ(s.floats[0], 0.85f);
    EXPECT_FLOAT_EQ(s.floats[4], -1.f);
}
} // namespace string_resonator_test
