/*
 * klvn::selection::SelectionManager: the engine's record of what the user has selected.
 *
 * Threads: serialization thread, with the engine mutex held (the host's state save reads it on
 * the host's thread, also under the engine mutex). The audio thread never touches it: a handler
 * copies the address set it needs before handing a change to the audio thread.
 *
 * For each of the 16 parts it keeps the set of selected zone addresses, the set of selected group
 * addresses (zone -1), the groups the last clear-all emptied, the lead zone, the lead group and
 * the collapsed groups; and which part is selected. Every selection operation reads and changes
 * only the state of the selected part, so switching parts brings back that part's own selection.
 * Addresses are positions, not identities: code that changes the tree repairs the selection
 * afterwards (`fixSelectionAfterRemoval`).
 *
 * The senders write the consistency flags of the lead's records into the copies they send, never
 * into the live records, which plain audio halves may be copying at the same time.
 */
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/ZoneAddress.h"
#include "json/SelectionStateJson.h"
#include "protocol/SelectionAction.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::selection
{
class SelectionManager
{
  public:
    static constexpr std::int16_t noPart{-1};
    static constexpr int numParts{16};

    using ZoneAddress = engine::ZoneAddress;
    using AddressSet = engine::AddressSet;
    using GroupIndexSet = std::unordered_set<std::int32_t>;

    /// 0..15.
    std::int16_t selectedPart{0};

    // The selection state of each part, indexed by part.
    std::array<AddressSet, numParts> selectedZones;
    std::array<AddressSet, numParts> selectedGroups;
    /// The groups that were selected when a clear-all last emptied the selection; emptied again
    /// by every other action list.
    std::array<AddressSet, numParts> dgroups;
    std::array<ZoneAddress, numParts> leadZone;
    std::array<ZoneAddress, numParts> leadGroup;
    /// Group indices the editor shows collapsed.
    std::array<GroupIndexSet, numParts> collapsedGroups;

    /// One part's selection as a record (a part outside 0..15 has an empty one), and its
    /// replacement; a part outside 0..15 changes nothing.
    json::SelectionState stateOfPart(std::int16_t part) const;
    void replaceStateOfPart(std::int16_t part, const json::SelectionState& state);

    /// The selected zones (or groups) of the selected part; an empty set when no part is
    /// selected. The reference lives as long as the manager.
    const AddressSet& selectedZonesOfSelectedPart() const;
    const AddressSet& selectedGroupsOfSelectedPart() const;
    /// The lead zone (or group) of the selected part; all -1 when no part is selected.
    ZoneAddress leadZoneOfSelectedPart() const;
    ZoneAddress leadGroupOfSelectedPart() const;

    /// Where a zone goes when a load names no part or group: the valid lead zone's part and
    /// group, else the selected part and the largest group among its selected zones (0 when
    /// there is none). The group is not checked against the part's group count.
    std::pair<std::int32_t, std::int32_t>
    partAndGroupForNewZones(const engine::Engine& engine) const;

    // ---- Selection actions (serialization thread, engine mutex held) ---------------------------

    /// The editor's selection request (client message 10): expands a single whole-group action
    /// into its zones, adds the zones of linked groups, applies the list (or the clear-all) to
    /// the selected part, re-establishes the leads, then sends the selection state and the sets.
    /// Actions naming nothing valid are skipped silently.
    void applySelectionActions(engine::Engine& engine,
                               const std::vector<messaging::client::SelectionAction>& actions);
    /// `applySelectionActions` with a list of one action.
    void selectAction(engine::Engine& engine, const messaging::client::SelectionAction& action);
    /// Makes `part` the selected part (ignored outside 0..15), re-establishes its leads and sends
    /// the selection state, the sets and the part's macros.
    void selectPart(engine::Engine& engine, std::int16_t part);
    /// Makes the lead zone a member of the zone selection (or none when nothing can be) and the
    /// lead group a member of the group selection, on the selected part.
    void ensureLeads(const engine::Engine& engine);

    // ---- Repair after removals (serialization thread, after the tree changed) ------------------

    /// Drops selected zones and groups that no longer exist; when groups were removed
    /// (`zonesOnly` false) re-indexes the collapsed groups of `where.part` by `removedGroups`
    /// (their indices before the removal; empty: `where.group` alone, if any). When the
    /// selection changed, re-establishes the leads and sends the selection state and the sets.
    void fixSelectionAfterRemoval(engine::Engine& engine, bool zonesOnly, const ZoneAddress& where,
                                  const std::vector<std::int32_t>& removedGroups);
    /// `ensureLeads`, then, when there is still no lead zone, one taken from `preferredGroup` of
    /// `part` (or its first group with zones).
    void ensureLeadZoneAfterRemoval(const engine::Engine& engine, std::int32_t part,
                                    std::int32_t preferredGroup);

    // ---- Snapshot by identity (selection/SelectionSnapshot.cpp) ---------------------------------

    /// One part's selection named by object identity, so that it survives an edit that moves
    /// zones and groups to other positions. The cleared groups are not kept.
    struct SelectionSnapshot
    {
        std::int16_t part{-1};            // -1: empty
        std::vector<std::int32_t> zones;  // identity indices of the selected zones
        std::vector<std::int32_t> groups; // of the selected groups
        std::vector<std::int32_t> collapsedGroups;
        std::int32_t leadZone{-1}; // identity index; -1 when the lead was not in the part
        std::int32_t leadGroup{-1};
    };
    /// The selection of `part` by identity (empty for a part outside 0..15); addresses that name
    /// nothing are left out. Changes nothing.
    SelectionSnapshot takeSelectionSnapshot(const engine::Engine& engine, std::int16_t part) const;
    /// Rebuilds the snapshot's part from the current tree: what is still found is selected at
    /// its new address (with its group), the rest is dropped. When that part is the selected
    /// part, re-establishes the leads and sends the selection state and the sets.
    void restoreSelectionSnapshot(engine::Engine& engine, const SelectionSnapshot& snapshot);

    // ---- Lead data for the editor (serialization thread, engine mutex held) --------------------
    // Each message is sent on its own; a failure to encode one is reported and the rest of the
    // sequence still goes out.

    /// The selected part (27), then the lead group's records or their marked defaults, then the
    /// lead zone's records or their marked defaults.
    void sendSelectionStateToClient(engine::Engine& engine);
    /// Engine-to-client 29: lead zone, zones, lead group, groups and cleared groups of the
    /// selected part.
    void sendSelectionSetsToClient(engine::Engine& engine);
    /// The zone's records: variants (7), envelopes (5), modulators (14), misc and audio sources
    /// (15, 16), processor slots (23) and routing table (11), each with its consistency flag. An
    /// address that names no zone sends the marked defaults.
    void sendLeadZoneData(engine::Engine& engine, std::int32_t part, std::int32_t group,
                          std::int32_t zone);
    /// The group's records: envelopes (5), modulators (14), misc and audio sources (15, 16),
    /// processor slots (23), routing table (13) and trigger conditions (20). An address that
    /// names no group sends the marked defaults.
    void sendLeadGroupData(engine::Engine& engine, std::int32_t part, std::int32_t group);
    /// Engine-to-client 35 for each macro of the selected part.
    void sendPartMacrosToClient(engine::Engine& engine);
    /// Engine-to-client 12 for the lead group of the selected part, when there is one.
    void sendLeadGroupMatrixMetadata(engine::Engine& engine);
    /// Engine-to-client 10 for the lead zone of the selected part, when there is one.
    void sendLeadZoneMatrixMetadata(engine::Engine& engine);
    /// Zone >= 0: the zone's matrix metadata (10), then its routing table (11); zone -1: the
    /// group's matrix metadata (12), then its routing table (13); nothing for an address that
    /// names none. The rows go out annotated for display.
    void sendSelectedZonesEditData(engine::Engine& engine, std::int32_t part, std::int32_t group,
                                   std::int32_t zone);
    /// After an edit or an undo step: the lead zone's (group's) records when that lead is valid.
    void sendLeadDataFor(engine::Engine& engine, bool forZone);
    /// The same; the serial half of steps that restore zone or group records.
    void resendLeadDataAfterEdit(engine::Engine& engine, bool forZone);

    // ---- Consistency flags ----------------------------------------------------------------------

    /// Kinds of `isConsistentAcrossSelection`.
    enum ConsistencyKind : std::int32_t
    {
        PROCESSOR_TYPE = 0,    // index: processor slot 0..3
        ROUTING_ROW = 1,       // index: matrix row 0..17
        PROCESSOR_ROUTING = 2, // index not used
        OUTPUT_ROUTING = 3,    // index not used
        MODULATOR_SHAPE = 4,   // index: modulator 0..3
        TRIGGER_STRUCTURE = 5  // index not used; groups only
    };
    /// True when every valid selected zone (group) of the selected part has the lead's value of
    /// the member that `kind` and `index` name. True without a valid lead, for an unknown kind or
    /// index. Routing rows compare activation, source, via source, target and curve. Changes
    /// nothing.
    bool isConsistentAcrossSelection(const engine::Engine& engine, bool forZone, std::int32_t kind,
                                     std::int32_t index) const;

    /// Fills the extra payload of each of the table's rows for the editor: the depth's display
    /// and base value for a row that modulates another row's depth, the matrix's metadata, base
    /// value and flags for a target it knows, a "Target" percentage otherwise, and whether the
    /// whole selection agrees on the row. `forZone` picks the zone or the group selection. The
    /// `Matrix` is the one just built for the lead; defined in selection/RoutingRowAnnotation.h.
    template <typename Matrix, typename Table>
    void annotateRoutingRows(const engine::Engine& engine, bool forZone, const Matrix& matrix,
                             Table& table) const;

    // ---- Lead-setting copies and the multi's name -----------------------------------------------

    /// Copies the lead group's trigger conditions to every selected group.
    void copyGroupTriggerStructureLeadToAll(engine::Engine& engine);
    /// Copies the lead zone's (group's) processor in `slot` to every selected zone (group).
    void copyZoneOrGroupProcessorLeadToAll(engine::Engine& engine, bool forZone, std::int32_t slot);
    /// Renames the multi and records the new paths.
    void setPatchName(engine::Engine& engine, const std::string& name);

    // ---- File paths and collapsed groups (selection/SelectionPaths.cpp) ------------------------

    /// Where the multi (entry 0) and each part (entries 1..16) was last loaded from or saved to,
    /// and whether that file was a monolith.
    using PatchPath = json::PatchPathEntry;
    std::string multiName{"Default Multi"};
    std::array<PatchPath, numParts + 1> patchPaths{};

    /// Clears the stored path and flag of `part` (0..15; any other part: nothing).
    void clearPartPath(std::int16_t part);
    /// Stores `path` (with its flag) as that of `part` (0..15; any other part: nothing). Sends
    /// nothing.
    void setPartPath(std::int16_t part, const PatchPath& path);
    /// Engine-to-client message 26: {"name", "multi": {"p", "mono"}, "parts": 16 such entries}.
    void sendPatchPathsToClient(engine::Engine& engine);
    /// Engine-to-client message 30 with the engine's other-tab selections.
    void sendOtherTabSelectionToClient(engine::Engine& engine);
    /// Marks one group of `part` (0..15; a negative group: nothing) collapsed or expanded, and
    /// sends the structure of all parts (8) when the mark changed.
    void setGroupCollapsed(engine::Engine& engine, std::int32_t part, std::int32_t group,
                           bool collapsed);
    /// Collapses every group of `part` (0..15), or expands them all, and sends the structure of
    /// all parts (8) in either case.
    void setAllGroupsCollapsed(engine::Engine& engine, std::int32_t part, bool collapsed);
    /// When `count` > 0, `first` >= 0 and `part` is 0..15: raises by `count` every collapsed
    /// group index of the part that is at least `first`.
    void shiftCollapsedGroups(std::int32_t part, std::int32_t first, std::int32_t count);
    /// After groups `a` and `b` of `part` traded places: they trade their collapsed marks too
    /// (nothing when they are equal, negative or the part is outside 0..15). Sends nothing.
    void swapCollapsedGroups(std::int32_t part, std::int32_t a, std::int32_t b);
    /// After group `from` of `part` moved as the part's group move does (towards the end it
    /// lands at `to`, towards the start just after `to`): the collapsed marks move with the
    /// groups (nothing when `from` or `to` is negative, they are equal or the part is outside
    /// 0..15). Sends nothing.
    void moveCollapsedGroup(std::int32_t part, std::int32_t from, std::int32_t to);

  private:
    std::size_t sp() const { return static_cast<std::size_t>(selectedPart); }
    void applySingleSelectionAction(const engine::Engine& engine,
                                    const messaging::client::SelectionAction& action);
    void sendNoLeadZoneData(engine::Engine& engine);
    void sendNoLeadGroupData(engine::Engine& engine);
};

/// Engine-to-client message 35 for each of the part's 16 macros; any part outside 0..15:
/// nothing. Serialization thread, engine mutex held.
void sendPartMacrosOfPartToClient(engine::Engine& engine, std::int16_t part);
} // namespace klvn::selection
