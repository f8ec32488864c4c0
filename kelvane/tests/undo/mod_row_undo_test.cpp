// Routing rows of zones and groups: messages 41 and 43 replace exactly one row of the selected
// zones or groups, undo and redo give back the exact rows, a gesture on a row is one step, the
// group's modulation is rebuilt only for wiring changes, and the reply carries the lead's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../messaging/messaging_test_support.h"
#include "json/RoutingTableJson.h"
#include "undo_manager/UndoCaptures.h"

using namespace klvn;
using namespace klvn::test;
using modulation::shared::fourCharCode;
using tao::json::value;

namespace
{
// The reply test filters the client's messages by these two ids, which also lets it show that a
// zone edit does not send the group's table.
constexpr std::int32_t zoneTableId = 11;
constexpr std::int32_t groupTableId = 13;

// Part 0: group 0 with three zones, group 1 with one zone. Zones 0/0/0 and 0/0/1 and groups 0
// and 1 are selected; zone 0/0/0 and group 0/0 lead. Every row of every zone and group starts
// distinct, so a restore that mixes them up shows.
struct ModRows : ::testing::TestWithParam<bool>
{
    ManualEngine m;
    RecordingClient client;
    // e and c refer into m, so m has to stay declared above them: members are initialised in the
    // order of declaration.
    engine::Engine& e{*m.engine};
    messaging::MessageController& c{m.controller()};
    // Makes dispatch() play the audio thread after each message. Tests that set it set the
    // controller's audioRunningSnapshot to the same value.
    bool audioRuns{false};

    ModRows()
    {
        addGroupsToFirstPart(e, {3, 1});
        auto& part = *e.patch->parts[0];
        // One counter runs through all groups and zones. The assignment yields the new value, so
        // group 0's first row gets depth 0.01, its second 0.02, and no depth comes up twice.
        float n = 0.f;
        for (auto& g : part.groups)
        {
            for (auto& r : g->routingTable.routes)
                r = groupRow(n += 0.01f);
            for (auto& z : g->zones)
                for (auto& r : z->routingTable.routes)
                    r = zoneRow(n += 0.01f);
        }
        auto& sm = *e.selectionManager;
        sm.selectedPart = 0;
        // Zones 0/0/2 and 0/1/0 stay out of the selection, so an edit that reaches too far shows
        // up in their tables.
        sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 1}};
        sm.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
        sm.leadZone[0] = {0, 0, 0};
        sm.leadGroup[0] = {0, 0, -1};
        m.attach(client);
    }

    // Rows from this helper differ in depth alone. sourceVia and extraPayload are not set here; a
    // test that needs them fills them in.
    static json::VoiceRouting zoneRow(float depth)
    {
        json::VoiceRouting r;
        r.source =
            modulation::shared::SourceIdentifier{fourCharCode("zmod"), fourCharCode("outp"), 1};
        r.target =
            modulation::shared::TargetIdentifier{fourCharCode("samp"), fourCharCode("tune"), 0};
        r.curve = fourCharCode("cube");
        r.sourceLagMS = 12;
        r.sourceViaLagExp = false;
        r.depth = depth;
        return r;
    }
    // Unlike zoneRow this sets sourceVia and leaves the curve alone, so clearing the via source is
    // a wiring change a test can make.
    static json::GroupRouting groupRow(float depth)
    {
        json::GroupRouting r;
        r.source =
            modulation::shared::SourceIdentifier{fourCharCode("gmod"), fourCharCode("outp"), 2};
        r.sourceVia =
            modulation::shared::SourceIdentifier{fourCharCode("gmod"), fourCharCode("outp"), 3};
        r.target =
            modulation::shared::TargetIdentifier{fourCharCode("gout"), fourCharCode("ampl"), 0};
        r.applicationMode = 1;
        r.depth = depth;
        return r;
    }

    // Gives the live zone, not a copy, and does not check the indexes: callers may name just the
    // zones the constructor made.
    engine::Zone& zone(int g, int z)
    {
        return *e.patch->parts[0]
                    ->groups[static_cast<std::size_t>(g)]
                    ->zones[static_cast<std::size_t>(z)];
    }
    engine::Group& group(int g) { return *e.patch->parts[0]->groups[static_cast<std::size_t>(g)]; }

    // With audio running an edit waits for the next block. Rendering one and then draining the
    // ring completes the round trip, so callers can compare state as soon as this returns.
    void dispatch(MessageId id, const value& payload)
    {
        m.dispatch(envelope(id, payload));
        if (audioRuns)
        {
            e.renderBlock();
            c.drainAudioToSerialRing();
        }
    }
    // The payload is the row number, the row as JSON, and whether the sender wants the lead's
    // table back.
    template <typename Row> void sendRow(MessageId id, std::int32_t row, const Row& r, bool back)
    {
        dispatch(id, value::array({row, json::routingToJson(r), back}));
    }
    void undo() { dispatch(ClientId::Undo, true); }
    void redo() { dispatch(ClientId::Redo, true); }

    // Copies, so a later edit cannot change a snapshot. The order is 0/0/0, 0/0/1, 0/0/2, 0/1/0,
    // which puts the two selected zones at positions 0 and 1.
    std::vector<voice::modulation::VoiceRoutingTable> zoneTables()
    {
        std::vector<voice::modulation::VoiceRoutingTable> out;
        for (auto& g : e.patch->parts[0]->groups)
            for (auto& z : g->zones)
                out.push_back(z->routingTable);
        return out;
    }
    std::vector<modulation::GroupRoutingTable> groupTables()
    {
        return {group(0).routingTable, group(1).routingTable};
    }
};
} // namespace

TEST_P(ModRows, ZoneRowEditUndoAndRedoAreExact)
{
    audioRuns = GetParam();
    // Both flags must agree: with the snapshot alone set, the edit would wait for a block that
    // nobody renders.
    c.audioRunningSnapshot = audioRuns;
    zone(0, 1).routingTable.routes[3].extraPayload.emplace(); // a stale annotation
    // Taken after the annotation is planted, so undo has to bring that back too.
    const auto before = zoneTables();
    auto edited = zoneRow(-0.75f);
    edited.active = false;
    // One optional field is filled and another cleared, so both directions have to survive the
    // JSON, the undo and the redo.
    edited.sourceVia = edited.source;
    edited.curve.reset();
    edited.extraPayload.emplace(); // the editor's annotation is never stored
    sendRow(ClientId::UpdateZoneRoutingRow, 3, edited, false);
    // The local row now equals what should be stored and can serve as the expected value.
    edited.extraPayload.reset();

    // Starts from all four zones' tables and replaces two rows, so the comparison also covers the
    // other rows and the unselected zones.
    auto expected = before;
    for (std::size_t z : {0u, 1u})
        expected[z].routes[3] = edited;
    const auto after = zoneTables();
    EXPECT_EQ(after, expected) << "row 3 of the selected zones only, extra payload removed";
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(e.undoHistory->newestUndoStep()->describe(), "Zone Mod Matrix Row 3 [2 zones]");

    undo();
    EXPECT_EQ(zoneTables(), before) << "each zone gets its own row back, annotation included";
    redo();
    EXPECT_EQ(zoneTables(), after);
}

TEST_P(ModRows, GroupRowEditUndoAndRedoAreExact)
{
    audioRuns = GetParam();
    c.audioRunningSnapshot = audioRuns;
    const auto before = groupTables();
    const auto edited = groupRow(0.25f);
    // Row 17 is the last one: 18 is already refused in the tests below.
    sendRow(ClientId::UpdateGroupRoutingRow, 17, edited, false);

    auto expected = before;
    for (auto& t : expected)
        t.routes[17] = edited;
    const auto after = groupTables();
    EXPECT_EQ(after, expected);
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);
    // Read after the edit, so the difference below counts the undo alone.
    const auto rebuilds = group(0).modulationRebuilds;

    undo();
    EXPECT_EQ(groupTables(), before);
    EXPECT_EQ(group(0).modulationRebuilds, rebuilds + 1) << "a restore always rebuilds";
    // Group 1 is measured against group 0's count, which relies on both having been rebuilt
    // equally often up to here.
    EXPECT_EQ(group(1).modulationRebuilds, rebuilds + 1);
    redo();
    EXPECT_EQ(groupTables(), after);
}

INSTANTIATE_TEST_SUITE_P(Audio, ModRows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "running" : "stopped"; });

// A plain TEST_F on the parameterised fixture runs once, with audio stopped, and must not call
// GetParam().
TEST_F(ModRows, GroupModulationIsRebuiltOnlyWhenDepthAndActivationStay)
{
    struct Case
    {
        const char* what;
        float storedDepth;
        float newDepth;
        bool newActive;
        bool rebuilt;
    };
    // Each case also moves the target from index 0 to 1. With depth 0.5 kept the count rises by
    // one; with 0.5 going to 0.6 it stays, although the target changed as well.
    const Case cases[] = {
        {"new target, same depth", 0.5f, 0.5f, true, true},
        {"depth changed", 0.5f, 0.6f, true, false},
        {"activation changed", 0.5f, 0.5f, false, false},
    };
    for (const auto& k : cases)
    {
        auto stored = groupRow(k.storedDepth);
        // Written straight into both selected groups, past the messages, which also wipes out what
        // the previous case left in the row.
        group(0).routingTable.routes[2] = stored;
        group(1).routingTable.routes[2] = stored;
        const auto rebuilds = group(0).modulationRebuilds;
        auto row = groupRow(k.newDepth);
        row.active = k.newActive;
        row.target->index = 1;
        sendRow(ClientId::UpdateGroupRoutingRow, 2, row, false);
        EXPECT_EQ(group(0).routingTable.routes[2].target->index, 1u) << k.what;
        EXPECT_EQ(group(0).modulationRebuilds - rebuilds, k.rebuilt ? 1u : 0u) << k.what;
    }
}

TEST_F(ModRows, AGestureOnARowIsOneStep)
{
    const auto before = zoneTables();
    // The payload is the kind of edit, zones (true) or groups (false), and the row. The step is
    // recorded here, before any edit arrives.
    dispatch(ClientId::BeginEdit, value::array({9, true, 4}));
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(e.undoHistory->currentCoalescingKey(), "Zone Mod Matrix Row/4");
    for (int i = 1; i <= 5; ++i)
        sendRow(ClientId::UpdateZoneRoutingRow, 4, zoneRow(0.1f * static_cast<float>(i)), false);
    EXPECT_EQ(e.undoHistory->undoStepCount(), 1u) << "the gesture's edits fold into its step";
    // The key ends in the row number, so row 5 does not match the open gesture's "/4" and gets its
    // own step.
    sendRow(ClientId::UpdateZoneRoutingRow, 5, zoneRow(0.9f), false);
    EXPECT_EQ(e.undoHistory->undoStepCount(), 2u) << "another row is a step of its own";
    dispatch(ClientId::EndEdit, true);
    undo();
    // The first undo takes back row 5, the second all five edits of row 4.
    undo();
    EXPECT_EQ(zoneTables(), before);

    // Group rows; a row the table does not have opens nothing.
    e.undoHistory->clear();
    dispatch(ClientId::BeginEdit, value::array({9, false, 18}));
    dispatch(ClientId::BeginEdit, value::array({9, false, -1}));
    EXPECT_EQ(e.undoHistory->undoStepCount(), 0u);
    dispatch(ClientId::BeginEdit, value::array({9, false, 0}));
    EXPECT_EQ(e.undoHistory->currentCoalescingKey(), "Group Mod Matrix Row/0");
    EXPECT_EQ(e.undoHistory->newestUndoStep()->describe(), "Group Mod Matrix Row 0 [2 groups]");
}

TEST_F(ModRows, RowsOutsideTheTableOrAnEmptySelectionChangeNothing)
{
    const auto zones = zoneTables();
    const auto groups = groupTables();
    client.clear();
    // Below the table, the first row past its end, and far outside. A reply is requested each
    // time, so silence means the message was refused.
    for (const std::int32_t row : {-1, 18, 1000})
    {
        sendRow(ClientId::UpdateZoneRoutingRow, row, zoneRow(0.5f), true);
        sendRow(ClientId::UpdateGroupRoutingRow, row, groupRow(0.5f), true);
    }
    auto& sm = *e.selectionManager;
    // The leads stay set and row 0 exists, so the empty selection is the one reason left for
    // nothing to happen.
    sm.selectedZones[0].clear();
    sm.selectedGroups[0].clear();
    sendRow(ClientId::UpdateZoneRoutingRow, 0, zoneRow(0.5f), true);
    sendRow(ClientId::UpdateGroupRoutingRow, 0, groupRow(0.5f), true);
    EXPECT_EQ(zoneTables(), zones);
    EXPECT_EQ(groupTables(), groups);
    EXPECT_EQ(e.undoHistory->undoStepCount(), 0u);
    EXPECT_TRUE(client.snapshot().empty());
}

TEST_F(ModRows, TheReplySendsTheLeadsTable)
{
    client.clear();
    // Two zones are edited but one table is expected, that of the lead.
    sendRow(ClientId::UpdateZoneRoutingRow, 6, zoneRow(-0.5f), true);
    const auto zoneSent = client.withId(zoneTableId);
    ASSERT_EQ(zoneSent.size(), 1u);
    voice::modulation::VoiceRoutingTable sent;
    json::routingTableFromJson(zoneSent[0].object, sent);
    // The zone's rows, like the group's, go out annotated for the editor; the stored rows carry
    // nothing.
    for (auto& row : sent.routes)
    {
        // The annotation has to be there, and is then removed so that the rest can be compared
        // with the stored rows.
        EXPECT_TRUE(row.extraPayload.has_value());
        row.extraPayload.reset();
    }
    EXPECT_EQ(sent, zone(0, 0).routingTable);
    EXPECT_EQ(sent.routes[6].depth, -0.5f);
    EXPECT_TRUE(client.withId(groupTableId).empty());

    client.clear();
    sendRow(ClientId::UpdateGroupRoutingRow, 6, groupRow(0.5f), true);
    const auto groupSent = client.withId(groupTableId);
    ASSERT_EQ(groupSent.size(), 1u);
    modulation::GroupRoutingTable sentGroup;
    json::routingTableFromJson(groupSent[0].object, sentGroup);
    // The group's rows go out annotated for the editor; the stored rows carry nothing.
    for (auto& row : sentGroup.routes)
    {
        EXPECT_TRUE(row.extraPayload.has_value());
        row.extraPayload.reset();
    }
    EXPECT_EQ(sentGroup, group(0).routingTable);

    // A lead that names nothing when the reply runs: the edit is made, nothing is sent.
    client.clear();
    // Group 0 has zones 0 to 2, so this address finds no zone, while the selection still holds two
    // real ones.
    e.selectionManager->leadZone[0] = {0, 0, 7};
    sendRow(ClientId::UpdateZoneRoutingRow, 6, zoneRow(0.125f), true);
    EXPECT_EQ(zone(0, 1).routingTable.routes[6].depth, 0.125f);
    EXPECT_TRUE(client.snapshot().empty());
}

TEST_F(ModRows, RowConsistencyComparesWiringOnly)
{
    using Kind = selection::SelectionManager::ConsistencyKind;
    const auto& sm = *e.selectionManager;
    // The constructor gave every row its own depth, so both zones first get the same row and then
    // differ just where the test says.
    for (auto* z : {&zone(0, 0), &zone(0, 1)})
        z->routingTable.routes[8] = zoneRow(0.f);
    zone(0, 1).routingTable.routes[8].depth = 0.9f;
    zone(0, 1).routingTable.routes[8].sourceLagMS = 400;
    EXPECT_TRUE(sm.isConsistentAcrossSelection(e, true, Kind::ROUTING_ROW, 8))
        << "depth and lag do not count";
    zone(0, 1).routingTable.routes[8].curve.reset();
    EXPECT_FALSE(sm.isConsistentAcrossSelection(e, true, Kind::ROUTING_ROW, 8));
    // A row outside the table counts as consistent; the query does not fail on it.
    EXPECT_TRUE(sm.isConsistentAcrossSelection(e, true, Kind::ROUTING_ROW, 18));

    for (auto* g : {&group(0), &group(1)})
        g->routingTable.routes[0] = groupRow(0.f);
    EXPECT_TRUE(sm.isConsistentAcrossSelection(e, false, Kind::ROUTING_ROW, 0));
    group(1).routingTable.routes[0].sourceVia.reset();
    EXPECT_FALSE(sm.isConsistentAcrossSelection(e, false, Kind::ROUTING_ROW, 0));
}
