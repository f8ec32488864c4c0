/*
 * The JSON form of `klvn::engine::GroupOutputInfo`: the "outputInfo" object of a group
 * document and element 1 of engine-to-client message 18.
 *
 *   {"amplitude", "pan", "velocitySensitivity", "tn", "muted", "osm", "procRouting", "prCon",
 *    "routeTo", "buCon", "hip", "pl", "pbu", "pbd", "mc", "glt", "grm", "glf", "pm", "np", "excg"}
 *   always, and "soloed" only when true.
 *
 * Enumerations are enumeration objects {"e": name} (inside a versioned read of a stream at or
 * below 0x20240803 the name is read from "engine::Group::<Enum>"):
 *   "osm" oversampling  0 "off", 1 "auto", 2 "on"          (unknown name: 2)
 *   "procRouting"       the routing names of json_records/ZoneOutputJson.h (unknown name: 0)
 *   "grm" glide rate    0 "time", 1 "rate"                 (unknown name: 0)
 *   "glf" glide from    0 "g", 1 "s"                       (unknown name: 0)
 *   "pm"  play mode     0 "p", 1 "m", 2 "l", 3 "pn"        (unknown name: 0)
 *   "np"  priority      0 "lat", 1 "hi", 2 "lo"            (unknown name: 0)
 * A value outside its list is written with the name of the fallback above ("on" for "osm").
 *
 * Reading, absent keys: "amplitude", "pan", "velocitySensitivity", "muted", "procRouting", "hip",
 * "pl" and "grm" stay as they were; "tn" 0, "soloed" false, "prCon" and "buCon" true, "mc" -1,
 * "pbu" 2, "pbd" -2, "glt" 0, "glf" "g", "pm" "p", "np" "lat", "excg" 0. An absent "osm" falls
 * back to the retired boolean "oversample": false gives "auto", true or absent "on". "routeTo" is
 * read with 32 bits and kept when it lies in -2..21; any other value, and an absent key, reads -1.
 *
 * Older streams, inside a versioned read only:
 *  - at or below 0x20261013 "pbd" held the downward range as a positive number: the value read
 *    (absent: 2) is negated;
 *  - below 0x20261004 an absent "glf" reads "s";
 *  - at or below 0x20260307 the retired texts "vpm" and "vpf" decide the play mode and the note
 *    priority, whatever "pm" and "np" say.
 *
 * A float member that reads as NaN or infinity takes its default instead.
 *
 * Failures: the errors of json_records/JsonRules.h. A failed read leaves the record exactly as it
 * was.
 *
 * Threads: any thread but the audio thread (they allocate); the name tables are constant.
 */
#pragma once

#include <cstdint>
#include <utility>

#include <tao/json/forward.hpp>

#include "json_records/OutputRecords.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
/// Streams at or below this version stored the group's downward pitch-bend range positive.
inline constexpr uint64_t lastStreamWithPositiveGroupPitchBendDown{0x20261013};
/// Streams below this version that leave out the glide source mean "s".
inline constexpr uint64_t firstStreamWithGlideFromDefaultG{0x20261004};
/// Streams at or below this version kept the play mode in the texts "vpm" and "vpf".
inline constexpr uint64_t lastStreamWithVoicePlayModeTexts{0x20260307};

void groupOutputInfoToJson(const engine::GroupOutputInfo& o, tao::json::value& v);
void groupOutputInfoFromJson(const tao::json::value& v, engine::GroupOutputInfo& o);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 18: [lead group present, the lead group's output or the defaults].
KLVN_ENGINE_TO_CLIENT_PAYLOAD(groupOutput, std::pair<bool, engine::GroupOutputInfo>);
} // namespace klvn::messaging::client

// Message payloads read the record through its reader, starting from the defaults.
namespace tao::json
{
template <> struct traits<klvn::engine::GroupOutputInfo>
{
    static klvn::engine::GroupOutputInfo as(const tao::json::value& v)
    {
        klvn::engine::GroupOutputInfo o;
        klvn::json::groupOutputInfoFromJson(v, o);
        return o;
    }
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::engine::GroupOutputInfo& o)
    {
        basic_value<Traits> out;
        klvn::json::groupOutputInfoToJson(o, out);
        v = std::move(out);
    }
};
} // namespace tao::json
