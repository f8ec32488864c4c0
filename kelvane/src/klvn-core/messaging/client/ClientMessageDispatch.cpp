/*
 * Turns an encoded client message into a call of its handler, and lets the engine side queue
 * messages of its own in the same form. The bytes are decoded to a JSON envelope, the envelope's
 * id picks an entry of the handler table, and that handler gets the whole envelope. Decoding, id
 * lookup and handlers may all throw; dispatch is where this ends, in a report to the client.
 */
#include "messaging/client/ClientMessageDispatch.h"

#include <algorithm>
#include <exception>
#include <source_location>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <tao/json/events/to_value.hpp>
#include <tao/json/msgpack.hpp>

#include "json/bounded_value_builder.h"
#include "messaging/MessageController.h"
#include "utils/logging.h"

namespace klvn::messaging::client
{
namespace
{
// The default argument is evaluated at the call, so the report names the catch block in dispatch,
// not the place that threw.
void reportDispatchFailure(MessageController &controller, const char *what,
                           std::source_location where = std::source_location::current()) noexcept
{
    try
    {
        KLVN_LOG_WARNING(fmt::format("Client message failed: {}", what));
        controller.reportToClient(0, "Client Message Error", what, where.file_name(),
                                  static_cast<std::int32_t>(where.line()));
    }
    catch (...)
    {
        // Out of memory while reporting: nothing more can be done, and the loop must go on.
    }
}
} // namespace

tao::json::value decodeClientMessage(std::string_view encoded)
{
    json::BoundedValueBuilder consumer(maxNestingDepth, "msgpack");
    tao::json::msgpack::events::from_string(consumer, encoded.data(), encoded.size());
    // A member is not moved implicitly on return; without std::move the whole tree would be
    // copied.
    return std::move(consumer.value);
}

std::int32_t clientMessageId(const tao::json::value &envelope)
{
    const auto &members = envelope.get_object();
    // A missing id goes through the same conversion as a present one, and a named object lets the
    // conditional yield a reference without copying.
    static const tao::json::value absent{};
    const auto it = members.find("id");
    return payloadFromJson<std::int32_t>(it == members.end() ? absent : it->second);
}

void dispatchClientMessage(std::string_view encoded, engine::Engine &engine, MessageController &controller) noexcept
{
    try
    {
        const tao::json::value envelope = decodeClientMessage(encoded);
        const std::int32_t id = clientMessageId(envelope);
        // The table lookup below is unchecked, so -1 or an id equal to the table size must stop
        // here; it is logged but not reported to the client.
        if (id < 0 || id >= numClientToEngineMessages)
        {
            KLVN_LOG_WARNING(fmt::format("Dropping client message with unknown id {}", id));
            return;
        }
        clientMessageHandlers[static_cast<std::size_t>(id)](envelope, engine, controller);
    }
    catch (const std::exception &e)
    {
        reportDispatchFailure(controller, e.what());
    }
    catch (...)
    {
        reportDispatchFailure(controller, "unknown exception");
    }
}

void queueClientConnected(MessageController &controller)
{
    controller.queueMessageFromClient(encodeClientMessage(0, true));
}

void queueWorkerErrorReport(MessageController &controller, std::int32_t severity, std::string_view title,
                            std::string_view message, std::string_view location, std::int32_t line)
{
    // The order of the elements is the payload layout that the handler of id 132 has to read.
    const auto report = std::make_tuple(severity, std::string(title), std::string(message), std::string(location), line);
    controller.queueMessageFromClient(encodeClientMessage(132, report));
}
} // namespace klvn::messaging::client
