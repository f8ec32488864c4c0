/*
 * How the rows of a routing table are annotated for the editor before the table is sent
 * (engine-to-client messages 11 and 13), and how the annotation is removed again afterwards.
 *
 * `Matrix` is the modulation matrix built for the lead zone (voice matrix) or the lead group
 * (group matrix). It must offer, for a `TargetIdentifier` t:
 *   bool knowsTarget(t); ParamMetaData targetMetadata(t); float targetBaseValue(t);
 *   TargetFeatureFlags targetFeatureFlags(t).
 * `Table` is a routing table of that matrix kind (nxa::basic_blocks::mod_matrix::RoutingTable).
 *
 * Threads: serialization thread, engine mutex held. The annotation allocates (texts in the
 * metadata), so an annotated table never reaches the audio thread: annotate a copy, send it,
 * then clear it.
 */
#pragma once

#include <cstddef>
#include <string>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "selection/SelectionManager.h"

namespace klvn::selection
{
template <typename Matrix, typename Table>
void SelectionManager::annotateRoutingRows(const engine::Engine& engine, bool forZone,
                                           const Matrix& matrix, Table& table) const
{
    using Payload = typename Table::RoutingExtraPayload;
    using nxa::basic_blocks::params::ParamMetaData;
    constexpr std::size_t rows{Table::maxRoutings};

    for (auto& row : table.routes)
    {
        row.extraPayload = Payload{};
        auto& p = *row.extraPayload;
        // A row-depth target names another row by its index; an index past the table names no
        // row and is shown like an unknown target.
        if (row.targetsRowDepth() && row.target->index < rows)
        {
            const auto k = static_cast<std::size_t>(row.target->index);
            p.targetBaseValue = table.routes[k].depth;
            p.targetMetadata = ParamMetaData().asPercent().withName("Row " + std::to_string(k + 1));
        }
        else if (row.target && !row.targetsRowDepth() && matrix.knowsTarget(*row.target))
        {
            p.targetMetadata = matrix.targetMetadata(*row.target);
            p.targetBaseValue = matrix.targetBaseValue(*row.target);
            p.targetFS = matrix.targetFeatureFlags(*row.target);
        }
        else
        {
            p.targetBaseValue = 0.f;
            p.targetMetadata = ParamMetaData().asPercent().withName("Target");
        }
    }
    for (std::size_t r = 0; r < rows; ++r)
        table.routes[r].extraPayload->selC =
            isConsistentAcrossSelection(engine, forZone, ROUTING_ROW, static_cast<std::int32_t>(r));
}

/// Removes the annotation of every row again.
template <typename Table> void clearRoutingRowAnnotations(Table& table)
{
    for (auto& row : table.routes)
        row.extraPayload.reset();
}
} // namespace klvn::selection
