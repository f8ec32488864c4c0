/*
 * The JSON form of `klvn::engine::Macro`: one macro object {"p", "i", "v", "md", "st", "nm"},
 * the 16-macro "macros" array of a part document, and the payload of engine-to-client message 35
 * (part, index, macro).
 *
 * Writing leaves out what equals its default: "md" for a unipolar macro, "st" for a continuous
 * one, "nm" for the default name of the macro's index. Reading overwrites only what the object
 * carries; the mode comes from "md" (or the legacy "bp" flag), steps below 2 read as 0 and above
 * 257 as 257, and an absent name is the default name of the index. The value is kept within the
 * mode's range (-1..1 bipolar, 0..1 unipolar, 0 or 1 toggle, whatever was read or kept); a value
 * that is not finite reads as 0.
 *
 * Threads: pure functions over the records given; they allocate, so never on the audio thread.
 * Readers consult the calling thread's stream context for the legacy enumeration key. Failures
 * are exceptions (a wrong JSON type, or a number conversion error); a macro keeps what was read
 * before the failure.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include <tao/json/forward.hpp>

#include "json_records/Macro.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
/// The stream name of a macro mode: "unipolar", "bipolar" or "toggle".
std::string_view macroModeName(engine::Macro::Mode mode) noexcept;
/// The mode with that stream name; unipolar for any other name.
engine::Macro::Mode macroModeFromName(std::string_view name) noexcept;

tao::json::value macroToJson(const engine::Macro& macro);
void macroFromJson(const tao::json::value& v, engine::Macro& macro);

using PartMacros = std::array<engine::Macro, 16>;
/// Exactly 16 macro objects, macro 0 first.
tao::json::value macrosToJson(const PartMacros& macros);
/// The value must be an array; its first 16 elements are read into macros 0..15, further ones
/// are ignored and macros beyond a shorter array stay as they are.
void macrosFromJson(const tao::json::value& v, PartMacros& macros);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 35: one macro's full state.
KLVN_ENGINE_TO_CLIENT_PAYLOAD(macroFullState,
                              std::tuple<std::int16_t, std::int16_t, engine::Macro>);
} // namespace klvn::messaging::client

namespace tao::json
{
template <> struct traits<klvn::engine::Macro>
{
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits, typename Record = klvn::engine::Macro>
    static void assign(basic_value<Traits>& v, const Record& m)
    {
        v = klvn::json::macroToJson(m);
    }

    template <template <typename...> class Traits>
    static void to(const basic_value<Traits>& v, klvn::engine::Macro& m)
    {
        klvn::json::macroFromJson(v, m);
    }
};
} // namespace tao::json
