// The editor's inbound handlers over messages written by the engine's own senders: one case per
// engine-to-client id, malformed envelopes and payloads, and a full refresh of a small multi.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Clipboard.h"
#include "engine/Engine.h"
#include "engine/MissingResolutionWorkItem.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/ProcessorDescriptionsJson.h"
#include "messaging/ClientSend.h"
#include "messaging/CoreSends.h"
#include "client/BusSends.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionManager.h"
#include "selection/SelectionPayloads.h"
#include "structure_edits/ClipboardEdits.h"
#include "engine/VoiceMatrixEndpoints.h"

#include "editor-responses/KLVNEditorResponseHandlers.h"
#include "engine/Patch.h"
#include "messaging_test_support.h"

namespace
{
using namespace klvn;
using ui::app::EditorModel;
using ui::app::EditorResponder;
using Id = messaging::client::EngineToClientMessageId;
namespace mc = messaging::client;

// Stands in for the editor's side effects and records them. One path exists, "/" unless a test
// changes it, so another path takes the not-found branch. A colormap is accepted if its text
// starts with a brace.
struct FakeActions : ui::app::EditorActions
{
    std::vector<std::int32_t> screens;
    std::vector<std::int32_t> flavours;
    int colormapReloads{0};
    std::vector<std::string> installed;
    std::vector<std::string> revealed;
    std::string existingPath{"/"};

    void setActiveScreen(std::int32_t s) override { screens.push_back(s); }
    void setOmniFlavorFromEngine(std::int32_t f) override { flavours.push_back(f); }
    void loadColormapFromDefaults() override { ++colormapReloads; }
    bool installEditedColormap(const std::string& t) override
    {
        installed.push_back(t);
        // front() needs a non-empty string. An empty colormap text is expected to go to
        // loadColormapFromDefaults instead, as the editedColormap row checks.
        return t.front() == '{';
    }
    bool pathExists(const std::string& p) override { return p == existingPath; }
    void revealPath(const std::string& p) override { revealed.push_back(p); }
};

// The engine's senders write into this recorder as they would into the editor's callback.
struct EngineFixture
{
    EngineFixture()
    {
        // Gives part 0 two groups, with two zones and one zone. Rows below count on this: the part
        // mapping expects three entries, the group metadata row uses group 1, and the full refresh
        // selects zone 1 of group 0.
        test::addGroupsToFirstPart(*manual.engine, {2, 1});
        // Sets each zone's pointer to its engine, since some calls below, such as
        // buildMetadata(zone), are handed a zone and no engine.
        for (auto& g : manual.engine->patch->parts[0]->groups)
            for (auto& z : g->zones)
                z->engine = manual.engine.get();
        // The callback keeps the fixture's address, so a fixture must stay where it was built. The
        // list is cleared afterwards so that anything sent on registration does not count as a
        // test's output.
        controller().registerClient([this](const std::string& m) { sent.push_back(m); });
        sent.clear();
    }
    messaging::MessageController& controller() { return manual.controller(); }
    engine::Engine& engine() { return *manual.engine; }

    // Everything `write` sends.
    // Everything `write` sends, with the engine mutex held as on the serialization thread, and
    // what the serial halves it posted send afterwards.
    std::vector<std::string> capture(const std::function<void()>& write)
    {
        sent.clear();
        {
            // The inner block ends the lock before the drain below, so the posted serial halves
            // run without this function holding the engine mutex.
            std::lock_guard guard(engine().engineMutex);
            write();
        }
        controller().drainAudioToSerialRing();
        // Returns a copy, because the next capture clears the list.
        return sent;
    }
    // The last message with `id` that `write` sends.
    std::string last(Id id, const std::function<void()>& write)
    {
        std::string found;
        // A writer may send other messages along with the wanted one, or several with the same id.
        // Each envelope is decoded for its id, and a later match replaces an earlier one.
        for (const auto& m : capture(write))
            if (tao::json::msgpack::from_string(m).at("id").as<std::int32_t>() ==
                static_cast<std::int32_t>(id))
                found = m;
        // ADD_FAILURE records the failure but does not stop, so the caller still gets an empty
        // string; the table test checks for that before it dispatches.
        if (found.empty())
            ADD_FAILURE() << "the writer sent no message " << static_cast<int>(id);
        return found;
    }

    test::ManualEngine manual;
    std::vector<std::string> sent;
};

// Decodes an envelope and returns its payload by value. A caller that wants a reference into the
// payload for longer than one expression must keep the returned value in a variable first.
tao::json::value objectOf(const std::string& encoded)
{
    return tao::json::msgpack::from_string(encoded).at("object");
}

// Builds an envelope from any id and any payload, which lets tests send ids, types and lengths
// that the engine's typed senders would not produce.
std::string reencode(const tao::json::value& id, const tao::json::value& object)
{
    return tao::json::msgpack::to_string(tao::json::value{{"id", id}, {"object", object}});
}

// One editor as the tests see it: its model, its recorded actions and the last part announced,
// where -1 stands for none yet.
struct Handled
{
    EditorModel model;
    FakeActions actions;
    std::int16_t lastAnnounced{-1};
};

// Creates a responder for this call and carries the last announced part in and back out, so two
// calls on one Handled behave like one continuing session. The count of dropped messages is lost
// with the responder; tests that need it build their own.
void run(Handled& h, const std::vector<std::string>& messages)
{
    EditorResponder r{h.model, h.actions, h.lastAnnounced};
    for (const auto& m : messages)
        ui::app::dispatchInboundMessage(m, r);
    h.lastAnnounced = r.lastAnnouncedPart;
}

// One case of the table: write makes the engine produce the encoded message, and check compares
// the editor with the model before it and with the bytes sent.
struct Row
{
    Id id;
    std::function<std::string(EngineFixture&)> write;
    // Checks the editor after the message; `before` is the model before it.
    std::function<void(const Handled& after, const EditorModel& before, const std::string& sent)>
        check;
};

// The check for ids the editor accepts without acting on them. Comparing the whole model catches a
// stray change in a field that no row names.
void unchanged(const Handled& h, const EditorModel& before, const std::string&)
{
    EXPECT_EQ(h.model, before);
    EXPECT_TRUE(h.actions.screens.empty());
    EXPECT_TRUE(h.actions.flavours.empty());
}

// The position in this list must equal the message id, which the table test checks. A new engine
// message needs its row inserted at its own index.
std::vector<Row> rows()
{
    using E = EngineFixture;
    return {
        {Id::userReport,
         [](E& f)
         {
             return f.last(Id::userReport,
                           [&] { f.controller().reportToClient(2, "T", "M", "here.cpp", 1); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_TRUE(h.model.alert.open);
             EXPECT_EQ(h.model.alert.title, "T");
             EXPECT_EQ(h.model.alert.text, "M");
         }},
        {Id::importWarnings,
         [](E& f)
         {
             return f.last(Id::importWarnings,
                           [&] {
                               // This form of sendToClient takes the id as a template argument and
                               // a typed payload, which it encodes itself.
                               mc::sendToClient<Id::importWarnings>({{"kind", "item", "value"}},
                                                                    f.controller());
                           });
         },
         unchanged},
        {Id::reservedStringMap,
         [](E& f)
         {
             return f.last(
                 Id::reservedStringMap,
                 [&] {
                     mc::sendToClient<Id::reservedStringMap>({{"k", "v"}}, f.controller());
                 });
         },
         unchanged},
        {Id::longOperationStatus,
         [](E& f)
         {
             return f.last(Id::longOperationStatus,
                           [&] { f.controller().sendLongOperationStatus("Loading", 1); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             // A status of 1 also turns the wait cursor on, along with storing the number and the
             // text.
             EXPECT_EQ(h.model.panes.activityStatus, 1);
             EXPECT_EQ(h.model.panes.activityText, "Loading");
             EXPECT_TRUE(h.model.panes.waitCursor);
         }},
        {Id::engineStatus,
         [](E& f)
         {
             return f.last(
                 Id::engineStatus,
                 [&] {
                     mc::sendEngineStatusToClient({true, 48000.0, "env", "host"}, f.controller());
                 });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             const ui::app::RunningEnvironment want{true, 48000.0, "env", "host"};
             // The same environment has to arrive in two places: the kept copy and the one the
             // about pane shows.
             EXPECT_EQ(h.model.copies.environment, want);
             EXPECT_EQ(h.model.panes.aboutShows, want);
         }},
        {Id::envelopeData,
         [](E& f)
         {
             modulation::modulators::AdsrStorage adsr;
             // OneShot arrives as the number 2 in zoneFirstEnvelopeGateMode, which is filled here
             // by a message for the zone's envelope 0.
             adsr.gateMode = modulation::modulators::AdsrStorage::GateMode::OneShot;
             return f.last(Id::envelopeData,
                           [&] { mc::sendEnvelopeToClient(true, 0, true, adsr, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             const auto& pane = h.model.panes.zone.envelopes[0];
             EXPECT_TRUE(pane.active);
             // The payload is an array of four: the zone flag, the envelope number, the active
             // flag and the storage. Element 3 must reach the pane unaltered.
             EXPECT_EQ(pane.shown.value, objectOf(sent).get_array()[3]);
             EXPECT_EQ(h.model.panes.zoneFirstEnvelopeGateMode, 2);
         }},
        {Id::zoneMappingData,
         [](E& f)
         {
             engine::Zone::ZoneMappingData mapping;
             // A root key set by hand, so that the compared mapping carries a chosen value.
             mapping.rootKey = 40;
             return f.last(Id::zoneMappingData,
                           [&] { mc::sendZoneMappingToClient(true, mapping, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_TRUE(h.model.panes.mappingVariantActive);
             EXPECT_EQ(h.model.panes.mappingData.value, objectOf(sent).get_array()[1]);
         }},
        {Id::zoneVariants,
         [](E& f)
         {
             return f.last(Id::zoneVariants,
                           [&] { mc::sendLeadZoneDataToClient(true, {}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_TRUE(h.model.panes.mappingVariantActive);
             EXPECT_EQ(h.model.panes.variantsData.value, objectOf(sent).get_array()[1]);
         }},
        {Id::engineStructure,
         [](E& f) {
             return f.last(Id::engineStructure,
                           [&] { mc::sendAllPartsStructureToClient(f.engine()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         { EXPECT_EQ(h.model.panes.engineStructure.size(), objectOf(sent).get_array().size()); }},
        {Id::processorTypeList,
         [](E& f)
         {
             return f.last(Id::processorTypeList,
                           [&]
                           {
                               // Here the id is an ordinary argument next to JSON that is already
                               // built, unlike the templated form used elsewhere in the table.
                               mc::sendToClient(Id::processorTypeList,
                                                json::processorDescriptionsToJson(
                                                    dsp::processor::getAllProcessorDescriptions()),
                                                f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             // The lower bound keeps the comparison of sizes from passing on two empty lists.
             EXPECT_GT(h.model.copies.processorTypes.size(), 10u);
             EXPECT_EQ(h.model.copies.processorTypes.size(), objectOf(sent).get_array().size());
         }},
        {Id::zoneMatrixMetadata,
         [](E& f)
         {
             const auto& zone = *f.engine().zoneAt(0, 0, 0);
             return f.last(Id::zoneMatrixMetadata,
                           [&]
                           {
                               mc::sendZoneMatrixMetadataToClient(
                                   engine::voice_endpoints::buildMetadata(zone), f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_TRUE(h.model.panes.zone.matrix.active);
             // The decoded payload needs a name: the reference on the next line would dangle if it
             // were taken from the temporary that objectOf returns.
             const auto object = objectOf(sent);
             const auto& a = object.get_array();
             // Without this, a sender that produced no targets would pass the equality below with
             // two empty arrays.
             EXPECT_FALSE(a[2].get_array().empty());
             EXPECT_EQ(h.model.panes.zone.matrix.targets, a[2].get_array());
         }},
        {Id::zoneRoutingTable,
         [](E& f)
         {
             return f.last(Id::zoneRoutingTable,
                           [&] { mc::sendZoneRoutingTableToClient({}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_EQ(h.model.panes.zone.matrix.routingTable.value, objectOf(sent));
             // Besides storing the table, the message must cause exactly one refresh of the rows.
             EXPECT_EQ(h.model.panes.zone.matrix.rowRefreshes, 1);
         }},
        {Id::groupMatrixMetadata,
         [](E& f)
         {
             const auto& group = *f.engine().groupAt(0, 1);
             return f.last(
                 Id::groupMatrixMetadata,
                 [&]
                 {
                     mc::sendGroupMatrixMetadataToClient(
                         modulation::GroupMatrixEndpoints::buildMetadata(group, f.engine()),
                         f.controller());
                 });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_TRUE(h.model.panes.group.matrix.active);
             // Shows the routing by id: group metadata activates the group's matrix and leaves the
             // zone's alone.
             EXPECT_FALSE(h.model.panes.zone.matrix.active);
         }},
        {Id::groupRoutingTable,
         [](E& f)
         {
             return f.last(Id::groupRoutingTable,
                           [&] { mc::sendGroupRoutingTableToClient({}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         { EXPECT_EQ(h.model.panes.group.matrix.routingTable.value, objectOf(sent)); }},
        {Id::modulatorStorage,
         [](E& f)
         {
             return f.last(
                 Id::modulatorStorage,
                 [&] { mc::sendModulatorStorageToClient(true, true, 2, {}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_TRUE(h.model.panes.zone.modulator.active);
             // An ASSERT, because at(2) on the next statement throws when the index was not
             // stored.
             ASSERT_EQ(h.model.panes.zone.modulator.storageByIndex.count(2), 1u);
             EXPECT_EQ(h.model.panes.zone.modulator.storageByIndex.at(2).value,
                       objectOf(sent).get_array()[3]);
         }},
        {Id::miscSources,
         [](E& f)
         {
             // The leading flag selects the side. False sends the sources to the group pane, while
             // the audio source row below passes true and looks in the zone pane.
             return f.last(Id::miscSources,
                           [&] { mc::sendMiscSourcesToClient(false, {}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent) {
             EXPECT_EQ(h.model.panes.group.modulator.miscSources.value,
                       objectOf(sent).get_array()[1]);
         }},
        {Id::audioSource,
         [](E& f) {
             return f.last(Id::audioSource,
                           [&] { mc::sendAudioSourceToClient(true, {}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent) {
             EXPECT_EQ(h.model.panes.zone.modulator.audioSource.value,
                       objectOf(sent).get_array()[1]);
         }},
        {Id::zoneOutput,
         [](E& f) {
             return f.last(Id::zoneOutput,
                           [&] { mc::sendZoneOutputToClient(true, {}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_TRUE(h.model.panes.zone.routing.active);
             EXPECT_EQ(h.model.panes.zone.routing.refreshes, 1);
         }},
        {Id::groupOutput,
         [](E& f)
         {
             // The false flag marks the data as inactive, so the pane must stay inactive and must
             // not refresh. The zone output row above shows the opposite case, with one refresh.
             return f.last(Id::groupOutput,
                           [&] { mc::sendLeadGroupDataToClient(false, {}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_FALSE(h.model.panes.group.routing.active);
             EXPECT_EQ(h.model.panes.group.routing.refreshes, 0);
         }},
        {Id::clipboardContentType,
         [](E& f)
         {
             // The GROUPS content type crosses as a plain number, and the editor's copy is
             // expected to hold 2.
             return f.last(Id::clipboardContentType,
                           [&] {
                               structure_edits::sendClipboardTypeToClient(
                                   f.engine(), engine::Clipboard::GROUPS);
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_EQ(h.model.copies.clipboardType, 2); }},
        {Id::groupTriggerConditions,
         [](E& f)
         {
             return f.last(Id::groupTriggerConditions,
                           [&] { mc::sendGroupTriggerConditionsToClient({}, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_EQ(h.model.panes.groupTriggers.value, objectOf(sent));
             // The model was primed with learning armed, so this shows that new trigger conditions
             // disarm it.
             EXPECT_FALSE(h.model.panes.learnArmed);
         }},
        {Id::partKeyswitchMap,
         [](E& f)
         {
             // One state for each of the 128 MIDI keys. Key 60 of part 3 is set to 2, so a table
             // stored under another part or shifted by a key would fail the check.
             std::array<std::int32_t, 128> states{};
             states[60] = 2;
             return f.last(Id::partKeyswitchMap,
                           [&] {
                               mc::sendPerPartTableToClient(Id::partKeyswitchMap, 3, states,
                                                            f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.model.copies.keyswitchTables[3][60], 2);
             EXPECT_EQ(h.model.panes.partEditKeyswitchPart, 3);
         }},
        {Id::learnedNote,
         [](E& f) {
             // 128 is the first number past the MIDI keys 0 to 127.
             return f.last(Id::learnedNote,
                           [&] { mc::sendLearnedNoteToClient(128, f.controller()); });
         },
         [](const Handled& h, const EditorModel& before, const std::string&)
         {
             // Not a MIDI key: the armed learn is disarmed and nothing is taken.
             EXPECT_TRUE(before.panes.learnArmed);
             EXPECT_FALSE(h.model.panes.learnArmed);
             EXPECT_EQ(h.model.panes.learnedKey, -1);
         }},
        {Id::processorSlotData,
         [](E& f)
         {
             dsp::processor::ProcessorControlDescription description;
             description.typeDisplayName = "Tilt";
             dsp::processor::ProcessorStorage storage;
             // Marks a selection whose zones hold different processor types. The pane then shows
             // "Multiple" and offers neither controls nor a toggle, yet still keeps the type name
             // from the description.
             storage.procTypeConsistent = false;
             return f.last(Id::processorSlotData,
                           [&] {
                               mc::sendProcessorDataToClient(true, 1, true, description, storage,
                                                             f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             const auto& pane = h.model.panes.zone.processors[1];
             EXPECT_TRUE(pane.severalTypes);
             EXPECT_EQ(pane.title, "Multiple");
             EXPECT_EQ(pane.typeDisplayName, "Tilt");
             EXPECT_FALSE(pane.hasControls);
             EXPECT_FALSE(pane.toggleBound);
             // A change in a zone's processor slot has to rebuild the routing pane as well, once.
             EXPECT_EQ(h.model.panes.zone.routing.rebuilds, 1);
         }},
        {Id::partConfiguration,
         [](E& f)
         {
             return f.last(Id::partConfiguration,
                           [&]
                           {
                               mc::sendToClient<Id::partConfiguration>(
                                   {2, f.engine().patch->parts[2]->configuration}, f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_TRUE(h.model.copies.partConfigurationReceived[2]);
             // Part 1 is checked to catch a handler that marks a neighbour, or the whole table, as
             // received.
             EXPECT_FALSE(h.model.copies.partConfigurationReceived[1]);
             EXPECT_EQ(h.model.copies.partConfigurations[2].value, objectOf(sent).get_array()[1]);
         }},
        {Id::partNames,
         [](E& f)
         {
             return f.last(Id::partNames, [&]
                           { selection::EngineSelection(f.engine()).sendPartNamesToClient(5); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_EQ(h.model.copies.partNames[5].value, objectOf(sent).get_array()[1]);
             // The part goes on the list of changed parts, with no other part beside it.
             EXPECT_EQ(h.model.panes.partsChanged, std::vector<std::int16_t>{5});
         }},
        {Id::patchPaths,
         [](E& f)
         {
             return f.last(Id::patchPaths, [&]
                           { f.engine().selectionManager->sendPatchPathsToClient(f.engine()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_FALSE(h.model.copies.multiName.empty());
             EXPECT_TRUE(h.model.panes.lastPatchNameFlag);
         }},
        {Id::selectedPart,
         [](E& f) {
             return f.last(Id::selectedPart,
                           [&] { mc::sendSelectedPartToClient(3, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.model.copies.selectedPart, 3);
             // The primed model has part 0 selected, so part 3 is a real change and refreshes the
             // edit screen once.
             EXPECT_EQ(h.model.panes.editScreenSelectionRefreshes, 1);
         }},
        {Id::partZoneMapping,
         [](E& f) {
             // Three entries are expected, one for each zone the fixture made in part 0.
             return f.last(Id::partZoneMapping,
                           [&] { mc::sendPartZoneMappingToClient(f.engine(), 0); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_EQ(h.model.panes.partStructure.size(), 3u); }},
        {Id::selectionState,
         [](E& f)
         {
             const engine::ZoneAddress lead{0, 2, 0};
             return f.last(Id::selectionState,
                           [&]
                           {
                               // The touched groups are a union: 2 and 5 come from the selected
                               // zones, 2 again from the group selection, and 7 from the last
                               // list. The address {0, -1, -1} names no group and adds nothing,
                               // which leaves {2, 5, 7}.
                               mc::sendSelectionToClient(lead, {lead, {0, 5, 1}}, {0, 2, -1},
                                                         {{0, 2, -1}}, {{0, 7, -1}, {0, -1, -1}},
                                                         f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.model.copies.touchedGroups, (std::set<std::int32_t>{2, 5, 7}));
             // An ASSERT, since the next line dereferences the optional address.
             ASSERT_TRUE(h.model.copies.leadZoneAddress);
             EXPECT_EQ(h.model.copies.leadZoneAddress->group, 2);
             EXPECT_EQ(h.model.copies.selectedZones.size(), 2u);
         }},
        {Id::otherTabSelection,
         [](E& f)
         {
             return f.last(Id::otherTabSelection,
                           [&]
                           {
                               // Both values travel as text. "mixer" has to turn into a call for
                               // screen 2, and "20" is the highest bus number accepted.
                               mc::sendToClient<Id::otherTabSelection>(
                                   {{"main_screen", "mixer"}, {"mixer_screen", "20"}},
                                   f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.actions.screens, std::vector<std::int32_t>{2});
             EXPECT_EQ(h.model.panes.mixerBus, 20);
             // No "mapping.zonenames": zone names on.
             EXPECT_TRUE(h.model.panes.showZoneNames);
         }},
        {Id::busEffectData,
         [](E& f) {
             return f.last(Id::busEffectData,
                           [&] { mc::sendPartEffectInfoToClient(f.engine(), 3, 1); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             // Effects on a part and effects on a mixer bus live in separate maps. This one
             // belongs to part 3, slot 1, so it appears under {3, 1} and the mixer's map stays
             // empty.
             EXPECT_TRUE(h.model.panes.mixerEffects.empty());
             ASSERT_EQ(h.model.panes.partEffects.count({3, 1}), 1u);
             EXPECT_TRUE(h.model.panes.partEffects.at({3, 1}).set);
         }},
        {Id::busSendData,
         [](E& f)
         { return f.last(Id::busSendData, [&] { mc::sendAllBusStateToClient(f.engine()); }); },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_EQ(h.model.panes.busSends.size(), 1u); }},
        {Id::browserRefresh,
         [](E& f)
         {
             return f.last(Id::browserRefresh,
                           [&] { mc::sendToClient<Id::browserRefresh>(true, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_EQ(h.model.panes.browserRefreshes, 1); }},
        {Id::browserWorkerProgress,
         [](E& f)
         {
             return f.last(Id::browserWorkerProgress,
                           [&] {
                               mc::sendToClient<Id::browserWorkerProgress>({4, -1}, f.controller());
                           });
         },
         [](const Handled& h, const EditorModel&, const std::string&) {
             EXPECT_EQ(h.model.panes.browserWorkerStatus,
                       (std::pair<std::int32_t, std::int32_t>{4, -1}));
         }},
        {Id::macroFullState,
         [](E& f)
         {
             engine::Macro macro;
             // The full state has to fill two places: the stored macro and the separate table of
             // values. The macroValue row that follows touches the latter by itself.
             macro.value = 0.5f;
             return f.last(Id::macroFullState,
                           [&] { mc::sendMacroFullStateToClient(1, 2, macro, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string& sent)
         {
             EXPECT_EQ(h.model.copies.macros[1][2].value, objectOf(sent).get_array()[2]);
             EXPECT_EQ(h.model.copies.macroValues[1][2], 0.5f);
         }},
        {Id::macroValue,
         [](E& f)
         {
             return f.last(Id::macroValue,
                           [&] { mc::sendMacroValueToClient(1, 2, 0.25f, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_EQ(h.model.copies.macroValues[1][2], 0.25f); }},
        {Id::missingSampleWorkItems,
         [](E& f)
         {
             std::vector<engine::MissingResolutionWorkItem> items(1);
             items[0].path = "/nowhere/a.wav";
             return f.last(
                 Id::missingSampleWorkItems,
                 [&] { mc::sendToClient<Id::missingSampleWorkItems>(items, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.model.panes.missingSampleItems.size(), 1u);
             // The list does more than arrive: it is also marked as shown and makes the resolution
             // pane visible.
             EXPECT_TRUE(h.model.copies.missingSamplesShown);
             EXPECT_TRUE(h.model.panes.missingResolutionVisible);
         }},
        {Id::instrumentLoadResult,
         [](E& f)
         {
             return f.last(
                 Id::instrumentLoadResult,
                 [&] {
                     mc::sendToClient<Id::instrumentLoadResult>({"/a.sfz", false}, f.controller());
                 });
         },
         unchanged},
        {Id::tuningStatus,
         [](E& f)
         {
             // SCL_KBM arrives as mode 3. The editor remembers the last mode of 1 or 2 apart from
             // the last other mode, so 3 goes to the latter while the former is 1.
             f.engine().runtimeConfig.tuningMode = engine::EngineTuning::SCL_KBM;
             return f.last(Id::tuningStatus, [&] { f.engine().tuning.sendStatusToClient(); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.model.copies.tuningMode, 3);
             EXPECT_EQ(h.model.copies.lastTuningModeOther, 3);
             EXPECT_EQ(h.model.copies.lastTuningModeOneOrTwo, 1);
         }},
        {Id::sclKbmTexts,
         [](E& f)
         {
             return f.last(
                 Id::sclKbmTexts, [&]
                 { mc::sendTuningTextsToClient(Id::sclKbmTexts, "scl", "kbm", f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.model.copies.sclText, "scl");
             EXPECT_EQ(h.model.copies.kbmText, "kbm");
         }},
        {Id::mpeTuningAwareness,
         [](E& f)
         {
             return f.last(Id::mpeTuningAwareness, [&]
                           { mc::sendToClient<Id::mpeTuningAwareness>(false, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_FALSE(h.model.copies.mpeTuningAwareness); }},
        {Id::pitchBendTuningAwareness,
         [](E& f)
         {
             return f.last(
                 Id::pitchBendTuningAwareness,
                 [&] { mc::sendToClient<Id::pitchBendTuningAwareness>(false, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_FALSE(h.model.copies.pitchBendTuningAwareness); }},
        {Id::omniFlavor,
         [](E& f) {
             return f.last(Id::omniFlavor,
                           [&] { mc::sendToClient<Id::omniFlavor>(1, f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_EQ(h.actions.flavours, std::vector<std::int32_t>{1}); }},
        {Id::editedColormap,
         [](E& f)
         {
             // An empty text asks for the default colormap, so the expected effect is one reload.
             return f.last(Id::editedColormap,
                           [&] { mc::sendStringToClient(Id::editedColormap, "", f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         { EXPECT_EQ(h.actions.colormapReloads, 1); }},
        {Id::samplePath,
         [](E& f)
         {
             // This path differs from the only one the fake says exists, so the editor must open
             // an alert and must not reveal anything.
             return f.last(
                 Id::samplePath,
                 [&] { mc::sendStringToClient(Id::samplePath, "/no/such.wav", f.controller()); });
         },
         [](const Handled& h, const EditorModel&, const std::string&)
         {
             EXPECT_EQ(h.model.alert.title, "Sample Not Found");
             EXPECT_EQ(h.model.alert.text, "The sample file is not on disk:\n\n/no/such.wav");
             EXPECT_TRUE(h.actions.revealed.empty());
         }},
        {Id::audioTripsReply,
         [](E& f)
         {
             return f.last(Id::audioTripsReply,
                           [&] { mc::sendToClient<Id::audioTripsReply>(7, f.controller()); });
         },
         unchanged},
    };
}

// The state a fresh editor would not have, so that "changes nothing" is a real check.
EditorModel primedModel()
{
    EditorModel m;
    // Messages that disarm learning can be told from those that do nothing only if it is armed
    // beforehand.
    m.panes.learnArmed = true;
    m.copies.selectedPart = 0;
    return m;
}

TEST(EditorInboundHandlers, EveryEngineMessageReachesItsCopyOrPane)
{
    const auto table = rows();
    // Together with the check of each row's id against its index, this proves that the table has
    // exactly one row for each engine message.
    ASSERT_EQ(table.size(), static_cast<std::size_t>(mc::numEngineToClientMessages));
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE("message " + std::to_string(static_cast<int>(row.id)));
        ASSERT_EQ(static_cast<std::size_t>(row.id), i) << "one row per id, in id order";
        // Decoding and at() throw when a payload has an unexpected shape. Catching here turns that
        // into a failure of one row and lets the remaining ids run.
        try
        {
            // A new engine for each row, because some writers change it; the tuning row, for one,
            // sets the tuning mode.
            EngineFixture f;
            const auto encoded = row.write(f);
            ASSERT_FALSE(encoded.empty());
            Handled h;
            h.model = primedModel();
            // The copy is taken after priming and before dispatch, so the checks see just what the
            // message did.
            const auto before = h.model;
            run(h, {encoded});
            row.check(h, before, encoded);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
        }
    }
}

// Each malformed variant is dropped whole, and the message after it is still handled.
TEST(EditorInboundHandlers, MalformedMessagesAreDroppedAndTheNextOneApplies)
{
    using tao::json::value;
    // Id 27 selects a part. With a value in range this serves as the healthy message after each
    // malformed one, and with 16 it is itself a malformed case.
    const auto part = [](std::int64_t p) { return reencode(value(27), value(p)); };
    struct Case
    {
        const char* name;
        std::string encoded;
    };
    const value macroValue = value::array({1, 2, 0.5});
    // Each case departs from a valid message in one respect: length, type, envelope shape, id or
    // range. Ids run from 0 to 46, so 47 and -1 lie just outside. The byte 0xc1 is unassigned in
    // MessagePack and cannot start a value.
    const std::vector<Case> cases{
        {"tuple one element too long", reencode(value(36), value::array({1, 2, 0.5, 9}))},
        {"tuple one element too short", reencode(value(36), value::array({1, 2}))},
        {"bool sent as an int", reencode(value(41), value(0))},
        {"string for 46", reencode(value(46), value("seven"))},
        {"no object", tao::json::msgpack::to_string(value{{"id", 41}})},
        {"not an object", tao::json::msgpack::to_string(value::array({41, false}))},
        {"id 47", reencode(value(47), value(false))},
        {"id -1", reencode(value(-1), value(false))},
        {"not msgpack", std::string("\xc1\xc1", 2)},
        {"record not an object", reencode(value(24), value::array({1, 5}))},
        {"selected part out of range", part(16)},
        {"envelope number out of range",
         reencode(value(5), value::array({true, 5, true, tao::json::empty_object}))},
        {"modulator index out of range",
         reencode(value(14), value::array({true, true, 4, tao::json::empty_object}))},
        {"processor slot out of range",
         reencode(value(23),
                  value::array({true, 4, true, tao::json::empty_object, tao::json::empty_object}))},
        {"bus out of range", reencode(value(32), value::array({21, -1, tao::json::empty_object}))},
        {"effect slot out of range",
         reencode(
             value(31),
             value::array({0, -1, 4, value::array({value::array({}), tao::json::empty_object})}))},
        {"unknown tuning mode",
         reencode(value(39), value::array({value{{"e", "x"}}, value{{"e", "k"}}}))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Handled h;
        h.model = primedModel();
        const auto before = h.model;
        run(h, {c.encoded});
        // Equality of the whole model shows that the message was dropped before any part of it was
        // stored.
        EXPECT_EQ(h.model, before);
        // The primed part is 0, so reaching 4 shows that the malformed message did not stop the
        // handling of later ones.
        run(h, {part(4)});
        EXPECT_EQ(h.model.copies.selectedPart, 4);
    }
}

TEST(EditorInboundHandlers, AFloatingPointIdIsTruncated)
{
    EngineFixture f;
    modulation::modulators::AdsrStorage adsr;
    const auto sent = f.last(Id::envelopeData, [&]
                             { mc::sendEnvelopeToClient(true, 1, true, adsr, f.controller()); });
    Handled h;
    // 5.9 must be cut to 5, the envelope id; rounding to 6 would hand the payload to the zone
    // mapping handler. The engine's own payload is reused, so the id is the one thing that
    // differs.
    run(h, {reencode(tao::json::value(5.9), objectOf(sent))});
    EXPECT_TRUE(h.model.panes.zone.envelopes[1].active);
}

TEST(EditorInboundHandlers, ReportsFoldIntoTheOpenAlert)
{
    EngineFixture f;
    const auto a = f.last(Id::userReport,
                          [&] { f.controller().reportToClient(0, "A", "one", "here.cpp", 1); });
    const auto b = f.last(Id::userReport,
                          [&] { f.controller().reportToClient(0, "B", "two", "here.cpp", 2); });
    Handled h;
    // The alert is still open when the second report arrives. The first title stays, and the
    // second report is appended after a blank line with its own title in brackets, giving
    // "one\n\n[B]two".
    run(h, {a, b});
    EXPECT_EQ(h.model.alert.title, "A");
    EXPECT_EQ(h.model.alert.text, "one\n\n[B]two");
}

// A report's alert reads as a title in words: a warning says so once, an error or a note shows
// the engine's title as it is.
TEST(EditorInboundHandlers, ReportTitlesSayAWarningInWords)
{
    // Severity 1 puts "Warning: " before the title, except for "Import Warnings", which already
    // says so. Titles of severity 0 and 2 stay as the engine wrote them.
    const struct
    {
        std::int32_t severity;
        const char* title;
        const char* shown;
    } cases[]{{1, "SFZ Round Robin", "Warning: SFZ Round Robin"},
              {1, "Import Warnings", "Import Warnings"},
              {1, "Recovered MPE mode from legacy patch",
               "Warning: Recovered MPE mode from legacy patch"},
              {2, "T", "T"},
              {0, "Client Message Error", "Client Message Error"}};
    for (const auto& c : cases)
    {
        EngineFixture f;
        const auto report =
            f.last(Id::userReport,
                   [&] { f.controller().reportToClient(c.severity, c.title, "M", "here.cpp", 1); });
        Handled h;
        run(h, {report});
        EXPECT_EQ(h.model.alert.title, c.shown);
        // The brackets belong to reports folded into an open alert's text, so a title must not
        // contain one.
        EXPECT_EQ(h.model.alert.title.find('['), std::string::npos);
    }
}

TEST(EditorInboundHandlers, TheSamePartTwiceRefreshesOnlyTheHeader)
{
    Handled h;
    const auto part = reencode(tao::json::value(27), tao::json::value(3));
    // The responder compares each announcement with the last announced part. The first 3 refreshes
    // the edit screen and the patch name; the second finds the part unchanged and refreshes just
    // the name, which gives 1 and 2.
    run(h, {part, part});
    EXPECT_EQ(h.model.panes.editScreenSelectionRefreshes, 1);
    EXPECT_EQ(h.model.panes.patchNameRefreshes, 2);
}

TEST(EditorInboundHandlers, AnExistingSamplePathIsRevealedWithoutAnAlert)
{
    Handled h;
    // Makes "/tmp" the one path the fake reports as existing, without touching the disk.
    h.actions.existingPath = "/tmp";
    run(h, {reencode(tao::json::value(45), tao::json::value("/tmp"))});
    EXPECT_EQ(h.actions.revealed, std::vector<std::string>{"/tmp"});
    EXPECT_FALSE(h.model.alert.open);
}

TEST(EditorInboundHandlers, TabSelectionsKeepTheBusForAnOutOfRangeValueAndLogUnknownScreens)
{
    Handled h;
    h.model.panes.mixerBus = 3;
    // One message mixes values that apply with values that do not. The unknown screen causes no
    // action and bus 21 leaves bus 3 in place, while the two mapping flags still take effect.
    run(h, {reencode(tao::json::value(30), tao::json::value{{"main_screen", "nowhere"},
                                                            {"mixer_screen", "21"},
                                                            {"mapping.zonenames", "0"},
                                                            {"mapping.lock", "1"}})});
    EXPECT_TRUE(h.actions.screens.empty());
    EXPECT_EQ(h.model.panes.mixerBus, 3);
    EXPECT_FALSE(h.model.panes.showZoneNames);
    EXPECT_TRUE(h.model.panes.mappingLock);
    // The copy keeps the text as received, even though its value was not applied to the mixer.
    EXPECT_EQ(h.model.copies.tabSelection.at("mixer_screen"), "21");
}

// A stored bus is a signed number: one outside 0..20 (a negative one too) keeps the bus shown.
TEST(EditorInboundHandlers, TheStoredMixerBusIsReadAsASignedNumberInRange)
{
    struct Case
    {
        const char* stored;
        std::int32_t bus;
    };
    // Leading digits count, with an optional sign: "+4" gives 4 and "7x" gives 7. Text without
    // digits reads as 0 and so switches to bus 0. Numbers too large for 32 bits must stay out of
    // range and not wrap to a bus, so they keep 3.
    for (const auto& c :
         {Case{"0", 0}, Case{"20", 20}, Case{"+4", 4}, Case{"7x", 7}, Case{"21", 3}, Case{"-1", 3},
          Case{"-0", 0}, Case{"abc", 0}, Case{"99999999999", 3}, Case{"-99999999999", 3}})
    {
        Handled h;
        // Bus 3 is not among the values the cases can set, so finding it afterwards means the
        // stored value was refused.
        h.model.panes.mixerBus = 3;
        run(h, {reencode(tao::json::value(30), tao::json::value{{"mixer_screen", c.stored}})});
        EXPECT_EQ(h.model.panes.mixerBus, c.bus) << c.stored;
    }
}

// The whole refresh the engine sends a newly connected editor, with zone 1 the lead zone.
std::vector<std::string> fullRefreshWithALeadZone()
{
    EngineFixture f;
    (void)f.capture(
        [&] {
            // Selects part 0, group 0, zone 1, which exists because the fixture gives the first
            // group two zones. The messages this sends are thrown away; only the refresh is
            // returned.
            f.engine().selectionManager->selectAction(f.engine(),
                                                      {0, 0, 1, true, true, true, true});
        });
    // The strings are independent of the engine, which is destroyed when this function returns.
    return f.capture([&] { f.engine().sendFullRefreshToClient(); });
}

// Nothing in a full refresh is dropped.
TEST(EditorInboundHandlers, AFullRefreshIsReadWhole)
{
    const auto messages = fullRefreshWithALeadZone();
    // Guards against a refresh that sends next to nothing, in which case a drop count of zero
    // would prove little.
    ASSERT_GT(messages.size(), 100u);
    Handled h;
    // One responder for the whole batch, built here and not through run, because the test needs
    // its count of dropped messages.
    EditorResponder r{h.model, h.actions};
    for (const auto& m : messages)
        ui::app::dispatchInboundMessage(m, r);
    EXPECT_EQ(r.droppedMessages, 0u);
    for (bool received : h.model.copies.partConfigurationReceived)
        EXPECT_TRUE(received);
    ASSERT_TRUE(h.model.copies.leadZoneAddress);
    // The zone selected before the refresh has to come through it as the lead zone.
    EXPECT_EQ(h.model.copies.leadZoneAddress->zone, 1);
    EXPECT_TRUE(h.model.panes.mappingVariantActive);
    EXPECT_TRUE(h.model.panes.zone.envelopes[0].active);
}

// A drain leaves out the refresh's repeated structure messages, and what it leaves behind is what
// handling every message leaves; a message repeated with other bytes, or of another id, is kept.
TEST(EditorInboundHandlers, RepeatedStructureMessagesOfOneDrainChangeNothingWhenLeftOut)
{
    const auto captured = fullRefreshWithALeadZone();
    const std::deque<std::string> batch(captured.begin(), captured.end());
    // One flag for each message of the batch, in order; true means the message can be left out.
    const auto skip = ui::app::supersededInBatch(batch);
    ASSERT_EQ(skip.size(), batch.size());
    EXPECT_GT(std::count(skip.begin(), skip.end(), true), 0) << "the refresh repeats structures";

    // Two editors take the same batch, one with every message and one without the flagged ones.
    // They must end with equal models.
    Handled every, drained;
    EditorResponder all{every.model, every.actions}, some{drained.model, drained.actions};
    for (std::size_t i = 0; i < batch.size(); ++i)
    {
        ui::app::dispatchInboundMessage(batch[i], all);
        if (!skip[i])
            ui::app::dispatchInboundMessage(batch[i], some);
    }
    EXPECT_TRUE(every.model == drained.model);

    const auto structure = [](int part)
    {
        return messaging::client::encodeEnvelope(
            28, tao::json::value::array({tao::json::value{{"a", tao::json::value{{"p", part}}}}}));
    };
    const auto other = messaging::client::encodeEnvelope(27, 0);
    // Only the first entry is flagged, since the same structure bytes come again at the end.
    // structure(1) differs in its bytes, and the two identical messages of id 27 are kept because
    // their id is not a structure id.
    EXPECT_EQ(ui::app::supersededInBatch({structure(0), other, structure(1), other, structure(0)}),
              (std::vector<bool>{true, false, false, false, false}));
}

// An effect slot (31) laid out as the engine writes it is read past its JSON, the slots of one
// effect type sharing their descriptions; laid out otherwise (here a wider id) it is read the
// general way. Over a real refresh and over malformed slots both give the same model and the
// same drops, and a malformed slot changes nothing.
TEST(EditorInboundHandlers, EffectSlotsReadPastTheirJsonGiveWhatTheGeneralReadingGives)
{
    const auto widerId = [](const std::string& m)
    {
        // {"id": 31 as a uint16, "object": ...}: the same message in another layout.
        const auto idBytes = m.substr(4, 1) == "\x1f" ? 1u : 2u;
        // The length 7 is passed because the text contains a zero byte, at which a plain string
        // literal would end. The rest of the message follows unchanged.
        return std::string("\x82\xa2id\xcd\x00\x1f", 7) + m.substr(4 + idBytes);
    };
    const auto refresh = fullRefreshWithALeadZone();
    std::vector<std::string> slots;
    for (const auto& m : refresh)
        if (tao::json::msgpack::from_string(m).at("id").as<int>() == 31)
            slots.push_back(m);
    ASSERT_GT(slots.size(), 100u);

    const auto set = [](std::string m, std::size_t at, char byte)
    {
        m.at(at) = byte;
        return m;
    };
    const auto slot = slots[0];
    const auto object = objectOf(slot);
    // The payload is bus, part, slot and a pair; the pair holds the twelve descriptions at [0] and
    // the storage at [1]. Each copy below breaks one of these places and leaves the others valid.
    auto elevenDescriptions = object;
    elevenDescriptions[3][0].get_array().pop_back();
    auto storageNotAnObject = object;
    storageNotAnObject[3][1] = 5;
    auto descriptionNotAnObject = object;
    descriptionNotAnObject[3][0][4] = "x";
    auto slotOutOfRange = object;
    slotOutOfRange[2] = 4;
    auto slotAsText = object;
    slotAsText[2] = "1";
    // The truncated and the extended message sit one byte to either side of a whole one. 0xff
    // cannot occur in UTF-8, so a reader that skips over the descriptions without decoding them
    // still has to notice it.
    const std::vector<std::pair<const char*, std::string>> malformed{
        {"cut short", slot.substr(0, slot.size() - 1)},
        {"a byte after it", slot + "\xc0"},
        {"not UTF-8 in a description", set(slot, slot.find("usep") + 5, '\xff')},
        {"eleven descriptions", reencode(31, elevenDescriptions)},
        {"storage not an object", reencode(31, storageNotAnObject)},
        {"a description not an object", reencode(31, descriptionNotAnObject)},
        {"slot out of range", reencode(31, slotOutOfRange)},
        {"slot as text", reencode(31, slotAsText)},
    };

    // Descriptions of another kind keyed beside those of the refresh, then each set again.
    auto renamed = object, renamedLater = object;
    // The two variants change the name in the first and in the last description. If shared
    // descriptions were matched on only a part of their bytes, one of the variants would be taken
    // for the original.
    renamed[3][0][0]["n"] = "Renamed";
    renamedLater[3][0][11]["n"] = "Renamed";
    auto sequence = refresh;
    // All four go to the same slot. The original between the variants, and the first variant again
    // at the end, check that returning to known descriptions picks the right set and not the
    // latest one.
    for (const auto& m :
         {reencode(31, renamed), reencode(31, renamedLater), slot, reencode(31, renamed)})
    {
        sequence.push_back(m);
        slots.push_back(m);
    }

    Handled engineRead, generalRead;
    EditorResponder fast{engineRead.model, engineRead.actions},
        general{generalRead.model, generalRead.actions};
    for (std::size_t i = 0; i < sequence.size(); ++i)
    {
        const auto& m = sequence[i];
        ui::app::dispatchInboundMessage(m, fast);
        // Only slot messages are rewritten for the second editor, because widerId writes the id 31
        // whatever the message was.
        const bool isSlot = std::find(slots.begin(), slots.end(), m) != slots.end();
        ui::app::dispatchInboundMessage(isSlot ? widerId(m) : m, general);
        // The appended messages overwrite each other in one slot, so comparing only at the end
        // would miss a wrong one in between. The refresh itself is compared once, after the loop.
        if (i >= refresh.size())
        {
            EXPECT_TRUE(engineRead.model == generalRead.model) << "appended slot " << i;
        }
    }
    EXPECT_EQ(fast.droppedMessages, 0u);
    EXPECT_EQ(general.droppedMessages, 0u);
    // The store of shared descriptions tells which way was taken: it fills when a slot is read
    // past its JSON and stays empty in the general reading. Without these checks both editors
    // could take the same path and agree trivially.
    EXPECT_FALSE(fast.effectDescriptions.empty()) << "the engine's layout was read past its JSON";
    EXPECT_LT(fast.effectDescriptions.size(), 6u) << "empty slots share their descriptions";
    EXPECT_TRUE(general.effectDescriptions.empty()) << "the other layout was read generally";
    EXPECT_TRUE(engineRead.model == generalRead.model);
    // Each slot message of the refresh has its own entry in one of the two maps. The four appended
    // ones reuse the slot of the first, hence the subtraction.
    EXPECT_EQ(engineRead.model.panes.mixerEffects.size() +
                  engineRead.model.panes.partEffects.size(),
              slots.size() - 4);

    const auto before = engineRead.model;
    for (const auto& [name, bytes] : malformed)
    {
        const auto dropped = fast.droppedMessages;
        ui::app::dispatchInboundMessage(bytes, fast);
        ui::app::dispatchInboundMessage(widerId(bytes), general);
        // Each malformed message counts as exactly one drop. Both responders reached this point
        // with none, so their totals must stay level after each case.
        EXPECT_EQ(fast.droppedMessages, dropped + 1) << name;
        EXPECT_EQ(general.droppedMessages, fast.droppedMessages) << name;
        EXPECT_TRUE(engineRead.model == before) << name;
    }
    // Checked once after the loop for the general reading: it too must have stored nothing from
    // any of the malformed slots.
    EXPECT_TRUE(generalRead.model == before);

    // The next slot still applies, read past its JSON again.
    auto typed = object;
    // Gives the slot a type and switches it on, so a successful read has to alter the model.
    // encodeEnvelope is used here in place of reencode to get the engine's own layout.
    typed[3][1] = tao::json::value{{"t", "delay"}, {"isActive", true}};
    ui::app::dispatchInboundMessage(messaging::client::encodeEnvelope(31, typed), fast);
    EXPECT_FALSE(engineRead.model == before);
}
} // namespace
