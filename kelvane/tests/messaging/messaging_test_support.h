// Helpers shared by the messaging tests: a recording client, message encoders and an engine whose
// serialization thread is stopped so that a test can play the serialization and audio threads.
#pragma once

#include <initializer_list>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "client/EngineServicesFactory.h"
#include "messaging/ClientMessageCodec.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageDispatch.h"
#include "engine/Patch.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::test
{
/// Engine-to-client ids the tests look for: user reports and the engine status.
inline constexpr std::int32_t reportId = 0;
inline constexpr std::int32_t statusId = 4;
// How long a test waits at most for the serialization thread to send what it expects: a
// loaded machine may leave a thread unscheduled for seconds, and a passing test waits no
// longer than the thread takes.
inline constexpr std::chrono::milliseconds patientWait{60000};

struct ReceivedMessage
{
    std::int32_t id{-1};
    tao::json::value object;
};

// Decodes everything the engine sends and lets a test wait for what it expects.
class RecordingClient
{

  public:
    messaging::MessageController::ClientCallback receiver()
    {
        return [this](const std::string& encoded)
        {
            const auto v = tao::json::msgpack::from_string(encoded);
            std::lock_guard guard(mutex);
            received.push_back(
                {static_cast<std::int32_t>(v.at("id").as<std::int64_t>()), v.at("object")});
            changed.notify_all();
        };
    }

    std::vector<ReceivedMessage> snapshot()
    {
        std::lock_guard guard(mutex);
        return received;
    }

    std::vector<ReceivedMessage> withId(std::int32_t id)
    {
        std::vector<ReceivedMessage> out;
        for (auto& m : snapshot())
            if (m.id == id)
                out.push_back(m);
        return out;
    }

    // Waits until `pred` holds for the messages received so far, at most `limit`.
    bool waitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& pred,
                 std::chrono::milliseconds limit = patientWait)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return pred(received); });
    }

    bool waitForCount(std::int32_t id, std::size_t count,
                      std::chrono::milliseconds limit = patientWait)
    {
        return waitFor(
            [&](const std::vector<ReceivedMessage>& all)
            {
                std::size_t n = 0;
                for (const auto& m : all)
                    n += m.id == id ? 1 : 0;
                return n >= count;
            },
            limit);
    }

    void clear()
    {
        std::lock_guard guard(mutex);
        received.clear();
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedMessage> received;
};

inline std::string envelope(const tao::json::value& id, const tao::json::value& object)
{

    return tao::json::msgpack::to_string(tao::json::value{{"id", id}, {"object", object}});
}

inline std::string envelope(std::int64_t id, const tao::json::value& object)
{
    return envelope(tao::json::value(id), object);
}

using ClientId = messaging::client::ClientToEngineMessageId;

/// A client message id in a test: a message's name, or a number for an id no message has.
struct MessageId
{
    constexpr MessageId(ClientId id) noexcept : value(static_cast<std::int32_t>(id)) {}
    constexpr MessageId(std::int32_t id) noexcept : value(id) {}
    constexpr operator std::int32_t() const noexcept { return value; }
    std::int32_t value;
};

inline std::string envelope(ClientId id, const tao::json::value& object)
{
    return envelope(static_cast<std::int64_t>(id), object);
}

inline std::string envelope(MessageId id, const tao::json::value& object)
{
    return envelope(static_cast<std::int64_t>(id.value), object);
}

/// Gives part 0 groups holding the given numbers of default zones.
inline void addGroupsToFirstPart(engine::Engine& engine, std::initializer_list<int> zonesPerGroup)
{
    auto& part = *engine.patch->parts[0];
    for (const int zones : zonesPerGroup)
    {
        auto group = std::make_unique<engine::Group>();
        for (int z = 0; z < zones; ++z)
            group->zones.push_back(std::make_unique<engine::Zone>());
        part.groups.push_back(std::move(group));
    }
}

// An engine whose serialization thread has been stopped: the test calls the loop's steps itself,
// acting as the serialization thread, and calls `renderBlock` as the audio thread.
struct ManualEngine
{
    ManualEngine()
    {
        engine = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
        controller().stop();
    }
    messaging::MessageController& controller() { return *engine->messageController; }

    // Registers the recording client without a serialization thread: the connection message stays
    // queued and unhandled.
    void attach(RecordingClient& client) { controller().registerClient(client.receiver()); }

    void dispatch(const std::string& encoded)
    {
        std::lock_guard guard(engine->engineMutex);
        messaging::client::dispatchClientMessage(encoded, *engine, controller());
    }

    std::unique_ptr<engine::Engine> engine;
};

/// Removes every queued client message and decodes each as the serialization thread would.
inline std::vector<tao::json::value> takeClientMessages(messaging::MessageController& c)
{
    std::vector<tao::json::value> out;
    std::lock_guard lock(c.inboundMutex);
    for (const auto& m : c.inboundQueue)
        out.push_back(messaging::client::decodeClientMessage(m));
    c.inboundQueue.clear();
    return out;
}
} // namespace klvn::test
