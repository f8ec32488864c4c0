/*
 * klvn::modulation::GroupMatrixConfig: the group matrix kind. Every group owns a routing table of
 * this kind; row-depth targets carry the group code 'gelf'.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include <nxa/basic_blocks/mod_matrix/RoutingTable.h>

#include "modulation/ModulationShared.h"
#include "modulation/RoutingExtraPayload.h"

namespace klvn::modulation
{
struct GroupMatrixConfig
{
    using SourceIdentifier = shared::SourceIdentifier;
    using TargetIdentifier = shared::TargetIdentifier;
    using CurveIdentifier = uint32_t;
    using RoutingExtraPayload = shared::RoutingExtraPayload;

    static constexpr std::size_t maxRoutings{18};
    static constexpr uint32_t rowDepthTargetGroup{shared::fourCharCode("gelf")};
    /// Room for all 179 group sources and 195 group targets below the maps' growth threshold
    /// (three quarters full), so a group binds without allocating.
    static constexpr std::size_t sourceMapCapacity{256};
    static constexpr std::size_t targetMapCapacity{512};
};

using GroupRoutingTable = nxa::basic_blocks::mod_matrix::RoutingTable<GroupMatrixConfig>;
} // namespace klvn::modulation
