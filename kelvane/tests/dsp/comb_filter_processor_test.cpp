// The comb processor measured on rendered audio (its echo at one period of the played note,
// resonances of either feedback sign, the equal-power blend) and its delay memory in the pool.
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace comb_filter_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;

// The pool outlives the processor that draws on it.
struct CombPool
{
    RecordingPool pool;
};

struct CombSlot : CombPool, ProcessorSlot
{
    // A newly chosen comb: its default key tracking and values.
    explicit CombSlot(bool oversampled = false) : ProcessorSlot(15, oversampled, true, &pool, false)
    {
    }

    std::vector<float> render(const std::vector<float>& in, float pitch)
    {
        std::vector<float> out(in.size()), right(in.size());
        for (std::size_t b = 0; b + static_cast<std::size_t>(block) <= in.size(); b += block)
            p->processStereo(in.data() + b, in.data() + b, out.data() + b, right.data() + b, pitch);
        return out;
    }

    double gainAt(double hz, float pitch = 0.f)
    {
        const float level = 0.001f;
        const auto y = render(klvn::test::sineWave(hz, level, static_cast<std::size_t>(rate), rate),
                              pitch); // one second
        return klvn::test::toneAmplitude(y, hz, rate, y.size() / 2) / level;
    }
};

// With no feedback the comb repeats its input one period of the played note later.
TEST(CombProcessor, EchoesOnePeriodOfThePlayedNote)
{
    for (const bool os : {false, true})
        for (const float pitch : {0.f, 12.f, -5.f})
        {
            SCOPED_TRACE(testing::Message() << (os ? "OS " : "") << pitch);
            CombSlot s(os);
            s.floats[2] = 0.f; // no feedback
            std::vector<float> in(4096);
            in[0] = 0.1f;
            const auto y = s.render(in, pitch);
            double sum = 0, moment = 0;
            for (std::size_t n = 0; n < y.size(); ++n)
            {
                sum += y[n];
                moment += y[n] * static_cast<double>(n);
            }
            const double period = s.rate / (440.0 * std::exp2(pitch / 12.0));
            EXPECT_NEAR(moment / sum, period, 0.05);
            EXPECT_NEAR(sum, 0.1 * 1.4206, 0.002); // blend 1: the positive lanes at 1.4206
        }
}

// Positive feedback resonates at the note and its harmonics, negative feedback half an octave
// between them (at odd multiples of half the note); blend 0 mixes both at unit gain.
TEST(CombProcessor, FeedbackSignSetsTheResonances)
{
    CombSlot positive;
    positive.floats[2] = 0.5f;
    EXPECT_GT(positive.gainAt(440.0), 5.0 * positive.gainAt(660.0));
    EXPECT_GT(positive.gainAt(880.0), 5.0 * positive.gainAt(660.0));

    CombSlot negative;
    negative.floats[2] = 0.5f;
    negative.floats[3] = -1.f;
    EXPECT_GT(negative.gainAt(220.0), 5.0 * negative.gainAt(440.0));
    EXPECT_GT(negative.gainAt(660.0), 5.0 * negative.gainAt(440.0));

    // Equal power: at blend 0 the positive peak is its own resonance (gain 1, not 1.42) plus
    // the negative lane's trough.
    CombSlot both;
    both.floats[2] = 0.5f;
    both.floats[3] = 0.f;
    const double fb = std::pow(0.5, 0.25);
    EXPECT_NEAR(both.gainAt(440.0), 1.0 / (1.0 - fb) + 1.0 / (1.0 + fb), 0.15);
}

// The delay block: reserved at construction, taken by init, kept through a rate change, given
// back once; a processor that never ran init or only describes a slot takes none.
TEST(CombProcessor, DelayMemoryComesFromThePool)
{
    {
        CombSlot s;
        EXPECT_EQ(s.pool.poolReservations, (std::vector<std::uint64_t>{65728}));
        EXPECT_EQ(s.pool.outstanding, 1);
        auto& comb = static_cast<procimpl::CombFilter&>(*s.p);
        const auto* line = comb.filter.laneDelayLines[0];
        s.p->setSampleRate(44100.0);
        EXPECT_EQ(comb.filter.laneDelayLines[0], line);
        EXPECT_EQ(s.pool.outstanding, 1);
        destroyProcessorInPlace(s.p);
        s.p = nullptr;
        EXPECT_EQ(s.pool.outstanding, 0);
    }
    RecordingPool pool;
    ProcessorBuffer buffer;
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    for (const bool describing : {false, true})
    {
        auto* p = constructProcessorInPlace(15, nullptr, &pool, buffer, processorBufferSize,
                                            storage, floats.data(), ints.data(), true, describing);
        if (describing)
        {
            p->setSampleRate(96000.0);
            p->init();
            std::array<float, oversampledProcessorBlockSize> in{}, l{}, r{};
            in.fill(1.f);
            l.fill(9.f);
            p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
            EXPECT_EQ(l[0], 0.f); // silent without its delay lines
        }
        EXPECT_EQ(pool.outstanding, 0);
        destroyProcessorInPlace(p);
        EXPECT_EQ(pool.outstanding, 0);
    }
}

// While audio runs (the pool's growth deferred) a processor describing a slot leaves the pool
// alone; the comb that plays reserves on the audio thread, which queues growth instead of
// allocating, and stays silent until its block arrives.
TEST(CombProcessor, DescribingWhileAudioRunsLeavesThePoolAlone)
{
    RecordingPool pool;
    pool.pool.setGrowthDeferred(true);
    ProcessorBuffer buffer;
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    auto* d = constructProcessorInPlace(15, nullptr, &pool, buffer, processorBufferSize, storage,
                                        floats.data(), ints.data(), false, true);
    destroyProcessorInPlace(d);
    EXPECT_TRUE(pool.poolReservations.empty());
    EXPECT_FALSE(pool.pool.hasGrowthRequests());

    auto* p = constructProcessorInPlace(15, nullptr, &pool, buffer, processorBufferSize, storage,
                                        floats.data(), ints.data(), false, false);
    p->setSampleRate(48000.0);
    p->init();
    EXPECT_EQ(pool.poolReservations, (std::vector<std::uint64_t>{65728}));
    EXPECT_TRUE(pool.pool.hasGrowthRequests());
    EXPECT_EQ(pool.pool.totalBytes(), 0u);
    std::array<float, processorBlockSize> in{}, l{}, r{};
    in.fill(1.f);
    l.fill(9.f);
    p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    EXPECT_EQ(l[3], 0.f);
    destroyProcessorInPlace(p);
    EXPECT_EQ(pool.outstanding, 0);
}

// The comb's descriptions: a new comb rings (resonance 0.95) on its positive side (blend 1).
TEST(CombProcessor, DescribesItsBlendAndDefaults)
{
    CombSlot s;
    EXPECT_TRUE(s.p->getDefaultKeytrack());
    EXPECT_EQ(s.floats[2], 0.95f);
    EXPECT_EQ(s.floats[3], 1.f);
    s.p->buildParamMetadata();
    const auto d = s.p->getControlDescription();
    const auto& blend = d.floatControlDescriptions[3];
    EXPECT_EQ(blend.name, "Blend -/+");
    EXPECT_EQ(blend.minimum, -1.f);
    EXPECT_EQ(blend.maximum, 1.f);
    EXPECT_EQ(blend.formatValueForDisplay(1.f).value_or(""), "+");
    EXPECT_EQ(blend.formatValueForDisplay(-1.f).value_or(""), "-");
    EXPECT_EQ(d.floatControlDescriptions[0].name, "Cutoff Offset");
    EXPECT_TRUE(d.intControlDescriptions[1].name.empty()); // one configuration only
}
} // namespace comb_filter_processor_test
