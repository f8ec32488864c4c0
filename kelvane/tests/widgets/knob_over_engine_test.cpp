// Two knobs bound to one zone output member over a running engine: dragging the first (a press,
// five drags, a release) sends its begin-edit, one value message per drag and its end-edit, the
// engine's record changes as one undo step, and the engine's reply moves the second knob.
#include <mutex>

#include "engine_connection_support.h"
#include "connectors/KLVNEditorDataCache.h"
#include "nxa/jucegui/components/Knob.h"
#include "connectors/PayloadDataAttachment.h"
#include "engine/Patch.h"
#include "undo_manager/UndoHistory.h"
#include "widget_test_support.h"

using namespace klvn;
using namespace klvn::ui::connectors;
using ZoneOutput = engine::Zone::ZoneOutputInfo;

TEST(KnobOverEngine, ADragIsItsValuesInOneGestureAndTheReplyMovesTheOtherKnob)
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
    controller.queueMessageFromClient(test::selectFirstZone());
    ASSERT_TRUE(test::waitForLeadZoneOutputs(client, 1));
    ZoneOutput cached = test::latestLeadZoneOutput(client);
    ASSERT_EQ(cached.amplitude, 1.f);

    test::EngineBoundConnection editor(controller);
    ui::app::KLVNEditorDataCache cache;
    auto md = ParamMetaData{}.withName("Amplitude").withBounds(0.f, 2.f);
    PayloadDataAttachment<ZoneOutput> first(md, cached.amplitude), second(md, cached.amplitude);
    first.onGuiValueChanged =
        makeUpdater<messages::UpdateZoneOutputFloatValue>(first, cached, editor);
    configureBeginEdit<messages::UpdateZoneOutputFloatValue>(first, editor);
    ASSERT_TRUE(ui::app::addSubscription(cache, cached, first));
    ASSERT_TRUE(ui::app::addSubscription(cache, cached, second));
    nxa::jucegui::components::Knob knob, other;
    knob.setBounds(0, 0, 40, 40);
    other.setBounds(0, 0, 40, 40);
    knob.attachDataSource(&first);
    other.attachDataSource(&second);
    installEditHooks(knob, first, editor);

    using widget_test::mouseAt;
    knob.mouseDown(mouseAt(knob, 20, 20, widget_test::leftButton()));
    for (int i = 1; i <= 5; ++i) // 75 px up: half of the range, 1 of 2
        knob.mouseDrag(
            mouseAt(knob, 20, 20.f - 15.f * static_cast<float>(i), widget_test::leftButton()));
    knob.mouseUp(mouseAt(knob, 20, -55, {}));
    EXPECT_EQ(editor.ids(), (std::vector<std::int32_t>{12, 38, 38, 38, 38, 38, 13}));
    EXPECT_NEAR(second.getValue(), 2.f, 1e-5f) << "the other knob follows without a message";

    controller.queueMessageFromClient(test::envelope(test::ClientId::ReplyAfterAudioTrips, 1));
    ASSERT_TRUE(client.waitForCount(46, 1, test::enginePatience));
    {
        std::lock_guard guard(e.engineMutex);
        EXPECT_NEAR(e.patch->parts[0]->groups[0]->zones[0]->outputInfo.amplitude, 2.f, 1e-5f);
        EXPECT_EQ(e.undoHistory->undoStepCount(), 1u) << "the gesture is one undo step";
    }

    // Undo, then select again: the reply carries the engine's level into the editor's copy,
    // which moves both knobs and sends nothing.
    controller.queueMessageFromClient(test::envelope(test::ClientId::Undo, true));
    controller.queueMessageFromClient(test::selectFirstZone());
    ASSERT_TRUE(test::waitForLeadZoneOutputs(client, 2));
    cached = test::latestLeadZoneOutput(client);
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(other.continuous()->getValue(), 1.f);
    EXPECT_EQ(knob.continuous()->getValue(), 1.f);
    EXPECT_EQ(editor.sent.size(), 7u) << "the reply sends nothing back";
    controller.unregisterClient();
}
