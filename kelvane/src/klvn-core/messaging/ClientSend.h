/*
 * The send path to the client and the envelope encoding shared by both directions.
 *
 * An encoded message is the msgpack form of the object {"id": id, "object": payload}.
 *
 * `sendToClient` runs on the serialization thread (handlers, serial halves, audio-to-serial
 * records and the loop's own sends). It holds the controller's `clientMutex` while it encodes and
 * hands the bytes to the registered receiver. With no receiver registered only messages 0 and 1
 * are kept (encoded, in order, the newest within the controller's bounds) for the next client;
 * every other message is dropped. A failure to encode or deliver is reported as "JSON Streaming
 * Error" with the sender's source position, except for message 0 itself, whose failures are
 * dropped so that a report can never recurse.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include <tao/json/value.hpp>

#include "messaging/MessageController.h"
#include "protocol/EngineToClientMessageId.h"
#include "protocol/EngineToClientPayloads.h"
#include "protocol/PayloadConversion.h"

namespace klvn::messaging::client
{
/// Encodes {"id": id (signed), "object": payload} as msgpack.
std::string encodeEnvelope(std::int32_t id, const tao::json::value& object);

template <typename Payload> std::string encodeMessage(std::int32_t id, const Payload& payload)
{
    return encodeEnvelope(id, payloadToJson(payload));
}

namespace detail
{
void reportSendFailure(MessageController& controller, EngineToClientMessageId id, const char* what,
                       const std::source_location& where) noexcept;
}

/// Sends one engine-to-client message with any payload type that has a JSON form. Prefer the
/// checked form below, which ties the payload type to the id.
template <typename Payload>
void sendToClient(EngineToClientMessageId id, const Payload& payload, MessageController& controller,
                  std::source_location where = std::source_location::current()) noexcept
{
    const char* failure{nullptr};
    std::string failureText;
    try
    {
        std::lock_guard guard(controller.clientMutex);
        if (controller.clientCallback)
        {
            const auto encoded = encodeMessage(static_cast<std::int32_t>(id), payload);
            controller.clientCallback(encoded);
        }
        else if (isBufferedWithoutClient(id))
        {
            controller.bufferForNextClient(encodeMessage(static_cast<std::int32_t>(id), payload));
        }
    }
    catch (const std::exception& e)
    {
        try
        {
            failureText = e.what();
            failure = failureText.c_str();
        }
        catch (...)
        {
            failure = "exception while sending to the client";
        }
    }
    catch (...)
    {
        failure = "unknown exception while sending to the client";
    }
    if (failure && id != EngineToClientMessageId::userReport)
        detail::reportSendFailure(controller, id, failure, where);
}

/// The checked form: the payload must have the type `EngineToClientPayload<Id>` names.
template <EngineToClientMessageId Id>
void sendToClient(const EngineToClientPayload_t<Id>& payload, MessageController& controller,
                  std::source_location where = std::source_location::current()) noexcept
{
    sendToClient<EngineToClientPayload_t<Id>>(Id, payload, controller, where);
}

/// Engine-to-client message 21: a part and its 128-entry keyswitch state table.
void sendPerPartTableToClient(EngineToClientMessageId id, std::int16_t part,
                              const std::array<std::int32_t, 128>& table,
                              MessageController& controller);
/// Engine-to-client message 40: the SCL and KBM texts.
void sendTuningTextsToClient(EngineToClientMessageId id, const std::string& scl,
                             const std::string& kbm, MessageController& controller);
/// Engine-to-client messages 44 and 45: one text.
void sendStringToClient(EngineToClientMessageId id, const std::string& text,
                        MessageController& controller);
} // namespace klvn::messaging::client
