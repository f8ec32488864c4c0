// A stopped engine whose message controller collects what the browser workers queue, and a
// database folder of the test's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tao/json/value.hpp>

#include "../engine/engine_test_support.h"
#include "../support/sqlite_rows.h"
#include "messaging/ClientMessageCodec.h"

namespace klvn::test
{
struct QueuedMessage
{
    std::int32_t id;
    tao::json::value object;
};

struct BrowserFixture
{
    BrowserFixture()
    {
        engine->messageController->stop();
        takeMessages(); // whatever the engine's start queued
    }

    messaging::MessageController& controller() { return *engine->messageController; }

    /// Removes and decodes every message queued to the serialization thread so far.
    std::vector<QueuedMessage> takeMessages()
    {
        std::deque<std::string> taken;
        {
            std::lock_guard guard(controller().inboundMutex);
            taken.swap(controller().inboundQueue);
        }
        std::vector<QueuedMessage> messages;
        for (const auto& encoded : taken)
        {
            const auto envelope = messaging::client::decodeClientMessage(encoded);
            messages.push_back(
                {messaging::client::clientMessageId(envelope), envelope.get_object().at("object")});
        }
        return messages;
    }

    /// The payloads of the queued messages with the id, in order.
    std::vector<tao::json::value> payloadsWithId(const std::vector<QueuedMessage>& messages,
                                                 std::int32_t id)
    {
        std::vector<tao::json::value> payloads;
        for (const auto& m : messages)
            if (m.id == id)
                payloads.push_back(m.object);
        return payloads;
    }

    /// The titles of the error reports (client message 132) among the messages.
    std::vector<std::string> reportTitles(const std::vector<QueuedMessage>& messages)
    {
        std::vector<std::string> titles;
        for (const auto& payload : payloadsWithId(messages, 132))
            titles.push_back(payload.get_array().at(1).get_string());
        return titles;
    }

    std::filesystem::path databaseFile() const { return folder.path / "KLVNBrowser.db"; }

    klvn::testing::TempDir sandbox;
    std::unique_ptr<engine::Engine> engine{
        std::make_unique<engine::Engine>(sandboxedServices(sandbox.path))};
    klvn::testing::TempDir folder;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
} // namespace klvn::test
