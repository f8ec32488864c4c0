// One bus's block step measured on rendered blocks: pan law, level, mute and solo, effect slots,
// meters and the decimation of double-rate input.
#include <gtest/gtest.h>

#include "bus_test_support.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>

using namespace klvn;
using engine::Bus;

namespace
{
// Gains a bus applies to a constant (1, 1) input.
std::pair<float, float> gainsFor(const Bus::BusSendStorage& settings)
{
    // With a constant input of 1 on both channels each output sample equals the gain applied to
    // it, so the gains can be read straight off the output.
    Bus bus{1};
    bus.busSendStorage = settings;
    bus.clearForBlock();
    test::feed(bus, test::constantBlock(1.f, 1.f));
    EXPECT_TRUE(bus.process());
    const auto out = test::outputOf(bus);
    for (const auto& channel : out)
        for (auto v : channel)
            EXPECT_EQ(v, channel[0]) << "a bus gain is the same over the whole block";
    return {out[0][0], out[1][0]};
}

TEST(BusBlock, PanLawAtAnchorPositions)
{
    struct Case
    {
        float pan, left, right;
    };
    // Slightly more than the square root of 2 (1.4142): the pan law only approximates equal power.
    // Squared it gives 2.0181, and the half positions give 1.3074² + 0.5412² = 2.0023.
    constexpr float hard{1.4206126f};
    // Pans of 2.5 and -7 expect the gains of 1 and -1, so a position beyond the field is held at
    // its edge.
    for (const auto c : {Case{0.f, 1.f, 1.f}, Case{1.f, 0.f, hard}, Case{-1.f, hard, 0.f},
                         Case{2.5f, 0.f, hard}, Case{-7.f, hard, 0.f},
                         Case{-0.5f, 1.3074299f, 0.5411965f}, Case{0.5f, 0.5411965f, 1.3074299f}})
    {
        Bus::BusSendStorage s;
        s.pan = c.pan;
        const auto [l, r] = gainsFor(s);
        EXPECT_NEAR(l, c.left, 2e-6f) << "pan " << c.pan;
        EXPECT_NEAR(r, c.right, 2e-6f) << "pan " << c.pan;
    }
}

TEST(BusBlock, PanKeepsPowerAcrossTheField)
{
    // Starting at -0.95 puts the steps on odd multiples of 0.05, from -0.95 to 0.95. None comes
    // near 0, where float rounding built up over the additions could decide the sign of the pan.
    for (float pan = -0.95f; pan < 1.f; pan += 0.1f)
    {
        Bus::BusSendStorage s;
        s.pan = pan;
        const auto [l, r] = gainsFor(s);
        // The tolerance has to be this wide because the sum drifts above 2 towards the edges, up
        // to 2.0181 at a hard pan.
        EXPECT_NEAR(l * l + r * r, 2.f, 2e-2f) << "pan " << pan;
        // Comparing the two truth values checks both directions at once: right louder for a
        // positive pan, and not louder for a negative one.
        EXPECT_EQ(l<r, pan> 0.f) << "pan " << pan;
    }
}

TEST(BusBlock, LevelIsTheCubeOfTheFaderAndUnityLeavesSamplesUntouched)
{
    // Pan stays at 0, whose gain is 1, so only the fader shows. 0.5³ = 0.125, and 1.2³ = 1.728
    // shows that a fader above 1 amplifies instead of stopping at unity.
    for (const auto [level, gain] :
         {std::pair{0.5f, 0.125f}, std::pair{0.f, 0.f}, std::pair{1.2f, 1.728f}})
    {
        Bus::BusSendStorage s;
        s.level = level;
        const auto [l, r] = gainsFor(s);
        EXPECT_NEAR(l, gain, 1e-6f) << level;
        EXPECT_NEAR(r, gain, 1e-6f) << level;
    }

    // Pan 0 and level 1 copy arbitrary samples bit for bit.
    std::mt19937 rng{7};
    std::uniform_real_distribution<float> dist{-1.f, 1.f};
    test::Block in;
    for (auto& c : in)
        for (auto& v : c)
            v = dist(rng) * 1e-3f;
    Bus bus{3};
    bus.clearForBlock();
    test::feed(bus, in);
    bus.process();
    // The comparison is exact on purpose: a gain that is only nearly 1 would pass a tolerance but
    // alter the samples.
    EXPECT_EQ(test::outputOf(bus), in);
}

TEST(BusBlock, MuteSilencesUnlessTheBusIsAlsoSoloedAndSoloMutedAlwaysSilences)
{
    struct Case
    {
        bool mute, solo, soloMuted;
        bool plays;
    };
    for (const auto c : {Case{false, false, false, true}, Case{true, false, false, false},
                         Case{true, true, false, true}, Case{false, false, true, false},
                         Case{true, true, true, false}})
    {
        Bus bus{2};
        bus.busSendStorage.mute = c.mute;
        bus.busSendStorage.solo = c.solo;
        // This flag sits on the bus and not in its stored settings. It is set by hand because a
        // single bus has no set around it to work out whose solo silences it.
        bus.soloMuted = c.soloMuted;
        bus.clearForBlock();
        test::feed(bus, test::constantBlock(0.5f, -0.5f));
        bus.process();
        EXPECT_EQ(test::peakOf(test::outputOf(bus)), c.plays ? 0.5f : 0.f)
            << c.mute << c.solo << c.soloMuted;
    }
}

TEST(BusBlock, EffectSlotsRunInOrderOnlyWhileActive)
{
    // Declared before the bus and so destroyed after it, the registration outlives the effects the
    // bus holds. It also covers the last calls below, so those fail for their slot number and not
    // for an unknown type.
    test::TestDelayRegistration registration;
    Bus bus{1};
    bus.setBusEffectType(nullptr, 0, test::testDelayType);
    bus.setBusEffectType(nullptr, 2, test::testDelayType);
    ASSERT_TRUE(bus.busEffects[0] && bus.busEffects[2]);
    EXPECT_EQ(bus.busEffectStorage[0].type, test::testDelayType);
    EXPECT_EQ(bus.busEffectStorage[2].params[0], 40.f) << "a new effect takes its defaults";
    bus.busEffectStorage[0].params[0] = 3.f;
    bus.busEffectStorage[2].params[0] = 5.f;

    // An impulse comes out after both delays; switching slot 2 off leaves slot 0's delay only.
    auto impulseAt = [&](bool slot2Active)
    {
        bus.busEffectStorage[2].isActive = slot2Active;
        // Both effects start anew for each measurement, so the second does not depend on what the
        // first left in them.
        bus.busEffects[0]->initialize(false);
        bus.busEffects[2]->initialize(false);
        bus.clearForBlock();
        auto in = test::constantBlock(0.f, 0.f);
        in[0][0] = 1.f;
        test::feed(bus, in);
        bus.process();
        const auto out = test::outputOf(bus);
        // If no sample is exactly 1, the search ends at the block's size, 16, which matches
        // neither expectation. The delays are short enough for their sum to fall inside this
        // single block.
        return static_cast<int>(std::find(out[0].begin(), out[0].end(), 1.f) - out[0].begin());
    };
    // 3 + 5 = 8 samples with both slots running, 3 with slot 0 alone.
    EXPECT_EQ(impulseAt(true), 8);
    EXPECT_EQ(impulseAt(false), 3);

    // A type that builds nothing and type none leave the slot empty.
    {
        test::UnbuiltTypeRegistration unbuilt;
        bus.setBusEffectType(nullptr, 2, test::unbuiltType);
    }
    // Slot 2 held a working delay until this change, so finding it empty shows that the old effect
    // goes even when no new one can be built.
    EXPECT_FALSE(bus.busEffects[2]);
    bus.setBusEffectType(nullptr, 0, engine::AvailableBusEffects::none);
    EXPECT_FALSE(bus.busEffects[0]);
    EXPECT_EQ(bus.busEffectStorage[0].type, engine::AvailableBusEffects::none);
    // By now both used slots are empty, so an effect found by the scan below could only come from
    // these two calls.
    bus.setBusEffectType(nullptr, 4, test::testDelayType); // no such slot
    bus.setBusEffectType(nullptr, -1, test::testDelayType);
    EXPECT_TRUE(std::none_of(bus.busEffects.begin(), bus.busEffects.end(),
                             [](const auto& e) { return e != nullptr; }));
}

TEST(BusBlock, EffectsFollowTheirBusWhenItMovesAndHearTheSampleRate)
{
    test::TestDelayRegistration registration;
    Bus bus{4};
    // The rate is set before the effect exists, to check that a newly built effect takes over the
    // rate of its bus.
    bus.setSampleRate(48000.0);
    bus.setBusEffectType(nullptr, 1, test::testDelayType);
    EXPECT_EQ(bus.busEffects[1]->sampleRate, 48000.0);

    // Each effect points at its storage inside the bus. A move has to point it at the new bus's
    // storage, or it would go on reading the old one.
    Bus moved{std::move(bus)};
    // Written after the move: an effect still reading the old storage would report the default
    // tail of 40, not 2.
    moved.busEffectStorage[1].params[0] = 2.f;
    EXPECT_EQ(moved.busEffects[1]->storage, &moved.busEffectStorage[1]);
    EXPECT_EQ(moved.busEffects[1]->tailLength(), 2u);

    // The counter is static, so it is reset to leave out earlier notifications. Setting the same
    // rate twice must notify the effect only once.
    test::TestDelayEffect::rateNotifications = 0;
    moved.setSampleRate(96000.0);
    moved.setSampleRate(96000.0);
    EXPECT_EQ(test::TestDelayEffect::rateNotifications, 1);
    EXPECT_EQ(moved.busEffects[1]->sampleRate, 96000.0);
    EXPECT_EQ(moved.busEffects[1]->sampleRateInv, 1.0 / 96000.0);
}

TEST(BusMeter, FollowsTheBlockPeakEvenWhenItsFirstSampleIsSilent)
{
    Bus bus{1};
    bus.vuFalloff = 0.5f;
    auto in = test::constantBlock(0.f, 0.f);
    // The meter follows magnitude, so -0.8 reads as 0.8. The right channel's peak sits in the
    // block's last sample, so the scan has to reach the end.
    in[0][9] = -0.8f;
    in[1][15] = 0.3f;
    bus.clearForBlock();
    test::feed(bus, in);
    bus.process();
    EXPECT_FLOAT_EQ(bus.vuLevel[0], 0.8f);
    EXPECT_FLOAT_EQ(bus.vuLevel[1], 0.3f);

    // Silence decays the meter by the falloff per block; a louder block lifts it again.
    bus.clearForBlock();
    bus.process();
    EXPECT_FLOAT_EQ(bus.vuLevel[0], 0.4f);
    EXPECT_FLOAT_EQ(bus.vuLevel[1], 0.15f);
    bus.clearForBlock();
    test::feed(bus, test::constantBlock(0.1f, 0.9f));
    bus.process();
    // The meter takes the larger of the decayed level and the new peak. On the left 0.4 x 0.5 =
    // 0.2 beats 0.1; on the right 0.9 beats 0.15 x 0.5 = 0.075.
    EXPECT_FLOAT_EQ(bus.vuLevel[0], 0.2f);
    EXPECT_FLOAT_EQ(bus.vuLevel[1], 0.9f);
}

TEST(BusMeter, DecayedLevelIsLimitedToTwo)
{
    Bus bus{1};
    // A falloff of 1 removes the decay, so the drop from 5 to 2 comes from the limit alone. The
    // limit acts on the level carried over, not on a fresh peak, which still reads 5.
    bus.vuFalloff = 1.f;
    bus.clearForBlock();
    test::feed(bus, test::constantBlock(5.f, 5.f));
    bus.process();
    EXPECT_FLOAT_EQ(bus.vuLevel[0], 5.f);
    bus.clearForBlock();
    bus.process();
    EXPECT_FLOAT_EQ(bus.vuLevel[0], 2.f);
    EXPECT_FLOAT_EQ(bus.vuLevel[1], 2.f);
}

// A falling meter over silent blocks reads the same, and the blocks hold the same bits, whether
// the step is told that its block holds the clear's zeros or finds out by running: with every
// setting that could turn the zeros into something else (a negative level makes them -0, an
// effect rings on, a send keeps its taps).
TEST(BusMeter, FallsAlikeOverTheClearsZerosKnownOrNot)
{
    test::TestDelayRegistration registration;
    struct Case
    {
        const char* name;
        float pan, level;
        bool mute, effect, sends;
        bool skips; // whether the known zeros spare the passes
    };
    // A gain of zero or more leaves +0 as +0, so the passes can be spared. Level -0.5 gives the
    // gain -0.125, and 0 x -0.125 is -0, which has different bits.
    for (const auto c : {Case{"plain", 0.f, 1.f, false, false, false, true},
                         Case{"panned", 0.6f, 1.f, false, false, false, true},
                         Case{"quiet", 0.f, 0.5f, false, false, false, true},
                         Case{"negative level", 0.f, -0.5f, false, false, false, false},
                         Case{"level 0", 0.f, 0.f, false, false, false, true},
                         Case{"not a pan", std::nanf(""), 1.f, false, false, false, false},
                         Case{"muted", -0.3f, 1.f, true, false, false, true},
                         Case{"delay", 0.f, 1.f, false, true, false, false},
                         Case{"sends", 0.f, 1.f, false, false, true, false}})
    {
        std::array<Bus, 2> buses{Bus{1}, Bus{1}};
        for (auto& bus : buses)
        {
            bus.vuFalloff = 0.7f;
            bus.busSendStorage.pan = c.pan;
            bus.busSendStorage.level = c.level;
            bus.busSendStorage.mute = c.mute;
            // hasSends is set by hand because the settings are written straight into the bus, not
            // through a set that would derive it from the send levels.
            bus.busSendStorage.supportsSends = bus.busSendStorage.hasSends = c.sends;
            if (c.effect)
            {
                bus.setBusEffectType(nullptr, 1, test::testDelayType);
                // Set after the type, since choosing a type writes the defaults. At 20 samples the
                // delay is longer than a block, so the echo reaches into the silent blocks.
                bus.busEffectStorage[1].params[0] = 20.f;
            }
        }
        bool skipped{false};
        // Two blocks of sine, then 88 silent ones: at 0.7 per block a peak of 0.9 falls to about
        // 2e-14, which leaves room for the whole fall and for blocks after it.
        for (int block = 0; block < 90; ++block)
        {
            std::array<bool, 2> ran{};
            for (std::size_t k = 0; k < 2; ++k)
            {
                auto& bus = buses[k];
                bus.clearWrittenForBlock();
                if (block < 2)
                    test::feed(bus, test::sineBlock(block, 0.01, 0.9f));
                // The first bus gets no hint and the second is told. The flag is read after the
                // feeding, because a claim of zeros made before it would not hold for the fed
                // blocks.
                ran[k] = k == 0 ? bus.process() : bus.process(bus.outputCleared);
            }
            const auto& [a, b] = buses;
            SCOPED_TRACE(testing::Message() << c.name << ", block " << block);
            ASSERT_EQ(ran[0], ran[1]);
            // Bytes are compared because == would take -0 for 0 and would call two equal NaNs
            // different.
            ASSERT_EQ(std::memcmp(a.output, b.output, sizeof a.output), 0);
            ASSERT_EQ(std::memcmp(a.vuLevel, b.vuLevel, sizeof a.vuLevel), 0);
            ASSERT_EQ(a.silentSamples, b.silentSamples);
            ASSERT_EQ(a.tailSamples, b.tailSamples);
            ASSERT_EQ(a.resting, b.resting);
            // One spared block is enough to set this, so a case that expects false must run its
            // passes in every block that steps.
            skipped = skipped || (ran[1] && b.zerosCarried);
        }
        EXPECT_EQ(skipped, c.skips) << c.name;
        if (!std::isnan(c.pan))
            EXPECT_LT(buses[1].vuLevel[0], Bus::silenceThreshold) << c.name << ": the meter fell";
    }
}

// Amplitude (RMS times the square root of 2) of a unit sine fed at twice the rate, measured
// after the decimator settled.
float decimatedLevel(double cyclesPerHighRateSample)
{
    Bus bus{1};
    double sumOfSquares{0.0};
    int count{0};
    for (int block = 0; block < 64; ++block)
    {
        bus.clearForBlock();
        // Two consecutive blocks of the sine fill one double-length input, so the phase runs on
        // without a jump, within the block and into the next one.
        const auto first = test::sineBlock(2 * block, cyclesPerHighRateSample);
        const auto second = test::sineBlock(2 * block + 1, cyclesPerHighRateSample);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < engine::blockSize; ++i)
            {
                bus.oversampledInput[c][i] = first[0][static_cast<std::size_t>(i)];
                bus.oversampledInput[c][i + engine::blockSize] =
                    second[0][static_cast<std::size_t>(i)];
            }
        // The samples were written straight into the array, so the flags that announce them have
        // to be set here as well.
        bus.hasOversampledInput = true;
        bus.inputSilent = false;
        bus.process();
        // The first 32 blocks let the filter settle; the other 32 give 512 samples.
        if (block < 32)
            continue;
        for (auto v : bus.output[0])
        {
            sumOfSquares += double{v} * v;
            ++count;
        }
    }
    // A unit sine has a mean square of 0.5, so this returns 1 for it. The 512 samples hold about
    // 10.7 periods of 1 kHz, not a whole number, and the 0.01 tolerance below covers the small
    // error.
    return static_cast<float>(std::sqrt(2.0 * sumOfSquares / count));
}

TEST(BusDecimation, DoubleRateInputKeepsThePassbandAndRejectsWhatWouldAlias)
{
    // At 96 kHz into 48 kHz: 1 kHz and 15 kHz pass, 30 kHz and 40 kHz are removed.
    EXPECT_NEAR(decimatedLevel(1000.0 / 96000.0), 1.f, 0.01f);
    EXPECT_NEAR(decimatedLevel(15000.0 / 96000.0), 1.f, 0.01f);
    // Unfiltered, 30 kHz would fold to 48 - 30 = 18 kHz and 40 kHz to 8 kHz. The level is measured
    // over all frequencies, so a folded tone would count in full.
    EXPECT_LT(decimatedLevel(30000.0 / 96000.0), 1e-3f);
    EXPECT_LT(decimatedLevel(40000.0 / 96000.0), 1e-4f);
}

TEST(BusDecimation, StateIsClearedWhenDoubleRateInputReturns)
{
    // A loud double-rate block, a block without, then silence at double rate: nothing of the
    // first block rings into the third.
    Bus bus{1};
    bus.clearForBlock();
    for (auto& c : bus.oversampledInput)
        std::fill(std::begin(c), std::end(c), 1.f);
    bus.hasOversampledInput = true;
    bus.inputSilent = false;
    bus.process();
    bus.clearForBlock();
    // Nothing is fed here, but the block is marked as not silent, so that it counts as a block
    // with input that has no double-rate part.
    bus.inputSilent = false;
    bus.process();
    bus.clearForBlock();
    bus.hasOversampledInput = true;
    bus.inputSilent = false;
    bus.process();
    // Exactly 0 is expected, so even a faint remainder of the first block in the filter would
    // show.
    EXPECT_EQ(test::peakOf(test::outputOf(bus)), 0.f);
}

TEST(BusNames, LabelsOfAddresses)
{
    struct Case
    {
        std::int16_t address;
        const char* lower;
        const char* upper;
    };
    // Aux numbers are the address minus 16, so 17 is Aux 1, and their upper-case form has no
    // space. Address -1 takes the caller's text as given, -2 is the error label, and another
    // negative address still reads as a bus number.
    for (const auto& c :
         {Case{0, "Main", "MAIN"}, Case{7, "Bus 7", "BUS 7"}, Case{16, "Bus 16", "BUS 16"},
          Case{17, "Aux 1", "AUX1"}, Case{19, "Aux 3", "AUX3"}, Case{-2, "Error", "ERR"},
          Case{-1, "Part Output", "PART"}, Case{-5, "Bus -5", "BUS -5"}})
    {
        EXPECT_EQ(Bus::busNameFor(c.address, "Part Output", false), c.lower);
        EXPECT_EQ(Bus::busNameFor(c.address, "PART", true), c.upper);
    }
}
} // namespace
