// Attachments over a running engine: a widget bound to a zone's output level edits the engine's
// record with one message inside its begin and end gestures, and the engine's reply, written into
// the editor's cached copy, moves a second widget bound to the same member.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "engine_connection_support.h"
#include "connectors/KLVNEditorDataCache.h"
#include "connectors/PayloadDataAttachment.h"
#include "engine/Patch.h"
#include "undo_manager/UndoHistory.h"

using namespace klvn;
using namespace klvn::ui::connectors;
using ZoneOutput = engine::Zone::ZoneOutputInfo;

TEST(AttachmentOverARunningEngine, AnEditIsOneMessageInItsGestureAndTheReplyMovesTheOtherWidget)
{
    test::RecordingClient client; // outlives the engine, whose thread may still be sending to it
    engine::Engine e{messaging::client::makeEngineServices()};
    {
        std::lock_guard guard(e.engineMutex);
        test::addGroupsToFirstPart(e, {1});
    }
    auto& controller = *e.messageController;
    controller.registerClient(client.receiver());
    ASSERT_TRUE(client.waitForCount(test::statusId, 1, test::enginePatience));

    // Selecting the zone sends its output record: the editor keeps that copy.
    controller.queueMessageFromClient(test::selectFirstZone());
    ASSERT_TRUE(test::waitForLeadZoneOutputs(client, 1));
    ZoneOutput cached = test::latestLeadZoneOutput(client);
    ASSERT_EQ(cached.amplitude, 1.f);

    test::EngineBoundConnection editor(controller);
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
    ASSERT_TRUE(client.waitForCount(46, 1, test::enginePatience));
    {
        std::lock_guard guard(e.engineMutex);
        EXPECT_EQ(e.patch->parts[0]->groups[0]->zones[0]->outputInfo.amplitude, 0.5f);
        EXPECT_EQ(e.undoHistory->undoStepCount(), 1u) << "the gesture is one undo step";
    }

    // Undo, then select again: the reply carries the engine's level, which the editor writes
    // into its copy; every widget bound there hears it.
    controller.queueMessageFromClient(test::envelope(test::ClientId::Undo, true));
    controller.queueMessageFromClient(test::selectFirstZone());
    ASSERT_TRUE(test::waitForLeadZoneOutputs(client, 2));
    cached = test::latestLeadZoneOutput(client);
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(second.getValue(), 1.f);
    EXPECT_EQ(knob.getValue(), 1.f);
    EXPECT_EQ(secondWidget.changes, 2);
    EXPECT_EQ(editor.sent.size(), 3u) << "the reply sends nothing back";
    controller.unregisterClient();
}
