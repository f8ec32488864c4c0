// The editor's inbound queue between a sending thread and the thread that drains it, without the
// engine or a toolkit, so that the thread and address sanitizers can run it cheaply: 10,000
// messages sent while the queue drains, then the queue closed and destroyed with drains still
// posted and messages still arriving.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "messaging/ClientSend.h"
#include "messaging/MessageController.h"

#include "../support/no_engine_owner.h"
#include "editor-responses/InboundQueue.h"
#include "editor-responses/KLVNEditorResponseHandlers.h"
#include "editor_shell_test_support.h"

namespace
{
using namespace klvn;
namespace mc = messaging::client;
using Id = mc::EngineToClientMessageId;

using test::NoEngine;

// The user-interface thread's queue of posted calls; the test thread runs them.
struct PostedCalls
{
    void post(std::function<void()> f)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(f));
        posted.notify_one();
    }
    // Runs what is posted until `done`; waits for posts in between.
    void runUntil(const std::function<bool()>& done)
    {
        while (!done())
        {
            std::function<void()> f;
            {
                std::unique_lock lock(mutex);
                posted.wait(lock, [&] { return !calls.empty(); });
                f = std::move(calls.front());
                calls.pop_front();
            }
            f();
        }
    }
    void runAll()
    {
        for (;;)
        {
            std::function<void()> f;
            {
                std::lock_guard lock(mutex);
                if (calls.empty())
                    return;
                f = std::move(calls.front());
                calls.pop_front();
            }
            f();
        }
    }
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> calls;
};

// Reports made before any editor existed wait in the controller and reach the editor when it
// registers, ahead of what the engine sends afterwards; everything queued before the first drain
// is handled by that one drain, in the order it was sent.
TEST(EditorInboundQueue, ReportsFromBeforeTheEditorAndMessagesBeforeTheFirstDrainKeepTheirOrder)
{
    NoEngine owner;
    messaging::MessageController controller(owner);
    controller.reportToClient(0, "A", "one", "here.cpp", 1);
    controller.reportToClient(0, "B", "two", "here.cpp", 2);

    PostedCalls ui;
    ui::app::EditorModel model;
    test::NullEditorActions actions;
    ui::app::EditorResponder responder{model, actions};
    ui::app::InboundQueue queue([&](std::function<void()> f) { ui.post(std::move(f)); },
                                [&](const std::string& m)
                                { ui::app::dispatchInboundMessage(m, responder); });
    controller.registerClient(queue.receiver());
    controller.reportToClient(0, "C", "three", "here.cpp", 3);
    mc::sendToClient<Id::macroValue>({4, 2, 0.25f}, controller);
    mc::sendToClient<Id::macroValue>({4, 2, 0.75f}, controller);

    EXPECT_FALSE(model.alert.open) << "nothing is handled before the first drain";
    ASSERT_EQ(ui.calls.size(), 1u) << "one drain serves the whole burst";
    ui.runAll();
    EXPECT_EQ(queue.handled(), 5u);
    EXPECT_EQ(responder.droppedMessages, 0u);
    EXPECT_TRUE(model.alert.open);
    EXPECT_EQ(model.alert.title, "A");
    EXPECT_EQ(model.alert.text, "one\n\n[B]two\n\n[C]three");
    EXPECT_FLOAT_EQ(model.copies.macroValues[4][2], 0.75f);
    controller.unregisterClient();
    queue.close();
}

TEST(EditorInboundQueue, MessagesSentWhileDrainingAndClosingAreSafe)
{
    NoEngine owner;
    messaging::MessageController controller(owner);
    PostedCalls ui;
    ui::app::EditorModel model;
    test::NullEditorActions actions;
    ui::app::EditorResponder responder{model, actions};
    auto queue = std::make_unique<ui::app::InboundQueue>(
        [&](std::function<void()> f) { ui.post(std::move(f)); },
        [&](const std::string& m) { ui::app::dispatchInboundMessage(m, responder); });
    controller.registerClient(queue->receiver());

    constexpr int count = 10000;
    std::thread sender(
        [&]
        {
            for (int i = 0; i < count; ++i)
                mc::sendToClient<Id::macroValue>({static_cast<std::int16_t>(i % 16),
                                                  static_cast<std::int16_t>(i / 16 % 16),
                                                  static_cast<float>(i) / count},
                                                 controller);
        });
    ui.runUntil([&] { return queue->handled() == count; });
    sender.join();
    EXPECT_EQ(responder.droppedMessages, 0u);
    EXPECT_FLOAT_EQ(model.copies.macroValues[15][0], static_cast<float>(count - 1) / count);

    // The editor goes while its drains are posted and messages keep coming.
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    std::thread lateSender(
        [&]
        {
            while (!stop.load())
            {
                mc::sendToClient<Id::macroValue>({0, 0, 0.5f}, controller);
                late.fetch_add(1);
            }
        });
    while (late.load() < 100)
        std::this_thread::yield();
    controller.unregisterClient();
    queue.reset();
    stop.store(true);
    lateSender.join();
    const auto handledBefore = responder.droppedMessages;
    ui.runAll(); // the posted drains find the queue gone
    EXPECT_EQ(responder.droppedMessages, handledBefore);
}
} // namespace
