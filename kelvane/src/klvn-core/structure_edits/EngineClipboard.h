/*
 * The clipboard's send to the client, and the bound on the groups a paste or a new zone may
 * create.
 *
 * Threads: serialization thread, engine mutex held. Sends never throw; an encoding failure is
 * reported by the send itself ("JSON Streaming Error").
 */
#pragma once

#include <cstdint>

#include "engine/Clipboard.h"

namespace klvn::engine
{
class Engine;

/// Pastes and new zones create the groups up to the one they name; a group index at or above
/// this is refused before anything changes, so a hostile index cannot make the audio thread
/// link an unbounded number of groups.
inline constexpr std::int32_t maxGroupIndexForNewZones{1023};

/// Engine-to-client message 19: what the clipboard holds.
void sendClipboardTypeToClient(Engine& engine, Clipboard::ContentType type);
} // namespace klvn::engine
