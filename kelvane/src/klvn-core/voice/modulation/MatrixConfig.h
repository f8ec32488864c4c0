/*
 * klvn::voice::modulation::MatrixConfig: the voice matrix kind. Every zone owns a routing table of
 * this kind, evaluated per voice; row-depth targets carry the group code 'self'.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include <nxa/basic_blocks/mod_matrix/RoutingTable.h>

#include "modulation/ModulationShared.h"
#include "modulation/RoutingExtraPayload.h"

namespace klvn::voice::modulation
{
struct MatrixConfig
{
    using SourceIdentifier = klvn::modulation::shared::SourceIdentifier;
    using TargetIdentifier = klvn::modulation::shared::TargetIdentifier;
    using CurveIdentifier = uint32_t;
    using RoutingExtraPayload = klvn::modulation::shared::RoutingExtraPayload;

    static constexpr std::size_t maxRoutings{18};
    static constexpr uint32_t rowDepthTargetGroup{klvn::modulation::shared::fourCharCode("self")};
    /// Room in a voice matrix's value maps for the 209 bound sources and the 202 targets.
    static constexpr std::size_t endpointMapCapacity{512};
};

using VoiceRoutingTable = nxa::basic_blocks::mod_matrix::RoutingTable<MatrixConfig>;
} // namespace klvn::voice::modulation
