/*
 * The JSON form of `klvn::engine::Part::PartConfiguration`: the "config" object of a part
 * document, the configuration in engine-to-client message 24 and client-to-engine message 121.
 *
 *   {"mbr", "mps", "a", "c", "m", "s", "pv", "nexg", "dks", "rt", "lv", "pan", "xps", "tun", "f12"}
 *
 * Writing: every key, except "dks" (only when not -1) and "f12" (only when true). Integers as
 * signed integers, floats as doubles. The reserved and muted-by-solo members are not streamed.
 *
 * Reading sets every streamed member; an absent key gives: "mbr" 24, "mps" 0, "a" true, "c" -1,
 * "m" false, "s" false, "pv" 0, "nexg" 0, "dks" -1, "rt" -1, "lv" 1, "pan" 0, "xps" 0, "tun" 0,
 * "f12" false. Under the stream reason PART the MIDI channel is not taken from the document at
 * all: a part file loaded into a slot keeps the slot's channel.
 *
 * Values that the engine and the audio thread would use as indices are checked as they are read
 * and a value outside its range reads as the member's default: "c" outside -1..15 gives -1
 * (except the retired sentinels -2 and -3 inside a versioned read of a stream at or below
 * 0x20260520, which the engine reader maps to its omni flavour), "dks" outside -1..127 gives -1,
 * "rt" outside -1..20 gives -1. Level, pan and tuning that are not finite read as 1, 0 and 0.
 *
 * Wrong JSON kinds raise the errors of json/JsonRules.h (std::bad_variant_access for a
 * non-object or a non-boolean flag, std::logic_error for a non-number); a failed read leaves the
 * configuration exactly as it was.
 *
 * Threads: any thread but the audio thread (they allocate); the reader consults the calling
 * thread's stream context for the reason and the version.
 */
#pragma once

#include <cstdint>
#include <utility>

#include <tao/json/forward.hpp>

#include "engine/Part.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
/// Streams at or below this version may hold the part channels -2 (MPE) and -3
/// (channel/octave), which the engine reader converts after reading.
inline constexpr uint64_t lastStreamWithChannelSentinels{0x20260520};

tao::json::value partConfigurationToJson(const engine::Part::PartConfiguration& c);
void partConfigurationFromJson(const tao::json::value& v, engine::Part::PartConfiguration& c);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 24: [part, configuration].
KLVN_ENGINE_TO_CLIENT_PAYLOAD(partConfiguration,
                              std::pair<std::int16_t, engine::Part::PartConfiguration>);
} // namespace klvn::messaging::client

// Message payloads read the record through its reader, starting from the record's defaults.
namespace tao::json
{
template <> struct traits<klvn::engine::Part::PartConfiguration>
{
    static klvn::engine::Part::PartConfiguration as(const tao::json::value& v)
    {
        klvn::engine::Part::PartConfiguration c;
        klvn::json::partConfigurationFromJson(v, c);
        return c;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::engine::Part::PartConfiguration>
    static void assign(basic_value<Traits>& v, const Record& c)
    {
        v = klvn::json::partConfigurationToJson(c);
    }
};
} // namespace tao::json
