/*
 * JSON forms of the modulation routing tables of zones (voice matrix) and groups (group matrix),
 * of their rows and of a row's editor-only extra payload.
 *
 * Table: {"routes": [the 18 rows in row order]}.
 * Row: {} when every member is at its default (so a row whose lag, lag shape or application mode
 * was set before any endpoint was picked keeps them); otherwise "active", "source", "sourceVia",
 * "target" (identifier objects of json/MatrixMetadataJson.h, or null), "curve" (unsigned, or
 * null), "depth", "srcLMS", "srVLMS", "appm", "srcLE", "srVLE", and, only when the stream reason
 * is IN_PROCESS, "extraPayload" (object, or null). Documents streamed for a multi, a part or the
 * host state never carry the extra payload.
 * Extra payload: {"selC", "targetMetadata" (json/ParamMetaDataJson.h), "targetBaseValue",
 * "targetFS": {"hp", "ex", "ab", "ts", "nu", "mc"}}, always with every key.
 *
 * Reading starts from the default row or table: absent keys take the defaults, null endpoints,
 * curve and extra payload stay absent, identifier keys absent read as 0, "routes" elements past
 * the 18th are ignored and missing ones leave default rows. Then:
 *  - zone rows only, inside a versioned read of a stream at or below 0x20260912: a target
 *    {'zmap','pbrt',0} becomes {'samp','tune',0} with depth sign(d) * 12 * log2(2|d| + 1) / 96,
 *    and a {'samp','tune',0} target's depth is doubled, both clamped to -1 ... 1;
 *  - a depth or target base value that is not finite reads as 0;
 *  - a row-depth target (group code 'self' for zones, 'gelf' for groups) whose index names no
 *    row is dropped, since the matrix would use the index to address a row.
 * Identifiers the matrix does not know are kept; the owners drop such rows after loading.
 *
 * Failures raise the errors of json/JsonRules.h (a table, row, identifier, extra payload or
 * "targetFS" that is not an object, and "routes" that is not an array, raise
 * std::bad_variant_access). The record given to a reader is changed only when the whole value
 * was read, so a failed read leaves it as it was.
 *
 * Threads: serialization thread and the editor's thread; never the audio thread (allocates).
 */
#pragma once

#include <cstdint>

#include <tao/json/forward.hpp>

#include "protocol/EngineToClientPayloads.h"
#include "modulation/GroupMatrixConfig.h"
#include "modulation/RoutingExtraPayload.h"
#include "voice/modulation/MatrixConfig.h"

namespace klvn::json
{
using VoiceRouting = voice::modulation::VoiceRoutingTable::Routing;
using GroupRouting = modulation::GroupRoutingTable::Routing;

/// Zone rows of streams at or below this version targeted pitch bend and held half the tune depth.
inline constexpr uint64_t lastStreamWithLegacyTuneRows{0x20260912};

tao::json::value routingToJson(const VoiceRouting& row);
tao::json::value routingToJson(const GroupRouting& row);
void routingFromJson(const tao::json::value& v, VoiceRouting& row);
void routingFromJson(const tao::json::value& v, GroupRouting& row);

tao::json::value routingTableToJson(const voice::modulation::VoiceRoutingTable& table);
tao::json::value routingTableToJson(const modulation::GroupRoutingTable& table);
void routingTableFromJson(const tao::json::value& v, voice::modulation::VoiceRoutingTable& table);
void routingTableFromJson(const tao::json::value& v, modulation::GroupRoutingTable& table);

tao::json::value routingExtraPayloadToJson(const modulation::shared::RoutingExtraPayload& p);
/// Reads the present keys into `p`; callers pass a fresh record.
void routingExtraPayloadFromJson(const tao::json::value& v,
                                 modulation::shared::RoutingExtraPayload& p);
} // namespace klvn::json

// Payloads convert rows and tables through the value model: a payload reader starts from the
// default row or table and reads the object with the rules above.
namespace klvn::json::detail
{
template <typename Record> struct RoutingValueTraits
{
    static Record as(const tao::json::value& v)
    {
        Record r;
        if constexpr (requires { r.routes; })
            routingTableFromJson(v, r);
        else
            routingFromJson(v, r);
        return r;
    }
    static void assign(tao::json::value& v, const Record& r)
    {
        if constexpr (requires { r.routes; })
            v = routingTableToJson(r);
        else
            v = routingToJson(r);
    }
};
} // namespace klvn::json::detail

namespace klvn::messaging::client
{
/// Engine-to-client 11 and 13: the lead zone's (group's) routing table, {"routes": [18 rows]}.
KLVN_ENGINE_TO_CLIENT_PAYLOAD(zoneRoutingTable, voice::modulation::VoiceRoutingTable);
KLVN_ENGINE_TO_CLIENT_PAYLOAD(groupRoutingTable, modulation::GroupRoutingTable);
} // namespace klvn::messaging::client

namespace tao::json
{
template <>
struct traits<klvn::json::VoiceRouting>
    : klvn::json::detail::RoutingValueTraits<klvn::json::VoiceRouting>
{
};
template <>
struct traits<klvn::json::GroupRouting>
    : klvn::json::detail::RoutingValueTraits<klvn::json::GroupRouting>
{
};
template <>
struct traits<klvn::voice::modulation::VoiceRoutingTable>
    : klvn::json::detail::RoutingValueTraits<klvn::voice::modulation::VoiceRoutingTable>
{
};
template <>
struct traits<klvn::modulation::GroupRoutingTable>
    : klvn::json::detail::RoutingValueTraits<klvn::modulation::GroupRoutingTable>
{
};
} // namespace tao::json
