/*
 * klvn::modulation::MatrixBindingSets: the survey a matrix binding makes of its routing rows
 * before it attaches anything: which targets are driven, which sources (and via sources) are
 * read, and a dense index for each distinct target in row order. It also looks up row curves
 * by id.
 *
 * All tables are inline fixed maps; with 18 rows at most 18 targets and 36 sources occur, so
 * a survey allocates nothing (a group's binding runs one on the audio thread).
 */
#pragma once

#include <cstdint>

#include <nxa/basic_blocks/mod_matrix/FixedMap.h>

#include "modulation/ModulationCurves.h"
#include "modulation/ModulationShared.h"

namespace klvn::modulation
{
struct MatrixBindingSets
{
    using SourceIdentifier = shared::SourceIdentifier;
    using TargetIdentifier = shared::TargetIdentifier;

    nxa::basic_blocks::mod_matrix::FixedMap<TargetIdentifier, std::uint8_t, 32> usedTargets;
    nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, std::uint8_t, 64> usedSources;
    nxa::basic_blocks::mod_matrix::FixedMap<TargetIdentifier, std::int64_t, 32> targetIndex;
};

/// Clears the three survey tables and fills them from the rows: only rows with both a source and
/// a target count (active or not); their target is marked used, their source and via (when
/// present) are marked used, and a target seen for the first time takes the next dense index.
template <typename Rows> void surveyRoutingRows(MatrixBindingSets& sets, const Rows& rows)
{
    sets.usedTargets.clear();
    sets.usedSources.clear();
    sets.targetIndex.clear();
    std::int64_t next{0};
    for (const auto& row : rows)
    {
        if (!row.source || !row.target)
            continue;
        sets.usedTargets.insertOrFind(*row.target) = 1;
        sets.usedSources.insertOrFind(*row.source) = 1;
        if (row.sourceVia)
            sets.usedSources.insertOrFind(*row.sourceVia) = 1;
        if (!sets.targetIndex.contains(*row.target))
            sets.targetIndex.insertOrFind(*row.target) = next++;
    }
}

/// The curve registered under `id`, or null when none is. The registry is filled once and never
/// changed afterwards, so the pointer stays valid and nothing is copied.
inline const ModulationCurves::CurveFn* lookupCurve(ModulationCurves::CurveIdentifier id) noexcept
{
    const auto& functions = ModulationCurves::registry().functions;
    const auto it = functions.find(id);
    if (it == functions.end() || !it->second)
        return nullptr;
    return &it->second;
}
} // namespace klvn::modulation
