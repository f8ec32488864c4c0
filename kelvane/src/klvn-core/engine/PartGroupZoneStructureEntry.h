/*
 * klvn::engine::PartGroupZoneStructureEntry: one line of the engine structure the editor's part,
 * group and zone lists show (engine-to-client message 8).
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ZoneAddress.h"

namespace klvn::engine
{
/// A part (group and zone -1), a group (zone -1) or a zone, its name and its feature bits.
struct PartGroupZoneStructureEntry
{
    /// Feature bits of a group entry.
    static constexpr std::int64_t groupMuted{2};
    static constexpr std::int64_t groupCollapsed{4};
    static constexpr std::int64_t groupSoloed{8};
    static constexpr std::int64_t groupLatchMutedOrMomentary{16}; // only together with 32
    static constexpr std::int64_t groupHasKeyswitch{32};
    static constexpr std::int64_t groupLinkedZoneSelection{64};
    /// Feature bit of a zone entry: an active variant's sample is missing.
    static constexpr std::int64_t zoneMissingSample{1};

    ZoneAddress address{};
    std::string name;
    std::int64_t features{0};

    bool operator==(const PartGroupZoneStructureEntry&) const = default;
};
using PartGroupZoneStructure = std::vector<PartGroupZoneStructureEntry>;
} // namespace klvn::engine
