// The modulation processors measured on rendered audio: the phaser's and flanger's sweeps as a
// periodic envelope, the chorus' delay and sweep, the flanger's taps, and the delay-line sizes and
// tails by rate.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::renderThrough;
using klvn::test::sineWave;
using klvn::test::toneAmplitude;

// A processor at `rate` (its own), initialised again there.
// A processor that plays (no metadata) over its own pool, for the types with delay lines.
struct PlayingSlot
{
    klvn::test::RecordingPool pool;
    ProcessorSlot slot;
    explicit PlayingSlot(ProcessorType type, bool os = false) : slot(type, os, false, &pool, false)
    {
    }
};

void setRate(ProcessorSlot& s, double rate)
{
    s.rate = rate;
    s.p->setSampleRate(rate);
    s.p->init();
}

// How periodic the envelope of `y` is at `period` samples: the correlation of the envelope
// with itself one period on, and its swing.
std::pair<double, double> envelopePeriodicity(const std::vector<float>& y, std::size_t period)
{
    const std::size_t w = period / 24;
    const auto env = klvn::test::peakEnvelope(y, w);
    const std::size_t lag = 24, skip = 24;
    double m = 0;
    for (std::size_t i = skip; i < env.size(); ++i)
        m += env[i];
    m /= static_cast<double>(env.size() - skip);
    double num = 0, den = 0, lo = 1e9, hi = -1e9;
    for (std::size_t i = skip; i + lag < env.size(); ++i)
    {
        num += (env[i] - m) * (env[i + lag] - m);
        den += (env[i] - m) * (env[i] - m);
        lo = std::min(lo, env[i]);
        hi = std::max(hi, env[i]);
    }
    return {num / den, hi - lo};
}

TEST(ModulationProcessors, SweepsRepeatAtTheirRate)
{
    struct Case
    {
        ProcessorType type;
        int rateParam;
        double hz; // the tone the sweep moves across
    };
    for (const auto& c : {Case{19, 3, 440}, Case{22, 2, 880}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.type << (os ? " OS" : ""));
            PlayingSlot ps(c.type, os);
            auto& s = ps.slot;
            s.floats[c.rateParam] = 1.f; // 2 Hz: a period of half a second
            if (c.type == 19)
                s.floats[4] = 1.f;
            const auto y =
                renderThrough(s, sineWave(c.hz, 1.f, static_cast<std::size_t>(s.rate * 3), s.rate));
            const auto [corr, swing] =
                envelopePeriodicity(y.left, static_cast<std::size_t>(s.rate / 2));
            EXPECT_GT(corr, 0.9);
            EXPECT_GT(swing, 0.1);
        }
}

TEST(ModulationProcessors, DelayLinesAndTailsFollowTheRate)
{
    struct Case
    {
        double rate;
        bool os;
        int sizeClass;
    };
    for (const auto& c : {Case{44100, false, 12}, Case{48000, false, 12}, Case{96000, false, 13},
                          Case{96000, true, 13}})
        for (const ProcessorType type : {21, 22})
        {
            SCOPED_TRACE(testing::Message() << type << " at " << c.rate);
            klvn::test::RecordingPool pool;
            ProcessorSlot s(type, c.os, false, &pool, false);
            setRate(s, c.rate);
            int held = 0;
            if (type == 21)
                held = c.os ? static_cast<procimpl::OSChorus*>(s.p)->heldSizeClass()
                            : static_cast<procimpl::Chorus*>(s.p)->heldSizeClass();
            else
                held = c.os ? static_cast<procimpl::OSFlanger*>(s.p)->heldSizeClass()
                            : static_cast<procimpl::Flanger*>(s.p)->heldSizeClass();
            EXPECT_EQ(held, c.sizeClass);
            EXPECT_EQ(pool.outstanding, 2);
            if (c.rate == 44100)
                EXPECT_EQ(s.p->getTailLength(), 2205);
            if (c.rate == 48000)
                EXPECT_EQ(s.p->getTailLength(), 2400);
            klvn::dsp::processor::destroyProcessorInPlace(s.p);
            s.p = nullptr;
            EXPECT_EQ(pool.outstanding, 0);
        }
    // The class covers 50 ms, within 2^12 .. 2^20 whatever the rate.
    EXPECT_EQ(nxa::voice_effects::core::delaySizeClass(30e6 * 0.05), 20);
    EXPECT_EQ(nxa::voice_effects::core::delaySizeClass(1.0), 12);
}

TEST(ModulationProcessors, FlangerTapsFollowTheBasePitch)
{
    using Fl = procimpl::Flanger;
    {
        // Before the first init there is no rate: the taps start from zero.
        ProcessorSlot s(22, false);
        klvn::dsp::processor::destroyProcessorInPlace(s.p);
        s.p = klvn::dsp::processor::constructProcessorInPlace(
            22, nullptr, nullptr, s.buffer, processorBufferSize, s.storage, s.floats.data(),
            s.ints.data(), false, false);
        s.p->resetValuesToDefaults();
        s.p->setKeytrackPitch(0.f);
        EXPECT_EQ(static_cast<Fl*>(s.p)->tapDelays()[0], 0.f);
    }
    struct Case
    {
        float base, depth, expected0, expected2;
    };
    // Taps 0 and 2 swing by +depth and -depth (x 0.95) of their base delays.
    const double d440 = 48000.0 / 440;
    const double d110 = 48000.0 / 110;
    for (const auto& c : {Case{0.f, 0.f, float(d440), float(d440 / 1.75)},
                          Case{0.f, 1.f, float(d440 * 1.95), float(d440 / 1.75 * 0.05)},
                          Case{0.f, 3.f, float(d440 * 1.95), float(d440 / 1.75 * 0.05)},
                          Case{-60.f, 0.f, float(d110), float(d110 / 1.75)}})
    {
        SCOPED_TRACE(c.base);
        ProcessorSlot s(22, false);
        s.floats[0] = c.base;
        s.floats[3] = c.depth;
        s.p->setKeytrackPitch(0.f);
        const auto* d = static_cast<Fl*>(s.p)->tapDelays();
        EXPECT_NEAR(d[0], c.expected0, 0.02);
        EXPECT_NEAR(d[2], c.expected2, 0.02);
    }
    // With no sweep the four taps echo an impulse at their four delays.
    PlayingSlot ps(22);
    auto& s = ps.slot;
    s.floats[1] = 0.f;
    s.floats[3] = 0.f;
    s.p->setKeytrackPitch(0.f);
    std::vector<float> impulse(480, 0.f);
    impulse[0] = 1.f;
    const auto y = renderThrough(s, impulse, true).left;
    EXPECT_FLOAT_EQ(y[0], 0.5f);
    for (const double ratio : {1.0, 1.5, 1.75, 2.25})
    {
        const double at = d440 / ratio;
        const auto i = static_cast<std::size_t>(at);
        EXPECT_NEAR(y[i] + y[i + 1], 0.125, 1e-3) << ratio;
    }
}
} // namespace
