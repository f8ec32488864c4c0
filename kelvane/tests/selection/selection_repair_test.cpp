// Repairing the selection after zones or groups were removed from the tree.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Patch.h"
#include "selection_test_support.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;
using GroupIndexSet = selection::SelectionManager::GroupIndexSet;

namespace
{
void removeZone(engine::Engine& e, int part, int group, int zone)
{
    auto& zones = e.patch->parts[static_cast<std::size_t>(part)]
                      ->groups[static_cast<std::size_t>(group)]
                      ->zones;
    zones.erase(zones.begin() + zone);
}

void removeGroup(engine::Engine& e, int part, int group)
{
    auto& groups = e.patch->parts[static_cast<std::size_t>(part)]->groups;
    groups.erase(groups.begin() + group);
}
} // namespace

TEST_F(SelectionFixture, RemovedLeadZoneIsReplacedAndSent)
{
    select({{0, 2, 0}, {0, 2, 3}}, {{0, 2, -1}}, {0, 2, 3}, {0, 2, -1});
    removeZone(e(), 0, 2, 3);
    sm().fixSelectionAfterRemoval(e(), true, {0, 2, 3}, {});

    EXPECT_EQ(sm().selectedZones[0], (AddressSet{{0, 2, 0}}));
    EXPECT_EQ(sm().leadZone[0], (Address{0, 2, 0}));
    EXPECT_EQ(sm().leadGroup[0], (Address{0, 2, -1}));
    EXPECT_EQ(sentIds(), concat({{27, 28}, leadGroupIds(), leadZoneIds(), {29}}));
}

TEST_F(SelectionFixture, StillValidSelectionIsNotSent)
{
    select({{0, 2, 0}}, {{0, 0, -1}, {0, 2, -1}}, {0, 2, 0}, {0, 2, -1});
    sm().collapsedGroups[0] = {3, 9};
    removeZone(e(), 0, 0, 1);
    sm().fixSelectionAfterRemoval(e(), true, {0, 0, 1}, {});

    EXPECT_EQ(sm().selectedGroups[0], (AddressSet{{0, 0, -1}, {0, 2, -1}}));
    EXPECT_EQ(sm().collapsedGroups[0], (GroupIndexSet{3, 9}))
        << "zone removals leave collapsed groups";
    EXPECT_TRUE(client.snapshot().empty());
}

TEST_F(SelectionFixture, RemovingGroupsReindexesCollapsedGroups)
{
    addGroups(e(), 1, {1, 1, 1, 1, 1});
    sm().collapsedGroups[1] = {0, 1, 2, 4};
    removeGroup(e(), 1, 3);
    removeGroup(e(), 1, 1);
    sm().fixSelectionAfterRemoval(e(), false, {1, -1, -1}, {3, 1});
    EXPECT_EQ(sm().collapsedGroups[1], (GroupIndexSet{0, 1, 2}));

    // Without a list, the removal address names the group; without either, out-of-range indices
    // are dropped.
    sm().collapsedGroups[1] = {0, 1, 2};
    removeGroup(e(), 1, 0);
    sm().fixSelectionAfterRemoval(e(), false, {1, 0, -1}, {});
    EXPECT_EQ(sm().collapsedGroups[1], (GroupIndexSet{0, 1}));
    sm().collapsedGroups[1] = {-3, 0, 1, 2};
    sm().fixSelectionAfterRemoval(e(), false, {1, -1, -1}, {});
    EXPECT_EQ(sm().collapsedGroups[1], (GroupIndexSet{0, 1}));
    EXPECT_TRUE(client.snapshot().empty()) << "the selected part's selection did not change";
}

TEST_F(SelectionFixture, RemovedGroupsLeaveTheLeadOnTheFirstZone)
{
    select({{0, 3, 1}}, {{0, 3, -1}}, {0, 3, 1}, {0, 3, -1});
    removeGroup(e(), 0, 3);
    sm().fixSelectionAfterRemoval(e(), false, {0, 3, -1}, {3});

    EXPECT_EQ(sm().selectedZones[0], (AddressSet{{0, 0, 0}}));
    EXPECT_EQ(sm().leadZone[0], (Address{0, 0, 0}));
    EXPECT_EQ(sm().selectedGroups[0], (AddressSet{{0, 0, -1}}));
    EXPECT_EQ(sm().leadGroup[0], (Address{0, 0, -1}));
}

TEST_F(SelectionFixture, RemovingEveryZoneEmptiesTheSelection)
{
    select({{0, 0, 0}, {0, 0, 1}}, {{0, 0, -1}}, {0, 0, 1}, {0, 0, -1});
    for (int g : {0, 2, 3})
        group(g).zones.clear();
    sm().fixSelectionAfterRemoval(e(), true, {0, 0, 1}, {});

    EXPECT_TRUE(sm().selectedZones[0].empty());
    EXPECT_EQ(sm().leadZone[0], Address{});
    EXPECT_EQ(sentIds(), concat({{27}, leadGroupIds(), noLeadZoneIds(), {29}}));
    EXPECT_EQ(client.withId(29).at(0).object.get_array().at(0), tao::json::empty_object);
}
