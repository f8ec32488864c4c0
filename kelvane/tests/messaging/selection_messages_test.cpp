// Client messages for the selection, tab and display choices.
#include "client_message_cases.h"

#include "client/SelectionMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> selectionMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            {ClientId::ApplySelectionActions,
             value::array({value{{"p", 0}, {"g", 1}}}),
             {},
             [](F& f)
             {
                 const auto& sm = *f.e().selectionManager;
                 // The payload has a part and a group but no zone, yet the selection holds a full
                 // zone address, zone 0 of group 1. The lead group below is the same address with
                 // -1 as its zone.
                 EXPECT_EQ(sm.selectedZones[0], (engine::AddressSet{{0, 1, 0}}));
                 EXPECT_EQ(sm.leadZone[0], (Address{0, 1, 0}));
                 EXPECT_EQ(sm.leadGroup[0], (Address{0, 1, -1}));
                 EXPECT_EQ(f.client.withId(29).size(), 1u);
             },
             false},
            {ClientId::SelectPart,
             3,
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.e().selectionManager->selectedPart, 3);
                 const auto sent = f.client.withId(27);
                 // A fatal assertion, because the next line reads the first element.
                 ASSERT_EQ(sent.size(), 1u);
                 EXPECT_EQ(sent[0].object.as<int>(), 3);
             },
             false},
        },
        {
            {ClientId::UpdateOtherTabSelection,
             arr({"mod", "lfo2"}),
             {},
             [](F& f) { EXPECT_EQ(f.m.engine->otherTabSelections.at("mod"), "lfo2"); },
             true},
            {ClientId::SetGroupCollapsed,
             arr({0, 2, true}),
             {},
             [](F& f)
             {
                 // The payload is part, group, flag, so {0, 2, true} puts index 2 into the set of
                 // part 0.
                 EXPECT_EQ(f.m.engine->selectionManager->collapsedGroups[0],
                           (std::unordered_set<std::int32_t>{2}));
                 // The whole list of ids is compared, so a second structure message would fail the
                 // row as surely as a missing one.
                 EXPECT_EQ(sentIds(f.client), std::vector<std::int32_t>{8});
             },
             true},
            // Nothing was collapsed: the structure is sent all the same.
            {ClientId::SetAllGroupsCollapsed,
             arr({15, false}),
             {},
             [](F& f) { EXPECT_EQ(sentIds(f.client), std::vector<std::int32_t>{8}); },
             true},
            {ClientId::SetEditedColormap,
             "hot",
             {},
             [](F& f) { EXPECT_EQ(f.m.engine->editedColormap, "hot"); },
             false},
            {ClientId::SetLinkZoneSelection,
             arr({arr({addr(0, 0, 0)}), true}),
             {},
             [](F& f) { EXPECT_TRUE(f.e().patch->parts[0]->groups.empty()); },
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(SelectionMessages, EachClientMessage,
                         ::testing::ValuesIn(selectionMessageCases()), caseName);

// The expected values are in the order p, g, z, s, d, sl, fz: three indexes that default to -1,
// then four flags that default to true.
TEST(SelectionActionPayload, AbsentMembersKeepTheirDefaults)
{
    using messaging::client::SelectionAction;
    const auto read = [](const value& v)
    { return messaging::client::payloadFromJson<SelectionAction>(v); };
    EXPECT_EQ(read(value::object({})), (SelectionAction{-1, -1, -1, true, true, true, true}));
    // Every value here differs from its default, so a key that was not read would show up in the
    // comparison.
    EXPECT_EQ(read(value{{"p", 2},
                         {"g", 3},
                         {"z", 4},
                         {"s", false},
                         {"d", false},
                         {"sl", false},
                         {"fz", false}}),
              (SelectionAction{2, 3, 4, false, false, false, false}));
    // The number 1 is not converted to true; reading it as a boolean throws instead.
    EXPECT_THROW(read(value{{"s", 1}}), std::bad_variant_access) << "a flag must be a boolean";
}

// A mark that is already as asked sends nothing; collapsing all marks every group of the part.
TEST_F(ClientMessageTree, CollapsedMarksSendTheStructureOnlyWhenTheyChange)
{
    // Held by reference, so each later check sees the set as the latest request left it.
    auto& collapsed = e().selectionManager->collapsedGroups[0];
    run(ClientId::SetGroupCollapsed, arr({0, 1, true}));
    // Drops the structure sent for the first mark, so the empty snapshot below speaks for the next
    // four requests alone.
    client.clear();
    run(ClientId::SetGroupCollapsed, arr({0, 1, true}));
    // Group 0 was not collapsed, so clearing its mark changes nothing.
    run(ClientId::SetGroupCollapsed, arr({0, 0, false}));
    // Group -1 and, on the next line, part 16 are ignored: no mark is stored and nothing is sent.
    // Part 15 is still answered in the table above.
    run(ClientId::SetGroupCollapsed, arr({0, -1, true}));
    run(ClientId::SetGroupCollapsed, arr({16, 1, true}));
    EXPECT_TRUE(client.snapshot().empty());
    EXPECT_EQ(collapsed, (std::unordered_set<std::int32_t>{1}));

    // Group 1 is already marked, so this adds group 0 and the set becomes {0, 1}.
    run(ClientId::SetAllGroupsCollapsed, arr({0, true}));
    EXPECT_EQ(collapsed, (std::unordered_set<std::int32_t>{0, 1}));
    run(ClientId::SetGroupCollapsed, arr({0, 0, false}));
    EXPECT_EQ(collapsed, (std::unordered_set<std::int32_t>{1}));
    // Two requests since the clear changed the set, collapsing all and then opening group 0, and
    // each sent the structure once.
    EXPECT_EQ(sentIds(client), (std::vector<std::int32_t>{8, 8}));
}
