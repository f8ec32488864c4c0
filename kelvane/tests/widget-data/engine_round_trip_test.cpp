// Attachments over a running engine: a widget bound to a zone's output level edits the engine's
// record with one message inside its begin and end gestures, and the engine's reply, written into
// the editor's cached copy, moves a second widget bound to the same member.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "connector_test_support.h"
#include "engine/Engine.h"
#include "json/ZoneOutputJson.h"
#include "KLVNEditorDataCache.h"
#include "messaging_test_support.h"
#include "PayloadDataAttachment.h"
#include "undo_manager/UndoHistory.h"

using namespace klvn;
using namespace klvn::ui::connectors;
using ZoneOutput = engine::Zone::ZoneOutputInfo;

namespace
{
// The editor's send path: each message is recorded and handed to the engine's inbound queue.
struct EngineConnection : test::RecordingConnection
{
    explicit EngineConnection(messaging::MessageController& c) : controller(c) {}
    void clientSendToSerialization(std::string encoded) override
    {
        RecordingConnection::clientSendToSerialization(encoded);
        controller.queueMessageFromClient(encoded);
    }
    messaging::MessageController& controller;
};
} // namespace

TEST(AttachmentOverARunningEngine, AnEditIsOneMessageInItsGestureAndTheReplyMovesTheOtherWidget)
{
    test::RecordingClient client; // outlives the engine, whose thread may still be sending to it
    engine::Engine e{messaging::client::makeEngineServices()};
    {
        std::lock_guard guard(e.engineMutex);
        test::addGroupsToFirstPart(e, {1});
    }
    auto& controller = *e.messageController;
    // Generous: the serialization thread may wait long for a core on a loaded machine.
    constexpr std::chrono::seconds patience{30};
    controller.registerClient(client.receiver());
    ASSERT_TRUE(client.waitForCount(test::statusId, 1, patience));

    // Selecting the zone sends its output record: the editor keeps that copy.
    const auto selectZone =
        test::envelope(test::ClientId::ApplySelectionActions,
                       tao::json::value::array({tao::json::value{{"p", 0}, {"g", 0}, {"z", 0}}}));
    controller.queueMessageFromClient(selectZone);
    const auto leadZoneOutputs = [&](std::size_t count)
    {
        return client.waitFor(
            [&](const std::vector<test::ReceivedMessage>& all)
            {
                std::size_t n = 0;
                for (const auto& m : all)
                    n += m.id == 17 && m.object.get_array().at(0) == tao::json::value(true);
                return n >= count;
            },
            patience);
    };
    ASSERT_TRUE(leadZoneOutputs(1));
    const auto readCopy = [&]
    {
        const auto reply = client.withId(17).back().object.get_array();
        EXPECT_EQ(reply.at(0), tao::json::value(true)) << "the lead zone is present";
        return reply.at(1).as<ZoneOutput>();
    };
    ZoneOutput cached = readCopy();
    ASSERT_EQ(cached.amplitude, 1.f);

    EngineConnection editor(controller);
    ui::app::KLVNEditorDataCache cache;
    auto md = ParamMetaData{}.withName("Amplitude").withBounds(0.f, 2.f);
    test::CountingListener secondWidget; // declared first: it outlives the source it listens to
    PayloadDataAttachment<ZoneOutput> knob(md, cached.amplitude), second(md, cached.amplitude);
    knob.onGuiValueChanged =
        makeUpdater<messages::UpdateZoneOutputFloatValue>(knob, cached, editor);
    configureBeginEdit<messages::UpdateZoneOutputFloatValue>(knob, editor);
    ASSERT_TRUE(ui::app::addSubscription(cache, cached, knob));
    ASSERT_TRUE(ui::app::addSubscription(cache, cached, second));
    EditGestureCallbacks widget;
    installEditHooks(widget, knob, editor);
    second.addGUIDataListener(&secondWidget);

    widget.onBeginEdit();
    knob.setValueFromGUI(0.5f);
    widget.onEndEdit();
    EXPECT_EQ(editor.ids(), (std::vector<std::int32_t>{12, 38, 13}));
    EXPECT_EQ(secondWidget.changes, 1) << "the other widget follows without a message";
    EXPECT_EQ(second.getValue(), 0.5f);

    // The round trip answers once the messages before it are handled.
    controller.queueMessageFromClient(test::envelope(test::ClientId::ReplyAfterAudioTrips, 1));
    ASSERT_TRUE(client.waitForCount(46, 1, patience));
    {
        std::lock_guard guard(e.engineMutex);
        EXPECT_EQ(e.patch->parts[0]->groups[0]->zones[0]->outputInfo.amplitude, 0.5f);
        EXPECT_EQ(e.undoHistory->undoStepCount(), 1u) << "the gesture is one undo step";
    }

    // Undo, then select again: the reply carries the engine's level, which the editor writes
    // into its copy; every widget bound there hears it.
    controller.queueMessageFromClient(test::envelope(test::ClientId::Undo, true));
    controller.queueMessageFromClient(selectZone);
    ASSERT_TRUE(leadZoneOutputs(2));
    cached = readCopy();
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(second.getValue(), 1.f);
    EXPECT_EQ(knob.getValue(), 1.f);
    EXPECT_EQ(secondWidget.changes, 2);
    EXPECT_EQ(editor.sent.size(), 3u) << "the reply sends nothing back";
    controller.unregisterClient();
}
