/*
 * The messaging core's own engine-to-client sends, as plain functions so that the engine and the
 * controller send them without compiling the JSON conversions. Each encodes through the checked
 * `sendToClient` in ClientSend.cpp, under the same rules: serialization thread, never throws, an
 * encoding failure is reported as "JSON Streaming Error" at the caller's source position.
 */
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "protocol/EngineToClientPayloads.h"

namespace klvn::messaging
{
class MessageController;
}

namespace klvn::messaging::client
{
/// Engine-to-client message 4.
void sendEngineStatusToClient(
    const EngineStatus& status, MessageController& controller,
    std::source_location where = std::source_location::current()) noexcept;
/// The user report message; its own failures are dropped (see `sendToClient`).
void sendUserReportToClient(const UserReport& report, MessageController& controller,
                            std::source_location where = std::source_location::current()) noexcept;
/// The long-operation status: a flag and a text. Throws only when copying the text fails.
void sendLongOperationStatusToClient(std::int32_t flag, std::string_view text,
                                     MessageController& controller,
                                     std::source_location where = std::source_location::current());
/// A note the engine learned from incoming MIDI.
void sendLearnedNoteToClient(std::int16_t note, MessageController& controller,
                             std::source_location where = std::source_location::current()) noexcept;
/// One macro's current value.
void sendMacroValueToClient(std::int16_t part, std::int16_t macro, float value,
                            MessageController& controller,
                            std::source_location where = std::source_location::current()) noexcept;

/// Queued by `registerClient`: client message 0 with the payload true.
void queueClientConnected(MessageController& controller);
/// Queued by `queueErrorReportFromWorker`: client message 132 with (severity, title, message,
/// location, line).
void queueWorkerErrorReport(MessageController& controller, std::int32_t severity,
                            std::string_view title, std::string_view message,
                            std::string_view location, std::int32_t line);
} // namespace klvn::messaging::client
