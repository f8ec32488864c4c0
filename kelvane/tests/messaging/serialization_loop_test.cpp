// The serialization thread itself: delivery, buffering while no client is registered, audio
// liveness, the audio round trip, and stopping while a handler runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <tao/json/msgpack/from_string.hpp>

#include "messaging/ClientSend.h"
#include "messaging_test_support.h"
#include "client/EngineServicesFactory.h"

using namespace klvn;
using namespace klvn::test;
using namespace std::chrono_literals;
using klvn::messaging::client::EngineToClientMessageId;

namespace
{

// Plays the host's audio thread: one block about every millisecond while running.
class AudioThread
{
  public:
    explicit AudioThread(engine::Engine& e) : engine(e) {}
    ~AudioThread() { stop(); }

    void start()
    {
        go = true;
        worker = std::thread(
            [this]
            {
                // Each block stands for one host process call, which claims the audio side.
                auto& controller = *engine.messageController;
                while (go)
                {
                    if (controller.beginProcessCall())
                    {
                        lastBlock = std::chrono::steady_clock::now();
                        engine.renderBlock();
                        controller.endProcessCall();
                    }
                    std::this_thread::sleep_for(1ms);
                }
            });
    }
    void stop()
    {
        go = false;
        if (worker.joinable())
            worker.join();
    }
    /// When the last block began; read after `stop`.
    std::chrono::steady_clock::time_point lastBlockStart() const { return lastBlock; }

  private:
    engine::Engine& engine;
    std::atomic<bool> go{false};
    std::thread worker;
    std::chrono::steady_clock::time_point lastBlock{};
};

// The arrival time of each message the client receives, in the client's order.
class ArrivalClock
{
  public:
    messaging::MessageController::ClientCallback wrap(RecordingClient& client)
    {
        return [this, forward = client.receiver()](const std::string& encoded)
        {
            {
                std::lock_guard guard(mutex);
                times.push_back(std::chrono::steady_clock::now());
            }
            forward(encoded);
        };
    }
    std::chrono::steady_clock::time_point at(std::size_t index)
    {
        std::lock_guard guard(mutex);
        return times.at(index);
    }

  private:
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
};

// Polls a condition that another thread makes true, for at most the patient wait.
template <typename Condition> void pollUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patientWait;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
}

bool isStatus(const ReceivedMessage& m, bool running)
{
    return m.id == statusId && m.object.at("isAudioRunning").get_boolean() == running;
}

bool lastStatusRunning(RecordingClient& client, bool running)
{
    return client.waitFor(
        [&](const auto& all)
        {
            for (auto it = all.rbegin(); it != all.rend(); ++it)
                if (it->id == statusId)
                    return it->object.at("isAudioRunning").get_boolean() == running;
            return false;
        },
        patientWait);
}
} // namespace

TEST(SerializationLoop, ClientMessagesAreAnsweredOnTheSerializationThread)
{
    RecordingClient client; // outlives the engine, whose thread may still be sending to it
    engine::Engine e{messaging::client::makeEngineServices()};
    e.messageController->registerClient(client.receiver());
    ASSERT_TRUE(client.waitForCount(statusId, 1)) << "registering asks for the full refresh";

    e.messageController->queueMessageFromClient(envelope(ClientId::RequestFullRefresh, true));
    EXPECT_TRUE(client.waitForCount(statusId, 2));

    e.messageController->queueMessageFromClient(envelope(ClientId::ReplyAfterAudioTrips, 77));
    ASSERT_TRUE(client.waitForCount(46, 1)) << "with audio stopped the round trip answers at once";
    EXPECT_EQ(client.withId(46)[0].object.as<std::int64_t>(), 77);
}

TEST(SerializationLoop, ABadMessageDoesNotStopTheThread)
{
    RecordingClient client; // outlives the engine, whose thread may still be sending to it
    engine::Engine e{messaging::client::makeEngineServices()};
    e.messageController->registerClient(client.receiver());
    ASSERT_TRUE(client.waitForCount(statusId, 1));

    e.messageController->queueMessageFromClient("\xc1 garbage");
    e.messageController->queueMessageFromClient(envelope(ClientId::RequestFullRefresh, true));
    ASSERT_TRUE(client.waitForCount(statusId, 2));
    EXPECT_EQ(client.withId(reportId).size(), 1u);
}

TEST(SerializationLoop, OnlyReportsAndImportWarningsWaitForAClient)
{
    engine::Engine e{messaging::client::makeEngineServices()};
    auto& controller = *e.messageController;

    controller.queueErrorReportFromWorker("First", "one", "worker.cpp", 1);
    controller.queueErrorReportFromWorker("Second", "two", "worker.cpp", 2);
    const auto bufferedCount = [&]
    {
        std::lock_guard guard(controller.clientMutex);
        return controller.bufferedMessages.size();
    };
    pollUntil([&] { return bufferedCount() >= 2; });
    ASSERT_EQ(bufferedCount(), 2u);

    // Produced on this thread while the serialization thread idles: one kept, one lost.
    messaging::client::sendToClient<EngineToClientMessageId::importWarnings>(
        {{"file", "zone 3", "loop too short"}}, controller);
    messaging::client::sendStringToClient(EngineToClientMessageId::editedColormap, "lost",
                                          controller);

    RecordingClient client;
    controller.registerClient(client.receiver());
    ASSERT_TRUE(client.waitForCount(statusId, 1));

    std::vector<std::string> kept;
    for (const auto& m : client.snapshot())
    {
        EXPECT_NE(m.id, 44) << "messages other than 0 and 1 are dropped without a client";
        if (m.id == reportId)
            kept.push_back(m.object.get_array()[1].get_string());
        if (m.id == 1)
            kept.push_back(m.object.get_array()[0].get_array()[2].get_string());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"First", "Second", "loop too short"}));

    controller.unregisterClient();
    controller.queueErrorReportFromWorker("Third", "three", "worker.cpp", 3);
    pollUntil([&] { return bufferedCount() >= 1; });
    EXPECT_EQ(bufferedCount(), 1u) << "after unregistering, reports are kept again";
}

// A host session that never opens the editor keeps only the newest reports, within the
// controller's bounds; an editor that opens then gets those, oldest first, and the full state.
TEST(SerializationLoop, ReportsKeptWithoutAClientStayBounded)
{
    using Controller = messaging::MessageController;
    engine::Engine e{messaging::client::makeEngineServices()};
    auto& controller = *e.messageController;
    const auto kept = [&]
    {
        std::lock_guard guard(controller.clientMutex);
        std::size_t bytes = 0;
        for (const auto& m : controller.bufferedMessages)
            bytes += m.size();
        EXPECT_EQ(bytes, controller.bufferedBytes);
        return std::pair{controller.bufferedMessages.size(), bytes};
    };

    const auto reportText = [](const std::string& encoded)
    { return tao::json::msgpack::from_string(encoded).at("object").get_array()[2].get_string(); };
    // Sent as the reports are, without their log lines.
    const auto report = [&](const std::string& text)
    {
        messaging::client::sendToClient<EngineToClientMessageId::userReport>(
            {1, "Session", text, "x.cpp", 1}, controller);
    };

    // A long session of small reports keeps the newest, oldest first.
    const auto limit = Controller::maxBufferedMessages;
    for (std::size_t i = 0; i < limit * 4; ++i)
        report("report " + std::to_string(i));
    EXPECT_EQ(kept().first, limit);
    {
        std::lock_guard guard(controller.clientMutex);
        EXPECT_EQ(reportText(controller.bufferedMessages.front()),
                  "report " + std::to_string(limit * 3));
        EXPECT_EQ(reportText(controller.bufferedMessages.back()),
                  "report " + std::to_string(limit * 4 - 1));
    }
    // Large import reports: the byte bound holds, the oldest (small reports first) give way.
    const std::string longText(Controller::maxBufferedBytes * 3 / 8, 'w');
    for (int i = 0; i < 4; ++i)
        messaging::client::sendToClient<EngineToClientMessageId::importWarnings>(
            {{"import " + std::to_string(i), "zone", longText}}, controller);
    EXPECT_LE(kept().second, Controller::maxBufferedBytes);
    report("last");

    RecordingClient client;
    controller.registerClient(client.receiver());
    ASSERT_TRUE(client.waitForCount(statusId, 1)) << "the connection still sends the state";
    std::vector<std::string> texts;
    for (const auto& m : client.snapshot())
    {
        if (m.id == reportId)
            texts.push_back(m.object.get_array()[2].get_string());
        if (m.id == 1)
            texts.push_back(m.object.get_array()[0].get_array()[0].get_string());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"import 2", "import 3", "last"}));
    EXPECT_EQ(kept().first, 0u);

    // With the editor closed again, one report larger than the byte bound is still kept, alone.
    controller.unregisterClient();
    const std::string hugeText(Controller::maxBufferedBytes + 10, 'h');
    report(hugeText);
    report(hugeText);
    EXPECT_EQ(kept().first, 1u);
}

TEST(SerializationLoop, AudioLivenessIsReportedBothWays)
{
    RecordingClient client; // outlives the engine, whose thread may still be sending to it
    ArrivalClock arrivals;
    engine::Engine e{messaging::client::makeEngineServices()};
    e.messageController->registerClient(arrivals.wrap(client));
    ASSERT_TRUE(lastStatusRunning(client, false));
    const auto before = client.snapshot().size();

    // A thread that is not scheduled for a while looks stopped and then running again, so the
    // test looks for a report since the start rather than at the last one.
    AudioThread audio(e);
    audio.start();
    EXPECT_TRUE(client.waitFor(
        [&](const auto& all)
        {
            return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                               [](const auto& m) { return isStatus(m, true); });
        },
        patientWait))
        << "the first blocks mark audio running";

    audio.stop();
    const auto lastBlock = audio.lastBlockStart();
    std::optional<std::chrono::steady_clock::duration> quietFor;
    EXPECT_TRUE(client.waitFor(
        [&](const auto& all)
        {
            for (auto i = all.size(); i-- > before;)
                if (all[i].id == statusId)
                {
                    if (!isStatus(all[i], false) || arrivals.at(i) <= lastBlock)
                        return false;
                    quietFor = arrivals.at(i) - lastBlock;
                    return true;
                }
            return false;
        },
        patientWait))
        << "audio is reported stopped after the last block";
    ASSERT_TRUE(quietFor.has_value());
    EXPECT_GE(*quietFor, 100ms) << "four quiet waits after the last block, not one";

    const auto statuses = client.withId(statusId).size();
    e.onSampleRateChanged();
    EXPECT_TRUE(client.waitForCount(statusId, statuses + 1, patientWait))
        << "a rate change sends the status again";
}

TEST(SerializationLoop, RoundTripWaitsForTwoAudioBlocks)
{
    RecordingClient client; // outlives the engine, whose thread may still be sending to it
    engine::Engine e{messaging::client::makeEngineServices()};
    e.messageController->registerClient(client.receiver());
    AudioThread audio(e);
    audio.start();
    ASSERT_TRUE(lastStatusRunning(client, true));

    const auto blocksBefore = e.messageController->audioBlockCounter.load();
    const auto sentAfter = client.snapshot().size();
    e.messageController->queueMessageFromClient(envelope(ClientId::ReplyAfterAudioTrips, -5));
    ASSERT_TRUE(client.waitForCount(46, 1, patientWait));
    EXPECT_EQ(client.withId(46)[0].object.as<std::int64_t>(), -5);
    if (e.messageController->audioBlockCounter.load() - blocksBefore < 2u)
    {
        // Only an audio thread left unscheduled for the quiet waits, and so taken as stopped,
        // lets the round trip answer at once.
        EXPECT_TRUE(client.waitFor(
            [&](const auto& all)
            {
                return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(sentAfter), all.end(),
                                   [](const auto& m) { return isStatus(m, false); });
            },
            patientWait))
            << "the round trip answered before two blocks while audio ran";
    }
}

TEST(SerializationLoop, StopsCleanlyWhileAHandlerRuns)
{
    auto e = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
    std::promise<void> entered;
    std::atomic<bool> blockNext{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stillInside{false};
    std::atomic<int> delivered{0};

    // The receiver runs inside the handler that sends, on the serialization thread.
    e->messageController->registerClient(
        [&](const std::string&)
        {
            ++delivered;
            if (blockNext.exchange(false))
            {
                stillInside = true;
                entered.set_value();
                while (!release)
                    std::this_thread::sleep_for(1ms);
                stillInside = false;
            }
        });
    // The full refresh, counted as an engine whose serialization the test runs itself sends it.
    const int refreshMessages = []
    {
        ManualEngine reference;
        RecordingClient recorded;
        reference.attach(recorded);
        std::lock_guard guard(reference.engine->engineMutex);
        reference.engine->sendFullRefreshToClient();
        return static_cast<int>(recorded.snapshot().size());
    }();
    pollUntil([&] { return delivered.load() >= refreshMessages; });
    ASSERT_EQ(delivered.load(), refreshMessages) << "the connection refresh";

    blockNext = true;
    e->messageController->queueMessageFromClient(envelope(ClientId::RequestFullRefresh, true));
    entered.get_future().wait();
    for (int i = 0; i < 5; ++i)
        e->messageController->queueMessageFromClient(envelope(ClientId::RequestFullRefresh, true));

    auto destroyed = std::async(std::launch::async, [&] { e.reset(); });
    EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout)
        << "the running handler is waited for";
    release = true;
    destroyed.get();
    EXPECT_FALSE(stillInside);
    // The refresh that was running finishes; the five queued behind it never run.
    EXPECT_EQ(delivered.load(), 2 * refreshMessages)
        << "messages still queued at stop are never handled";
}
