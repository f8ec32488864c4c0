// Client messages for creating, moving, copying and deleting zones and groups.
#include "client_message_cases.h"

#include "client/StructureMessages.h"

#include <functional>
#include <set>
#include <tao/json/to_string.hpp>

using namespace klvn;
using namespace klvn::test;

namespace
{
// Sends structure messages as a client would and checks the resulting tree, selection, replies and
// undo steps. structureMessageCases builds one list of rows for a tree that starts with groups of
// three zones and one zone, and one list for an empty engine; the EachClientMessage suite runs
// them. The single tests after it start from an empty engine, add the groups they need and cover
// sequences of requests, reports, logs and the identity of moved objects. nothingHappens checks
// requests that must have no effect: neither a reply to the client nor an undo step.
void nothingHappens(MessageTree& f)
{
    EXPECT_TRUE(f.client.snapshot().empty());
    EXPECT_EQ(f.e().undoHistory->undoStepCount(), 0u);
}

// Rows are built before a test engine exists, so each one carries its setup and check as functions
// that get the tree later. Those functions outlive this call and therefore copy what they use;
// capturing a local such as zoneCounts by reference would leave it dangling.
std::vector<MessageCase> structureMessageCases()
{
    using F = MessageTree;
    // One entry per group in order, so an emptied group shows as 0 and a deleted one shortens the
    // list: {0, 1} against {1}.
    const auto zoneCounts = [](F& f)
    {
        std::vector<std::size_t> counts;
        for (const auto& g : f.e().patch->parts[0]->groups)
            counts.push_back(g->zones.size());
        return counts;
    };
    using Counts = std::vector<std::size_t>;
    using Marks = std::set<std::int32_t>;
    // Part 0 gets two more groups (four in all); `marks` are the collapsed ones.
    const auto fourGroupsCollapsed = [](Marks marks)
    {
        return [marks](F& f)
        {
            addGroupsToFirstPart(f.e(), {1, 1});
            auto& collapsed = f.e().selectionManager->collapsedGroups[0];
            collapsed = {marks.begin(), marks.end()};
        };
    };
    const auto collapsedAre = [](Marks marks)
    {
        return [marks](F& f)
        {
            const auto& collapsed = f.e().selectionManager->collapsedGroups[0];
            EXPECT_EQ(Marks(collapsed.begin(), collapsed.end()), marks);
        };
    };
    // A group swap or move: the collapsed marks go with the groups, and with them on undo.
    const auto groupMove = [=](value payload, Marks before, Marks after, bool changesOrder = true)
    {
        // A target with z = -1 swaps the two groups; z = 0 places the moved one directly behind
        // the target. Moving 1 to 3 gives the order 0, 2, 3, 1, so marks {2, 3} become {1, 2} and
        // {1} becomes {3}. Moving 3 to 0 gives 0, 3, 1, 2, so {1, 2} becomes {2, 3}. Swapping 1
        // and 3 with both marked leaves {1, 3}. `changesOrder` is false where the groups end up
        // where they began.
        return MessageCase{83,
                           std::move(payload),
                           {},
                           collapsedAre(std::move(after)),
                           true,
                           true,
                           false,
                           changesOrder,
                           fourGroupsCollapsed(std::move(before))};
    };
    // A clipboard or duplicate edit on the populated tree: it adds what the check counts and
    // selects it, and its undo gives the tree back. The lead zone's variant names a sample the
    // engine does not hold (a copy of it reports that), so the rows copy other zones.
    const auto copyEdit = [](MessageId id, value payload, std::function<void(F&)> check,
                             std::function<void(F&)> setup = {})
    {
        return MessageCase{id,   std::move(payload), {},  std::move(check), false, true, false,
                           true, std::move(setup),   true};
    };
    const auto groupCount = [](std::size_t n)
    { return [n](F& f) { EXPECT_EQ(f.e().patch->parts[0]->groups.size(), n); }; };
    const auto zonesAre = [=](Counts counts)
    { return [=](F& f) { EXPECT_EQ(zoneCounts(f), counts); }; };
    const auto partTwoGroups = [](F& f) { EXPECT_EQ(f.e().patch->parts[2]->groups.size(), 2u); };
    // The copy message `id` with `payload` before the paste; `withoutLeadSample` first drops the
    // lead zone's variant.
    const auto copyFirst = [](MessageId id, value payload, bool withoutLeadSample = false)
    {
        return [=](F& f)
        {
            // A part copy cannot leave out zone 0/0 as the other rows do, so its variant is
            // switched off to keep the sample it names from being reported.
            if (withoutLeadSample)
                f.zone(0, 0).variantData.variants[0].active = false;
            f.run(id, payload);
        };
    };
    // The first list runs on the tree with zone counts {3, 1}, and the expected counts read
    // against that: duplicating zones 0/1 and 1/0 gives {4, 2}, pasting one zone at 1/0 gives {3,
    // 2}. The second list runs on the empty engine, where zone and group addresses name nothing.
    return messageTable(
        {
            copyEdit(ClientId::DuplicateZone, addr(0, 0, 1), zonesAre({4, 1})),
            copyEdit(ClientId::DuplicateZones, arr({addr(0, 0, 1), addr(0, 1, 0)}),
                     zonesAre({4, 2})),
            copyEdit(ClientId::PasteZone, addr(0, 1, 0), zonesAre({3, 2}),
                     copyFirst(ClientId::CopyZones, arr({addr(0, 0, 2)}))),
            copyEdit(ClientId::DuplicateGroup, addr(0, 1, -1), groupCount(3)),
            copyEdit(ClientId::DuplicateGroups, arr({addr(0, 1, -1)}), groupCount(3)),
            copyEdit(ClientId::PasteGroup, addr(0, 1, -1), groupCount(3),
                     copyFirst(ClientId::CopyGroups, arr({addr(0, 1, -1)}))),
            copyEdit(ClientId::PastePart, 2, partTwoGroups, copyFirst(ClientId::CopyPart, 0, true)),
            groupMove(arr({addr(0, 1, -1), addr(0, 3, -1)}), {3}, {1}),
            groupMove(arr({addr(0, 1, -1), addr(0, 3, -1)}), {1, 3}, {1, 3}),
            groupMove(arr({addr(0, 1, -1), addr(0, 3, 0)}), {1}, {3}),
            groupMove(arr({addr(0, 1, -1), addr(0, 3, 0)}), {2, 3}, {1, 2}),
            groupMove(arr({addr(0, 3, -1), addr(0, 0, 0)}), {3}, {1}),
            groupMove(arr({addr(0, 3, -1), addr(0, 0, 0)}), {1, 2}, {2, 3}),
            // Group 2 moved after group 1 stays where it is; a target past the last group moves
            // nothing: the marks stay.
            groupMove(arr({addr(0, 2, -1), addr(0, 1, 0)}), {2}, {2}, false),
            groupMove(arr({addr(0, 1, -1), addr(0, 9, 0)}), {1}, {1}, false),
            // A part outside 0..15 means part 0: a third group at the end.
            {ClientId::CreateGroupIn,
             16,
             {},
             [=](F& f)
             {
                 // The new empty group adds a 0 to {3, 1}. Part 16 is accepted here, while several
                 // requests further down ignore it.
                 EXPECT_EQ(zoneCounts(f), (Counts{3, 1, 0}));
                 EXPECT_FALSE(f.client.withId(8).empty());
                 EXPECT_FALSE(f.client.withId(28).empty());
             },
             false,
             true,
             false,
             true,
             {},
             true},
            // Sources in set order, appended to the target group.
            {ClientId::MoveZonesFromTo,
             arr({arr({addr(0, 0, 2), addr(0, 0, 0), addr(0, 0, 2)}), addr(0, 1, 0)}),
             {},
             [=](F& f)
             {
                 // The list names zone 2 twice, but as a set it is zones 0 and 2: group 0 keeps
                 // one zone and group 1 grows from one to three. The moved zones land at 1 and 2
                 // behind the old one, and the first of them leads.
                 EXPECT_EQ(zoneCounts(f), (Counts{1, 3}));
                 const auto& sel = *f.e().selectionManager;
                 EXPECT_EQ(sel.leadZone[0], (Address{0, 1, 1}));
                 EXPECT_EQ(sel.selectedZones[0].size(), 2u);
             },
             true,
             true,
             false,
             true,
             {},
             true},
            {ClientId::RemoveZone,
             addr(0, 0, 1),
             {},
             [=](F& f)
             {
                 EXPECT_EQ(zoneCounts(f), (Counts{2, 1}));
                 // Group 0 has only indexes 0 and 1 left, so a selection that still held 0/0/2
                 // would name no zone.
                 EXPECT_FALSE(f.e().selectionManager->selectedZones[0].contains({0, 0, 2}));
             },
             false,
             true,
             false,
             true,
             {},
             true},
            {ClientId::RemoveSelectedZones,
             true,
             {},
             [=](F& f) {
                 // All three zones of group 0 are selected at the start; the group stays when it
                 // is emptied.
                 EXPECT_EQ(zoneCounts(f), (Counts{0, 1}));
             },
             false,
             true,
             false,
             true,
             {},
             true},
            {ClientId::DeleteGroupsByIndex,
             addr(0, 0, -1),
             {},
             [=](F& f) { EXPECT_EQ(zoneCounts(f), (Counts{1})); },
             false,
             true,
             false,
             true,
             {},
             true},
            {ClientId::DeleteAllGroupsInPart,
             0,
             {},
             [=](F& f) { EXPECT_EQ(zoneCounts(f), Counts{}); },
             false,
             true,
             false,
             true,
             {},
             true},
            // A copy in front of the target zone, named after its source.
            {ClientId::MoveZonesTo,
             arr({arr({addr(0, 0, 1)}), addr(0, 1, 0), true}),
             {},
             [=](F& f)
             {
                 EXPECT_EQ(zoneCounts(f), (Counts{3, 2}));
                 // The copy takes the target's index 0 in group 1 and pushes the old zone to 1,
                 // while the source is still found at 0/1 because nothing in its group moved.
                 EXPECT_EQ(f.zone(1, 0).name, f.zone(0, 1).getName() + " (copy)");
                 EXPECT_EQ(f.e().selectionManager->leadZone[0], (Address{0, 1, 0}));
             },
             true,
             true,
             false,
             true,
             {},
             true},
            {ClientId::MoveGroupsTo,
             arr({0, arr({1}), 0, false}),
             {},
             [=](F& f) {
                 EXPECT_EQ(zoneCounts(f), (Counts{1, 3}));
             },
             true,
             true,
             false,
             true,
             {},
             true},
            // Each zone into a new group named after it.
            {ClientId::MoveZonesToNewGroups,
             arr({arr({addr(0, 0, 1)}), true, false}),
             {},
             [=](F& f)
             {
                 EXPECT_EQ(zoneCounts(f), (Counts{2, 1, 1}));
                 EXPECT_EQ(f.group(2).name, f.zone(2, 0).getName());
             },
             true,
             true,
             false,
             true,
             {},
             true},
            {ClientId::ApplyZoneBatchOp,
             arr({arr({addr(0, 0, 1)}), 0}),
             {},
             [](F& f)
             {
                 const auto& m = f.zone(0, 1).mapping;
                 EXPECT_EQ(m.rootKey, m.keyboardRange.keyStart);
             },
             true,
             true,
             false,
             true,
             {},
             true},
            {ClientId::SetLinkZoneSelection,
             arr({arr({addr(0, 1, -1), addr(0, 7, -1)}), true}),
             {},
             [](F& f)
             {
                 EXPECT_TRUE(f.group(1).linkZoneSelection);
                 EXPECT_FALSE(f.group(0).linkZoneSelection);
                 // Group 7 does not exist, so the label counts one group out of the two requested.
                 EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(),
                           "Link Zone Selection [1 groups]");
             },
             true,
             true,
             false,
             true,
             {},
             true},
        },
        {
            {ClientId::CreateGroupIn,
             -1,
             {},
             [](F& f)
             {
                 // Part -1 falls back to part 0, just as 16 does in the other list. Without a
                 // group the check stops here.
                 ASSERT_EQ(f.e().patch->parts[0]->groups.size(), 1u);
                 EXPECT_FALSE(f.client.withId(29).empty())
                     << "no zone was selected: the new group is selected";
             },
             false},
            {ClientId::RemoveZone, addr(1, 2, 3), {}, nothingHappens, false},
            // Copies and duplicates of zones and groups that do not exist, and pastes from the
            // empty clipboard, do nothing.
            {ClientId::DuplicateZone, value{{"part", 1}, {"group", 2}}, {}, nothingHappens, false},
            {ClientId::CopyZone, addr(1, 2, 3), {}, nothingHappens, false},
            {ClientId::PasteZone, addr(1, 2, 3), {}, nothingHappens, false},
            {ClientId::DuplicateZones,
             arr({addr(0, 0, 0), addr(0, 0, 1)}),
             {},
             nothingHappens,
             false},
            {ClientId::CopyZones, arr({addr(0, 0, 1)}), {}, nothingHappens, false},
            // A new zone with its range normalised, in the group made for it.
            {ClientId::CreateEmptyZone,
             arr({0, 0, 60, 40, 0, 127}),
             {},
             [](F& f)
             {
                 // The keys arrive as 60 and 40 and are stored the right way round. The ASSERT
                 // stops before zone(0, 0) is read from a group that was not made. Group and zone
                 // share one undo step, so the count is 1 and not 2.
                 ASSERT_EQ(f.e().patch->parts[0]->groups.size(), 1u);
                 const auto& z = f.zone(0, 0);
                 EXPECT_EQ(z.name, "Empty Zone");
                 EXPECT_EQ(z.mapping.keyboardRange.keyStart, 40);
                 EXPECT_EQ(z.mapping.keyboardRange.keyEnd, 60);
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             },
             true},
            {ClientId::DeleteGroupsByIndex, addr(0, 3, -1), {}, nothingHappens, false},
            {ClientId::DeleteAllGroupsInPart, 2, {}, nothingHappens, false},
            {ClientId::MoveGroupTo,
             arr({addr(0, 2, -1), addr(0, 5, -1)}),
             {},
             [](F& f) { EXPECT_FALSE(f.client.withId(8).empty()) << "the structure is sent"; },
             true},
            {ClientId::DuplicateGroup, addr(0, 1, -1), {}, nothingHappens, false},
            {ClientId::CopyGroup, addr(0, 1, -1), {}, nothingHappens, false},
            {ClientId::PasteGroup, addr(0, 1, -1), {}, nothingHappens, false},
            {ClientId::DuplicateGroups, arr({addr(0, 1, -1)}), {}, nothingHappens, false},
            {ClientId::CopyGroups, arr({addr(0, 1, -1)}), {}, nothingHappens, false},
            {ClientId::MoveZonesTo,
             arr({arr({addr(0, 0, 1)}), addr(0, 2, 0), true}),
             {},
             nothingHappens,
             true},
            {ClientId::MoveGroupsTo, arr({1, arr({3, 4}), 0, false}), {}, nothingHappens, true},
            {ClientId::MoveZonesToNewGroups,
             arr({arr({addr(0, 0, 1)}), true, false}),
             {},
             nothingHappens,
             true},
            {ClientId::PasteGroupAt, addr(0, 1, -1), {}, nothingHappens, false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(StructureMessages, EachClientMessage,
                         ::testing::ValuesIn(structureMessageCases()), caseName);

TEST_F(ClientMessageEmptyEngine, RequestsOutsideTheirRangesDoNothing)
{
    // Each request has an index out of range, a pair of addresses that cannot be used together, or
    // nothing to act on. Index 16 is the first value past the last part and -1 the one before the
    // first, so both ends of the range are tried.
    const std::vector<std::pair<MessageId, value>> ignored{
        {ClientId::MoveGroupTo, arr({addr(0, 2, -1), addr(1, 5, -1)})},   // different parts
        {ClientId::MoveGroupTo, arr({addr(0, 2, -1), addr(0, 2, 0)})},    // same group
        {ClientId::MoveGroupTo, arr({addr(0, -1, -1), addr(0, 2, -1)})},  // no source group
        {ClientId::MoveGroupTo, arr({addr(16, 1, -1), addr(16, 2, -1)})}, // no such part
        {ClientId::MuteOrSoloGroup, arr({16, 0, false, true, 1})},
        {ClientId::PreviewBrowserSample, arr({3, 1.0, value::object({})})},
        {ClientId::BrowserWorkerStatus, arr({-1, -1})},
        {ClientId::UpdateMacroFullState, arr({16, 0, value::object({})})},
        {ClientId::UpdateMacroValue, arr({0, 16, 0.5})},
        {ClientId::MacroBeginEndEdit, arr({false, -1, 0})},
        {ClientId::SetGroupCollapsed, arr({0, -1, true})},
        {ClientId::SetAllGroupsCollapsed, arr({-1, true})},
        {ClientId::UpdatePartFullConfig, arr({16, value::object({})})},
        {ClientId::UpdatePartNames, arr({-1, value::object({})})},
        {ClientId::ApplyZoneBatchOp, arr({arr({addr(0, 0, 0)}), 7})},
        {ClientId::ApplyZoneBatchOp, arr({arr({addr(0, 0, 0)}), -1})},
        {ClientId::RequestSamplePath, arr({addr(0, 0, 0), 0})},
        {ClientId::RemoveSelectedZones, true}, // nothing selected
        {ClientId::DeleteGroupsByIndex, addr(0, -1, -1)},
    };
    for (const auto& [id, payload] : ignored)
    {
        dispatch(id, payload);
        EXPECT_TRUE(client.snapshot().empty()) << id << " " << tao::json::to_string(payload);
        // Emptied after each row, so a reply is blamed on the request that caused it and not on
        // later ones.
        client.clear();
    }
    // The macro requests are ignored but not silent: each of the three logs its part and index. In
    // the begin/end request these are the second and third values, hence -1/0.
    const auto log = getFullLog();
    EXPECT_NE(log.find("Invalid part/index in updateMacroFullState: 16/0"), std::string::npos);
    EXPECT_NE(log.find("Invalid part/index in updateMacroValue: 0/16"), std::string::npos);
    EXPECT_NE(log.find("Invalid part/index in doMacroBeginEndEdit: -1/0"), std::string::npos);
}

TEST_F(ClientMessageEmptyEngine, ZoneMoveWithoutSourcesIsASoftwareError)
{
    // An empty source list stands for the selected zones, as the next test shows. Nothing is
    // selected here, so no sources remain and the user gets a report in place of a move.
    dispatch(ClientId::MoveZonesFromTo, arr({arr({}), addr(0, 1, 0)}));
    EXPECT_EQ(reportTitles(), std::vector<std::string>{"Software Error"});
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "Somehow you tried to initiate a zone move with zero source zones"});
}

TEST_F(ClientMessageEmptyEngine, EmptyMoveTakesTheSelectedZonesOfTheSelectedPart)
{
    addGroupsToFirstPart(e(), {3, 1});
    auto& sel = *m.engine->selectionManager;
    sel.selectedPart = 0;
    // Selected zones form a set, so 0/1 goes before 0/2 although it is listed second. The target
    // group already has one zone, so the moved pair lands at 1 and 2.
    sel.selectedZones[0] = {{0, 0, 2}, {0, 0, 1}};
    // Kept as a pointer because the move changes the zone's address; finding the same object shows
    // it was moved, not copied.
    const auto* second = &zone(0, 1);
    run(ClientId::MoveZonesFromTo, arr({arr({}), addr(0, 1, -1)}));
    ASSERT_EQ(group(1).zones.size(), 3u);
    EXPECT_EQ(group(1).zones[1].get(), second);
    EXPECT_EQ(group(0).zones.size(), 1u);
}

TEST_F(ClientMessageEmptyEngine, ZoneMovesExchangeInsideTheTargetGroupOrMakeANewGroup)
{
    addGroupsToFirstPart(e(), {3, 1});
    const auto* a = &zone(0, 0);
    const auto* c = &zone(0, 2);
    // Source and target lie in the same group, so zones 2 and 0 trade places. An insert in front
    // of the target would have left a at 1 and not at 2.
    dispatch(ClientId::MoveZonesFromTo, arr({arr({addr(0, 0, 2)}), addr(0, 0, 0)}));
    EXPECT_EQ(group(0).zones[0].get(), c);
    EXPECT_EQ(group(0).zones[2].get(), a);
    EXPECT_TRUE(e().selectionManager->selectedZones[0].empty()) << "nothing changed group";

    // Group -1 asks for a new group. Its two zones come from groups 1 and 0; group 1 is left empty
    // but stays, which makes three groups in all.
    dispatch(ClientId::MoveZonesFromTo,
             arr({arr({addr(0, 1, 0), addr(0, 0, 1)}), addr(0, -1, -1)}));
    ASSERT_EQ(e().patch->parts[0]->groups.size(), 3u);
    EXPECT_EQ(group(2).name, "New Group");
    EXPECT_EQ(group(2).zones.size(), 2u);
    EXPECT_EQ(e().selectionManager->leadZone[0], (Address{0, 2, 0}));
    EXPECT_EQ(e().undoHistory->newestUndoStep()->describe(), "Move Zones [part=0, 2 groups]");
    // A single step covers the new group and both source groups: zone counts {2, 0, 2} go back to
    // {3, 1}.
    dispatch(ClientId::Undo, true);
    EXPECT_EQ(e().patch->parts[0]->groups.size(), 2u) << "the new group goes with the undo";
    EXPECT_EQ(group(0).zones.size(), 3u);
    EXPECT_EQ(group(1).zones.size(), 1u);
}

TEST_F(ClientMessageEmptyEngine, DeletingSelectedGroupsListsSelectionAndLeadOnce)
{
    addGroupsToFirstPart(e(), {1, 1, 1, 1, 1});
    std::vector<const engine::Group*> kept{&group(0), &group(2), &group(3)};
    auto& sel = *m.engine->selectionManager;
    sel.selectedPart = 0;
    sel.selectedGroups[0].insert({0, 4, -1});
    sel.selectedGroups[0].insert({0, 1, -1});
    // The lead is also in the selection, so group 4 is named twice but may be deleted only once.
    // The order matters as well: with 1 deleted first, the old group 4 sits at 3.
    sel.leadGroup[0] = {0, 4, -1};
    run(ClientId::DeleteSelectedGroups, true);
    ASSERT_EQ(e().patch->parts[0]->groups.size(), 3u);
    for (std::size_t g = 0; g < kept.size(); ++g)
        EXPECT_EQ(e().patch->parts[0]->groups[g].get(), kept[g]);
}

TEST_F(ClientMessageEmptyEngine, GroupMovesSwapOrMoveWithUndo)
{
    auto& groups = m.engine->patch->parts[0]->groups;
    std::vector<const engine::Group*> original;
    for (int i = 0; i < 6; ++i)
    {
        groups.push_back(std::make_unique<engine::Group>());
        original.push_back(groups.back().get());
    }
    const auto order = [&]
    {
        // Turns each group back into its starting index by pointer; a group that was not there at
        // the start would show as 6.
        std::vector<int> out;
        for (const auto& g : groups)
            out.push_back(static_cast<int>(std::find(original.begin(), original.end(), g.get()) -
                                           original.begin()));
        return out;
    };
    const auto steps = m.engine->undoHistory->undoStepCount();

    dispatch(ClientId::MoveGroupTo, arr({addr(0, 2, -1), addr(0, 5, -1)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 5, 3, 4, 2})) << "swap";
    // The same swap again restores the order 0 to 5, so the moves below start from the original.
    dispatch(ClientId::MoveGroupTo, arr({addr(0, 2, -1), addr(0, 5, -1)}));
    dispatch(ClientId::MoveGroupTo, arr({addr(0, 2, -1), addr(0, 5, 0)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 4, 5, 2})) << "group 2 ends at 5";
    // The group comes from behind, so it lands right after the target, at index 3. Coming from in
    // front, as above, it took the target's own index 5, because its removal shifts the target
    // down by one.
    dispatch(ClientId::MoveGroupTo, arr({addr(0, 5, -1), addr(0, 2, 0)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 2, 4, 5})) << "group 5 ends at 3";
    // The swap that restored the order counts like the others, so four requests make four steps.
    EXPECT_EQ(m.engine->undoHistory->undoStepCount(), steps + 4);

    // target outside the part: order kept

    dispatch(ClientId::MoveGroupTo, arr({addr(0, 1, -1), addr(0, 9, -1)}));
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 2, 4, 5}));
}
