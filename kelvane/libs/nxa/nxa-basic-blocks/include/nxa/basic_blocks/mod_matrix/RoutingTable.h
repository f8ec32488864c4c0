/*
 * RoutingTable<Config>: the modulation routing table that every zone and every group owns. Each
 * of its rows routes one source (optionally multiplied by a second, "via" source and reshaped by
 * a curve) onto one target with a depth.
 *
 * Config supplies the vocabulary of one matrix kind:
 *  - `SourceIdentifier`, `TargetIdentifier`: endpoint identifiers (equality comparable);
 *  - `CurveIdentifier`: the curve id a row stores (a four-character code);
 *  - `RoutingExtraPayload`: the editor-only data the engine attaches to a row before it sends a
 *    table to the editor (never read by the matrix, never stored in documents);
 *  - `maxRoutings`: the number of rows;
 *  - `rowDepthTargetGroup`: the group code of targets that modulate another row's depth; such a
 *    target's index is the number of that row.
 *
 * The table is a plain value: rows are replaced whole by the message handlers and reordered in
 * place. A row without an extra payload is copied without allocating, so rows built on the
 * serialization thread may be handed to the audio thread and assigned there.
 *
 * Threads: no synchronisation of its own; the owner (zone or group) decides who writes.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "nxa/basic_blocks/mod_matrix/BoxedOptional.h"

namespace nxa::basic_blocks::mod_matrix
{
template <typename Config> struct RoutingTable
{
    using SourceIdentifier = typename Config::SourceIdentifier;
    using TargetIdentifier = typename Config::TargetIdentifier;
    using CurveIdentifier = typename Config::CurveIdentifier;
    using RoutingExtraPayload = typename Config::RoutingExtraPayload;

    static constexpr std::size_t maxRoutings{Config::maxRoutings};

    /// One row. A default-constructed row is the default row: active, no endpoints, no curve,
    /// no lag, additive, depth 0.
    struct Routing
    {
        bool active{true}; // evaluated only while true
        std::optional<SourceIdentifier> source;
        std::optional<SourceIdentifier> sourceVia; // multiplied into the source
        std::optional<TargetIdentifier> target;
        std::optional<CurveIdentifier> curve; // applied to source times via
        int16_t sourceLagMS{0};               // milliseconds; below 1 means no lag
        int16_t sourceViaLagMS{0};            // milliseconds; below 1 means no lag
        bool sourceLagExp{true};              // true one-pole, false linear slew
        bool sourceViaLagExp{true};
        int16_t applicationMode{0}; // 0 additive, 1 scaling the target's position; other: inert
        float depth{0.f};
        /// Editor only, and rarely present: kept on the heap, so a stored row stays small.
        BoxedOptional<RoutingExtraPayload> extraPayload;

        bool operator==(const Routing&) const = default;

        /// True for a target that modulates the depth of another row of this table kind.
        bool targetsRowDepth() const noexcept
        {
            return target && target->gid == Config::rowDepthTargetGroup;
        }
    };

    std::array<Routing, maxRoutings> routes{};

    bool operator==(const RoutingTable&) const = default;

    /// Sets every row to the default row.
    void reset()
    {
        for (auto& r : routes)
            r = Routing{};
    }
};
} // namespace nxa::basic_blocks::mod_matrix
