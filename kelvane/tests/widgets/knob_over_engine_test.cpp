// Two knobs bound to one zone output member over a running engine: dragging the first (a press,
// five drags, a release) sends its begin-edit, one value message per drag and its end-edit, the
// engine's record changes as one undo step, and the engine's reply moves the second knob.
#include <chrono>
#include <memory>
#include <mutex>

#include "connector_test_support.h"
#include "engine/Engine.h"
#include "json/ZoneOutputJson.h"
#include "KLVNEditorDataCache.h"
#include "messaging_test_support.h"
#include "nxa/jucegui/components/Knob.h"
#include "PayloadDataAttachment.h"
#include "undo_manager/UndoHistory.h"
#include "widget_test_support.h"

using namespace klvn;
using namespace klvn::ui::connectors;
using ZoneOutput = engine::Zone::ZoneOutputInfo;

namespace
{
// The editor's send path: each message is recorded and handed to the engine's inbound queue.
struct EngineBoundConnection : test::RecordingConnection
{
    explicit EngineBoundConnection(messaging::MessageController& c) : controller(c) {}
    void clientSendToSerialization(std::string encoded) override
    {
        RecordingConnection::clientSendToSerialization(encoded);
        controller.queueMessageFromClient(encoded);
    }
    messaging::MessageController& controller;
};
} // namespace

TEST(KnobOverEngine, ADragIsItsValuesInOneGestureAndTheReplyMovesTheOtherKnob)
{
    test::RecordingClient client; // outlives the engine, whose thread may still be sending to it
    engine::Engine e{messaging::client::makeEngineServices()};
    {
        std::lock_guard guard(e.engineMutex);
        test::addGroupsToFirstPart(e, {1});
    }
    auto& controller = *e.messageController;
    constexpr std::chrono::seconds patience{30}; // the serialization thread may wait for a core
    controller.registerClient(client.receiver());
    ASSERT_TRUE(client.waitForCount(test::statusId, 1, patience));
    const auto selectZone =
        test::envelope(test::ClientId::ApplySelectionActions,
                       tao::json::value::array({tao::json::value{{"p", 0}, {"g", 0}, {"z", 0}}}));
    const auto zoneOutputs = [&](std::size_t count) {
        return client.waitFor(
            [&](const std::vector<test::ReceivedMessage>& all) {
                std::size_t n = 0;
                for (const auto& m : all)
                    n += m.id == 17 && m.object.get_array().at(0) == tao::json::value(true);
                return n >= count;
            },
            patience);
    };
    controller.queueMessageFromClient(selectZone);
    ASSERT_TRUE(zoneOutputs(1));
    ZoneOutput cached = client.withId(17).back().object.get_array().at(1).as<ZoneOutput>();
    ASSERT_EQ(cached.amplitude, 1.f);

    EngineBoundConnection editor(controller);
    ui::app::KLVNEditorDataCache cache;
    auto md = ParamMetaData{}.withName("Amplitude").withBounds(0.f, 2.f);
    PayloadDataAttachment<ZoneOutput> first(md, cached.amplitude), second(md, cached.amplitude);
    first.onGuiValueChanged = makeUpdater<messages::UpdateZoneOutputFloatValue>(first, cached, editor);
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
        knob.mouseDrag(mouseAt(knob, 20, 20.f - 15.f * static_cast<float>(i),
                               widget_test::leftButton()));
    knob.mouseUp(mouseAt(knob, 20, -55, {}));
    EXPECT_EQ(editor.ids(), (std::vector<std::int32_t>{12, 38, 38, 38, 38, 38, 13}));
    EXPECT_NEAR(second.getValue(), 2.f, 1e-5f) << "the other knob follows without a message";

    controller.queueMessageFromClient(test::envelope(test::ClientId::ReplyAfterAudioTrips, 1));
    ASSERT_TRUE(client.waitForCount(46, 1, patience));
    {
        std::lock_guard guard(e.engineMutex);
        EXPECT_NEAR(e.patch->parts[0]->groups[0]->zones[0]->outputInfo.amplitude, 2.f, 1e-5f);
        EXPECT_EQ(e.undoHistory->undoStepCount(), 1u) << "the gesture is one undo step";
    }

    // Undo, then select again: the reply carries the engine's level into the editor's copy,
    // which moves both knobs and sends nothing.
    controller.queueMessageFromClient(test::envelope(test::ClientId::Undo, true));
    controller.queueMessageFromClient(selectZone);
    ASSERT_TRUE(zoneOutputs(2));
    cached = client.withId(17).back().object.get_array().at(1).as<ZoneOutput>();
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(other.continuous()->getValue(), 1.f);
    EXPECT_EQ(knob.continuous()->getValue(), 1.f);
    EXPECT_EQ(editor.sent.size(), 7u) << "the reply sends nothing back";
    controller.unregisterClient();
}
