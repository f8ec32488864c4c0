// Selection actions: how an action list changes the selected part's selection, how the leads are
// re-established, and what the editor receives (client messages 10 and 11 end to end).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "selection_test_support.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;

namespace
{
struct Selection
{
    AddressSet zones;
    AddressSet groups;
    Address leadZone;
    Address leadGroup;
    AddressSet dgroups;
};

struct Scenario
{
    const char* name;
    Selection start;
    std::vector<Action> actions;
    Selection expected;
};

Action act(Address a, bool s = true, bool d = true, bool sl = true, bool fz = true)
{
    return {a.part, a.group, a.zone, s, d, sl, fz};
}

std::vector<Scenario> scenarios()
{
    const Selection leadIn21{{{0, 2, 2}}, {{0, 2, -1}}, {0, 2, 2}, {0, 2, -1}, {}};
    const Selection leadIn01{{{0, 0, 1}}, {{0, 0, -1}}, {0, 0, 1}, {0, 0, -1}, {}};
    const AddressSet group2{{0, 2, 0}, {0, 2, 1}, {0, 2, 2}, {0, 2, 3}};
    const AddressSet group3{{0, 3, 0}, {0, 3, 1}, {0, 3, 2}};
    return {
        {"whole group keeps the lead zone inside it",
         leadIn21,
         {act({0, 2, -1})},
         {group2, {{0, 2, -1}}, {0, 2, 2}, {0, 2, -1}, {}}},
        {"whole group leads with zone 0 when the lead is elsewhere",
         leadIn01,
         {act({0, 2, -1})},
         {group2, {{0, 2, -1}}, {0, 2, 0}, {0, 2, -1}, {}}},
        {"whole group as a group action selects its zones and the group",
         leadIn01,
         {act({0, 2, -1}, true, true, true, false)},
         {group2, {{0, 2, -1}}, {0, 2, 0}, {0, 2, -1}, {}}},
        {"two group actions are not expanded",
         leadIn01,
         {act({0, 0, -1}, true, true, true, false), act({0, 2, -1}, true, false, true, false)},
         {{{0, 0, 1}}, {{0, 0, -1}, {0, 2, -1}}, {0, 0, 1}, {0, 2, -1}, {}}},
        {"an unexpanded whole-group zone action selects the group's own address",
         leadIn01,
         {act({0, 2, -1}), act({0, 0, 0}, true, false, false)},
         {{{0, 2, -1}, {0, 0, 0}}, {{0, 0, -1}, {0, 2, -1}}, {0, 2, -1}, {0, 2, -1}, {}}},
        {"a linked group selects all its zones, lead on zone 0",
         leadIn01,
         {act({0, 3, 2})},
         {group3, {{0, 3, -1}}, {0, 3, 0}, {0, 3, -1}, {}}},
        {"clicking zone 0 of a linked group keeps it as lead",
         leadIn01,
         {act({0, 3, 0})},
         {group3, {{0, 3, -1}}, {0, 3, 0}, {0, 3, -1}, {}}},
        {"clear-all empties the selection and keeps the groups aside",
         {{{0, 0, 0}, {0, 0, 1}}, {{0, 0, -1}}, {0, 0, 0}, {0, 0, -1}, {}},
         {act({}, true, true, false)},
         {{}, {}, {}, {}, {{0, 0, -1}}}},
        {"the clear-all list with the lead flag is an ordinary list",
         {{{0, 0, 0}}, {{0, 0, -1}}, {0, 0, 0}, {0, 0, -1}, {{0, 1, -1}}},
         {act({})},
         {{{0, 0, 0}}, {{0, 0, -1}}, {0, 0, 0}, {0, 0, -1}, {}}},
        {"deselecting the only zone selects the first zone of the part",
         {{{0, 2, 1}}, {{0, 2, -1}}, {0, 2, 1}, {0, 2, -1}, {}},
         {act({0, 2, 1}, false)},
         {{{0, 0, 0}}, {{0, 0, -1}}, {0, 0, 0}, {0, 0, -1}, {}}},
        {"selecting an empty group clears the zones and the lead zone",
         leadIn01,
         {act({0, 1, -1}, true, true, true, false)},
         {{}, {{0, 1, -1}}, {}, {0, 1, -1}, {}}},
        {"deselecting the lead zone's group leaves it selected as lead group",
         {{{0, 2, 0}}, {{0, 2, -1}}, {0, 2, 0}, {0, 2, -1}, {}},
         {act({0, 2, -1}, false, true, true, false), act({0, 1, -1}, true, false, false, false)},
         {{{0, 2, 0}}, {{0, 1, -1}, {0, 2, -1}}, {0, 2, 0}, {0, 2, -1}, {}}},
        {"actions naming nothing are skipped",
         leadIn01,
         {act({16, 0, 0}), act({0, 9, -1}), act({0, 0, 7}), act({0, -2, -1})},
         leadIn01},
        {"an empty list re-establishes the leads",
         {{{0, 0, 0}}, {}, {0, 0, 0}, {}, {{0, 1, -1}}},
         {},
         {{{0, 0, 0}}, {{0, 0, -1}}, {0, 0, 0}, {0, 0, -1}, {}}},
    };
}

struct ApplyScenario : SelectionFixture, ::testing::WithParamInterface<Scenario>
{
};
} // namespace

TEST_P(ApplyScenario, ChangesTheSelectionAndLeads)
{
    const auto& c = GetParam();
    select(c.start.zones, c.start.groups, c.start.leadZone, c.start.leadGroup);
    sm().dgroups[0] = c.start.dgroups;

    sm().applySelectionActions(e(), c.actions);

    EXPECT_EQ(sm().selectedZones[0], c.expected.zones);
    EXPECT_EQ(sm().selectedGroups[0], c.expected.groups);
    EXPECT_EQ(sm().leadZone[0], c.expected.leadZone);
    EXPECT_EQ(sm().leadGroup[0], c.expected.leadGroup);
    EXPECT_EQ(sm().dgroups[0], c.expected.dgroups);
    // Every list ends with the selection state and the sets.
    ASSERT_FALSE(client.snapshot().empty());
    EXPECT_EQ(client.snapshot().front().id, 27);
    EXPECT_EQ(client.snapshot().back().id, 29);
}

INSTANTIATE_TEST_SUITE_P(Selection, ApplyScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto& info)
                         {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST_F(SelectionFixture, Message10SendsStateLeadDataAndSets)
{
    zone(2, 1).name = "Snare";
    const auto payload = value::array({value{
        {"p", 0}, {"g", 2}, {"z", 1}, {"s", true}, {"d", true}, {"sl", true}, {"fz", true}}});
    m.dispatch(envelope(ClientId::ApplySelectionActions, payload));

    EXPECT_EQ(sentIds(), concat({{27, 28}, leadGroupIds(), leadZoneIds(), {29}}));
    const auto all = client.snapshot();
    EXPECT_EQ(all.front().object.as<int>(), 0);

    // Group side first (forZone false), then the zone side.
    const auto envelopes = client.withId(5);
    ASSERT_EQ(envelopes.size(), 10u);
    EXPECT_EQ(envelopes[0].object.get_array().at(0), value(false));
    EXPECT_EQ(envelopes[5].object.get_array().at(0), value(true));
    EXPECT_EQ(envelopes[5].object.get_array().at(2), value(true)) << "present";

    const auto sets = client.withId(29).at(0).object.get_array();
    ASSERT_EQ(sets.size(), 5u);
    EXPECT_EQ(sets[0], (value{{"p", 0}, {"g", 2}, {"z", 1}}));
    EXPECT_EQ(sets[1], value::array({value{{"p", 0}, {"g", 2}, {"z", 1}}}));
    EXPECT_EQ(sets[2], (value{{"p", 0}, {"g", 2}, {"z", -1}}));
    EXPECT_EQ(sets[3], value::array({value{{"p", 0}, {"g", 2}, {"z", -1}}}));
    EXPECT_EQ(sets[4], value::array({}));
}

TEST_F(SelectionFixture, Message10RejectsMalformedActionsBeforeChangingAnything)
{
    select({{0, 0, 0}}, {{0, 0, -1}}, {0, 0, 0}, {0, 0, -1});
    m.dispatch(envelope(ClientId::ApplySelectionActions,
                        value::array({value{{"p", 0}, {"g", 2}}, value{{"s", 1}}})));
    m.dispatch(envelope(ClientId::ApplySelectionActions, value::array({3})));
    EXPECT_EQ(sm().selectedZones[0], (AddressSet{{0, 0, 0}}));
    EXPECT_EQ(sentIds(), (std::vector<std::int32_t>{0, 0}));
}

TEST_F(SelectionFixture, ClearAllSendsEmptyLeadsAsEmptyObjects)
{
    select({{0, 0, 0}}, {{0, 0, -1}}, {0, 0, 0}, {0, 0, -1});
    sm().applySelectionActions(e(), {act({}, true, true, false)});

    EXPECT_EQ(sentIds(), concat({{27}, noLeadGroupIds(), noLeadZoneIds(), {29}}));
    const auto sets = client.withId(29).at(0).object.get_array();
    EXPECT_EQ(sets[0], tao::json::empty_object);
    EXPECT_EQ(sets[2], tao::json::empty_object);
    EXPECT_EQ(sets[4], value::array({value{{"p", 0}, {"g", 0}, {"z", -1}}}));

    // The defaults are marked absent; the zone side sends only two envelopes.
    const auto envelopes = client.withId(5);
    ASSERT_EQ(envelopes.size(), 7u);
    for (const auto& env : envelopes)
        EXPECT_EQ(env.object.get_array().at(2), value(false));
    EXPECT_EQ(envelopes[6].object.get_array().at(1), value(1));
}

TEST_F(SelectionFixture, EachPartKeepsItsOwnSelection)
{
    addGroups(e(), 5, {2});
    addGroups(e(), 2, {1});
    m.dispatch(envelope(ClientId::SelectPart, 5));
    sm().applySelectionActions(e(), {act({5, 0, 1})});
    m.dispatch(envelope(ClientId::SelectPart, 2));
    EXPECT_EQ(sm().leadZone[2], (Address{2, 0, 0})) << "leads re-established on switching";
    client.clear();
    m.dispatch(envelope(ClientId::SelectPart, 5));

    EXPECT_EQ(sm().selectedPart, 5);
    EXPECT_EQ(sm().selectedZones[5], (AddressSet{{5, 0, 1}}));
    EXPECT_EQ(sm().leadZone[5], (Address{5, 0, 1}));
    std::vector<std::int32_t> expected = concat({{27, 28}, leadGroupIds(), leadZoneIds(), {29}});
    expected.insert(expected.end(), 16, 35);
    EXPECT_EQ(sentIds(), expected);
}

TEST_F(SelectionFixture, SelectPartIgnoresPartsThatDoNotExist)
{
    sm().selectPart(e(), 16);
    sm().selectPart(e(), -1);
    EXPECT_EQ(sm().selectedPart, 0);
    EXPECT_TRUE(client.snapshot().empty());
}
