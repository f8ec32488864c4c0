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
 * The engine-wide record ("selectionManager" of the engine state) holds the 16 part records, the
 * selected part, the multi's name and file paths ("files") and, except in multi files, the
 * other-tab selections ("tabs"):
 *
 *   {"state": [16 part records], "selectedPart": integer,
 *    "files": {"name": text, "multi": entry, "parts": [16 entries]}, "tabs": {key: text...}}
 *
 * with an entry {"p": path as UTF-8, "mono": bool}. Its reader also knows the two earlier layouts
 * of versioned documents (before 0x20240724: part 0's zones, groups and lead zone at the top;
 * up to 0x20260528: 16-element arrays per member) and reads into a record apart from the
 * selection manager, so a damaged record throws before anything changes.
 *
 * Threads: the caller's; allocates.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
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

/// Where the multi or one part was last loaded from or saved to, and whether that file carried
/// its samples.
struct PatchPathEntry
{
    std::string path;
    bool monolith{false};

    bool operator==(const PatchPathEntry&) const = default;
};

/// The multi's name and the path entries of the multi (0) and of parts 0..15 (1..16).
struct PatchPathsRecord
{
    static constexpr int numParts{16};
    std::string multiName{"Default Multi"};
    std::array<PatchPathEntry, numParts + 1> entries{};

    bool operator==(const PatchPathsRecord&) const = default;
};

tao::json::value patchPathToJson(const PatchPathEntry& entry);
/// "p" (absent: empty) and "mono" (absent: false); throws on a wrong type, changing nothing.
void patchPathFromJson(const tao::json::value& v, PatchPathEntry& entry);
tao::json::value patchPathsToJson(const PatchPathsRecord& paths);
/// "name" when present; "multi" and the first 16 "parts" into their entries.
void patchPathsFromJson(const tao::json::value& v, PatchPathsRecord& paths);

using OtherTabSelections = std::map<std::string, std::string>;
tao::json::value otherTabSelectionToJson(const OtherTabSelections& tabs);

/// The engine-wide selection record apart from the other-tab map.
struct SelectionManagerRecord
{
    std::int16_t selectedPart{0};
    std::array<SelectionState, PatchPathsRecord::numParts> parts{};
    PatchPathsRecord paths;
};

/// "tabs" is written when `withTabs`.
tao::json::value selectionManagerToJson(const SelectionManagerRecord& record,
                                        const OtherTabSelections& tabs, bool withTabs);
/// Reads `v` in the layout that the calling thread's stream context names into a record that
/// starts at its defaults, and the "tabs" entries whose keys `tabs` lacks; the selected part is
/// brought to 0 when it is not 0..15. Throws on malformed input before `record` or `tabs`
/// changes.
void selectionManagerFromJson(const tao::json::value& v, SelectionManagerRecord& record,
                              OtherTabSelections& tabs);

/// Points every address of `state` that names a part (part index not negative) at `part`: a
/// part's selection read from a document stored for another slot.
void repointSelectionToPart(SelectionState& state, std::int32_t part);
} // namespace klvn::json
