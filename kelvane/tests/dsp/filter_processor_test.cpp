// The filter-model processors measured on rendered audio: gain at and around the cutoff, key
// tracking, the stereo switch, the gain of the shelving shapes, recovery from non-finite input;
// and their parameter descriptions and switch tables.
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <nxa/filters/FilterParamTables.h>

#include <nxa/filters/FilterUnit.h>

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <numbers>
#include <vector>

namespace filter_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using nxa::basic_blocks::params::ParamMetaData;

struct FilterSlot : ProcessorSlot
{
    using ProcessorSlot::ProcessorSlot;

    // Runs `seconds` of a sine of `hz` (amplitude `level`, both channels, or `hzR` on the right)
    // through the stereo path and returns the output.
    void render(double hz, double seconds, std::vector<float>& outL, std::vector<float>& outR,
                float pitch = 0.f, float level = 1.f, double hzR = -1.0)
    {
        const int blocks = static_cast<int>(seconds * rate / block);
        outL.assign(static_cast<std::size_t>(blocks * block), 0.f);
        outR.assign(outL.size(), 0.f);
        std::vector<float> inL(static_cast<std::size_t>(block)), inR(inL.size());
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (b * block + i) / rate;
                inL[static_cast<std::size_t>(i)] =
                    level * static_cast<float>(std::sin(2 * std::numbers::pi * hz * t));
                inR[static_cast<std::size_t>(i)] =
                    level *
                    static_cast<float>(std::sin(2 * std::numbers::pi * (hzR > 0 ? hzR : hz) * t));
            }
            p->processStereo(inL.data(), inR.data(), outL.data() + b * block,
                             outR.data() + b * block, pitch);
        }
    }

    // The steady-state gain at `hz`: a least-squares sine fit over the second half.
    double gainAt(double hz, float pitch = 0.f, float level = 1.f, bool right = false)
    {
        std::vector<float> l, r;
        render(hz, 0.5, l, r, pitch, level);
        return fitAmplitude(right ? r : l, hz) / level;
    }

    double fitAmplitude(const std::vector<float>& y, double hz) const
    {
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        for (std::size_t n = y.size() / 2; n < y.size(); ++n)
        {
            const double w = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
            const double s = std::sin(w), c = std::cos(w);
            ss += s * s;
            cc += c * c;
            sc += s * c;
            ys += y[n] * s;
            yc += y[n] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        return std::hypot(a, b);
    }
};

double dB(double g)
{
    return 20.0 * std::log10(g);
}

// How many samples of `a` and `b` differ in their bits (every one when the lengths differ).
std::size_t differingSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    std::size_t differing{0};
    for (std::size_t i = 0; i < a.size(); ++i)
        differing +=
            std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]) ? 1 : 0;
    return differing;
}

// Fast SVF lowpass and highpass at 880 Hz with no resonance: -6 dB at the cutoff (damping 2),
// unity in the passband, 12 dB per octave beyond; the oversampled twin measures the same.
TEST(FilterProcessor, FastSvfResponseAroundTheCutoff)
{
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "oversampled" : "plain");
        FilterSlot lp(1, os);
        lp.floats[0] = 12.f; // 880 Hz
        EXPECT_NEAR(dB(lp.gainAt(880.0)), -6.02, 0.1);
        EXPECT_NEAR(dB(lp.gainAt(55.0)), 0.0, 0.1);
        EXPECT_NEAR(dB(lp.gainAt(7040.0)), -36.1, 1.5);

        FilterSlot hp(1, os);
        hp.floats[0] = 12.f;
        hp.ints[1] = 1; // "Highpass"
        EXPECT_NEAR(dB(hp.gainAt(880.0)), -6.02, 0.1);
        EXPECT_NEAR(dB(hp.gainAt(7040.0)), 0.0, 0.2);
        EXPECT_LT(dB(hp.gainAt(55.0)), -45.0);
    }
}

// Resonance raises the peak at the cutoff to 1 / (2 - 2r); values beyond 1 act as 1.
TEST(FilterProcessor, ResonanceSetsThePeakAndIsClamped)
{
    FilterSlot half(1, false), full(1, false), over(1, false);
    half.floats[0] = full.floats[0] = over.floats[0] = 12.f;
    half.floats[2] = 0.5f;
    full.floats[2] = 1.0f;
    over.floats[2] = 1.5f;
    EXPECT_NEAR(half.gainAt(880.0), 1.0, 0.01);
    EXPECT_NEAR(over.gainAt(880.0), full.gainAt(880.0), 1e-6);
    EXPECT_GT(full.gainAt(880.0), 10.0);
}

// "Bell" at the cutoff and "Low Shelf" at DC reach the "Gain" in decibels; a gain beyond the
// range acts as its end.
TEST(FilterProcessor, ShelvingShapesTakeTheGainInDecibels)
{
    struct Case
    {
        int passband;
        float gain;
        double hz;
        double expectDb;
    };
    const Case cases[] = {{7, 12.f, 880.0, 12.0}, {7, -12.f, 880.0, -12.0}, {7, 30.f, 880.0, 24.0},
                          {6, 6.f, 27.5, 6.0},    {8, 6.f, 14080.0, 6.0},   {8, 6.f, 27.5, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.passband << " " << c.gain << " dB at " << c.hz);
        FilterSlot s(1, false);
        s.floats[0] = 12.f;
        s.floats[3] = c.gain;
        s.ints[1] = c.passband;
        EXPECT_NEAR(dB(s.gainAt(c.hz)), c.expectDb, 0.3);
    }
}

// Key tracking adds the block's pitch to the cutoff; without it the pitch changes nothing.
TEST(FilterProcessor, KeyTrackingMovesTheCutoffWithThePitch)
{
    FilterSlot tracked(1, false, true);
    tracked.floats[0] = 0.f; // 440 Hz, an octave up with the pitch
    EXPECT_NEAR(dB(tracked.gainAt(880.0, 12.f)), -6.02, 0.1);
    FilterSlot fixed(1, false, false);
    EXPECT_NEAR(dB(fixed.gainAt(440.0, 12.f)), -6.02, 0.1);
}

// With "Stereo" on each channel has its own cutoff; with it off both follow the first, also
// through a knob move followed by still blocks, and the second cutoff changes nothing.
TEST(FilterProcessor, StereoSwitchSplitsOrLinksTheChannels)
{
    FilterSlot stereo(1, false);
    stereo.ints[0] = 1;
    stereo.floats[0] = 12.f;
    stereo.floats[1] = 24.f;
    EXPECT_NEAR(dB(stereo.gainAt(880.0, 0.f, 1.f, false)), -6.02, 0.1);
    EXPECT_NEAR(dB(stereo.gainAt(1760.0, 0.f, 1.f, true)), -6.02, 0.1);

    FilterSlot linked(1, false);
    linked.floats[0] = 12.f;
    linked.floats[1] = 36.f;
    std::vector<float> l, r;
    linked.render(1000.0, 0.05, l, r);
    linked.floats[0] = 0.f; // a knob move, then still blocks
    linked.render(1000.0, 0.1, l, r);
    EXPECT_EQ(l, r);
    EXPECT_NEAR(dB(linked.gainAt(440.0, 0.f, 1.f, true)), -6.02, 0.1);

    // The mono path into stereo gives both channels the same block while "Stereo" is off.
    std::array<float, processorBlockSize> in{}, ol{}, orr{};
    in[0] = 1.f;
    linked.p->processMonoToStereo(in.data(), ol.data(), orr.data(), 0.f);
    EXPECT_EQ(ol, orr);

    // A filter that ran mono blocks first (one lane active) turns stereo: the right channel
    // still takes its own cutoff.
    FilterSlot turned(1, false);
    turned.ints[0] = 1;
    turned.floats[0] = 12.f;
    turned.floats[1] = 24.f;
    for (int b = 0; b < 8; ++b)
        turned.p->processMonoToMono(in.data(), ol.data(), 0.f);
    EXPECT_NEAR(dB(turned.gainAt(1760.0, 0.f, 1.f, true)), -6.02, 0.1);
}

// Two blocks with unchanged parameters compute coefficients once.
TEST(FilterProcessor, StillBlocksComputeNoCoefficients)
{
    FilterSlot s(1, false);
    auto& svf = static_cast<procimpl::CytomicSVF&>(*s.p);
    std::vector<float> l, r;
    s.render(100.0, 2.0 * processorBlockSize / s.rate, l, r);
    EXPECT_EQ(svf.coefficientUpdates, 1u);
    s.floats[2] = 0.3f;
    s.render(100.0, 2.0 * processorBlockSize / s.rate, l, r);
    EXPECT_EQ(svf.coefficientUpdates, 2u);
}

// A Fast SVF on a mono signal runs on one lane, and sounds bit for bit as the four-lane block,
// and its settled blocks as blocks that glide on: for each shape, plain and oversampled,
// through a gliding cutoff, still blocks that settle, a resonance step, non-finite input, and a
// signal that turns stereo and back to mono.
TEST(FilterProcessor, MonoBlocksOnOneLaneSoundAsTheFourLaneBlocks)
{
    struct Lanes
    {
        Lanes(bool on, bool settled)
        {
            nxa::voice_effects::filter::laneFilterBlocksAllowed = on;
            nxa::voice_effects::filter::settledFilterBlocksAllowed = settled;
        }
        ~Lanes()
        {
            nxa::voice_effects::filter::laneFilterBlocksAllowed = true;
            nxa::voice_effects::filter::settledFilterBlocksAllowed = true;
        }
    };
    // Each block's form: m mono, s stereo (the right channel a fifth above), x a mono block of
    // NaN; the cutoff falls over the first 40 blocks and holds, the resonance steps at block 90.
    const std::string forms = std::string(120, 'm') + "x" + std::string(30, 'm') + "ss" +
                              std::string(60, 'm') + "s" + std::string(40, 'm');
    const auto render = [&](bool lanes, bool settled, int shape, bool os)
    {
        const Lanes scope(lanes, settled);
        FilterSlot f(1, os);
        f.ints[1] = shape;
        f.floats[2] = 0.4f;
        std::vector<float> out;
        std::vector<float> l(static_cast<std::size_t>(f.block)), r(l.size()), ol(l.size()),
            orr(l.size());
        for (std::size_t b = 0; b < forms.size(); ++b)
        {
            f.floats[0] = b < 40 ? 48.f - static_cast<float>(b) : 8.f;
            if (b == 90)
                f.floats[2] = 0.7f;
            for (int i = 0; i < f.block; ++i)
            {
                const double t = (static_cast<double>(b) * f.block + i) / f.rate;
                l[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * 3.1 * 440 * t));
                r[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * 3.1 * 660 * t));
            }
            if (forms[b] == 'x')
                std::fill(l.begin(), l.end(), NAN);
            if (forms[b] == 's')
                f.p->processStereo(l.data(), r.data(), ol.data(), orr.data(), 0.f);
            else
                f.p->processMonoToMono(l.data(), ol.data(), 0.f);
            out.insert(out.end(), ol.begin(), ol.end());
            if (forms[b] == 's')
                out.insert(out.end(), orr.begin(), orr.end());
        }
        return out;
    };
    for (const int shape : {0, 1, 2, 3, 4, 5, 6})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "shape " << shape << (os ? " oversampled" : ""));
            const auto four = render(false, true, shape, os);
            for (const bool settled : {true, false})
            {
                const auto one = render(true, settled, shape, os);
                EXPECT_EQ(differingSamples(four, one), 0u)
                    << (settled ? "settled blocks" : "no settled blocks");
            }
            double energy{0.0};
            for (const float v : four)
                energy += std::isfinite(v) ? static_cast<double>(v) * v : 0.0;
            EXPECT_GT(energy, 10.0);
        }
}

// Stereo blocks whose channels run as two lanes of a batch, beside a mono block in the same
// batch, sound bit for bit as each voice's own blocks: a split stereo voice whose cutoffs glide,
// hold and step, a linked one whose cutoff holds while its resonance steps, a mono voice, and a
// block of NaN on the split voice; for both Fast SVF kernels, plain and oversampled, with
// settled blocks joining or running alone.
TEST(FilterProcessor, StereoBlocksInABatchSoundAsEachVoiceAlone)
{
    enum Voice
    {
        split,
        linked,
        mono,
        voices
    };
    constexpr int blocks = 160;
    const auto render =
        [&](bool batched, bool settledJoin, int shape, bool os, std::size_t& stereoJoins)
    {
        std::vector<std::unique_ptr<FilterSlot>> slots;
        for (int v = 0; v < voices; ++v)
        {
            slots.push_back(std::make_unique<FilterSlot>(1, os));
            slots.back()->ints[1] = shape;
            slots.back()->floats[2] = 0.3f;
        }
        slots[split]->ints[0] = 1;
        const int n = slots[0]->block;
        std::vector<float> out;
        std::vector<float> l(static_cast<std::size_t>(n)), r(l.size());
        std::vector<std::vector<float>> ol(voices, l), orr(voices, l);
        for (int b = 0; b < blocks; ++b)
        {
            auto& sp = *slots[split];
            sp.floats[0] = b < 30 ? 50.f - static_cast<float>(b) : (b < 90 ? 20.f : 35.f);
            sp.floats[1] = sp.floats[0] + 7.f;
            slots[linked]->floats[0] = 24.f;
            slots[linked]->floats[2] = b < 70 ? 0.3f : 0.6f;
            slots[mono]->floats[0] = b < 50 ? 10.f + static_cast<float>(b) * 0.5f : 30.f;
            for (int i = 0; i < n; ++i)
            {
                const double t = (static_cast<double>(b) * n + i) / sp.rate;
                l[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * 3.1 * 440 * t));
                r[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * 3.1 * 550 * t));
            }
            std::vector<float> nan(l.size(), NAN);
            const float* inL[voices] = {b == 120 ? nan.data() : l.data(), r.data(), l.data()};
            const float* inR[voices] = {r.data(), l.data(), nullptr};
            nxa::filters::LaneBlockBatch batch;
            batch.settledJoin = settledJoin;
            bool joined[voices]{};
            float* monoOut{nullptr};
            for (int v = 0; v < voices; ++v)
            {
                // Through the processor's own operations: the plain and the oversampled
                // filters are different classes.
                auto& f = *slots[static_cast<std::size_t>(v)]->p;
                const auto& values = *slots[static_cast<std::size_t>(v)];
                float* oL = ol[static_cast<std::size_t>(v)].data();
                float* oR = orr[static_cast<std::size_t>(v)].data();
                if (v == mono)
                {
                    if (batched)
                        monoOut = f.processMonoToMonoInBatch(
                            inL[v], oL, 0.f, batch, values.floats.data(), values.ints.data());
                    else
                        f.processMonoToMono(inL[v], oL, 0.f);
                }
                else if (batched)
                    joined[v] = f.processStereoInBatch(inL[v], inR[v], oL, oR, 0.f, batch,
                                                       values.floats.data(), values.ints.data());
                else
                    f.processStereo(inL[v], inR[v], oL, oR, 0.f);
            }
            batch.run();
            for (int v = 0; v < voices; ++v)
            {
                auto& f = *slots[static_cast<std::size_t>(v)]->p;
                float* oL = ol[static_cast<std::size_t>(v)].data();
                float* oR = orr[static_cast<std::size_t>(v)].data();
                if (joined[v])
                {
                    f.finishBatchedStereo(oL, oR);
                    ++stereoJoins;
                }
                if (v == mono && monoOut)
                    f.finishBatchedMonoToMono(monoOut);
                out.insert(out.end(), oL, oL + n);
                if (v != mono)
                    out.insert(out.end(), oR, oR + n);
            }
        }
        return out;
    };
    for (const int shape : {0, 1, 3})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "shape " << shape << (os ? " oversampled" : ""));
            std::size_t none{0};
            const auto alone = render(false, false, shape, os, none);
            for (const bool settledJoin : {true, false})
            {
                std::size_t joins{0};
                const auto together = render(true, settledJoin, shape, os, joins);
                EXPECT_EQ(differingSamples(alone, together), 0u)
                    << (settledJoin ? "settled blocks join" : "alone");
                // Both stereo voices joined in most blocks (settled ones only when allowed).
                EXPECT_GT(joins, settledJoin ? 2u * blocks - 4u : 40u);
            }
            double energy{0.0};
            for (const float v : alone)
                energy += std::isfinite(v) ? static_cast<double>(v) * v : 0.0;
            EXPECT_GT(energy, 10.0);
        }
}

// Every filter model with a lowpass default passes a low tone and damps a high one, plain and
// oversampled, at a small level where the driven models stay linear.
TEST(FilterProcessor, EveryModelFiltersAtItsDefaults)
{
    for (const ProcessorType type : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << type << (os ? " OS" : ""));
            FilterSlot s(type, os);
            const double low = s.gainAt(55.0, 0.f, 0.01f);
            const double high = s.gainAt(14080.0, 0.f, 0.01f);
            EXPECT_GT(low, 0.05);
            EXPECT_LT(high, low * 0.1);
        }
}

// The sample-and-hold filter holds the input at a rate set by the cutoff: a tone far above it
// comes out changed, and its output stays bounded.
TEST(FilterProcessor, SampleAndHoldChangesTheSignal)
{
    FilterSlot s(14, false);
    s.floats[0] = 24.f;
    std::vector<float> l, r;
    s.render(5000.0, 0.1, l, r, 0.f, 0.5f);
    double diff = 0, peak = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        diff += std::abs(l[i] - 0.5 * std::sin(2 * std::numbers::pi * 5000.0 * i / s.rate));
        peak = std::max(peak, static_cast<double>(std::abs(l[i])));
    }
    EXPECT_GT(diff / static_cast<double>(l.size()), 0.05);
    EXPECT_LT(peak, 2.0);
}

// Non-finite parameters count as their last finite value (the filter plays bit for bit as one
// that kept them) and a non-finite input block is silenced, after which the filter sounds again.
TEST(FilterProcessor, RecoversFromNonFiniteValues)
{
    FilterSlot s(1, false), kept(1, false);
    s.floats[0] = kept.floats[0] = 12.f;
    std::vector<float> l, r, keptL, keptR;
    s.render(880.0, 0.05, l, r);
    kept.render(880.0, 0.05, keptL, keptR);
    s.floats[0] = std::nanf("");
    s.floats[2] = INFINITY;
    s.render(880.0, 0.05, l, r);
    kept.render(880.0, 0.05, keptL, keptR);
    for (const float v : l)
        ASSERT_TRUE(std::isfinite(v));
    ASSERT_EQ(l.size(), keptL.size());
    EXPECT_EQ(std::memcmp(l.data(), keptL.data(), l.size() * sizeof(float)), 0);
    s.floats[0] = 12.f;
    s.floats[2] = 0.f;

    std::array<float, processorBlockSize> bad{}, ol{}, orr{};
    bad.fill(NAN);
    s.p->processStereo(bad.data(), bad.data(), ol.data(), orr.data(), 0.f);
    for (const float v : ol)
        EXPECT_EQ(v, 0.f);
    EXPECT_NEAR(dB(s.gainAt(880.0)), -6.02, 0.1);
}

// Every position of every switch of a model selects a configuration its filter accepts, so no
// in-range choice falls back to another model; the position past the end acts as the last.
template <typename Filter> void expectEverySwitchPositionPrepares(ProcessorType type)
{
    SCOPED_TRACE(type);
    FilterSlot s(type, false);
    auto& f = static_cast<Filter&>(*s.p);
    const auto d = s.p->getControlDescription();
    std::array<int, 5> count{1, 1, 1, 1, 1};
    for (std::size_t k = 1; k < 5; ++k)
        if (!d.intControlDescriptions[k].discreteLabels.empty())
            count[k] = static_cast<int>(d.intControlDescriptions[k].maximum) + 1;
    std::array<float, processorBlockSize> in{}, l{}, r{};
    for (int a = 0; a <= count[1]; ++a)
        for (int b = 0; b <= count[2]; ++b)
            for (int c = 0; c <= count[3]; ++c)
                for (int e = 0; e <= count[4]; ++e)
                {
                    s.ints = {0, a, b, c, e};
                    s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
                    EXPECT_TRUE(f.filter.valid) << a << b << c << e;
                    EXPECT_EQ(f.filter.model, Filter::model) << a << b << c << e;
                }
}

TEST(FilterProcessor, EverySwitchPositionPreparesTheModelsOwnFilter)
{
    using namespace procimpl;
    expectEverySwitchPositionPrepares<CytomicSVF>(1);
    expectEverySwitchPositionPrepares<CytomicSVFCascade>(2);
    expectEverySwitchPositionPrepares<DorvelClassicFilter>(5);
    expectEverySwitchPositionPrepares<K35Filter>(6);
    expectEverySwitchPositionPrepares<DiodeLadderFilter>(7);
    expectEverySwitchPositionPrepares<TripoleFilter>(8);
    expectEverySwitchPositionPrepares<OBX4PFilter>(9);
    expectEverySwitchPositionPrepares<OBXpanderFilter>(10);
    expectEverySwitchPositionPrepares<CutoffWarpFilter>(11);
    expectEverySwitchPositionPrepares<ResWarpFilter>(12);
    expectEverySwitchPositionPrepares<VintageLadder>(13);
    expectEverySwitchPositionPrepares<SNHFilter>(14);
}

// The switch that chooses a shape changes the sound: a Fast SVF notch nulls its cutoff, the
// Dorvel notch with its second drive runs the "Mild" variant.
TEST(FilterProcessor, SwitchesSelectTheShape)
{
    FilterSlot notch(1, false);
    notch.floats[0] = 12.f;
    notch.ints[1] = 3; // "Notch"
    EXPECT_LT(dB(notch.gainAt(880.0)), -40.0);
    EXPECT_NEAR(dB(notch.gainAt(55.0)), 0.0, 0.2);

    FilterSlot dorvel(5, false);
    dorvel.ints = {0, 3, 0, 1, 0};
    std::array<float, processorBlockSize> in{}, l{}, r{};
    dorvel.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    const auto& f = static_cast<procimpl::DorvelClassicFilter&>(*dorvel.p);
    EXPECT_EQ(f.filter.configuration.drive, nxa::filters::drive::Mild);
}
} // namespace filter_processor_test

namespace filter_processor_test
{
struct DescriptionCase
{
    ProcessorType type;
    bool isFloat;
    int index;
    bool keytrack;
    int32_t stereo;
    int32_t passband; // int 1, which some descriptions follow
    const char* name;
    const char* shortName;
    float minimum, maximum, defaultValue;
    float shown;         // a value to show as text
    const char* showsAs; // its text must contain this
};

// The descriptions of the filter models' parameters as the editor receives them.
TEST(FilterDescriptions, NamesRangesDefaultsAndTexts)
{
    const DescriptionCase cases[] = {
        {1, true, 0, false, 0, 0, "Cutoff", "Cutoff", -60, 70, 0, 12, "880"},
        {1, true, 0, false, 1, 0, "Cutoff L", "Cutoff L", -60, 70, 0, 0, "440"},
        {1, true, 0, true, 0, 0, "Cutoff Offset", "Cutoff", -48, 96, 0, 12, "12"},
        {1, true, 1, false, 0, 0, "", "", -60, 70, 0, 12, "880"},
        {1, true, 1, false, 1, 0, "Cutoff R", "Cutoff R", -60, 70, 0, 12, "880"},
        {1, true, 1, true, 1, 0, "Cutoff Offset R", "Cutoff R", -48, 96, 0, 0, "0"},
        {1, true, 2, false, 0, 0, "Resonance", "Resonance", 0, 1, 0, 0.5f, "50"},
        {1, true, 3, false, 0, 0, "Gain", "Gain", -24, 24, 0, 6, "6"},
        {2, true, 3, false, 0, 0, "", "", 0, 1, 0, 0.5f, "50"},
        {6, true, 3, false, 0, 0, "Drive", "Drive", 0, 1, 0, 0.25f, "25"},
        {9, true, 3, false, 0, 0, "Slope", "Slope", 0, 1, 0, 1, "100"},
        {1, true, 4, false, 0, 0, "Error", "Error", 0, 1, 0, 0, ""},
        {1, false, 0, false, 0, 0, "Stereo", "Stereo", 0, 1, 0, 1, "On"},
        {1, false, 1, false, 0, 0, "Passband", "Passband", 0, 8, 0, 7, "Bell"},
        {1, false, 2, false, 0, 0, "", "", 0, 1, 0, 0, "0"},
        {2, false, 3, false, 0, 0, "Drive", "Drive", 0, 1, 0, 1, "Driven"},
        {2, false, 4, false, 0, 0, "Mode", "Mode", 0, 1, 0, 1, "Compensated"},
        {5, false, 3, false, 0, 0, "Drive", "Drive", 0, 1, 0, 1, "Driven"},
        {5, false, 3, false, 0, 3, "Drive", "Drive", 0, 1, 0, 1, "Mild"},
        {5, false, 2, false, 0, 0, "Slope", "Slope", 0, 1, 0, 1, "24 dB"},
        {8, false, 4, false, 0, 0, "Output", "Output", 0, 2, 0, 2, "Third"},
        {10, false, 1, false, 0, 0, "Passband", "Passband", 0, 14, 0, 14, "Phaser+LP"},
        {11, false, 4, false, 0, 0, "Stages", "Stages", 0, 3, 0, 3, "4 Stage"},
        {13, false, 4, false, 0, 0, "Method", "Method", 0, 3, 0, 0, "Runge-Kutta Compensated"},
        {13, false, 4, false, 0, 0, "Method", "Method", 0, 3, 0, 3, "Huovilainen"},
        {14, false, 1, false, 0, 0, "", "", 0, 1, 0, 0, "0"},
        {1, false, 5, false, 0, 0, "Error", "Error", 0, 1, 0, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.type << (c.isFloat ? " float " : " int ") << c.index
                     << (c.keytrack ? " keytracked" : "") << " stereo " << c.stereo);
        ProcessorStorage storage;
        storage.isKeytracked = c.keytrack;
        std::array<float, maxProcessorFloatParams> floats{};
        std::array<int32_t, maxProcessorIntParams> ints{c.stereo, c.passband, 0, 0, 0};
        ProcessorBuffer buffer;
        auto* p = constructProcessorInPlace(c.type, nullptr, nullptr, buffer, processorBufferSize,
                                            storage, floats.data(), ints.data(), false, true);
        // Descriptions past the counts come from the effect itself.
        ParamMetaData md;
        if (c.index < (c.isFloat ? 4 : 5))
        {
            const auto d = p->getControlDescription();
            md = c.isFloat ? d.floatControlDescriptions[static_cast<std::size_t>(c.index)]
                           : d.intControlDescriptions[static_cast<std::size_t>(c.index)];
        }
        else
        {
            md = c.isFloat ? static_cast<procimpl::CytomicSVF*>(p)->paramAt(c.index)
                           : static_cast<procimpl::CytomicSVF*>(p)->intParamAt(c.index);
        }
        EXPECT_EQ(md.name, c.name);
        EXPECT_EQ(md.shortName, c.shortName);
        EXPECT_EQ(md.minimum, c.minimum);
        EXPECT_EQ(md.maximum, c.maximum);
        EXPECT_EQ(md.defaultValue, c.defaultValue);
        if (*c.showsAs)
        {
            EXPECT_TRUE(md.hasTextForm);
            const auto text = md.formatValueForDisplay(c.shown);
            ASSERT_TRUE(text.has_value());
            EXPECT_NE(text->find(c.showsAs), std::string::npos) << *text;
        }
        destroyProcessorInPlace(p);
    }
}

// Defaults: every switch at its first position, every float at 0; the oversampled twin
// describes itself as the plain class does.
TEST(FilterDescriptions, DefaultsAndTheOversampledTwin)
{
    for (const ProcessorType type : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
    {
        SCOPED_TRACE(type);
        FilterSlot plain(type, false), os(type, true);
        EXPECT_EQ(plain.ints, (std::array<int32_t, maxProcessorIntParams>{}));
        EXPECT_EQ(plain.floats, (std::array<float, maxProcessorFloatParams>{}));
        const auto a = plain.p->getControlDescription(), b = os.p->getControlDescription();
        EXPECT_EQ(a.floatControlDescriptions, b.floatControlDescriptions);
        EXPECT_EQ(a.intControlDescriptions, b.intControlDescriptions);
        EXPECT_TRUE(a.supportsKeytrack);
        EXPECT_TRUE(a.hasDependentParameters);
    }
}

// The switch tables of the models whose builders narrow what the library offers.
TEST(FilterDescriptions, SwitchTablesOfTheNarrowedModels)
{
    using nxa::filters::filterParamTables;
    using V = std::vector<std::int32_t>;
    EXPECT_EQ(filterParamTables(32).passbands, (V{4, 8, 12, 16, 20, 24, 80, 96, 112}));
    EXPECT_EQ(filterParamTables(16).passbands, (V{4, 8, 12, 16}));
    EXPECT_EQ(filterParamTables(16).drives, (V{16, 20, 24}));
    EXPECT_EQ(filterParamTables(34).subModels, (V{0, 112}));
    EXPECT_EQ(filterParamTables(48).drives, (V{57}));
    EXPECT_EQ(filterParamTables(64).slopes, (V{64}));
    EXPECT_EQ(filterParamTables(80).subModels, (V{34, 38, 32, 36}));
    EXPECT_EQ(filterParamTables(128).slopes, (V{86}));
    EXPECT_EQ(filterParamTables(71).configurations.size(), 15u);
    EXPECT_TRUE(filterParamTables(71).slopes.empty());
    for (const auto* list : {&filterParamTables(133).passbands, &filterParamTables(133).slopes,
                             &filterParamTables(133).drives, &filterParamTables(133).subModels})
        EXPECT_EQ(*list, (V{0}));
}
} // namespace filter_processor_test
