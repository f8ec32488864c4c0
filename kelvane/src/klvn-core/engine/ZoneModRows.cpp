// The load check of a zone's voice-matrix rows: rows naming endpoints or curves that the engine
// does not know are reset, so that no stale identifier reaches a voice's matrix. And the zone's
// sounding voices when its rows are put in another order: each voice's matrix follows the rows it
// was bound from.
#include <algorithm>
#include <string>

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
    const auto& sources = engine.voiceModSources;
    const auto& targets = engine.voiceModTargets;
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

std::optional<Zone::RowPlaces>
Zone::placesOfRowsIn(const voice::modulation::VoiceRoutingTable& next) const noexcept
{
    const auto& live = routingTable.routes;
    constexpr std::size_t n = voice::modulation::MatrixConfig::maxRoutings;
    RowPlaces places{};
    std::array<bool, n> placed{}, taken{};
    for (std::size_t k = 0; k < n; ++k)
        if (live[k] == next.routes[k])
        {
            places[k] = static_cast<std::uint8_t>(k);
            placed[k] = taken[k] = true;
        }
    for (std::size_t k = 0; k < n; ++k)
    {
        if (placed[k])
            continue;
        std::size_t at{0};
        while (at < n && (taken[at] || !(live[k] == next.routes[at])))
            ++at;
        if (at == n)
            return std::nullopt;
        places[k] = static_cast<std::uint8_t>(at);
        taken[at] = true;
    }
    return places;
}
} // namespace klvn::engine
