/*
 * Client messages that replace or write the whole engine state: the host-state restore (3),
 * saving the multi (4) and one part (5), and loading the user's start-up patch (134).
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). Paths travel as
 * UTF-8 texts.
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
/// 3: replaces the engine with a stored state text (the host-state restore). An empty text
/// installs the oldest of the controller's `preparedHostStates` instead: a state the plug-in
/// front has read on the host's thread already. Signals the controller's unstream condition when
/// it has finished, whether the load worked or not.
KLVN_CLIENT_MESSAGE(UnstreamEngineState, std::string);

/// 4: [path, save style]; writes the multi. Style 3 (SFZ export) is refused with a report.
KLVN_CLIENT_MESSAGE(SaveMulti, std::tuple<std::string, std::int32_t>);

/// 5: [path, part, save style]; a negative part is the selected part, a part above 15 is
/// ignored; style 3 exports the part as SFZ.
KLVN_CLIENT_MESSAGE(SavePart, std::tuple<std::string, std::int32_t, std::int32_t>);

/// 134: loads the user's start-up patch; when one is stored, empties the undo history, marks the
/// host's project as changed when the payload is true, and sends the full refresh.
KLVN_CLIENT_MESSAGE(ResetToStartupPatch, bool);

/// Operation of message 3. While a process call may run the load waits for the audio thread to
/// pause at a block boundary and finishes in a later pass; otherwise it finishes before this
/// returns.
void doUnstreamEngineState(const std::string& text, engine::Engine& engine,
                           MessageController& controller);
/// Operation of message 4.
void saveMultiOnSerialization(const SaveMulti::payload_t& request, engine::Engine& engine,
                              MessageController& controller);
/// Operation of message 5.
void savePartOnSerialization(const SavePart::payload_t& request, engine::Engine& engine,
                             MessageController& controller);
} // namespace klvn::messaging::client
