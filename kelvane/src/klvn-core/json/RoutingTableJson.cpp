/*
 * Reads and writes modulation routing tables, for voices and for groups, through templates over
 * the matrix configuration; the public overloads only choose that configuration. A table is an
 * array of rows, and an unused row is stored as an empty object. Reading a row starts from a
 * default one, fills in the keys found, repairs the depth, converts old voice rows and drops a
 * target that points past the table. Rows and tables are read into locals and moved into place at
 * the end, so an exception leaves the caller's data as it was.
 */
#include "json/RoutingTableJson.h"
#include <tao/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "json_records/JsonRules.h"
#include "json/MatrixMetadataJson.h"
#include "json_records/ParamMetaDataJson.h"
#include "json_records/StreamContext.h"

namespace klvn::json
{
using modulation::shared::fourCharCode;
using modulation::shared::RoutingExtraPayload;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

namespace
{
template <typename Id> tao::json::value optionalIdentifierToJson(const std::optional<Id>& id)
{
    // No identifier is written as an explicit null; the reader treats null and a missing key
    // alike.
    if (!id)
        return tao::json::null;
    if constexpr (std::is_same_v<Id, SourceIdentifier>)
        return sourceIdentifierToJson(*id);
    else
        return targetIdentifierToJson(*id);
}

/// Absent or null: none; otherwise a fresh identifier read from the object.
template <typename Id>
void readOptionalIdentifier(const tao::json::value& o, std::string_view key, std::optional<Id>& m)
{
    // Cleared before the lookup, so the old identifier never outlasts a document that does not
    // name one.
    m.reset();
    const auto* found = findMember(o, key);
    if (!found || found->is_null())
        return;
    Id id;
    if constexpr (std::is_same_v<Id, SourceIdentifier>)
        sourceIdentifierFromJson(*found, id);
    else
        targetIdentifierFromJson(*found, id);
    m = id;
}

/// Old zone rows: pitch-bend targets become tune targets on a log depth scale, and tune depths
/// were stored at half their present scale.
void upgradeLegacyTuneRow(TargetIdentifier& target, float& depth)
{
    const TargetIdentifier pitchBend{fourCharCode("zmap"), fourCharCode("pbrt"), 0};
    const TargetIdentifier tune{fourCharCode("samp"), fourCharCode("tune"), 0};
    if (target == pitchBend)
    {
        target = tune;
        const double d = depth;
        // The +1 keeps depth 0 at 0, and the sign is taken off for the logarithm and put back
        // below. A depth of 0.5 gives 12 * log2(2) / 96 = 0.125; a depth of -1 gives 12 * log2(3)
        // / 96, about 0.198, and so ends as -0.198.
        const double scaled = 12.0 * std::log2(2.0 * std::fabs(d) + 1.0) / 96.0;
        depth = static_cast<float>(std::clamp(std::copysign(scaled, d), -1.0, 1.0));
    }
    else if (target == tune)
    {
        // 0.3 becomes 0.6, while 0.7 would be 1.4 and is held at 1.
        depth = std::clamp(2.f * depth, -1.f, 1.f);
    }
}

template <typename Config>
tao::json::value
rowToJson(const typename nxa::basic_blocks::mod_matrix::RoutingTable<Config>::Routing& r)
{
    using Routing = typename nxa::basic_blocks::mod_matrix::RoutingTable<Config>::Routing;
    // A row equal to the default shrinks to an empty object, which the reader turns back into a
    // default row. A row that differs in any compared member is written with all its keys.
    if (r == Routing{})
        return tao::json::empty_object;

    tao::json::value v = tao::json::empty_object;
    v.try_emplace("active", r.active);
    v.try_emplace("source", optionalIdentifierToJson(r.source));
    v.try_emplace("sourceVia", optionalIdentifierToJson(r.sourceVia));
    v.try_emplace("target", optionalIdentifierToJson(r.target));
    // The curve is optional, so null stands for none and stays distinct from a curve numbered 0.
    if (r.curve)
        v.try_emplace("curve", static_cast<uint64_t>(*r.curve));
    else
        v.try_emplace("curve", tao::json::null);
    v.try_emplace("depth", floatToJson(r.depth));
    v.try_emplace("srcLMS", static_cast<int64_t>(r.sourceLagMS));
    v.try_emplace("srVLMS", static_cast<int64_t>(r.sourceViaLagMS));
    v.try_emplace("appm", static_cast<int64_t>(r.applicationMode));
    v.try_emplace("srcLE", r.sourceLagExp);
    v.try_emplace("srVLE", r.sourceViaLagExp);
    // The payload travels only within the process; a row written for any other reason has no such
    // key, and reading it back leaves the payload unset.
    if (streamContext().reason == StreamReason::IN_PROCESS)
    {
        if (r.extraPayload)
            v.try_emplace("extraPayload", routingExtraPayloadToJson(*r.extraPayload));
        else
            v.try_emplace("extraPayload", tao::json::null);
    }
    return v;
}

template <typename Config>
void readRow(const tao::json::value& v,
             typename nxa::basic_blocks::mod_matrix::RoutingTable<Config>::Routing& r)
{
    using Routing = typename nxa::basic_blocks::mod_matrix::RoutingTable<Config>::Routing;
    // Asking for the object comes before the reset, so a value of another kind throws while the
    // row is still untouched.
    const bool empty = v.get_object().empty();
    r = Routing{};
    // Most rows of a stored table are unused and stored empty: there is nothing to look up.
    if (empty)
        return;
    readBoolIfPresent(v, "active", r.active);
    readOptionalIdentifier(v, "source", r.source);
    readOptionalIdentifier(v, "sourceVia", r.sourceVia);
    readOptionalIdentifier(v, "target", r.target);
    if (const auto* curve = findMember(v, "curve"); curve && !curve->is_null())
        r.curve = numberFromJson<uint32_t>(*curve);
    readIfPresent(v, "depth", r.depth);
    if (const auto* extra = findMember(v, "extraPayload"); extra && !extra->is_null())
    {
        // Read from a default payload, because the row was just reset and has none of its own to
        // build on.
        RoutingExtraPayload payload;
        routingExtraPayloadFromJson(*extra, payload);
        r.extraPayload = std::move(payload);
    }
    readIfPresent(v, "srcLMS", r.sourceLagMS);
    readIfPresent(v, "srVLMS", r.sourceViaLagMS);
    readIfPresent(v, "appm", r.applicationMode);
    readBoolIfPresent(v, "srcLE", r.sourceLagExp);
    readBoolIfPresent(v, "srVLE", r.sourceViaLagExp);

    // A NaN or infinite depth would spread through every target the row reaches.
    r.depth = finiteOr(r.depth, 0.f);

    // Only voice rows are converted, and only inside a versioned read of an old enough stream. It
    // runs after the finite check, so the logarithm and the clamps work on an ordinary number.
    if constexpr (std::is_same_v<Config, voice::modulation::MatrixConfig>)
        if (r.target && isVersionedReadAtMost(lastStreamWithLegacyTuneRows))
            upgradeLegacyTuneRow(*r.target, r.depth);

    // Such a target names another row by its index. Valid indices end at maxRoutings - 1, so an
    // index equal to maxRoutings already loses its target; the rest of the row is kept.
    if (r.targetsRowDepth() && r.target->index >= Config::maxRoutings)
        r.target.reset();
}

template <typename Config>
void rowFromJson(const tao::json::value& v,
                 typename nxa::basic_blocks::mod_matrix::RoutingTable<Config>::Routing& r)
{
    // The row reader resets its target early and may throw later, so it works on this local and
    // the caller's row changes only on success.
    typename nxa::basic_blocks::mod_matrix::RoutingTable<Config>::Routing read;
    readRow<Config>(v, read);
    r = std::move(read);
}

template <typename Config>
tao::json::value tableToJson(const nxa::basic_blocks::mod_matrix::RoutingTable<Config>& t)
{
    tao::json::value routes = tao::json::empty_array;
    for (const auto& r : t.routes)
        routes.push_back(rowToJson<Config>(r));
    tao::json::value v = tao::json::empty_object;
    v.try_emplace("routes", std::move(routes));
    return v;
}

template <typename Config>
void tableFromJson(const tao::json::value& v,
                   nxa::basic_blocks::mod_matrix::RoutingTable<Config>& t)
{
    (void)v.get_object();
    // Starts as a table of default rows. Rows past the end of a short array therefore come out
    // unused instead of keeping old contents, and a document without "routes" empties the whole
    // table.
    nxa::basic_blocks::mod_matrix::RoutingTable<Config> read;
    if (const auto* routes = findMember(v, "routes"))
    {
        const auto& a = routes->get_array();
        // Surplus stored rows are ignored, not refused.
        const std::size_t n = std::min(a.size(), read.routes.size());
        for (std::size_t i = 0; i < n; ++i)
            readRow<Config>(a[i], read.routes[i]);
    }
    t = std::move(read);
}
} // namespace

tao::json::value routingToJson(const VoiceRouting& row)
{
    // The configuration is spelled out because the compiler cannot deduce it from a row type
    // nested inside the table template; the table overloads further down need no such help.
    return rowToJson<voice::modulation::MatrixConfig>(row);
}
tao::json::value routingToJson(const GroupRouting& row)
{
    return rowToJson<modulation::GroupMatrixConfig>(row);
}
void routingFromJson(const tao::json::value& v, VoiceRouting& row)
{
    rowFromJson<voice::modulation::MatrixConfig>(v, row);
}
void routingFromJson(const tao::json::value& v, GroupRouting& row)
{
    rowFromJson<modulation::GroupMatrixConfig>(v, row);
}

tao::json::value routingTableToJson(const voice::modulation::VoiceRoutingTable& table)
{
    return tableToJson(table);
}
tao::json::value routingTableToJson(const modulation::GroupRoutingTable& table)
{
    return tableToJson(table);
}
void routingTableFromJson(const tao::json::value& v, voice::modulation::VoiceRoutingTable& table)
{
    tableFromJson(v, table);
}
void routingTableFromJson(const tao::json::value& v, modulation::GroupRoutingTable& table)
{
    tableFromJson(v, table);
}

tao::json::value routingExtraPayloadToJson(const RoutingExtraPayload& p)
{
    tao::json::value fs = tao::json::empty_object;
    fs.try_emplace("hp", p.targetFS.hp);
    fs.try_emplace("ex", p.targetFS.ex);
    fs.try_emplace("ab", p.targetFS.ab);
    fs.try_emplace("ts", p.targetFS.ts);
    fs.try_emplace("nu", p.targetFS.nu);
    fs.try_emplace("mc", p.targetFS.mc);

    tao::json::value v = tao::json::empty_object;
    v.try_emplace("selC", p.selC);
    v.try_emplace("targetMetadata", paramMetaDataToJson(p.targetMetadata));
    v.try_emplace("targetBaseValue", floatToJson(p.targetBaseValue));
    v.try_emplace("targetFS", std::move(fs));
    return v;
}

void routingExtraPayloadFromJson(const tao::json::value& v, RoutingExtraPayload& p)
{
    (void)v.get_object();
    // Unlike a row, this begins as a copy of the current payload, so absent keys keep their
    // present values. Working on the copy also leaves the payload untouched if a later key throws.
    RoutingExtraPayload read = p;
    readBoolIfPresent(v, "selC", read.selC);
    if (const auto* md = findMember(v, "targetMetadata"))
        paramMetaDataFromJson(*md, read.targetMetadata);
    readIfPresent(v, "targetBaseValue", read.targetBaseValue);
    // NaN or infinity becomes 0, whether it came from the document or was already in the copy.
    read.targetBaseValue = finiteOr(read.targetBaseValue, 0.f);
    // Each flag is looked up on its own, so a partial object changes only the flags it names.
    if (const auto* fs = findMember(v, "targetFS"))
    {
        (void)fs->get_object();
        readBoolIfPresent(*fs, "hp", read.targetFS.hp);
        readBoolIfPresent(*fs, "ex", read.targetFS.ex);
        readBoolIfPresent(*fs, "ab", read.targetFS.ab);
        readBoolIfPresent(*fs, "ts", read.targetFS.ts);
        readBoolIfPresent(*fs, "nu", read.targetFS.nu);
        readBoolIfPresent(*fs, "mc", read.targetFS.mc);
    }
    p = std::move(read);
}
} // namespace klvn::json
