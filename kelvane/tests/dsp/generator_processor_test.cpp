// The generator and resonator processors measured on rendered audio: the generators' pitches
// (and the three-operator modulation index by its sidebands), the resonators' ring frequencies
// and decays, the noises' spectra and correlation, and the tuning conversions of Sine +.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;
using klvn::test::renderThrough;
using klvn::test::toneAmplitude;

struct PlayingSlot
{
    RecordingPool pool;
    ProcessorSlot slot;
    PlayingSlot(ProcessorType type, bool os = false, bool keytrack = false)
        : slot(type, os, keytrack, &pool, false)
    {
    }
};

std::vector<float> silence(double seconds, double rate)
{
    return std::vector<float>(static_cast<std::size_t>(seconds * rate), 0.f);
}
std::vector<float> impulse(double seconds, double rate)
{
    auto v = silence(seconds, rate);
    v[0] = 1.f;
    return v;
}
double rms(const std::vector<float>& y, std::size_t from = 0)
{
    double e = 0;
    for (std::size_t i = from; i < y.size(); ++i)
        e += double(y[i]) * y[i];
    return std::sqrt(e / double(y.size() - from));
}

TEST(GeneratorProcessors, GeneratorsSoundAtTheirPitch)
{
    struct Case
    {
        const char* what;
        ProcessorType type;
        bool keytrack;
        float pitch;
        std::vector<std::pair<int, float>> floats, ints;
        double hz;
    };
    const std::vector<Case> cases{
        {"3op off", 29, false, 0.f, {{0, 0.f}, {2, 0.f}}, {}, 220},
        {"3op on, note 69", 29, true, 0.f, {{0, 0.f}, {2, 0.f}}, {}, 220},
        {"3op on, an octave up", 29, true, 12.f, {{0, 0.f}, {2, 0.f}}, {}, 440},
        {"3op off, a fifth", 29, false, 0.f, {{0, 7.f}, {2, 0.f}}, {}, 220 * 1.4983071},
        {"VA sine", 50, false, 0.f, {{0, 0.f}, {3, 0.f}}, {{0, 3}}, 440},
        {"VA saw on the note", 50, true, -12.f, {{0, 0.f}, {3, 0.f}}, {{0, 0}}, 220},
        {"Sine + A", 51, false, 0.f, {{1, 0.f}, {3, 0.f}, {4, 0.f}}, {}, 440},
        {"Sine + B a fifth up",
         51,
         false,
         0.f,
         {{2, 7.f}, {3, 1.f}, {4, 0.f}},
         {},
         440 * 1.4983071},
        {"Sine + B third harmonic", 51, true, -12.f, {{2, 3.f}, {3, 1.f}, {4, 0.f}}, {{1, 1}}, 660},
    };
    for (const auto& c : cases)
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (os ? " OS" : ""));
            PlayingSlot ps(c.type, os, c.keytrack);
            auto& s = ps.slot;
            for (auto [i, v] : c.floats)
                s.floats[i] = v;
            for (auto [i, v] : c.ints)
                s.ints[i] = v;
            s.p->setKeytrackPitch(c.pitch);
            const auto y = renderThrough(s, silence(1.0, s.rate), true, c.pitch).left;
            const auto from = static_cast<std::size_t>(s.rate / 2);
            const double a = toneAmplitude(y, c.hz, s.rate, from);
            EXPECT_GT(a, 0.5) << "fundamental";
            EXPECT_LT(toneAmplitude(y, c.hz * 1.06, s.rate, from), 0.05 * a);
            EXPECT_LT(toneAmplitude(y, c.hz / 1.06, s.rate, from), 0.05 * a);
        }
}

TEST(GeneratorProcessors, ThreeOpModulationIndexShowsInItsSidebands)
{
    // Operator 3 at 880 Hz modulates operator 2 at 220 Hz by one radian: the carrier keeps
    // J0(1) = 0.765 and the first sidebands at 220 +- 880 Hz carry J1(1) = 0.440.
    PlayingSlot ps(29);
    auto& s = ps.slot;
    s.floats[0] = 0.f;
    s.floats[1] = 24.f;
    s.floats[2] = 1.f;
    s.p->setKeytrackPitch(0.f);
    const auto y = renderThrough(s, silence(1.0, 48000), true).left;
    EXPECT_NEAR(toneAmplitude(y, 220, 48000, 24000), 0.765, 0.01);
    EXPECT_NEAR(toneAmplitude(y, 1100, 48000, 24000), 0.440, 0.01);
    EXPECT_NEAR(toneAmplitude(y, 660, 48000, 24000), 0.440, 0.01);  // 220 - 880, mirrored
    EXPECT_NEAR(toneAmplitude(y, 1980, 48000, 24000), 0.115, 0.01); // J2(1) at 220 + 1760
}

TEST(GeneratorProcessors, TetradResonatorTunesItsFourVoicesToTheChord)
{
    using Tetrad = procimpl::TetradResonator;
    struct Case
    {
        float base;
        int polarity, chord, inversion, tuning;
        double root;
        double ratios[4];
    };
    for (const auto& c : {Case{0.f, 0, 0, 0, 0, 440, {1, 1.25, 1.5, 1.875}},
                          Case{0.f, 1, 0, 0, 0, 880, {1, 1.25, 1.5, 1.875}},
                          Case{-40.f, 0, 2, 1, 0, 440 * std::exp2(-28 / 12.0), {2, 1.2, 1.5, 1.8}},
                          Case{0.f, 0, 3, 3, 1, 440, {2, 2 * 1.1224620, 2 * 1.3348399, 1.4983071}},
                          Case{0.f, 0, 99, -5, 7, 440, {1, 1.1892071, 1.4142135, 1.6817929}}})
    {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.chord);
        PlayingSlot ps(30);
        auto& s = ps.slot;
        s.floats[0] = c.base;
        s.floats[1] = 1.f;
        s.ints = {0, c.polarity, c.chord, c.inversion, c.tuning};
        s.p->setKeytrackPitch(0.f);
        const auto* d = static_cast<Tetrad*>(s.p)->delays();
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(d[k], 48000 / (c.root * c.ratios[k]), 0.01) << k;
    }
    // An impulse rings at the four notes.
    PlayingSlot ps(30);
    auto& s = ps.slot;
    s.floats[0] = 0.f;
    s.floats[1] = 1.f;
    s.p->setKeytrackPitch(0.f);
    const auto y = renderThrough(s, impulse(0.5, 48000), true).left;
    for (const double hz : {440.0, 550.0, 660.0, 825.0})
        EXPECT_GT(toneAmplitude(y, hz, 48000), 4 * toneAmplitude(y, hz * 1.03, 48000)) << hz;
    EXPECT_EQ(s.p->getTailLength(), 4800);
}

TEST(GeneratorProcessors, NoisesTiltAndCorrelateAsSet)
{
    // Tilt: the high band's share grows by the tilt per octave (from -6 to +6 dB: 12 dB for
    // each octave between the bands).
    double share[2];
    for (int k = 0; k < 2; ++k)
    {
        ProcessorSlot s(52, false);
        s.floats[0] = 1.f;
        s.floats[1] = k == 0 ? -6.f : 6.f;
        auto y = renderThrough(s, silence(1.0, 48000), true).left;
        // Power in 40 bins around 100 Hz and around 6.4 kHz, through a Hann window (without
        // one, the violet noise's highs leak into the low bins).
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] *= static_cast<float>(
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(y.size())));
        double low = 0, high = 0;
        for (int b = 0; b < 40; ++b)
        {
            low += std::pow(toneAmplitude(y, 60.0 + 2 * b, 48000), 2);
            high += std::pow(toneAmplitude(y, 6400.0 + 2 * b, 48000), 2);
        }
        share[k] = std::sqrt(high / low);
    }
    EXPECT_NEAR(20 * std::log10(share[1] / share[0]), 12 * std::log2(6439.0 / 99.0), 3.0);
    // Correlation: the lag-one autocorrelation follows the parameter.
    for (const float c : {-0.5f, 0.f, 0.9f})
    {
        ProcessorSlot s(53, false);
        s.floats[0] = c;
        s.floats[1] = 0.f;
        const auto y = renderThrough(s, silence(1.0, 48000), true).left;
        double num = 0, den = 0;
        for (std::size_t i = 1; i < y.size(); ++i)
        {
            num += double(y[i]) * y[i - 1];
            den += double(y[i]) * y[i];
        }
        EXPECT_NEAR(num / den, c, 0.02) << c;
        EXPECT_NEAR(rms(y), 1.0, 0.1) << c; // level kept whatever the correlation
    }
    for (const ProcessorType t : {52, 53})
    {
        ProcessorSlot s(t, false, true);
        EXPECT_FALSE(s.p->getKeytrack());
        EXPECT_FALSE(s.p->getDefaultKeytrack());
        EXPECT_FALSE(s.p->setKeytrack(true));
        EXPECT_FALSE(s.p->getControlDescription().supportsKeytrack);
    }
}

TEST(GeneratorProcessors, SinePlusQuantizeConvertsItsTunings)
{
    ProcessorSlot s(51, false);
    struct Case
    {
        float before;
        int32_t to;
        float after;
    };
    for (const auto& c : {Case{19.02f, 1, 3.f}, Case{3.f, 0, 12.f * std::log2(3.f)},
                          Case{-30.f, 1, 1.f}, Case{0.3f, 0, 0.f}})
    {
        s.floats[1] = c.before;
        const int32_t previous = s.ints[0];
        s.ints[0] = c.to;
        s.p->onIntParamChanged(0, previous, s.floats.data());
        EXPECT_NEAR(s.floats[1], c.after, 1e-4) << c.before;
    }
    // An unchanged switch or another index leaves the values alone.
    s.floats[1] = 5.f;
    s.p->onIntParamChanged(0, 0, s.floats.data()); // off before and after
    s.p->onIntParamChanged(2, 0, s.floats.data());
    EXPECT_EQ(s.floats[1], 5.f);
    // A spawned note starts at its tuning without a glide.
    s.ints[0] = 0;
    s.floats[1] = 7.f;
    s.p->setKeytrackPitch(0.f);
    EXPECT_EQ(static_cast<procimpl::SinePlus*>(s.p)->currentTune(0), 7.f);
}
} // namespace

namespace
{
// A pool that runs dry part way through a processor's lines: the processor plays silence
// instead of writing through a missing line.
TEST(GeneratorProcessors, ResonatorsWithoutAllTheirLinesStaySilent)
{
    for (const ProcessorType type : {28, 30})
    {
        SCOPED_TRACE(type);
        RecordingPool pool;
        ProcessorSlot s(type, false, false, &pool, false);
        // Take every free block of the line's class but one, then initialise again.
        std::vector<std::byte*> taken;
        const auto bytes = nxa::voice_effects::core::PoolDelayLine<KLVNVFXConfig<1>>::bytesFor(13);
        destroyProcessorInPlace(s.p);
        s.p = constructProcessorInPlace(type, nullptr, &pool, s.buffer, processorBufferSize,
                                        s.storage, s.floats.data(), s.ints.data(), false, false);
        s.p->resetValuesToDefaults();
        pool.pool.setGrowthDeferred(true);
        while (pool.pool.freeBlockCount(bytes) > 1)
            taken.push_back(pool.checkoutBlock(bytes));
        s.p->setSampleRate(48000.0);
        s.p->init();
        std::vector<float> in(16, 1.f), l(16, 9.f), r(16, 9.f);
        s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
        s.p->processMonoToMono(in.data(), l.data(), 0.f);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(l[i], 0.f);
        for (auto* b : taken)
            pool.returnBlock(b, bytes);
    }
}
} // namespace
