// The editor's sends, read back from the engine's inbound queue as the serialization thread
// would decode them, and then run by the engine where the engine's state shows the effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "messaging/ClientMessageCodec.h"
#include "selection/SelectionManager.h"

#include "editor-responses/EditorSends.h"
#include "editor-responses/KLVNEditorResponseHandlers.h"
#include "editor_shell_test_support.h"
#include "engine/Patch.h"
#include "messaging_test_support.h"

namespace
{
using namespace klvn;
using ui::app::EditorSends;
using Client = messaging::client::ClientToEngineMessageId;

// An engine whose queued messages the test reads or dispatches itself, with the editor's sender
// attached to its controller.
struct SendRig
{
    // The first part needs a group 0 that holds a zone 1, because a test below selects zone {0, 0,
    // 1}.
    SendRig() { test::addGroupsToFirstPart(*manual.engine, {2}); }

    // Takes every queued client message, in order, decoded; the client-connected one is skipped.
    std::vector<tao::json::value> taken()
    {
        auto& c = manual.controller();
        std::vector<tao::json::value> out;
        // The queue is shared with the serialization thread, so it is read and emptied under its
        // mutex.
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
        {
            auto v = messaging::client::decodeClientMessage(m);
            out.push_back(std::move(v));
        }
        // Emptying the queue means a later call returns only what was sent since; a test can also
        // call this just to discard messages.
        c.inboundQueue.clear();
        return out;
    }

    // Declared before sends, whose initialiser uses its controller; members are initialised in
    // declaration order.
    test::ManualEngine manual;
    EditorSends sends{manual.controller()};
};

TEST(EditorSends, SelectionActionsTravelAsTheEngineReadsThem)
{
    SendRig rig;
    rig.sends.doSelectionAction({2, 0, -1, true, false, false, true});
    // An empty selection still produces a message, which makes two in all.
    rig.sends.doMultiSelectionAction({});
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at("id").as<int>(), static_cast<int>(Client::ApplySelectionActions));
    // A single action travels as an array of one.
    const auto& action = sent[0].at("object").get_array().at(0).get_object();
    std::vector<std::string> keys;
    for (const auto& [k, v] : action)
        keys.push_back(k);
    // The JSON object iterates its keys in sorted order, so this list is alphabetical and not in
    // the order of the action's fields.
    EXPECT_EQ(keys, (std::vector<std::string>{"d", "fz", "g", "p", "s", "sl", "z"}));
    EXPECT_EQ(
        sent[0].at("object"),
        tao::json::from_string(
            R"([{"p": 2, "g": 0, "z": -1, "s": true, "d": false, "sl": false, "fz": true}])"));
    EXPECT_EQ(sent[1].at("object"), tao::json::empty_array);
}

TEST(EditorSends, ASelectionSentByTheEditorSelectsInTheEngine)
{
    SendRig rig;
    rig.sends.doSelectionAction({0, 0, 1, true, true, true, true});
    // Dispatch takes the encoded messages, so the queue is read directly; taken() would decode and
    // clear them.
    for (const auto& m : rig.manual.controller().inboundQueue)
        rig.manual.dispatch(m);
    // The address is the one sent: part 0, group 0, zone 1.
    const auto lead = rig.manual.engine->selectionManager->leadZoneOfSelectedPart();
    EXPECT_EQ(lead, (engine::ZoneAddress{0, 0, 1}));
}

TEST(EditorSends, TheWindowsOwnMessagesCarryTheirPayloads)
{
    SendRig rig;
    ui::app::EngineCopies copies;
    rig.sends.undo();
    rig.sends.redo();
    rig.sends.playNote(60, 0.9f, true);
    rig.sends.applyOmniFlavor(1);
    rig.sends.applyOmniFlavor(3);
    rig.sends.setTabSelection(copies, "main_screen", "mixer");
    rig.sends.setTabSelection(copies, "main_screen", "mixer");
    const auto sent = rig.taken();
    // Seven calls give six messages: applyOmniFlavor(3) sends nothing, while both identical tab
    // selections are sent and fill places 4 and 5.
    ASSERT_EQ(sent.size(), 6u);
    const auto id = [&](std::size_t i) { return sent[i].at("id").as<int>(); };
    const auto object = [&](std::size_t i) { return sent[i].at("object"); };
    EXPECT_EQ(id(0), 128);
    EXPECT_EQ(object(0), true);
    EXPECT_EQ(id(1), 129);
    EXPECT_EQ(object(1), true);
    EXPECT_EQ(id(2), 97);
    // 0.9f widened to double is 0.8999999761581421, so comparing with 0.9 would fail.
    EXPECT_EQ(object(2).get_array()[1].get_double(), 0.8999999761581421);
    EXPECT_EQ(id(3), 115);
    EXPECT_EQ(object(3), (tao::json::value{{"e", "mpe"}}));
    // An unchanged value is sent again.
    EXPECT_EQ(id(4), 118);
    EXPECT_EQ(object(5), tao::json::value::array({"main_screen", "mixer"}));
    // No engine message was handled here, so setTabSelection itself updated the editor's copy.
    EXPECT_EQ(copies.tabSelection.at("main_screen"), "mixer");
}

// A part's whole configuration goes back only after the engine sent it: before that the
// editor's copy is a default record that would overwrite the part's channel and polyphony.
TEST(EditorSends, APartConfigurationIsNotSentBeforeItArrived)
{
    SendRig rig;
    // Set directly in the engine as a marker: the value must survive the trip to the editor and
    // back.
    rig.manual.engine->patch->parts[3]->configuration.channel = 5;
    ui::app::EditorModel model;
    // Nothing has reached the copies yet, so the call must refuse and leave the queue empty.
    EXPECT_FALSE(rig.sends.updatePartFullConfig(model.copies, 3));
    EXPECT_TRUE(rig.taken().empty());

    test::NullEditorActions actions;
    std::vector<std::string> fromEngine;
    // Collects what the engine sends to its client, for replay into the editor's model further
    // down.
    rig.manual.controller().registerClient([&](const std::string& m) { fromEngine.push_back(m); });
    (void)rig.taken();
    rig.manual.engine->sendFullRefreshToClient();
    ui::app::EditorResponder responder{model, actions};
    // Handling the refresh fills the copies with part 3's configuration, channel 5 included, which
    // is what allows the next send.
    for (const auto& m : fromEngine)
        ui::app::dispatchInboundMessage(m, responder);

    EXPECT_TRUE(rig.sends.updatePartFullConfig(model.copies, 3));
    // The queue was emptied after registering, so the engine now runs what was queued since,
    // including the configuration.
    for (const auto& m : rig.manual.controller().inboundQueue)
        rig.manual.dispatch(m);
    // A default record sent in its place would have replaced the 5.
    EXPECT_EQ(rig.manual.engine->patch->parts[3]->configuration.channel, 5);
}
} // namespace
