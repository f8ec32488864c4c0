/*
 * Decodes client envelopes and builds two client messages that are queued from this side. Both
 * queue functions encode a payload and hand the bytes to the controller, so these messages arrive
 * in the same form as a client's own.
 */
#include "messaging/ClientMessageCodec.h"

#include <tuple>

#include <tao/json/value.hpp>

#include "messaging/MessageController.h"
#include "protocol/MsgpackValueReader.h"

namespace klvn::messaging::client
{
tao::json::value decodeClientMessage(std::string_view encoded)
{
    return protocol::readMsgpackValue(encoded, maxNestingDepth);
}

std::int32_t clientMessageId(const tao::json::value& envelope)
{
    const auto& members = envelope.get_object();
    // A missing id is put through the same number conversion as a present one, so both fail with
    // the same kind of error. An envelope that is not an object has already thrown at get_object.
    static const tao::json::value absent{};
    const auto it = members.find("id");
    return payloadFromJson<std::int32_t>(it == members.end() ? absent : it->second);
}

void queueClientConnected(MessageController& controller)
{
    controller.queueMessageFromClient(
        encodeClientMessage(ClientToEngineMessageId::ClientConnected, true));
}

void queueWorkerErrorReport(MessageController& controller, std::int32_t severity,
                            std::string_view title, std::string_view message,
                            std::string_view location, std::int32_t line)
{
    // The order of the tuple is the order of the payload's elements: severity, title, message,
    // location, line.
    const auto report = std::make_tuple(severity, std::string(title), std::string(message),
                                        std::string(location), line);
    controller.queueMessageFromClient(
        encodeClientMessage(ClientToEngineMessageId::ReportErrorFromWorker, report));
}
} // namespace klvn::messaging::client
