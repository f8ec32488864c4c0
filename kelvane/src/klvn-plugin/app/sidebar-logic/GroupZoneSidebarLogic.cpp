/*
 * Derives the rows of the group and zone lists from the engine's structure, and turns clicks, key
 * steps, drags and menu choices into selection actions, positions and targets. Structure entries
 * are parsed, kept by `PartGroupSidebarRefresh` and copied into the lists when a pending refresh
 * is processed; each list then works out which entries are visible. The selection functions read
 * those rows and return actions instead of changing the selection themselves. Much of the code
 * depends on entry order: a group's own entry, whose zone is negative, comes directly before the
 * entries of its zones.
 */
#include "sidebar-logic/GroupZoneSidebarLogic.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
bool isZoneAddress(const WireZoneAddress& a) noexcept
{
    return a.zone >= 0;
}

// Ignores the zone, so a zone's address also matches its group's own entry.
bool sameGroup(const WireZoneAddress& a, const WireZoneAddress& b) noexcept
{
    return a.part == b.part && a.group == b.group;
}

SelectionAction actionFor(const WireZoneAddress& a, bool selecting, bool distinct, bool asLead,
                          bool forZone)
{
    return {a.part, a.group, a.zone, selecting, distinct, asLead, forZone};
}

/// The first row from `start` in steps of `direction` whose entry is of the list's kind.
std::optional<std::size_t> firstRowOfKind(const GroupZoneSidebarRows& rows, std::ptrdiff_t start,
                                          int direction, bool forZone)
{
    // Signed, so that a walk upwards from row 0 ends at -1 instead of wrapping round. A start
    // outside the rows finds nothing, which lets callers pass a position one step past either end.
    const auto n = static_cast<std::ptrdiff_t>(rows.visibleCount());
    for (auto i = start; i >= 0 && i < n; i += direction)
        if (isZoneAddress(rows.visible(static_cast<std::size_t>(i)).address) == forZone)
            return static_cast<std::size_t>(i);
    return std::nullopt;
}

/// The row to start a walk from: the one showing `address`, else the last row of its group's
/// own entry, one step on in `direction`.
std::optional<std::ptrdiff_t> startBeyond(const GroupZoneSidebarRows& rows,
                                          const WireZoneAddress& address, int direction)
{
    // The fallback for a zone that has no row, such as one in a collapsed group. With the group at
    // row 2, its zone at row 4 and direction 1, the walk starts at row 5; with the group collapsed
    // it starts at row 3. Direction 0 gives the row itself.
    std::optional<std::ptrdiff_t> groupRow;
    for (std::size_t i = 0; i < rows.visibleCount(); ++i)
    {
        const auto& a = rows.visible(i).address;
        if (!sameGroup(a, address))
            continue;
        if (a.zone == address.zone)
            return static_cast<std::ptrdiff_t>(i) + direction;
        if (a.zone < 0)
            groupRow = static_cast<std::ptrdiff_t>(i);
    }
    if (groupRow)
        return *groupRow + direction;
    return std::nullopt;
}

// Collects the addresses of the wanted kind from whichever end comes first to the other, both
// included. The ends may therefore be given in either order, and the result is in list order. An
// end of the other kind still bounds the walk but is not collected.
template <typename AddressAt>
std::vector<WireZoneAddress> walkBetween(std::size_t count, AddressAt addressAt,
                                         const WireZoneAddress& a, const WireZoneAddress& b,
                                         bool zonesOnly)
{
    std::vector<WireZoneAddress> taken;
    bool inside = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const WireZoneAddress& x = addressAt(i);
        const bool isEnd = x == a || x == b;
        if ((isEnd || inside) && isZoneAddress(x) == zonesOnly)
            taken.push_back(x);
        if (inside && isEnd)
            return taken;
        if (isEnd)
        {
            inside = true;
            // With equal ends no second end would follow, and the walk would run off the list and
            // return nothing.
            if (a == b)
                return taken;
        }
    }
    // Reached when at least one end is not in the list; what was collected up to there is dropped,
    // so a range is complete or empty.
    return {};
}
} // namespace

std::vector<StructureEntry> readStructureEntries(const std::vector<JsonRecord>& records)
{
    using messaging::client::PayloadConversion;
    std::vector<StructureEntry> out;
    out.reserve(records.size());
    for (const auto& r : records)
    {
        try
        {
            // The address is required, while a missing name or feature value leaves the entry's
            // default in place.
            const auto* address = r.value.find("address");
            if (address == nullptr)
                continue;
            StructureEntry e;
            e.address = PayloadConversion<WireZoneAddress>::fromJson(*address);
            if (const auto* name = r.value.find("name"))
                e.name = PayloadConversion<std::string>::fromJson(*name);
            if (const auto* features = r.value.find("features"))
                e.features = PayloadConversion<std::int32_t>::fromJson(*features);
            // Comes after all the conversions, so an entry that fails halfway is not listed in
            // part.
            out.push_back(std::move(e));
        }
        catch (const std::exception&)
        {
            // A malformed entry is left out; the rest of the structure still lists.
        }
    }
    return out;
}

void GroupZoneSidebarRows::rebuildEntries(const std::vector<StructureEntry>& structure,
                                          std::int32_t part)
{
    entries.clear();
    anyGroupSoloed = false;
    for (const auto& e : structure)
    {
        // A negative group stands for no group row or zone row, so such entries are left out along
        // with those of other parts.
        if (e.address.part != part || e.address.group < 0)
            continue;
        anyGroupSoloed = anyGroupSoloed || (e.features & groupSoloed) != 0;
        entries.push_back(e);
    }
    // Visible rows are indices into `entries`, so they have to be derived again whenever the
    // entries are replaced.
    rebuildVisibleRows();
}

void GroupZoneSidebarRows::rebuildVisibleRows()
{
    visibleRows.clear();
    // Set by each group's own entry and applied to the zones after it, up to the next group. A
    // collapsed group with two zones followed by an open group with one zone gives the visible
    // indices 0, 3 and 4.
    bool hidden = false;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].address.zone < 0)
        {
            hidden = (entries[i].features & groupCollapsed) != 0;
            visibleRows.push_back(i);
        }
        else if (!hidden)
        {
            visibleRows.push_back(i);
        }
    }
}

// Changes the flag in this list's own copy of the entries; the next `rebuildEntries` replaces it
// with the structure's flag. Returns true only when the flag changed and the rows were rebuilt.
bool GroupZoneSidebarRows::setGroupCollapsed(const WireZoneAddress& group, bool collapsed)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = entries[i];
        if (e.address.zone >= 0 || !sameGroup(e.address, group))
            continue;
        // A group without zones has nothing to hide.
        if (i + 1 >= entries.size() || entries[i + 1].address.zone < 0)
            return false;
        if (((e.features & groupCollapsed) != 0) == collapsed)
            return false;
        e.features = collapsed ? (e.features | groupCollapsed) : (e.features & ~groupCollapsed);
        rebuildVisibleRows();
        return true;
    }
    return false;
}

std::optional<std::int32_t>
GroupZoneSidebarRows::scrollToLead(const std::optional<WireZoneAddress>& lead, std::int32_t viewTop,
                                   std::int32_t viewHeight, std::int32_t rowHeight)
{
    // A given lead is dealt with once, so later refreshes do not pull the view back after the user
    // has scrolled away.
    if (lead == lastScrolledLead)
        return std::nullopt;
    if (!lead)
    {
        lastScrolledLead = std::nullopt;
        return std::nullopt;
    }
    // Direction 0 asks for the lead's own row, or its group's row when the zone is hidden.
    const auto start = startBeyond(*this, *lead, 0);
    if (viewHeight <= 0 || !start)
        return std::nullopt; // a later refresh tries again
    // Recorded only once a row and a usable height are known; recording it earlier would make the
    // check at the top suppress the later attempt.
    lastScrolledLead = lead;
    const auto rowTop = static_cast<std::int64_t>(*start) * rowHeight;
    // A row that is partly in view counts as visible and causes no scrolling.
    const bool above = viewTop >= rowTop + rowHeight;
    const bool below = rowTop >= std::int64_t{viewTop} + viewHeight;
    if (!above && !below)
        return std::nullopt;
    // Centres the row. With row 20, a row height of 18, a view height of 200 and the view at 0,
    // the row's top is 360 and the new top is 360 - 91 = 269.
    return static_cast<std::int32_t>(rowTop - (viewHeight - rowHeight) / 2);
}

std::vector<WireZoneAddress> addressesBetween(const GroupZoneSidebarRows& rows,
                                              const WireZoneAddress& a, const WireZoneAddress& b,
                                              bool zonesOnly)
{
    // Visible rows are tried first, so zones hidden between two visible ends stay out of the
    // range.
    auto shown = walkBetween(
        rows.visibleCount(),
        [&](std::size_t i) -> const WireZoneAddress& { return rows.visible(i).address; }, a, b,
        zonesOnly);
    if (!shown.empty())
        return shown;
    // An end inside a collapsed group has no row, so the walk is repeated over all entries, and
    // this time hidden zones are taken as well.
    return walkBetween(
        rows.entries.size(),
        [&](std::size_t i) -> const WireZoneAddress& { return rows.entries[i].address; }, a, b,
        zonesOnly);
}

RowClickResult ZoneSidebarSelection::processRowClick(const GroupZoneSidebarRows& rows,
                                                     const WireZoneAddress& address,
                                                     bool wasSelected, std::int32_t modifiers)
{
    const bool shift = (modifiers & shiftModifier) != 0;
    const bool ctrl = (modifiers & ctrlModifier) != 0;
    const bool alt = (modifiers & altModifier) != 0;
    RowClickResult result;

    // A range needs an anchor that is another zone of the same part. In other cases a shift-click
    // is handled as a single click below.
    if (shift && isZoneAddress(address) && selectionAnchor &&
        selectionAnchor->part == address.part && selectionAnchor->zone >= 0 &&
        (selectionAnchor->group != address.group || selectionAnchor->zone != address.zone))
    {
        const auto anchor = *selectionAnchor;
        const auto range = addressesBetween(rows, anchor, address, true);
        // The range is empty when the anchor is no longer in the list; the click then counts as a
        // single one.
        if (!range.empty())
        {
            result.multi = true;
            // Without ctrl the anchor goes first, as the distinct selection and lead, and the rest
            // of the range follows as additions. From anchor zone 1 to zone 3 the actions are 1,
            // 2, 3. With ctrl the whole range, anchor included, is added and no lead is named.
            if (!ctrl)
                result.actions.push_back(actionFor(anchor, true, true, true, true));
            for (const auto& a : range)
                if (ctrl || a != anchor)
                    result.actions.push_back(actionFor(a, true, false, false, true));
            // Returns without moving the anchor, so another shift-click measures its range from
            // the same zone.
            return result;
        }
    }

    if (address.group < 0)
    {
        result.inconsistent = true;
    }
    else if (isZoneAddress(address))
    {
        if (alt)
        {
            // Alt makes the zone the lead without asking for a distinct selection, whether or not
            // it was selected before.
            result.actions.push_back(actionFor(address, true, false, true, true));
        }
        else
        {
            // Only ctrl on a selected row deselects. That action is neither distinct nor a lead,
            // as a zone being deselected cannot lead.
            const bool select = !ctrl || !wasSelected;
            result.actions.push_back(actionFor(address, select, !ctrl, select, true));
        }
    }
    else
    {
        // A group row is selected on each click, with no toggling; ctrl or alt merely keeps the
        // action from being distinct.
        result.actions.push_back(actionFor(address, true, !ctrl && !alt, true, false));
    }
    // Group rows become the anchor too. Their negative zone fails the range test above, so a
    // shift-click after a click on a group acts as a single click.
    selectionAnchor = address;
    return result;
}

void ZoneSidebarSelection::onSelectionChanged(const std::optional<WireZoneAddress>& leadZone)
{
    // Only a new lead moves the anchor, so a repeated report of the same lead does not undo an
    // anchor set by a click. Losing the lead keeps the anchor.
    if (leadZone && leadZone != lastLeadZone)
        selectionAnchor = leadZone;
    lastLeadZone = leadZone;
}

std::optional<SelectionAction>
ZoneSidebarSelection::moveSelection(const GroupZoneSidebarRows& rows,
                                    const std::optional<WireZoneAddress>& leadZone, int direction)
{
    // The qualification is needed because this member function hides the free function of the same
    // name.
    auto a = edit_screen::moveSelection(rows, leadZone, direction, true);
    // The anchor follows the step at once, so a shift-click right after a key step ranges from the
    // new zone.
    if (a)
        selectionAnchor = WireZoneAddress{a->part, a->group, a->zone};
    return a;
}

std::optional<SelectionAction> ZoneSidebarSelection::renameNextRow(const GroupZoneSidebarRows& rows,
                                                                   const WireZoneAddress& address,
                                                                   int direction)
{
    auto a = edit_screen::renameNextRow(rows, address, direction, true);
    if (a)
        selectionAnchor = WireZoneAddress{a->part, a->group, a->zone};
    // When there is no further row, the result is empty and the anchor stays where it was.
    return a;
}

std::string inconsistentRowMessage(const WireZoneAddress& a)
{
    return fmt::format("Selected row zone inconsistent zoneaddr[p={},g={},z={}]\n", a.part, a.group,
                       a.zone);
}

std::optional<SelectionAction> moveSelection(const GroupZoneSidebarRows& rows,
                                             const std::optional<WireZoneAddress>& lead,
                                             int direction, bool forZone)
{
    const auto n = static_cast<std::ptrdiff_t>(rows.visibleCount());
    // Without a lead, a step down begins at the first row and a step up at the last.
    std::ptrdiff_t start = direction > 0 ? 0 : n - 1;
    if (lead && lead->group >= 0)
    {
        const auto s = startBeyond(rows, *lead, direction);
        // A lead whose group is not in the list moves nowhere, instead of jumping to one end.
        if (!s)
            return std::nullopt;
        start = *s;
    }
    const auto row = firstRowOfKind(rows, start, direction, forZone);
    if (!row)
        return std::nullopt;
    return actionFor(rows.visible(*row).address, true, true, true, forZone);
}

std::optional<SelectionAction> renameNextRow(const GroupZoneSidebarRows& rows,
                                             const WireZoneAddress& address, int direction,
                                             bool forZone)
{
    // The address must be found through its own row or its group's row. The walk passes over rows
    // of the other kind and does not wrap, so renaming stops at the end of the list.
    const auto start = startBeyond(rows, address, direction);
    if (!start)
        return std::nullopt;
    const auto row = firstRowOfKind(rows, *start, direction, forZone);
    if (!row)
        return std::nullopt;
    return actionFor(rows.visible(*row).address, true, true, true, forZone);
}

std::string partLabelFor(const EngineCopies& copies, std::int32_t part)
{
    auto label = "Part " + std::to_string(part + 1);
    // Checked before the array is indexed; an unknown part still gets its numbered label.
    if (part < 0 || part >= numParts)
        return label;
    const auto* name = copies.partNames[static_cast<std::size_t>(part)].value.find("nm");
    if (name && name->is_string())
    {
        const auto& text = name->get_string();
        // Part 0 named "Strings" reads "Part 1: Strings"; an empty or default name adds nothing to
        // the number.
        if (!text.empty() && text != "Default Part")
            label += ": " + text;
    }
    return label;
}

std::optional<std::int16_t> partForJog(const EngineCopies& copies, std::int32_t step)
{
    if (step == 0)
        return std::nullopt;
    // Only the sign of the step counts. From part 2 with step 5, part 3 inactive and part 4
    // active, the result is 4. There is no wrapping at either end.
    const int d = step > 0 ? 1 : -1;
    for (int c = copies.selectedPart + d; c >= 0 && c < numParts; c += d)
    {
        const auto* active = copies.partConfigurations[static_cast<std::size_t>(c)].value.find("a");
        // A part whose flag is missing or not a boolean is passed over like an inactive one.
        if (active && active->is_boolean() && active->get_boolean())
            return static_cast<std::int16_t>(c);
    }
    return std::nullopt;
}

// Alt outranks shift and shift outranks ctrl, so alt with shift gives 2.
std::int32_t muteOrSoloMode(std::int32_t modifiers)
{
    if (modifiers & altModifier)
        return 2;
    if (modifiers & shiftModifier)
        return 3;
    if (modifiers & ctrlModifier)
        return 0;
    return 1;
}

std::int32_t computeDropPosition(const GroupZoneSidebarRows& rows, DragSourceKind source,
                                 std::size_t targetRow, std::int32_t y, std::int32_t rowHeight)
{
    if (source == DragSourceKind::other || targetRow >= rows.visibleCount())
        return 3;
    const auto& target = rows.visible(targetRow).address;
    // With a row height of 18, y = 8 is in the upper half and y = 9 in the lower.
    const bool upper = y < rowHeight / 2;
    // True on the last visible row of a group, which for a collapsed group is its own row.
    const bool endsGroup = targetRow + 1 >= rows.visibleCount() ||
                           !sameGroup(rows.visible(targetRow + 1).address, target);
    if (source == DragSourceKind::zoneRow)
        return isZoneAddress(target) ? (upper ? 1 : 2) : 3;
    // From here on a group is being dragged. Over zones it gets a position only on the group's
    // last visible row, so it cannot land between two zones.
    if (isZoneAddress(target))
        return endsGroup ? 2 : 3;
    if (upper)
        return 1;
    // The lower half of an open group's row still gives 1, because its zones follow and the end of
    // the group is further down.
    return endsGroup ? 2 : 1;
}

void PartGroupSidebarRefresh::onStructureChanged(std::vector<StructureEntry> structure)
{
    pgzStructure = std::move(structure);
    // The lists are not touched here; they take the new structure in `processPendingRefresh`.
    raise(structureLevel);
}

std::vector<CollapseChange> PartGroupSidebarRefresh::onSelectionChanged(
    std::int32_t part, const std::set<WireZoneAddress>& groups,
    const std::set<WireZoneAddress>& zones, bool bySelectedGroups, bool bySelectedZones)
{
    // The collapse changes are returned to the caller and not written into the kept structure.
    auto changes = applyAutoExpand(part, groups, zones, bySelectedGroups, bySelectedZones);
    raise(selectionLevel);
    return changes;
}

std::vector<CollapseChange>
PartGroupSidebarRefresh::applyAutoExpand(std::int32_t part, const std::set<WireZoneAddress>& groups,
                                         const std::set<WireZoneAddress>& zones,
                                         bool bySelectedGroups, bool bySelectedZones)
{
    std::set<std::int32_t> g;
    for (const auto& a : groups)
        if (a.part == part && a.group >= 0)
            g.insert(a.group);
    std::set<WireZoneAddress> z;
    for (const auto& a : zones)
        if (a.part == part)
            z.insert(a);
    // Compared before the remembered selection is overwritten below; afterwards the sets would be
    // equal each time.
    const bool groupsUnchanged = g == lastSelectedGroups;
    std::set<std::int32_t> newlySelected;
    for (const auto& a : z)
        if (!lastSelectedZones.contains(a))
            newlySelected.insert(a.group);
    // Remembered even when both options are off, so an option switched on later reacts to the next
    // change and not to older ones.
    lastSelectedGroups = g;
    lastSelectedZones = z;

    const bool byGroups = !groupsUnchanged && bySelectedGroups;
    std::vector<CollapseChange> changes;
    if (!byGroups && !(bySelectedZones && !newlySelected.empty()))
        return changes;
    // Written as i + 1 < size because size - 1 would wrap round on an empty structure. The last
    // entry has no zone after it and needs no check.
    for (std::size_t i = 0; i + 1 < pgzStructure.size(); ++i)
    {
        const auto& e = pgzStructure[i].address;
        const auto& next = pgzStructure[i + 1].address;
        if (e.part != part || e.group < 0 || e.zone >= 0 || !sameGroup(next, e) || next.zone < 0)
            continue;
        const bool current = (pgzStructure[i].features & groupCollapsed) != 0;
        // A changed group selection opens the selected groups and collapses the others. A newly
        // selected zone then opens its group regardless. With groups 0, 1 and 2 open, group 1
        // selected and a zone newly selected in group 2, only group 0 is collapsed.
        bool wanted = byGroups ? !g.contains(e.group) : current;
        if (bySelectedZones && newlySelected.contains(e.group))
            wanted = false;
        if (wanted != current)
            changes.push_back({part, e.group, wanted});
    }
    return changes;
}

std::int32_t
PartGroupSidebarRefresh::processPendingRefresh(const std::vector<GroupZoneSidebarRows*>& lists,
                                               std::int32_t part)
{
    const auto level = pendingRefresh;
    if (level == 0)
        return 0;
    // Cleared before the lists are rebuilt, so a level raised from here on belongs to the next
    // pass.
    pendingRefresh = 0;
    for (auto* list : lists)
    {
        if (list == nullptr)
            continue;
        // A structure rebuild also derives the visible rows, so the higher level covers the lower
        // one. Levels below both leave the lists alone and are just reported through the return
        // value.
        if (level >= structureLevel)
            list->rebuildEntries(pgzStructure, part);
        else if (level >= collapseLevel)
            list->rebuildVisibleRows();
    }
    return level;
}

std::vector<SelectionAction> selectAllActions(const std::vector<StructureEntry>& structure,
                                              std::int32_t part,
                                              const std::optional<WireZoneAddress>& lead,
                                              bool forZone)
{
    std::vector<SelectionAction> actions;
    bool leadFound{false};
    for (const auto& e : structure)
    {
        const auto& a = e.address;
        // Works on the whole structure and not on visible rows, so zones in collapsed groups are
        // selected too.
        if (a.part != part || a.group < 0 || (a.zone >= 0) != forZone)
            continue;
        const bool isLead = lead && *lead == a;
        leadFound = leadFound || isLead;
        actions.push_back({a.part, a.group, a.zone, true, false, isLead, forZone});
    }
    // When the former lead is not among the entries, the first one takes its place, so a non-empty
    // result names a lead.
    if (!leadFound && !actions.empty())
        actions.front().selectingAsLead = true;
    return actions;
}

void sendSelectAll(EditorSends& sends, const EngineCopies& copies,
                   const std::vector<StructureEntry>& structure, bool forZone)
{
    const auto& lead = forZone ? copies.leadZoneAddress : copies.leadGroupAddress;
    const auto actions = selectAllActions(structure, copies.selectedPart, lead, forZone);
    if (!actions.empty())
        sends.doMultiSelectionAction(actions);
}

tao::json::value addressToJson(const WireZoneAddress& address)
{
    // No address becomes an empty object, with no keys at all.
    if (address.isNone())
        return tao::json::empty_object;
    return {{"p", address.part}, {"g", address.group}, {"z", address.zone}};
}

tao::json::value addressesToJson(const std::vector<WireZoneAddress>& addresses)
{
    // Created as an array so that an empty list is written as an empty array.
    auto out = tao::json::value::array({});
    for (const auto& a : addresses)
        out.push_back(addressToJson(a));
    return out;
}
} // namespace klvn::ui::app::edit_screen

namespace klvn::ui::app::shared
{
// Decides what a menu action applies to: the clicked zone alone, the whole selection or, failing
// both, the lead.
MenuTargets zonesForMenuAction(const std::set<WireZoneAddress>& selected,
                               const std::optional<WireZoneAddress>& lead,
                               const std::optional<WireZoneAddress>& clicked)
{
    MenuTargets t;
    // A click outside the selection acts on the clicked zone and not on the selected ones. With
    // fewer than two zones selected there is no group of zones to act on, so `fromSelection` stays
    // false.
    if (clicked && (!selected.contains(*clicked) || selected.size() < 2))
    {
        t.addresses = {*clicked};
        return t;
    }
    // The set is ordered by part, then group, then zone.
    t.addresses.assign(selected.begin(), selected.end());
    t.fromSelection = !t.addresses.empty();
    // Reached without a clicked zone and with nothing selected. The lead is not counted as a
    // selection, so `fromSelection` remains false.
    if (t.addresses.empty() && lead && lead->group >= 0)
        t.addresses = {*lead};
    return t;
}
} // namespace klvn::ui::app::shared
