/*
 * Client messages: the envelope, the dispatcher and the handler table.
 *
 * A client message is the msgpack encoding of {"id": client-to-engine id 0..145, "object":
 * payload}. Senders (editor, plug-in shell, browser workers) encode on their own thread and hand
 * the bytes to `MessageController::queueMessageFromClient`; nothing is tied to a reply.
 *
 * `dispatchClientMessage` runs on the serialization thread only, holding the engine mutex. It
 * decodes the bytes (with UTF-8 checking, refusing leftover bytes, nesting deeper than
 * `maxNestingDepth` and sizes the input cannot hold), reads the id, and runs the handler table's
 * entry for it. Every exception raised while decoding or running a message is caught there,
 * logged on the "warnings" channel and reported to the client as an error; the message is
 * dropped and the thread goes on. An id outside 0..145 is logged and dropped without a report.
 *
 * The table is one mechanism: each message is a type with its id, its payload type and its
 * operation; the table entry reads "object", converts it with `payloadFromJson` and calls the
 * operation. Every id 0..145 has exactly one message type (checked when the table is built);
 * an operation whose subsystem is not built yet reports itself as not yet available.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tao/json/value.hpp>

#include "messaging/ClientMessageCodec.h"
#include "protocol/PayloadConversion.h"

namespace klvn::engine
{
class Engine;
}
namespace klvn::messaging
{
class MessageController;
}

namespace klvn::messaging::client
{

/// One entry of the handler table: (decoded envelope, engine, controller).
using ClientMessageHandler = void (*)(const tao::json::value& envelope, engine::Engine& engine,
                                      MessageController& controller);

extern const std::array<ClientMessageHandler, numClientToEngineMessages> clientMessageHandlers;

/// Serialization thread, engine mutex held: decodes, validates and runs one message; never
/// throws.
void dispatchClientMessage(std::string_view encoded, engine::Engine& engine,
                           MessageController& controller) noexcept;

/// The table entry of a message type `M` with `M::payload_t` and
/// `M::executeOnSerialization(const payload_t &, engine::Engine &, MessageController &)`.
template <typename M>
void runClientMessage(const tao::json::value& envelope, engine::Engine& engine,
                      MessageController& controller)
{
    const auto& members = envelope.get_object();
    static const tao::json::value absent{};
    const auto it = members.find("object");
    const auto payload =
        payloadFromJson<typename M::payload_t>(it == members.end() ? absent : it->second);
    M::executeOnSerialization(payload, engine, controller);
}
} // namespace klvn::messaging::client
