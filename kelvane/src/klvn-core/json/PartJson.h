/*
 * The stored form of one whole part: "config", "names", "macros" (16, held by the engine for the
 * part's slot), "groups" (one group document each) and "partEffectStorage" (its four effect
 * slots); when the thread streams for a part file
 * (reason PART) also "streamingVersion" and "streamedForPart", under which the part is read back
 * as a versioned read of that version.
 *
 * Threads: the caller's, under its stream context. The reader replaces the part's groups and so
 * runs only while the audio thread does not render the part.
 */
#pragma once

#include <tao/json/forward.hpp>

namespace klvn::engine
{
class Part;
}

namespace klvn::json
{
tao::json::value partToJson(const engine::Part& part);
/// Destroys the part's groups first, then reads configuration (the MIDI channel is kept when
/// the reason is PART), names, macros (into the engine's macros of the part's slot), effect slots
/// (reset first when stored) and groups, then rebuilds the part's effects from the slots and
/// re-derives its channel, keyswitch and round-robin state (`Part::initializeAfterUnstream`). A
/// failure leaves the part as far as it was read.
void partFromJson(const tao::json::value& v, engine::Part& part);
} // namespace klvn::json
