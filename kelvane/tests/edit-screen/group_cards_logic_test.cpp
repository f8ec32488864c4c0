// The group cards' records against the engine's own: every member's position, the JSON both
// ways, the value fields' descriptions, the trigger kinds' names, and the edits the menus make.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <tao/json/value.hpp>

#include "engine/Group.h"
#include "engine/GroupTriggerConditions.h"
#include "json/GroupOutputJson.h"
#include "json/GroupTriggerConditionsJson.h"
#include "utils/MemberMetadata.h"

#include "sidebar-logic/GroupCardsLogic.h"

namespace
{
namespace ed = klvn::ui::app::edit_screen;
namespace eng = klvn::engine;
using EngineOutput = eng::Group::GroupOutputInfo;

TEST(GroupCardRecords, TriggerMembersSitWhereTheEngineHasThem)
{
    // The trigger record travels whole (the output record's members are the routing pane's).
#define SAME_OFFSET(A, B, member) EXPECT_EQ(offsetof(A, member), offsetof(B, member)) << #member
#define SAME_TRIGGER(member)                                                                       \
    SAME_OFFSET(ed::GroupTriggerConditions, eng::GroupTriggerConditions, member)
    SAME_TRIGGER(storage);
    SAME_TRIGGER(active);
    SAME_TRIGGER(conjunctions);
    SAME_TRIGGER(voiceCreationMode);
    SAME_TRIGGER(releaseCountdown);
    SAME_TRIGGER(onePerKey);
    SAME_TRIGGER(sameStructure);
    EXPECT_EQ(sizeof(ed::GroupTriggerConditions), sizeof(eng::GroupTriggerConditions));
#undef SAME_TRIGGER
#undef SAME_OFFSET
    EXPECT_EQ(ed::groupOutputOffset(&ed::GroupOutputInfo::exclusiveGroup),
              static_cast<std::int64_t>(offsetof(EngineOutput, exclusiveGroup)));
}

TEST(GroupCardRecords, OutputRecordReadsAsTheEngineWroteIt)
{
    EngineOutput o;
    o.amplitude = 0.5f;
    o.pan = -0.25f;
    o.tuning = 3.5f;
    o.hasPolyLimit = true;
    o.polyLimit = 12;
    o.pbUp = 7.f;
    o.pbDown = -12.f;
    o.glideTime = 0.3f;
    o.glideRateMode = 1;
    o.glideFrom = 1;
    o.playMode = 2;
    o.notePriority = 1;
    o.exclusiveGroup = 4;
    o.routeTo = 5;
    o.midiChannel = 3;
    tao::json::value v;
    klvn::json::groupOutputInfoToJson(o, v);
    const auto mine = ed::readGroupOutputInfo(v);
    EXPECT_EQ(mine.amplitude, o.amplitude);
    EXPECT_EQ(mine.pan, o.pan);
    EXPECT_EQ(mine.tuning, o.tuning);
    EXPECT_TRUE(mine.hasPolyLimit);
    EXPECT_EQ(mine.polyLimit, 12);
    EXPECT_EQ(mine.pbUp, 7.f);
    EXPECT_EQ(mine.pbDown, -12.f);
    EXPECT_EQ(mine.glideTime, o.glideTime);
    EXPECT_EQ(mine.glideRateMode, 1);
    EXPECT_EQ(mine.glideFrom, 1);
    EXPECT_EQ(mine.playMode, 2);
    EXPECT_EQ(mine.notePriority, 1);
    EXPECT_EQ(mine.exclusiveGroup, 4);
    EXPECT_EQ(mine.routeTo, 5);
    EXPECT_EQ(mine.midiChannel, 3);
    // Every mode of a default engine record reads as the first.
    tao::json::value d;
    klvn::json::groupOutputInfoToJson(EngineOutput{}, d);
    const auto dflt = ed::readGroupOutputInfo(d);
    EXPECT_EQ(dflt.playMode, 0);
    EXPECT_EQ(dflt.notePriority, 0);
    EXPECT_EQ(dflt.glideRateMode, 0);
    EXPECT_EQ(dflt.glideFrom, 0);
    EXPECT_ANY_THROW(ed::readGroupOutputInfo(tao::json::value(3)));
}

TEST(GroupCardRecords, TriggerRecordTravelsBothWays)
{
    eng::GroupTriggerConditions c;
    c.storage[0] = {eng::GroupTriggerID::KEYSWITCH_LATCH, {36.f, 0.f}};
    c.storage[1] = {eng::GroupTriggerID::RR_CYCLIC, {7.f, 3.f}};
    c.storage[2] = {static_cast<eng::GroupTriggerID>(25 + 74), {10.f, 100.f}};
    c.storage[3] = {static_cast<eng::GroupTriggerID>(9 + 15), {0.25f, 0.75f}};
    c.active = {true, false, true, false};
    c.conjunctions = {eng::GroupTriggerConditions::Conjunction::OR,
                      eng::GroupTriggerConditions::Conjunction::AND_NOT,
                      eng::GroupTriggerConditions::Conjunction::OR_NOT};
    c.voiceCreationMode = eng::VoiceCreationMode::ON_PEDAL_UP;
    c.releaseCountdown = 2.5f;
    c.onePerKey = true;
    c.sameStructure = false;

    const auto mine = ed::readGroupTriggerConditions(klvn::json::groupTriggerConditionsToJson(c));
    EXPECT_EQ(mine.storage[0].id, 1);
    EXPECT_EQ(mine.storage[0].args[0], 36.f);
    EXPECT_EQ(mine.storage[1].id, 5);
    EXPECT_EQ(mine.storage[1].args[1], 3.f);
    EXPECT_EQ(mine.storage[2].id, 99);
    EXPECT_EQ(mine.storage[3].id, 24);
    EXPECT_EQ(mine.storage[3].args[1], 0.75f);
    EXPECT_EQ(mine.active, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(mine.conjunctions, (std::array<std::int32_t, 3>{1, 2, 3}));
    EXPECT_EQ(mine.voiceCreationMode, 2);
    EXPECT_EQ(mine.releaseCountdown, 2.5f);
    EXPECT_TRUE(mine.onePerKey);
    EXPECT_FALSE(mine.sameStructure);

    // What the card sends (message 48) reads back in the engine as the record it showed.
    eng::GroupTriggerConditions back;
    klvn::json::readGroupTriggerConditions(ed::groupTriggerConditionsToJson(mine), back);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(back.storage[i].id, c.storage[i].id) << i;
        EXPECT_EQ(back.storage[i].args, c.storage[i].args) << i;
    }
    EXPECT_EQ(back.active, c.active);
    EXPECT_EQ(back.conjunctions, c.conjunctions);
    EXPECT_EQ(back.voiceCreationMode, c.voiceCreationMode);
    EXPECT_EQ(back.releaseCountdown, c.releaseCountdown);
    EXPECT_EQ(back.onePerKey, c.onePerKey);

    // The engine's default record (the empty object) reads as the editor's default.
    EXPECT_EQ(ed::readGroupTriggerConditions(
                  klvn::json::groupTriggerConditionsToJson(eng::GroupTriggerConditions{})),
              ed::GroupTriggerConditions{});
}

TEST(GroupCardRecords, FieldsAreDescribedAsTheEngineDescribesTheirMembers)
{
    const EngineOutput record{};
    for (const auto f : ed::groupOutputFields)
    {
        const auto offset =
            static_cast<std::uint64_t>(ed::groupOutputOffset(ed::groupOutputMember(f)));
        EXPECT_EQ(ed::groupOutputMetaData(f), klvn::memberMetaData(record, offset))
            << "field at " << offset;
    }
}

TEST(GroupCardRecords, TriggerKindsAreNamedAsTheEngineNamesThem)
{
    for (std::int32_t kind = -2; kind <= 160; ++kind)
        EXPECT_EQ(ed::triggerDisplayName(kind),
                  eng::getGroupTriggerDisplayName(static_cast<eng::GroupTriggerID>(kind)))
            << kind;
}

TEST(GroupCardDecisions, SettingsButtonsFollowTheRecord)
{
    struct Case
    {
        std::int32_t playMode;
        bool hasLimit;
        std::int32_t limit;
        std::int32_t priority;
        ed::GroupSettingsTexts expected;
    };
    const Case cases[] = {
        {0, false, 0, 0, {"POLY", "PART", "LAST", "OFF", "TIME", true, false, false}},
        {3, true, 16, 2, {"PIANO", "16", "LOW", "OFF", "TIME", true, false, false}},
        {0, true, 10, 0, {"POLY", "10", "LAST", "OFF", "TIME", true, false, false}},
        // Mono and legato keep the polyphony text; the stored priority shows.
        {1, true, 16, 1, {"MONO", "previous", "HIGH", "OFF", "TIME", false, true, true}},
        {2, false, 0, 2, {"LEG", "previous", "LOW", "OFF", "TIME", false, true, true}},
        // An unknown mode reads "POLY" but is treated like mono for the buttons.
        {7, false, 0, 0, {"POLY", "previous", "LAST", "OFF", "TIME", false, true, true}},
    };
    for (const auto& c : cases)
    {
        ed::GroupOutputInfo o;
        o.playMode = c.playMode;
        o.hasPolyLimit = c.hasLimit;
        o.polyLimit = c.limit;
        o.notePriority = c.priority;
        EXPECT_EQ(ed::groupSettingsTexts(o, "previous"), c.expected) << c.playMode;
    }
    ed::GroupOutputInfo o;
    o.exclusiveGroup = 3;
    o.glideRateMode = 1;
    const auto t = ed::groupSettingsTexts(o, "");
    EXPECT_EQ(t.exclusiveGroup, "3");
    EXPECT_EQ(t.glideMode, "RATE");
}

TEST(GroupCardDecisions, ChoosingAKindSetsItsArgumentDefaults)
{
    ed::GroupTriggerConditions c;
    EXPECT_TRUE(ed::chooseTriggerKind(c, 0, 3));
    EXPECT_EQ(c.storage[0].args, (std::array<float, 2>{0.f, 127.f}));
    EXPECT_FALSE(ed::chooseTriggerKind(c, 0, 3)); // the same kind again changes nothing

    c.storage[1] = {5, {7.f, 3.f}};
    ed::chooseTriggerKind(c, 1, 7); // round robin to round robin keeps the set
    EXPECT_EQ(c.storage[1].args, (std::array<float, 2>{7.f, 0.f}));
    c.storage[1] = {5, {7.f, 3.f}};
    ed::chooseTriggerKind(c, 1, 4);
    EXPECT_EQ(c.storage[1].args, (std::array<float, 2>{-8192.f, 8191.f}));
    ed::chooseTriggerKind(c, 1, 1);
    EXPECT_EQ(c.storage[1].args, (std::array<float, 2>{60.f, 0.f}));
    EXPECT_FALSE(ed::chooseTriggerKind(c, 4, 1)); // no such row

    // Round robin is offered on a row only while no other active row has it.
    ed::GroupTriggerConditions rr;
    rr.storage[0].id = 6;
    EXPECT_TRUE(ed::roundRobinAllowed(rr, 0));
    EXPECT_FALSE(ed::roundRobinAllowed(rr, 2));
    rr.active[0] = false;
    EXPECT_TRUE(ed::roundRobinAllowed(rr, 2));
}

TEST(GroupCardDecisions, ArgumentEditorsByKind)
{
    struct Case
    {
        std::int32_t kind;
        int editors;
        bool firstDiscrete;
        float lo, hi, dflt0;
    };
    const Case cases[] = {{0, 0, false, 0, 0, 0},     {1, 1, true, 0, 127, 60},
                          {3, 2, false, 0, 127, 0},   {4, 2, false, -8192, 8191, -8192},
                          {5, 2, true, 0, 31, 0},     {6, 1, true, 0, 31, 0},
                          {8, 2, false, 0, 1, 0},     {20, 2, false, 0, 1, 0},
                          {153, 2, false, 0, 127, 0}, {154, 0, false, 0, 0, 0}};
    for (const auto& c : cases)
    {
        const auto a = ed::triggerArguments(c.kind);
        EXPECT_EQ(int(a[0].has_value()) + int(a[1].has_value()), c.editors) << c.kind;
        if (!a[0])
            continue;
        EXPECT_EQ(a[0]->discrete, c.firstDiscrete) << c.kind;
        EXPECT_EQ(a[0]->metadata.minimum, c.lo) << c.kind;
        EXPECT_EQ(a[0]->metadata.maximum, c.hi) << c.kind;
        EXPECT_EQ(a[0]->metadata.defaultValue, c.dflt0) << c.kind;
    }
    // The round-robin sets are labelled by prefix and number from 1.
    EXPECT_EQ(ed::triggerArguments(5)[0]->metadata.formatValueForDisplay(6.f), "RR7");
    EXPECT_EQ(ed::triggerArguments(7)[0]->metadata.formatValueForDisplay(31.f), "SH32");
}
} // namespace
