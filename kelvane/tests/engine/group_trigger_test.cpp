// Group trigger conditions: the triggers built from a group's record, their evaluation against
// the part's MIDI state, and the latch keyswitch state a part keeps over its groups.
#include "engine/GroupTrigger.h"
#include "engine/Part.h"

#include <gtest/gtest.h>
#include <nxa/basic_blocks/dsp/RNG.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace group_trigger_test
{
using namespace klvn::engine;
using Conjunction = GroupTriggerConditions::Conjunction;

// The tests name ids by number so they can also reach values that have no trigger, such as 200,
// 154 or -1, and check how those are handled.
GroupTriggerID kind(int v)
{
    return static_cast<GroupTriggerID>(v);
}

/// One part with its macros and the held-key table, and helpers to give its groups conditions.
struct PartFixture
{
    Part part;
    std::array<Macro, 16> macros{};
    HeldKeyTable heldKeys{};

    // Assembled anew on every call, so a test may change the part, a macro or a held key between
    // two evaluations and the next passes() sees the new state.
    TriggerInputs inputs() const { return {part, macros, heldKeys}; }

    // The part owns the group through a unique_ptr, so the returned reference stays valid when
    // later calls grow the vector. Tests rely on this when they hold two groups at once.
    Group& addGroup()
    {
        part.groups.push_back(std::make_unique<Group>());
        return *part.groups.back();
    }
    // Writes one slot of the stored record, then rebuilds the triggers from it. The rebuild is
    // needed because ids and arguments reach triggerSlots and the derived fields only through
    // rebuildTriggers. The other three slots keep what earlier calls gave them, so calls can be
    // stacked to build up several conditions.
    void setCondition(Group& g, int slot, GroupTriggerID id, float a0, float a1 = 0.f,
                      bool active = true)
    {
        auto& c = g.triggerConditions;
        c.storage[static_cast<std::size_t>(slot)] = {id, {a0, a1}};
        c.active[static_cast<std::size_t>(slot)] = active;
        g.rebuildTriggers(part.roundRobin);
    }
    bool passes(const Group& g, int16_t channel, int16_t key) const
    {
        return g.triggerValue(inputs(), channel, key);
    }
};

// ---- Evaluation of each kind --------------------------------------------------------------------

TEST(GroupTriggerEvaluation, EachKindAgainstThePartState)
{
    // One row of the table: a condition, the part state it is tested in, the incoming note and the
    // expected answer. The state is a function rather than a value because some rows need the
    // group's own index, which exists only once the fixture is set up.
    struct Case
    {
        const char* what;
        int id;
        float a0, a1;
        std::function<void(PartFixture&)> state;
        int16_t channel, key;
        bool expected;
    };
    const auto none = [](PartFixture&) {};
    // Controllers are stored as units, not as whole MIDI values, so the 0..127 number goes through
    // midi1Unit before it is stored. The trigger's bounds are still given on the 0..127 scale.
    const auto cc1 = [](int v)
    { return [v](PartFixture& f) { f.part.midiControllers[1] = midi1Unit(v); }; };
    const auto held = [](int ch, int k)
    { return [ch, k](PartFixture& f) { f.heldKeys[ch][k] = true; }; };
    const auto dice = [](float d)
    { return [d](PartFixture& f) { f.part.roundRobin.diceValue = d; }; };
    // Several kinds encode an index in the id. Macro ids start at 9, so 12 is macro 3; controller
    // ids start at 25, so 26 is controller 1, 152 is controller 127 and 153 is the extra one read
    // from channel pressure. Round robin ids 5, 6 and 7 read sets[0], sets[1] and sets[2], with
    // the set number as first argument. Out-of-range arguments are clamped: cyclic set 40 becomes
    // 31 and position 0 becomes 1.
    const std::vector<Case> cases{
        {"latch on its own key", 1, 24, 0, none, 0, 24, false},
        {"latch on another key", 1, 24, 0, none, 0, 25, true},
        {"latch key rounds half away from zero", 1, 23.5f, 0, none, 0, 24, false},
        {"latch key outside 0..127 matches no key", 1, -1, 0, none, 0, -1, true},
        {"momentary held on the channel", 2, 24, 0, held(0, 24), 0, 60, true},
        {"momentary not held", 2, 24, 0, none, 0, 60, false},
        {"momentary held on another channel", 2, 24, 0, held(1, 24), 0, 60, false},
        {"momentary on channel 16", 2, 24, 0, none, 16, 60, true},
        {"momentary on no channel", 2, 24, 0, none, -1, 60, true},
        {"momentary key above 127", 2, 200, 0, none, 0, 60, true},
        {"momentary key below 0", 2, -3, 0, none, 0, 60, true},
        {"controller 31 (floor of 31.4)", 26, 31.4f, 64.2f, cc1(31), 0, 60, true},
        {"controller 32", 26, 31.4f, 64.2f, cc1(32), 0, 60, true},
        {"controller 64", 26, 31.4f, 64.2f, cc1(64), 0, 60, true},
        {"controller 65 (ceil of 64.2)", 26, 31.4f, 64.2f, cc1(65), 0, 60, true},
        {"controller 30", 26, 31.4f, 64.2f, cc1(30), 0, 60, false},
        {"controller 66", 26, 31.4f, 64.2f, cc1(66), 0, 60, false},
        {"controller arguments reversed", 26, 64.2f, 31.4f, cc1(40), 0, 60, true},
        {"controller 127 exactly at the top", 152, 0, 127,
         [](PartFixture& f) { f.part.midiControllers[127] = midi1Unit(127); }, 0, 60, true},
        {"controller 128 reads channel pressure", 153, 100, 127,
         [](PartFixture& f) { f.part.channelPressure = midi1Unit(110); }, 0, 60, true},
        {"controller 128 ignores controller 127", 153, 100, 127,
         [](PartFixture& f) { f.part.midiControllers[127] = midi1Unit(110); }, 0, 60, false},
        {"macro 3 inside", 12, 0.8f, 0.2f, [](PartFixture& f) { f.macros[3].value = 0.5f; }, 0, 60,
         true},
        {"macro 3 outside", 12, 0.8f, 0.2f, [](PartFixture& f) { f.macros[3].value = 0.9f; }, 0, 60,
         false},
        {"macro 3 ignores macro 4", 12, 0.8f, 0.2f,
         [](PartFixture& f) { f.macros[4].value = 0.5f; }, 0, 60, false},
        {"program at the rounded low end", 3, 10.4f, 5.5f,
         [](PartFixture& f) { f.part.programChange = 6; }, 0, 60, true},
        {"program at the rounded high end", 3, 10.4f, 5.5f,
         [](PartFixture& f) { f.part.programChange = 10; }, 0, 60, true},
        {"program below", 3, 10.4f, 5.5f, [](PartFixture& f) { f.part.programChange = 5; }, 0, 60,
         false},
        {"program above", 3, 10.4f, 5.5f, [](PartFixture& f) { f.part.programChange = 11; }, 0, 60,
         false},
        {"pitch bend centre", 4, -100, 100, none, 0, 60, true},
        {"pitch bend above", 4, -100, 100, [](PartFixture& f) { f.part.pitchBend = 101; }, 0, 60,
         false},
        {"pitch bend fully down", 4, -8192, -8000, [](PartFixture& f) { f.part.pitchBend = -8192; },
         0, 60, true},
        {"dice at the low bound", 8, 0.25f, 0.5f, dice(0.25f), 0, 60, true},
        {"dice at the high bound", 8, 0.25f, 0.5f, dice(0.5f), 0, 60, false},
        {"dice arguments clamped to 1", 8, 7.f, 0.5f, dice(0.99f), 0, 60, true},
        {"dice arguments clamped to 0", 8, -2.f, 0.1f, dice(0.f), 0, 60, true},
        {"cyclic set 31 at position 1", 5, 40, 0,
         [](PartFixture& f) { f.part.roundRobin.sets[0][31].position = 1; }, 0, 60, true},
        {"cyclic set 31 at another position", 5, 40, 0,
         [](PartFixture& f) { f.part.roundRobin.sets[0][31].position = 2; }, 0, 60, false},
        {"cyclic set 0 is not set 31", 5, 40, 0,
         [](PartFixture& f) { f.part.roundRobin.sets[0][0].position = 1; }, 0, 60, false},
        {"random set chose this group", 6, 2, 1,
         [](PartFixture& f)
         { f.part.roundRobin.sets[1][2].chosenIndex = f.part.groups[0]->id.index; },
         0, 60, true},
        {"random set chose another group", 6, 2, 1,
         [](PartFixture& f)
         { f.part.roundRobin.sets[1][2].chosenIndex = f.part.groups[0]->id.index + 1; },
         0, 60, false},
        {"shuffle reads its own mode", 7, 2, 1,
         [](PartFixture& f)
         { f.part.roundRobin.sets[1][2].chosenIndex = f.part.groups[0]->id.index; },
         0, 60, false},
        {"shuffle set chose this group", 7, 2, 1,
         [](PartFixture& f)
         { f.part.roundRobin.sets[2][2].chosenIndex = f.part.groups[0]->id.index; },
         0, 60, true},
        {"random before any choice", 6, 2, 1, none, 0, 60, false},
        {"unknown id is ignored", 200, 0, 0, none, 0, 60, true},
    };
    // Each row gets a new fixture, so no controller, held key or round robin choice leaks into the
    // next one.
    for (const auto& c : cases)
    {
        PartFixture f;
        auto& g = f.addGroup();
        // The condition goes into slot 1 and slot 0 stays empty, which also shows that an empty
        // slot before it does not decide the result.
        f.setCondition(g, 1, kind(c.id), c.a0, c.a1);
        // This must follow addGroup, because the random and shuffle rows read
        // part.groups[0]->id.index. It also runs after the triggers are built, so they have to
        // read the state when evaluated and not when built.
        c.state(f);
        EXPECT_EQ(f.passes(g, c.channel, c.key), c.expected) << c.what;
    }
}

TEST(GroupTriggerEvaluation, ControllerBoundsCompareExactlyForEveryValue)
{
    // Bounds on whole values: the range admits exactly lo..hi for every stored value 0..127.
    PartFixture f;
    auto& g = f.addGroup();
    for (const auto& [lo, hi] :
         {std::pair{0, 127}, std::pair{1, 1}, std::pair{63, 64}, std::pair{126, 127}})
    {
        // Id 25 + 7 is controller 7. From the second pair on, the slot already holds a trigger of
        // the same id, so the rebuild has to replace the bounds of the previous pair.
        f.setCondition(g, 0, kind(25 + 7), static_cast<float>(lo), static_cast<float>(hi));
        for (int v = 0; v < 128; ++v)
        {
            // The value makes a round trip through the stored unit. A rounding error at either
            // bound would show here, for example 63 or 64 dropping out of the range 63..64.
            f.part.midiControllers[7] = midi1Unit(v);
            EXPECT_EQ(f.passes(g, 0, 60), v >= lo && v <= hi) << lo << ".." << hi << " at " << v;
        }
    }
}

TEST(GroupTriggerEvaluation, EveryActiveSlotMustHoldWhateverTheConjunctions)
{
    PartFixture f;
    auto& g = f.addGroup();
    auto& c = g.triggerConditions;
    // The conjunctions are stored but do not take part in evaluation: the active slots are
    // combined as a plain AND.
    c.conjunctions = {Conjunction::OR, Conjunction::OR_NOT, Conjunction::OR};
    f.setCondition(g, 0, kind(25 + 1), 0, 63); // controller 1 low half
    f.setCondition(g, 3, GroupTriggerID::PITCH_BEND, 0, 8191);

    f.part.midiControllers[1] = midi1Unit(10);
    EXPECT_TRUE(f.passes(g, 0, 60));
    // Controller 1 at 10 still lies in 0..63, but -1 is just below the pitch bend range 0..8191,
    // so slot 3 alone makes the group fail.
    f.part.pitchBend = -1;
    EXPECT_FALSE(f.passes(g, 0, 60)) << "an OR conjunction does not rescue a failing slot";

    // The active flags are read at evaluation time, so this takes effect without a rebuild.
    // Derived fields such as rrKind are different: they change only in rebuildTriggers.
    c.active[3] = false;
    EXPECT_TRUE(f.passes(g, 0, 60)) << "inactive slots are ignored";
    // With slot 3 inactive, only the controller range 0..63 is left to reject the value 100.
    f.part.midiControllers[1] = midi1Unit(100);
    EXPECT_FALSE(f.passes(g, 0, 60));
}

TEST(GroupTriggerEvaluation, AllIdsZeroPassWhateverActiveHolds)
{
    PartFixture f;
    auto& g = f.addGroup();
    // noConditions follows from the ids alone. Active flags on slots whose id is zero do not make
    // the group conditioned, and such a group passes even for channel and key -1.
    g.triggerConditions.active = {false, true, false, true};
    g.rebuildTriggers(f.part.roundRobin);
    EXPECT_TRUE(g.triggerConditions.noConditions);
    EXPECT_TRUE(f.passes(g, 0, 60));
    EXPECT_TRUE(f.passes(g, -1, -1));

    // An unknown id leaves the slot empty but the group is no longer unconditioned.
    f.setCondition(g, 2, kind(200), 0);
    EXPECT_EQ(g.triggerSlots[2], nullptr);
    EXPECT_FALSE(g.triggerConditions.noConditions);
    EXPECT_TRUE(f.passes(g, 0, 60));
}

TEST(GroupTriggerEvaluation, WithoutRoundRobinLeavesOnlyTheRoundRobinSlotsOut)
{
    PartFixture f;
    auto& g = f.addGroup();
    f.setCondition(g, 0, GroupTriggerID::RR_CYCLIC, 0, 3);
    f.setCondition(g, 1, GroupTriggerID::RR_SHUFFLE, 1, 0);
    f.setCondition(g, 2, GroupTriggerID::DICE, 0, 0.5f);
    // The cyclic slot wants position 3 and finds 2, and the shuffle slot has no chosen group, so
    // the full evaluation fails. Dice at 0.25 lies in 0..0.5, so the evaluation without round
    // robin passes.
    f.part.roundRobin.sets[0][0].position = 2;
    f.part.roundRobin.diceValue = 0.25f;
    EXPECT_FALSE(g.triggerValue(f.inputs(), 0, 60));
    EXPECT_TRUE(g.triggerValueWithoutRoundRobin(f.inputs(), 0, 60));
    // The dice value is kept in the round robin block, yet a dice slot is not one of those left
    // out: 0.75 is outside 0..0.5 and still rejects the note.
    f.part.roundRobin.diceValue = 0.75f;
    EXPECT_FALSE(g.triggerValueWithoutRoundRobin(f.inputs(), 0, 60));
}

TEST(GroupTriggerEvaluation, DiceRangesSplitNotesWithoutOverlap)
{
    PartFixture f;
    auto& low = f.addGroup();
    auto& high = f.addGroup();
    f.setCondition(low, 0, GroupTriggerID::DICE, 0.f, 0.5f);
    // The arguments are given in reverse and are sorted into 0.5..1. The low bound is included and
    // the high bound is not, so a value of exactly 0.5 belongs to this group and not to the other.
    f.setCondition(high, 0, GroupTriggerID::DICE, 1.f, 0.5f);
    nxa::basic_blocks::dsp::RNG rng;
    rng.seed(12345);
    // The random values are unlikely to hit the edges, so they are listed: the start of each range
    // and the largest float below each upper bound.
    std::vector<float> values{0.f, 0.5f, std::nextafter(0.5f, 0.f), std::nextafter(1.f, 0.f)};
    for (int i = 0; i < 2000; ++i)
        values.push_back(rng.unipolar());
    for (const float d : values)
    {
        f.part.roundRobin.diceValue = d;
        // Unequal answers mean that exactly one of the two groups takes the note: neither a gap
        // nor an overlap is accepted.
        EXPECT_NE(f.passes(low, 0, 60), f.passes(high, 0, 60)) << d;
    }
}

// ---- Building the triggers ----------------------------------------------------------------------

TEST(GroupTriggerBuild, DerivedFieldsAndKeptTriggers)
{
    PartFixture f;
    auto& g = f.addGroup();
    auto& c = g.triggerConditions;
    // The four slots are chosen so that each derived field has a competing source. hasLatch counts
    // the inactive latch in slot 0, while the round robin fields skip the inactive slot 1 and take
    // the first active entry, slot 2, ahead of slot 3. Its arguments 40 and 0 are clamped, giving
    // set 31 and position 1.
    f.setCondition(g, 0, GroupTriggerID::KEYSWITCH_LATCH, 30, 0, false); // inactive still counts
    f.setCondition(g, 1, GroupTriggerID::RR_RANDOM, 3, 9, false);        // inactive: not taken
    f.setCondition(g, 2, GroupTriggerID::RR_CYCLIC, 40, 0);
    f.setCondition(g, 3, GroupTriggerID::RR_SHUFFLE, 5, 500);
    EXPECT_TRUE(c.hasLatch);
    EXPECT_EQ(c.rrKind, 5);
    EXPECT_EQ(c.rrSet, 31);
    EXPECT_EQ(c.rrPosition, 1);
    EXPECT_FALSE(c.noConditions);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(g.triggerSlots[i], nullptr) << i;
        // Built inside the group itself: no heap storage.
        const auto* t = reinterpret_cast<const std::byte*>(g.triggerSlots[i]);
        const auto* self = reinterpret_cast<const std::byte*>(&g);
        EXPECT_TRUE(t >= self && t < self + sizeof(Group)) << i;
    }
    EXPECT_TRUE(g.triggerSlots[0]->isKeyswitch());
    EXPECT_FALSE(g.triggerSlots[2]->isKeyswitch());

    // Same id: the trigger is kept and re-reads its arguments.
    auto* rr = g.triggerSlots[2];
    // Changing the stored arguments does nothing to the trigger by itself; the rebuild below
    // copies them over. The trigger object stays at the same address, with set 4 and position 7.
    c.storage[2].args = {4.f, 7.f};
    g.rebuildTriggers(f.part.roundRobin);
    EXPECT_EQ(g.triggerSlots[2], rr);
    // A dynamic_cast to a reference throws on the wrong type, so this also checks which class was
    // built.
    EXPECT_EQ(dynamic_cast<const GTRoundRobin&>(*rr).set, 4);
    EXPECT_EQ(dynamic_cast<const GTRoundRobin&>(*rr).position, 7);
    EXPECT_EQ(c.rrSet, 4);

    // Id 0 empties the slot; clearing the last ones leaves the group unconditioned.
    for (int i = 0; i < 4; ++i)
        c.storage[static_cast<std::size_t>(i)].id = GroupTriggerID::NONE;
    g.rebuildTriggers(f.part.roundRobin);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g.triggerSlots[i], nullptr);
    EXPECT_TRUE(c.noConditions);
    EXPECT_FALSE(c.hasLatch);
    EXPECT_EQ(c.rrKind, 0);
    // The position falls back to 1, the lowest valid one, and not to 0. A rrKind of 0 is what says
    // that there is no round robin.
    EXPECT_EQ(c.rrPosition, 1);
}

TEST(GroupTriggerBuild, ATriggerFollowsTheGroupIntoAnotherPart)
{
    PartFixture a, b;
    auto& g = a.addGroup();
    a.setCondition(g, 0, GroupTriggerID::DICE, 0.f, 0.5f);
    // 0.9 lies outside 0..0.5 and 0.1 inside it, so the answer shows which part's dice value was
    // read. The rebuild with the new part's round robin block has to come before the evaluation
    // with that part's inputs.
    a.part.roundRobin.diceValue = 0.9f;
    b.part.roundRobin.diceValue = 0.1f;
    EXPECT_FALSE(a.passes(g, 0, 60));
    g.rebuildTriggers(b.part.roundRobin);
    EXPECT_TRUE(g.triggerValue(b.inputs(), 0, 60));
}

TEST(GroupTriggerBuild, FreshTriggersHoldTheirInitialRanges)
{
    const RoundRobinBlock block;
    // The arguments 0.3 and 0.4 differ from the expected initial values, so a trigger that read
    // them while being built would be noticed: a macro's hi would be 0.4 instead of 1. The id NONE
    // shows likewise that the kind comes from the first parameter of makeTrigger and not from the
    // entry.
    const GroupTrigger::Storage entry{GroupTriggerID::NONE, {0.3f, 0.4f}};
    // Raw storage with the size and alignment that GroupTrigger promises to be enough for every
    // kind. Each check reuses it.
    alignas(GroupTrigger::placementAlign) std::byte room[GroupTrigger::placementBytes];
    const auto check = [&](int id, auto expect)
    {
        auto* t = GroupTrigger::makeTrigger(kind(id), block, entry, room);
        // A failed assertion leaves only the lambda, so the remaining kinds are still checked.
        ASSERT_NE(t, nullptr) << id;
        EXPECT_EQ(t->id(), kind(id));
        expect(*t);
        // The trigger lives in the local buffer and is not owned by a smart pointer, so its
        // destructor is called by hand before the next trigger is built in the same place.
        t->~GroupTrigger();
    };
    check(9, [](GroupTrigger& t) { EXPECT_EQ(dynamic_cast<GTMacro&>(t).hi, 1.f); });
    check(24, [](GroupTrigger& t) { EXPECT_EQ(dynamic_cast<GTMacro&>(t).macroIndex, 15); });
    check(153, [](GroupTrigger& t) { EXPECT_EQ(dynamic_cast<GTMIDI1CC&>(t).controller, 128); });
    check(8, [](GroupTrigger& t) { EXPECT_EQ(dynamic_cast<GTDice&>(t).hi, 1.f); });
    check(3, [](GroupTrigger& t) { EXPECT_EQ(dynamic_cast<GTProgramChange&>(t).hi, 0); });
    check(7, [](GroupTrigger& t) { EXPECT_EQ(dynamic_cast<GTRoundRobin&>(t).position, 1); });
    // Valid ids run from 1 to 153. Id 0 and everything outside that range yields a null pointer,
    // which is how a slot stays empty.
    for (int id : {0, -1, 154, 200})
        EXPECT_EQ(GroupTrigger::makeTrigger(kind(id), block, entry, room), nullptr) << id;
}

TEST(GroupTriggerBuild, HostileArgumentsAreClampedNotUndefined)
{
    PartFixture f;
    auto& g = f.addGroup();
    const float nan = std::nanf("");
    // A NaN argument counts as 0 and a huge one stops at the upper limit, here position 100.
    // Converting such floats straight to an integer would be undefined behaviour.
    f.setCondition(g, 0, GroupTriggerID::RR_CYCLIC, nan, 1e30f);
    EXPECT_EQ(g.triggerConditions.rrSet, 0);
    EXPECT_EQ(g.triggerConditions.rrPosition, 100);
    f.setCondition(g, 0, GroupTriggerID::PROGRAM_CHANGE, -1e30f, 1e30f);
    // The lowest 16-bit value still has to pass, which shows that the low bound saturates and does
    // not wrap around to a positive number.
    f.part.programChange = -32768;
    EXPECT_TRUE(f.passes(g, 0, 60));
    f.setCondition(g, 0, GroupTriggerID::KEYSWITCH_LATCH, 1e30f);
    // The key saturates at 32767. No MIDI key equals that, so the latch never blocks its own group
    // and key 127 passes.
    EXPECT_EQ(g.triggerConditions.latchKey(), 32767);
    EXPECT_TRUE(f.passes(g, 0, 127));
    EXPECT_EQ(roundTriggerArgument(nan), 0);
    // Halves round away from zero in both directions: -0.5 gives -1 and 2.5 gives 3.
    EXPECT_EQ(roundTriggerArgument(-0.5f), -1);
    EXPECT_EQ(roundTriggerArgument(2.5f), 3);
}

// ---- Questions about the stored record ----------------------------------------------------------

TEST(GroupTriggerRecord, KeyswitchQueries)
{
    // These queries read only the stored ids, arguments and active flags, so they work on a bare
    // record with no group and no rebuild.
    GroupTriggerConditions c;
    c.storage[0] = {GroupTriggerID::KEYSWITCH_MOMENTARY, {40.f, 0.f}};
    c.storage[1] = {GroupTriggerID::KEYSWITCH_LATCH, {23.6f, 0.f}};
    c.storage[2] = {GroupTriggerID::KEYSWITCH_LATCH, {50.f, 0.f}};
    c.active[1] = false;
    EXPECT_EQ(c.latchKey(), 50) << "the first active latch entry";
    // 23.6 rounds to key 24, but that entry is inactive and does not count. Key 40 is refused
    // further down for another reason: its entry is momentary, so only isKeyswitchKey accepts it.
    EXPECT_FALSE(c.hasLatchKeyInStorage(24));
    EXPECT_TRUE(c.hasLatchKeyInStorage(50));
    EXPECT_FALSE(c.hasLatchKeyInStorage(40));
    EXPECT_TRUE(c.isKeyswitchKey(40));
    EXPECT_TRUE(c.isKeyswitchKey(50));
    EXPECT_FALSE(c.isKeyswitchKey(24));
    EXPECT_TRUE(c.hasActiveKeyswitch());
    // Now only slots 1 and 3 are active. Slot 1 supplies the latch key, 23.6 rounded to 24, and
    // the entry for key 50 no longer counts.
    c.active = {false, true, false, true};
    EXPECT_EQ(c.latchKey(), 24);
    c.active = {false, false, false, false};
    // -1 stands for no active latch, a value outside the range of MIDI keys.
    EXPECT_EQ(c.latchKey(), -1);
    EXPECT_FALSE(c.hasActiveKeyswitch());
}

TEST(GroupTriggerRecord, SameStructureIgnoresArgumentsAndRelease)
{
    GroupTriggerConditions a;
    a.storage[0] = {GroupTriggerID::DICE, {0.f, 0.5f}};
    auto b = a;
    b.storage[0].args = {0.5f, 1.f};
    b.releaseCountdown = 1.f;
    b.onePerKey = true;
    EXPECT_TRUE(a.hasSameStructure(b));
    // Each function changes one field that belongs to the structure: an id, an active flag, the
    // voice creation mode or a conjunction. An active flag counts even on an empty slot, as the
    // second one shows.
    const std::vector<std::function<void(GroupTriggerConditions&)>> differences{
        [](auto& c) { c.storage[3].id = GroupTriggerID::PITCH_BEND; },
        [](auto& c) { c.active[2] = false; },
        [](auto& c) { c.voiceCreationMode = VoiceCreationMode::ON_NOTE_OFF; },
        [](auto& c) { c.conjunctions[1] = Conjunction::AND_NOT; },
    };
    for (std::size_t i = 0; i < differences.size(); ++i)
    {
        // Starts again from the original record, so each difference is judged alone.
        auto d = a;
        differences[i](d);
        EXPECT_FALSE(a.hasSameStructure(d)) << i;
    }
}

// ---- Names and labels ---------------------------------------------------------------------------

TEST(GroupTriggerNames, EveryIdRoundTripsThroughItsName)
{
    // Sets drop duplicates, so the size checks below prove that all 154 ids, 0 to 153, have
    // distinct names and distinct labels.
    std::set<std::string> names, labels;
    for (int v = 0; v <= 153; ++v)
    {
        const auto name = toStringGroupTriggerID(kind(v));
        EXPECT_EQ(fromStringGroupTriggerID(name), kind(v)) << name;
        names.insert(name);
        labels.insert(getGroupTriggerDisplayName(kind(v)));
    }
    EXPECT_EQ(names.size(), 154u);
    EXPECT_EQ(labels.size(), 154u);
    EXPECT_EQ(labels.count("ERROR"), 0u);
    EXPECT_EQ(getGroupTriggerDisplayName(kind(200)), "ERROR");
    // A name that is not recognised gives NONE and not an error, so the caller cannot tell it from
    // the real name of id 0.
    EXPECT_EQ(fromStringGroupTriggerID("ksl"), GroupTriggerID::NONE);
    EXPECT_EQ(fromStringGroupTriggerID(""), GroupTriggerID::NONE);
}

// ---- Latch keyswitch state of a part ------------------------------------------------------------

/// Groups A, B, C latch on 24, 26, 28; D is momentary on 30; E has no condition.
struct KeyswitchPart : PartFixture
{
    // The order of creation matters: tests address the groups by index, A at 0 to E at 4, and
    // muted() prints them in the same order.
    KeyswitchPart()
    {
        for (float key : {24.f, 26.f, 28.f})
            setCondition(addGroup(), 0, GroupTriggerID::KEYSWITCH_LATCH, key);
        setCondition(addGroup(), 0, GroupTriggerID::KEYSWITCH_MOMENTARY, 30.f);
        addGroup();
    }
    // One character per group, in part order. "m-m--" means that A and C are muted, B is the
    // selected latch group, and D and E are untouched.
    std::string muted() const
    {
        std::string s;
        for (const auto& g : part.groups)
            s += g->mutedByLatch ? 'm' : '-';
        return s;
    }
};

TEST(PartKeyswitchState, DefaultKeyswitchSelectsOneLatchGroup)
{
    struct Case
    {
        int16_t defaultKey;
        const char* muted;
    };
    // Key 26 selects B and key 28 selects C. 99 and -1 match no latch, so the first latch group is
    // chosen. D and E have no latch and are not muted in any case.
    for (const auto& c :
         {Case{26, "m-m--"}, Case{28, "mm---"}, Case{99, "-mm--"}, Case{-1, "-mm--"}})
    {
        KeyswitchPart f;
        f.part.configuration.defaultKeyswitch = c.defaultKey;
        f.part.applyDefaultKeyswitch();
        EXPECT_EQ(f.muted(), c.muted) << c.defaultKey;
    }

    PartFixture noLatch;
    noLatch.setCondition(noLatch.addGroup(), 0, GroupTriggerID::KEYSWITCH_MOMENTARY, 30.f);
    // The flag is set by hand to stand for a leftover mute. Without any latch group there is
    // nothing to select, and the call still has to clear it, or the group would stay silent.
    noLatch.part.groups[0]->mutedByLatch = true;
    noLatch.part.applyDefaultKeyswitch();
    EXPECT_FALSE(noLatch.part.groups[0]->mutedByLatch);
}

TEST(PartKeyswitchState, LatchNoteSwitchesAndUpdateKeepsTheSelection)
{
    KeyswitchPart f;
    f.part.configuration.defaultKeyswitch = 26;
    f.part.applyDefaultKeyswitch();

    // The latch key itself never sounds in its group; other keys do.
    auto& a = *f.part.groups[0];
    EXPECT_FALSE(f.passes(a, 0, 24));
    // Group A is muted at this point, since 26 selected B, and still passes. The trigger value
    // does not include the latch mute; that is held separately in mutedByLatch.
    EXPECT_TRUE(f.passes(a, 0, 60));

    // The return value reports whether the selection changed, so playing the same latch key a
    // second time gives false.
    EXPECT_TRUE(f.part.applyLatchKeyswitchNote(f.inputs(), 0, 24));
    EXPECT_EQ(f.muted(), "-mm--");
    EXPECT_FALSE(f.part.applyLatchKeyswitchNote(f.inputs(), 0, 24)) << "nothing changed";

    // An edit elsewhere keeps key 24 selected although the default is 26.
    f.setCondition(*f.part.groups[4], 0, GroupTriggerID::PITCH_BEND, -10, 10);
    f.part.updateKeyswitchState();
    EXPECT_EQ(f.muted(), "-mm--");

    // When the selected group loses its latch, the default takes over again.
    f.setCondition(a, 0, GroupTriggerID::NONE, 0);
    f.part.updateKeyswitchState();
    EXPECT_EQ(f.muted(), "--m--");
}

TEST(PartKeyswitchState, KeyboardCodes)
{
    KeyswitchPart f;
    // A second group on 24 with its latch inactive, and a momentary on a latch key.
    auto& extra = f.addGroup();
    // Key 60 has only an inactive latch, so it must be reported as none. Key 24 is the latch of A
    // and also momentary here, and the latch code wins.
    f.setCondition(extra, 0, GroupTriggerID::KEYSWITCH_LATCH, 60.f, 0.f, false);
    f.setCondition(extra, 1, GroupTriggerID::KEYSWITCH_MOMENTARY, 24.f);
    f.part.configuration.defaultKeyswitch = 26;
    f.part.applyDefaultKeyswitch();

    std::array<int32_t, 128> codes{};
    // Filled with a value that is no keyswitch code, so any key the call fails to write would show
    // up in the count below.
    codes.fill(-7);
    f.part.keyswitchKeyStates(codes);
    EXPECT_EQ(codes[24], Part::keyswitchLatchMuted);
    EXPECT_EQ(codes[26], Part::keyswitchLatchSelected);
    EXPECT_EQ(codes[28], Part::keyswitchLatchMuted);
    EXPECT_EQ(codes[30], Part::keyswitchMomentary);
    EXPECT_EQ(codes[60], Part::keyswitchNone) << "an inactive latch is no keyswitch";
    int nonZero = 0;
    for (auto c : codes)
        nonZero += c != 0;
    // The four are keys 24, 26, 28 and 30. Every other key must have been overwritten with 0.
    EXPECT_EQ(nonZero, 4);

    // A part without groups must still write all 128 entries, so that the codes of an earlier call
    // do not remain.
    Part empty;
    codes.fill(-7);
    empty.keyswitchKeyStates(codes);
    for (auto c : codes)
        EXPECT_EQ(c, 0);
}
} // namespace group_trigger_test
