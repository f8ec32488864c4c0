/*
 * The client message envelope: the msgpack encoding of {"id": client-to-engine id 0..145,
 * "object": payload}. Senders (editor, plug-in shell, browser workers) encode on their own thread
 * and hand the bytes to `MessageController::queueMessageFromClient`; the serialization thread
 * decodes them (with UTF-8 checking, refusing leftover bytes, nesting deeper than
 * `maxNestingDepth` and sizes the input cannot hold) before the handler table runs them.
 *
 * Threads: any; every function allocates, so none runs on the audio thread.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tao/json/forward.hpp>

#include "messaging/ClientSend.h"
#include "messaging/CoreSends.h"
#include "protocol/ClientToEngineMessageId.h"

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::messaging::client
{
/// Deeper nesting than any payload uses is refused before it can exhaust the stack.
inline constexpr std::size_t maxNestingDepth{64};

/// Decodes one encoded message. Throws the msgpack reader's parse error (std::runtime_error) for
/// empty, malformed or over-long input.
tao::json::value decodeClientMessage(std::string_view encoded);

/// The envelope's "id" as a 32-bit signed int: the low 32 bits of an integer, a double truncated
/// toward zero. Throws as the number conversion does (an absent id is 'uninitialized').
std::int32_t clientMessageId(const tao::json::value& envelope);

/// Encodes a client message with any payload the conversions can write. The queued client
/// messages the controller itself sends are in CoreSends.h.
template <typename Payload>
std::string encodeClientMessage(ClientToEngineMessageId id, const Payload& payload)
{
    return encodeMessage(static_cast<std::int32_t>(id), payload);
}

} // namespace klvn::messaging::client
