// The write-back of undo steps on the audio thread allocates nothing: this file replaces the
// global allocation functions of the test program and counts allocations made while the current
// thread is marked as audio.
#include <gtest/gtest.h>

#include "../support/audio_allocation_counter.h"

#include "../messaging/messaging_test_support.h"
#include "undo_manager/UndoCaptures.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;

TEST(UndoOnTheAudioThread, WriteBacksAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    auto& part = *e.patch->parts[0];
    for (int g = 0; g < 2; ++g)
    {
        part.groups.push_back(std::make_unique<engine::Group>());
        part.groups.back()->zones.push_back(std::make_unique<engine::Zone>());
    }
    // The groups known to the voice manager, as a load leaves them: a part configuration's
    // write-back re-registers them, which then allocates nothing.
    e.onPartConfigurationUpdated();
    auto& sm = *e.selectionManager;
    sm.selectedPart = 0;
    sm.selectedZones[0] = {{0, 0, 0}, {0, 1, 0}};
    sm.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
    c.audioRunningSnapshot = true;

    const auto send = [&](MessageId id, const value& payload)
    {
        m.dispatch(envelope(id, payload));
        e.renderBlock();
        c.drainAudioToSerialRing();
    };
    // zone output; group output, with its voice hook; group modulator, re-initialised
    send(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.3}));
    send(ClientId::UpdateGroupOutputFloatValue, value::array({32, 5.0}));
    send(ClientId::DoFullModStorageUpdateForGroupsOrZones,
         value::array({false, 1, value{{"rate", 0.125}}}));
    send(ClientId::BeginEdit, value::array({11, false, 2}));  // bus send, with the output table
    send(ClientId::BeginEdit, value::array({14, false, 3}));  // part configuration
    send(ClientId::BeginEdit, value::array({15, false, -1})); // trigger conditions
    ASSERT_EQ(e.undoHistory->undoStepCount(), 6u);

    for (int i = 0; i < 6; ++i)
    {
        m.dispatch(envelope(ClientId::Undo, true));
        audioAllocations = 0;
        {
            AudioScope audio;
            e.renderBlock();
        }
        EXPECT_EQ(audioAllocations.load(), 0) << "undo " << i;
        c.drainAudioToSerialRing();
    }
    EXPECT_EQ(e.undoHistory->redoStepCount(), 6u);
    EXPECT_EQ(part.groups[0]->zones[0]->outputInfo.pan, 0.f);
}

TEST(UndoOnTheAudioThread, TriggerConditionsComeBackWithTheirTriggersAndLatchState)
{
    ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    auto& part = *e.patch->parts[0];
    const engine::HeldKeyTable held{};
    const engine::TriggerInputs inputs{part, e.partMacros[0], held};
    for (float key : {24.f, 26.f})
    {
        part.groups.push_back(std::make_unique<engine::Group>());
        auto& g = *part.groups.back();
        g.zones.push_back(std::make_unique<engine::Zone>());
        g.triggerConditions.storage[0] = {engine::GroupTriggerID::KEYSWITCH_LATCH, {key, 0.f}};
        g.rebuildTriggers(part.roundRobin);
    }
    auto& first = *part.groups[0];
    auto& second = *part.groups[1];
    part.configuration.defaultKeyswitch = 26;
    part.applyDefaultKeyswitch();
    ASSERT_TRUE(part.applyLatchKeyswitchNote(inputs, 0, 24));
    auto& sm = *e.selectionManager;
    sm.selectedPart = 0;
    sm.selectedGroups[0] = {{0, 0, -1}};
    c.audioRunningSnapshot = true;

    // trigger conditions of group 0
    m.dispatch(envelope(ClientId::BeginEdit, value::array({15, false, -1})));
    e.renderBlock();
    c.drainAudioToSerialRing();
    ASSERT_EQ(e.undoHistory->undoStepCount(), 1u);

    // The edit takes group 0's latch away; its key now sounds there and group 1 plays.
    first.triggerConditions.storage[0] = {};
    first.rebuildTriggers(part.roundRobin);
    part.updateKeyswitchState();
    ASSERT_TRUE(first.triggerValue(inputs, 0, 24));
    ASSERT_FALSE(second.mutedByLatch);

    m.dispatch(envelope(ClientId::Undo, true));
    audioAllocations = 0;
    {
        AudioScope audio;
        e.renderBlock();
    }
    EXPECT_EQ(audioAllocations.load(), 0);
    c.drainAudioToSerialRing();
    EXPECT_TRUE(first.triggerConditions.hasLatch);
    EXPECT_FALSE(first.triggerValue(inputs, 0, 24)) << "the latch trigger is back";
    EXPECT_TRUE(first.mutedByLatch) << "the selected latch key 26 stays selected";
    EXPECT_FALSE(second.mutedByLatch);
}
