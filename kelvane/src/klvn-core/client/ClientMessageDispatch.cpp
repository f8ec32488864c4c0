/*
 * Takes one encoded client message to its handler: the bytes become an envelope, the envelope's id
 * picks a table entry, and that entry converts the payload and runs the operation. Decoding,
 * lookup and operation share one try block, so a failure in any of them ends in the same warning
 * and client report.
 */
#include "client/ClientMessageDispatch.h"

#include <algorithm>
#include <exception>
#include <source_location>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "messaging/MessageController.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
namespace
{
// The default argument for `where` is evaluated at the call, so the client is shown the catch
// clause in `dispatchClientMessage`, not the place that threw.
void reportDispatchFailure(MessageController& controller, const char* what,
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

void dispatchClientMessage(std::string_view encoded, engine::Engine& engine,
                           MessageController& controller) noexcept
{
    try
    {
        const tao::json::value envelope = decodeClientMessage(encoded);
        const std::int32_t id = clientMessageId(envelope);
        // Must precede the lookup, because `operator[]` on the array checks no bounds and a
        // negative id would become a huge index.
        if (id < 0 || id >= numClientToEngineMessages)
        {
            KLVN_LOG_WARNING(fmt::format("Dropping client message with unknown id {}", id));
            return;
        }
        clientMessageHandlers[static_cast<std::size_t>(id)](envelope, engine, controller);
    }
    catch (const std::exception& e)
    {
        reportDispatchFailure(controller, e.what());
    }
    catch (...)
    {
        reportDispatchFailure(controller, "unknown exception");
    }
}

} // namespace klvn::messaging::client
