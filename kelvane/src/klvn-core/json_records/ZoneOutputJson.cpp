/*
 * Converts a zone's output record and its routing path to and from JSON. The writer leaves out
 * flags and routing that equal their defaults, so the reader sets those same defaults before it
 * looks for the keys; a default changed on one side must change on the other. Routing is stored by
 * name, and both directions go through the tables below.
 */
#include "json_records/ZoneOutputJson.h"
#include <tao/json/value.hpp>
#include "utils/NameTable.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "json_records/JsonRules.h"

namespace klvn::json
{
using ZoneOutput = engine::ZoneOutputInfo;

namespace
{
// A name's position is its path number. Reordering the entries would write another name for the
// same path, and changing a spelling would make documents that hold the old one read as 0.
constexpr std::array<std::string_view, 7> routingNames{
    "procRoute_linear", "procRoute_ser2", "procRoute_ser3",  "procRoute_par1",
    "procRoute_par2",   "procRoute_par3", "procRoute_bypass"};
constexpr std::array<std::string_view, 3> retiredParallelNames{"procRoete_par1", "procRoete_par2",
                                                               "procRoete_par3"};
constexpr std::string_view zoneRoutingQualifiedName{"engine::Zone::ProcRoutingPath"};
} // namespace

std::string_view procRoutingPathToName(int16_t path) noexcept
{
    return utils::nameInTable(routingNames, path, routingNames[0]);
}

int16_t procRoutingPathFromName(std::string_view name) noexcept
{
    if (const auto i = utils::indexInTable(routingNames, name))
        return static_cast<int16_t>(*i);
    // This table begins at path 3: "procRoete_par2" is found at index 1 and gives 3 + 1 = 4, the
    // path written today as "procRoute_par2".
    if (const auto i = utils::indexInTable(retiredParallelNames, name))
        return static_cast<int16_t>(3 + *i);
    return 0;
}

tao::json::value zoneProcRoutingPathToJson(int16_t path)
{
    return enumToJson(procRoutingPathToName(path));
}

int16_t zoneProcRoutingPathFromJson(const tao::json::value& v)
{
    return procRoutingPathFromName(enumNameFromJson(v, zoneRoutingQualifiedName));
}

void zoneOutputInfoToJson(tao::json::value& v, const ZoneOutput& o)
{
    // The assignment replaces whatever the value held, so it has to come before the optional
    // members are added.
    v = {{"amp", floatToJson(o.amplitude)}, {"pan", floatToJson(o.pan)}, {"to", o.routeTo}};
    addUnlessDefault(v, "prc", true, o.procRoutingConsistent);
    addUnlessDefault(v, "brc", true, o.busRoutingConsistent);
    if (o.procRouting != 0)
        v.try_emplace("prt", zoneProcRoutingPathToJson(o.procRouting));
    addUnlessDefault(v, "muted", false, o.muted);
}

void zoneOutputInfoFromJson(const tao::json::value& v, ZoneOutput& o)
{
    (void)v.get_object();
    // Read into a copy so that a document that fails part-way changes nothing.
    ZoneOutput r = o;
    if (const auto* amp = firstPresent(v, {"amp", "amplitude"}))
        r.amplitude = numberFromJson<float>(*amp);
    readIfPresent(v, "pan", r.pan);
    // Set before the read because the writer omits a false flag; otherwise a muted record would
    // stay muted after reading a document that has no "muted" key.
    r.muted = false;
    readBoolIfPresent(v, "muted", r.muted);
    r.procRoutingConsistent = true;
    readBoolIfPresent(v, "prc", r.procRoutingConsistent);
    r.procRouting = 0;
    if (const auto* path = firstPresent(v, {"prt", "procRouting"}))
        r.procRouting = zoneProcRoutingPathFromJson(*path);
    // The range is checked in 32 bits before narrowing: 65536 cut to 16 bits would be 0, a valid
    // route, whereas here it reads as -1.
    int32_t route = -1;
    if (const auto* to = firstPresent(v, {"to", "routeTo"}))
        route = numberFromJson<int32_t>(*to);
    r.routeTo = static_cast<int16_t>(route >= -2 && route <= 21 ? route : -1);
    r.busRoutingConsistent = true;
    readBoolIfPresent(v, "brc", r.busRoutingConsistent);
    // NaN or infinity (msgpack can carry them) would reach the voices: read as the defaults.
    if (!std::isfinite(r.amplitude))
        r.amplitude = 1.f;
    if (!std::isfinite(r.pan))
        r.pan = 0.f;
    o = r;
}
} // namespace klvn::json
