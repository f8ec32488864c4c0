/*
 * Answers connection, refresh, host and error-report messages by passing them straight on to the
 * engine or the controller. The exception is the round-trip probe, which chains callback pairs
 * through the audio thread and replies from the last one.
 */
#include "client/ConnectionMessages.h"

#include "engine/Engine.h"
#include "messaging/MessageController.h"
#include "messaging/ClientSend.h"

namespace klvn::messaging::client
{
void ClientConnected::executeOnSerialization(const payload_t&, engine::Engine& engine,
                                             MessageController&)
{
    engine.sendFullRefreshToClient();
}

void RequestFullRefresh::executeOnSerialization(const payload_t& refresh, engine::Engine& engine,
                                                MessageController&)
{
    if (refresh)
        engine.sendFullRefreshToClient();
}

void HostCallbackRequest::executeOnSerialization(const payload_t& mask, engine::Engine&,
                                                 MessageController& controller)
{
    if (controller.hostRequestHook)
        controller.hostRequestHook(mask);
}

void ReportErrorFromWorker::executeOnSerialization(const payload_t& report, engine::Engine&,
                                                   MessageController& controller)
{
    // The bindings are positional and must follow the order of the payload tuple: both integers
    // and all three strings would still compile if swapped.
    const auto& [severity, title, message, location, line] = report;
    controller.reportToClient(severity, title, message, location, line);
}

void ReplyAfterAudioTrips::executeOnSerialization(const payload_t& number, engine::Engine&,
                                                  MessageController& controller)
{
    replyAfterAudioTrips(number, 2, controller);
}

// The lambda may run after this call has returned, so number and count are captured by value; the
// controller is captured by reference and must outlive the pair. With number 7 and two trips, the
// first serial half posts again with one trip and the second sends 7. The count is tested after a
// trip, so 0 or less still makes one.
void replyAfterAudioTrips(std::int64_t number, std::int32_t trips, MessageController& controller)
{
    // Each trip is a fresh pair: the record whose serial half is running goes back to the free
    // list when that half returns, so it must not be queued again from inside it.
    controller.postAudioAndReplyCallbacksUnlocked(
        {},
        [number, trips, &controller](const engine::Engine&)
        {
            if (trips <= 1)
                sendToClient<EngineToClientMessageId::audioTripsReply>(number, controller);
            else
                replyAfterAudioTrips(number, trips - 1, controller);
        });
}
void NoOpNumber::executeOnSerialization(const payload_t&, engine::Engine&, MessageController&) {}

} // namespace klvn::messaging::client
