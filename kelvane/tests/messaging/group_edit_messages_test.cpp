// Client messages for group trigger conditions, names, mute and solo.
#include "client_message_cases.h"

#include "client/GroupEditMessages.h"
#include <tao/json/from_string.hpp>

using namespace klvn;
using namespace klvn::test;

namespace
{
// One call of muteOrSoloFlags() and its result. The flags are either the mute or the solo flags of
// one part, a flag for each group, and the function returns the complete new list.
struct FlagCase
{
    const char* name;
    std::vector<bool> flags;
    // Group indices, which may include ones the part does not have: with four groups and {1, 3, 7}
    // selected, the 7 is ignored.
    std::vector<std::int32_t> selected;
    std::int32_t group;
    bool value;
    // 0 acts on the group alone, 1 on the selected groups if the group is one of them, 2 is
    // exclusive and 3 fills a range. Any other number tried here, 9, acts like 0.
    std::int32_t mode;
    std::vector<bool> expected;
};

// Pairs each message and payload with a check that runs on the tree afterwards. The checks compare
// the ids of the replies as ordered lists, so a handler that sends the same replies in another
// order fails.
std::vector<MessageCase> groupEditMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            // The lead takes the whole record; the other selected group the fields that differ
            // from the lead's; the part's keyswitches and structure follow.
            {ClientId::UpdateGroupTriggerConditions,
             tao::json::from_string(R"({"st":[{"id":{"e":"ksL"},"args":[24,0.5]}],"ac":[false],)"
                                    R"("rcs":2.5,"vcm":{"e":"off"}})"),
             {},
             [](F& f)
             {
                 for (auto* g : f.groups())
                 {
                     // The payload's short names go through the JSON reader on the way: "ksL"
                     // arrives as KEYSWITCH_LATCH and a "vcm" of "off" as ON_NOTE_OFF. The same
                     // values are expected in both groups because the payload differs from the
                     // lead's record in each of these fields.
                     const auto& t = g->triggerConditions;
                     EXPECT_EQ(t.storage[0].id, engine::GroupTriggerID::KEYSWITCH_LATCH);
                     EXPECT_EQ(t.storage[0].args, (std::array<float, 2>{24.f, 0.5f}));
                     EXPECT_FALSE(t.active[0]);
                     EXPECT_EQ(t.releaseCountdown, 2.5f);
                     EXPECT_EQ(t.voiceCreationMode, engine::VoiceCreationMode::ON_NOTE_OFF);
                     EXPECT_FALSE(t.noConditions) << "the triggers were rebuilt";
                 }
                 // One step covers both groups, so a single undo takes back the whole edit.
                 EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(),
                           "Group Trigger Conditions [2 groups]");
                 EXPECT_EQ(sentIds(f.client), (std::vector<std::int32_t>{21, 8}));
             },
             false,
             true,
             false,
             true},
            // Both groups are selected: one step holds them, the lead's data and the part's
            // keyswitches and structure follow.
            {ClientId::CopyGroupTriggerStructureLeadToAll,
             true,
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(),
                           "Group Trigger Conditions [2 groups]");
                 const auto ids = sentIds(f.client);
                 // Guards the ids.end() - 2 below, which would point before the beginning of a
                 // shorter list. Only the last two replies are compared, as the lead's data is
                 // sent before them.
                 ASSERT_GE(ids.size(), 2u);
                 EXPECT_EQ(std::vector<std::int32_t>(ids.end() - 2, ids.end()),
                           (std::vector<std::int32_t>{21, 8}));
             },
             false},
            {ClientId::RenameGroup,
             arr({addr(0, 1, -1), "Drums"}),
             {},
             [](F& f)
             {
                 // The address is part, group and zone, with -1 in the last place because a group
                 // is meant.
                 EXPECT_EQ(f.group(1).name, "Drums");
                 EXPECT_EQ(sentIds(f.client), std::vector<std::int32_t>{8});
             },
             true,
             true,
             false,
             true},
            // Mute of a group, lead group in the part: the structure, then the lead's output.
            {ClientId::MuteOrSoloGroup,
             arr({0, 1, false, true, 0}),
             {},
             [](F& f)
             {
                 // The payload is part, group, solo or mute, the new value and the mode; false in
                 // third place chooses mute.
                 EXPECT_TRUE(f.group(1).outputInfo.muted);
                 EXPECT_EQ(sentIds(f.client), (std::vector<std::int32_t>{8, 18}));
             },
             true,
             true,
             false,
             true},
        },
        {
            {ClientId::MuteOrSoloGroup,
             arr({0, 1, true, false, 2}),
             {},
             [](F& f) { EXPECT_TRUE(f.client.snapshot().empty()); },
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(GroupEditMessages, EachClientMessage,
                         ::testing::ValuesIn(groupEditMessageCases()), caseName);

// Message 48 on the lead group 0 and the selected group 1: what spreads to group 1. Before the
// message both hold round-robin condition 0 (set 1, own positions 1 and 2), group 1 a latch
// keyswitch at condition 1 where the lead has none, and condition 3 is off in the lead only.
TEST(GroupTriggerConditionsEdit, OtherGroupsTakeOnlyWhatChanged)
{
    using T = engine::GroupTriggerConditions;
    using engine::GroupTriggerID;
    const struct
    {
        const char* what;
        // Left empty by the first case, which sends the lead's record unchanged.
        std::function<void(T&)> edit; // applied to the lead's record to make the payload
        // Receives the records as they stand in the tree after the message, not the payload.
        std::function<void(const T& lead, const T& other)> check;
    } cases[] = {
        {"the lead's own record",
         {},
         [](const T&, const T& o)
         {
             // Nothing in the payload differs from the lead, so nothing spreads: the other group
             // keeps its own keyswitch and its position 2, although both differ from the lead's.
             EXPECT_EQ(o.storage[1].id, GroupTriggerID::KEYSWITCH_LATCH);
             EXPECT_EQ(o.storage[0].args[1], 2.f);
         }},
        {"the structure flag stays the lead's", [](T& t) { t.sameStructure = false; },
         [](const T& l, const T& o)
         {
             EXPECT_FALSE(l.sameStructure);
             EXPECT_TRUE(o.sameStructure);
         }},
        {"a new kind carries its arguments",
         [](T& t)
         {
             // The entry's kind changes, so its arguments go along with it and replace those of
             // the other group.
             t.storage[2].id = GroupTriggerID::PROGRAM_CHANGE;
             t.storage[2].args = {3.f, 4.f};
         },
         [](const T&, const T& o)
         {
             EXPECT_EQ(o.storage[2].id, GroupTriggerID::PROGRAM_CHANGE);
             EXPECT_EQ(o.storage[2].args, (std::array<float, 2>{3.f, 4.f}));
         }},
        {"a round-robin position stays each group's own",
         [](T& t) {
             t.storage[0].args = {5.f, 9.f};
         },
         [](const T& l, const T& o)
         {
             // The set changes from 1 to 5 and goes to both groups. The position 9 is taken by the
             // lead alone, and the other group keeps 2.
             EXPECT_EQ(l.storage[0].args, (std::array<float, 2>{5.f, 9.f}));
             EXPECT_EQ(o.storage[0].args, (std::array<float, 2>{5.f, 2.f}));
         }},
        {"arguments reach only a group of the same kind", [](T& t) { t.storage[1].args[0] = 7.f; },
         [](const T&, const T& o) { EXPECT_EQ(o.storage[1].args[0], 60.f); }},
        {"a flag that changed spreads, one that did not stays", [](T& t) { t.active = {}; },
         [](const T&, const T& o) {
             // The edit clears all four flags. Entries 0 to 2 were on in the lead and so count as
             // changed; entry 3 was already off there, so the other group's flag stays on.
             EXPECT_EQ(o.active, (std::array<bool, 4>{false, false, false, true}));
         }},
        {"the countdown and one-per-key",
         [](T& t)
         {
             t.releaseCountdown = 1.f;
             t.onePerKey = true;
         },
         [](const T&, const T& o)
         {
             EXPECT_EQ(o.releaseCountdown, 1.f);
             EXPECT_TRUE(o.onePerKey);
             // The voice creation mode was not edited, so it keeps its value while the two edited
             // settings spread.
             EXPECT_EQ(o.voiceCreationMode, engine::VoiceCreationMode::ON_NOTE_ON);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so neither edits nor undo steps carry over to the next.
        MessageTree f;
        // Both references are taken before the message and read after it, so the handler has to
        // write into these records and not replace the groups that hold them.
        auto& lead = f.group(0).triggerConditions;
        auto& other = f.group(1).triggerConditions;
        lead.storage[0] = {GroupTriggerID::RR_CYCLIC, {1.f, 1.f}};
        other.storage[0] = {GroupTriggerID::RR_CYCLIC, {1.f, 2.f}};
        lead.active[3] = false;
        // The lead has no latch keyswitch at this entry. The case that sets the lead's first
        // argument to 7 relies on that: the kinds differ, so this group keeps its 60.
        other.storage[1] = {GroupTriggerID::KEYSWITCH_LATCH, {60.f, 0.f}};
        // Must be a copy. The handler finds what changed by comparing the payload with the lead's
        // record, so editing the lead directly would leave no difference to spread.
        auto payload = lead;
        // Calling an empty std::function would throw std::bad_function_call.
        if (c.edit)
            c.edit(payload);
        f.dispatch(ClientId::UpdateGroupTriggerConditions,
                   json::groupTriggerConditionsToJson(payload));
        EXPECT_TRUE(f.reports().empty());
        // The setup above writes to the records directly and stores no steps, so this one belongs
        // to the message. It is stored even in the first case, where the payload equals the lead's
        // record.
        EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
        c.check(lead, other);
    }
}

// Client values that name no member, the wrong kind of member, an entry outside the record
// arrays, or a value the member does not accept: refused before undo or any write.
// A trigger-conditions record that is not what the reader accepts is reported and reaches no
// group.
TEST_F(ClientMessageTree, MalformedTriggerConditionsAreReportedAndChangeNothing)
{
    const struct
    {
        const char* payload;
        const char* report;
    } cases[] = {
        {R"({"ac":[1]})", ""},
        {R"({"st":[{"args":["x",1]}]})", "invalid json type 'string' for conversion to number"},
        {R"({"st":[{"id":"ksL"}]})", ""},
        {R"({"rcs":null})", "invalid json type 'null' for conversion to number"},
    };
    for (const auto& c : cases)
    {
        // All cases share one tree and one client, so reports of the case before have to go for
        // the count of one to hold.
        client.clear();
        const auto before = state();
        dispatch(ClientId::UpdateGroupTriggerConditions, tao::json::from_string(c.payload));
        const auto texts = reports();
        ASSERT_EQ(texts.size(), 1u) << c.payload;
        EXPECT_NE(texts[0].find(c.report), std::string::npos) << c.payload << ": " << texts[0];
        EXPECT_EQ(texts[0].find("not yet available"), std::string::npos) << c.payload;
        // The whole state is compared, since a record can be wrong in a late field after earlier
        // ones were read: no part of it may have been written by then.
        EXPECT_EQ(state(), before) << c.payload;
        EXPECT_EQ(group(0).triggerConditions.storage[0].id, engine::GroupTriggerID::NONE);
    }
}

TEST_F(ClientMessageEmptyEngine, MuteAndSoloWriteOnlyChangedGroupsWithUndo)
{
    // The groups are added and the solo flag is set directly in the tree, without messages, so the
    // baseline below is taken before the first edit under test.
    auto& groups = m.engine->patch->parts[3]->groups;
    for (int i = 0; i < 3; ++i)
        groups.push_back(std::make_unique<engine::Group>());
    groups[1]->outputInfo.soloed = true;
    const auto steps = m.engine->undoHistory->undoStepCount();

    // exclusive toggle of the only soloed group

    dispatch(ClientId::MuteOrSoloGroup, arr({3, 1, true, true, 2}));
    // The request carries the value true and still clears the flag: in exclusive mode, naming the
    // only soloed group turns it off.
    EXPECT_FALSE(groups[1]->outputInfo.soloed);
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 1);

    dispatch(ClientId::MuteOrSoloGroup, arr({3, 2, false, true, 0})); // mute group 2 alone
    EXPECT_TRUE(groups[2]->outputInfo.muted);
    EXPECT_FALSE(groups[0]->outputInfo.muted);
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 2);

    client.clear();
    // no flag changes: no step, the replies still go
    dispatch(ClientId::MuteOrSoloGroup, arr({3, 2, false, true, 0}));
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 2);
    EXPECT_EQ(sentIds(client), std::vector<std::int32_t>{8}) << "no lead group in part 3";

    client.clear();
    // The part has groups 0 to 2. For group 3 even the structure reply is left out, unlike the
    // repeated request above.
    dispatch(ClientId::MuteOrSoloGroup, arr({3, 3, false, true, 0})); // no such group
    EXPECT_TRUE(client.snapshot().empty());
}

TEST(MuteOrSoloFlags, FollowTheirMode)
{
    // Exclusive mode ignores the value: {true, false, true} with group 1 and value false gives
    // group 1 alone. Range mode fills from the group to the nearest one set, looking below first:
    // with 0 and 4 set and group 2 chosen, 0 to 2 are set and 3 stays off. With only 3 set and
    // group 1 chosen it fills upwards, 1 to 3.
    const std::vector<FlagCase> cases{
        {"single", {false, false, false}, {1, 2}, 1, true, 0, {false, true, false}},
        {"unknown mode acts alone",
         {false, false, false},
         {1, 2},
         1,
         true,
         9,
         {false, true, false}},
        {"with selected: group is selected",
         {false, false, false, false},
         {1, 3, 7},
         1,
         true,
         1,
         {false, true, false, true}},
        {"with selected: group is not selected",
         {false, false, false},
         {1, 2},
         0,
         true,
         1,
         {true, false, false}},
        {"exclusive: only soloed group clears all",
         {false, true, false},
         {},
         1,
         true,
         2,
         {false, false, false}},
        {"exclusive: another is soloed",
         {true, false, true},
         {},
         1,
         false,
         2,
         {false, true, false}},
        {"exclusive: group and another soloed",
         {true, true, false},
         {},
         1,
         true,
         2,
         {false, true, false}},
        {"range: nearest below wins first",
         {true, false, false, false, true},
         {},
         2,
         true,
         3,
         {true, true, true, false, true}},
        {"range: above when nothing below",
         {false, false, false, true},
         {},
         1,
         true,
         3,
         {false, true, true, true}},
        {"range: no match sets the group",
         {false, false, false},
         {},
         1,
         true,
         3,
         {false, true, false}},
        {"group outside the part", {false, false}, {}, 2, true, 0, {false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messaging::client::muteOrSoloFlags(c.flags, c.selected, c.group, c.value, c.mode),
                  c.expected)
            << c.name;
}

// The lead's conditions go to the other selected groups; a round-robin condition keeps the
// target's own position, and the settings outside the copy stay. One undo step restores both.
TEST_F(ClientMessageTree, TriggerCopyKeepsRoundRobinPositionsAndUndoesWhole)
{
    using engine::GroupTriggerID;
    auto& lead = group(0).triggerConditions;
    lead.storage[0] = {GroupTriggerID::RR_CYCLIC, {2.f, 3.f}};
    lead.storage[1] = {GroupTriggerID::PITCH_BEND, {0.1f, 0.9f}};
    lead.active[2] = false;
    lead.releaseCountdown = 1.f;
    auto& other = group(1).triggerConditions;
    // The target has no condition of any kind here, but its second argument is set to 9 to show
    // whether it survives the copy.
    other.storage[0] = {GroupTriggerID::NONE, {7.f, 9.f}};
    other.storage[1] = {GroupTriggerID::RR_RANDOM, {4.f, 5.f}};
    other.releaseCountdown = 8.f;
    // Taken after the setup, so the undo at the end is measured against these prepared records and
    // not a fresh tree.
    const auto before = tree();

    run(ClientId::CopyGroupTriggerStructureLeadToAll, true);
    EXPECT_EQ(other.storage[0].id, GroupTriggerID::RR_CYCLIC);
    // The lead's kind decides what is kept, not the target's. The lead has a round-robin here, so
    // the set 2 is copied and the target's 9 stays as its position, although the target's kind was
    // NONE.
    EXPECT_EQ(other.storage[0].args, (std::array<float, 2>{2.f, 9.f}));
    EXPECT_EQ(other.storage[1].id, GroupTriggerID::PITCH_BEND);
    // The reverse of the entry above: the target was a round-robin but the lead is not, so both
    // arguments are overwritten and the position 5 is not kept.
    EXPECT_EQ(other.storage[1].args, (std::array<float, 2>{0.1f, 0.9f}));
    EXPECT_FALSE(other.active[2]);
    // The countdown is not part of this copy. An edit through UpdateGroupTriggerConditions, by
    // contrast, does spread it when it changes.
    EXPECT_EQ(other.releaseCountdown, 8.f);

    run(ClientId::Undo, true);
    EXPECT_EQ(tree(), before);
}

// Renames of a zone or group that is not there change nothing and store nothing.
TEST_F(ClientMessageTree, RenamesOfMissingObjectsChangeNothing)
{
    const auto before = tree();
    // The addresses fail at different levels: zone 3 missing from an existing group, group 2
    // missing for a zone and for a group rename, and part 16 missing. They run on one tree, and
    // the comparison after the loop covers all four.
    for (const auto& [id, a] : {std::pair<MessageId, value>{ClientId::RenameZone, addr(0, 0, 3)},
                                {ClientId::RenameZone, addr(0, 2, 0)},
                                {ClientId::RenameGroup, addr(0, 2, -1)},
                                {ClientId::RenameGroup, addr(16, 0, -1)}})
        run(id, arr({a, "X"}));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(e().undoHistory->undoStepCount(), 0u);
    // These renames are dropped in silence, with neither a report nor the structure reply that a
    // successful group rename sends.
    EXPECT_TRUE(client.snapshot().empty());
}
