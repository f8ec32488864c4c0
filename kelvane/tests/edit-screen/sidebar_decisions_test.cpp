// The sidebar's decisions as tables: rows listed, clicks, arrow keys, Tab renames, drops, menu
// targets, mute and solo modes, and the deferred refresh with auto-expansion.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "json/ClipboardJson.h"

#include "sidebar-logic/GroupZoneSidebarLogic.h"
#include "messaging_test_support.h"
#include "selection/EngineSelection.h"

namespace
{
using namespace klvn::ui::app::edit_screen;
using klvn::ui::app::shared::MenuTargets;
using klvn::ui::app::shared::zonesForMenuAction;

// A zone of -1 addresses the group itself and a group of -1 the part, so at(0, 1) is a group row
// and at(0, -1) is a part's own entry.
WireZoneAddress at(int p, int g, int z = -1)
{
    return {p, g, z};
}

// Part 0: group 0 with zones 0..2, group 1 collapsed with zones 0..1, group 2 without zones,
// group 3 with zone 0; part 1: group 0 (soloed) with zone 0. Each part leads with its own entry.
std::vector<StructureEntry> structure()
{
    // The order of the entries matters: a part leads its groups and a group leads its zones, and
    // the tests read ranges, neighbours and indices off this order.
    std::vector<StructureEntry> s{{at(0, -1), "part 0", 0}};
    s.push_back({at(0, 0), "g0", 0});
    for (int z = 0; z < 3; ++z)
        s.push_back({at(0, 0, z), "z0." + std::to_string(z), 0});
    // The zones of a collapsed group are still in the structure. Only the listing leaves them out,
    // which is why ranges and leads can refer to zones that have no row.
    s.push_back({at(0, 1), "g1", groupCollapsed});
    s.push_back({at(0, 1, 0), "z1.0", 0});
    s.push_back({at(0, 1, 1), "z1.1", zoneMissingSamples});
    s.push_back({at(0, 2), "g2", 0});
    // Muted rather than soloed, so part 0 has a flagged group and still reports anyGroupSoloed as
    // false.
    s.push_back({at(0, 3), "g3", groupMuted});
    s.push_back({at(0, 3, 0), "z3.0", 0});
    s.push_back({at(1, -1), "part 1", 0});
    s.push_back({at(1, 0), "h0", groupSoloed});
    s.push_back({at(1, 0, 0), "y0.0", 0});
    return s;
}

// The whole structure is passed in and the part number picks the entries, so each test starts from
// fresh rows with no scrolled lead stored.
GroupZoneSidebarRows rowsOfPart(int part)
{
    GroupZoneSidebarRows rows;
    rows.rebuildEntries(structure(), part);
    return rows;
}

// Goes through visibleCount() and visible(i) rather than the entries, so a comparison checks both
// which rows are shown and their order.
std::vector<WireZoneAddress> visibleAddresses(const GroupZoneSidebarRows& rows)
{
    std::vector<WireZoneAddress> out;
    for (std::size_t i = 0; i < rows.visibleCount(); ++i)
        out.push_back(rows.visible(i).address);
    return out;
}

// The flags are positional. The click table below names the combinations in use, and the last flag
// is true for actions of the zone list and false for those of the group list or a group row.
SelectionAction act(WireZoneAddress a, bool s, bool d, bool sl, bool fz)
{
    return {a.part, a.group, a.zone, s, d, sl, fz};
}

// Rows shown in part 0: g0, z0.0, z0.1, z0.2, g1, g2, g3, z3.0.
TEST(SidebarRows, ListTheSelectedPartWithCollapsedGroupsHidingTheirZones)
{
    // Part 0 holds four groups and 3 + 2 + 0 + 1 zones, which gives 10 entries. The two zones of
    // collapsed group 1 have no row, so 8 are visible.
    auto rows = rowsOfPart(0);
    EXPECT_EQ(rows.entries.size(), 10u); // the part's own entry and part 1 are left out
    EXPECT_EQ(visibleAddresses(rows), (std::vector{at(0, 0), at(0, 0, 0), at(0, 0, 1), at(0, 0, 2),
                                                   at(0, 1), at(0, 2), at(0, 3), at(0, 3, 0)}));
    // The soloed group of part 1 is in the same structure but must not count while part 0 is
    // listed.
    EXPECT_FALSE(rows.anyGroupSoloed);
    EXPECT_TRUE(rowsOfPart(1).anyGroupSoloed);

    // The result tells whether anything changed. Opening group 1 adds its two zones to the 8
    // visible rows, and asking for the state it already has returns false.
    EXPECT_TRUE(rows.setGroupCollapsed(at(0, 1), false));
    EXPECT_EQ(rows.visibleCount(), 10u);
    EXPECT_FALSE(rows.setGroupCollapsed(at(0, 1), false)); // no change
    EXPECT_FALSE(rows.setGroupCollapsed(at(0, 9), true));  // no such group
    EXPECT_FALSE(rows.setGroupCollapsed(at(0, 2), true));  // a group without zones
    // Collapsing group 0 hides its three zones but keeps its own row, so group 1 moves up from
    // index 4 to index 1.
    EXPECT_TRUE(rows.setGroupCollapsed(at(0, 0), true));
    EXPECT_EQ(visibleAddresses(rows).front(), at(0, 0));
    EXPECT_EQ(visibleAddresses(rows)[1], at(0, 1));
}

TEST(SidebarRows, ScrollToLeadCentresARowOutOfViewOnce)
{
    // Rows of 15 pixels: g0 0, z0.0 15, z0.1 30, z0.2 45, g1 60, g2 75, g3 90, z3.0 105.
    auto rows = rowsOfPart(0);
    // The view holds three rows. A row is centred by putting the view's top (45 - 15) / 2 = 15
    // pixels above it, so z3.0 at 105 gives 90. That is not limited to the end of the list, where
    // 8 rows of 15 pixels end at 120.
    constexpr int h = 15, view = 45;
    struct Step
    {
        const char* what;
        std::optional<WireZoneAddress> lead;
        int viewTop, viewHeight;
        // The new top of the view, or empty when the list should stay where it is.
        std::optional<int> expected;
        std::optional<WireZoneAddress> storedAfter;
    };
    // The steps depend on their order, because each one starts with the lead the previous one
    // stored. A lead found in view is stored too, although nothing scrolls. A lead without a row,
    // or a view without height, leaves the stored lead alone, so the request can still be met on a
    // later call. Losing the lead clears it.
    const std::vector<Step> steps{
        {"no lead, none seen", {}, 0, view, {}, {}},
        {"a row below the view", at(0, 3, 0), 0, view, 90, at(0, 3, 0)},
        {"the same lead again", at(0, 3, 0), 0, view, {}, at(0, 3, 0)},
        {"a row inside the view", at(0, 0, 0), 0, view, {}, at(0, 0, 0)},
        {"a row partly visible", at(0, 0, 2), 40, view, {}, at(0, 0, 2)},
        {"a row just above the view", at(0, 0, 1), 45, view, 15, at(0, 0, 1)},
        {"inside a collapsed group: its group row", at(0, 1, 1), 0, view, 45, at(0, 1, 1)},
        {"a lead without a row is kept for later", at(0, 8, 0), 0, view, {}, at(0, 1, 1)},
        {"an empty view waits too", at(0, 3, 0), 0, 0, {}, at(0, 1, 1)},
        {"the lead went away", {}, 0, view, {}, {}},
    };
    // One rows object serves all steps. Building it anew for each would lose lastScrolledLead and
    // make the repeated lead scroll again.
    for (const auto& s : steps)
    {
        EXPECT_EQ(rows.scrollToLead(s.lead, s.viewTop, s.viewHeight, h), s.expected) << s.what;
        EXPECT_EQ(rows.lastScrolledLead, s.storedAfter) << s.what;
    }
}

TEST(SidebarRows, ReadTheStructureTheEngineWritesAndSkipMalformedEntries)
{
    klvn::test::ManualEngine manual;
    // Group 0 gets two zones and group 1 none, which gives the rows at(0, 0), its two zones and
    // at(0, 1) expected below.
    klvn::test::addGroupsToFirstPart(*manual.engine, {2, 0});
    std::vector<JsonRecord> records;
    for (const auto& e : selection::EngineSelection(*manual.engine).getPartGroupZoneStructure())
        records.push_back({klvn::json::structureEntryToJson(e)});
    // Of the three records added here, the first two have no usable address and are dropped. The
    // third has one and is kept, hence the size less 2.
    records.push_back({tao::json::value{{"address", "not an address"}}});
    records.push_back({tao::json::value{{"name", "no address"}}});
    records.push_back({tao::json::value{{"address", {{"p", 0}, {"g", 1}}}}}); // no features

    const auto entries = readStructureEntries(records);
    ASSERT_EQ(entries.size(), records.size() - 2);
    GroupZoneSidebarRows rows;
    rows.rebuildEntries(entries, 0);
    // The last at(0, 1) comes from the added record: without a zone its address reads as a group.
    // It repeats a group the engine already wrote, and the rows list both instead of merging them.
    EXPECT_EQ(visibleAddresses(rows),
              (std::vector{at(0, 0), at(0, 0, 0), at(0, 0, 1), at(0, 1), at(0, 1)}));
    // Missing features read as no flags, so such a group is neither collapsed nor muted.
    EXPECT_EQ(entries.back().features, 0);
}

TEST(SidebarDecisions, AddressesBetweenFindEndsInsideCollapsedGroups)
{
    const auto rows = rowsOfPart(0);
    struct Case
    {
        const char* what;
        WireZoneAddress a, b;
        // True collects zones and skips the group rows between them; false collects groups and
        // skips zones.
        bool zonesOnly;
        std::vector<WireZoneAddress> expected;
    };
    const std::vector<Case> cases{
        {"within a group", at(0, 0, 0), at(0, 0, 2), true, {at(0, 0, 0), at(0, 0, 1), at(0, 0, 2)}},
        {"ends given backwards",
         at(0, 0, 2),
         at(0, 0, 0),
         true,
         {at(0, 0, 0), at(0, 0, 1), at(0, 0, 2)}},
        {"across a collapsed group",
         at(0, 0, 1),
         at(0, 3, 0),
         true,
         {at(0, 0, 1), at(0, 0, 2), at(0, 3, 0)}},
        {"an end inside a collapsed group",
         at(0, 0, 2),
         at(0, 1, 1),
         true,
         {at(0, 0, 2), at(0, 1, 0), at(0, 1, 1)}},
        {"both ends inside a collapsed group",
         at(0, 1, 1),
         at(0, 1, 0),
         true,
         {at(0, 1, 0), at(0, 1, 1)}},
        {"groups only", at(0, 0), at(0, 2), false, {at(0, 0), at(0, 1), at(0, 2)}},
        {"one end", at(0, 0, 1), at(0, 0, 1), true, {at(0, 0, 1)}},
        {"an end not listed", at(0, 0, 1), at(0, 7, 0), true, {}},
        {"an end in another part", at(0, 0, 1), at(1, 0, 0), true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressesBetween(rows, c.a, c.b, c.zonesOnly), c.expected) << c.what;
}

TEST(SidebarDecisions, ZoneListClicksByModifiersSelectionAndRowKind)
{
    const auto rows = rowsOfPart(0);
    const auto z00 = at(0, 0, 0), z01 = at(0, 0, 1), z02 = at(0, 0, 2), z30 = at(0, 3, 0);
    // Used both as a clicked group row and as the start of the collapsed group, whose zones no
    // click in this table reaches.
    const auto g1 = at(0, 1);
    // The four kinds of action a click sends.
    const auto only = [](WireZoneAddress a, bool fz = true)
    { return act(a, true, true, true, fz); };
    const auto addLead = [](WireZoneAddress a, bool fz = true)
    { return act(a, true, false, true, fz); };
    // Unselecting sends one action with the first three flags cleared; the clicked row still
    // becomes the anchor, as the loop checks.
    const auto drop = [](WireZoneAddress a) { return act(a, false, false, false, true); };
    const auto member = [](WireZoneAddress a) { return act(a, true, false, false, true); };
    constexpr auto shift = shiftModifier, ctrl = ctrlModifier, alt = altModifier;
    struct Case
    {
        const char* what;
        std::optional<WireZoneAddress> anchor;
        WireZoneAddress clicked;
        bool wasSelected;
        std::int32_t modifiers;
        std::vector<SelectionAction> expected;
        bool multi; // a range: one message, and the anchor stays
    };
    // In a plain Shift range the anchor is sent first with the flags of a single click, even when
    // it is the lower end, and the other zones follow in row order. With Ctrl added all zones go
    // out as members, in row order. When no range can be formed, because the anchor is missing, is
    // the clicked zone, is a group, or an end is not listed, Shift acts as a plain click.
    const std::vector<Case> cases{
        {"plain", {}, z01, false, 0, {only(z01)}, false},
        {"plain on a selected zone", z00, z01, true, 0, {only(z01)}, false},
        {"ctrl adds", z00, z01, false, ctrl, {addLead(z01)}, false},
        {"ctrl removes", z00, z01, true, ctrl, {drop(z01)}, false},
        {"alt adds as lead", z00, z01, true, alt, {addLead(z01)}, false},
        {"alt wins over ctrl", z00, z01, true, alt | ctrl, {addLead(z01)}, false},
        {"shift range", z00, z02, false, shift, {only(z00), member(z01), member(z02)}, true},
        {"shift upwards", z02, z00, false, shift, {only(z02), member(z00), member(z01)}, true},
        {"shift+ctrl",
         z00,
         z02,
         false,
         shift | ctrl,
         {member(z00), member(z01), member(z02)},
         true},
        {"shift range across groups", z02, z30, false, shift, {only(z02), member(z30)}, true},
        {"shift without an anchor", {}, z01, false, shift, {only(z01)}, false},
        {"shift with the anchor clicked", z01, z01, true, shift, {only(z01)}, false},
        {"shift, anchor in another part", at(1, 0, 0), z01, false, shift, {only(z01)}, false},
        {"shift with a group anchor", at(0, 0), z01, false, shift, {only(z01)}, false},
        {"shift to an unlisted zone", z00, at(0, 8, 0), false, shift, {only(at(0, 8, 0))}, false},
        {"group row", z00, g1, false, 0, {only(g1, false)}, false},
        {"group row with shift", z00, g1, false, shift, {only(g1, false)}, false},
        {"group row with ctrl", z00, g1, true, ctrl, {addLead(g1, false)}, false},
        {"group row with alt", z00, g1, false, alt, {addLead(g1, false)}, false},
        {"row without a group", z00, at(0, -1, 2), false, 0, {}, false},
    };
    for (const auto& c : cases)
    {
        // A new selection for each case, since processRowClick moves the anchor and would
        // otherwise carry it into the next case.
        ZoneSidebarSelection selection{c.anchor, {}};
        const auto r = selection.processRowClick(rows, c.clicked, c.wasSelected, c.modifiers);
        EXPECT_EQ(r.actions, c.expected) << c.what;
        EXPECT_EQ(r.multi, c.multi) << c.what;
        // Only a row whose address has no group is reported as inconsistent. It sends no action.
        EXPECT_EQ(r.inconsistent, c.clicked.group < 0) << c.what;
        // A range keeps its anchor so that a further Shift click extends from the same zone. Other
        // clicks move the anchor to the clicked row, the inconsistent one included.
        EXPECT_EQ(selection.selectionAnchor, c.multi ? c.anchor : c.clicked) << c.what;
    }
    EXPECT_EQ(inconsistentRowMessage(at(0, -1, 2)),
              "Selected row zone inconsistent zoneaddr[p=0,g=-1,z=2]\n");
}

TEST(SidebarDecisions, ANewLeadZoneMovesTheAnchor)
{
    // No lead has been seen yet, so the first one reported counts as new and takes over the
    // anchor.
    ZoneSidebarSelection s{at(0, 0, 0), {}};
    s.onSelectionChanged(at(0, 0, 2));
    EXPECT_EQ(s.selectionAnchor, at(0, 0, 2));
    s.selectionAnchor = at(0, 0, 1); // a click moved it; the same lead again keeps it
    s.onSelectionChanged(at(0, 0, 2));
    EXPECT_EQ(s.selectionAnchor, at(0, 0, 1));
    // Losing the lead clears lastLeadZone but leaves the anchor, so a Shift click can still start
    // from it.
    s.onSelectionChanged(std::nullopt);
    EXPECT_EQ(s.selectionAnchor, at(0, 0, 1));
    EXPECT_EQ(s.lastLeadZone, std::nullopt);
}

TEST(SidebarDecisions, MoveSelectionWalksToTheNextRowOfTheListsKind)
{
    const auto rows = rowsOfPart(0);
    const GroupZoneSidebarRows empty;
    struct Case
    {
        const char* what;
        // A pointer, so that one case can use the empty rows while the others share the full ones.
        const GroupZoneSidebarRows* rows;
        std::optional<WireZoneAddress> lead;
        int direction;
        bool forZone;
        std::optional<WireZoneAddress> expected;
    };
    // Without a lead, moving down starts at the first row of the wanted kind and moving up at the
    // last. A lead hidden in a collapsed group counts as standing on the group's row: from z1.1
    // down leads to z3.0 and up to z0.2. The walk does not wrap around at either end.
    const std::vector<Case> cases{
        {"no lead, down", &rows, {}, 1, true, at(0, 0, 0)},
        {"no lead, up", &rows, {}, -1, true, at(0, 3, 0)},
        {"a lead without a group counts as none", &rows, at(0, -1), 1, true, at(0, 0, 0)},
        {"down within a group", &rows, at(0, 0, 0), 1, true, at(0, 0, 1)},
        {"down over group rows", &rows, at(0, 0, 2), 1, true, at(0, 3, 0)},
        {"up over group rows", &rows, at(0, 3, 0), -1, true, at(0, 0, 2)},
        {"past the last row", &rows, at(0, 3, 0), 1, true, std::nullopt},
        {"past the first row", &rows, at(0, 0, 0), -1, true, std::nullopt},
        {"lead inside a collapsed group, down", &rows, at(0, 1, 1), 1, true, at(0, 3, 0)},
        {"lead inside a collapsed group, up", &rows, at(0, 1, 1), -1, true, at(0, 0, 2)},
        {"lead not listed", &rows, at(0, 9, 0), 1, true, std::nullopt},
        {"no rows", &empty, {}, 1, true, std::nullopt},
        {"group list, down", &rows, at(0, 1), 1, false, at(0, 2)},
        {"group list, up from the first group", &rows, at(0, 0), -1, false, std::nullopt},
        {"group list, no lead, up", &rows, {}, -1, false, at(0, 3)},
        {"group list, past the last group", &rows, at(0, 3), 1, false, std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto a = moveSelection(*c.rows, c.lead, c.direction, c.forZone);
        // ASSERT, because the expected address is read below and must exist whenever an action was
        // returned.
        ASSERT_EQ(a.has_value(), c.expected.has_value()) << c.what;
        if (a)
        {
            EXPECT_EQ(*a, act(*c.expected, true, true, true, c.forZone)) << c.what;
        }
    }
}

TEST(SidebarDecisions, RenameNextRowMovesTheEditorToTheNextZoneRow)
{
    const auto rows = rowsOfPart(0);
    struct Case
    {
        const char* what;
        WireZoneAddress from;
        int direction;
        bool forZone;
        std::optional<WireZoneAddress> expected;
    };
    // When the edited zone has gone, the walk starts at its group's row, so Tab from at(0, 0, 7)
    // lands on z0.0. With the group gone as well there is no starting point, and the editor moves
    // nowhere.
    const std::vector<Case> cases{
        {"Tab", at(0, 0, 0), 1, true, at(0, 0, 1)},
        {"Shift+Tab", at(0, 0, 1), -1, true, at(0, 0, 0)},
        {"over group rows", at(0, 0, 2), 1, true, at(0, 3, 0)},
        {"past the end", at(0, 3, 0), 1, true, std::nullopt},
        {"past the start", at(0, 0, 0), -1, true, std::nullopt},
        {"edited zone gone: from its group's row", at(0, 0, 7), 1, true, at(0, 0, 0)},
        {"edited zone and group gone", at(0, 5, 0), 1, true, std::nullopt},
        {"group list", at(0, 2), -1, false, at(0, 1)},
    };
    for (const auto& c : cases)
    {
        const auto a = renameNextRow(rows, c.from, c.direction, c.forZone);
        ASSERT_EQ(a.has_value(), c.expected.has_value()) << c.what;
        if (a)
        {
            EXPECT_EQ(*a, act(*c.expected, true, true, true, c.forZone)) << c.what;
        }
    }
    EXPECT_FALSE(renameNextRow(GroupZoneSidebarRows{}, at(0, 0, 0), 1, true));

    // In the zone list the row moved to becomes the anchor of Shift ranges; no move keeps it.
    ZoneSidebarSelection zoneList{at(0, 0, 0), {}};
    // From z0.2 the next zone row is z3.0, past the rows of groups 1, 2 and 3. This form takes no
    // list kind, as it is for zones only.
    EXPECT_TRUE(zoneList.renameNextRow(rows, at(0, 0, 2), 1));
    EXPECT_EQ(zoneList.selectionAnchor, at(0, 3, 0));
    EXPECT_TRUE(zoneList.moveSelection(rows, at(0, 3, 0), -1));
    EXPECT_EQ(zoneList.selectionAnchor, at(0, 0, 2));
    // Already on the first zone, so there is no action and the anchor must stay on z0.2.
    EXPECT_FALSE(zoneList.moveSelection(rows, at(0, 0, 0), -1));
    EXPECT_EQ(zoneList.selectionAnchor, at(0, 0, 2));
}

TEST(SidebarDecisions, DropPositionBySourceTargetHalfAndLastRow)
{
    // Visible rows: 0 g0, 1 z0.0, 2 z0.1, 3 z0.2, 4 g1 (collapsed), 5 g2 (empty), 6 g3, 7 z3.0.
    const auto rows = rowsOfPart(0);
    // Integer division makes half of 15 equal 7, so 6 is the last pixel of the upper half and 7
    // the first of the lower.
    constexpr int h = 15, upper = 6, lower = 7; // half = 7
    using K = DragSourceKind;
    struct Case
    {
        const char* what;
        K source;
        std::size_t target;
        int y;
        int expected;
    };
    // For a dragged zone the half matters only over another zone. For a dragged group the row
    // after the target decides: over a zone the result is 3 while more zones of its group follow
    // and 2 on the last one, even in the upper half. In the lower half of a group row it is 1 if a
    // zone row follows and 2 if none does, as with collapsed and empty groups.
    const std::vector<Case> cases{
        {"from elsewhere", K::other, 1, upper, 3},
        {"zone on zone, upper half", K::zoneRow, 2, upper, 1},
        {"zone on zone, lower half", K::zoneRow, 2, lower, 2},
        {"zone on the last row, lower half", K::zoneRow, 7, lower, 2},
        {"zone on a group", K::zoneRow, 0, upper, 3},
        {"zone on a collapsed group", K::zoneRow, 4, lower, 3},
        {"group on a zone inside its group", K::groupRow, 1, upper, 3},
        {"group on a group's last zone", K::groupRow, 3, upper, 2},
        {"group on the last row", K::groupRow, 7, lower, 2},
        {"group on a group, upper half", K::groupRow, 0, upper, 1},
        {"group on an expanded group, lower half", K::groupRow, 0, lower, 1},
        {"group on a collapsed group, lower half", K::groupRow, 4, lower, 2},
        {"group on an empty group, lower half", K::groupRow, 5, lower, 2},
        {"group on a group with zones below, lower half", K::groupRow, 6, lower, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeDropPosition(rows, c.source, c.target, c.y, h), c.expected) << c.what;

    GroupZoneSidebarRows lastGroup;
    // A single row has no row after it, so the lookup of the next row must cope with the end of
    // the list.
    lastGroup.rebuildEntries({{at(0, 0), "g", 0}}, 0);
    EXPECT_EQ(computeDropPosition(lastGroup, K::groupRow, 0, lower, h), 2);
    EXPECT_EQ(computeDropPosition(lastGroup, K::groupRow, 0, 0, 0), 2); // zero height: lower half
}

TEST(SidebarDecisions, MuteAndSoloModeFromModifiers)
{
    // The modifiers are tested in the order Alt, Shift, Ctrl and the first one held decides, so
    // Shift with Ctrl gives 3 and not 0. Bits other than these three, such as the right button,
    // leave the default of 1.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{
        {0, 1},
        {altModifier, 2},
        {shiftModifier, 3},
        {ctrlModifier, 0},
        {altModifier | shiftModifier | ctrlModifier, 2},
        {shiftModifier | ctrlModifier, 3},
        {rightButtonModifier, 1},
    };
    for (const auto& [modifiers, mode] : cases)
        EXPECT_EQ(muteOrSoloMode(modifiers), mode) << modifiers;
}

TEST(SidebarDecisions, MenuTargetsFromSelectionLeadAndClickedRow)
{
    const auto a = at(0, 0, 0), b = at(0, 0, 2), c = at(0, 3, 0), other = at(0, 1, 1);
    struct Case
    {
        const char* what;
        std::set<WireZoneAddress> selected;
        std::optional<WireZoneAddress> lead, clicked;
        // The rows to act on, and whether they were taken from the selection as a whole.
        MenuTargets expected;
    };
    // A clicked row outside the selection is the only target, and the selection is ignored. The
    // flag is not a count: one selected row gives true when no row was clicked, but false when it
    // was clicked itself. The lead is used only if nothing is clicked or selected, and then only
    // if it has a group.
    const std::vector<Case> cases{
        {"the only selected row", {a}, a, a, {{a}, false}},
        {"one of three selected rows", {c, a, b}, a, b, {{a, b, c}, true}},
        {"an unselected row", {a, b}, a, other, {{other}, false}},
        {"no clicked row, two selected", {c, a}, a, {}, {{a, c}, true}},
        {"no clicked row, one selected", {b}, {}, {}, {{b}, true}},
        {"no clicked row, nothing selected, a lead", {}, b, {}, {{b}, false}},
        {"nothing at all", {}, {}, {}, {{}, false}},
        {"a lead without a group", {}, at(0, -1), {}, {{}, false}},
        {"groups across parts, sorted",
         {at(1, 0), at(0, 2), at(0, 1)},
         {},
         {},
         {{at(0, 1), at(0, 2), at(1, 0)}, true}},
    };
    for (const auto& t : cases)
        EXPECT_EQ(zonesForMenuAction(t.selected, t.lead, t.clicked), t.expected) << t.what;
}

TEST(SidebarDecisions, PartSelectorLabelsAndJogsOverActiveParts)
{
    klvn::ui::app::EngineCopies copies;
    copies.partNames[0].value = {{"nm", "Default Part"}, {"bl", ""}};
    copies.partNames[2].value = {{"nm", "Strings"}, {"bl", ""}};
    copies.partNames[3].value = {{"nm", ""}, {"bl", "x"}};
    copies.partNames[4].value = {{"nm", 7}}; // not text: no name
    // Labels count from 1, so index 2 shows as Part 3. The default name, an empty one, one that is
    // not text and a part with no data all give the bare number.
    const std::vector<std::pair<int, std::string>> labels{
        {0, "Part 1"}, {2, "Part 3: Strings"}, {3, "Part 4"}, {4, "Part 5"}, {15, "Part 16"}};
    for (const auto& [part, label] : labels)
        EXPECT_EQ(partLabelFor(copies, part), label);

    // Active parts 1, 4 and 9; part 5's flag is not a boolean.
    for (int p : {1, 4, 9})
        copies.partConfigurations[static_cast<std::size_t>(p)].value = {{"a", true}};
    // A number is not taken for true, so a jog up from part 4 passes part 5 and reaches 9.
    copies.partConfigurations[5].value = {{"a", 1}};
    struct Case
    {
        std::int16_t selected;
        int step;
        std::optional<std::int16_t> expected;
    };
    // Only the sign of the step counts: 3 moves no further than 1, and 0 does not move. There is
    // no wrapping, so part 1 has nothing below and part 9 nothing above. The selected part need
    // not be active itself: from 0 the jog finds 1, and from 15 it finds 9.
    const std::vector<Case> cases{
        {4, 1, 9},  {4, 3, 9},  {4, -1, 1}, {4, -5, 1},  {1, -1, {}},
        {9, 1, {}}, {4, 0, {}}, {0, 1, 1},  {15, -1, 9},
    };
    for (const auto& c : cases)
    {
        copies.selectedPart = c.selected;
        EXPECT_EQ(partForJog(copies, c.step), c.expected) << c.selected << " " << c.step;
    }
}

TEST(SidebarRefresh, MessagesInOneTickGiveOneRefreshOfTheHighestLevel)
{
    PartGroupSidebarRefresh container;
    GroupZoneSidebarRows groups, zones;
    // The null entry stands for a list that does not exist; the refresh has to skip it.
    const std::vector<GroupZoneSidebarRows*> lists{&groups, &zones, nullptr};

    container.onStructureChanged(structure());
    container.onSelectionChanged(0, {}, {at(0, 0, 0)}, false, false);
    container.raise(PartGroupSidebarRefresh::collapseLevel); // a local collapse keeps level 3
    // The three raises collapse into one refresh of the highest level. Processing also resets the
    // level, so the second call finds nothing to do and returns 0.
    EXPECT_EQ(container.processPendingRefresh(lists, 0), 3);
    EXPECT_EQ(zones.visibleCount(), 8u);
    EXPECT_EQ(groups.entries, zones.entries);
    EXPECT_EQ(container.processPendingRefresh(lists, 0), 0);

    // A selection alone rebuilds no rows: a structure that changed without its message is not
    // listed.
    container.pgzStructure.resize(3);
    container.onSelectionChanged(0, {}, {at(0, 0, 1)}, false, false);
    EXPECT_EQ(container.processPendingRefresh(lists, 0), 1);
    EXPECT_EQ(zones.visibleCount(), 8u);

    // Level 2 lists the rows again from the entries the list holds.
    zones.entries[4].features = 0; // group 1 expanded locally
    container.raise(PartGroupSidebarRefresh::collapseLevel);
    EXPECT_EQ(container.processPendingRefresh(lists, 0), 2);
    EXPECT_EQ(zones.visibleCount(), 10u);
    EXPECT_EQ(groups.visibleCount(), 8u);

    // Selecting a part needs a full rebuild, because the lists hold the entries of one part only.
    container.onPartSelected();
    EXPECT_EQ(container.processPendingRefresh(lists, 1), 3);
    EXPECT_TRUE(zones.entries.empty()); // the shortened structure has no part 1
}

TEST(SidebarRefresh, AutoExpandSendsOnlyTheCollapseFlagsThatChange)
{
    // Part 0: groups 0..3 with one zone each (group 1 collapsed), group 4 without zones.
    std::vector<StructureEntry> s{{at(0, -1), "part", 0}};
    for (int g = 0; g < 4; ++g)
    {
        // Group 1 starts collapsed so that the rules meet a flag that already has the wanted
        // value.
        s.push_back({at(0, g), "g", g == 1 ? groupCollapsed : 0});
        s.push_back({at(0, g, 0), "z", 0});
    }
    s.push_back({at(0, 4), "empty", 0});
    PartGroupSidebarRefresh container;
    container.onStructureChanged(s);

    const std::set<WireZoneAddress> group2{at(0, 2), at(1, 0)}; // another part's group ignored
    // With group 2 selected, the others should be collapsed. Group 1 already is and group 4 has no
    // zones, so only 0 and 3 are sent.
    EXPECT_EQ(container.onSelectionChanged(0, group2, {}, true, false),
              (std::vector<CollapseChange>{{0, 0, true}, {0, 3, true}}));
    // The same groups again: the group rule sends nothing.
    EXPECT_TRUE(container.onSelectionChanged(0, group2, {}, true, false).empty());
    // Without the user default a changed group selection sends nothing either.
    EXPECT_TRUE(container.onSelectionChanged(0, {at(0, 0)}, {}, false, false).empty());

    // A newly selected zone expands its group, over the group rule; a zone already selected
    // does not count again.
    EXPECT_EQ(container.onSelectionChanged(0, {at(0, 0)}, {at(0, 1, 0)}, false, true),
              (std::vector<CollapseChange>{{0, 1, false}}));
    EXPECT_TRUE(container.onSelectionChanged(0, {at(0, 0)}, {at(0, 1, 0)}, false, true).empty());
    // The changes are worked out against the structure last received, not against changes sent
    // before, so group 1 still counts as collapsed and group 0 as open. The newly selected zone
    // keeps group 0 open, group 3 is selected, and only group 2 is left to collapse.
    EXPECT_EQ(container.onSelectionChanged(0, {at(0, 3)}, {at(0, 1, 0), at(0, 0, 0)}, true, true),
              (std::vector<CollapseChange>{{0, 2, true}}));
    // The selection messages raise a lower level, which must not replace the structure refresh
    // still waiting.
    EXPECT_EQ(container.pendingRefresh, PartGroupSidebarRefresh::structureLevel);
}
} // namespace
