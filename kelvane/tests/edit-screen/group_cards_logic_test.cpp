// The group cards' value fields described as the engine describes their members, the texts a
// record gives, and the edits the menus make.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "json_records/OutputRecords.h"
#include "utils/MemberMetadata.h"

#include "sidebar-logic/GroupCardsLogic.h"

namespace
{
namespace ed = klvn::ui::app::edit_screen;
namespace eng = klvn::engine;
using EngineOutput = eng::GroupOutputInfo;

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

    c.storage[1] = {eng::GroupTriggerID::RR_CYCLIC, {7.f, 3.f}};
    ed::chooseTriggerKind(c, 1, 7); // round robin to round robin keeps the set
    EXPECT_EQ(c.storage[1].args, (std::array<float, 2>{7.f, 0.f}));
    c.storage[1] = {eng::GroupTriggerID::RR_CYCLIC, {7.f, 3.f}};
    ed::chooseTriggerKind(c, 1, 4);
    EXPECT_EQ(c.storage[1].args, (std::array<float, 2>{-8192.f, 8191.f}));
    ed::chooseTriggerKind(c, 1, 1);
    EXPECT_EQ(c.storage[1].args, (std::array<float, 2>{60.f, 0.f}));
    EXPECT_FALSE(ed::chooseTriggerKind(c, 4, 1)); // no such row

    // Round robin is offered on a row only while no other active row has it.
    ed::GroupTriggerConditions rr;
    rr.storage[0].id = eng::GroupTriggerID::RR_RANDOM;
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
