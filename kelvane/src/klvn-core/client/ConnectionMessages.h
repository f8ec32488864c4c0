/*
 * Client messages that need only the engine's messaging side: connection and refresh requests,
 * host requests, the numeric no-op, worker error reports and the audio round-trip probe.
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h).
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "client/ClientMessageDeclaration.h"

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
/// 0: queued by the controller when a client registers; answers with the full refresh. The
/// boolean payload is a placeholder.
KLVN_CLIENT_MESSAGE(ClientConnected, bool);

/// 2: true sends the full refresh; false does nothing.
KLVN_CLIENT_MESSAGE(RequestFullRefresh, bool);

/// 116: hands the request mask to the plug-in's `hostRequestHook`, when one is installed.
KLVN_CLIENT_MESSAGE(HostCallbackRequest, std::uint64_t);

/// 125: the payload must be a number; nothing else happens.
KLVN_CLIENT_MESSAGE(NoOpNumber, double);

/// 132: a report queued by a worker thread, forwarded unchanged to `reportToClient`.
KLVN_CLIENT_MESSAGE(ReportErrorFromWorker,
                    std::tuple<std::int32_t, std::string, std::string, std::string, std::int32_t>);

/// 145: answers with engine-to-client message 46 carrying the number once the audio thread has
/// passed two block boundaries since the request (at once while audio is not running), so the
/// client knows everything it sent before has reached the audio thread.
KLVN_CLIENT_MESSAGE(ReplyAfterAudioTrips, std::int64_t);

/// Posts a kind-1 pair with an empty audio half; its serial half sends message 46 when `trips` is
/// 1 and otherwise posts a fresh pair with one trip fewer. Serialization thread.
void replyAfterAudioTrips(std::int64_t number, std::int32_t trips, MessageController& controller);
} // namespace klvn::messaging::client
