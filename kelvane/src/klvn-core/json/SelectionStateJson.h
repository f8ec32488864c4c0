/*
 * The stored form of one part's selection: the selected zones and groups, the groups a clear-all
 * last deselected, the lead zone and lead group, and the groups shown collapsed.
 *
 *   {"zones": [address...], "groups": [...], "dgroups": [...], "leadZone": address,
 *    "leadGroup": address, "collapsedGroups": [integer...]}
 *
 * All six keys are always written; sets in their iteration order, which carries no meaning.
 * The reader adds to the record it is given: each array element is inserted into its set (so
 * repeated elements collapse), a present lead is overwritten (an empty object names nothing), an
 * absent key leaves its member. No stream version changes the form.
 *
 * Threads: the caller's; allocates.
 */
#pragma once

#include <cstdint>
#include <unordered_set>

#include <tao/json/forward.hpp>

#include "engine/ZoneAddress.h"

namespace klvn::json
{
using GroupIndexSet = std::unordered_set<std::int32_t>;

struct SelectionState
{
    engine::AddressSet zones;
    engine::AddressSet groups;
    engine::AddressSet dgroups;
    engine::ZoneAddress leadZone;
    engine::ZoneAddress leadGroup;
    GroupIndexSet collapsedGroups;

    bool operator==(const SelectionState&) const = default;
};

tao::json::value selectionStateToJson(const SelectionState& state);
void selectionStateFromJson(const tao::json::value& v, SelectionState& state);

tao::json::value intSetToJson(const GroupIndexSet& set);
/// Inserts the array's numbers (32-bit, by the number rule) into `set`.
void intSetFromJson(const tao::json::value& v, GroupIndexSet& set);
/// Inserts the array's addresses into `set`.
void zoneAddressSetFromJson(const tao::json::value& v, engine::AddressSet& set);

/// Points every address of `state` that names a part (part index not negative) at `part`: a
/// part's selection read from a document stored for another slot.
void repointSelectionToPart(SelectionState& state, std::int32_t part);
} // namespace klvn::json
