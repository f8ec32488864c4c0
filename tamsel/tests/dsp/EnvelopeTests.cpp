#include "tamsel/dsp/ADSREnvelope.h"
#include "tamsel/dsp/FlexEnvelope.h"
#include "tamsel/region/FlexEGDescription.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace sfz;

namespace
{
constexpr float rate = 1000.0f; // one frame per millisecond keeps the arithmetic readable

std::vector<float> render(ADSREnvelope& envelope, std::size_t frames, std::size_t block = 64)
{
    std::vector<float> out(frames);
    for (std::size_t start = 0; start < frames; start += block)
        envelope.getBlock(std::span<float>(out).subspan(start, std::min(block, frames - start)));
    return out;
}

std::vector<float> render(FlexEnvelope& envelope, std::size_t frames, std::size_t block = 64)
{
    std::vector<float> out(frames);
    for (std::size_t start = 0; start < frames; start += block)
        envelope.getBlock(std::span<float>(out).subspan(start, std::min(block, frames - start)));
    return out;
}

/// First frame at which the level comes within `tolerance` of `target`.
std::size_t firstNear(const std::vector<float>& signal, float target, float tolerance,
                      std::size_t from = 0)
{
    for (std::size_t i = from; i < signal.size(); ++i)
        if (std::abs(signal[i] - target) <= tolerance)
            return i;
    return signal.size();
}
} // namespace

TEST(ADSREnvelope, SegmentTimesAndLevelsMeasuredOnTheOutput)
{
    ADSREnvelope envelope;
    envelope.setSampleRate(rate);
    ADSRParameters p;
    p.delay = 0.1f;
    p.attack = 0.2f;
    p.hold = 0.05f;
    p.decay = 0.3f;
    p.sustain = 0.5f;
    p.release = 0.4f;
    p.start = 0.2f;
    envelope.reset(p, 10); // 10 frames of event delay before the 100 ms delay
    const auto out = render(envelope, 1000);

    // Silent for the event delay plus the envelope delay.
    for (std::size_t i = 0; i < 110; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    // The attack starts at the start level and rises linearly to 1 in 200 ms.
    EXPECT_NEAR(out[110], 0.2f, 1e-5f);
    EXPECT_NEAR(out[210], 0.6f, 0.01f);
    EXPECT_NEAR(out[309], 1.0f, 0.01f);
    // Hold at 1 for 50 ms.
    EXPECT_EQ(out[310], 1.0f);
    EXPECT_EQ(out[359], 1.0f);
    // Exponential decay: after half its time the distance to sustain has fallen by 30 dB.
    EXPECT_LT(out[362], 1.0f);
    EXPECT_NEAR((out[360 + 150] - 0.5f) / 0.5f, std::sqrt(0.001f), 0.003f);
    // At its end the decay reaches the sustain level and stays there.
    EXPECT_NEAR(out[660], 0.5f, 1e-6f);
    EXPECT_NEAR(out[999], 0.5f, 1e-6f);
    EXPECT_TRUE(envelope.isSmoothing());

    // Release 5 frames into the next block: exponential from 0.5 to 0 in 400 ms, then done.
    envelope.startRelease(5);
    const auto tail = render(envelope, 500);
    EXPECT_NEAR(tail[4], 0.5f, 1e-6f);
    EXPECT_LT(tail[6], 0.5f);
    EXPECT_NEAR(tail[5 + 200] / 0.5f, std::sqrt(0.001f), 0.003f);
    EXPECT_EQ(tail[5 + 400], 0.0f);
    EXPECT_FALSE(envelope.isSmoothing());
}

TEST(ADSREnvelope, ReleaseDuringAttackStartsFromTheLevelReached)
{
    ADSREnvelope envelope;
    envelope.setSampleRate(rate);
    ADSRParameters p;
    p.attack = 1.0f;
    p.release = 0.1f;
    envelope.reset(p);
    envelope.startRelease(500);
    const auto out = render(envelope, 700);
    EXPECT_NEAR(out[499], 0.5f, 0.01f);
    EXPECT_NEAR(out[500], 0.5f, 0.01f); // no jump
    EXPECT_LT(out[550], 0.05f);
    EXPECT_EQ(out[650], 0.0f);
}

TEST(ADSREnvelope, ZeroTimesJumpAndReleaseDuringDelayIsSilent)
{
    ADSREnvelope envelope;
    envelope.setSampleRate(rate);
    ADSRParameters p; // all times 0, sustain 1
    envelope.reset(p);
    auto out = render(envelope, 10);
    EXPECT_EQ(out[0], 1.0f);
    envelope.startRelease(0);
    out = render(envelope, 10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FALSE(envelope.isSmoothing());

    p.delay = 0.5f;
    envelope.reset(p);
    envelope.startRelease(10);
    out = render(envelope, 1000);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(envelope.isSmoothing());
}

TEST(FlexEnvelope, PointsTimesLevelsSustainAndRelease)
{
    FlexEnvelope envelope;
    envelope.setSampleRate(rate);
    envelope.setNumPoints(4);
    envelope.setPoint(0, 0.0f, 0.0f, nullptr);  // start at 0
    envelope.setPoint(1, 0.1f, 1.0f, nullptr);  // up to 1 in 100 ms
    envelope.setPoint(2, 0.2f, 0.4f, nullptr);  // down to 0.4 in 200 ms: sustain point
    envelope.setPoint(3, 0.1f, -0.5f, nullptr); // after release, to -0.5 in 100 ms
    envelope.setSustainPoint(2);
    envelope.start(0);
    const auto out = render(envelope, 600);
    EXPECT_NEAR(out[49], 0.5f, 0.011f);
    EXPECT_NEAR(out[99], 1.0f, 1e-6f);
    EXPECT_NEAR(out[199], 0.7f, 0.01f);
    EXPECT_NEAR(out[299], 0.4f, 1e-6f);
    EXPECT_NEAR(out[599], 0.4f, 1e-6f); // holds at the sustain point
    EXPECT_FALSE(envelope.isFinished());

    envelope.release(0);
    const auto tail = render(envelope, 200);
    EXPECT_NEAR(tail[49], -0.05f, 0.015f);
    EXPECT_NEAR(tail[99], -0.5f, 1e-6f);
    EXPECT_NEAR(tail[199], -0.5f, 1e-6f);
    EXPECT_TRUE(envelope.isFinished());
}

TEST(FlexEnvelope, ShapeCurvesBendSegmentsAndAreSharedThroughTheCache)
{
    purgeFlexShapeCurves();
    const std::size_t before = flexShapeCurveCacheSize();
    auto slow = getFlexShapeCurve(2.0f);
    auto again = getFlexShapeCurve(2.0f);
    auto fast = getFlexShapeCurve(-2.0f);
    EXPECT_EQ(slow.get(), again.get()); // one curve per shape value
    EXPECT_NE(slow.get(), fast.get());
    EXPECT_EQ(flexShapeCurveCacheSize(), before + 2);

    // A segment from 0 to 1 in 100 ms: halfway it is below the line for a positive shape and
    // above it for a negative one.
    for (const auto& [curve, expected] :
         {std::pair{slow.get(), 0.125f}, std::pair{fast.get(), 0.875f}})
    {
        FlexEnvelope envelope;
        envelope.setSampleRate(rate);
        envelope.setNumPoints(1);
        envelope.setPoint(0, 0.1f, 1.0f, curve);
        envelope.setSustainPoint(-1); // no sustain: runs to its end
        envelope.start(0);
        const auto out = render(envelope, 120);
        EXPECT_NEAR(out[49], expected, 0.02f);
        EXPECT_NEAR(out[119], 1.0f, 1e-6f);
        EXPECT_TRUE(envelope.isFinished());
    }

    // Curves nobody holds are dropped by a purge; held ones stay.
    slow.reset();
    again.reset();
    purgeFlexShapeCurves();
    EXPECT_EQ(flexShapeCurveCacheSize(), before + 1);
    EXPECT_EQ(getFlexShapeCurve(-2.0f).get(), fast.get());
    fast.reset();
    purgeFlexShapeCurves();
    EXPECT_EQ(flexShapeCurveCacheSize(), before);
}

TEST(FlexEnvelope, ReleaseBeforeTheSustainPointJumpsToTheReleasePoints)
{
    FlexEnvelope envelope;
    envelope.setSampleRate(rate);
    envelope.setNumPoints(3);
    envelope.setPoint(0, 0.2f, 1.0f, nullptr);
    envelope.setPoint(1, 0.0f, 1.0f, nullptr); // sustain
    envelope.setPoint(2, 0.1f, 0.0f, nullptr);
    envelope.setSustainPoint(1);
    envelope.start(0);
    envelope.release(100); // halfway up the first segment
    const auto out = render(envelope, 300);
    EXPECT_NEAR(out[99], 0.5f, 0.01f);
    EXPECT_NEAR(out[149], 0.25f, 0.01f); // from 0.5 down to 0 over 100 ms
    EXPECT_NEAR(out[199], 0.0f, 1e-6f);
    EXPECT_TRUE(envelope.isFinished());
    EXPECT_EQ(firstNear(out, 0.0f, 1e-6f, 100), 199u);
}

TEST(FlexEnvelope, PointsSetTheirShapeCurveFromTheSharedCache)
{
    purgeFlexShapeCurves();
    const std::size_t before = flexShapeCurveCacheSize();
    {
        FlexEGPoint a, b, c;
        EXPECT_EQ(a.shapeCurve(), nullptr); // no shape set yet
        a.setShape(3.0f);
        b.setShape(3.0f);
        c.setShape(-1.5f);
        EXPECT_EQ(a.shape(), 3.0f);
        ASSERT_NE(a.shapeCurve(), nullptr);
        EXPECT_EQ(a.shapeCurve().get(), b.shapeCurve().get());
        EXPECT_NE(a.shapeCurve().get(), c.shapeCurve().get());
        // The curve a point holds is the one the envelope bends its segment with.
        EXPECT_NEAR(a.shapeCurve()->evalNormalized(0.5f), std::pow(0.5f, 4.0f), 0.01f);
        c.setShape(3.0f); // replacing a shape lets the old curve go
        purgeFlexShapeCurves();
        EXPECT_EQ(flexShapeCurveCacheSize(), before + 1);
    }
    purgeFlexShapeCurves();
    EXPECT_EQ(flexShapeCurveCacheSize(), before);
}

TEST(ADSREnvelope, DecaysWrittenSideBySideEqualThoseWrittenAlone)
{
    // Six envelopes in decays and releases of different lengths, one ending on the block's
    // last frame, one with a release due after the block, and twice six more with longer
    // decays: eighteen, so that groups of four and of sixteen run side by side with two left
    // over (while some have left their decays the groups are smaller); blocks of 37 frames, not
    // a multiple of the vector width.
    struct Case
    {
        ADSRParameters parameters;
        int releaseAt; ///< frame of the release, -1 for none
    };
    std::vector<Case> cases = {
        {{0, 0, 0, 0.5f, 0.3f, 0.2f, 0}, -1},   {{0, 0.01f, 0, 0.074f, 0.6f, 0.1f, 0}, -1},
        {{0, 0, 0, 2.0f, 0.0f, 0.3f, 0}, -1},   {{0, 0, 0, 0.2f, 0.5f, 0.111f, 0}, 40},
        {{0, 0, 0, 1.0f, 0.25f, 0.05f, 0}, -1}, {{0, 0, 0, 0.3f, 0.1f, 0.2f, 0}, 20},
    };
    for (std::size_t k = 0, six = cases.size(); k < 2 * six; ++k)
    {
        Case longer = cases[k];
        longer.parameters.decay *= 1.37f;
        cases.push_back(longer);
    }
    constexpr std::size_t block = 37;
    std::vector<ADSREnvelope> alone(cases.size()), sideBySide(cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        for (ADSREnvelope* e : {&alone[k], &sideBySide[k]})
        {
            e->setSampleRate(rate);
            e->reset(cases[k].parameters);
        }
    std::size_t batched = 0;
    for (std::size_t start = 0; start < 1200; start += block)
    {
        std::vector<std::vector<float>> expected(cases.size(), std::vector<float>(block));
        std::vector<std::vector<float>> actual(cases.size(), std::vector<float>(block));
        std::vector<ADSREnvelope*> decaying;
        std::vector<float*> outputs;
        for (std::size_t k = 0; k < cases.size(); ++k)
        {
            if (cases[k].releaseAt >= 0 && start <= static_cast<std::size_t>(cases[k].releaseAt) &&
                static_cast<std::size_t>(cases[k].releaseAt) < start + block)
            {
                const int at = cases[k].releaseAt - static_cast<int>(start);
                alone[k].startRelease(at);
                sideBySide[k].startRelease(at);
            }
            alone[k].getBlock(expected[k]);
            if (sideBySide[k].decaysThrough(block))
            {
                decaying.push_back(&sideBySide[k]);
                outputs.push_back(actual[k].data());
            }
            else
                sideBySide[k].getBlock(actual[k]);
        }
        ADSREnvelope::renderDecays(decaying, outputs, block);
        batched += decaying.size();
        for (std::size_t k = 0; k < cases.size(); ++k)
        {
            ASSERT_EQ(actual[k], expected[k]) << "envelope " << k << " at frame " << start;
            ASSERT_EQ(sideBySide[k].getState(), alone[k].getState()) << k;
        }
    }
    EXPECT_GT(batched, 4 * 10u); // the side-by-side form did run
}

class PreparedDecays : public testing::TestWithParam<std::vector<bool>>
{
};

TEST_P(PreparedDecays, AreTheBlocksGetBlockRenders)
{
    // Seven envelopes (two pairs of twins struck together, one struck later), their decays
    // prepared side by side with each twin taking its first's block, then each block taken by
    // getBlock: every block and state equals that of an envelope alone, to the bit. Releases
    // come after the blocks were prepared, so a released envelope must drop its prepared block
    // and render the release itself. An envelope prepared for a read of its last frame alone
    // has that frame and the state of the envelope alone.
    const std::vector<bool>& lastFrameAlone = GetParam();
    struct Case
    {
        ADSRParameters parameters;
        int delay;
        int releaseAt; ///< frame of the release, -1 for none
    };
    const ADSRParameters a{0, 0, 0, 0.5f, 0.3f, 0.2f, 0};
    const ADSRParameters b{0, 0.01f, 0, 0.074f, 0.6f, 0.1f, 0};
    const std::vector<Case> cases = {
        {a, 0, -1},
        {a, 0, -1},
        {b, 0, 300},
        {b, 0, 300},
        {{0, 0, 0, 2.0f, 0.0f, 0.3f, 0}, 0, 500},
        {a, 9, -1},
        {{0, 0, 0, 0.3f, 0.1f, 0.2f, 0}, 0, 20},
    };
    constexpr std::size_t block = 37;
    std::vector<ADSREnvelope> alone(cases.size()), prepared(cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        for (ADSREnvelope* e : {&alone[k], &prepared[k]})
        {
            e->setSampleRate(rate);
            e->reset(cases[k].parameters, cases[k].delay);
        }
    std::vector<std::vector<float>> buffers(cases.size(), std::vector<float>(block));
    std::size_t shared = 0;
    for (std::size_t start = 0; start < 1200; start += block)
    {
        std::vector<ADSREnvelope*> decaying;
        std::vector<float*> outputs;
        std::vector<std::size_t> sameAs;
        std::array<bool, 7> lastAlone{};
        for (std::size_t k = 0; k < cases.size(); ++k)
            if (prepared[k].decaysThrough(block))
            {
                lastAlone[decaying.size()] = lastFrameAlone[k];
                std::size_t first = decaying.size();
                for (std::size_t j = 0; j < decaying.size(); ++j)
                    if (prepared[k].sameState(*decaying[j]))
                    {
                        first = j;
                        ++shared;
                        break;
                    }
                sameAs.push_back(first);
                decaying.push_back(&prepared[k]);
                outputs.push_back(buffers[k].data());
            }
        ADSREnvelope::prepareDecays(decaying, outputs, sameAs, {lastAlone.data(), decaying.size()},
                                    block);
        for (std::size_t k = 0; k < cases.size(); ++k)
        {
            const int releaseAt = cases[k].releaseAt;
            if (releaseAt >= 0 && start <= static_cast<std::size_t>(releaseAt) &&
                static_cast<std::size_t>(releaseAt) < start + block)
            {
                const int at = releaseAt - static_cast<int>(start);
                alone[k].startRelease(at);
                prepared[k].startRelease(at);
            }
            std::vector<float> expected(block), actual(block);
            alone[k].getBlock(expected);
            prepared[k].getBlock(actual);
            if (lastFrameAlone[k])
                ASSERT_EQ(actual.back(), expected.back()) << "envelope " << k << " at " << start;
            else
                ASSERT_EQ(actual, expected) << "envelope " << k << " at frame " << start;
            ASSERT_TRUE(prepared[k].sameState(alone[k])) << k << " at frame " << start;
        }
    }
    EXPECT_GT(shared, 10u); // twins did take their first's blocks
}

// Every block read whole; every block read at its last frame (five first envelopes of their
// state: the sixteen-lane form); the twins of one pair and the one struck later at their last.
INSTANTIATE_TEST_SUITE_P(ADSREnvelope, PreparedDecays,
                         testing::Values(std::vector<bool>(7, false), std::vector<bool>(7, true),
                                         std::vector<bool>{false, false, true, true, false, true,
                                                           false}));

TEST(ADSREnvelope, PassingHeldFramesMovesOnAsGetBlock)
{
    // Blocks of 10 frames from the start of an envelope (1 ms a frame): the passed ones are
    // those getBlock writes at one level, and leave the state getBlock leaves; the others
    // change nothing. Cases: a hold through the block, one that ends with it, one that ends
    // inside it, a release due in it, the attack, a decay and the sustain.
    struct Case
    {
        ADSRParameters parameters;
        int skip;      ///< frames rendered first
        int releaseAt; ///< release frame in the block, -1 for none
        bool passes;
    };
    const ADSRParameters held{0, 0, 0.03f, 0.05f, 0.5f, 0.1f, 0};
    const std::vector<Case> cases = {
        {held, 0, -1, true},
        {held, 20, -1, true},
        {held, 25, -1, false},
        {held, 0, 4, false},
        {{0, 0.02f, 0.03f, 0.05f, 0.5f, 0.1f, 0}, 0, -1, false},
        {held, 40, -1, false},
        {held, 120, -1, true},
    };
    constexpr std::size_t block = 10;
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        const Case& c = cases[k];
        ADSREnvelope passed, rendered;
        for (ADSREnvelope* e : {&passed, &rendered})
        {
            e->setSampleRate(rate);
            e->reset(c.parameters, 0);
            std::vector<float> first(static_cast<std::size_t>(c.skip));
            e->getBlock(first);
            if (c.releaseAt >= 0)
                e->startRelease(c.releaseAt);
        }
        const float level = passed.getLevel();
        ASSERT_EQ(passed.passHeldFrames(block), c.passes) << "case " << k;
        if (!c.passes)
        {
            EXPECT_TRUE(passed.sameState(rendered)) << "case " << k;
            continue;
        }
        std::vector<float> out(block);
        rendered.getBlock(out);
        EXPECT_EQ(out, std::vector<float>(block, level)) << "case " << k;
        EXPECT_TRUE(passed.sameState(rendered)) << "case " << k;
        EXPECT_EQ(passed.getState(), rendered.getState()) << "case " << k;
    }
}

TEST(ADSREnvelope, BlocksCopiedFromTheCacheAreThoseRendered)
{
    // Three twins struck together and a fourth struck later, all released together: the twins
    // copy the first's blocks, the fourth's misses replace the cached block (and, after a few in
    // a row, stop keeping it), and every block equals that of an envelope without the cache, to
    // the bit, through delay, attack, hold, decay, sustain and release, in blocks of changing
    // size.
    ADSRParameters p;
    p.delay = 0.01f;
    p.attack = 0.05f;
    p.hold = 0.02f;
    p.decay = 0.3f;
    p.sustain = 0.4f;
    p.release = 0.2f;
    auto make = [&](int delay)
    {
        ADSREnvelope envelope;
        envelope.setSampleRate(rate);
        envelope.reset(p, delay);
        return envelope;
    };
    ADSRBlockCache cache;
    cache.setSamplesPerBlock(64);
    ADSREnvelope twins[3] = {make(3), make(3), make(3)};
    ADSREnvelope later = make(40);
    ADSREnvelope plain = make(3);
    ADSREnvelope plainLater = make(40);
    const std::size_t sizes[] = {64, 17, 64, 1, 33};
    for (int round = 0; round < 120; ++round)
    {
        if (round == 60)
            for (ADSREnvelope* e : {&twins[0], &twins[1], &twins[2], &later, &plain, &plainLater})
                e->startRelease(5);
        const std::size_t frames = sizes[static_cast<std::size_t>(round) % std::size(sizes)];
        std::vector<float> expected(frames), expectedLater(frames), out(frames);
        plain.getBlock(expected);
        plainLater.getBlock(expectedLater);
        for (ADSREnvelope& envelope : twins)
        {
            envelope.getBlock(out, &cache);
            ASSERT_EQ(out, expected) << "round " << round;
        }
        later.getBlock(out, &cache);
        ASSERT_EQ(out, expectedLater) << "round " << round;
    }
    EXPECT_EQ(twins[2].getState(), plain.getState());

    // Envelopes that never meet: long runs of misses, of which only some are kept.
    ADSREnvelope apart[3] = {make(0), make(7), make(11)};
    ADSREnvelope plainApart[3] = {make(0), make(7), make(11)};
    for (int round = 0; round < 40; ++round)
        for (std::size_t e = 0; e < 3; ++e)
        {
            std::vector<float> expected(64), out(64);
            plainApart[e].getBlock(expected);
            apart[e].getBlock(out, &cache);
            ASSERT_EQ(out, expected) << "round " << round << ", envelope " << e;
        }
}
