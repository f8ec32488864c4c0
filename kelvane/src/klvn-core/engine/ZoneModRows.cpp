// The load check of a zone's voice-matrix rows: rows naming endpoints or curves that the engine
// does not know are reset, so that no stale identifier reaches a voice's matrix. And the zone's
// sounding voices when its rows are put in another order: each voice's matrix follows the rows it
// was bound from.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>

#include "engine/Engine.h"
#include "engine/Zone.h"
#include "modulation/ModulationCurves.h"
#include "utils/Logging.h"
#include "voice/Voice.h"
#include "voice/modulation/MatrixEndpoints.h"

namespace klvn::engine
{
int32_t Zone::clearModRowsWithUnknownEndpoints(const Engine& engine)
{
    const auto& curves = modulation::ModulationCurves::registry().functions;
    const auto& sources = engine.endpoints.voiceModSources;
    const auto& targets = engine.endpoints.voiceModTargets;
    int32_t n{0};
    for (auto& row : routingTable.routes)
    {
        const bool unknown = (row.source && !sources.contains(*row.source)) ||
                             (row.sourceVia && !sources.contains(*row.sourceVia)) ||
                             (row.target && !targets.contains(*row.target)) ||
                             (row.curve && !curves.contains(*row.curve));
        if (!unknown)
            continue;
        row = voice::modulation::VoiceRoutingTable::Routing{};
        ++n;
    }
    if (n > 0)
        KLVN_LOG_WARNING(getName() + " : Cleared " + std::to_string(n) +
                         " mod rows with unknown sources or targets");
    return n;
}

void Zone::followMovedRowsInVoices(const RowPlaces& newPlace) noexcept
{
    const int32_t count = std::clamp<int32_t>(activeVoiceCount, 0, maxVoicesPerZone);
    for (int32_t i = 0; i < count; ++i)
        if (auto* v = voiceWeakPointers[static_cast<std::size_t>(i)]; v && v->matrix)
            v->matrix->followMovedRows(routingTable, newPlace);
}

namespace
{
using Routing = voice::modulation::VoiceRoutingTable::Routing;

// The members are listed by hand below; a row that grows a member must list it there too.
static_assert(sizeof(Routing) == 80, "a routing row's new member must join sameRowButDepthTarget");

/// `a` and `b` are the same row, but for the number of the row whose depth `a` modulates, when it
/// modulates one: every other member equal, the depth bit for bit (so a NaN depth matches itself).
bool sameRowButDepthTarget(const Routing& a, const Routing& b) noexcept
{
    const auto members = [](const Routing& r)
    {
        return std::tie(r.active, r.source, r.sourceVia, r.curve, r.sourceLagMS, r.sourceViaLagMS,
                        r.sourceLagExp, r.sourceViaLagExp, r.applicationMode, r.extraPayload);
    };
    if (members(a) != members(b) ||
        std::bit_cast<std::uint32_t>(a.depth) != std::bit_cast<std::uint32_t>(b.depth) ||
        a.target.has_value() != b.target.has_value())
        return false;
    return !a.target || (a.target->gid == b.target->gid && a.target->tid == b.target->tid &&
                         (a.targetsRowDepth() || a.target->index == b.target->index));
}
} // namespace

std::optional<Zone::RowPlaces>
Zone::placesOfRowsIn(const voice::modulation::VoiceRoutingTable& next) const noexcept
{
    const auto& live = routingTable.routes;
    constexpr std::size_t n = voice::modulation::MatrixConfig::maxRoutings;
    RowPlaces places{};
    std::array<bool, n> placed{}, taken{};
    // A stored row that modulates another row's depth is the row of `next` that names the place
    // in `next` of the row it names (a number past the table names no row and stays).
    const auto namesItsRow = [&](std::size_t k, std::size_t at) noexcept
    {
        if (!live[k].targetsRowDepth())
            return true;
        const auto t = live[k].target->index;
        return next.routes[at].target->index == (t < n ? std::uint32_t{places[t]} : t);
    };
    // Such a row is matched once the row it names is placed.
    const auto ready = [&](std::size_t k) noexcept
    {
        const auto& row = live[k];
        return !row.targetsRowDepth() || row.target->index >= n || placed[row.target->index];
    };
    const auto matches = [&](std::size_t k, std::size_t at, bool byNumber) noexcept
    {
        return !taken[at] && sameRowButDepthTarget(live[k], next.routes[at]) &&
               (!byNumber || namesItsRow(k, at));
    };
    // Each round places the ready rows: first those that stand at their own place in `next`, then
    // the others at the first free place whose row matches; equal rows so keep their order.
    // Rows left (they name each other's depths in a circle) are placed without their numbers,
    // which the last check then verifies.
    const auto placeRows = [&](bool byNumber) noexcept
    {
        bool placedAny{false};
        for (std::size_t k = 0; k < n; ++k)
            if (!placed[k] && (!byNumber || ready(k)) && matches(k, k, byNumber))
            {
                places[k] = static_cast<std::uint8_t>(k);
                placed[k] = taken[k] = placedAny = true;
            }
        for (std::size_t k = 0; k < n; ++k)
        {
            if (placed[k] || (byNumber && !ready(k)))
                continue;
            std::size_t at{0};
            while (at < n && !matches(k, at, byNumber))
                ++at;
            if (at == n)
                return false;
            places[k] = static_cast<std::uint8_t>(at);
            placed[k] = taken[at] = placedAny = true;
        }
        return placedAny;
    };
    bool found{true};
    while (found && std::find(placed.begin(), placed.end(), false) != placed.end())
        found = placeRows(true);
    if (std::find(placed.begin(), placed.end(), false) != placed.end() && !placeRows(false))
        return std::nullopt;
    for (std::size_t k = 0; k < n; ++k)
        if (!namesItsRow(k, places[k]))
            return std::nullopt;
    return places;
}
} // namespace klvn::engine
