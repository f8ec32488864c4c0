/*
 * klvn::modulation::shared::RoutingExtraPayload: what the engine tells the editor about one
 * routing row's target. The selection code attaches it to the rows of a table just before the
 * table is sent to the editor and removes it right after; the matrix never reads it, and no
 * patch file or host state carries it.
 *
 * Built and read on the serialization thread and the editor's thread; it holds texts and lists,
 * so copying one allocates and a row carrying one never reaches the audio thread.
 */
#pragma once

#include <nxa/basic_blocks/params/ParamMetaData.h>

namespace klvn::modulation::shared
{
/// The six flags the matrix endpoints give a target, in stream order "hp", "ex", "ab", "ts",
/// "nu", "mc". `ts` is true while the target takes its value tempo-synced. A target registered
/// without flags has all of them false except `mc`.
struct TargetFeatureFlags
{
    bool hp{false};
    bool ex{false};
    bool ab{false};
    bool ts{false};
    bool nu{false};
    bool mc{true};

    bool operator==(const TargetFeatureFlags&) const = default;
};

struct RoutingExtraPayload
{
    /// Every selected zone (or group) has the same active flag, source, via, target and curve in
    /// this row as the lead.
    bool selC{false};
    /// The description of the target value; for a row-depth target a percentage named "Row n".
    nxa::basic_blocks::params::ParamMetaData targetMetadata;
    /// The target's unmodulated value (for a row-depth target, the depth of the row it names).
    float targetBaseValue{0.f};
    TargetFeatureFlags targetFS;

    bool operator==(const RoutingExtraPayload&) const = default;
};
} // namespace klvn::modulation::shared
