// The 21 buses of a patch together: defaults, sends and their tap points, routing into the main
// bus and the further outputs, solo, sleep and wake, addresses from outside, and a block that
// allocates nothing.
#include <gtest/gtest.h>

#include "../support/audio_allocation_counter.h"
#include "bus_test_support.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using namespace klvn;
using engine::Bus;
using Busses = engine::Patch::Busses;

namespace
{
constexpr std::int16_t aux(int n)
{
    return static_cast<std::int16_t>(16 + n);
}

struct BusSet : ::testing::Test
{
    test::TestDelayRegistration registration;
    std::unique_ptr<Busses> owned{std::make_unique<Busses>()};
    Busses& busses{*owned};

    Bus::BusSendStorage sendsOf(std::int16_t address)
    {
        return busses.busByAddress(address).busSendStorage;
    }
    void set(std::int16_t address, const Bus::BusSendStorage& s)
    {
        busses.setBusSendStorage(address, s);
    }
    /// A set in which every bus holds a switched-off effect in its last slot, which changes no
    /// sample but keeps any bus from counting as at rest: every bus is cleared and steps in
    /// every block.
    static std::unique_ptr<Busses> neverResting()
    {
        auto set = std::make_unique<Busses>();
        set->forEachBus(
            [](Bus& b)
            {
                b.setBusEffectType(nullptr, 3, test::testDelayType);
                b.busEffectStorage[3].isActive = false;
            });
        return set;
    }
    /// Every plug-in output, meter, silence count, tail and meter publication of two sets the
    /// same; the publications are then taken. The sets are read without waking them.
    static void expectSameBlock(Busses& left, Busses& right)
    {
        const Busses& l = left;
        const Busses& r = right;
        for (int k = 0; k < Busses::numPluginOutputs; ++k)
            ASSERT_EQ(test::pluginOutput(l, k), test::pluginOutput(r, k)) << k;
        for (std::int16_t a = 0; a < Busses::numBusses; ++a)
        {
            ASSERT_EQ(l.busByAddress(a).vuLevel[0], r.busByAddress(a).vuLevel[0]) << a;
            ASSERT_EQ(l.busByAddress(a).vuLevel[1], r.busByAddress(a).vuLevel[1]) << a;
            ASSERT_EQ(l.busByAddress(a).silentSamples, r.busByAddress(a).silentSamples) << a;
            ASSERT_EQ(l.busByAddress(a).tailSamples, r.busByAddress(a).tailSamples) << a;
            ASSERT_EQ(l.busByAddress(a).upstreamTail, r.busByAddress(a).upstreamTail) << a;
        }
        ASSERT_EQ(left.levelsToPublish, right.levelsToPublish);
        left.levelsToPublish = right.levelsToPublish = 0;
    }
    /// The buses a block visits while they are awake: the main bus, the part buses in use and
    /// the aux buses.
    static std::uint32_t visitedWhenAwake(const Busses& set)
    {
        return 1 | set.usedPartBusses << 1 | Busses::auxBits << Busses::firstAuxAddress;
    }
    /// One block: sources write `inputs` (address, block), then the buses run.
    void block(std::initializer_list<std::pair<std::int16_t, test::Block>> inputs = {})
    {
        busses.clearForBlock();
        for (const auto& [address, b] : inputs)
            test::feed(busses, address, b);
        busses.processBusses();
    }
};

TEST_F(BusSet, FreshSetHasItsAddressesAndDefaults)
{
    int expected{0};
    busses.forEachBus(
        [&](const Bus& b)
        {
            EXPECT_EQ(b.address, expected);
            EXPECT_EQ(&busses.busByAddress(static_cast<std::int16_t>(expected)), &b);
            EXPECT_EQ(b.busSendStorage.supportsSends, expected >= 1 && expected <= 16);
            EXPECT_FALSE(b.busSendStorage.hasSends);
            for (auto l : b.busSendStorage.auxLocation)
                EXPECT_EQ(l, Bus::BusSendStorage::post_vca);
            EXPECT_EQ(b.busSendStorage.level, 1.f);
            EXPECT_EQ(b.busSendStorage.pan, 0.f);
            for (const auto& slot : b.busEffectStorage)
            {
                EXPECT_EQ(slot.type, engine::AvailableBusEffects::none);
                EXPECT_TRUE(slot.isActive);
            }
            EXPECT_TRUE(b.inputSilent);
            ++expected;
        });
    EXPECT_EQ(expected, 21);
    for (std::size_t k = 0; k < busses.usedOutputs.size(); ++k)
        EXPECT_EQ(busses.usedOutputs[k], k == 0);
    for (auto r : busses.outputRouting)
        EXPECT_EQ(r, 0);
}

TEST_F(BusSet, AddressesOutsideTheSetNameTheMainBus)
{
    for (std::int16_t address : {-1, -2, -3, 21, 100, 32767, -32768})
        EXPECT_EQ(&busses.busByAddress(address), &busses.mainBus) << address;

    block({{999, test::constantBlock(0.25f, 0.25f)}});
    EXPECT_EQ(test::peakOf(test::pluginOutput(busses, 0)), 0.25f);
    for (std::size_t a = 1; a < busses.busUsed.size(); ++a)
        EXPECT_FALSE(busses.busUsed[a]);
}

TEST_F(BusSet, PartBusesMixIntoTheMainBusWithTheirOwnAndTheMainFader)
{
    auto s = sendsOf(3);
    s.level = 0.5f;
    set(3, s);
    auto m = sendsOf(0);
    m.level = 0.5f;
    set(0, m);
    block({{3, test::constantBlock(1.f, 1.f)}, {9, test::constantBlock(0.5f, 0.5f)}});
    EXPECT_NEAR(test::pluginOutput(busses, 0)[0][5], (0.125f + 0.5f) * 0.125f, 1e-7f);
}

TEST_F(BusSet, PluginOutputRoutingSendsABusToOneFurtherOutputOnly)
{
    auto s = sendsOf(5);
    s.pluginOutputBus = 3;
    set(5, s);
    EXPECT_TRUE(busses.usedOutputs[3]);
    EXPECT_EQ(busses.outputRouting[4], 3);

    block({{5, test::constantBlock(0.5f, -0.5f)}});
    for (int k = 0; k < Busses::numPluginOutputs; ++k)
        EXPECT_EQ(test::peakOf(test::pluginOutput(busses, k)), k == 3 ? 0.5f : 0.f) << k;
    EXPECT_EQ(test::pluginOutput(busses, 3)[1][0], -0.5f);

    // Aux 4 to output 20; a value naming no output is taken as the main bus.
    auto a = sendsOf(aux(4));
    a.pluginOutputBus = 20;
    set(aux(4), a);
    s.pluginOutputBus = 21;
    set(5, s);
    EXPECT_EQ(sendsOf(5).pluginOutputBus, 0);
    EXPECT_EQ(busses.outputRouting[4], 0);
    EXPECT_TRUE(busses.usedOutputs[20]);
    EXPECT_FALSE(busses.usedOutputs[3]);
    block({{5, test::constantBlock(0.5f, 0.5f)}, {aux(4), test::constantBlock(0.25f, 0.25f)}});
    EXPECT_EQ(test::peakOf(test::pluginOutput(busses, 0)), 0.5f);
    EXPECT_EQ(test::peakOf(test::pluginOutput(busses, 20)), 0.25f);

    // A routing entry written past the outputs by any path still indexes nothing outside them.
    busses.outputRouting[4] = 400;
    block({{5, test::constantBlock(0.5f, 0.5f)}});
    EXPECT_EQ(test::peakOf(test::pluginOutput(busses, 0)), 0.5f);
}

TEST_F(BusSet, SendsTapTheBusBeforeEffectsAfterEffectsAndAfterTheFader)
{
    // Part bus 2: a 40-sample delay, level 0.5 (gain 0.125), routed to output 1 so that the main
    // bus hears only the aux buses. Aux 1 taps pre_fx, aux 2 post_fx_pre_vca, aux 3 post_vca,
    // each routed to its own output.
    busses.busByAddress(2).setBusEffectType(nullptr, 0, test::testDelayType);
    auto s = sendsOf(2);
    s.level = 0.5f;
    s.pluginOutputBus = 1;
    s.auxLocation = {Bus::BusSendStorage::pre_fx, Bus::BusSendStorage::post_fx_pre_vca,
                     Bus::BusSendStorage::post_vca, Bus::BusSendStorage::post_vca};
    s.sendLevels = {1.f, 1.f, 0.5f, 0.f};
    set(2, s);
    EXPECT_TRUE(sendsOf(2).hasSends);
    for (int n = 1; n <= 3; ++n)
    {
        auto a = sendsOf(aux(n));
        a.pluginOutputBus = static_cast<std::uint16_t>(1 + n);
        set(aux(n), a);
    }

    std::vector<float> direct, pre, post, postVca;
    for (int b = 0; b < 8; ++b)
    {
        auto in = test::constantBlock(0.f, 0.f);
        if (b == 0)
            in[0][0] = in[1][0] = 1.f;
        block({{2, in}});
        for (int i = 0; i < engine::blockSize; ++i)
        {
            direct.push_back(test::pluginOutput(busses, 1)[0][static_cast<std::size_t>(i)]);
            pre.push_back(test::pluginOutput(busses, 2)[0][static_cast<std::size_t>(i)]);
            post.push_back(test::pluginOutput(busses, 3)[0][static_cast<std::size_t>(i)]);
            postVca.push_back(test::pluginOutput(busses, 4)[0][static_cast<std::size_t>(i)]);
        }
    }
    auto impulse = [](const std::vector<float>& x)
    {
        std::vector<std::pair<std::size_t, float>> nonZero;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.f)
                nonZero.emplace_back(i, x[i]);
        return nonZero;
    };
    using Impulse = std::vector<std::pair<std::size_t, float>>;
    EXPECT_EQ(impulse(direct), (Impulse{{40, 0.125f}}));
    EXPECT_EQ(impulse(pre), (Impulse{{0, 1.f}}));
    EXPECT_EQ(impulse(post), (Impulse{{40, 1.f}}));
    EXPECT_EQ(impulse(postVca), (Impulse{{40, 0.0625f}}));
    EXPECT_EQ(test::peakOf(test::pluginOutput(busses, 0)), 0.f);
    EXPECT_FALSE(busses.busUsed[aux(4)]) << "a send at level 0 does not use its aux bus";
}

TEST_F(BusSet, SoloOnAnAuxBusSilencesTheOtherBusesButNotTheirEarlyTaps)
{
    // Part bus 1 sends pre_fx to aux 1 and post_fx_pre_vca to aux 2; aux 2 is soloed.
    auto s = sendsOf(1);
    s.auxLocation[0] = Bus::BusSendStorage::pre_fx;
    s.auxLocation[1] = Bus::BusSendStorage::post_fx_pre_vca;
    s.sendLevels = {1.f, 0.5f, 0.f, 0.f};
    set(1, s);
    auto a = sendsOf(aux(2));
    a.solo = true;
    set(aux(2), a);

    busses.forEachBus([](const Bus& b)
                      { EXPECT_EQ(b.soloMuted, b.address != 0 && b.address != 18); });
    block({{1, test::constantBlock(1.f, 1.f)},
           {4, test::constantBlock(1.f, 1.f)},
           {0, test::constantBlock(0.25f, 0.25f)}});
    // Only aux 2's half of part bus 1 and the main bus's own input are heard.
    EXPECT_FLOAT_EQ(test::pluginOutput(busses, 0)[0][3], 0.75f);
    EXPECT_EQ(test::peakOf(test::outputOf(busses.busByAddress(aux(1)))), 0.f);

    // Soloing the main bus means nothing; clearing the solo unmutes everything.
    a.solo = false;
    set(aux(2), a);
    auto m = sendsOf(0);
    m.solo = true;
    set(0, m);
    busses.forEachBus([](const Bus& b) { EXPECT_FALSE(b.soloMuted); });
}

TEST_F(BusSet, BusSleepsOnlyAfterItsEffectTailAndMetersDecayedAndWakesAtOnce)
{
    // Part bus 6 with a 100-sample delay: an impulse in block 0, then nothing. Its echo leaves in
    // block 6; the silent run then has to pass the 100-sample tail (block 14 with a meter that
    // drops at once), and with a slow meter also the meter's decay below 1e-10.
    for (const auto [falloff, expectedSleep] : {std::pair{0.f, 14}, std::pair{0.5f, 41}})
    {
        busses.reset();
        busses.forEachBus([f = falloff](Bus& b) { b.vuFalloff = f; });
        auto& part = busses.busByAddress(6);
        part.setBusEffectType(nullptr, 0, test::testDelayType);
        part.busEffectStorage[0].params[0] = 100.f;
        auto& delay = test::testDelayIn(part, 0);

        std::vector<float> mainOut;
        int sleptFrom{-1};
        for (int b = 0; b < 60; ++b)
        {
            auto in = test::constantBlock(0.f, 0.f);
            in[0][0] = 1.f;
            const int calls = delay.processCalls;
            block(b == 0 ? std::initializer_list<std::pair<std::int16_t, test::Block>>{{6, in}}
                         : std::initializer_list<std::pair<std::int16_t, test::Block>>{});
            const bool ran = delay.processCalls != calls;
            if (!ran && sleptFrom < 0)
                sleptFrom = b;
            EXPECT_EQ(ran, sleptFrom < 0)
                << "a sleeping bus stays asleep without input, block " << b;
            for (auto v : busses.mainBus.output[0])
                mainOut.push_back(v);
        }
        EXPECT_EQ(mainOut[100], 1.f) << falloff;
        EXPECT_EQ(sleptFrom, expectedSleep) << falloff;

        // One live sample wakes it in the same block; its echo comes 100 samples later.
        auto in = test::constantBlock(0.f, 0.f);
        in[1][15] = 0.5f;
        const int calls = delay.processCalls;
        block({{6, in}});
        EXPECT_EQ(delay.processCalls, calls + 1);
        EXPECT_EQ(part.silentSamples, 0u);
        for (int b = 0; b < 7; ++b)
            block();
        EXPECT_EQ(busses.mainBus.output[1][3], 0.5f) << falloff;
    }
}

TEST_F(BusSet, SignalReachingTheMainBusOnlyThroughAnAuxBusWakesIt)
{
    busses.forEachBus([](Bus& b) { b.vuFalloff = 0.f; });
    auto m = sendsOf(0);
    m.level = 0.5f;
    set(0, m);
    for (int b = 0; b < 10; ++b)
        block(); // every bus has fallen asleep
    block({{aux(1), test::constantBlock(1.f, 1.f)}});
    EXPECT_EQ(test::pluginOutput(busses, 0)[0][0], 0.125f) << "the main fader applies";
    EXPECT_EQ(busses.mainBus.vuLevel[0], 0.125f);
}

TEST_F(BusSet, SleepingPartBusSendsNothingFromItsLastTaps)
{
    // Part bus 1 is muted, runs a 40-sample delay and sends its post-effect signal to aux 1:
    // when its input stops, the aux bus hears the 40-sample tail and then silence.
    busses.forEachBus([](Bus& b) { b.vuFalloff = 0.f; });
    auto& part = busses.busByAddress(1);
    part.setBusEffectType(nullptr, 0, test::testDelayType);
    auto s = sendsOf(1);
    s.mute = true;
    s.auxLocation[0] = Bus::BusSendStorage::post_fx_pre_vca;
    s.sendLevels[0] = 1.f;
    set(1, s);

    std::vector<float> mainOut;
    for (int b = 0; b < 40; ++b)
    {
        if (b < 10)
            block({{1, test::constantBlock(1.f, 1.f)}});
        else
            block();
        for (auto v : busses.mainBus.output[0])
            mainOut.push_back(v);
    }
    const auto stop = std::size_t{10 * engine::blockSize};
    for (std::size_t i = 40; i < stop + 40; ++i)
        ASSERT_EQ(mainOut[i], 1.f) << i;
    for (std::size_t i = stop + 40; i < mainOut.size(); ++i)
        ASSERT_EQ(mainOut[i], 0.f) << i;
    EXPECT_LT(test::testDelayIn(part, 0).processCalls, 20) << "the part bus went to sleep";
}

TEST_F(BusSet, SendSwitchedOnWhilePartBusRingsOutReachesItsOutputThroughASleepingAuxBus)
{
    // Aux 1 ran long enough on its meter for its silent count to pass the part bus's tail, so it
    // keeps sleeping when part bus 1 (muted, 40-sample delay) starts sending it the echo of an
    // impulse: the sleeping aux bus still passes on what the send added, in the echo's block,
    // and its output is silent again the block after.
    for (const int output : {0, 3})
    {
        SCOPED_TRACE(output);
        busses.reset();
        busses.forEachBus([](Bus& b) { b.vuFalloff = 0.f; });
        busses.busByAddress(aux(1)).vuFalloff = 0.5f;
        auto a = sendsOf(aux(1));
        a.pluginOutputBus = static_cast<std::uint16_t>(output);
        set(aux(1), a);
        auto& part = busses.busByAddress(1);
        part.setBusEffectType(nullptr, 0, test::testDelayType);
        auto s = sendsOf(1);
        s.mute = true;
        set(1, s);

        block({{aux(1), test::constantBlock(1.f, 1.f)}});
        for (int b = 0; b < 60; ++b)
            block();
        auto impulse = test::constantBlock(0.f, 0.f);
        impulse[0][0] = 1.f;
        block({{1, impulse}});
        s.auxLocation[0] = Bus::BusSendStorage::post_fx_pre_vca;
        s.sendLevels[0] = 1.f;
        set(1, s);
        for (int b = 0; b < 4; ++b)
        {
            block();
            const auto out = test::pluginOutput(busses, output);
            for (std::size_t i = 0; i < engine::blockSize; ++i)
                ASSERT_EQ(out[0][i], b == 1 && i == 8 ? 1.f : 0.f) << "block " << b << " " << i;
            EXPECT_EQ(test::peakOf(test::pluginOutput(busses, output == 0 ? 3 : 0)), 0.f);
        }
    }
}

TEST_F(BusSet, BusesLeftAloneWhileTheyRestSoundAsBusesThatStepEveryBlock)
{
    // The same blocks through a set whose buses rest and one whose buses never do. Buses fall
    // quiet and resume: part bus 2 (to output 2)
    // switches on a send into aux 2 while aux 2 and the main bus rest, aux 3 gets a delay while
    // it rests and then an impulse, part bus 4 (to output 5) stops and starts again, and a
    // block added into the main bus after its step (as the preview voice adds) is cleared.
    Busses& resting = busses;
    auto owner = neverResting();
    Busses& stepping = *owner;
    std::array<Busses*, 2> sets{&resting, &stepping};
    for (auto* set : sets)
    {
        set->forEachBus([](Bus& b) { b.vuFalloff = 0.5f; });
        auto two = set->busByAddress(2).busSendStorage;
        two.pluginOutputBus = 2;
        set->setBusSendStorage(2, two);
        auto four = set->busByAddress(4).busSendStorage;
        four.pluginOutputBus = 5;
        set->setBusSendStorage(4, four);
    }

    auto impulse = test::constantBlock(0.f, 0.f);
    impulse[0][3] = 1.f;
    impulse[1][9] = -0.5f;
    for (int b = 0; b < 160; ++b)
    {
        SCOPED_TRACE(b);
        const auto sine = test::sineBlock(b, 0.013, 0.25f);
        for (auto* set : sets)
        {
            if (b == 80)
            {
                auto two = set->busByAddress(2).busSendStorage;
                two.sendLevels[1] = 0.5f;
                set->setBusSendStorage(2, two);
            }
            if (b == 90)
            {
                auto& three = set->busByAddress(aux(3));
                auto staged = three.busEffectStorage[0];
                auto delay = three.prepareBusEffect(nullptr, test::testDelayType, staged);
                staged.params[0] = 200.f;
                delay->initialize(false);
                EXPECT_FALSE(three.installBusEffect(0, std::move(delay), staged));
            }
            set->clearForBlock();
            if (b < 12 || (b >= 70 && b < 75))
                test::feed(*set, 1, sine);
            if (b < 120)
                test::feed(*set, 2, sine);
            if (b == 100)
                test::feed(*set, aux(3), impulse);
            if ((b >= 5 && b < 15) || (b >= 130 && b < 140))
                test::feed(*set, 4, impulse);
            set->processBusses();
            if (b == 65 || b == 66)
            {
                for (auto& channel : set->mainBus.output)
                    for (auto& v : channel)
                        v += 0.125f;
                set->mainBus.outputCleared = false;
                set->wake(0);
            }
        }
        if (b == 64)
        {
            EXPECT_TRUE(resting.mainBus.resting && resting.auxBusses[1].resting);
            EXPECT_EQ(resting.awakeBusses & (1 | Busses::addressBit(aux(2))), 0u)
                << "resting buses are left out of the block";
        }
        expectSameBlock(resting, stepping);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(test::testDelayIn(resting.busByAddress(aux(3)), 0).processCalls, 0);
    EXPECT_EQ(test::testDelayIn(resting.busByAddress(aux(3)), 0).processCalls,
              test::testDelayIn(stepping.busByAddress(aux(3)), 0).processCalls);
    EXPECT_TRUE(resting.busByAddress(aux(4)).resting) << "an unfed bus without effects rests";
}

TEST_F(BusSet, RestingBusesLeftOutOfTheBlockWakeForEachKindOfEvent)
{
    // The same blocks and edits through a set whose buses rest and one whose buses never do.
    // Between events every bus of the first set in use falls to rest and leaves the block's
    // visits; each event must bring back what it changes. Edits come before the block starts,
    // as the engine's audio halves and stopped-audio edits do; sources write during the block.
    Busses& resting = busses;
    auto owner = neverResting();
    Busses& stepping = *owner;
    std::array<Busses*, 2> sets{&resting, &stepping};
    for (auto* set : sets)
        set->forEachBus([](Bus& b) { b.vuFalloff = 0.5f; });

    const auto impulse = [](float v)
    {
        auto b = test::constantBlock(0.f, 0.f);
        b[0][3] = v;
        b[1][11] = -v;
        return b;
    };
    std::array<float, 2 * engine::blockSize> doubleRate{};
    doubleRate[5] = 0.75f;
    // Blocks after which every bus of the first set has left the visits.
    constexpr int quiet{60};
    struct Event
    {
        const char* name;
        std::int16_t woken; // a bus the event wakes, out of the visits just before it
        std::function<void(Busses&)> edit;   // before the block
        std::function<void(Busses&)> during; // after the block's clear
        std::function<void(Busses&)> after;  // after the buses ran
    };
    const auto feed = [&](std::int16_t address, float v)
    { return [&, address, v](Busses& set) { test::feed(set, address, impulse(v)); }; };
    const auto sendStorage = [](std::int16_t address, auto change)
    {
        return [address, change](Busses& set)
        {
            auto s = std::as_const(set).busByAddress(address).busSendStorage;
            change(s);
            set.setBusSendStorage(address, s);
        };
    };
    // The effects come last: a bus holding one never rests, nor does the main bus it feeds.
    const std::vector<Event> events{
        {"source", 1, {}, feed(1, 0.5f), {}},
        {"double-rate source",
         3,
         {},
         [&](Busses& set) { set.addOversampledToBus(3, doubleRate.data(), doubleRate.data()); },
         {}},
        {"send switched on",
         aux(1),
         sendStorage(1,
                     [](Bus::BusSendStorage& s)
                     {
                         s.sendLevels[0] = 0.5f;
                         s.auxLocation[0] = Bus::BusSendStorage::pre_fx;
                     }),
         feed(1, 0.25f),
         {}},
        {"level and pan",
         0,
         sendStorage(0,
                     [](Bus::BusSendStorage& s)
                     {
                         s.level = 0.8f;
                         s.pan = -0.3f;
                     }),
         feed(6, 0.5f),
         {}},
        {"output routing",
         7,
         sendStorage(7, [](Bus::BusSendStorage& s) { s.pluginOutputBus = 3; }),
         feed(7, 0.5f),
         {}},
        {"meter fall",
         9,
         [](Busses& set) { set.forEachBus([](Bus& b) { b.vuFalloff = 0.25f; }); },
         feed(9, 0.5f),
         {}},
        {"sample rate",
         2,
         [](Busses& set) { set.setSampleRate(44100.0, 1.0 / 44100.0); },
         feed(2, 0.5f),
         {}},
        {"added after the step",
         0,
         {},
         {},
         [](Busses& set)
         {
             // As the preview voice adds into the main bus after the buses ran.
             for (auto& channel : set.mainBus.output)
                 channel[2] += 0.5f;
             set.mainBus.outputCleared = false;
             set.wake(0);
         }},
        // A new effect on a bus that rested for a block longer than its tail runs on silence
        // until the tail has passed, moving only the silence count; no source wakes these.
        {"effect built",
         aux(2),
         [](Busses& set)
         { set.busByAddress(aux(2)).setBusEffectType(nullptr, 0, test::testDelayType); },
         {},
         {}},
        {"effect installed",
         aux(3),
         [](Busses& set)
         {
             auto& three = set.busByAddress(aux(3));
             auto staged = three.busEffectStorage[1];
             auto delay = three.prepareBusEffect(nullptr, test::testDelayType, staged);
             staged.params[0] = 30.f;
             delay->initialize(false);
             EXPECT_FALSE(three.installBusEffect(1, std::move(delay), staged));
         },
         {},
         {}},
        {"state read",
         aux(4),
         [](Busses& set)
         {
             // As the state reader writes the storages, then the effects are built from them.
             auto& slot = set.auxBusses[3].busEffectStorage[0];
             slot.type = test::testDelayType;
             slot.params[0] = 50.f;
             set.initializeAfterUnstream(nullptr);
         },
         {},
         {}},
        {"send into an effect's bus",
         5,
         sendStorage(5, [](Bus::BusSendStorage& s) { s.sendLevels[2] = 1.f; }),
         feed(5, 0.5f),
         {}},
        // Last, as it mutes every other bus.
        {"solo",
         8,
         sendStorage(8, [](Bus::BusSendStorage& s) { s.solo = true; }),
         feed(8, 0.5f),
         {}},
    };
    const auto firstWithEffects = static_cast<std::size_t>(
        std::find_if(events.begin(), events.end(),
                     [](const Event& e) { return std::string_view{e.name} == "effect built"; }) -
        events.begin());

    for (int b = 0; b < quiet * static_cast<int>(events.size() + 1); ++b)
    {
        SCOPED_TRACE(b);
        const bool eventBlock = b % quiet == 0 && b >= quiet;
        const Event* e = eventBlock ? &events[static_cast<std::size_t>(b / quiet - 1)] : nullptr;
        if (e)
        {
            SCOPED_TRACE(e->name);
            EXPECT_EQ(resting.awakeBusses & Busses::addressBit(e->woken), 0u);
            EXPECT_TRUE(std::as_const(resting).busByAddress(e->woken).restsUnchanged());
            // Until an effect is in place no bus in use is visited.
            if (static_cast<std::size_t>(b / quiet - 1) < firstWithEffects)
            {
                EXPECT_EQ(resting.awakeBusses & visitedWhenAwake(resting), 0u);
            }
        }
        for (auto* set : sets)
        {
            if (e && e->edit)
                e->edit(*set);
            set->clearForBlock();
            if (b == 0)
                for (std::int16_t a = 1; a <= 9; ++a)
                    test::feed(*set, a, impulse(1.f));
            if (e && e->during)
                e->during(*set);
            set->processBusses();
            if (e && e->after)
                e->after(*set);
        }
        expectSameBlock(resting, stepping);
        if (HasFatalFailure())
            return;
    }
    // The read built every effect afresh: aux 3's ran on what part bus 5 sent, aux 4's on its
    // new tail.
    for (const auto& [n, slot] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 0}})
    {
        const auto calls = test::testDelayIn(resting.auxBusses[n], slot).processCalls;
        EXPECT_EQ(calls, test::testDelayIn(stepping.auxBusses[n], slot).processCalls) << n;
        if (n > 1)
            EXPECT_GT(calls, 0) << n;
    }
}

TEST_F(BusSet, WakesAskedForFromAnotherThreadWhileBlocksRunChangeNothing)
{
    // A second thread asks for wakes the way the engine's other threads do (reaching buses by
    // address or all of them, and asking outright) while this set's blocks run; the blocks must
    // sound as a never-resting set's, whenever the requests land. Then, with every bus at rest,
    // one request from another thread brings its bus back into the next block's visits.
    Busses& resting = busses;
    auto owner = neverResting();
    Busses& stepping = *owner;
    std::array<Busses*, 2> sets{&resting, &stepping};
    for (auto* set : sets)
    {
        set->forEachBus([](Bus& b) { b.vuFalloff = 0.5f; });
        auto one = std::as_const(*set).busByAddress(1).busSendStorage;
        one.sendLevels[1] = 0.5f;
        set->setBusSendStorage(1, one);
    }
    constexpr int blocks{600};
    std::atomic<bool> done{false};
    int firstDifference{-1};
    std::thread audio(
        [&]
        {
            for (int b = 0; b < blocks && firstDifference < 0; ++b)
            {
                const auto sine = test::sineBlock(b, 0.021, 0.5f);
                for (auto* set : sets)
                {
                    set->clearForBlock();
                    if (b % 150 < 20)
                        test::feed(*set, 1, sine);
                    if (b % 200 == 90)
                        test::feed(*set, 4, sine);
                    set->processBusses();
                }
                const Busses& l = resting;
                const Busses& r = stepping;
                bool same = l.levelsToPublish == r.levelsToPublish;
                for (int k = 0; k < Busses::numPluginOutputs; ++k)
                    same = same && test::pluginOutput(l, k) == test::pluginOutput(r, k);
                for (std::int16_t a = 0; a < Busses::numBusses; ++a)
                    same = same && l.busByAddress(a).vuLevel[0] == r.busByAddress(a).vuLevel[0] &&
                           l.busByAddress(a).silentSamples == r.busByAddress(a).silentSamples;
                resting.levelsToPublish = stepping.levelsToPublish = 0;
                if (!same)
                    firstDifference = b;
            }
            done.store(true);
        });
    int requests{0};
    while (!done.load())
    {
        const auto a = static_cast<std::int16_t>(requests % Busses::numBusses);
        // Reads only what the block never writes.
        EXPECT_EQ(resting.busByAddress(a).address, a);
        resting.forEachBus([](const Bus& b) { EXPECT_NE(b.address, Bus::noAddress); });
        resting.requestWake(Busses::addressBit(aux(4)));
        ++requests;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(firstDifference, -1);

    for (int b = 0; b < 60; ++b)
        block();
    ASSERT_EQ(resting.awakeBusses & visitedWhenAwake(resting), 0u) << "every bus in use rests";
    std::thread([&] { resting.requestWake(Busses::addressBit(aux(3))); }).join();
    resting.clearForBlock();
    EXPECT_NE(resting.awakeBusses & Busses::addressBit(aux(3)), 0u);
    resting.processBusses();
    EXPECT_EQ(resting.awakeBusses & Busses::addressBit(aux(3)), 0u) << "and it rests again";
}

TEST_F(BusSet, ASetRestsWholeOnlyWhileABlockWouldChangeNothing)
{
    // A part bus routed to further output 3 rings out; the set rests whole once every bus in use
    // rests and output 3 holds zeros again, and only then.
    auto s = sendsOf(5);
    s.pluginOutputBus = 3;
    set(5, s);
    std::uint32_t levels{};
    const auto blockAtRest = [&](std::initializer_list<std::pair<std::int16_t, test::Block>> in)
    {
        block(in);
        levels |= busses.levelsToPublish;
        busses.levelsToPublish = 0;
        return busses.restsWhole();
    };
    EXPECT_FALSE(busses.restsWhole()) << "a fresh set visits every bus";
    EXPECT_FALSE(blockAtRest({{5, test::constantBlock(0.5f, -0.5f)}}));
    EXPECT_EQ(test::peakOf(test::pluginOutput(busses, 3)), 0.5f);
    int blocks{0};
    while (!blockAtRest({}) && blocks < 200)
        ++blocks;
    ASSERT_TRUE(busses.restsWhole()) << "the set came to rest";
    ASSERT_EQ(busses.writtenOutputs, 0u);
    for (int k = 0; k < Busses::numPluginOutputs; ++k)
        ASSERT_EQ(test::peakOf(test::pluginOutput(busses, k)), 0.f) << k;

    // At rest, a block leaves the set as it is: the same visits, outputs, meters and no
    // publication.
    const auto awake = busses.awakeBusses;
    levels = 0;
    EXPECT_TRUE(blockAtRest({}));
    EXPECT_EQ(busses.awakeBusses, awake);
    EXPECT_EQ(levels, 0u);

    // A wake asked for by another thread ends the rest until its bus has run again.
    std::thread([&] { busses.requestWake(Busses::addressBit(aux(2))); }).join();
    EXPECT_FALSE(busses.restsWhole());
    EXPECT_TRUE(blockAtRest({}));

    // A source writing into a bus ends it too, and output 3 keeps the set from resting until
    // its block is cleared.
    EXPECT_FALSE(blockAtRest({{5, test::constantBlock(0.25f, 0.25f)}}));
    EXPECT_NE(busses.writtenOutputs, 0u);
}

TEST_F(BusSet, StoragesFromOutsideAreLimitedBeforeUse)
{
    Bus::BusSendStorage s;
    s.supportsSends = true;
    s.pluginOutputBus = 65535;
    s.auxLocation[2] = static_cast<Bus::BusSendStorage::AuxLocation>(77);
    s.sendLevels = {0.f, 0.f, std::numeric_limits<float>::quiet_NaN(), 0.f};
    s.level = std::numeric_limits<float>::infinity();
    s.pan = std::numeric_limits<float>::quiet_NaN();
    s.solo = true;
    set(aux(3), s);
    const auto stored = sendsOf(aux(3));
    EXPECT_FALSE(stored.supportsSends) << "aux buses never send";
    EXPECT_EQ(stored.pluginOutputBus, 0);
    EXPECT_EQ(stored.auxLocation[2], Bus::BusSendStorage::post_vca);
    EXPECT_EQ(stored.sendLevels[2], 0.f);
    EXPECT_FALSE(stored.hasSends);
    EXPECT_EQ(stored.level, 1.f);
    EXPECT_EQ(stored.pan, 0.f);
    EXPECT_TRUE(busses.busByAddress(1).soloMuted);

    // A request naming no bus writes the main bus, never past the set.
    s.solo = false;
    s.level = 0.25f;
    set(-7, s);
    set(4000, s);
    EXPECT_EQ(sendsOf(0).level, 0.25f);
}

TEST_F(BusSet, ReadStoragesAreRebuiltIntoEffectsAndResetClearsEverything)
{
    auto& part = busses.busByAddress(3);
    part.busEffectStorage[1].type = test::testDelayType;
    part.busEffectStorage[1].params[0] = 7.f;
    part.busSendStorage.sendLevels[2] = 0.5f;
    part.busSendStorage.supportsSends = false;
    auto& a = busses.busByAddress(aux(2));
    a.busSendStorage.supportsSends = true;
    a.busSendStorage.pluginOutputBus = 300;
    test::UnbuiltTypeRegistration unbuilt;
    a.busEffectStorage[3].type = test::unbuiltType; // nothing builds it

    const auto built = busses.initializeAfterUnstream(nullptr);
    for (std::size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ(built[i], i == 3 ? 0b10u : 0u) << i;
    ASSERT_TRUE(part.busEffects[1]);
    EXPECT_EQ(part.busEffects[1]->tailLength(), 7u) << "stored values are kept";
    EXPECT_TRUE(part.busSendStorage.supportsSends);
    EXPECT_TRUE(part.busSendStorage.hasSends);
    EXPECT_FALSE(a.busSendStorage.supportsSends);
    EXPECT_EQ(busses.outputRouting[16 + 1], 0);

    block({{3, test::constantBlock(1.f, 1.f)}});
    EXPECT_TRUE(busses.busUsed[3]);
    busses.reset();
    EXPECT_FALSE(part.busEffects[1]);
    EXPECT_EQ(part.busEffectStorage[1], engine::BusEffectStorage{});
    EXPECT_FALSE(part.busSendStorage.hasSends);
    EXPECT_TRUE(part.busSendStorage.supportsSends);
    EXPECT_FALSE(busses.busUsed[3]);
    EXPECT_EQ(test::peakOf(test::outputOf(part)), 0.f);
}

TEST_F(BusSet, SampleRateReachesEveryBusAndItsEffects)
{
    busses.busByAddress(20).setBusEffectType(nullptr, 3, test::testDelayType);
    test::TestDelayEffect::rateNotifications = 0;
    busses.setSampleRate(44100.0, 1.0 / 44100.0);
    busses.forEachBus([](const Bus& b) { EXPECT_EQ(b.sampleRate, 44100.0); });
    EXPECT_EQ(test::TestDelayEffect::rateNotifications, 1);
    EXPECT_EQ(busses.busByAddress(20).busEffects[3]->sampleRate, 44100.0);
}

TEST_F(BusSet, EffectTypeChangeInstalledBetweenBlocksAllocatesNothingOnTheAudioThread)
{
    auto& bus = busses.busByAddress(4);
    bus.setSampleRate(48000.0);
    auto staged = bus.busEffectStorage[2];
    auto prepared = bus.prepareBusEffect(nullptr, test::testDelayType, staged);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(bus.busEffectStorage[2].type, engine::AvailableBusEffects::none)
        << "the running slot is untouched until the install";
    EXPECT_EQ(prepared->sampleRate, 48000.0);

    std::unique_ptr<engine::BusEffect> replaced;
    test::audioAllocations = 0;
    {
        test::AudioScope audio;
        replaced = bus.installBusEffect(2, std::move(prepared), staged);
        auto in = test::constantBlock(0.f, 0.f);
        in[0][0] = 1.f;
        block({{4, in}});
        block();
        block();
    }
    EXPECT_EQ(test::audioAllocations.load(), 0);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(bus.busEffectStorage[2].type, test::testDelayType);
    EXPECT_EQ(bus.busEffects[2]->storage, &bus.busEffectStorage[2]);
    EXPECT_EQ(test::pluginOutput(busses, 0)[0][40 - 32], 1.f) << "the installed delay runs";

    // Emptying the slot hands the old effect back for deletion off the audio thread.
    replaced = bus.installBusEffect(2, nullptr, engine::BusEffectStorage{});
    EXPECT_TRUE(replaced);
    EXPECT_FALSE(bus.busEffects[2]);
}

TEST_F(BusSet, BlocksAllocateNothing)
{
    for (std::int16_t address : {0, 1, 2, 17, 20})
        busses.busByAddress(address).setBusEffectType(nullptr, 0, test::testDelayType);
    auto s = sendsOf(1);
    s.sendLevels = {1.f, 0.5f, 0.25f, 0.f};
    s.auxLocation[1] = Bus::BusSendStorage::pre_fx;
    s.pluginOutputBus = 2;
    set(1, s);
    std::array<float, 2 * engine::blockSize> doubleRate{};
    doubleRate.fill(0.5f);
    const auto in = test::sineBlock(0, 0.01);

    test::audioAllocations = 0;
    {
        test::AudioScope audio;
        for (int b = 0; b < 200; ++b)
        {
            busses.clearForBlock();
            if (b % 50 < 25)
            {
                busses.addToBus(1, in[0].data(), in[1].data());
                busses.addOversampledToBus(2, doubleRate.data(), doubleRate.data());
                busses.addToBus(aux(4), in[0].data(), in[1].data());
            }
            busses.processBusses();
        }
    }
    EXPECT_EQ(test::audioAllocations.load(), 0);
}
} // namespace
