// Client messages for processor slots of zones and groups.
#include "client_message_cases.h"

#include "../engine/render_test_support.h"
#include "../support/audio_allocation_scope.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <tao/json/to_string.hpp>

#include "engine/Group.h"
#include "engine/GroupMatrixIds.h"
#include "json/EngineState.h"
#include "json/ProcessorDescriptionsJson.h"
#include "client/ProcessorMessages.h"
#include "json_records/StreamContext.h"
#include "modulation/ModulationShared.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
namespace proc = dsp::processor;
constexpr proc::ProcessorType dorvel{5};
constexpr proc::ProcessorType comb{15};
constexpr proc::ProcessorType tremolo{18};

std::string newestStep(MessageTree& f)
{
    const auto* step = f.e().undoHistory->newestUndoStep();
    return step ? step->describe() : "";
}

// The slot messages 23 carried, as [forZone, slot].
std::vector<value> slotsSent(MessageTree& f)
{
    std::vector<value> out;
    for (const auto& m : f.client.withId(23))
        out.push_back(arr({m.object.get_array().at(0), m.object.get_array().at(1)}));
    return out;
}

// Slots 0 and 1 of the selected zones hold a comb and a tremolo; slot 2 of both groups a comb.
void typedSlots(MessageTree& f)
{
    for (auto* z : f.selectedZones())
    {
        z->setProcessorType(0, comb);
        z->processorStorage[0].floatParams[0] = 0.125f;
        z->setProcessorType(1, tremolo);
    }
    for (auto* g : f.groups())
        g->setProcessorType(2, comb);
}

// An edit of typed slots: its undo and redo give back the tree's bytes (a slot of no type is
// stored in a short form that shows none of its values).
MessageCase typedSlotEdit(MessageId id, value payload, std::function<void(MessageTree&)> check,
                          std::function<void(MessageTree&)> setup = typedSlots)
{
    return {id,   std::move(payload), {}, std::move(check), true, true, false,
            true, std::move(setup)};
}

std::vector<MessageCase> processorMessageCases()
{
    using Storage = proc::ProcessorStorage;
    const auto at = [](std::size_t offset) { return static_cast<std::int64_t>(offset); };
    const auto eachSelectedZone = [](std::function<void(const engine::Zone&)> expect)
    {
        return [expect](MessageTree& f)
        {
            for (auto* z : f.selectedZones())
                expect(*z);
        };
    };
    return messageTable({
        typedSlotEdit(ClientId::UpdateZoneOrGroupProcessorFloatValue,
                      arr({true, 0, at(offsetof(Storage, floatParams) + 4), 0.5}),
                      eachSelectedZone([](const engine::Zone& z)
                                       { EXPECT_EQ(z.processorStorage[0].floatParams[1], 0.5f); })),
        typedSlotEdit(ClientId::UpdateZoneOrGroupProcessorBoolValue,
                      arr({true, 1, at(offsetof(Storage, isKeytracked)), true}),
                      eachSelectedZone([](const engine::Zone& z)
                                       { EXPECT_TRUE(z.processorStorage[1].isKeytracked); })),
        typedSlotEdit(ClientId::UpdateZoneOrGroupProcessorInt32TValue,
                      arr({true, 1, at(offsetof(Storage, intParams)), 1}),
                      eachSelectedZone([](const engine::Zone& z)
                                       { EXPECT_EQ(z.processorStorage[1].intParams[0], 1); })),
        typedSlotEdit(ClientId::SwapZoneProcessors, arr({0, 1, false}),
                      eachSelectedZone(
                          [](const engine::Zone& z)
                          {
                              EXPECT_EQ(z.processorStorage[0].type, tremolo);
                              EXPECT_EQ(z.processorStorage[1].type, comb);
                          })),
        typedSlotEdit(ClientId::SwapZoneProcessors, arr({0, 1, true}),
                      eachSelectedZone([](const engine::Zone& z)
                                       { EXPECT_EQ(z.processorStorage[0].type, tremolo); })),
        typedSlotEdit(ClientId::SwapGroupProcessors, arr({3, 2, false}),
                      [](MessageTree& f)
                      {
                          for (auto* g : f.groups())
                              EXPECT_EQ(g->processorStorage[3].type, comb);
                      }),
        // Only the lead zone has a typed slot 0; the copy gives it to the other selected zones.
        typedSlotEdit(ClientId::CopyZoneOrGroupProcessorLeadToAll, arr({true, 0}),
                      eachSelectedZone([](const engine::Zone& z)
                                       { EXPECT_EQ(z.processorStorage[0].type, comb); }),
                      [](MessageTree& f) { f.zone(0, 0).setProcessorType(0, comb); }),
        {ClientId::SetProcessorType,
         value::array({true, 1, dorvel}),
         {},
         [](MessageTree& f)
         {
             for (auto* z : f.selectedZones())
             {
                 EXPECT_EQ(z->processorStorage[1].type, dorvel);
                 EXPECT_EQ(z->processorDescription[1].typeDisplayName, "Dorvel Classic");
             }
             EXPECT_EQ(f.zone(1, 0).processorStorage[1].type, 0) << "not selected";
             EXPECT_EQ(slotsSent(f), std::vector<value>{arr({true, 1})});
             EXPECT_EQ(f.client.withId(10).size(), 1u);
             EXPECT_EQ(newestStep(f), "Zone Processor 1 [3 zones]");
         },
         true},
        {ClientId::CopyZoneOrGroupProcessorLeadToAll,
         value::array({false, 2}),
         {},
         [](MessageTree& f) { EXPECT_EQ(newestStep(f), "Group Processor 2 [2 groups]"); },
         true},
        {ClientId::SwapZoneProcessors,
         value::array({0, 1, false}),
         {},
         [](MessageTree& f) { EXPECT_EQ(newestStep(f), "Zone Processor Swap 256 [3 zones]"); },
         true},
        {ClientId::SwapGroupProcessors,
         value::array({3, 2, false}),
         {},
         [](MessageTree& f) { EXPECT_EQ(newestStep(f), "Group Processor Swap 515 [2 groups]"); },
         true},
        {ClientId::SetFullProcessorStorage,
         value::array({true, 0,
                       value{{"type", "tremolo"},
                             {"floatParams", value::array({0.5})},
                             {"intParams", value::array({1})}}}),
         {},
         [](MessageTree& f)
         {
             for (auto* z : f.selectedZones())
             {
                 EXPECT_EQ(z->processorStorage[0].type, tremolo);
                 EXPECT_EQ(z->processorStorage[0].floatParams[0], 0.5f);
                 EXPECT_EQ(z->processorStorage[0].intParams[0], 1);
                 EXPECT_EQ(z->processorDescription[0].typeDisplayName, "Tremolo");
             }
             // With audio stopped the serial half runs at once: its reply for the slot comes
             // first, and the refresh that the slot's notice asks for follows it.
             f.m.controller().drainAudioToSerialRing();
             const auto sent = slotsSent(f);
             ASSERT_GT(sent.size(), 1u);
             EXPECT_EQ(sent.front(), arr({true, 0}));
         },
         true},
    });
}

// A storage as the editor sends it: the type's stream name and a first float value.
value storageOf(const char* type, double first)
{
    return value{{"type", type}, {"floatParams", arr({first})}, {"intParams", arr({0})}};
}

// The processor slots and routing rows of every zone and group of part 0, as bytes.
std::string slotState(MessageTree& f)
{
    std::string s;
    auto add = [&s](const auto& r) { s.append(reinterpret_cast<const char*>(&r), sizeof r); };
    for (auto& g : f.e().patch->parts[0]->groups)
    {
        add(g->processorStorage);
        s += tao::json::to_string(json::routingTableToJson(g->routingTable));
        for (auto& z : g->zones)
        {
            add(z->processorStorage);
            s += tao::json::to_string(json::routingTableToJson(z->routingTable));
        }
    }
    return s;
}

voice::modulation::VoiceRoutingTable::Routing zoneRowOn(std::uint32_t slot)
{
    using modulation::shared::fourCharCode;
    voice::modulation::VoiceRoutingTable::Routing r;
    r.source = modulation::shared::SourceIdentifier{fourCharCode("zlfo"), fourCharCode("outp"), 0};
    r.target =
        modulation::shared::TargetIdentifier{fourCharCode("proc"), fourCharCode("fp1"), slot};
    r.depth = 0.25f;
    return r;
}

struct ProcessorSlotMessages : ClientMessageTree
{
    // The message, then what waits for the serialization thread.
    void runAndSettle(MessageId id, const value& payload)
    {
        run(id, payload);
        m.controller().drainAudioToSerialRing();
    }

    ProcessorSlotMessages()
    {
        for (auto* z : selectedZones())
        {
            z->setProcessorType(0, comb);
            z->processorStorage[0].floatParams[0] = 0.125f;
            z->setProcessorType(1, tremolo);
            z->routingTable.routes[3] = zoneRowOn(0);
        }
        for (auto* g : groups())
            g->setProcessorType(2, comb);
    }
};
} // namespace

INSTANTIATE_TEST_SUITE_P(ProcessorMessages, EachClientMessage,
                         ::testing::ValuesIn(withUndoableRows(processorMessageCases(),
                                                              {ClientId::SetProcessorType,
                                                               ClientId::SetFullProcessorStorage})),
                         caseName);

// Zones a state holds alike describe their slots once between them: read back, the three selected
// zones share one set of descriptions and the zone that differs holds its own, each what its
// slots get when described alone. The editor gets each lead zone's own through message 23, and a
// retype of one zone's slot changes that zone's description alone.
TEST_F(ProcessorSlotMessages, ZonesReadAlikeShareTheirDescriptionsAndTheEditorGetsEachOne)
{
    zone(1, 0).setProcessorType(0, tremolo);
    const auto descriptions = [](const engine::Zone& z)
    {
        value out = value::array({});
        for (const auto& d : z.processorDescription.all())
            out.get_array().push_back(json::processorControlDescriptionToJson(d));
        return out;
    };
    const auto describedAlone = [&](const engine::Zone& z)
    {
        engine::Zone lone;
        lone.engine = &e();
        lone.processorStorage = z.processorStorage;
        lone.rebuildProcessorDescriptionsAfterRead();
        return descriptions(lone);
    };
    std::string text;
    {
        json::ScopedStreamReason reason(json::StreamReason::DAW);
        text = json::streamEngineState(e(), false);
    }
    m.dispatch(envelope(ClientId::UnstreamEngineState, text));

    const std::vector<engine::Zone*> alike{&zone(0, 0), &zone(0, 1), &zone(0, 2)};
    for (const auto* z : alike)
        EXPECT_EQ(&z->processorDescription.all(), &alike[0]->processorDescription.all());
    EXPECT_NE(&zone(1, 0).processorDescription.all(), &alike[0]->processorDescription.all());
    for (auto* z : {alike[0], alike[1], alike[2], &zone(1, 0)})
        EXPECT_EQ(descriptions(*z), describedAlone(*z));
    EXPECT_EQ(alike[1]->processorDescription[0].typeDisplayName, "Comb");
    EXPECT_EQ(zone(1, 0).processorDescription[0].typeDisplayName, "Tremolo");

    // The description of slot 0 that message 23 carries when the zone becomes the lead.
    const auto sentForSlot0 = [&](int g, int z)
    {
        client.clear();
        run(ClientId::ApplySelectionActions, value::array({value{{"p", 0}, {"g", g}, {"z", z}}}));
        value found;
        for (const auto& sent : client.withId(23))
            if (sent.object.get_array().at(0).get_boolean() &&
                sent.object.get_array().at(1).as<int>() == 0)
                found = sent.object.get_array().at(3);
        return found;
    };
    EXPECT_EQ(sentForSlot0(0, 1), descriptions(*alike[1]).get_array()[0]);
    EXPECT_EQ(sentForSlot0(1, 0), descriptions(zone(1, 0)).get_array()[0]);
    EXPECT_EQ(sentForSlot0(1, 0).at("typeDisplayName").get_string(), "Tremolo");

    alike[1]->setProcessorType(0, dorvel);
    EXPECT_EQ(alike[1]->processorDescription[0].typeDisplayName, "Dorvel Classic");
    EXPECT_EQ(alike[0]->processorDescription[0].typeDisplayName, "Comb");
    EXPECT_EQ(alike[2]->processorDescription[0].typeDisplayName, "Comb");
    EXPECT_EQ(descriptions(*alike[0]), describedAlone(*alike[0]));
}

// Each edit changes the slots; undo puts back the exact bytes and redo the edited ones, with the
// audio thread stopped and running.
TEST_F(ProcessorSlotMessages, UndoAndRedoRestoreTheExactBytes)
{
    const struct
    {
        MessageId id;
        value payload;
    } cases[] = {
        {ClientId::SetProcessorType, arr({true, 0, dorvel})},
        {ClientId::SetProcessorType, arr({false, 2, tremolo})},
        {ClientId::CopyZoneOrGroupProcessorLeadToAll, arr({true, 0})},
        {ClientId::SwapZoneProcessors, arr({1, 0, false})},
        {ClientId::SwapZoneProcessors, arr({1, 0, true})},
        {ClientId::SwapGroupProcessors, arr({2, 0, false})},
        {ClientId::SetFullProcessorStorage, arr({true, 1, storageOf("Comb", 0.75)})},
        {ClientId::SetFullProcessorStorage, arr({false, 2, storageOf("tremolo", 0.5)})},
    };
    for (const bool audioRunning : {false, true})
        for (const auto& c : cases)
        {
            m.controller().audioRunningSnapshot = audioRunning;
            zone(0, 1).processorStorage[0].floatParams[0] = 0.5f; // the lead differs
            const auto settle = [&]
            {
                for (int i = 0; i < 3; ++i)
                {
                    e().renderBlock();
                    m.controller().drainAudioToSerialRing();
                }
            };
            const auto before = slotState(*this);
            dispatch(c.id, c.payload);
            settle();
            const auto what = std::to_string(c.id) + ' ' + tao::json::to_string(c.payload) +
                              (audioRunning ? " audio running" : " audio stopped");
            const auto edited = slotState(*this);
            EXPECT_TRUE(edited != before) << what;
            e().undoHistory->undo(e());
            settle();
            EXPECT_TRUE(slotState(*this) == before) << what << ": undo";
            e().undoHistory->redo(e());
            settle();
            EXPECT_TRUE(slotState(*this) == edited) << what << ": redo";
            e().undoHistory->undo(e());
            settle();
            EXPECT_EQ(reports(), std::vector<std::string>{});
        }
}

TEST_F(ProcessorSlotMessages, ASwapMovesSlotsAndTheirRowsACopyOnlyOverwrites)
{
    runAndSettle(ClientId::SwapZoneProcessors, arr({1, 0, false}));
    for (auto* z : selectedZones())
    {
        EXPECT_EQ(z->processorStorage[1].type, comb);
        EXPECT_EQ(z->processorStorage[1].floatParams[0], 0.125f);
        EXPECT_EQ(z->processorStorage[0].type, tremolo);
        EXPECT_EQ(z->processorDescription[0].typeDisplayName, "Tremolo");
        EXPECT_EQ(z->processorDescription[1].typeDisplayName, "Comb");
        EXPECT_EQ(z->routingTable.routes[3].target->index, 1u) << "the row follows its processor";
    }
    // The lead's data went out, its four slots last.
    const auto sent = slotsSent(*this);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.back(), arr({true, 3}));

    // Copy slot 0 over slot 2: slot 0 and the rows stay.
    runAndSettle(ClientId::SwapZoneProcessors, arr({2, 0, true}));
    for (auto* z : selectedZones())
    {
        EXPECT_EQ(z->processorStorage[2].type, tremolo);
        EXPECT_EQ(z->processorStorage[0].type, tremolo);
        EXPECT_EQ(z->routingTable.routes[3].target->index, 1u);
    }
    // A group swap rebuilds each group's running processors.
    runAndSettle(ClientId::SwapGroupProcessors, arr({0, 2, false}));
    for (auto* g : groups())
    {
        EXPECT_EQ(g->processorStorage[0].type, comb);
        EXPECT_EQ(g->processorStorage[2].type, 0);
        EXPECT_NE(g->processors[0], nullptr);
        EXPECT_EQ(g->processors[2], nullptr);
    }
}

TEST_F(ProcessorSlotMessages, FullStorageOfTheSameTypeIsWrittenAsSent)
{
    auto& z = zone(0, 2);
    z.processorStorage[1].floatParams[1] = 0.3f;
    auto sent = storageOf("tremolo", 0.2);
    sent["floatParams"] = arr({0.2, 0.4});
    runAndSettle(ClientId::SetFullProcessorStorage, arr({true, 1, sent}));
    EXPECT_EQ(z.processorStorage[1].floatParams[0], 0.2f);
    EXPECT_EQ(z.processorStorage[1].floatParams[1], 0.4f);
    // Type names that match no processor give an empty slot.
    runAndSettle(ClientId::SetFullProcessorStorage, arr({true, 1, storageOf("no-such-type", 0.0)}));
    EXPECT_EQ(z.processorStorage[1].type, 0);
    EXPECT_EQ(z.processorDescription[1].typeDisplayName, "None");
}

TEST_F(ProcessorSlotMessages, WithoutALeadOrASelectionNothingHappens)
{
    auto& sm = *e().selectionManager;
    const auto before = state();
    sm.leadZone[0] = {0, 9, 0};
    sm.leadGroup[0] = {0, 9, -1};
    for (const auto& [id, payload] :
         {std::pair<MessageId, value>{ClientId::SetProcessorType, arr({true, 0, dorvel})},
          {ClientId::SetFullProcessorStorage, arr({false, 2, storageOf("Comb", 0.5)})},
          {ClientId::SwapZoneProcessors, arr({0, 1, false})},
          {ClientId::SwapGroupProcessors, arr({0, 1, false})},
          {ClientId::CopyZoneOrGroupProcessorLeadToAll, arr({false, 2})}})
        run(id, payload);
    sm.leadZone[0] = {0, 0, 0};
    sm.selectedZones[0].clear();
    runAndSettle(ClientId::SetProcessorType, arr({true, 0, dorvel}));
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(client.withId(23).empty());
}

// With one zone selected the copy from the lead stores its step and copies nothing; with more,
// every other zone takes the lead's slot.
TEST_F(ProcessorSlotMessages, CopyFromTheLead)
{
    auto& sm = *e().selectionManager;
    sm.selectedZones[0] = {{0, 0, 0}};
    zone(0, 0).processorStorage[0].floatParams[0] = 0.625f;
    const auto before = slotState(*this);
    runAndSettle(ClientId::CopyZoneOrGroupProcessorLeadToAll, arr({true, 0}));
    EXPECT_EQ(slotState(*this), before);
    EXPECT_EQ(newestStep(*this), "Zone Processor 0 [1 zones]");

    sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
    zone(0, 0).setProcessorType(0, dorvel);
    runAndSettle(ClientId::CopyZoneOrGroupProcessorLeadToAll, arr({true, 0}));
    for (auto* z : selectedZones())
    {
        EXPECT_EQ(std::memcmp(&z->processorStorage[0], &zone(0, 0).processorStorage[0],
                              sizeof(proc::ProcessorStorage)),
                  0);
        EXPECT_EQ(z->processorDescription[0].typeDisplayName, "Dorvel Classic");
    }
}

// Edits queued for the audio thread within one block: each slot edit of a zone is prepared from
// the zone with the earlier edits in it, so installing it keeps them.
TEST_F(ProcessorSlotMessages, EditsQueuedInOneBlockAllTakeEffect)
{
    using Storage = proc::ProcessorStorage;
    const auto intAt = [](std::int64_t i)
    { return static_cast<std::int64_t>(offsetof(Storage, intParams)) + 4 * i; };
    const auto mixAt = static_cast<std::int64_t>(offsetof(Storage, mix));
    const struct
    {
        const char* what;
        MessageId firstId;
        value first;
        MessageId secondId;
        value second;
        std::function<void(const Storage&)> check;
    } cases[] = {
        {"two integers of one rebuilding slot", ClientId::UpdateZoneOrGroupProcessorInt32TValue,
         arr({true, 0, intAt(1), 3}), ClientId::UpdateZoneOrGroupProcessorInt32TValue,
         arr({true, 0, intAt(2), 7}),
         [](const Storage& s)
         {
             EXPECT_EQ(s.intParams[1], 3);
             EXPECT_EQ(s.intParams[2], 7);
         }},
        {"a plain value, then an integer that rebuilds the slot",
         ClientId::UpdateZoneOrGroupProcessorFloatValue, arr({true, 0, mixAt, 0.25}),
         ClientId::UpdateZoneOrGroupProcessorInt32TValue, arr({true, 0, intAt(2), 7}),
         [](const Storage& s)
         {
             EXPECT_EQ(s.mix, 0.25f);
             EXPECT_EQ(s.intParams[2], 7);
         }},
        {"an integer, then a swap that moves the slot",
         ClientId::UpdateZoneOrGroupProcessorInt32TValue, arr({true, 0, intAt(1), 3}),
         ClientId::SwapZoneProcessors, arr({1, 0, false}),
         [](const Storage& s) { EXPECT_EQ(s.intParams[1], 3); }},
    };
    audioRunning();
    for (const auto& c : cases)
    {
        for (auto* z : selectedZones())
        {
            z->setProcessorType(0, comb);
            z->setProcessorType(1, tremolo);
        }
        dispatch(c.firstId, c.first);
        dispatch(c.secondId, c.second);
        settle();
        const auto slot = c.secondId == 57 ? 1u : 0u;
        for (auto* z : selectedZones())
        {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(z->processorStorage[slot].type, comb);
            c.check(z->processorStorage[slot]);
        }
        EXPECT_EQ(reports(), std::vector<std::string>{}) << c.what;
    }
}

namespace
{
// A group's slots, their descriptions' names and its rows, as bytes.
std::string slotBytes(const engine::Group& g)
{
    std::string s(reinterpret_cast<const char*>(&g.processorStorage), sizeof g.processorStorage);
    for (const auto& d : g.processorDescription.all())
        s += d.typeDisplayName + '/';
    return s + tao::json::to_string(json::routingTableToJson(g.routingTable));
}

// A group slot edited by the editor while audio runs and a note is held. The note plays a click
// every 200 ms; a Simple Delay echoes each click 50 ms later (its default left time).
struct GroupSlotWhileAudioRuns : ::testing::Test
{
    static constexpr std::uint32_t clickPeriod{9600};
    static constexpr std::uint32_t echoDelay{2400};

    GroupSlotWhileAudioRuns()
        : zone(rig.addZone(0, test::makeSample(6 * clickPeriod, 1,
                                               [](int, std::uint32_t i)
                                               { return i % clickPeriod < 64 ? 0.5f : 0.f; })))
    {
        auto& sm = *rig.e.selectionManager;
        sm.selectedPart = 0;
        sm.selectedGroups[0] = {{0, 0, -1}};
        sm.leadGroup[0] = {0, 0, -1};
        auto& c = *rig.e.messageController;
        c.audioRunning = true;
        c.audioRunningSnapshot = true;
        left.reserve(6 * clickPeriod + 64);
        rig.render(1); // from here the audio thread owns the pool
        left.clear();
        voice = rig.play(zone);
    }

    engine::Group& group() { return *rig.e.patch->parts[0]->groups[0]; }

    // The message, handled on the serialization side.
    void dispatch(MessageId id, const value& payload)
    {
        std::lock_guard guard(rig.e.engineMutex);
        messaging::client::dispatchClientMessage(envelope(id, payload), rig.e,
                                                 *rig.e.messageController);
    }

    // Renders as the audio thread until frame `end` of the note, counting what the audio thread
    // allocates and frees; what the audio halves send back is then handled.
    void renderUntil(std::size_t end)
    {
        const int before = test::audioAllocations.load() + test::audioFrees.load();
        {
            test::AudioScope audio;
            while (left.size() < end)
            {
                rig.render(1, &left);
                pausedBlocks += rig.e.audioPauseCount.load() > 0 ? 1 : 0;
            }
        }
        heapCallsOnAudioThread += test::audioAllocations.load() + test::audioFrees.load() - before;
        rig.e.messageController->drainAudioToSerialRing();
    }

    double rmsAt(std::size_t from, std::size_t frames = 64) const
    {
        return test::rms(
            std::vector<float>(left.begin() + static_cast<std::ptrdiff_t>(from),
                               left.begin() + static_cast<std::ptrdiff_t>(from + frames)));
    }
    // The click `k` sounds dry; it echoes 50 ms later (`echoes`) or not at all.
    void expectClick(std::uint32_t k, bool echoes, const char* what)
    {
        const std::size_t at = k * clickPeriod;
        SCOPED_TRACE(what);
        EXPECT_GT(rmsAt(at), 0.05) << "the held note goes on sounding";
        EXPECT_LT(rmsAt(at + 1000, 1000), 1e-4); // between the click and its echo
        if (echoes)
            EXPECT_GT(rmsAt(at + echoDelay), 0.02);
        else
            EXPECT_LT(rmsAt(at + echoDelay), 1e-4);
    }

    test::RenderRig rig;
    engine::Zone& zone;
    voice::Voice* voice{nullptr};
    std::vector<float> left;
    int heapCallsOnAudioThread{0};
    int pausedBlocks{0}; // blocks the engine rendered as silence, its audio held
};
} // namespace

// The retype takes over at the next block: the first click after it echoes at the delay's time,
// the click before it (which the new delay never heard) does not. Undo brings back the empty
// slot's dry sound, redo the echo; the note never stops, and the audio thread allocates nothing.
TEST_F(GroupSlotWhileAudioRuns, ARetypeTakesOverAtOnceAndUndoRestoresTheOldSound)
{
    ASSERT_NE(voice, nullptr);
    constexpr proc::ProcessorType simpleDelay{42};
    renderUntil(1600);
    dispatch(ClientId::SetProcessorType, arr({false, 0, simpleDelay}));
    renderUntil(clickPeriod - 800);
    ASSERT_NE(group().processors[0], nullptr);
    EXPECT_EQ(group().processors[0]->type, simpleDelay);
    EXPECT_EQ(group().processorDescription[0].typeDisplayName, "Simple Delay");
    renderUntil(2 * clickPeriod - 1600);
    dispatch(ClientId::Undo, true); // undo
    renderUntil(3 * clickPeriod - 1600);
    EXPECT_EQ(group().processorStorage[0].type, 0);
    EXPECT_EQ(group().processors[0], nullptr);
    dispatch(ClientId::Redo, true); // redo
    renderUntil(4 * clickPeriod + 3 * echoDelay / 2);
    EXPECT_TRUE(voice->isVoiceAssigned);
    EXPECT_TRUE(test::allFinite(left));
    expectClick(0, false, "before the retype");
    expectClick(1, true, "after the retype");
    expectClick(2, false, "after undo");
    expectClick(3, true, "after redo");
    EXPECT_EQ(heapCallsOnAudioThread, 0);
    EXPECT_EQ(pausedBlocks, 0);
}

// The group's first row in use, added by the editor while a note sounds, brings the group's
// matrix along: the click after it plays at the row's level (sounding voices lower the
// amplitude by half, applied cubed), undo takes the row out again, and the audio thread neither
// allocates nor frees.
TEST_F(GroupSlotWhileAudioRuns, AFirstRowAddedWhileANoteSoundsModulatesAtOnce)
{
    namespace ids = engine::group_matrix_ids;
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(group().groupMatrix, nullptr);
    const auto id = [](const auto& i) { return value{{"g", i.gid}, {"t", i.tid}, {"i", i.index}}; };
    const auto row = [&](double depth)
    {
        return arr({0,
                    value{{"source", id(ids::voiceStat(ids::anySoundingCode))},
                          {"target", id(ids::amplitude())},
                          {"depth", depth}},
                    false});
    };
    renderUntil(clickPeriod - 1600);
    // The row as the editor makes it: its endpoints first, then its depth.
    dispatch(ClientId::UpdateGroupRoutingRow, row(0.0));
    dispatch(ClientId::UpdateGroupRoutingRow, row(-0.5));
    renderUntil(2 * clickPeriod - 1600);
    EXPECT_NE(group().groupMatrix, nullptr);
    dispatch(ClientId::Undo, true);
    dispatch(ClientId::Undo, true);
    renderUntil(3 * clickPeriod);
    EXPECT_FALSE(group().routingTable.routes[0].source.has_value());
    // The click after the undo plays at the group's own level (the first one rises from the
    // group's start ramp).
    const double dry = rmsAt(2 * clickPeriod);
    EXPECT_GT(dry, 0.05);
    EXPECT_NEAR(rmsAt(clickPeriod) / dry, 0.125, 0.005) << "with the row";
    EXPECT_EQ(heapCallsOnAudioThread, 0);
}

// Edits that are refused leave the group's slots, its running processors, the undo history and
// the sound as they were: a slot outside 0..3, a type outside the registry, and the group-only
// reverb sent for a zone slot.
TEST_F(GroupSlotWhileAudioRuns, ARefusedEditChangesNothing)
{
    constexpr proc::ProcessorType simpleDelay{42};
    constexpr proc::ProcessorType reverb2{47};
    auto& sm = *rig.e.selectionManager;
    sm.selectedZones[0] = {{0, 0, 0}};
    sm.leadZone[0] = {0, 0, 0};
    dispatch(ClientId::SetProcessorType, arr({false, 0, simpleDelay}));
    renderUntil(1600);
    const auto* running = group().processors[0];
    ASSERT_NE(running, nullptr);
    const auto steps = rig.e.undoHistory->undoStepCount();
    const auto before = slotBytes(group());
    const struct
    {
        MessageId id;
        value payload;
    } refused[] = {
        {ClientId::SetProcessorType, arr({false, 4, reverb2})},
        {ClientId::SetProcessorType, arr({false, -1, simpleDelay})},
        {ClientId::SetProcessorType, arr({false, 0, proc::processorTypeCount})},
        {ClientId::SetProcessorType, arr({true, 0, reverb2})},
        {ClientId::SetFullProcessorStorage, arr({false, 4, storageOf("Comb", 0.5)})},
        {ClientId::SetFullProcessorStorage, arr({true, 0, storageOf("lifted-reverb2", 0.5)})},
        {ClientId::SwapGroupProcessors, arr({0, 4, false})},
        {ClientId::CopyZoneOrGroupProcessorLeadToAll, arr({false, 7})},
    };
    for (const auto& r : refused)
    {
        const auto what = std::to_string(r.id) + ' ' + tao::json::to_string(r.payload);
        dispatch(r.id, r.payload);
        renderUntil(left.size() + 16);
        EXPECT_EQ(slotBytes(group()), before) << what;
        EXPECT_EQ(group().processors[0], running) << what;
        EXPECT_EQ(zone.processorStorage[0].type, 0) << what;
        EXPECT_EQ(rig.e.undoHistory->undoStepCount(), steps) << what;
    }
    renderUntil(clickPeriod + 3 * echoDelay / 2);
    expectClick(1, true, "the delay still runs");
    EXPECT_EQ(heapCallsOnAudioThread, 0);
}

// A swap sent in the same pass as a retype of one of its slots, while audio runs: undoing the
// swap puts the slots back as the retype left them, not as they were before it.
TEST_F(ProcessorSlotMessages, UndoOfASwapKeepsARetypeQueuedBeforeIt)
{
    const struct
    {
        bool forZone;
        MessageId swapId;
        value swap;
        std::int32_t slot;
    } cases[] = {{true, ClientId::SwapZoneProcessors, arr({1, 0, false}), 0},
                 {false, ClientId::SwapGroupProcessors, arr({2, 0, false}), 2}};
    audioRunning();
    for (const auto& c : cases)
    {
        dispatch(ClientId::SetProcessorType, arr({c.forZone, c.slot, dorvel}));
        dispatch(c.swapId, c.swap);
        settle();
        e().undoHistory->undo(e());
        settle();
        const auto typeOf = [&](std::size_t k) {
            return c.forZone ? zone(0, 0).processorStorage[k].type
                             : group(0).processorStorage[k].type;
        };
        EXPECT_EQ(typeOf(static_cast<std::size_t>(c.slot)), dorvel)
            << (c.forZone ? "zone" : "group");
    }
}
