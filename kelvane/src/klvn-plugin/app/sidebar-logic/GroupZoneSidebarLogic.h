/*
 * The decisions of the edit screen's part, group and zone sidebar, without a toolkit: which rows
 * the group and zone lists show, what a click, an arrow key, a Tab in the rename editor or a drop
 * on a row does, which rows a context menu acts on, and when the lists are rebuilt.
 *
 * The components hand these functions the state they hold (the rows, the anchor, the editor's
 * copies of the selection) and send what comes back; nothing here sends or draws. Addresses are
 * the engine's (part, group, zone); a group row has zone -1.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/EngineToClientReaders.h"
#include "protocol/SelectionAction.h"

#include "editor-responses/EditorModel.h"

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::edit_screen
{
using messaging::client::JsonRecord;
using messaging::client::SelectionAction;
using messaging::client::WireZoneAddress;

/// Modifier keys and buttons as the toolkit flags them.
enum ModifierFlag : std::int32_t
{
    shiftModifier = 1,
    ctrlModifier = 2,
    altModifier = 4,
    rightButtonModifier = 32
};

/// Feature bits of a structure entry.
enum StructureFeature : std::int32_t
{
    zoneMissingSamples = 1,
    groupMuted = 2,
    groupCollapsed = 4,
    groupSoloed = 8
};

/// One line of the structure of all parts: a part (group -1), a group (zone -1) or a zone.
struct StructureEntry
{
    WireZoneAddress address;
    std::string name;
    std::int32_t features{0};
    bool operator==(const StructureEntry&) const = default;
};

/// Reads the entries of a structure message; an absent "features" reads as 0, and an entry
/// without an address object is skipped.
std::vector<StructureEntry> readStructureEntries(const std::vector<JsonRecord>& records);

/// The rows of the group list or the zone list: the selected part's group and zone entries in
/// the engine's order, and the ones shown (the zones of collapsed groups are hidden).
struct GroupZoneSidebarRows
{
    std::vector<StructureEntry> entries;
    std::vector<std::size_t> visibleRows; // indices into entries, in display order
    bool anyGroupSoloed{false};

    /// Keeps the entries of `part` whose group is 0 or more, then lists the visible rows.
    void rebuildEntries(const std::vector<StructureEntry>& structure, std::int32_t part);
    void rebuildVisibleRows();
    /// The lead last brought into view.
    std::optional<WireZoneAddress> lastScrolledLead;

    /// Sets the collapsed bit of the group's entry and lists the rows again; false when the
    /// group has no entry, has no zones or the bit already had that value.
    bool setGroupCollapsed(const WireZoneAddress& group, bool collapsed);
    /// Brings a new lead's row (or, inside a collapsed group, its group's row) into view: the
    /// new top of the view that centres it, none when the lead did not change, has no row or
    /// its row is at least partly visible already. A lead without a row is tried again later.
    std::optional<std::int32_t> scrollToLead(const std::optional<WireZoneAddress>& lead,
                                             std::int32_t viewTop, std::int32_t viewHeight,
                                             std::int32_t rowHeight);

    const StructureEntry& visible(std::size_t row) const { return entries[visibleRows[row]]; }
    std::size_t visibleCount() const { return visibleRows.size(); }
};

/// The addresses between a and b, both included, in list order, of one kind (zones when
/// `zonesOnly`, groups otherwise). Searched among the visible rows first, then among every
/// entry, so that an end inside a collapsed group is found. Empty unless both ends are met.
std::vector<WireZoneAddress> addressesBetween(const GroupZoneSidebarRows& rows,
                                              const WireZoneAddress& a, const WireZoneAddress& b,
                                              bool zonesOnly);

/// What a click on a row of the zone list sends.
struct RowClickResult
{
    std::vector<SelectionAction> actions;
    bool multi{false};        // one ApplySelectionActions with every action, not a single one
    bool inconsistent{false}; // the row has no group: nothing is sent, a warning is logged
};

/// The zone list's selection state: the fixed end of Shift ranges and the lead it last saw.
struct ZoneSidebarSelection
{
    std::optional<WireZoneAddress> selectionAnchor;
    std::optional<WireZoneAddress> lastLeadZone;

    /// A click (left button, released without a drag) on the row showing `address`.
    RowClickResult processRowClick(const GroupZoneSidebarRows& rows, const WireZoneAddress& address,
                                   bool wasSelected, std::int32_t modifiers);
    /// The editor's selection changed: a new lead zone becomes the anchor.
    void onSelectionChanged(const std::optional<WireZoneAddress>& leadZone);
    /// `moveSelection` and `renameNextRow` (below) of the zone list: the zone selected becomes
    /// the anchor.
    std::optional<SelectionAction> moveSelection(const GroupZoneSidebarRows& rows,
                                                 const std::optional<WireZoneAddress>& leadZone,
                                                 int direction);
    std::optional<SelectionAction> renameNextRow(const GroupZoneSidebarRows& rows,
                                                 const WireZoneAddress& address, int direction);
};

/// The warning written for a click on a row without a group.
std::string inconsistentRowMessage(const WireZoneAddress& address);

/// Selects the next (+1) or previous (-1) row of the list's kind from the lead (zone rows for
/// the zone list with `forZone`, group rows otherwise). Without a lead the walk starts at the
/// first or the last row. Returns the action to send, none when no row lies that way or the
/// lead's row is not listed.
std::optional<SelectionAction> moveSelection(const GroupZoneSidebarRows& rows,
                                             const std::optional<WireZoneAddress>& lead,
                                             int direction, bool forZone);

/// The row the rename editor moves to after a Tab (+1) or Shift+Tab (-1) in the row of
/// `address`: the next row of the list's kind, searched from that row, or from its group's row
/// when the row is gone. Returns the action that selects it; the caller then opens its editor.
std::optional<SelectionAction> renameNextRow(const GroupZoneSidebarRows& rows,
                                             const WireZoneAddress& address, int direction,
                                             bool forZone);

/// The mode of `MuteOrSoloGroup` that the held modifiers choose: Alt exclusive (2), Shift range
/// (3), Ctrl this group only (0), none the selected groups (1).
std::int32_t muteOrSoloMode(std::int32_t modifiers);

/// What a row dragged over a row would do there: 1 insert before, 2 insert after, 3 drop into
/// (or refused for a source from elsewhere).
enum class DragSourceKind
{
    other,
    zoneRow,
    groupRow
};
std::int32_t computeDropPosition(const GroupZoneSidebarRows& rows, DragSourceKind source,
                                 std::size_t targetRow, std::int32_t y, std::int32_t rowHeight);

/// "Select All Zones" (`forZone`) or "Select All Groups": one action per zone row or group row
/// of `part` in the structure (entries without a group left out), adding each; the lead of the
/// kind stays the lead, or the first becomes it when there is none. Empty without such rows.
std::vector<SelectionAction> selectAllActions(const std::vector<StructureEntry>& structure,
                                              std::int32_t part,
                                              const std::optional<WireZoneAddress>& lead,
                                              bool forZone);
/// Sends those actions for the selected part and its lead of the kind in one message; sends
/// nothing when the part has no such rows. The sidebar's menus and the edit screen's key
/// command both select all through it.
void sendSelectAll(EditorSends& sends, const EngineCopies& copies,
                   const std::vector<StructureEntry>& structure, bool forZone);

/// An address as the engine reads it in a payload: {"p", "g", "z"}, or {} when all three are -1.
tao::json::value addressToJson(const WireZoneAddress& address);
tao::json::value addressesToJson(const std::vector<WireZoneAddress>& addresses);

/// The label of a part in the lists' part selector: "Part 1" to "Part 16", then ": " and the
/// part's name unless it is empty or "Default Part".
std::string partLabelFor(const EngineCopies& copies, std::int32_t part);

/// The part a jog of the part selector selects: the first active part from the selected part
/// one step in the step's direction, without wrapping; none for step 0 or no such part.
std::optional<std::int16_t> partForJog(const EngineCopies& copies, std::int32_t step);

/// A change of a group's collapsed flag to send (`SetGroupCollapsed`).
struct CollapseChange
{
    std::int32_t part{0};
    std::int32_t group{0};
    bool collapsed{false};
    bool operator==(const CollapseChange&) const = default;
};

/// The container's deferred refresh and auto-expansion. Engine messages raise the refresh
/// level; the idle tick runs one refresh of the highest level asked for.
struct PartGroupSidebarRefresh
{
    static constexpr std::int32_t selectionLevel{1}; // scroll to the lead only
    static constexpr std::int32_t collapseLevel{2};  // list the visible rows again
    static constexpr std::int32_t structureLevel{3}; // rebuild the entries

    std::vector<StructureEntry> pgzStructure;
    std::int32_t pendingRefresh{0};
    std::set<std::int32_t> lastSelectedGroups;
    std::set<WireZoneAddress> lastSelectedZones;

    void raise(std::int32_t level) { pendingRefresh = std::max(pendingRefresh, level); }
    void onStructureChanged(std::vector<StructureEntry> structure);
    void onPartSelected() { raise(structureLevel); }
    /// Raises the selection level and returns the collapse changes of auto-expansion.
    std::vector<CollapseChange> onSelectionChanged(std::int32_t part,
                                                   const std::set<WireZoneAddress>& groups,
                                                   const std::set<WireZoneAddress>& zones,
                                                   bool bySelectedGroups, bool bySelectedZones);
    /// Auto-expansion: with `bySelectedGroups`, a changed group selection expands the selected
    /// groups and collapses the others; with `bySelectedZones` the groups of newly selected
    /// zones are expanded. Only groups that have zones, and only flags that change.
    std::vector<CollapseChange> applyAutoExpand(std::int32_t part,
                                                const std::set<WireZoneAddress>& groups,
                                                const std::set<WireZoneAddress>& zones,
                                                bool bySelectedGroups, bool bySelectedZones);
    /// Runs the pending refresh on each list and returns its level (0: nothing was pending).
    std::int32_t processPendingRefresh(const std::vector<GroupZoneSidebarRows*>& lists,
                                       std::int32_t part);
};
} // namespace klvn::ui::app::edit_screen

namespace klvn::ui::app::shared
{
using messaging::client::WireZoneAddress;

/// The rows a zone or group menu acts on, and whether they are the selection.
struct MenuTargets
{
    std::vector<WireZoneAddress> addresses;
    bool fromSelection{false};
    bool operator==(const MenuTargets&) const = default;
};

/// The clicked row alone, unless it is one of two or more selected rows; without a clicked row
/// the whole selection in (part, group, zone) order; failing both, the lead (when its group is
/// 0 or more).
MenuTargets zonesForMenuAction(const std::set<WireZoneAddress>& selected,
                               const std::optional<WireZoneAddress>& lead,
                               const std::optional<WireZoneAddress>& clicked);
} // namespace klvn::ui::app::shared
