// Nothing the audio thread runs may allocate: this file replaces the global allocation functions
// of the test program and counts allocations and frees made while the current thread is marked as
// audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../support/audio_allocation_counter.h"

#include "messaging_test_support.h"
#include "sample/Sample.h"
#include "selection/SelectionManager.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/Group.h"
#include "engine/BusEffect.h"
#include "engine/GroupMatrixIds.h"
#include "engine/Patch.h"

#include <cstddef>
#include <tao/json/from_string.hpp>

using namespace klvn;
using namespace klvn::test;

namespace
{
// The audio thread may try the engine mutex to run a structure edit's audio half; any other
// lock or wait counts.
struct EngineMutexAllowed
{
    explicit EngineMutexAllowed(engine::Engine& e)
    {
        audioLockAllowed = e.engineMutex.native_handle();
    }
    ~EngineMutexAllowed() { audioLockAllowed = nullptr; }
    EngineMutexAllowed(const EngineMutexAllowed&) = delete;
    EngineMutexAllowed& operator=(const EngineMutexAllowed&) = delete;
};

// Renders one block as the audio thread and counts its allocations, frees (a free there can be
// the last reference to a sample or a processor) and locks other than the engine mutex; then
// the serial side runs what came back.
long heapCallsOfOneBlock(ManualEngine& m)
{
    const EngineMutexAllowed allowed{*m.engine};
    audioAllocations = 0;
    audioFrees = 0;
    audioLocks = 0;
    {
        AudioScope audio;
        m.engine->renderBlock();
    }
    m.controller().drainAudioToSerialRing();
    return static_cast<long>(audioAllocations.load() + audioFrees.load() + audioLocks.load());
}

// Selects zones 0 and 1 of part 0's first group and that group, zone 0 the lead.
void selectTwoZonesOfFirstGroup(engine::Engine& e)
{
    auto& sm = *e.selectionManager;
    sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 1}};
    sm.selectedGroups[0] = {{0, 0, -1}};
    sm.leadZone[0] = {0, 0, 0};
}
} // namespace

TEST(AudioThread, BlocksAndPostsAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    c.audioRunningSnapshot = true;
    c.hostEventsEnabled = true;
    int touched = 0;
    c.postAudioAndReplyCallbacks([&](engine::Engine&) { ++touched; }, {});
    c.postAudioAndReplyCallbacksUnlocked([&](engine::Engine&) { ++touched; }, {});
    c.postUndoRedoRefresh();
    c.stopAudioThreadThenRunOnSerial({});
    c.restartAudioThreadFromSerial();
    static int token;

    const EngineMutexAllowed allowed{e};
    audioAllocations = 0;
    audioLocks = 0;
    {
        AudioScope audio;
        e.renderBlock();
        e.setPartMacroValue(4, 7, 0.3f);
        e.samplePurgeRequested = true;
        e.renderBlock();
        // Fill the ring, the spill and the coalesced notices.
        for (int i = 0; i < 21000; ++i)
            c.postDestroyObject(
                &token, [](void*) noexcept {}, 0);
        c.postStructureChanged();
        c.postPartStructureChanged(3);
        c.postSelectionRefresh(1, 2);
        c.postNoteLearned(60);
        e.renderBlock();
    }
    EXPECT_EQ(touched, 2);
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioLocks.load(), 0);
}

TEST(AudioThread, ValueUpdateHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    auto group = std::make_unique<engine::Group>();
    for (int z = 0; z < 2; ++z)
        group->zones.push_back(std::make_unique<engine::Zone>());
    group->zones[0]->activeVoiceCount = 1; // its float writes go through the value lag
    e.patch->parts[0]->groups.push_back(std::move(group));
    selectTwoZonesOfFirstGroup(e);
    c.audioRunningSnapshot = true;

    using tao::json::value;
    m.dispatch(envelope(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 0, 4, 0.5})));
    m.dispatch(
        envelope(ClientId::UpdateZoneOrGroupModStorageInt16TValue, value::array({false, 1, 2, 1})));
    m.dispatch(envelope(ClientId::DoFullModStorageUpdateForGroupsOrZones,
                        value::array({true, 2, value{{"rate", 0.25}}})));
    m.dispatch(envelope(ClientId::UpdateGroupOutputInt32TValue, value::array({28, 4})));
    m.dispatch(envelope(ClientId::DeleteVariant, 0));

    const EngineMutexAllowed allowed{e};
    audioAllocations = 0;
    audioLocks = 0;
    {
        AudioScope audio;
        e.renderBlock();
    }
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioLocks.load(), 0);
    const auto& g = *e.patch->parts[0]->groups[0];
    EXPECT_TRUE(g.zones[0]->valueLag.active);
    EXPECT_EQ(g.zones[1]->egStorage[0].attack, 0.5f);
    EXPECT_EQ(g.modulatorStorage[1].triggerMode,
              modulation::ModulatorStorage::TriggerMode::SongPosition);
    EXPECT_EQ(g.zones[1]->modulatorStorage[2].rate, 0.25f);
    EXPECT_EQ(g.outputInfo.polyLimit, 4);
    EXPECT_EQ(g.modulatorInitializations, 1u);
}

TEST(AudioThread, RoutingRowHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    auto group = std::make_unique<engine::Group>();
    for (int z = 0; z < 2; ++z)
        group->zones.push_back(std::make_unique<engine::Zone>());
    e.patch->parts[0]->groups.push_back(std::move(group));
    selectTwoZonesOfFirstGroup(e);
    c.audioRunningSnapshot = true;

    using tao::json::value;
    const auto rowMessage = [](MessageId id)
    {
        return envelope(id, value::array({4,
                                          value{{"source", value{{"g", 1}, {"t", 2}, {"i", 0}}},
                                                {"target", value{{"g", 3}, {"t", 4}, {"i", 0}}},
                                                {"depth", 0.5},
                                                {"curve", 9}},
                                          false}));
    };
    const auto render = [&] { return heapCallsOfOneBlock(m); };
    auto& g = *e.patch->parts[0]->groups[0];
    EXPECT_EQ(g.groupMatrix, nullptr) << "a group without rows holds no matrix";

    // The group's first row in use brings the group's matrix along.
    m.dispatch(rowMessage(ClientId::UpdateZoneRoutingRow));
    m.dispatch(rowMessage(ClientId::UpdateGroupRoutingRow));
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(g.zones[1]->routingTable.routes[4].depth, 0.5f);
    EXPECT_EQ(g.routingTable.routes[4].depth, 0.5f);
    EXPECT_NE(g.groupMatrix, nullptr);

    m.dispatch(envelope(ClientId::Undo, true)); // undo of the group row, then of the zone row
    EXPECT_EQ(render(), 0);
    m.dispatch(envelope(ClientId::Undo, true));
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(g.routingTable.routes[4].depth, 0.f);
    EXPECT_EQ(g.zones[1]->routingTable.routes[4].depth, 0.f);

    // A group set up again without rows lets its matrix go; the redo of its row brings a new one.
    g.fitMatrixToRows();
    EXPECT_EQ(g.groupMatrix, nullptr);
    m.dispatch(envelope(ClientId::Redo, true));
    EXPECT_EQ(render(), 0);
    m.dispatch(envelope(ClientId::Redo, true));
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(g.routingTable.routes[4].depth, 0.5f);
    EXPECT_NE(g.groupMatrix, nullptr);
}

// Each message, then one block on the audio thread, which must allocate and free nothing.
void dispatchEachAndRenderABlock(ManualEngine& m,
                                 const std::vector<std::pair<MessageId, tao::json::value>>& edits)
{
    for (const auto& [id, payload] : edits)
    {
        m.dispatch(envelope(id, payload));
        EXPECT_EQ(heapCallsOfOneBlock(m), 0) << "message " << id;
    }
}

// The audio halves of zone mapping, variant and matrix edits write records in place; the gains
// of a normalisation arrive measured.
TEST(AudioThread, ZoneEditHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    auto group = std::make_unique<engine::Group>();
    std::weak_ptr<sample::Sample> leadSample; // the zones hold the only references
    for (int z = 0; z < 2; ++z)
    {
        auto zone = std::make_unique<engine::Zone>();
        zone->mapping.keyboardRange = {60, 64, 0, 0};
        // Its own block, which the weak reference below does not keep: freeing the sample frees
        // a block the counter sees.
        std::shared_ptr<sample::Sample> s{new sample::Sample};
        s->channels = 1;
        s->frameCount = 4800;
        s->allocateFloatChannel(0, 4800);
        std::fill_n(s->getFloatChannelData(0), 4800, 0.5f);
        auto& v = zone->variantData.variants[0];
        v.active = true;
        v.loopActive = true;
        std::strcpy(v.sampleID.md5.data(), z == 0 ? "s0" : "s1");
        v.startSample = 0;
        v.endSample = 4800;
        v.startLoop = 100;
        v.endLoop = 2000;
        zone->samplePointers[0] = s;
        if (z == 0)
            leadSample = s;
        group->zones.push_back(std::move(zone));
    }
    e.patch->parts[0]->groups.push_back(std::move(group));
    selectTwoZonesOfFirstGroup(e);
    c.audioRunningSnapshot = true;

    using tao::json::value;
    const std::vector<std::pair<MessageId, value>> edits{
        {ClientId::ApplyZoneDelta, value::array({false, false, 0, 1, 2, 0})},
        {ClientId::ApplyZoneDelta, value::array({true, true, 0, 2, 72, 0})},
        {ClientId::NormalizeVariantAmplitude, value::array({-1, true})},
        {ClientId::ApplyVariantRegionAction, value::array({5, 0, true})},
        {ClientId::ShiftVariantMarker, value::array({1, -100, 0, true})},
        {ClientId::ReorderModRow, value::array({true, 3, 0, false})},
    };
    dispatchEachAndRenderABlock(m, edits);
    const auto& z = *e.patch->parts[0]->groups[0]->zones[0];
    EXPECT_EQ(z.mapping.keyboardRange.keyStart, 62);
    EXPECT_EQ(z.mapping.rootKey, 72);
    EXPECT_FLOAT_EQ(z.variantData.variants[0].normalizationAmplitude, 2.f);
    EXPECT_EQ(z.variantData.variants[0].startLoop, 101);
    EXPECT_EQ(z.variantData.variants[0].endSample, 4700);

    // Deleting the lead zone's only variant drops the last reference to its sample: the sample
    // is freed on the serialization side, after the block.
    dispatchEachAndRenderABlock(m, {{ClientId::DeleteVariant, 0}});
    EXPECT_FALSE(z.variantData.variants[0].active);
    EXPECT_TRUE(leadSample.expired());
}

// The audio halves of the part-slot, trigger-copy and mute edits only move pointers and write
// records: groups taken out go to the serialization thread to be destroyed.
TEST(AudioThread, PartAndGroupEditHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    for (const int p : {0, 2})
        for (int g = 0; g < 2; ++g)
        {
            auto group = std::make_unique<engine::Group>();
            group->zones.push_back(std::make_unique<engine::Zone>());
            e.patch->parts[static_cast<std::size_t>(p)]->addGroup(std::move(group));
        }
    e.patch->parts[2]->configuration.active = false;
    e.onPartConfigurationUpdated();
    auto& sm = *e.selectionManager;
    sm.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
    sm.leadGroup[0] = {0, 0, -1};
    c.audioRunningSnapshot = true;

    const std::vector<std::pair<MessageId, tao::json::value>> edits{
        {ClientId::CopyGroupTriggerStructureLeadToAll, true},
        {ClientId::UpdateGroupTriggerConditions,
         tao::json::from_string(R"({"st":[{"id":{"e":"rr"},"args":[2,1]}],"ac":[false]})")},
        {ClientId::ReorderModRow, tao::json::value::array({false, 0, 3, true})},
        {ClientId::MuteOrSoloGroup, tao::json::value::array({0, 1, false, true, 0})},
        {ClientId::UpdatePartFullConfig,
         tao::json::value::array({0, tao::json::value{{"dks", 40}, {"pv", 4}}})},
        {ClientId::Undo, true}, // the configuration's undo and redo re-apply the voice limits
        {ClientId::Redo, true},
        {ClientId::ActivateNextPart, true}, // part 1, which holds nothing
        {ClientId::DeactivatePart, 1},
        {ClientId::ClearPart, 0},
    };
    dispatchEachAndRenderABlock(m, edits);
    EXPECT_TRUE(e.patch->parts[0]->groups.empty()) << "the clear reached the audio thread";
}

// Processor slot edits of zones and their undo and redo are built on the serialization side: the
// audio halves that install them allocate and free nothing.
TEST(AudioThread, ProcessorSlotHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    e.setSampleRate(48000.0);
    auto group = std::make_unique<engine::Group>();
    for (int z = 0; z < 2; ++z)
        group->zones.push_back(std::make_unique<engine::Zone>());
    e.patch->parts[0]->addGroup(std::move(group));
    for (auto& z : e.patch->parts[0]->groups[0]->zones)
        z->engine = &e;
    selectTwoZonesOfFirstGroup(e);
    c.audioRunningSnapshot = true;
    const auto render = [&] { return heapCallsOfOneBlock(m); };

    using tao::json::value;
    constexpr int comb{15};
    constexpr int tremolo{18};
    using Storage = dsp::processor::ProcessorStorage;
    const auto intAt = static_cast<std::int64_t>(offsetof(Storage, intParams));
    const auto keytrackAt = static_cast<std::int64_t>(offsetof(Storage, isKeytracked));
    const std::string messages[] = {
        envelope(ClientId::SetProcessorType, value::array({true, 0, comb})),
        envelope(ClientId::SetProcessorType, value::array({true, 1, tremolo})),
        envelope(ClientId::SwapZoneProcessors, value::array({2, 0, false})),
        envelope(ClientId::SwapZoneProcessors, value::array({3, 1, true})),
        envelope(ClientId::SetFullProcessorStorage,
                 value::array({true, 0,
                               value{{"type", "Comb"},
                                     {"floatParams", value::array({0.5})},
                                     {"intParams", value::array({0})}}})),
        envelope(ClientId::UpdateZoneOrGroupProcessorInt32TValue,
                 value::array({true, 1, intAt, 1})),
        envelope(ClientId::UpdateZoneOrGroupProcessorBoolValue,
                 value::array({true, 2, keytrackAt, true})),
        envelope(ClientId::CopyZoneOrGroupProcessorLeadToAll, value::array({true, 1})),
    };
    for (const auto& message : messages)
    {
        m.dispatch(message);
        EXPECT_EQ(render(), 0);
    }
    const auto& zones = e.patch->parts[0]->groups[0]->zones;
    EXPECT_EQ(zones[1]->processorStorage[2].type, comb);
    EXPECT_EQ(zones[1]->processorDescription[3].typeDisplayName, "Tremolo");
    for (int step = 0; step < 4; ++step)
    {
        m.dispatch(envelope(ClientId::Undo, true)); // undo
        EXPECT_EQ(render(), 0);
    }
    m.dispatch(envelope(ClientId::Redo, true)); // redo
    EXPECT_EQ(render(), 0);
}

// A group's oversampling switched by the editor, and its undo and redo: the processors at the
// new rate are prepared on the serialization side and rebuilt by the audio half, which allocates
// and frees nothing; the group's next block finds them built.
TEST(AudioThread, OversamplingSwitchHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    e.setSampleRate(48000.0);
    auto group = std::make_unique<engine::Group>();
    group->zones.push_back(std::make_unique<engine::Zone>());
    group->outputInfo.oversample = 0;
    e.patch->parts[0]->addGroup(std::move(group));
    auto& g = *e.patch->parts[0]->groups[0];
    constexpr int simpleDelay{42};
    g.setProcessorType(0, simpleDelay);
    auto& sm = *e.selectionManager;
    sm.selectedGroups[0] = {{0, 0, -1}};
    sm.leadGroup[0] = {0, 0, -1};
    c.audioRunningSnapshot = true;
    const auto render = [&] { return heapCallsOfOneBlock(m); };

    using Info = engine::Group::GroupOutputInfo;
    const auto at = static_cast<std::int64_t>(offsetof(Info, oversample));
    m.dispatch(envelope(ClientId::UpdateGroupOutputInt16TValue, tao::json::value::array({at, 2})));
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(g.currentOversampleMode, 2);
    ASSERT_NE(g.processors[0], nullptr);
    EXPECT_DOUBLE_EQ(g.processors[0]->sampleRate, 96000.0);
    m.dispatch(envelope(ClientId::Undo, true)); // undo
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(g.currentOversampleMode, 0);
    EXPECT_DOUBLE_EQ(g.processors[0]->sampleRate, 48000.0);
    m.dispatch(envelope(ClientId::Redo, true)); // redo
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(g.outputInfo.oversample, 2);
    EXPECT_EQ(g.currentOversampleMode, 2);
    // refused: not a mode
    m.dispatch(envelope(ClientId::UpdateGroupOutputInt16TValue, tao::json::value::array({at, 7})));
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(g.outputInfo.oversample, 2);
}

// Group slot edits while audio runs: retypes (to a delay and to the reverb engine, whose pool
// blocks the edit brings along), a swap, a copy, a whole storage, the member changes that
// rebuild descriptions, the copy from the lead, and the undo and redo of all of them. The audio
// halves install the prepared slots and build the new running processors, allocating and
// freeing nothing; the old descriptions are freed on the serialization side.
TEST(AudioThread, GroupProcessorSlotHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    e.setSampleRate(48000.0);
    for (int g = 0; g < 2; ++g)
    {
        auto group = std::make_unique<engine::Group>();
        group->zones.push_back(std::make_unique<engine::Zone>());
        group->outputInfo.oversample = 0;
        e.patch->parts[0]->addGroup(std::move(group));
    }
    // A row of the lead group on the first float of slot 0: the swap below moves it along.
    auto& row = e.patch->parts[0]->groups[0]->routingTable.routes[0];
    row.active = true;
    row.source = engine::group_matrix_ids::random(0);
    row.target = engine::group_matrix_ids::processorFloat(0, 0);
    row.depth = 0.25f;
    e.patch->parts[0]->groups[0]->rebuildModulation();
    auto& sm = *e.selectionManager;
    sm.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
    sm.leadGroup[0] = {0, 0, -1};
    c.audioRunningSnapshot = true;
    const auto render = [&] { return heapCallsOfOneBlock(m); };
    ASSERT_EQ(render(), 0);
    ASSERT_TRUE(e.memoryPool->growthDeferred()) << "the audio thread owns the pool";

    using tao::json::value;
    constexpr int simpleDelay{42};
    constexpr int reverb2{47};
    constexpr int comb{15};
    using Storage = dsp::processor::ProcessorStorage;
    const auto intAt = static_cast<std::int64_t>(offsetof(Storage, intParams));
    const auto keytrackAt = static_cast<std::int64_t>(offsetof(Storage, isKeytracked));
    const std::string messages[] = {
        envelope(ClientId::SetProcessorType, value::array({false, 0, simpleDelay})),
        envelope(ClientId::SetProcessorType, value::array({false, 1, reverb2})),
        envelope(ClientId::SwapGroupProcessors,
                 value::array({2, 0, false})), // slot 0 and slot 2 trade places
        envelope(ClientId::SwapGroupProcessors,
                 value::array({3, 1, true})), // slot 1 copied over slot 3
        envelope(ClientId::SetFullProcessorStorage,
                 value::array({false, 0,
                               value{{"type", "Comb"},
                                     {"floatParams", value::array({0.5})},
                                     {"intParams", value::array({0})}}})),
        envelope(ClientId::UpdateZoneOrGroupProcessorInt32TValue,
                 value::array({false, 0, intAt, 1})),
        envelope(ClientId::UpdateZoneOrGroupProcessorBoolValue,
                 value::array({false, 2, keytrackAt, true})),
        envelope(ClientId::CopyZoneOrGroupProcessorLeadToAll, value::array({false, 1})),
    };
    for (std::size_t i = 0; i < std::size(messages); ++i)
    {
        m.dispatch(messages[i]);
        EXPECT_EQ(render(), 0) << "message " << i;
    }
    for (const auto* g : {e.patch->parts[0]->groups[0].get(), e.patch->parts[0]->groups[1].get()})
    {
        EXPECT_EQ(g->processorStorage[0].type, comb);
        EXPECT_EQ(g->processorStorage[1].type, reverb2);
        ASSERT_NE(g->processors[1], nullptr);
        EXPECT_EQ(g->processors[1]->type, reverb2);
    }
    const auto& lead = *e.patch->parts[0]->groups[0];
    EXPECT_EQ(lead.processorStorage[2].type, simpleDelay);
    EXPECT_EQ(row.target->index, 2u) << "the row follows its processor";
    ASSERT_NE(lead.processors[3], nullptr);
    EXPECT_EQ(lead.processors[3]->type, reverb2) << "the copy runs a reverb of its own";
    EXPECT_NE(lead.processors[3], lead.processors[1]);
    for (std::size_t step = 0; step < std::size(messages); ++step)
    {
        m.dispatch(envelope(ClientId::Undo, true)); // undo
        EXPECT_EQ(render(), 0) << "undo " << step;
    }
    for (const auto* g : {e.patch->parts[0]->groups[0].get(), e.patch->parts[0]->groups[1].get()})
        for (std::size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(g->processorStorage[k].type, 0);
            EXPECT_EQ(g->processors[k], nullptr);
        }
    EXPECT_EQ(row.target->index, 0u);
    for (int step = 0; step < 2; ++step)
    {
        m.dispatch(envelope(ClientId::Redo, true)); // redo
        EXPECT_EQ(render(), 0) << "redo " << step;
    }
    ASSERT_NE(lead.processors[1], nullptr);
    EXPECT_EQ(lead.processors[1]->type, reverb2);
}

// Bus and part effect slots changed while audio runs: the new effects (a Dual Delay holds 2 MB
// of lines, cleared when it is built) are made on the serialization side, the audio half only
// swaps pointers, and the effects it replaced are deleted back on the serialization side.
TEST(AudioThread, EffectSlotHalvesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    e.setSampleRate(48000.0);
    m.controller().audioRunningSnapshot = true;
    using tao::json::value;
    const auto delay = static_cast<int>(engine::AvailableBusEffects::delay);
    const std::string messages[] = {
        envelope(ClientId::SetBusEffectToType, value::array({0, -1, 0, delay})), // main bus
        envelope(ClientId::SetBusEffectToType, value::array({-1, 0, 1, delay})), // a part's
        envelope(ClientId::BusSwapFX, value::array({0, 0, 3, 2, 1})),            // moved to bus 3
        envelope(ClientId::BusSwapFX, value::array({3, 2, 5, 0, 2})),            // copied to bus 5
        envelope(ClientId::SetBusEffectToType, value::array({5, -1, 0, delay})), // a new one
        envelope(ClientId::SetBusEffectToType, value::array({3, -1, 2, 0})),     // emptied
    };
    for (const auto& message : messages)
    {
        m.dispatch(message);
        EXPECT_EQ(heapCallsOfOneBlock(m), 0) << message;
    }
    auto& busses = e.patch->busses;
    EXPECT_EQ(busses.busByAddress(0).busEffects[0], nullptr);
    EXPECT_EQ(busses.busByAddress(3).busEffects[2], nullptr);
    ASSERT_NE(busses.busByAddress(5).busEffects[0], nullptr);
    EXPECT_EQ(busses.busByAddress(5).busEffects[0]->numParams(), 12) << "a Dual Delay";
    ASSERT_NE(e.patch->parts[0]->partEffects[1], nullptr);
    for (int step = 0; step < 6; ++step)
    {
        m.dispatch(envelope(ClientId::Undo, true));
        EXPECT_EQ(heapCallsOfOneBlock(m), 0) << "undo " << step;
    }
    EXPECT_EQ(e.patch->parts[0]->partEffects[1], nullptr);
    EXPECT_EQ(busses.busByAddress(5).busEffects[0], nullptr);
}
