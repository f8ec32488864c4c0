// What the tests of editor connections over a running engine share: a connection that records
// each message and hands it to the engine, and the lead zone's output records the engine sends.
#pragma once

#include <chrono>
#include <string>

#include "connector_test_support.h"
#include "engine/Engine.h"
#include "json_records/ZoneOutputJson.h"
#include "messaging/MessageController.h"
#include "messaging_test_support.h"

namespace klvn::test
{
struct EngineBoundConnection : RecordingConnection
{
    explicit EngineBoundConnection(messaging::MessageController& c) : controller(c) {}
    void clientSendToSerialization(std::string encoded) override
    {
        RecordingConnection::clientSendToSerialization(encoded);
        controller.queueMessageFromClient(encoded);
    }
    messaging::MessageController& controller;
};

/// Generous: the serialization thread may wait long for a core on a loaded machine.
inline constexpr std::chrono::seconds enginePatience{30};

inline std::string selectFirstZone()
{
    return envelope(ClientId::ApplySelectionActions,
                    tao::json::value::array({tao::json::value{{"p", 0}, {"g", 0}, {"z", 0}}}));
}

/// Waits until `count` output records of a present lead zone have arrived.
inline bool waitForLeadZoneOutputs(RecordingClient& client, std::size_t count)
{
    return client.waitFor(
        [&](const std::vector<ReceivedMessage>& all)
        {
            std::size_t n = 0;
            for (const auto& m : all)
                n += m.id == 17 && m.object.get_array().at(0) == tao::json::value(true);
            return n >= count;
        },
        enginePatience);
}

inline engine::Zone::ZoneOutputInfo latestLeadZoneOutput(RecordingClient& client)
{
    return client.withId(17).back().object.get_array().at(1).as<engine::Zone::ZoneOutputInfo>();
}
} // namespace klvn::test
