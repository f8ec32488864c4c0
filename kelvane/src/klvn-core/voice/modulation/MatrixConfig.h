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
    /// Inline room in a voice matrix's value maps. A voice slot's matrix binds by code and never
    /// fills them, so they stay this small in each of the 512 slots; a matrix that binds through
    /// the maps (the 209 sources and 202 targets, as the editor's target descriptions and the
    /// tests do, off the audio thread) moves them to the heap as they fill.
    static constexpr std::size_t endpointMapCapacity{4};
    /// The same for the binding survey: a slot's matrix makes it only when it binds through the
    /// maps (`prepare`), so the 512 slots hold none.
    static constexpr bool bindingSetsOnDemand{true};
};

using VoiceRoutingTable = nxa::basic_blocks::mod_matrix::RoutingTable<MatrixConfig>;
} // namespace klvn::voice::modulation
