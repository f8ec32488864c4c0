// The engine's structure edits as the editor asks for them: where moved and copied zones and
// groups land, the names copies get, zones moved into new groups, batch edits of the mapping,
// linked zone selection and the removal of zones with missing samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_message_cases.h"
#include "sample/Sample.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// Sends structure edits to small trees of known shape and compares order, names, undo steps and
// selection afterwards. EditTree fills part 0 and reads it back as strings in which every name
// ends with a comma, so one literal such as "B,A,C,D," states a whole expected order.
// StructureEdits turns the same tree into a fixture, while the tests that walk a table make a new
// EditTree per row, so no row sees another row's edits or undo steps.
struct EditTree : MessageTree
{
    EditTree() : MessageTree(false) {}

    // Part 0 with groups of the given zone counts; zones named by letter in tree order, groups
    // by their index.
    void build(std::initializer_list<int> zonesPerGroup)
    {
        addGroupsToFirstPart(e(), zonesPerGroup);
        char letter = 'A';
        int index = 0;
        // Letters run on across groups and empty groups use none: {2, 0, 2} gives A and B in G0,
        // nothing in G1, C and D in G2.
        for (auto& g : e().patch->parts[0]->groups)
        {
            g->name = "G" + std::to_string(index++);
            for (auto& z : g->zones)
                z->name = std::string(1, letter++);
        }
    }
    std::string zonesOf(int g)
    {
        std::string s;
        for (const auto& z : group(g).zones)
            s += z->name + ",";
        return s;
    }
    std::string groupNames()
    {
        std::string s;
        for (const auto& g : e().patch->parts[0]->groups)
            s += g->name + ",";
        return s;
    }
    std::size_t steps() { return e().undoHistory->undoStepCount(); }
    // Follows the pointer to the newest step, so call it only where a step was recorded; rows that
    // expect none check steps() instead.
    std::string lastStep() { return e().undoHistory->newestUndoStep()->describe(); }
};

struct StructureEdits : EditTree, ::testing::Test
{
};
} // namespace

TEST_F(StructureEdits, MovedZonesLandInFrontOfTheFirstZoneThatStays)
{
    // A target that is itself moved is passed over. For sources 0 and 2 with target 3, D stays, so
    // A and C go in front of it: B,A,C,D. For sources 2 and 3 with target 2, nothing from C on
    // stays, so they go to the end and the order is unchanged. Targets -1 and 9 name no zone and
    // also mean the end. Sources {3, 0, 3} are taken once each, in tree order.
    const struct
    {
        std::vector<int> sources;
        int target;
        bool copy;
        const char* order;
    } cases[] = {
        {{1}, 1, false, "A,B,C,D,"},         {{0, 2}, 3, false, "B,A,C,D,"},
        {{2, 3}, 2, false, "A,B,C,D,"},      {{3, 0, 3}, -1, false, "B,C,A,D,"},
        {{1}, 1, true, "A,B (copy),B,C,D,"}, {{0, 1}, 9, true, "A,B,C,D,A (copy),B (copy),"},
    };
    for (const auto& c : cases)
    {
        EditTree f;
        f.build({4});
        auto list = arr({});
        for (const int z : c.sources)
            list.push_back(addr(0, 0, z));
        f.dispatch(ClientId::MoveZonesTo, arr({list, addr(0, 0, c.target), c.copy}));
        EXPECT_EQ(f.zonesOf(0), c.order) << c.order;
        // Moves that leave the order as it was are recorded too, unlike group moves, which then
        // store nothing.
        EXPECT_EQ(f.lastStep(), c.copy ? "Copy Zones" : "Move Zones");
    }
}

TEST_F(StructureEdits, ZoneCopiesTakeFreeNamesAndANewGroupIsMadeForAMissingTarget)
{
    build({2, 1});
    zone(0, 0).name = "Kick";
    zone(0, 1).name = "Kick (copy)";
    group(1).name = "New Group";
    dispatch(ClientId::MoveZonesTo,
             arr({arr({addr(0, 0, 0), addr(0, 0, 0), addr(1, 0, 0)}), addr(0, 5, 0), true}));
    EXPECT_EQ(groupNames(), "G0,New Group,New Group (2),");
    EXPECT_EQ(zonesOf(2), "Kick (copy 2),") << "the same source once; other parts ignored";
    EXPECT_EQ(e().selectionManager->leadZone[0], (Address{0, 2, 0})) << "the copy is selected";

    const auto before = steps();
    dispatch(ClientId::MoveZonesTo, arr({arr({addr(1, 0, 0)}), addr(0, 0, 0), false}));
    dispatch(ClientId::MoveZonesTo, arr({arr({addr(0, 0, 0)}), addr(16, 0, 0), false}));
    EXPECT_EQ(steps(), before) << "nothing to move: no step";
}

TEST_F(StructureEdits, GroupsMoveInFrontOfTheFirstGroupThatStays)
{
    // The moved groups keep their tree order and go before the first staying group from the target
    // on: {2, 3} to 1 gives G0,G2,G3,G1. For {1} to 1 that group is G2, where G1 already sits, and
    // -1 means the end, where G3 already is, so neither row changes anything.
    const struct
    {
        std::vector<int> groups;
        int target;
        bool copy;
        const char* order; // empty: nothing happens
    } cases[] = {
        {{0, 2}, 3, false, "G1,G0,G2,G3,"},
        {{3}, 0, false, "G3,G0,G1,G2,"},
        {{2, 3}, 1, false, "G0,G2,G3,G1,"},
        {{1}, 1, false, ""},
        {{3}, -1, false, ""},
        {{-1, 99}, 0, false, ""},
        {{1}, 1, true, "G0,G1 (copy),G1,G2,G3,"},
        {{0}, 7, true, "G0,G1,G2,G3,G0 (copy),"},
    };
    for (const auto& c : cases)
    {
        EditTree f;
        f.build({1, 2, 0, 1});
        auto list = arr({});
        for (const int g : c.groups)
            list.push_back(g);
        f.dispatch(ClientId::MoveGroupsTo, arr({0, list, c.target, c.copy}));
        // An unchanged order must leave no step either, so lastStep() has nothing to read and the
        // row stops here.
        if (*c.order == 0)
        {
            EXPECT_EQ(f.groupNames(), "G0,G1,G2,G3,");
            EXPECT_EQ(f.steps(), 0u);
            continue;
        }
        EXPECT_EQ(f.groupNames(), c.order);
        EXPECT_EQ(f.lastStep(), c.copy ? "Copy Groups" : "Move Groups");
    }
    EditTree f;
    f.build({1, 2});
    f.dispatch(ClientId::MoveGroupsTo, arr({0, arr({1}), 0, true}));
    EXPECT_EQ(f.zonesOf(0), "B,C,") << "a copied group's zones are copies that keep their names";
    EXPECT_NE(f.group(0).zones[0].get(), f.group(2).zones[0].get());
}

TEST_F(StructureEdits, ZonesMoveIntoNewEmptyOrClonedGroups)
{
    const struct
    {
        bool groupPerZone, clone;
        const char* groups;
    } cases[] = {
        {false, false, "G0,G1,G2,New Group,"},
        {true, false, "G0,G1,G2,A,D,"},
        {false, true, "G0,G1,G2,G2 (copy),"},
        {true, true, "G0,G1,G2,A,D,"},
    };
    for (const auto& c : cases)
    {
        EditTree f;
        f.build({2, 0, 2});
        f.group(2).outputInfo.amplitude = 0.25f;
        auto& sel = *f.e().selectionManager;
        // The message carries an empty list, so these selected zones are moved, A before D in set
        // order. G2 is the lead group and the one cloned; its amplitude of 0.25 marks the clone.
        sel.selectedZones[0] = {{0, 2, 1}, {0, 0, 0}};
        sel.leadGroup[0] = {0, 2, -1};
        f.dispatch(ClientId::MoveZonesToNewGroups, arr({arr({}), c.groupPerZone, c.clone}));
        EXPECT_EQ(f.groupNames(), c.groups);
        EXPECT_EQ(f.lastStep(), "Move Zones to New Group");
        EXPECT_EQ(f.zonesOf(0), "B,") << "emptied groups stay";
        const auto& moved = f.group(3);
        // Group 3 holds A in the last row, which came from G0, yet it carries G2's amplitude: the
        // settings come from the lead group, not from the zone's own.
        EXPECT_EQ(moved.outputInfo.amplitude == 0.25f, c.clone);
        EXPECT_TRUE(moved.zones.size() == (c.groupPerZone ? 1u : 2u));
        EXPECT_TRUE(sel.selectedZones[0].contains({0, 3, 0})) << "moved zones stay selected";
    }
}

TEST_F(StructureEdits, BatchEditsSetRootKeysAndCrossfades)
{
    struct Range
    {
        int keyStart, keyEnd, velStart, velEnd;
    };
    struct Fades
    {
        int keyStart, keyEnd, root;
    };
    // Op 3 fades over the shared keys: 48-52 and 50-55 share 50, 51 and 52, so the fade is 3 on
    // each side. Zones whose velocities do not meet get none, nor does a zone lying inside
    // another. In the fourth row zone 0 has four keys and shares three at each end; two fades of 3
    // would not fit, so each becomes 2. Op 1 sets the root to the middle key, (60 + 63) / 2 = 61
    // rounded down, and op 2 to the last key, 63.
    const struct
    {
        int op;
        std::vector<Range> zones;
        std::vector<Fades> expected;
    } cases[] = {
        {3, {{48, 52, 0, 127}, {50, 55, 0, 127}}, {{0, 3, 60}, {3, 0, 60}}},
        {3, {{48, 52, 0, 63}, {50, 55, 64, 127}}, {{0, 0, 60}, {0, 0, 60}}},
        {3,
         {{40, 60, 0, 127}, {45, 50, 0, 127}, {40, 44, 0, 127}},
         {{0, 0, 60}, {0, 0, 60}, {0, 0, 60}}},
        {3,
         {{60, 63, 0, 127}, {57, 62, 0, 127}, {61, 70, 0, 127}},
         {{2, 2, 60}, {0, 3, 60}, {3, 0, 60}}},
        {1, {{60, 63, 0, 127}}, {{0, 0, 61}}},
        {2, {{60, 63, 0, 127}}, {{0, 0, 63}}},
    };
    for (const auto& c : cases)
    {
        EditTree f;
        f.build({static_cast<int>(c.zones.size())});
        auto list = arr({});
        for (std::size_t k = 0; k < c.zones.size(); ++k)
        {
            auto& m = f.zone(0, static_cast<int>(k)).mapping;
            m.keyboardRange = {static_cast<std::int16_t>(c.zones[k].keyStart),
                               static_cast<std::int16_t>(c.zones[k].keyEnd), 0, 0};
            m.velocityRange = {static_cast<std::int16_t>(c.zones[k].velStart),
                               static_cast<std::int16_t>(c.zones[k].velEnd), 0, 0};
            list.push_back(addr(0, 0, static_cast<int>(k)));
        }
        f.dispatch(ClientId::ApplyZoneBatchOp, arr({list, c.op}));
        for (std::size_t k = 0; k < c.zones.size(); ++k)
        {
            const auto& m = f.zone(0, static_cast<int>(k)).mapping;
            EXPECT_EQ(m.keyboardRange.fadeStart, c.expected[k].keyStart) << c.op << " zone " << k;
            EXPECT_EQ(m.keyboardRange.fadeEnd, c.expected[k].keyEnd) << c.op << " zone " << k;
            EXPECT_EQ(m.rootKey, c.expected[k].root) << c.op << " zone " << k;
        }
        // The ranges were written directly, so the batch op is the only step there is to undo.
        f.dispatch(ClientId::Undo, true);
        EXPECT_EQ(f.zone(0, 0).mapping.rootKey, 60);
        EXPECT_EQ(f.zone(0, 0).mapping.keyboardRange.fadeEnd, 0);
    }
}

TEST_F(StructureEdits, LinkingAGroupSelectsAllItsZonesAndUndoKeepsTheSelection)
{
    build({3, 2});
    auto& sel = *e().selectionManager;
    sel.selectedZones[0] = {{0, 0, 1}};
    sel.leadZone[0] = {0, 0, 1};
    // Group 9 does not exist and is left out of the count in the step's name. The lead zone is in
    // group 0, so only that group's three zones get selected.
    dispatch(ClientId::SetLinkZoneSelection,
             arr({arr({addr(0, 0, -1), addr(0, 1, -1), addr(0, 9, -1)}), true}));
    EXPECT_TRUE(group(0).linkZoneSelection && group(1).linkZoneSelection);
    EXPECT_EQ(sel.selectedZones[0].size(), 3u) << "the linked group's zones, not group 1's";
    EXPECT_EQ(lastStep(), "Link Zone Selection [2 groups]");

    dispatch(ClientId::Undo, true);
    EXPECT_FALSE(group(0).linkZoneSelection || group(1).linkZoneSelection);
    EXPECT_EQ(sel.selectedZones[0].size(), 3u);
    dispatch(ClientId::SetLinkZoneSelection, arr({arr({addr(0, 0, -1)}), false}));
    EXPECT_EQ(sel.selectedZones[0].size(), 3u) << "unlinking keeps the selection";
}

TEST_F(StructureEdits, ZonesPlayingMissingSamplesAreRemovedAndComeBackWithUndo)
{
    build({3, 2});
    const auto placeholder = sample::Sample::createMissingPlaceholder({});
    // Makes variants 0 to `variant` active, then gives the last one the wanted state and the
    // placeholder. Zone 0/0 thus has an active variant 0 without the placeholder and the missing
    // sample in variant 1, which is enough to remove it.
    const auto playMissing = [&](engine::Zone& z, std::size_t variant, bool active)
    {
        for (std::size_t v = 0; v <= variant; ++v)
            z.variantData.variants[v].active = true;
        z.variantData.variants[variant].active = active;
        z.samplePointers[variant] = placeholder;
    };
    playMissing(zone(0, 0), 1, true);
    playMissing(zone(0, 2), 0, true);
    playMissing(zone(1, 0), 0, false); // inactive variant: stays
    auto& sel = *e().selectionManager;
    sel.selectedZones[0] = {{0, 0, 1}, {0, 0, 2}};
    const auto before = treeBytes(e());

    dispatch(ClientId::DeleteZonesWithMissingSamples, 0);
    EXPECT_EQ(zonesOf(0), "B,");
    EXPECT_EQ(zonesOf(1), "D,E,");
    EXPECT_EQ(sel.selectedZones[0], (engine::AddressSet{{0, 0, 0}})) << "B, at its new place";
    dispatch(ClientId::Undo, true);
    const auto after = treeBytes(e());
    EXPECT_TRUE(after == before) << firstDifference(after, before);
}

TEST_F(StructureEdits, PartDumpLogsTheSelectedPart)
{
    build({1});
    dispatch(ClientId::DebugAction, "pretty_json_part");
    const auto log = getFullLog();
    EXPECT_NE(log.find("Dumping json for part 0"), std::string::npos);
    // The line break and three spaces before the key match only indented output; compact JSON
    // would fail here.
    EXPECT_NE(log.find("\n   \"config\""), std::string::npos) << "indented by three spaces";
}
