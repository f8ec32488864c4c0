#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nxa/filters/BasicKernels.h"
#include "nxa/filters/StateVariableKernels.h"

using namespace nxa::filters;

namespace
{
float laneOf(FourLane v, int lane)
{
    alignas(16) float values[4];
    _mm_store_ps(values, v);
    return values[lane];
}

FourLane all(float v)
{
    return _mm_set1_ps(v);
}

/// A reset state with the given coefficients in every lane and no increments.
FourLaneFilterState stateWith(std::initializer_list<float> coefficients)
{
    FourLaneFilterState s{};
    int k = 0;
    for (float c : coefficients)
        s.coefficients[k++] = all(c);
    for (auto& lane : s.laneActive)
        lane = 1;
    return s;
}

/// Steady-state output amplitude of a kernel fed a constant (DC) or an alternating (Nyquist)
/// signal of amplitude 1.
float steadyAmplitude(FilterUnitKernel kernel, FourLaneFilterState s, bool alternating)
{
    float peak = 0;
    for (int n = 0; n < 4000; ++n)
    {
        const float x = alternating ? ((n & 1) ? -1.0f : 1.0f) : 1.0f;
        const float y = laneOf(kernel(s, all(x)), 0);
        if (n >= 3000)
            peak = std::max(peak, std::abs(y));
    }
    return peak;
}
} // namespace

TEST(ClassicKernels, WithZeroCoefficientsOnlyTheHighpassPassesAndTheGainSettlesAtOne)
{
    for (auto kernel :
         {svfLowpass12Kernel, svfBandpass12Kernel, svfLowpass24Kernel, svfBandpass24Kernel})
    {
        auto s = stateWith({0, 0, 0, 0.7f});
        EXPECT_EQ(laneOf(kernel(s, all(0.9f)), 0), 0.0f);
        EXPECT_EQ(laneOf(s.registers[2], 0), 1.0f);
    }
    for (auto kernel : {svfHighpass12Kernel, svfHighpass24Kernel})
    {
        auto s = stateWith({0, 0, 0, 0.7f});
        EXPECT_FLOAT_EQ(laneOf(kernel(s, all(0.9f)), 0), 0.7f * 0.9f);
    }
}

TEST(ClassicKernels, TheGainRegisterNeverFallsBelowATenth)
{
    for (auto kernel :
         {svfLowpass12Kernel, svfBandpass12Kernel, svfLowpass24Kernel, svfBandpass24Kernel})
    {
        auto s = stateWith({0.5f, 0.1f, 50.0f, 1});
        for (int n = 0; n < 200; ++n)
        {
            kernel(s, all(n % 2 ? 40.0f : -40.0f));
            ASSERT_GE(laneOf(s.registers[2], 0), 0.1f);
        }
    }
}

TEST(ClassicKernels, StateVariableResponsesPassAndStopWhereTheirNamesSay)
{
    // f about 2 sin(pi 1 kHz / 96 kHz) at 48 kHz, light damping, no drive.
    const std::initializer_list<float> coefficients{0.0654f, 1.2f, 0.0f, 1.0f};
    struct Case
    {
        FilterUnitKernel kernel;
        bool passesDc;
        bool passesNyquist;
    };
    const Case cases[] = {
        {svfLowpass12Kernel, true, false},   {svfLowpass24Kernel, true, false},
        {svfHighpass12Kernel, false, true},  {svfHighpass24Kernel, false, true},
        {svfBandpass12Kernel, false, false}, {svfBandpass24Kernel, false, false},
    };
    for (const auto& c : cases)
    {
        const float dc = steadyAmplitude(c.kernel, stateWith(coefficients), false);
        const float nyquist = steadyAmplitude(c.kernel, stateWith(coefficients), true);
        EXPECT_EQ(dc > 0.9f, c.passesDc) << dc;
        EXPECT_EQ(dc < 0.01f, !c.passesDc) << dc;
        EXPECT_EQ(nyquist > 0.5f, c.passesNyquist) << nyquist;
        EXPECT_EQ(nyquist < 0.1f, !c.passesNyquist) << nyquist;
    }
}

TEST(LadderKernel, TheFirstStageIsBoundedByTheLadderSoftClip)
{
    auto s = stateWith({1.0f, 1.0f, 0.0f});
    dorvelLadderKernel<4>(s, all(100.0f));
    EXPECT_FLOAT_EQ(laneOf(s.registers[0], 0), 11.5f);
    auto negative = stateWith({1.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(laneOf(dorvelLadderKernel<1>(negative, all(-100.0f)), 0), -11.5f);
}

TEST(LadderKernel, EachOutputTapAddsOnePoleOfRollOff)
{
    float previous = 2.0f;
    auto measure = [](FilterUnitKernel kernel) {
        return steadyAmplitude(kernel, stateWith({1.0f, 0.1f, 0.0f}), true);
    };
    for (auto kernel : {dorvelLadderKernel<1>, dorvelLadderKernel<2>, dorvelLadderKernel<3>,
                        dorvelLadderKernel<4>})
    {
        const float nyquist = measure(kernel);
        EXPECT_LT(nyquist, previous * 0.1f);
        previous = nyquist;
        // Unity at DC but for the first stage's gentle soft clip.
        EXPECT_NEAR(steadyAmplitude(kernel, stateWith({1.0f, 0.1f, 0.0f}), false), 1.0f, 5e-3f);
    }
}

TEST(SampleAndHoldKernel, TakesAValueEveryFourthSampleAtAQuarterIncrement)
{
    auto s = stateWith({0.25f, 0.0f});
    std::vector<float> out;
    for (int n = 1; n <= 12; ++n)
        out.push_back(laneOf(sampleAndHoldKernel(s, all(0.01f * n)), 0));
    for (int n = 1; n <= 12; ++n)
    {
        const int taken = 1 + 4 * ((n - 1) / 4);
        EXPECT_FLOAT_EQ(out[n - 1], laneOf(cubicSoftClip(all(0.01f * taken)), 0)) << n;
    }
    s.coefficients[0] = all(0.0f);
    const float held = laneOf(s.registers[1], 0);
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ(laneOf(sampleAndHoldKernel(s, all(0.5f)), 0), held);
}

TEST(CombKernels, AnImpulseReturnsCentredOnTheDelay)
{
    std::vector<float> line(shortCombLength + combMirror, 0.0f);
    auto s = stateWith({100.3f, 0.0f, 0.0f, 1.0f});
    s.delayLines[0] = line.data();
    s.laneActive[1] = s.laneActive[2] = s.laneActive[3] = 0;
    double sum = 0;
    double moment = 0;
    for (int n = 0; n < 300; ++n)
    {
        // A small impulse, so that the soft clip of the written value stays out of the way.
        const float y = laneOf(combFixedMixKernel(s, all(n == 0 ? 0.01f : 0.0f)), 0) * 100.0f;
        sum += y;
        moment += n * y;
    }
    EXPECT_NEAR(sum, 1.0, 1e-3);
    EXPECT_NEAR(moment / sum, 100.3 + 1.0 / 256, 0.01);
}

TEST(CombKernels, InactiveLanesPassTheDryPathAndKeepTheirLines)
{
    std::vector<float> line(shortCombLength + combMirror, 0.25f);
    std::vector<float> activeLines[3];
    auto s = stateWith({50.0f, 0.5f, 0.6f, 1.0f});
    s.laneActive[0] = 0;
    s.delayLines[0] = line.data();
    for (int lane = 1; lane < 4; ++lane)
    {
        activeLines[lane - 1].assign(shortCombLength + combMirror, 0.0f);
        s.delayLines[lane] = activeLines[lane - 1].data();
    }
    s.writePositions[0] = 7;
    for (int n = 0; n < 100; ++n)
        EXPECT_FLOAT_EQ(laneOf(combVariableMixKernel(s, all(1.0f)), 0), 0.6f);
    EXPECT_EQ(s.writePositions[0], 7);
    EXPECT_EQ(s.writePositions[1], 100);
    for (float v : line)
        ASSERT_EQ(v, 0.25f);
}

TEST(CombKernels, FullFeedbackNeverDrivesTheLineBeyondOne)
{
    struct Line
    {
        FilterUnitKernel kernel;
        int length;
    };
    for (auto [kernel, length] :
         {Line{combFixedMixKernel, shortCombLength}, Line{combLongKernel, longCombLength}})
    {
        std::vector<float> lines[4];
        auto s = stateWith({30.0f, 1.0f, 0.5f, 0.5f});
        for (int lane = 0; lane < 4; ++lane)
        {
            lines[lane].assign(length + combMirror, 0.0f);
            s.delayLines[lane] = lines[lane].data();
        }
        for (int n = 0; n < 20000; ++n)
            kernel(s, all(0.9f));
        for (const auto& line : lines)
            for (float v : line)
                ASSERT_LE(std::abs(v), 1.0f);
        EXPECT_GT(std::abs(lines[0][5]), 0.5f);
    }
}

TEST(LaneCoefficients, TheFirstSetSnapsAndLaterSetsGlideAFifthOfTheWayPerBlock)
{
    LaneCoefficients maker;
    const float zero[8] = {};
    const float one[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    maker.smoothTowards(zero);
    EXPECT_EQ(maker.coefficients[3], 0.0f);
    EXPECT_EQ(maker.coefficientDeltas[3], 0.0f);
    maker.smoothTowards(zero);
    EXPECT_EQ(maker.coefficientDeltas[3], 0.0f);
    maker.smoothTowards(one);
    EXPECT_FLOAT_EQ(maker.targets[3], 0.2f);
    EXPECT_FLOAT_EQ(maker.coefficientDeltas[3], 0.2f / 16);
    for (int n = 1; n <= 5; ++n)
    {
        maker.smoothTowards(maker.lastRequested);
        EXPECT_NEAR(maker.targets[3], 1.0f - std::pow(0.8f, n + 1), 1e-6f);
    }
}

TEST(LaneCoefficients, CopyToUnitStateRefreshesOnlyActiveLanes)
{
    FourLaneFilter unit;
    unit.laneActive[0] = unit.laneActive[1] = unit.laneActive[3] = 1;
    unit.state.coefficients[5] = all(-7.0f);
    for (int lane = 0; lane < 4; ++lane)
    {
        unit.makers[lane].coefficients[5] = static_cast<float>(lane);
        unit.makers[lane].coefficientDeltas[5] = 0.5f * lane;
    }
    LaneCoefficients::copyToUnitState(unit);
    EXPECT_EQ(laneOf(unit.state.coefficients[5], 0), 0.0f);
    EXPECT_EQ(laneOf(unit.state.coefficients[5], 1), 1.0f);
    EXPECT_EQ(laneOf(unit.state.coefficients[5], 2), -7.0f);
    EXPECT_EQ(laneOf(unit.state.coefficients[5], 3), 3.0f);
    EXPECT_EQ(laneOf(unit.state.coefficientDeltas[5], 2), 0.0f);
    EXPECT_EQ(laneOf(unit.state.coefficientDeltas[5], 3), 1.5f);
}

// The block forms of the Fast SVF kernels (lowpass and general) leave the output and the state of
// the sample-by-sample kernel bit for bit: lanes with their own gliding coefficients, or holding
// ones (among them negative zeros, which a step of +0 would turn positive), a noisy input with a
// step into a loud burst, mono and stereo, over blocks of 16 and 32, apart and in place.
TEST(FastSvfBlockKernels, MatchTheKernelSampleBySample)
{
    EXPECT_EQ(blockKernelsFor(svfLowpass12Kernel).mono, nullptr);
    for (const auto kernel : {fastSvfLowpassKernel, fastSvfKernel})
        for (const bool stereo : {false, true})
            for (const bool gliding : {true, false})
                for (const int length : {16, 32})
                    for (const bool inPlace : {false, true})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << (stereo ? "stereo" : "mono") << (gliding ? " gliding" : "")
                                     << " blocks of " << length << (inPlace ? " in place" : ""));
                        const auto block = blockKernelsFor(kernel);
                        ASSERT_TRUE(block.mono && block.stereo);
                        FourLaneFilterState a{};
                        for (int k = 0; k < 8; ++k)
                        {
                            a.coefficients[k] = _mm_setr_ps(0.1f * k, 0.2f + 0.05f * k, -0.3f,
                                                            k == 2 ? -0.f : 0.45f);
                            a.coefficientDeltas[k] =
                                gliding ? _mm_setr_ps(1e-4f * k, -2e-4f, 3e-5f * k, 0.f)
                                        : _mm_setzero_ps();
                        }
                        a.coefficients[0] = _mm_setr_ps(-0.f, 0.3f, -0.f, 0.1f);
                        FourLaneFilterState b = a;
                        unsigned noise = 38;
                        for (int n = 0; n < 64; ++n)
                        {
                            float inL[32], inR[32], outL[32], outR[32];
                            for (int i = 0; i < length; ++i)
                            {
                                noise = noise * 1664525u + 1013904223u;
                                inL[i] = static_cast<float>(noise >> 8) / 8388608.f - 1.f;
                                inR[i] = (n >= 40 ? 1000.f : 0.5f) * inL[i] - 0.25f;
                            }
                            float* blockL = inPlace ? inL : outL;
                            float* blockR = inPlace ? inR : outR;
                            float keptL[32], keptR[32];
                            std::memcpy(keptL, inL, sizeof inL);
                            std::memcpy(keptR, inR, sizeof inR);
                            if (stereo)
                                block.stereo(b, inL, inR, blockL, blockR, length);
                            else
                                block.mono(b, inL, blockL, length);
                            for (int i = 0; i < length; ++i)
                            {
                                const auto y =
                                    kernel(a, stereo ? _mm_setr_ps(keptL[i], keptR[i], 0.f, 0.f)
                                                     : _mm_set1_ps(keptL[i]));
                                ASSERT_EQ(std::bit_cast<std::uint32_t>(laneOf(y, 0)),
                                          std::bit_cast<std::uint32_t>(blockL[i]))
                                    << "block " << n << " sample " << i;
                                if (stereo)
                                {
                                    ASSERT_EQ(std::bit_cast<std::uint32_t>(laneOf(y, 1)),
                                              std::bit_cast<std::uint32_t>(blockR[i]));
                                }
                            }
                        }
                        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the state differs";
                    }
}

// The Fast SVF's lane blocks run together (one to eight units, one per lane, blocks of 16 and
// 32) leave each unit's output, registers and maker bit for bit as its own lane block does:
// units with their own gliding coefficients and inputs, two of them (one in each four) driven
// into a loud burst, two whose glide stops, then all of them holding; alone or together, a
// block says whether it left its coefficients as they were (together, where it was given a
// place for the answer: units 3 and 7 join without one), and leaves the coefficients past its
// form's and the registers' other lanes as they were.
TEST(FastSvfBlockKernels, LaneBlocksTogetherMatchEachAlone)
{
    for (const auto kernel : {fastSvfLowpassKernel, fastSvfKernel})
        for (const int n : {16, 32})
            for (int count = 1; count <= LaneBlockBatch::capacity; ++count)
            {
                const auto block = blockKernelsFor(kernel);
                ASSERT_TRUE(block.monoLane && block.lanes);
                constexpr int most = LaneBlockBatch::capacity;
                FourLaneFilterState alone[most]{}, together[most]{};
                LaneCoefficients aloneMakers[most]{}, togetherMakers[most]{};
                for (int u = 0; u < count; ++u)
                {
                    for (int k = 0; k < 8; ++k)
                    {
                        aloneMakers[u].coefficients[k] = 0.1f * k - 0.07f * u + 0.2f;
                        aloneMakers[u].coefficientDeltas[k] = (u % 2 ? -1e-4f : 3e-5f) * k;
                    }
                    // Lanes 1 to 3 of the registers hold values the lane blocks must keep.
                    alone[u].registers[0] = _mm_setr_ps(0.01f * u, 0.5f, -0.25f, 2.f + u);
                    alone[u].registers[1] = _mm_setr_ps(0.f, -3.f, 0.125f, 1.f - u);
                    togetherMakers[u] = aloneMakers[u];
                    together[u] = alone[u];
                }
                unsigned noise = 7;
                for (int b = 0; b < 24; ++b)
                {
                    float in[most][32], aloneOut[most][32], out[most][32];
                    for (int u = 0; u < count; ++u)
                        for (int i = 0; i < n; ++i)
                        {
                            noise = noise * 1664525u + 1013904223u;
                            const float x = static_cast<float>(noise >> 8) / 8388608.f - 1.f;
                            in[u][i] = ((u == 2 || u == 6) && b >= 16 ? 1000.f : 1.f) * x;
                        }
                    LaneBlockBatch batch;
                    bool aloneKept[most]{}, togetherKept[most]{};
                    for (int u = 0; u < count; ++u)
                    {
                        // From block 12 on, units 1 and 5 glide no more: their coefficients
                        // hold; from block 18 on, no unit's do (the blocks run without the
                        // steps).
                        if (((u == 1 || u == 5) && b == 12) || b == 18)
                            for (int k = 0; k < 8; ++k)
                                aloneMakers[u].coefficientDeltas[k] =
                                    togetherMakers[u].coefficientDeltas[k] = 0.f;
                        aloneKept[u] =
                            block.monoLane(alone[u], aloneMakers[u], in[u], aloneOut[u], n);
                        ASSERT_TRUE(batch.accepts(block.lanes, n));
                        togetherKept[u] = !aloneKept[u];
                        const bool answered = u % 4 != 3;
                        EXPECT_EQ(batch.join(block.lanes, n, together[u], togetherMakers[u], in[u],
                                             out[u], answered ? &togetherKept[u] : nullptr),
                                  out[u]);
                    }
                    batch.run();
                    for (int u = 0; u < count; ++u)
                    {
                        ASSERT_EQ(std::memcmp(aloneOut[u], out[u], sizeof(float) * n), 0)
                            << count << " units, unit " << u << ", block " << b;
                        // A block says it kept the coefficients exactly when they held.
                        EXPECT_EQ(aloneKept[u], ((u == 1 || u == 5) && b >= 12) || b >= 18)
                            << "unit " << u << ", block " << b;
                        // A unit without a place for its answer keeps what it held.
                        EXPECT_EQ(togetherKept[u], u % 4 != 3 ? aloneKept[u] : !aloneKept[u]);
                    }
                }
                for (int u = 0; u < count; ++u)
                {
                    EXPECT_EQ(std::memcmp(&alone[u], &together[u], sizeof alone[u]), 0);
                    EXPECT_EQ(std::memcmp(aloneMakers[u].coefficients,
                                          togetherMakers[u].coefficients,
                                          sizeof aloneMakers[u].coefficients),
                              0);
                }
            }
}

// Fast SVF designs left to a batch's run (one to eight, in groups of four, of every sub-type, on
// makers of different sample rates, with inputs at the clamps' edges: a cutoff below the table and
// one past the Nyquist limit, resonances below 0 and past 0.99, the bell's amplitude floor) leave
// each maker and its block's output bit for bit as the design at once and the lane block alone
// do, from the set that snaps through the ones that glide. After a run that worked out three or
// more designs the batch takes further ones; after one of fewer it does not.
TEST(DeferredFastSvfDesigns, WorkedOutAtTheRunMatchEachDesignedAtOnce)
{
    struct Inputs
    {
        float cutoff, resonance, extra;
    };
    const Inputs inputs[] = {{-300.f, 0.f, 1.f},    {0.f, 0.5f, 0.0004f}, {60.f, 0.995f, 2.f},
                             {150.f, -0.25f, 0.7f}, {-37.3f, 0.3f, 1.4f}, {23.9f, 1.f, 0.f}};
    const float rates[] = {48000.f, 44100.f, 96000.f, 22050.f};
    const auto block = blockKernelsFor(fastSvfKernel);
    ASSERT_TRUE(block.monoLane && block.lanes);
    const auto sameMaker = [](const LaneCoefficients& a, const LaneCoefficients& b)
    {
        return a.firstRun == b.firstRun &&
               std::memcmp(a.coefficients, b.coefficients, sizeof a.coefficients) == 0 &&
               std::memcmp(a.coefficientDeltas, b.coefficientDeltas, sizeof a.coefficientDeltas) ==
                   0 &&
               std::memcmp(a.targets, b.targets, sizeof a.targets) == 0 &&
               std::memcmp(a.lastRequested, b.lastRequested, sizeof a.lastRequested) == 0;
    };
    for (int count = 1; count <= LaneBlockBatch::capacity; ++count)
        for (std::uint32_t first = 0; first <= 8; ++first)
        {
            constexpr int most = LaneBlockBatch::capacity;
            LaneCoefficients atOnce[most]{}, deferred[most]{};
            FourLaneFilterState aloneState[most]{}, batchState[most]{};
            for (int u = 0; u < count; ++u)
            {
                atOnce[u].sampleRate = deferred[u].sampleRate = rates[u % 4];
                atOnce[u].sampleRateReciprocal = deferred[u].sampleRateReciprocal =
                    1.f / rates[u % 4];
            }
            unsigned noise = 11;
            for (int pass = 0; pass < 4; ++pass)
            {
                float in[16], aloneOut[16], out[most][16];
                for (float& x : in)
                {
                    noise = noise * 1664525u + 1013904223u;
                    x = static_cast<float>(noise >> 8) / 8388608.f - 1.f;
                }
                LaneBlockBatch batch;
                bool kept[most]{};
                for (int u = 0; u < count; ++u)
                {
                    const std::uint32_t subType = (first + 2 * static_cast<std::uint32_t>(u)) % 9;
                    const Inputs& at = inputs[(u + pass + static_cast<int>(first)) % 6];
                    batch.deferDesign(deferred[u], at.cutoff, at.resonance, subType, at.extra);
                    ASSERT_TRUE(batch.accepts(block.lanes, 16));
                    batch.join(block.lanes, 16, batchState[u], deferred[u], in, out[u], &kept[u]);
                    atOnce[u].computeCoefficients(at.cutoff, at.resonance, FastSVF, subType,
                                                  at.extra);
                }
                batch.run();
                EXPECT_EQ(batch.defersDesigns, count > 2) << count << " designs";
                for (int u = 0; u < count; ++u)
                {
                    block.monoLane(aloneState[u], atOnce[u], in, aloneOut, 16);
                    ASSERT_TRUE(sameMaker(atOnce[u], deferred[u]))
                        << count << " designs from sub-type " << first << ", unit " << u
                        << ", pass " << pass;
                    ASSERT_EQ(std::memcmp(aloneOut, out[u], sizeof aloneOut), 0)
                        << count << " designs from sub-type " << first << ", unit " << u;
                }
            }
        }
}

// A batch's pass whose lanes take fewer than two shared sets for each one kept (after four kept)
// leaves the designs of its further runs to the runs: lanes that each design their own, or
// that glide alike in pairs. Lanes that glide alike in fours take enough; a pass of three lanes
// kept too few to say.
TEST(SharedLaneDesigns, APassThatTakesItsSetsSeldomDesignsTogetherAfterItsRun)
{
    struct Case
    {
        int lanesPerCutoff;
        int lanes;
        bool together;
    };
    const Case cases[] = {{1, 8, true}, {2, 8, true}, {4, 16, false}, {1, 3, false}};
    for (const auto& [lanesPerCutoff, lanes, together] : cases)
    {
        LaneBlockBatch batch;
        std::vector<LaneCoefficients> makers(static_cast<std::size_t>(lanes));
        for (int u = 0; u < lanes; ++u)
            makers[static_cast<std::size_t>(u)].computeCoefficients(
                -12.f + static_cast<float>(u / lanesPerCutoff), 0.3f, FastSVF, 0, 0.f,
                batch.designs);
        EXPECT_FALSE(batch.designsTogether);
        batch.run();
        EXPECT_EQ(batch.designsTogether, together)
            << lanes << " lanes, " << lanesPerCutoff << " to a cutoff";
    }
}
