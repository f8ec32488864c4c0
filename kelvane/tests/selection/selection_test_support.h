// The part most selection tests start from, with an editor attached that records every message.
//   part 0: group 0 with 2 zones, group 1 empty, group 2 with 4 zones, group 3 (linked zone
//   selection) with 3 zones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../messaging/messaging_test_support.h"
#include "engine/Engine.h"
#include "engine/Patch.h"
#include "selection/SelectionManager.h"

namespace klvn::test
{
using Address = engine::ZoneAddress;
using AddressSet = engine::AddressSet;
using Action = messaging::client::SelectionAction;

// Appends to the part's groups, so a second call adds behind the first. The part number is cast to
// an unsigned index unchecked and must name an existing part. A count of 0 gives a group whose
// zone list is empty.
inline void addGroups(engine::Engine& e, std::int32_t part, std::initializer_list<int> zoneCounts)
{
    for (const int n : zoneCounts)
    {
        auto group = std::make_unique<engine::Group>();
        for (int z = 0; z < n; ++z)
            group->zones.push_back(std::make_unique<engine::Zone>());
        e.patch->parts[static_cast<std::size_t>(part)]->groups.push_back(std::move(group));
    }
}

struct SelectionFixture : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;

    SelectionFixture()
    {
        // The groups must exist before the next line, because group(3) indexes what this call
        // appended.
        addGroups(e(), 0, {2, 0, 4, 3});
        group(3).linkZoneSelection = true;
        m.attach(client);
        // Drops whatever attaching has recorded, so a test's first recorded message comes from its
        // own action.
        client.clear();
    }

    engine::Engine& e() { return *m.engine; }
    selection::SelectionManager& sm() { return *m.engine->selectionManager; }
    engine::Group& group(int g, int part = 0)
    {
        return *e().patch->parts[static_cast<std::size_t>(part)]
                    ->groups[static_cast<std::size_t>(g)];
    }
    engine::Zone& zone(int g, int z, int part = 0)
    {
        return *group(g, part).zones[static_cast<std::size_t>(z)];
    }

    // Writes the part's four selection entries straight into the manager, so no action runs and
    // nothing is derived: the caller must hand in a consistent state. A group's address has zone
    // -1, as in {0, 2, -1} for group 2.
    void select(AddressSet zones, AddressSet groups, Address leadZone, Address leadGroup,
                int part = 0)
    {
        const auto p = static_cast<std::size_t>(part);
        sm().selectedZones[p] = std::move(zones);
        sm().selectedGroups[p] = std::move(groups);
        sm().leadZone[p] = leadZone;
        sm().leadGroup[p] = leadGroup;
    }

    // Keeps order and repeats, since the lists below are compared message by message.
    std::vector<std::int32_t> sentIds()
    {
        std::vector<std::int32_t> ids;
        for (const auto& msg : client.snapshot())
            ids.push_back(msg.id);
        return ids;
    }
};

// The ids the lead sequences send, in order.
inline std::vector<std::int32_t> leadGroupIds()
{
    // Repeats count: with a lead group, id 14 goes out four times, without one just once.
    return {18, 5, 5, 5, 5, 5, 14, 14, 14, 14, 15, 16, 23, 23, 23, 23, 12, 13, 20, 21};
}
inline std::vector<std::int32_t> noLeadGroupIds()
{
    return {5, 5, 5, 5, 5, 14, 23, 23, 23, 23, 12, 18};
}
inline std::vector<std::int32_t> leadZoneIds()
{
    return {6, 7, 5, 5, 5, 5, 5, 14, 14, 14, 14, 15, 16, 23, 23, 23, 23, 10, 11, 17};
}
inline std::vector<std::int32_t> noLeadZoneIds()
{
    return {6, 7, 5, 5, 14, 23, 23, 23, 23, 10, 17};
}

// Joins sequences in argument order; concat({leadZoneIds(), leadGroupIds()}) gives 40 ids, the 20
// zone ids first.
inline std::vector<std::int32_t> concat(std::initializer_list<std::vector<std::int32_t>> parts)
{
    std::vector<std::int32_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace klvn::test
