/*
 * The JSON form of `klvn::engine::GroupTriggerConditions`: the "triggerConditions" object of a
 * group document, the payload of engine-to-client message 20 and of client-to-engine message 48.
 *
 *   {"st": [4 x {"id": {"e": kind}, "args": [a, b]}], "ac": [4 booleans],
 *    "conj": [3 x {"e": conjunction}], "vcm": {"e": mode}, "sc": bool, "rcs": number,
 *    "opk": bool}
 *
 * Writing: "st", "ac" and "conj" together, only when some condition has a kind other than "n";
 * "vcm" only when not "on", "sc" only when false, "rcs" only when not exactly 5, "opk" only when
 * true. A default record is the empty object.
 *
 * Reading fills the record it is given:
 *  - "st" present: its first four elements (objects) set the conditions; an element's "id" (an
 *    enumeration object) sets the kind and its "args" (first two numbers) the arguments, absent
 *    ones keep theirs. "ac" and "conj", when present, set the flags and conjunctions from their
 *    first four and three elements.
 *  - "st" absent: the record has no conditions, which is how the writer stores that; the four
 *    conditions become ("n", 0, 0) and the flags and conjunctions their defaults (all true, all
 *    "a"), so that clearing the last condition is never lost when reading into a live record.
 *  - shorter arrays set what they hold and leave the rest; longer ones are read up to their count.
 *  - inside a versioned read of a stream at or below 0x20260927 the conjunctions are reset to "a".
 *  - "vcm" absent gives "on", "sc" true, "rcs" 5, "opk" false.
 *  - arguments that are not finite read as 0, others are held to +-1e6 (far beyond any key,
 *    controller, bend, set or position a condition uses), so that rounding them to integers is
 *    always defined; a release countdown that is not finite reads as 5.
 * Enumeration names come from "e" or, at stream versions up to 0x20240803, from the qualified
 * type name; an empty or unknown name reads as value 0. Wrong JSON kinds raise the errors of
 * json_records/JsonRules.h (std::bad_variant_access, std::logic_error for numbers); a failed read
 * leaves the record exactly as it was.
 *
 * Threads: any thread but the audio thread (they allocate); readers consult the calling thread's
 * stream context.
 */
#pragma once

#include <cstdint>

#include <tao/json/forward.hpp>

#include "json_records/GroupTriggerConditions.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
/// Streams at or below this version stored conjunctions that are no longer meaningful.
inline constexpr uint64_t lastStreamWithUnusedConjunctions{0x20260927};
/// Trigger arguments are held to this magnitude when read.
inline constexpr float maxTriggerArgument{1.0e6f};

/// Replaces `out` with the document.
void groupTriggerConditionsToJson(const engine::GroupTriggerConditions& c, tao::json::value& out);
tao::json::value groupTriggerConditionsToJson(const engine::GroupTriggerConditions& c);
void readGroupTriggerConditions(const tao::json::value& v, engine::GroupTriggerConditions& c);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 20: the lead group's trigger conditions.
KLVN_ENGINE_TO_CLIENT_PAYLOAD(groupTriggerConditions, engine::GroupTriggerConditions);
} // namespace klvn::messaging::client

// Message payloads read the record through its reader, starting from the record's defaults.
namespace tao::json
{
template <> struct traits<klvn::engine::GroupTriggerConditions>
{
    static klvn::engine::GroupTriggerConditions as(const tao::json::value& v)
    {
        klvn::engine::GroupTriggerConditions c;
        klvn::json::readGroupTriggerConditions(v, c);
        return c;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::engine::GroupTriggerConditions>
    static void assign(basic_value<Traits>& v, const Record& c)
    {
        v = klvn::json::groupTriggerConditionsToJson(c);
    }
};
} // namespace tao::json
