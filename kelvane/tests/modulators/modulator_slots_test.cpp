// The modulator slots of a group or voice, the phasors and the envelope followers, measured on
// their outputs; and no allocation in steady-state block processing.
#include "modulation/HasModulators.h"

#include "../support/audio_allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace modulator_slots_test
{
using namespace klvn::modulation;
using namespace klvn::modulation::modulators;
using klvn::modulation::shared::HasModulators;
using klvn::modulation::shared::ModulatorSlotKind;
using klvn::modulation::shared::ModulatorSlotValues;
using Shape = ModulatorStorage::ModulatorShape;
using Trigger = ModulatorStorage::TriggerMode;

constexpr double engineRate{48000.0};
// One block of 16 samples is 1/3000 s, so 3000 blocks are a second.
constexpr double blockSeconds{16.0 / engineRate};

/// A stand-in owner: its own rate, storage, transport and generator.
struct Owner : klvn::SampleRateSupport, HasModulators<Owner>
{
    // One storage and one set of values for each of the four slots, matched by index.
    std::array<ModulatorStorage, 4> storages{};
    std::array<ModulatorSlotValues, 4> values{};
    TransportState transport{};
    nxa::basic_blocks::dsp::RNG rng{};

    // The rate support is the first base, so it is already built when its reference goes to the
    // modulators. The body then sets the owner's rate and hands the modulators that rate with its
    // inverse. The fixed seed gives two owners the same random draws.
    Owner() : HasModulators<Owner>(static_cast<const klvn::SampleRateSupport&>(*this))
    {
        setSampleRate(engineRate);
        setModulatorSampleRate(engineRate, 1.0 / engineRate);
        rng.seed(777);
    }
    // Copies the stored settings into the values that block passes on. A later edit of a storage
    // does not reach those values until this runs again.
    void refreshValues()
    {
        for (int i = 0; i < 4; ++i)
            values[i] = ModulatorSlotValues::fromStorage(storages[i]);
    }
    // Refreshes the values first, so settings made before a start take effect and direct edits of
    // the values are lost.
    int start()
    {
        refreshValues();
        return startModulators(storages, transport, rng, values);
    }
    // Advances one slot by one block and leaves the others where they are, so a test has to call
    // it for each slot it wants to move.
    float block(int slot, bool gated)
    {
        processSlot(slot, storages[slot], gated, transport, rng, values[slot]);
        return slots[slot].output;
    }
};

TEST(ModulatorSlots, ShapesChooseTheSlotKind)
{
    Owner o;
    o.storages[0].modulatorShape = Shape::step;
    o.storages[1].modulatorShape = Shape::lshn;
    o.storages[2].modulatorShape = Shape::lenv;
    o.storages[3].modulatorShape = Shape::mseg;
    // The kinds are read after the start, since the start chooses them from the shapes.
    EXPECT_EQ(o.start(), 1);
    EXPECT_EQ(o.slots[0].kind, ModulatorSlotKind::step);
    EXPECT_EQ(o.slots[1].kind, ModulatorSlotKind::curve);
    EXPECT_EQ(o.slots[2].kind, ModulatorSlotKind::envelope);
    EXPECT_EQ(o.slots[3].kind, ModulatorSlotKind::unimplemented);
    for (int b = 0; b < 100; ++b)
        EXPECT_EQ(o.block(3, true), 0.0f);
}

TEST(ModulatorSlots, ReleaseTriggeredSlotWaitsForTheGateToFall)
{
    Owner o;
    o.storages[0].modulatorShape = Shape::lenv;
    o.storages[0].triggerMode = Trigger::Release;
    o.storages[0].envLfoStorage.attack = 0.2f;
    o.storages[0].envLfoStorage.release = 0.3f;
    o.start();
    // The gate is up for all of these blocks, and the slot must give exact silence and stay marked
    // as not running.
    for (int b = 0; b < 200; ++b)
        ASSERT_EQ(o.block(0, true), 0.0f);
    EXPECT_FALSE(o.slots[0].running);
    // The very block in which the gate is first seen low already carries the attack, so its output
    // is above 0.
    EXPECT_GT(o.block(0, false), 0.0f);
    EXPECT_TRUE(o.slots[0].running);
    // Its gate is held on: it rises to the sustain level and stays.
    for (int b = 0; b < 2000; ++b)
        o.block(0, false);
    // The sustain level is not set in this test; the check relies on its default being 1.
    EXPECT_FLOAT_EQ(o.slots[0].output, 1.0f);
}

TEST(ModulatorSlots, OneShotCurveRunsOneCycleThenIsSilent)
{
    Owner o;
    o.storages[0].modulatorShape = Shape::lsine;
    o.storages[0].triggerMode = Trigger::OneShot;
    o.storages[0].rate = 2.0f; // 4 Hz: 750 blocks a cycle
    o.start();
    std::vector<float> out;
    // Four cycle lengths, so three of them lie after the end of the one-shot.
    for (int b = 0; b < 3000; ++b)
        out.push_back(o.block(0, true));
    // The division may be cut to a block less than 750. The margins of two blocks around the
    // cycle's end in the checks absorb that.
    const int cycleBlocks = static_cast<int>(0.25 / blockSeconds);
    const auto maxIn = [&](int from, int to)
    { return *std::max_element(out.begin() + from, out.begin() + to); };
    EXPECT_NEAR(maxIn(0, cycleBlocks - 2), 1.0f, 1e-3f);
    // Maximum and minimum are both checked, because a sine that ran on would pass one of them
    // during half of each cycle.
    EXPECT_EQ(maxIn(cycleBlocks + 2, 3000), 0.0f);
    EXPECT_EQ(*std::min_element(out.begin() + cycleBlocks + 2, out.end()), 0.0f);
    // A retrigger runs it again.
    o.noteRetriggerValue(0, 1.0f);
    o.block(0, true);
    // Half a cycle is enough to contain the peak, which comes after a quarter, about 188 blocks.
    float peak = 0.0f;
    for (int b = 0; b < cycleBlocks / 2; ++b)
        peak = std::max(peak, o.block(0, true));
    EXPECT_NEAR(peak, 1.0f, 1e-3f);
}

TEST(ModulatorSlots, LoopingEnvelopeRisesDecaysReleasesAndStartsAgain)
{
    Owner o;
    auto& e = o.storages[0].envLfoStorage;
    o.storages[0].modulatorShape = Shape::lenv;
    e.attack = e.decay = e.release = 0.3f;
    e.sustain = 0.5f;
    e.loop = true;
    o.start();
    std::vector<float> out;
    // The gate stays up for the full two seconds, so the fall to 0 found below comes from the loop
    // and not from a release by the gate.
    for (int b = 0; b < 6000; ++b)
        out.push_back(o.block(0, true));
    // Find the phases of the loop: a peak of 1, a fall to 0.5, a fall to 0, then rising again.
    const auto peak = std::find_if(out.begin(), out.end(), [](float v) { return v >= 1.0f; });
    // Stops the test if no peak was found; the searches that follow start from this position.
    ASSERT_NE(peak, out.end());
    const auto zero = std::find(peak, out.end(), 0.0f);
    ASSERT_NE(zero, out.end());
    // The range ends before the last block ahead of the zero. A value near 0 still inside it shows
    // that the level came down gradually and did not jump.
    EXPECT_NEAR(*std::min_element(peak, zero - 1), 0.0f, 0.05f);
    // The level has to pass within 0.01 of the sustain level on its way from the peak to 0.
    EXPECT_TRUE(std::any_of(peak, zero, [](float v) { return std::fabs(v - 0.5f) < 0.01f; }));
    const auto again = std::find_if(zero, out.end(), [](float v) { return v >= 1.0f; });
    EXPECT_NE(again, out.end());
}

TEST(ModulatorSlots, RetriggerInReleaseRestartsFromTheCurrentLevel)
{
    Owner o;
    auto& e = o.storages[0].envLfoStorage;
    o.storages[0].modulatorShape = Shape::lenv;
    e.attack = 0.4f;
    e.release = 0.5f;
    o.start();
    // One second with the gate up brings the envelope to full level, then 100 blocks, about 33 ms,
    // take it part of the way down.
    for (int b = 0; b < 3000; ++b)
        o.block(0, true);
    for (int b = 0; b < 100; ++b)
        o.block(0, false);
    const float level = o.slots[0].output;
    // The level must be truly between the ends. Near 0 a restart from silence would look the same
    // as one from the current level, and near 1 the upper bound below would prove nothing.
    ASSERT_GT(level, 0.2f);
    ASSERT_LT(level, 0.95f);
    o.noteRetriggerValue(0, 0.2f); // below 0.5 again first
    o.noteRetriggerValue(0, 0.8f);
    const float next = o.block(0, true);
    // The next block may not fall back towards 0, and it may rise by less than 0.05, so the attack
    // takes over from where the release was.
    EXPECT_GE(next, level);
    EXPECT_LT(next, level + 0.05f);
}

TEST(ModulatorSlots, StepStartPhaseByTriggerMode)
{
    std::set<float> firstValues;
    Owner o;
    auto& s = o.storages[0];
    s.modulatorShape = Shape::step;
    s.stepLfoStorage.repeat = 4;
    s.stepLfoStorage.data = {0.1f, 0.2f, 0.3f, 0.4f};
    s.triggerMode = Trigger::Random;
    // At 1/128 cycles per second one block cannot leave the step it started in, so the first
    // output names the start step.
    s.rate = -7.0f;
    // With evenly spread phases, 40 starts miss one of the four steps with a chance of about 4 *
    // 0.75^40, or 0.00004. The seed is fixed, so the outcome repeats.
    for (int n = 0; n < 40; ++n)
    {
        o.start();
        firstValues.insert(o.block(0, true));
    }
    EXPECT_EQ(firstValues.size(), 4u);
    // Song mode at position 0: the stored start phase.
    s.triggerMode = Trigger::SongPosition;
    // 0.6 of four steps is 2.4, which lies in step 2, holding 0.3.
    s.start_phase = 0.6f;
    o.transport.songPositionSeconds = 0.0;
    o.start();
    EXPECT_FLOAT_EQ(o.block(0, true), 0.3f);
    // Song mode later on: where a free-running LFO would be (one cycle per second).
    s.rate = 0.0f;
    s.start_phase = 0.0f;
    // 10.3 cycles leave 0.3 of a cycle, and 0.3 * 4 = 1.2 lies in step 1, holding 0.2.
    o.transport.songPositionSeconds = 10.3;
    o.start();
    EXPECT_FLOAT_EQ(o.block(0, true), 0.2f);
}

TEST(ModulatorSlots, CurveStartPhaseByTriggerMode)
{
    Owner o;
    auto& s = o.storages[0];
    s.modulatorShape = Shape::lsine;
    s.rate = -7.0f;
    // A quarter of a cycle into a sine is its peak, so the first block shows the start phase
    // directly.
    s.start_phase = 0.25f;
    o.start();
    EXPECT_NEAR(o.block(0, true), 1.0f, 1e-3f);
    s.triggerMode = Trigger::SongPosition;
    s.rate = 0.0f;
    o.transport.songPositionSeconds = 0.5; // half a cycle on from the start phase
    o.start();
    EXPECT_NEAR(o.block(0, true), -1.0f, 2e-3f);
    s.triggerMode = Trigger::Random;
    std::set<int> quadrants;
    for (int n = 0; n < 40; ++n)
    {
        o.start();
        // The phase is read right after the start, without a block. The output would not do, since
        // a sine takes the same value at two phases of its cycle.
        quadrants.insert(static_cast<int>(std::floor(o.slots[0].curve.generator.phase * 4)));
    }
    EXPECT_EQ(quadrants.size(), 4u);
}

TEST(ModulatorSlots, AmplitudeScalesEveryKind)
{
    for (const Shape shape : {Shape::step, Shape::lsine, Shape::lenv})
    {
        Owner o;
        o.storages[0].modulatorShape = shape;
        // Each shape is set up to give 1 in its first block: filled steps, a sine at its peak, and
        // an envelope on its default attack. The halved amplitude then reads as 0.5 for all of
        // them.
        o.storages[0].stepLfoStorage.data.fill(1.0f);
        o.storages[0].start_phase = 0.25f;
        o.storages[0].rate = -7.0f;
        o.start();
        // Has to follow the start, which copies the values from the storage again and would undo
        // the edit.
        o.values[0].ampl = 0.5f;
        EXPECT_NEAR(o.block(0, true), 0.5f, 1e-3f) << static_cast<int>(shape);
    }
}

TEST(ModulatorSlots, StoredSlotIsTheSlotOfItsStoredValues)
{
    // processStoredSlot against processSlot with the values copied from the storage, block by
    // block and bit for bit, for every kind and trigger, through edits of the stored settings
    // in place, a retrigger, a tempo change and the gate's fall.
    struct Case
    {
        Shape shape;
        Trigger trigger;
        bool synced;
        bool useEnvelope;
    };
    const Case cases[] = {
        {Shape::lsine, Trigger::KeyTrigger, false, false},
        {Shape::ltri, Trigger::SongPosition, true, false},
        {Shape::lpulse, Trigger::KeyTrigger, false, true},
        {Shape::lramp, Trigger::OneShot, false, false},
        {Shape::lstriramp, Trigger::Release, false, true},
        {Shape::lnoise, Trigger::Random, false, false},
        {Shape::lenv, Trigger::KeyTrigger, false, false},
        {Shape::step, Trigger::KeyTrigger, false, false},
    };
    for (const Case& c : cases)
    {
        // Two owners with the same seed and the same settings, so the random start phases and the
        // noise agree as long as both paths draw equally often.
        Owner a, b;
        for (Owner* o : {&a, &b})
        {
            auto& st = o->storages[0];
            st.modulatorShape = c.shape;
            st.triggerMode = c.trigger;
            st.temposync = c.synced;
            st.rate = 1.5f;
            st.amplitude = 0.75f;
            st.start_phase = 0.2f;
            st.curveLfoStorage.deform = 0.3f;
            st.curveLfoStorage.useenv = c.useEnvelope;
            st.curveLfoStorage.delay = -3.f;
            st.curveLfoStorage.attack = 0.f;
            st.curveLfoStorage.release = 1.f;
            st.envLfoStorage.attack = 0.1f;
            st.envLfoStorage.decay = 0.2f;
            st.envLfoStorage.sustain = 0.5f;
            st.stepLfoStorage.data.fill(0.4f);
            o->transport.tempo = 100.0;
            o->start();
        }
        for (int block = 0; block < 1200; ++block)
        {
            // The gate falls after 0.3 s, leaving 300 blocks in which releases and the
            // release-triggered shape are compared.
            const bool gated = block < 900;
            for (Owner* o : {&a, &b})
            {
                auto& st = o->storages[0];
                // The edits go to both owners before either is processed, so they act in the same
                // block on both sides. The negative amplitude also covers a change of sign.
                if (block == 300)
                {
                    st.rate = -1.25f;
                    st.amplitude = -0.5f;
                    st.curveLfoStorage.deform = -0.6f;
                    st.curveLfoStorage.angle = 0.4f;
                    st.curveLfoStorage.attack = -1.f;
                    o->transport.tempo = 140.0;
                }
                // The value goes up for one block and back to 0 in the next, which lets the second
                // rise at block 1000 count as a new trigger. The first comes with the gate up, the
                // second after its fall.
                if (block == 500 || block == 1000)
                    o->noteRetriggerValue(0, 1.f);
                if (block == 501 || block == 1001)
                    o->noteRetriggerValue(0, 0.f);
            }
            // The values are copied afresh for every block, unlike in the owner's own block
            // method, so this side sees the edits as soon as the side that reads the storage.
            a.processSlot(0, a.storages[0], gated, a.transport, a.rng,
                          ModulatorSlotValues::fromStorage(a.storages[0]));
            b.processStoredSlot(0, b.storages[0], gated, b.transport, b.rng);
            // Comparing the bits is stricter than comparing floats: 0.0 and -0.0 differ, and two
            // equal NaN patterns match.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a.slots[0].output),
                      std::bit_cast<std::uint32_t>(b.slots[0].output))
                << "shape " << static_cast<int>(c.shape) << ", block " << block;
            // The running state is compared too, because two silent outputs could hide a
            // difference in it.
            ASSERT_EQ(a.slots[0].running, b.slots[0].running);
        }
    }
}

TEST(ModulatorSlots, TopOfTheRateRangeStillRuns)
{
    // Rates and rate multipliers at the top of the table's range neither freeze nor overflow.
    prepareModulatorTables();
    // 2^17 is 131072, and an input of 40 gives the same, so larger exponents are held at that end.
    // The tolerance of 20 is about 0.015 % of the value.
    EXPECT_NEAR(powerOfTwo(17.0f), 131072.0f, 20.0f);
    EXPECT_NEAR(powerOfTwo(40.0f), 131072.0f, 20.0f);
    EXPECT_NEAR(powerOfTwo(-15.0f), std::ldexp(1.0f, -15), 1e-9f);

    Owner o;
    o.storages[0].modulatorShape = Shape::lenv;
    // 25 s divided by 131072 is about 0.19 ms, shorter than a block of 0.33 ms, so the attack is
    // over within the first block.
    o.storages[0].envLfoStorage.attack = 1.0f; // 25 s, but 2^17 times faster
    o.storages[0].envLfoStorage.rateMul = 17.0f;
    o.storages[1].modulatorShape = Shape::lramp;
    // 131072 cycles per second are about 43.69 cycles in each block. The phase has to lose all its
    // whole cycles at once and keep the fraction, which moves on every block and yields the
    // distinct ramp values counted below.
    o.storages[1].rate = 17.0f;
    o.start();
    std::set<float> ramp;
    for (int b = 0; b < 8; ++b)
    {
        o.block(0, true);
        ramp.insert(o.block(1, true));
    }
    EXPECT_FLOAT_EQ(o.slots[0].output, 1.0f);
    EXPECT_GT(ramp.size(), 4u);
}

// ---- phasors ----

TEST(Phasors, RampsFollowTheSongPosition)
{
    // Positions are in beats. In the first row the cycle is one beat long, so 2.5 beats is two
    // cycles and a half, and the ramp stands at 0.5.
    struct Case
    {
        PhasorStorage::Division division;
        PhasorStorage::Direction direction;
        PhasorStorage::SyncMode sync;
        int numerator, denominator;
        float phase;
        double position;
        float expected;
    } cases[] = {
        {PhasorStorage::Division::n, PhasorStorage::Direction::a, PhasorStorage::SyncMode::sp, 1, 4,
         0.0f, 2.5, 0.5f},
        {PhasorStorage::Division::t, PhasorStorage::Direction::a, PhasorStorage::SyncMode::sp, 1, 4,
         0.0f, 0.5, 0.75f},
        {PhasorStorage::Division::d, PhasorStorage::Direction::a, PhasorStorage::SyncMode::sp, 1, 4,
         0.0f, 1.2, 0.8f},
        {PhasorStorage::Division::op, PhasorStorage::Direction::a, PhasorStorage::SyncMode::sp, 1,
         4, 0.0f, 0.1, 0.4f},
        {PhasorStorage::Division::n, PhasorStorage::Direction::d, PhasorStorage::SyncMode::sp, 1, 4,
         0.0f, 2.25, -0.75f},
        {PhasorStorage::Division::n, PhasorStorage::Direction::a, PhasorStorage::SyncMode::sp, 1, 1,
         0.0f, 3.0, 0.75f}, // a whole note: a quarter cycle per beat
        {PhasorStorage::Division::n, PhasorStorage::Direction::a, PhasorStorage::SyncMode::sp, 1, 4,
         0.99f, 0.0, 0.99f},
        {PhasorStorage::Division::n, PhasorStorage::Direction::a, PhasorStorage::SyncMode::vp, 1, 4,
         0.0f, 10.25, 0.25f}, // started at 10.0
    };
    for (const auto& c : cases)
    {
        Phasors p;
        TransportState t;
        nxa::basic_blocks::dsp::RNG rng;
        // Each phasor set starts at beat 10 and is then moved to the row's position. The last row
        // measures from that start: 10.25 - 10 = 0.25.
        t.songPositionBeats = 10.0;
        p.start(t, rng);
        std::array<PhasorStorage, 4> s{};
        s[0] = PhasorStorage{c.sync, c.division, c.direction, c.phase, c.numerator, c.denominator};
        t.songPositionBeats = c.position;
        p.updatePhasors(t, s);
        EXPECT_NEAR(p.values[0], c.expected, 1e-5f) << c.position;
    }
}

TEST(Phasors, PhaseAboveTheLimitUsesTheRandomStartPhase)
{
    Phasors p;
    TransportState t;
    nxa::basic_blocks::dsp::RNG rng;
    rng.seed(99);
    p.start(t, rng);
    std::array<PhasorStorage, 4> s{};
    s[1].phase = 1.0f;
    s[1].syncMode = PhasorStorage::SyncMode::sp;
    p.updatePhasors(t, s);
    // The song position keeps its default, so nothing is added to the phase and the ramp shows the
    // start phase itself.
    EXPECT_FLOAT_EQ(p.values[1], p.randomPhases[1]);
    // The start draws a separate phase for each phasor, and the seed makes the draws repeatable.
    EXPECT_NE(p.randomPhases[0], p.randomPhases[1]);
}

// ---- envelope followers ----

struct FollowerFixture
{
    // The follower holds a pointer to these settings, so edits made after construction reach it. A
    // copied fixture would still point at the settings of the first one.
    EnvFollowerStorage settings{};
    EnvelopeFollower follower{};
    FollowerFixture()
    {
        prepareModulatorTables();
        follower.settings = &settings;
        follower.setProcessingRate(engineRate);
    }
    /// Blocks of a constant level `l` on the left (and `r` on the right).
    std::vector<float> run(int blocks, float l, float r)
    {
        // The follower is not reset between calls, so a second run goes on from the level the
        // first one reached. The returned values are those of the left output.
        std::vector<float> out;
        float left[16], right[16];
        std::fill(left, left + 16, l);
        std::fill(right, right + 16, r);
        for (int b = 0; b < blocks; ++b)
        {
            follower.followEnvelope<16>(left, right);
            out.push_back(follower.outputs[0]);
        }
        return out;
    }
};

TEST(EnvelopeFollower, AttackAndReleaseOfABurst)
{
    FollowerFixture f;
    f.settings.attack = 0.01f;
    f.settings.release = 0.1f;
    // 480 samples are 10 ms, one attack time, after which an exponential rise stands at 1 - 1/e,
    // about 0.632.
    const auto rise = f.run(30, 1.0f, 1.0f); // 480 samples of a steady full-scale input
    EXPECT_NEAR(rise.back(), 1.0f - std::exp(-1.0f), 0.01f);
    // Another 0.2 s is twenty attack times, so the fall starts from practically full level.
    f.run(600, 1.0f, 1.0f);
    const auto fall = f.run(300, 0.0f, 0.0f); // 0.1 s: down to 1/e
    EXPECT_NEAR(fall.back(), std::exp(-1.0f), 0.01f);
    // The right channel follows its own input.
    const auto right = f.run(1, 0.0f, 1.0f);
    EXPECT_LT(f.follower.outputs[0], f.follower.outputs[1]);
    (void)right;
}

TEST(EnvelopeFollower, BlockMaximumShowsAShortPeak)
{
    FollowerFixture f;
    f.settings.attack = 0.0f;
    f.settings.release = 1.0f;
    float left[16]{}, right[16]{};
    // Ten silent samples follow the peak in the block. Even with a release of 1 s the level would
    // sink to about 0.7998 by the end, which the float comparison rejects, so the output has to be
    // the block's maximum.
    left[5] = 0.8f;
    f.follower.followEnvelope<16>(left, right);
    EXPECT_FLOAT_EQ(f.follower.outputs[0], 0.8f);
}

TEST(EnvelopeFollower, MonoSumAndGain)
{
    FollowerFixture f;
    f.settings.stereoLink = true;
    f.settings.attack = 0.001f;
    const auto mono = f.run(600, 1.0f, 1.0f);
    // The two channels are added and divided by the square root of two: 2 / 1.4142 = 1.4142. 600
    // blocks are 200 attack times, so the level has settled.
    EXPECT_NEAR(mono.back(), std::sqrt(2.0f), 1e-3f);
    FollowerFixture g;
    g.settings.attack = 0.001f;
    // The gain is in decibels; -6 gives about 0.501.
    g.settings.gain = -6.0f;
    const auto quieter = g.run(600, 1.0f, 1.0f);
    EXPECT_NEAR(quieter.back(), std::pow(10.0f, -6.0f / 20.0f), 1e-3f);
    // Switched to oversampled blocks at twice the rate, the attack keeps its time.
    FollowerFixture h;
    h.settings.attack = 0.01f;
    // Runs at the plain rate first, so the attack has already been worked out for it. A value kept
    // from there would make the 960 samples below last two attack times and end near 0.865 instead
    // of 0.632.
    h.run(10, 1.0f, 1.0f);
    // Without this the second rise would begin at about 0.28, the level left by the first ten
    // blocks.
    h.follower.reset();
    h.follower.setProcessingRate(2.0 * engineRate);
    float in[32];
    std::fill(in, in + 32, 1.0f);
    for (int b = 0; b < 30; ++b)
        h.follower.followEnvelope<32>(in, in);
    EXPECT_NEAR(h.follower.outputs[0], 1.0f - std::exp(-1.0f), 0.01f);
}

TEST(EnvelopeFollower, MonoSignalFollowsTheLeftChannelAndStartClearsTheState)
{
    FollowerFixture f;
    f.settings.attack = 0.0f;
    f.settings.release = 1.0f;
    f.settings.stereoLink = true; // the mono form ignores the link: the signal is one channel
    // With an attack of 0 the linked sum is reached at once: (0.5 + 0.5) / 1.4142 = 0.7071.
    f.run(4, 0.5f, 0.5f);
    float in[32];
    std::fill(in, in + 32, -0.25f);
    // The level of 0.25 lies below the current one, so the release applies, and 16 samples of a
    // one-second release change almost nothing.
    f.follower.followMono<16>(in);
    EXPECT_NEAR(f.follower.outputs[0], 0.7071f, 1e-3f); // the linked sum, falling slowly
    EXPECT_EQ(f.follower.outputs[1], 0.0f);
    // A new start at twice the rate begins from silence and keeps the release in seconds.
    f.follower.start(&f.settings, 2.0 * engineRate);
    EXPECT_EQ(f.follower.outputs[0], 0.0f);
    f.follower.followMono<32>(in);
    // The negative input counts by its size, and without the factor of the linked sum: two equal
    // channels of 0.25 would have given 0.354.
    EXPECT_FLOAT_EQ(f.follower.outputs[0], 0.25f);
    // The attack is changed as well, but silence produces a fall, which is timed by the release.
    f.settings.attack = 1.0f;
    const float silence[32]{};
    // 3000 blocks of 32 samples are 96000 samples, one second at the doubled rate, so the level
    // drops to 1/e of 0.25, about 0.092.
    for (int b = 0; b < static_cast<int>(engineRate / 16); ++b) // one second
        f.follower.followMono<32>(silence);
    EXPECT_NEAR(f.follower.outputs[0], 0.25f * std::exp(-1.0f), 0.005f);
}

// ---- allocation ----

TEST(ModulatorSlots, BlocksAllocateNothing)
{
    Owner o;
    o.storages[0].modulatorShape = Shape::step;
    o.storages[1].modulatorShape = Shape::lnoise;
    o.storages[1].curveLfoStorage.useenv = true;
    o.storages[2].modulatorShape = Shape::lenv;
    o.storages[2].envLfoStorage.loop = true;
    o.storages[3].modulatorShape = Shape::lshn;
    o.storages[3].triggerMode = Trigger::Release;
    // Built before the count is read, so what its table preparation may allocate stays out of the
    // comparison.
    FollowerFixture f;
    std::array<PhasorStorage, 4> phasorSettings{};
    const int before = klvn::test::audioAllocations.load();
    {
        // The scope covers the start as well as the blocks, so starting the slots must not
        // allocate either. The check comes after it has closed.
        klvn::test::AudioScope audio;
        o.start();
        float left[32]{}, right[32]{};
        for (int b = 0; b < 5000; ++b)
        {
            // The gate falls half way. This starts the release-triggered slot and the releases of
            // the others, so those paths are covered too.
            const bool gated = b < 2500;
            for (int i = 0; i < 4; ++i)
                o.block(i, gated);
            // The envelopes are also driven directly, with settings that differ from those in the
            // slots.
            for (auto& e : o.envelopes)
                e.processBlock(0.1f, 0.2f, 0.1f, 0.3f, 0.5f, 0.3f, 0.5f, -0.5f, 0.2f, gated, true,
                               1.0f, false, 1.0f);
            o.transport.songPositionBeats += 0.01;
            o.phasors.updatePhasors(o.transport, phasorSettings);
            // Sets one more sample per block, so after 32 blocks the whole buffer is at 0.5. Both
            // block sizes read from it.
            left[b % 32] = 0.5f;
            f.follower.followEnvelope<16>(left, right);
            f.follower.followEnvelope<32>(left, right);
        }
    }
    EXPECT_EQ(klvn::test::audioAllocations.load(), before);
}
} // namespace modulator_slots_test
