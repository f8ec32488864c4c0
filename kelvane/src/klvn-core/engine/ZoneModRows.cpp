// The load check of a zone's voice-matrix rows: rows naming endpoints or curves that the engine
// does not know are reset, so that no stale identifier reaches a voice's matrix.
#include <string>

#include "engine/Engine.h"
#include "engine/Zone.h"
#include "modulation/ModulationCurves.h"
#include "utils/Logging.h"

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
} // namespace klvn::engine
