// Payload undo steps end to end through the client messages: an edit, undo (message 128) and
// redo (message 129) give back the exact records, with audio stopped and with audio running;
// the begin-edit kinds of the mixer, part and trigger records; descriptions and keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include <tao/json/to_string.hpp>

#include "../messaging/messaging_test_support.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "json/EngineState.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "json/RoutingTableJson.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;
using Address = engine::ZoneAddress;

namespace
{

// The engine's first part holds group 0 with three zones and group 1 with one zone. The three
// zones of group 0 and both groups are selected; zone 0/0/0 and group 0/0 lead.
struct PayloadUndo : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;
    // e and c are bound to parts of m and therefore have to be declared after it.
    engine::Engine& e{*m.engine};
    messaging::MessageController& c{m.controller()};
    // When set, dispatch() also renders a block and drains the ring. A test that leaves it false
    // while the snapshot is true has to render the blocks itself.
    bool audioRuns{false};

    PayloadUndo()
    {
        addGroupsToFirstPart(e, {3, 1});
        zone(0, 0).variantData.variants[0].active = true;
        auto& sm = *e.selectionManager;
        sm.selectedPart = 0;
        // Zone 0/1/0 is the one zone left unselected.
        sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
        sm.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
        sm.leadZone[0] = {0, 0, 0};
        sm.leadGroup[0] = {0, 0, -1};
        m.attach(client);
    }

    engine::Zone& zone(int g, int z)
    {
        return *e.patch->parts[0]
                    ->groups[static_cast<std::size_t>(g)]
                    ->zones[static_cast<std::size_t>(z)];
    }
    engine::Group& group(int g) { return *e.patch->parts[0]->groups[static_cast<std::size_t>(g)]; }

    // The block applies what the message queued for the audio thread, and the drain hands the
    // answers back to the controller. Without both, a test with audio running would compare the
    // state too early.
    void dispatch(MessageId id, const value& payload)
    {
        m.dispatch(envelope(id, payload));
        if (audioRuns)
        {
            e.renderBlock();
            c.drainAudioToSerialRing();
        }
    }
    void undo() { dispatch(ClientId::Undo, true); }
    void redo() { dispatch(ClientId::Redo, true); }

    // Every stored record of every zone and group, the part configurations and the buses.
    std::string state()
    {
        std::string s;
        // Appends the object's raw bytes, padding included. That suits plain records without owned
        // memory; the trigger conditions and routing tables go in as JSON text instead. A record
        // added to the engine is covered by the undo comparison once it is added here.
        auto add = [&s](const auto& r) { s.append(reinterpret_cast<const char*>(&r), sizeof r); };
        for (auto& g : e.patch->parts[0]->groups)
        {
            add(g->outputInfo), add(g->egStorage), add(g->modulatorStorage);
            add(g->miscSourceStorage), add(g->audioSourceStorage), add(g->processorStorage);
            s += tao::json::to_string(json::groupTriggerConditionsToJson(g->triggerConditions));
            s += tao::json::to_string(json::routingTableToJson(g->routingTable));
            for (auto& z : g->zones)
            {
                add(z->mapping), add(z->variantData), add(z->outputInfo), add(z->egStorage);
                add(z->modulatorStorage), add(z->miscSourceStorage), add(z->audioSourceStorage);
                add(z->processorStorage);
                s += tao::json::to_string(json::routingTableToJson(z->routingTable));
            }
        }
        for (const auto& p : e.patch->parts)
            add(p->configuration);
        e.patch->busses.forEachBus(
            [&](const engine::Bus& b)
            {
                add(b.busSendStorage);
                add(b.busEffectStorage);
            });
        // The table of used outputs belongs to the mixer and not to a single bus, so it is added
        // once, after the buses.
        add(e.patch->busses.usedOutputs);
        return s;
    }

    // The text is the third element of a report message; the title stands before it. An empty list
    // means that nothing was reported to the client.
    std::vector<std::string> reports()
    {
        std::vector<std::string> texts;
        for (const auto& r : client.withId(reportId))
            texts.push_back(r.object.get_array().at(2).get_string());
        return texts;
    }
};

// One client message. The symmetry test needs each entry to change the state and to record exactly
// one undo step.
struct Edit
{
    MessageId id;
    value payload;
};

// One edit per record kind that value messages reach.
std::vector<Edit> edits()
{
    using tao::json::value;
    // Where a message serves both, the leading bool picks zones (true) or groups (false). A number
    // selects the member: in a zone's output 4 is the pan, in its mapping 36 is the amplitude. A
    // new entry needs a value that differs from the one a fresh engine holds, or the test stops at
    // its check for a change.
    return {
        {ClientId::UpdateZoneOrGroupEGFloatValue,
         value::array({true, 0, 4, 0.25})}, // zone envelope member
        {ClientId::UpdateZoneOrGroupEGFloatValue,
         value::array({false, 2, 4, 0.25})}, // group envelope member
        {ClientId::UpdateZoneOrGroupModStorageFloatValue,
         value::array({true, 3, 4, 0.5})}, // zone modulator member
        {ClientId::DoFullAdsrStorageUpdateForGroupsOrZones,
         value::array({true, 4, value{{"a", 0.3}}})}, // whole zone envelope
        {ClientId::DoFullModStorageUpdateForGroupsOrZones,
         value::array({false, 3, value{{"rate", 0.125}}})}, // whole group modulator
        {ClientId::UpdateAudiomodStorageElement,
         value::array({false, 16, 0.4})}, // group audio source member
        {ClientId::UpdateZoneMappingFloatValue, value::array({36, -6.0})}, // zone mapping float
        {ClientId::UpdateZoneMappingBoolValue, value::array({28, false})}, // zone mapping bool
        {ClientId::UpdateVariantField,
         value::array({2, false, 144, 4, value{{"active", true}, {"pitchOffset", 3.5}}})},
        {ClientId::UpdateZoneVariantsInt16TValue, value::array({2560, 3})}, // variant playback mode
        {ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.3})},     // zone output float
        {ClientId::UpdateZoneOutputInt16TValue, value::array({10, 3})},     // zone output int16
        {ClientId::UpdateGroupOutputFloatValue, value::array({32, 5.0})},   // group output float
        {ClientId::UpdateGroupOutputInt16TValue, value::array({40, 3})},    // group output int16
        {ClientId::UpdateGroupOutputInt32TValue, value::array({28, 8})},    // group output int32
        {ClientId::UpdateGroupOutputBoolValue, value::array({16, true})},   // group mute
        {ClientId::UpdateZoneOrGroupProcessorFloatValue,
         value::array({true, 1, 8, 0.25})}, // zone processor float
        {ClientId::UpdateZoneOrGroupProcessorFloatValue,
         value::array({false, 0, 8, 0.25})}, // group processor float
        {ClientId::UpdateZoneRoutingRow,
         value::array({5, value{{"depth", 0.5}, {"appm", 1}}, true})}, // zone matrix row
        {ClientId::UpdateGroupRoutingRow,
         value::array({17, value{{"active", false}, {"curve", 7}}, true})}, // group matrix row
    };
}

// The parameter is added in a derived fixture, so the tests that need no parameter can use
// PayloadUndo with TEST_F.
struct PayloadUndoSymmetry : PayloadUndo, ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P(PayloadUndoSymmetry, UndoThenRedoGivesBackEachStateExactly)
{
    audioRuns = GetParam();
    // The controller has to believe what the fixture acts out: the snapshot makes edits wait for a
    // block, audioRuns makes dispatch() render it.
    c.audioRunningSnapshot = audioRuns;
    for (const auto& edit : edits())
    {
        // All edits share the same assertions, so the traces are what tells which message failed.
        SCOPED_TRACE(edit.id);
        SCOPED_TRACE(tao::json::to_string(edit.payload));
        const auto before = state();
        dispatch(edit.id, edit.payload);
        const auto after = state();
        // An edit without effect would let the undo check below pass without proving anything.
        ASSERT_NE(after, before) << "the edit changed something";
        ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);

        undo();
        EXPECT_EQ(state(), before);
        EXPECT_EQ(e.undoHistory->redoStepCount(), 1u);
        redo();
        EXPECT_EQ(state(), after);
        EXPECT_EQ(e.undoHistory->undoStepCount(), 1u);
        // Returns the engine to the state before this edit, and clear() then drops the redo step,
        // so the next edit again starts from the same records and an empty history.
        undo();
        e.undoHistory->clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Undo, PayloadUndoSymmetry, ::testing::Values(false, true),
                         [](const auto& info)
                         { return info.param ? "audioRunning" : "audioStopped"; });

TEST_F(PayloadUndo, WithAudioRunningTheRecordsReturnAtTheNextBlock)
{
    // audioRuns stays false on purpose of this test: dispatch() renders nothing, and the blocks
    // below are rendered by hand to see what happens between them.
    c.audioRunningSnapshot = true;
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.3}));
    // The edit itself also waits for a block, so it has to land before the undo is asked for.
    e.renderBlock();
    c.drainAudioToSerialRing();
    ASSERT_EQ(zone(0, 1).outputInfo.pan, 0.3f);
    undo();
    EXPECT_EQ(zone(0, 1).outputInfo.pan, 0.3f) << "nothing is written before the audio thread runs";
    e.renderBlock();
    EXPECT_EQ(zone(0, 1).outputInfo.pan, 0.f);
}

TEST_F(PayloadUndo, UndoCancelsARampInsideTheRestoredRecord)
{
    auto& sounding = zone(0, 1);
    // With a sounding voice the amplitude edit starts a ramp instead of writing the value at once.
    sounding.activeVoiceCount = 1;
    // output amplitude, ramped while the zone sounds
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({0, 0.5}));
    ASSERT_TRUE(sounding.valueLag.active);
    // One step of the ramp, so the undo meets it while it is under way.
    sounding.advanceValueLag();
    undo();
    EXPECT_EQ(sounding.outputInfo.amplitude, 1.f);
    EXPECT_FALSE(sounding.valueLag.active);
    // Enough further steps for a ramp that was still alive to pull the amplitude away from 1
    // towards 0.5.
    for (int i = 0; i < 30; ++i)
        sounding.advanceValueLag();
    EXPECT_EQ(sounding.outputInfo.amplitude, 1.f) << "the ramp must not overwrite the undo";
}

TEST_F(PayloadUndo, AGestureIsOneStepAndUndoBringsEveryZoneBack)
{
    // Kind 1 is the zone mapping, of which a zone has one, so the index is -1.
    dispatch(ClientId::BeginEdit, value::array({1, true, -1}));
    // The last of the twenty edits sends -0.5 * 20 = -10, the value checked below.
    for (int i = 1; i <= 20; ++i)
        dispatch(ClientId::UpdateZoneMappingFloatValue, value::array({36, -0.5 * i}));
    dispatch(ClientId::EndEdit, true);
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(e.undoHistory->newestUndoStep()->describe(), "Zone Mapping [3 zones]");
    for (int z = 0; z < 3; ++z)
        ASSERT_EQ(zone(0, z).mapping.amplitude, -10.f);
    undo();
    // The step holds the records from before the gesture, so one undo goes from -10 to 0 and not
    // to the previous edit's -9.5.
    for (int z = 0; z < 3; ++z)
        EXPECT_EQ(zone(0, z).mapping.amplitude, 0.f);
    EXPECT_EQ(e.undoHistory->redoStepCount(), 1u);
}

TEST_F(PayloadUndo, RecordNextStepOnlyKeepsTheFirstStepOfADrop)
{
    // Kind 13 keeps the step of the first edit that follows and drops later ones until the gesture
    // ends.
    dispatch(ClientId::BeginEdit, value::array({13, true, 0}));
    dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 0, 4, 0.25}));
    // This edit and the next touch other records than the first, so the single step cannot come
    // from folding equal keys.
    dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 2, 4, 0.25}));
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.3}));
    EXPECT_EQ(e.undoHistory->undoStepCount(), 1u);
    dispatch(ClientId::EndEdit, true);
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.4}));
    EXPECT_EQ(e.undoHistory->undoStepCount(), 2u) << "the end of the gesture reopens the gate";
}

TEST_F(PayloadUndo, TheSelectionAtUndoTimeDoesNotChangeWhatIsRestored)
{
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.3}));
    auto& sm = *e.selectionManager;
    // The step carries the addresses it was captured with. If undo read the selection instead, it
    // would now find another zone and no part.
    sm.selectedZones[0] = {{0, 1, 0}};
    sm.selectedPart = selection::SelectionManager::noPart;
    undo();
    for (int z = 0; z < 3; ++z)
        EXPECT_EQ(zone(0, z).outputInfo.pan, 0.f);
    EXPECT_EQ(zone(1, 0).outputInfo.pan, 0.f);
}

TEST_F(PayloadUndo, AddressesThatNameNothingAreSkipped)
{
    // At capture: only the existing zone is kept, and an invalid envelope index records nothing.
    undo::storeZoneMappingUndo(e, {{0, 0, 0}, {0, 9, 0}, {-1, 0, 0}, {16, 0, 0}}, -1, 0);
    // Group 9 does not exist and parts -1 and 16 lie outside 0..15, so one of the four addresses
    // remains.
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(e.undoHistory->newestUndoStep()->describe(), "Zone Mapping [1 zones]");
    // Both indexes lie outside the envelopes of a zone, so the count stays at the one step stored
    // above.
    undo::captureZoneEgUndo(e, 5, 0);
    undo::captureZoneEgUndo(e, -1, 0);
    EXPECT_EQ(e.undoHistory->undoStepCount(), 1u);

    // At write-back: a zone removed since the capture is passed over.
    e.undoHistory->clear();
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.3}));
    // Destroys zone 0/0/2, which the step still lists. Write-back has to look each address up
    // again and go on with the zones that remain.
    e.patch->parts[0]->groups[0]->zones.pop_back();
    undo();
    EXPECT_EQ(zone(0, 0).outputInfo.pan, 0.f);
    EXPECT_EQ(zone(0, 1).outputInfo.pan, 0.f);
}

TEST_F(PayloadUndo, PartConfigurationGesture)
{
    // For kind 14 the index is the part itself. Part 3 is used while part 0 is selected, which
    // shows that the selection plays no role.
    dispatch(ClientId::BeginEdit, value::array({14, false, 3}));
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(e.undoHistory->currentCoalescingKey(), "Part Configuration/3");
    EXPECT_EQ(e.undoHistory->newestUndoStep()->describe(), "Part Configuration 3 [1 groups]");
    // The step was taken at the start of the gesture, so values written directly afterwards are
    // undone like those of any edit.
    e.patch->parts[3]->configuration.polyphonyLimit = 7;
    e.patch->parts[3]->configuration.level = 0.5f;
    client.clear();
    undo();
    EXPECT_EQ(e.patch->parts[3]->configuration.polyphonyLimit, 0);
    EXPECT_EQ(e.patch->parts[3]->configuration.level, 1.f);
    // Undo also tells the client: one message for the restored part, whose number comes first.
    const auto sent = client.withId(24);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].object.get_array().at(0).as<int>(), 3);

    const auto steps = e.undoHistory->undoStepCount() + e.undoHistory->redoStepCount();
    dispatch(ClientId::BeginEdit, value::array({14, false, 16}));
    EXPECT_EQ(e.undoHistory->undoStepCount() + e.undoHistory->redoStepCount(), steps)
        << "no step for a part outside 0..15";
}

TEST_F(PayloadUndo, BusSendGestureRestoresLevelsFlagAndOutputs)
{
    auto& busses = e.patch->busses;
    auto& send = busses.busByAddress(2).busSendStorage;
    send.sendLevels = {0.5f, 0.f, 0.f, 0.f};
    // hasSends follows from the send levels and has to be brought up to date after they are
    // written directly.
    send.recomputeHasSends();
    send.pluginOutputBus = 3;
    busses.usedOutputs[3] = true;

    dispatch(ClientId::BeginEdit, value::array({11, false, 2}));
    // For bus 2 the key number is (3 << 8) | 255 = 1023: the bus plus one above the low byte.
    EXPECT_EQ(e.undoHistory->currentCoalescingKey(), "Bus Send/1023");
    send.sendLevels = {};
    send.hasSends = false;
    send.pluginOutputBus = 5;
    // The output flags are moved along with the bus, from 3 to 5, so undo has to put both flags
    // right and not just the bus's own output.
    busses.usedOutputs[3] = false;
    busses.usedOutputs[5] = true;
    client.clear();
    undo();
    EXPECT_EQ(send.sendLevels[0], 0.5f);
    EXPECT_TRUE(send.hasSends);
    EXPECT_EQ(send.pluginOutputBus, 3);
    EXPECT_TRUE(busses.usedOutputs[0]);
    EXPECT_TRUE(busses.usedOutputs[3]);
    EXPECT_FALSE(busses.usedOutputs[5]);
    const auto sent = client.withId(32);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].object.get_array().at(0).as<int>(), 2);

    // A bus past the aux buses is the main bus; an output outside the table is restored as the
    // main bus and marks nothing.
    e.undoHistory->clear();
    auto& main = busses.mainBus.busSendStorage;
    // 400 lies outside the table of used outputs and is what the step captures; undo turns it into
    // 0.
    main.pluginOutputBus = 400;
    dispatch(ClientId::BeginEdit, value::array({11, false, 70000}));
    main.pluginOutputBus = 7;
    undo();
    EXPECT_EQ(main.pluginOutputBus, 0);
    // Output 3 is still marked because the first half of the test left bus 2 sending there.
    // Neither 7, which the undo replaced, nor any other output from 1 up may be marked.
    for (std::size_t k = 1; k < busses.usedOutputs.size(); ++k)
        EXPECT_EQ(busses.usedOutputs[k], k == 3) << k;
}

TEST_F(PayloadUndo, BusEffectGesture)
{
    auto& slot = e.patch->busses.busByAddress(2).busEffectStorage[1];
    slot.params[0] = 0.25f;
    // The arguments are part, bus and slot. Bus and part are stored plus one, so -1 becomes 0: bus
    // 2 and slot 1 give (3 << 8) | 1 = 769, the number in the key below.
    const auto packed = undo::packBusEffectAddress(-1, 2, 1);
    EXPECT_EQ(packed, (3 << 8) | 1);
    dispatch(ClientId::BeginEdit, value::array({10, false, packed}));
    EXPECT_EQ(e.undoHistory->currentCoalescingKey(), "Bus Effect/769");
    slot.type = engine::AvailableBusEffects::delay;
    slot.params[0] = 0.9f;
    client.clear();
    undo();
    EXPECT_EQ(slot.type, engine::AvailableBusEffects::none);
    EXPECT_EQ(slot.params[0], 0.25f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    const auto described = client.withId(31);
    ASSERT_EQ(described.size(), 1u);
    // The description sent after the undo names the bus first and the slot third.
    EXPECT_EQ(described[0].object.get_array().at(0).as<int>(), 2);
    EXPECT_EQ(described[0].object.get_array().at(2).as<int>(), 1);

    // A part's own slot records a step; slots past the fourth record nothing.
    e.undoHistory->clear();
    client.clear();
    // Part 0 without a bus, slot 3: this packs to (1 << 16) | 3 and is the last slot that exists.
    dispatch(ClientId::BeginEdit, value::array({10, false, undo::packBusEffectAddress(0, -1, 3)}));
    // Slot 4 is refused without a report to the client, so the count below stays at one.
    dispatch(ClientId::BeginEdit, value::array({10, false, undo::packBusEffectAddress(-1, 2, 4)}));
    EXPECT_EQ(e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(PayloadUndo, TriggerConditionsRestoreOnlyTheStoredFields)
{
    dispatch(ClientId::BeginEdit, value::array({15, false, -1}));
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(e.undoHistory->newestUndoStep()->describe(), "Group Trigger Conditions [2 groups]");
    // Group 1 is selected but does not lead, so this also shows that the step covers more than the
    // lead group.
    auto& t = group(1).triggerConditions;
    t.storage[0].id = engine::GroupTriggerID::KEYSWITCH_LATCH;
    t.releaseCountdown = 1.f;
    t.hasLatch = true; // derived: not written back, but re-derived by the trigger rebuild
    undo();
    EXPECT_EQ(t.storage[0].id, engine::GroupTriggerID::NONE);
    EXPECT_EQ(t.releaseCountdown, 5.f);
    EXPECT_FALSE(t.hasLatch);
    // Also worked out again after the stored fields are back: with the condition at NONE, the
    // group has no conditions.
    EXPECT_TRUE(t.noConditions);
    // Redo returns what stood when undo ran, so the latch condition written by hand comes back,
    // and the flag and the trigger slot are built from it.
    redo();
    EXPECT_EQ(t.storage[0].id, engine::GroupTriggerID::KEYSWITCH_LATCH);
    EXPECT_TRUE(t.hasLatch);
    EXPECT_NE(group(1).triggerSlots[0], nullptr);
}

TEST_F(PayloadUndo, GroupMoveIsUndoneAndRedone)
{
    // A third group makes the move from 0 to 2 pass over another one.
    e.patch->parts[0]->groups.push_back(std::make_unique<engine::Group>());
    // Compares the groups' addresses in memory, so undo and redo must put the very same objects
    // back in order; rebuilt copies would fail.
    std::vector<const engine::Group*> original;
    for (const auto& g : e.patch->parts[0]->groups)
        original.push_back(g.get());
    const auto order = [&]
    {
        std::vector<const engine::Group*> now;
        for (const auto& g : e.patch->parts[0]->groups)
            now.push_back(g.get());
        return now;
    };
    const auto at = [](int g) { return value{{"p", 0}, {"g", g}, {"z", -1}}; };
    dispatch(ClientId::MoveGroupTo, value::array({at(0), at(2)}));
    const auto moved = order();
    ASSERT_NE(moved, original);
    ASSERT_EQ(e.undoHistory->newestUndoStep()->describe(), "Move Group [part=0]");
    undo();
    EXPECT_EQ(order(), original);
    redo();
    EXPECT_EQ(order(), moved);
}

TEST(PayloadUndoItems, DescriptionsAndKeys)
{
    // Builds an item without an engine: describe() needs just the index and the number of
    // addresses, so the addresses themselves can stay at their defaults.
    const auto item = [](auto spec, std::int32_t index, std::size_t count)
    {
        undo::PayloadUndoableItem<decltype(spec)> i;
        i.index = index;
        i.addresses.resize(count);
        return i.describe();
    };
    EXPECT_EQ(item(undo::ZoneMappingSpec{}, -1, 3), "Zone Mapping [3 zones]");
    EXPECT_EQ(item(undo::ZoneEgSpec{}, 0, 2), "Zone Envelope 0 [2 zones]");
    EXPECT_EQ(item(undo::ZoneEgSpec{}, 1, 1), "Zone Envelope 1 [1 zones]");
    EXPECT_EQ(item(undo::GroupModStorageSpec{}, 2, 4), "Group Modulator 2 [4 groups]");
    EXPECT_EQ(item(undo::GroupOutputInfoSpec{}, -1, 1), "Group Output [1 groups]");
    EXPECT_EQ(item(undo::ZoneProcessorSpec{}, 2, 3), "Zone Processor 2 [3 zones]");
    EXPECT_EQ(item(undo::ZoneVariantsSpec{}, -1, 1), "Zone Samples [1 zones]");
    EXPECT_EQ(item(undo::ZoneModRowSpec{}, 3, 2), "Zone Mod Matrix Row 3 [2 zones]");
    EXPECT_EQ(item(undo::GroupModRowSpec{}, 17, 1), "Group Mod Matrix Row 17 [1 groups]");
    EXPECT_EQ(undo::PayloadUndoableItem<undo::ZoneModRowSpec>::keyFor(4), "Zone Mod Matrix Row/4");

    // An index of -1 is left out of the description but kept in the key.
    EXPECT_EQ(undo::PayloadUndoableItem<undo::ZoneMappingSpec>::keyFor(-1), "Zone Mapping/-1");
    EXPECT_EQ(undo::PayloadUndoableItem<undo::GroupModStorageSpec>::keyFor(3), "Group Modulator/3");
    EXPECT_EQ(undo::busSendKeyNumber(2), 1023);
    const auto a = undo::unpackBusEffectAddress((1 << 16) | 3);
    // Reading the address takes one off again: the part field 1 gives part 0, the empty bus field
    // gives -1, and the low byte is the slot. In the next line the bus field 2 gives bus 1.
    EXPECT_EQ(a, (Address{0, -1, 3}));
    EXPECT_EQ(undo::unpackBusEffectAddress((2 << 8) | 3), (Address{-1, 1, 3}));
}

TEST_F(PayloadUndo, RenamesAreUndoneAndRedone)
{
    zone(0, 1).name = "Old zone";
    group(1).name = "Old group";
    // The item remembers the name at the time of capture, so it has to be taken before the zone is
    // renamed.
    auto z = undo::ZoneRenameItem::capture(e, 0, 0, 1);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->describe(), "Rename Zone [part=0, group=0, zone=1, name=Old zone]");
    // The history takes ownership, and z must not be used after the move.
    e.undoHistory->storeUndoStep(e, std::move(z));
    zone(0, 1).name = "New zone";
    auto g = undo::GroupRenameItem::capture(e, 0, 1);
    EXPECT_EQ(g->describe(), "Rename Group [part=0, group=1, name=Old group]");
    e.undoHistory->storeUndoStep(e, std::move(g));
    group(1).name = "New group";
    // Group 1 holds a single zone, number 0, and there is no group 2, so both captures give back
    // an empty pointer.
    EXPECT_FALSE(undo::ZoneRenameItem::capture(e, 0, 1, 1)) << "no such zone";
    EXPECT_FALSE(undo::GroupRenameItem::capture(e, 0, 2));

    // Undo runs from the newest step backwards, so the group's name returns first; redo then goes
    // forward, zone first.
    undo();
    EXPECT_EQ(group(1).name, "Old group");
    undo();
    EXPECT_EQ(zone(0, 1).name, "Old zone");
    redo();
    redo();
    EXPECT_EQ(zone(0, 1).name, "New zone");
    EXPECT_EQ(group(1).name, "New group");
}

TEST_F(PayloadUndo, EngineStateIsReloadedAndABadTextChangesNothing)
{
    // A reload re-selects the lead zone, after which the selected groups are those of the
    // selected zones: the state saved here is one that a reload keeps.
    e.selectionManager->selectedGroups[0] = {{0, 0, -1}};
    const auto saved = json::streamEngineState(e, false);
    auto item = undo::EngineStateRestoreItem::capture(e);
    EXPECT_EQ(item->state, saved);
    EXPECT_EQ(item->describe(), "Load Multi");
    e.undoHistory->storeUndoStep(e, std::move(item));
    // A macro value is part of the saved text, so this one write is enough to make the engine
    // differ from the captured state.
    std::atomic_ref<float>(e.partMacros[2][5].value).store(0.75f);
    const auto changed = json::streamEngineState(e, false);
    ASSERT_TRUE(changed != saved);

    undo();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two complete engine states.
    EXPECT_TRUE(json::streamEngineState(e, false) == saved);
    // The reload pauses the audio, and each pause has to be matched by a release; a count left
    // above zero would show one that was not.
    EXPECT_EQ(e.audioPauseCount.load(), 0);
    redo();
    EXPECT_TRUE(json::streamEngineState(e, false) == changed);

    client.clear();
    e.undoHistory->clear();
    // The text breaks off after its first key, so it is not valid JSON and the reload has to fail.
    e.undoHistory->storeUndoStep(e, std::make_unique<undo::EngineStateRestoreItem>("{\"patch\":"));
    undo();
    EXPECT_TRUE(json::streamEngineState(e, false) == changed);
    EXPECT_EQ(e.audioPauseCount.load(), 0) << "the pause is released after a failed reload";
    bool reported = false;
    for (const auto& r : client.withId(reportId))
        reported = reported || (r.object.get_array().at(1).get_string() == "Undo Error" &&
                                r.object.get_array().at(2).get_string().starts_with(
                                    "Unable to restore engine state "));
    EXPECT_TRUE(reported);
}
