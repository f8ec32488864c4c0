// The step and curve LFOs measured on their block outputs: cycle lengths by crossings at
// several rates and tempi, peak values and phases of each waveform, smoothing, one-shot and
// start phases, noise ranges and the display instance's repeatable noise.
#include "modulation/modulators/CurveLFO.h"
#include "modulation/modulators/StepLFO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace lfo_test
{
using namespace klvn::modulation;
using namespace klvn::modulation::modulators;
using Shape = ModulatorStorage::ModulatorShape;

constexpr double sampleRate{48000.0};
// A block is 16 samples, 1/3000 s at this rate, so 3000 blocks make one second. The block counts
// in the tests below rest on this.
constexpr double blockSeconds{16.0 / sampleRate};

/// Cycles per second of a block-rate signal from its upward crossings of `level`.
double measuredFrequency(const std::vector<float>& v, float level = 0.0f)
{
    // Holds the block indices at which the signal goes from below the level to it or above. A
    // signal that starts above the level adds nothing until it has dropped and risen again.
    std::vector<int> ups;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < level && v[i] >= level)
            ups.push_back(static_cast<int>(i));
    // One cycle needs two crossings to bound it. With fewer the result is 0, which misses the
    // expected rates, so a stuck LFO fails its check instead of reading an empty vector or
    // dividing by zero.
    if (ups.size() < 2)
        return 0.0;
    // Averages over the whole cycles between the first and last crossing, which shares out the
    // error of up to one block. At 64 Hz a cycle is 46.875 blocks: one cycle alone could be 2 %
    // off, seven together about 0.3 %.
    const double blocks = static_cast<double>(ups.back() - ups.front()) / (ups.size() - 1);
    return 1.0 / (blocks * blockSeconds);
}

// ---- step LFO ----

struct StepFixture
{
    // Settings and transport reach the LFO by address through assign, and process takes neither,
    // so both must live as long as the LFO is in use.
    StepLFOStorage settings{};
    TransportState transport{};
    StepLFO lfo;

    explicit StepFixture(int steps, float smooth = 0.0f)
    {
        // The count is narrowed to 16 bits; 32767 is the largest that arrives unchanged.
        settings.repeat = static_cast<int16_t>(steps);
        settings.smooth = smooth;
        // Each step gets its own value, from -0.9 upwards in steps of 0.05, so an output tells
        // which step produced it. All of them lie inside -1..1, where the output limit does not
        // act.
        for (int i = 0; i < StepLFOStorage::stepCount; ++i)
            settings.data[i] = -0.9f + 0.05f * static_cast<float>(i);
        lfo.setSampleRate(sampleRate);
    }
    std::vector<float> run(float rate, int blocks, bool sync = false, bool oneShot = false)
    {
        // Assigning comes before the first process call, since that is where the LFO learns its
        // settings, rate and sync. The collected values start with the output after one processed
        // block.
        lfo.assign(&settings, rate, &transport, sync);
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            lfo.process(rate, sync, oneShot);
            out.push_back(lfo.output);
        }
        return out;
    }
};

TEST(StepLfo, CycleRateFollowsRateTempoAndStepMode)
{
    // The rate is an exponent of two: 2 gives 4 cycles per second. With sync the result is scaled
    // by tempo / 120, so rate 1 at 90 BPM gives 2 * 0.75 = 1.5.
    struct Case
    {
        float rate;
        bool sync;
        double bpm;
        bool perStep;
        double cyclesPerSecond;
    } cases[] = {
        {0.0f, false, 120, false, 1.0},  {2.0f, false, 120, false, 4.0},
        {-1.0f, false, 120, false, 0.5}, {0.0f, true, 60, false, 0.5},
        {0.0f, true, 240, false, 2.0},   {1.0f, true, 90, false, 1.5},
        {3.0f, false, 120, true, 1.0}, // 8 steps per second over 8 steps
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " sync " << c.sync << " bpm " << c.bpm);
        StepFixture f{8};
        f.settings.rateIsForSingleStep = c.perStep;
        f.transport.tempo = c.bpm;
        // Step 0 holds the lowest value: the cycle restarts where the output drops to it.
        const auto out =
            f.run(c.rate, static_cast<int>(6.0 / c.cyclesPerSecond / blockSeconds), c.sync);
        // Negated, step 0 stands at 0.9 and step 1 at 0.85, with the other steps lower still. A
        // level of 0.875 is therefore crossed upwards once per cycle, when the sequence wraps. The
        // run starts above it, so six cycles still leave enough crossings to average.
        std::vector<float> rising(out.size());
        for (size_t i = 0; i < out.size(); ++i)
            rising[i] = -out[i];
        EXPECT_NEAR(measuredFrequency(rising, 0.875f), c.cyclesPerSecond, 0.01 * c.cyclesPerSecond);
    }
}

TEST(StepLfo, SmoothingShapesEachStep)
{
    // Hard steps: only stored values appear; -2: silence; 1: the midpoint at the step edge.
    {
        // At rate 0 the 3000 blocks are one cycle of four steps, 750 blocks each, so about four
        // edges can fall in the run.
        StepFixture f{4, 0.0f};
        const auto out = f.run(0.0f, 3000);
        // Only a block that lands exactly on a step edge shows the midpoint of the two steps.
        int between = 0;
        // Exact comparison is meant: a held step has to return the stored value unchanged. The
        // negated test is a bool, which adds 0 or 1.
        for (const float v : out)
            between += !(v == f.settings.data[0] || v == f.settings.data[1] ||
                         v == f.settings.data[2] || v == f.settings.data[3]);
        EXPECT_LT(between, 10);
    }
    {
        StepFixture f{4, -2.0f};
        for (const float v : f.run(0.0f, 3000))
            EXPECT_EQ(v, 0.0f);
    }
    {
        StepFixture f{4, 1.0f};
        // Phases can be set without processing a block, because setPhase itself renews the output.
        // The LFO must have been assigned first so that it has steps to read.
        f.lfo.assign(&f.settings, 0.0f, &f.transport, false);
        // A phase of 1.0 is the far edge of step 1, half way between -0.85 and -0.8, so -0.825 is
        // expected. At the centre, 0.5, the step shows its own value.
        f.lfo.setPhase(1, 1.0);
        EXPECT_NEAR(f.lfo.output, 0.5f * (f.settings.data[1] + f.settings.data[2]), 1e-4f);
        f.lfo.setPhase(1, 0.5);
        EXPECT_NEAR(f.lfo.output, f.settings.data[1], 1e-4f);
    }
    {
        // Between -1 and 0 a step holds, then falls to 0 over its last |s|.
        StepFixture f{4, -0.5f};
        f.lfo.assign(&f.settings, 0.0f, &f.transport, false);
        // With a smoothing of -0.5 the fall takes the second half of the step. Phase 0.25 is still
        // in the held part and gives the stored -0.8; 0.999 is almost at the end of the fall.
        f.lfo.setPhase(2, 0.25);
        EXPECT_FLOAT_EQ(f.lfo.output, f.settings.data[2]);
        f.lfo.setPhase(2, 0.999);
        EXPECT_NEAR(f.lfo.output, 0.0f, 0.01f);
    }
    {
        // The spline at 2 moves continuously: no block-to-block jump near a step's size.
        StepFixture f{4, 2.0f};
        const auto out = f.run(0.0f, 3000);
        // Neighbouring steps differ by 0.05 and the wrap from step 3 to step 0 by 0.15, so a limit
        // of 0.01 per block catches a hard edge.
        for (size_t i = 1; i < out.size(); ++i)
            EXPECT_LT(std::fabs(out[i] - out[i - 1]), 0.01f);
    }
}

TEST(StepLfo, OutputIsHeldWithinUnitRange)
{
    StepFixture f{2, 0.0f};
    // Stored values of 3 and -3 have to come out as exactly 1 and -1. At 4 cycles per second the
    // 2000 blocks cover more than two cycles, so both steps are reached.
    f.settings.data[0] = 3.0f;
    f.settings.data[1] = -3.0f;
    const auto out = f.run(2.0f, 2000);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -1.0f);
}

TEST(StepLfo, OneShotHoldsTheLastStepAndSingleStepCyclesHoldStepZero)
{
    StepFixture f{4, 0.0f};
    // At rate 3 a cycle is 375 blocks, so the run goes on for over four more cycle lengths after
    // the sequence has ended. A wrap in that time would bring back another step.
    const auto out = f.run(3.0f, 2000, false, true);
    EXPECT_EQ(out.back(), f.settings.data[3]);
    // With one step there is no other step to blend with, so a smoothing of 0.5 must leave the
    // value alone. A count of zero behaves as one step.
    for (const int steps : {0, 1})
    {
        StepFixture g{steps, 0.5f};
        for (const float v : g.run(3.0f, 500))
            EXPECT_FLOAT_EQ(v, g.settings.data[0]);
    }
}

TEST(StepLfo, RateChangeActsFromTheNextBlock)
{
    StepFixture f{4, 0.0f};
    // One block at rate 0 settles the increment that the next block is expected to use.
    f.run(0.0f, 1);
    const double phase = f.lfo.phase;
    const double slowIncrement = f.lfo.increment;
    // The phase moves on by the increment already stored, and the new rate is turned into an
    // increment for the block after. From rate 0 to 5 that is 2^5 = 32 times as much.
    f.lfo.process(5.0f, false, false);
    EXPECT_NEAR(f.lfo.phase, phase + slowIncrement, 1e-12);
    EXPECT_NEAR(f.lfo.increment, slowIncrement * 32.0, 1e-9);
}

TEST(StepLfo, SongPositionPlacesTheSequence)
{
    StepFixture f{4, 0.0f};
    f.lfo.assign(&f.settings, 0.0f, &f.transport, false); // one cycle per second
    f.lfo.setPhaseFromSongPosition(0.0f, 2.6);            // 0.6 cycles in: step 2
    EXPECT_EQ(f.lfo.output, f.settings.data[2]);
    f.lfo.setPhaseFromSongPosition(0.6f, 0.0); // song start: the stored start phase
    EXPECT_EQ(f.lfo.output, f.settings.data[2]);
    // Expects a different step from the two checks before it, so a call that left the phase alone
    // would fail here: 0.3 * 4 = 1.2, which is step 1.
    f.lfo.setPhaseFromSongPosition(0.3f, 0.0);
    EXPECT_EQ(f.lfo.output, f.settings.data[1]);
}

TEST(StepLfo, StoredStepCountsOutsideTheTableStayInside)
{
    // Step counts come from stored settings: negative, zero or beyond the 32 stored steps.
    for (const int steps : {-5, 0, 33, 100, 32767})
    {
        SCOPED_TRACE(steps);
        StepFixture f{steps, 1.5f};
        // Written as two comparisons under ASSERT_TRUE so that a NaN fails as well. The smoothing
        // of 1.5 makes the output draw on neighbouring steps too, not just on the current one.
        for (const float v : f.run(6.0f, 2000))
            ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
        // A negative step index and a distant song position are put in between the runs. They have
        // no expected value of their own; the one-shot run after them has to stay in range.
        f.lfo.setPhase(-7, 0.3);
        f.lfo.setPhaseFromSongPosition(0.9f, 12345.6);
        for (const float v : f.run(6.0f, 200, false, true))
            ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
        if (steps > 0)
            EXPECT_GE(f.lfo.stepIndex, 0);
    }
}

// ---- curve LFO ----

struct CurveFixture
{
    ModulatorStorage storage{};
    TransportState transport{};
    // Declared before the LFO, which is given its address on construction.
    nxa::basic_blocks::dsp::RNG rng{};
    CurveLFO lfo{&rng};

    explicit CurveFixture(Shape shape)
    {
        // The fixed seed makes the noise shapes repeat from one test run to the next.
        storage.modulatorShape = shape;
        lfo.setSampleRate(sampleRate);
        lfo.bind(&storage, &transport);
        rng.seed(12345);
    }
    std::vector<float> run(float rate, int blocks, float deform = 0.0f, float angle = 0.0f,
                           float startPhase = 0.0f, bool gate = true)
    {
        // Each run starts a new cycle at the given start phase. A test that has to carry on from
        // the current state, such as one that lets the gate fall, calls process itself.
        lfo.attack(startPhase, storage.curveLfoStorage.delay, storage.modulatorShape);
        std::vector<float> out;
        // A reference, so the blocks see the settings as they stand in the storage during the run.
        const auto& c = storage.curveLfoStorage;
        for (int b = 0; b < blocks; ++b)
        {
            lfo.process(rate, deform, angle, c.delay, c.attack, c.release, c.useenv, c.unipolar,
                        gate);
            out.push_back(lfo.output);
        }
        return out;
    }
};

TEST(CurveLfo, PeriodsFollowTheRateForEveryShape)
{
    for (const Shape shape :
         {Shape::lsine, Shape::lramp, Shape::ltri, Shape::lstriramp, Shape::lpulse})
    {
        for (const float rate : {-1.0f, 0.0f, 3.0f, 6.0f})
        {
            // Deform and angle reshape the cycle but keep its length and its range.
            for (const float bendAndWarp : {0.0f, 0.5f})
            {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(shape) << " rate " << rate
                                                  << " deform/angle " << bendAndWarp);
                CurveFixture f{shape};
                const double hz = std::exp2(rate);
                // Eight cycles, plus a few blocks so that the last crossing is not cut off. At
                // rate 6 that is 375 + 4 blocks.
                const auto out = f.run(rate, static_cast<int>(8.0 / hz / blockSeconds) + 4,
                                       bendAndWarp, -bendAndWarp);
                EXPECT_NEAR(measuredFrequency(out, shape == Shape::lramp ? -0.5f : 0.0f), hz,
                            0.01 * hz);
                for (const float v : out)
                    ASSERT_TRUE(v >= -1.0001f && v <= 1.0001f) << v;
            }
        }
    }
}

TEST(CurveLfo, TempoSyncScalesWithTempoAndSnapsToNoteLengths)
{
    // The snapped rates are note lengths. 2^-0.585 is 2/3 Hz, a period of 1.5 s, the dotted form
    // of 1 s; 2^-0.415 is 3/4 Hz, a period of 4/3 s, the triplet form of 2 s.
    struct Case
    {
        float rate;
        double bpm;
        double hz; // at 120 BPM
    } cases[] = {{0.0f, 120, 1.0},
                 {0.0f, 240, 1.0},
                 {0.0f, 60, 1.0},
                 {-0.7f, 120, std::exp2(-0.5849625)},
                 {-0.3f, 120, std::exp2(-0.41503754)},
                 {-0.1f, 120, 1.0},
                 {1.2f, 90, std::exp2(2.0 - 0.5849625)}}; // -1.2 = -2 + 0.8: dotted
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " at " << c.bpm);
        CurveFixture f{Shape::lsine};
        f.storage.temposync = true;
        f.transport.tempo = c.bpm;
        // The table holds rates for 120 BPM and the tempo scales them here: the last row is 2.667
        // Hz there and 2 Hz at 90 BPM.
        const double expected = c.hz * c.bpm / 120.0;
        const auto out = f.run(c.rate, static_cast<int>(8.0 / expected / blockSeconds));
        EXPECT_NEAR(measuredFrequency(out), expected, 0.01 * expected);
    }
}

TEST(CurveLfo, WaveformsReachTheirPeaksAtTheirPhases)
{
    // Slow enough that one block is a small step of phase; start phases place the samples.
    const float rate = -6.0f;
    // At rate -6 a cycle lasts 64 s and one block is 1/192000 of it, so the first output stands
    // for the start phase itself. The unbent ramp is 2 * phase - 1, which gives 0.8 at 0.9. The
    // two bends fit v + 0.25 * (1 - v * v).
    struct Case
    {
        Shape shape;
        float deform, angle, startPhase;
        float expected;
    } cases[] = {
        {Shape::lsine, 0, 0, 0.25f, 1.0f},        {Shape::lsine, 0, 0, 0.75f, -1.0f},
        {Shape::lsine, 0, 0, 0.125f, 0.70711f},   {Shape::ltri, 0, 0, 0.0f, 0.0f},
        {Shape::ltri, 0, 0, 0.25f, 1.0f},         {Shape::ltri, 0, 0, 0.75f, -1.0f},
        {Shape::lramp, 0, 0, 0.5f, 0.0f},         {Shape::lramp, 0, 0, 0.9f, 0.8f},
        {Shape::lpulse, 0, 0, 0.25f, 1.0f},       {Shape::lpulse, 0, 0, 0.75f, -1.0f},
        {Shape::lpulse, 0.5f, 0, 0.7f, 1.0f},     // width 0.75
        {Shape::lstriramp, 0, -1, 0.25f, 0.5f},   // falling ramp
        {Shape::lstriramp, 0, 1, 0.25f, -0.5f},   // rising ramp
        {Shape::lramp, 0.5f, 0, 0.5f, 0.484375f}, // bent twice: 0 -> 0.25 -> 0.484375
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.shape) << " at " << c.startPhase);
        CurveFixture f{c.shape};
        const auto out = f.run(rate, 1, c.deform, c.angle, c.startPhase);
        EXPECT_NEAR(out[0], c.expected, 0.01f);
    }
    // A whole sine cycle spans -1..1.
    CurveFixture f{Shape::lsine};
    const auto out = f.run(0.0f, 3000);
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 1.0f, 1e-3f);
    EXPECT_NEAR(*std::min_element(out.begin(), out.end()), -1.0f, 1e-3f);
}

TEST(CurveLfo, UnipolarMapsToZeroOne)
{
    CurveFixture f{Shape::lsine};
    // The flag is read from the storage when run starts its blocks. It maps -1 to 0 and leaves 1
    // where it is.
    f.storage.curveLfoStorage.unipolar = true;
    const auto out = f.run(0.0f, 3000);
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 1.0f, 1e-3f);
    EXPECT_NEAR(*std::min_element(out.begin(), out.end()), 0.0f, 1e-3f);
}

TEST(CurveLfo, NoiseShapesStayInRangeAndChangeOncePerCycle)
{
    for (const Shape shape : {Shape::lnoise, Shape::lshn})
    {
        SCOPED_TRACE(static_cast<int>(shape));
        CurveFixture f{shape};
        // Ten seconds at 8 cycles per second, so sample and hold has about 80 values to show, well
        // above the 50 asked for.
        const auto out = f.run(3.0f, 30000);
        std::set<float> distinct(out.begin(), out.end());
        EXPECT_GT(distinct.size(), 50u);
        for (const float v : out)
            ASSERT_TRUE(v >= -1.5f && v <= 1.5f) << v;
        if (shape == Shape::lshn)
        {
            // Sample and hold: one new value per cycle (8 per second over 10 s).
            int changes = 0;
            // The comparison binds tighter than the addition, so each differing neighbour adds 1.
            // Expected are 80 changes, with two to spare for the ends of the run.
            for (size_t i = 1; i < out.size(); ++i)
                changes += out[i] != out[i - 1];
            EXPECT_NEAR(changes, 8.0 * 30000 * blockSeconds, 2.0);
        }
        // A restart draws new noise in its first block.
        const float before = f.lfo.output;
        f.lfo.attack(0.0f, 0.0f, shape);
        f.lfo.process(3.0f, 0, 0, 0, 0, 0, false, false, true);
        EXPECT_NE(f.lfo.output, before);
    }
}

TEST(CurveLfo, DisplayInstancesDrawTheSameNoiseEveryTime)
{
    for (const Shape shape : {Shape::lnoise, Shape::lshn})
    {
        CurveFixture f{shape};
        // Set before the first run, because both runs must draw as a display instance. They are
        // then compared for exact equality.
        f.lfo.isDisplay = true;
        const auto first = f.run(2.0f, 600);
        f.rng.next(); // the main state moves on; the display curve does not
        const auto second = f.run(2.0f, 600);
        EXPECT_EQ(first, second);
    }
}

TEST(CurveLfo, TempoSyncedEnvelopeAttackLastsItsNoteLength)
{
    // The pulse is 1 for the first half of its cycle, and at rate -12 a cycle lasts 4096 s. The
    // output is therefore the envelope alone.
    CurveFixture f{Shape::lpulse};
    auto& c = f.storage.curveLfoStorage;
    c.useenv = true;
    c.attack = 0.5f; // one beat
    f.storage.temposync = true;
    for (const double bpm : {60.0, 120.0, 180.0})
    {
        SCOPED_TRACE(bpm);
        f.transport.tempo = bpm;
        const auto out = f.run(-12.0f, static_cast<int>(2.0 * 60.0 / bpm / blockSeconds));
        // If full level is not reached, find returns the end, which lies two beats in, and the
        // check fails. At 60, 120 and 180 BPM one beat is 3000, 1500 and 1000 blocks.
        const auto full = std::find(out.begin(), out.end(), 1.0f) - out.begin();
        EXPECT_NEAR(static_cast<double>(full) * blockSeconds, 60.0 / bpm, 2 * blockSeconds);
    }
}

TEST(CurveLfo, TempoSyncedReleaseFollowsTheTempoAtTheRelease)
{
    // The tempo moves while the envelope holds: the release lasts its note length at the new
    // tempo, not at the one the attack ran with.
    CurveFixture f{Shape::lpulse};
    auto& c = f.storage.curveLfoStorage;
    c.useenv = true;
    c.attack = 0.5f; // one beat
    c.release = 0.5f;
    f.storage.temposync = true;
    for (const double bpm : {60.0, 180.0})
    {
        SCOPED_TRACE(bpm);
        f.transport.tempo = 120.0;
        // Two beats at 120 BPM, so the one-beat attack is over and the envelope holds at 1 when
        // the tempo changes.
        const auto held = f.run(-12.0f, static_cast<int>(2.0 * 0.5 / blockSeconds));
        ASSERT_EQ(held.back(), 1.0f);
        f.transport.tempo = bpm;
        for (int b = 0; b < 20; ++b)
            f.lfo.process(-12.0f, 0, 0, c.delay, c.attack, c.release, true, false, true);
        ASSERT_EQ(f.lfo.output, 1.0f);
        int blocks = 0;
        // The output is still 1 here, so one block with the gate off has to run before the level
        // is tested. The cap of 100000 blocks ends the loop if the release does not finish.
        // Expected are 3000 blocks at 60 BPM and 1000 at 180; the attack's tempo would give 1500.
        do
        {
            f.lfo.process(-12.0f, 0, 0, c.delay, c.attack, c.release, true, false, false);
            ++blocks;
        } while (f.lfo.output > 0.0f && blocks < 100000);
        EXPECT_NEAR(static_cast<double>(blocks) * blockSeconds, 60.0 / bpm, 2 * blockSeconds);
    }
}

TEST(CurveLfo, EnvelopeDelaysAttacksAndReleases)
{
    CurveFixture f{Shape::lpulse};
    auto& c = f.storage.curveLfoStorage;
    c.useenv = true;
    c.delay = 0.5f; // 2 * 12501^0.5 + 2 ms, about 226 ms
    c.attack = 0.5f;
    c.release = 0.5f;
    // The length of one stage in blocks, about 677. Delay, attack and release share the setting
    // 0.5, so the middle of the attack is at 1.5 stages and the run of three stages ends at full
    // level.
    const double stageBlocks = (2.0 * std::pow(12501.0, 0.5) + 2.0) / 1000.0 / blockSeconds;
    const auto out = f.run(-6.0f, static_cast<int>(3 * stageBlocks));
    // Silent through the delay, rising through the attack, then full.
    EXPECT_EQ(out[static_cast<size_t>(stageBlocks) - 2], 0.0f);
    EXPECT_NEAR(out[static_cast<size_t>(1.5 * stageBlocks)], 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(out.back(), 1.0f);
    // Gate off: falls over the release time and stays at 0.
    std::vector<float> rel;
    // Continues from the held level, as run would restart the envelope. Two stage lengths leave a
    // full stage after the fall to show that the output stays at 0.
    for (int b = 0; b < static_cast<int>(2 * stageBlocks); ++b)
    {
        f.lfo.process(-6.0f, 0, 0, c.delay, c.attack, c.release, true, false, false);
        rel.push_back(f.lfo.output);
    }
    EXPECT_NEAR(rel[static_cast<size_t>(stageBlocks / 2)], 0.5f, 0.02f);
    EXPECT_EQ(rel.back(), 0.0f);
}
} // namespace lfo_test
