/*
 * Builds the msgpack envelope and offers plain functions over the templated send. Each named
 * sender packs its arguments into one payload and ends in sendToClient, which encodes and delivers
 * under clientMutex. When that fails, control comes back to reportSendFailure, which turns the
 * failure into an error report for the client.
 */
#include "messaging/ClientSend.h"
#include "messaging/CoreSends.h"
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

namespace klvn::messaging::client
{
std::string encodeEnvelope(std::int32_t id, const tao::json::value& object)
{
    const tao::json::value envelope{{"id", static_cast<std::int64_t>(id)}, {"object", object}};
    return tao::json::msgpack::to_string(envelope);
}

void detail::reportSendFailure(MessageController& controller, EngineToClientMessageId id,
                               const char* what, const std::source_location& where) noexcept
{
    (void)id;
    // Called after sendToClient has left the scope of its lock guard, so the report can take
    // clientMutex for its own send. File and line are those of the sender.
    controller.reportErrorToClient("JSON Streaming Error", what, where.file_name(),
                                   static_cast<std::int32_t>(where.line()));
}

void sendPerPartTableToClient(EngineToClientMessageId id, std::int16_t part,
                              const std::array<std::int32_t, 128>& table,
                              MessageController& controller)
{
    // This form takes the id at run time, so the compiler does not check the payload type against
    // it. No source position is passed on, so a failure is reported with the position of this
    // call.
    sendToClient(id, std::make_pair(part, table), controller);
}

void sendTuningTextsToClient(EngineToClientMessageId id, const std::string& scl,
                             const std::string& kbm, MessageController& controller)
{
    sendToClient(id, std::make_pair(scl, kbm), controller);
}

void sendStringToClient(EngineToClientMessageId id, const std::string& text,
                        MessageController& controller)
{
    sendToClient(id, text, controller);
}

void sendEngineStatusToClient(const EngineStatus& status, MessageController& controller,
                              std::source_location where) noexcept
{
    sendToClient<EngineToClientMessageId::engineStatus>(status, controller, where);
}

void sendUserReportToClient(const UserReport& report, MessageController& controller,
                            std::source_location where) noexcept
{
    sendToClient<EngineToClientMessageId::userReport>(report, controller, where);
}

void sendLongOperationStatusToClient(std::int32_t flag, std::string_view text,
                                     MessageController& controller, std::source_location where)
{
    // The text is copied into the payload before sendToClient is entered, so an allocation failure
    // in that copy reaches the caller instead of being reported to the client.
    sendToClient<EngineToClientMessageId::longOperationStatus>({flag, std::string(text)},
                                                               controller, where);
}

void sendLearnedNoteToClient(std::int16_t note, MessageController& controller,
                             std::source_location where) noexcept
{
    sendToClient<EngineToClientMessageId::learnedNote>(note, controller, where);
}

void sendMacroValueToClient(std::int16_t part, std::int16_t macro, float value,
                            MessageController& controller, std::source_location where) noexcept
{
    // The braces fill the payload type tied to the id by position. Part and macro have the same
    // type, so swapping them would still compile.
    sendToClient<EngineToClientMessageId::macroValue>({part, macro, value}, controller, where);
}
} // namespace klvn::messaging::client
