/*
 * The JSON form of `klvn::engine::ZoneOutputInfo`: the "outputInfo" object of a zone
 * document and element 1 of engine-to-client message 17, and the stream names of the processor
 * routing path that zones and groups share.
 *
 *   {"amp", "pan", "to"} always; "prc" and "brc" only when false, "prt" only when not 0 (as
 *   {"e": name}), "muted" only when true. A default record writes {"amp": 1, "pan": 0, "to": -1}.
 *
 * Reading: "amp" (else "amplitude") and "pan" stay as they were when absent; "muted" reads false,
 * "prc" and "brc" true, "prt" (else "procRouting") 0 when absent. "to" (else "routeTo") is read
 * with 32 bits and kept when it lies in -2..21; any other value, and an absent key, reads -1.
 * Inside a versioned read of a stream at or below 0x20240803 the routing name is taken from the
 * key "engine::Zone::ProcRoutingPath" instead of "e".
 *
 * An "amp" or "pan" that reads as NaN or infinity gives 1 or 0.
 *
 * Failures: the errors of json_records/JsonRules.h (a non-object record or enumeration object, a
 * non-boolean flag: std::bad_variant_access; a non-number: std::logic_error; a name that is not
 * text: std::logic_error). A failed read leaves the record exactly as it was.
 *
 * Threads: any thread but the audio thread (they allocate); the name tables are constant.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include <tao/json/forward.hpp>

#include "json_records/OutputRecords.h"
#include "protocol/EngineToClientPayloads.h"

namespace klvn::json
{
/// Processor routing paths: 0 "procRoute_linear", 1 "procRoute_ser2", 2 "procRoute_ser3",
/// 3 "procRoute_par1", 4 "procRoute_par2", 5 "procRoute_par3", 6 "procRoute_bypass"; a value
/// outside 0..6 is named "procRoute_linear".
std::string_view procRoutingPathToName(int16_t path) noexcept;
/// The path named `name`; the retired spellings "procRoete_par1".."procRoete_par3" read as 3..5,
/// and any other unknown name, the empty one included, reads 0.
int16_t procRoutingPathFromName(std::string_view name) noexcept;

/// The enumeration object {"e": name} of a zone's processor routing.
tao::json::value zoneProcRoutingPathToJson(int16_t path);
/// Reads a zone's processor routing from its enumeration object (must be an object).
int16_t zoneProcRoutingPathFromJson(const tao::json::value& v);

void zoneOutputInfoToJson(tao::json::value& v, const engine::ZoneOutputInfo& o);
void zoneOutputInfoFromJson(const tao::json::value& v, engine::ZoneOutputInfo& o);
} // namespace klvn::json

namespace klvn::messaging::client
{
/// Engine-to-client message 17: [lead zone present, the lead zone's output or the defaults].
KLVN_ENGINE_TO_CLIENT_PAYLOAD(zoneOutput, std::pair<bool, engine::ZoneOutputInfo>);
} // namespace klvn::messaging::client

// Message payloads read the record through its reader, starting from the defaults.
namespace tao::json
{
template <> struct traits<klvn::engine::ZoneOutputInfo>
{
    static klvn::engine::ZoneOutputInfo as(const tao::json::value& v)
    {
        klvn::engine::ZoneOutputInfo o;
        klvn::json::zoneOutputInfoFromJson(v, o);
        return o;
    }
    template <template <typename...> class Traits>
    static void assign(basic_value<Traits>& v, const klvn::engine::ZoneOutputInfo& o)
    {
        basic_value<Traits> out;
        klvn::json::zoneOutputInfoToJson(out, o);
        v = std::move(out);
    }
};
} // namespace tao::json
