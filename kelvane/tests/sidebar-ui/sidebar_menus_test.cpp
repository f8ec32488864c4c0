// The sidebars' menus, walked without being shown: which items they hold and enable for a
// selection, a clicked row and the clipboard, and what their actions send, in order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor-shared-ui/SidebarMenus.h"
#include "sidebar_ui_test_support.h"

namespace
{
using namespace klvn;
using test::Client;
using test::findItem;
using test::idOf;
using test::idsOf;
using ui::app::edit_screen::WireZoneAddress;

// Test bed for the menu tests, with three groups in the first part holding four, one and no zones.
// Tests build a menu from the sidebar's owner, look items up by text and compare the messages
// their actions queue. The engine runs none of those messages here unless a test hands them over,
// so the model stays as the test set it and one menu can serve several choices.
struct MenuRig : test::SidebarRig
{
    MenuRig() : SidebarRig({4, 1, 0})
    {
        // The refresh has to come first, because the sidebar's rows are built from it. Whatever it
        // made the editor queue is then thrown away, so that the first choice in a test returns
        // only its own messages.
        fullRefresh();
        taken();
    }
    // Writes the selection straight into the editor's model. No message goes out, so nothing has
    // to be drained afterwards.
    void select(std::set<WireZoneAddress> zones, std::optional<WireZoneAddress> lead)
    {
        editor->model.copies.selectedZones = std::move(zones);
        editor->model.copies.leadZoneAddress = lead;
    }
    ui::app::shared::MenuOwner owner() { return sidebar->menuOwner(sidebar->zoneSidebar.get()); }
    /// Runs the item's action and returns what it sent.
    std::vector<tao::json::value> choose(const juce::PopupMenu& menu, const juce::String& text)
    {
        const auto* item = findItem(menu, text);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // method returns one. The check below then keeps a missing item from being dereferenced.
        EXPECT_NE(item, nullptr) << text;
        // A disabled item is not run, just as a user could not choose it, and yields an empty
        // list. Tests use this to show that an item without targets sends nothing.
        if (item && item->isEnabled && item->action)
            item->action();
        return taken();
    }
};

// False for a disabled item and also for a text the menu does not hold.
bool enabled(const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem(menu, text);
    return item && item->isEnabled;
}

TEST(ZoneMenu, ItemsAndTargetsFollowTheSelectionAndTheClickedRow)
{
    struct Case
    {
        const char* what;
        std::set<WireZoneAddress> selected;
        std::optional<WireZoneAddress> lead, clicked;
        std::string header;
        bool exchange;
        std::vector<Client> deleteSends;
    };
    const WireZoneAddress z0{0, 0, 0}, z1{0, 0, 1}, z2{0, 0, 2}, z3{0, 0, 3};
    // The targets follow from the clicked row first. A clicked row inside the selection stands for
    // the whole selection: z1 within {z0, z1, z2} gives the header "3 Selected Zones". A clicked
    // row outside it stands alone: z3 gives its own name and RemoveZone. With no row clicked, the
    // selection is the target under the plain header. Exchange is expected only where exactly one
    // zone is the target.
    const std::vector<Case> cases{
        {"no selection, no row", {}, std::nullopt, std::nullopt, "Zones", false, {}},
        {"one of three selected",
         {z0, z1, z2},
         z0,
         z1,
         "3 Selected Zones",
         false,
         {Client::RemoveSelectedZones}},
        {"an unselected row", {z0, z1, z2}, z0, z3, "Row name", true, {Client::RemoveZone}},
        {"one selected, no row",
         {z2},
         z2,
         std::nullopt,
         "Zones",
         true,
         {Client::RemoveSelectedZones}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so neither the selection nor queued messages carry over.
        MenuRig rig;
        rig.select(c.selected, c.lead);
        juce::PopupMenu menu;
        ui::app::shared::populateZoneMenu(rig.owner(), menu, c.clicked, "Row name",
                                          c.clicked ? [] {} : std::function<void()>{});
        const auto texts = test::topLevelTexts(menu);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0], c.header);
        EXPECT_EQ(texts[1] == "Rename", c.clicked.has_value());
        // Delete sends something exactly when there is a target, so this also tells whether the
        // other editing items should be enabled.
        const bool any = !c.deleteSends.empty();
        for (const char* item : {"Cut", "Copy", "Duplicate", "Delete", "Move to New Group"})
            EXPECT_EQ(enabled(menu, item), any) << item;
        EXPECT_EQ(enabled(menu, "Exchange Sample..."), c.exchange);
        EXPECT_EQ(enabled(menu, "Show Sample in File Manager"), c.exchange);
        EXPECT_TRUE(enabled(menu, "Select All Zones"));
        // Depends on the selection alone; the clicked row plays no part.
        EXPECT_EQ(enabled(menu, "Deselect All Zones"), !c.selected.empty());
        std::vector<std::int32_t> wanted;
        for (const auto id : c.deleteSends)
            wanted.push_back(idOf(id));
        // In the first case both sides are empty, because the disabled item is never run.
        EXPECT_EQ(idsOf(rig.choose(menu, "Delete")), wanted);
        if (any)
        {
            // "Cut" copies first, then removes what "Delete" removes.
            wanted.insert(wanted.begin(), idOf(Client::CopyZones));
            EXPECT_EQ(idsOf(rig.choose(menu, "Cut")), wanted);
        }
    }
}

TEST(ZoneMenu, MovesCarryTheTargetsAndCountTheGroupsZones)
{
    MenuRig rig;
    rig.select({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, WireZoneAddress{0, 0, 0});
    juce::PopupMenu menu;
    ui::app::shared::populateZoneMenu(rig.owner(), menu, WireZoneAddress{0, 0, 1}, "z", {});
    // A selection moved to a new group is the engine's own selection: an empty list.
    const auto toNew = rig.choose(menu, "Empty Group");
    ASSERT_EQ(toNew.size(), 1u);
    EXPECT_TRUE(toNew[0].at("object").at(0).get_array().empty());
    // Group 0 holds every acted-on zone; group 1 holds one zone, group 2 none.
    EXPECT_FALSE(enabled(menu, "#1: " + rig.sidebar->zoneSidebar->listWidget->rows.visible(0).name +
                                   " (4 zones)"));
    // Each open group's row is followed by its zones: row 0 is group 0, rows 1 to 4 its zones, row
    // 5 group 1, row 6 its zone, and row 7 the empty group 2.
    const auto& rows = rig.sidebar->zoneSidebar->listWidget->rows;
    const auto* one = findItem(menu, "#2: " + rows.visible(5).name + " (1 zone)");
    const auto* none = findItem(menu, "#3: " + rows.visible(7).name + " (0 zones)");
    ASSERT_TRUE(one && none);
    EXPECT_TRUE(one->isEnabled);
    one->action();
    const auto moved = rig.taken();
    ASSERT_EQ(moved.size(), 1u);
    // Here the list is spelled out, with all three selected zones although only one row was
    // clicked. The second element addresses the target group, with -1 in place of a zone.
    EXPECT_EQ(moved[0].at("object").at(0).get_array().size(), 3u);
    EXPECT_EQ(moved[0].at("object").at(1), tao::json::value({{"p", 0}, {"g", 1}, {"z", -1}}));
}

TEST(SidebarMenus, PasteItemsFollowTheClipboardKind)
{
    // Kind 1 enables pasting a zone in both the zone and the group menu, 2 enables the two group
    // pastes, and 4 the part paste. Kinds 0 and 3 must leave all five items disabled.
    for (int kind = 0; kind <= 4; ++kind)
    {
        SCOPED_TRACE(kind);
        MenuRig rig;
        rig.editor->model.copies.clipboardType = kind;
        juce::PopupMenu zones, groups, parts;
        ui::app::shared::populateZoneMenu(rig.owner(), zones, std::nullopt, {}, {});
        ui::app::shared::populateGroupMenu(rig.owner(), groups, WireZoneAddress{0, 1, -1}, "g", {});
        ui::app::shared::populatePartIOMenu(rig.owner(), parts, 0, true);
        EXPECT_EQ(enabled(zones, "Paste"), kind == 1);
        EXPECT_EQ(enabled(groups, "Paste Zone"), kind == 1);
        EXPECT_EQ(enabled(groups, "Paste with Zones"), kind == 2);
        EXPECT_EQ(enabled(groups, "Paste without Zones"), kind == 2);
        EXPECT_EQ(enabled(parts, "Paste Part"), kind == 4);
    }
}

TEST(GroupMenu, CutOfTheClickedGroupCopiesThenDeletesIt)
{
    MenuRig rig;
    rig.editor->model.copies.selectedGroups = {{0, 0, -1}};
    juce::PopupMenu menu;
    ui::app::shared::populateGroupMenu(rig.owner(), menu, WireZoneAddress{0, 0, -1}, "Drums", {});
    EXPECT_EQ(test::topLevelTexts(menu)[0], "Drums");
    const auto cut = rig.choose(menu, "Cut");
    EXPECT_EQ(idsOf(cut), (std::vector<std::int32_t>{idOf(Client::CopyGroups),
                                                     idOf(Client::DeleteGroupsByIndex)}));
    EXPECT_EQ(cut[1].at("object"), tao::json::value({{"p", 0}, {"g", 0}, {"z", -1}}));
    // The cut was only taken off the queue, not run, so the clicked group still exists for this
    // second choice.
    const auto zone = rig.choose(menu, "Create Empty Zone");
    ASSERT_EQ(zone.size(), 1u);
    EXPECT_EQ(zone[0].at("object"), tao::json::value::array({0, 0, 48, 72, 0, 127}));
}

TEST(SidebarMenus, SelectAllKeepsTheLeadAndAddsEveryRowOfTheKind)
{
    MenuRig rig;
    rig.select({}, WireZoneAddress{0, 0, 2});
    juce::PopupMenu menu;
    ui::app::shared::populateZoneMenu(rig.owner(), menu, std::nullopt, {}, {});
    const auto sent = rig.choose(menu, "Select All Zones");
    ASSERT_EQ(sent.size(), 1u);
    const auto& actions = sent[0].at("object").get_array();
    // Four zones plus one; the three group rows add no entries.
    ASSERT_EQ(actions.size(), 5u);
    for (const auto& a : actions)
    {
        EXPECT_FALSE(a.at("d").get_boolean());
        // Only the entry for the lead, zone 2 of group 0, may carry the flag. The zone in group 1
        // is therefore sent with false.
        EXPECT_EQ(a.at("sl").get_boolean(), a.at("g").as<int>() == 0 && a.at("z").as<int>() == 2);
    }
}

TEST(SidebarMenus, AnActionWhoseListIsGoneSendsNothing)
{
    MenuRig rig;
    rig.select({{0, 0, 0}}, WireZoneAddress{0, 0, 0});
    juce::PopupMenu menu;
    ui::app::shared::populateZoneMenu(rig.owner(), menu, WireZoneAddress{0, 0, 0}, "z", {});
    // The menu outlives the sidebar it was built from, so its actions must notice that the list is
    // gone instead of using it. The queue belongs to the engine's controller and can still be
    // read.
    rig.sidebar.reset();
    findItem(menu, "Copy")->action();
    EXPECT_TRUE(rig.taken().empty());
}

TEST(HamburgerMenu, PartTabSetsEveryChannelAndStartsWithThePart)
{
    MenuRig rig;
    rig.sidebar->setSelectedTab(0);
    // Drops anything the tab switch queued, which would otherwise be counted with the 16 messages
    // below.
    rig.taken();
    const auto menu = rig.sidebar->hamburgerMenu();
    EXPECT_EQ(test::topLevelTexts(menu)[0], "Part 1");
    EXPECT_NE(findItem(menu, "Delete Part"), nullptr);
    const auto omni = rig.choose(menu, "Set All to Omni");
    ASSERT_EQ(omni.size(), 16u);
    for (std::size_t p = 0; p < 16; ++p)
    {
        EXPECT_EQ(idOf(omni[p]), idOf(Client::UpdatePartFullConfig));
        EXPECT_EQ(omni[p].at("object").at(0).as<int>(), static_cast<int>(p));
        EXPECT_EQ(omni[p].at("object").at(1).at("c").as<int>(), -1);
    }
    const auto incremental = rig.choose(menu, "Set to Incremental MIDI Channels");
    ASSERT_EQ(incremental.size(), 16u);
    // Channels count from zero, so the last of the 16 parts gets 15.
    EXPECT_EQ(incremental[15].at("object").at(1).at("c").as<int>(), 15);

    rig.sidebar->setSelectedTab(2);
    const auto zones = rig.sidebar->hamburgerMenu();
    const auto texts = test::topLevelTexts(zones);
    EXPECT_EQ(texts[0], "Zones");
    EXPECT_NE(findItem(zones, "Batch Functions"), nullptr);
    rig.taken();
    EXPECT_EQ(rig.choose(zones, "Collapse All Groups")[0].at("object"),
              tao::json::value::array({0, true}));
}

// Switching the group rule on applies it to the current selection at once; a selection that
// leaves the groups as they were then sends nothing for it.
TEST(HamburgerMenu, AutoExpandByGroupsStoresTheDefaultAndFoldsTheOtherGroups)
{
    // Needs a defaults folder of its own, because the toggle writes a user default that is read
    // back below.
    test::SidebarRig rig({2, 2, 2, 2, 0}, 700, true);
    rig.fullRefresh();
    rig.taken();
    rig.editor->model.copies.selectedGroups = {{0, 2, -1}};
    const auto menu = rig.sidebar->hamburgerMenu();
    const auto* toggle = findItem(menu, "Auto-Expand Selected Groups");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isTicked);
    toggle->action();
    EXPECT_EQ(rig.defaults->getUserDefaultValue(
                  infrastructure::DefaultKeys::autoExpandSelectedGroups, 0, false),
              1);
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 3u); // groups 0, 1 and 3; group 2 is open, group 4 has no zones
    std::vector<int> collapsed;
    for (const auto& m : sent)
    {
        EXPECT_EQ(idOf(m), idOf(Client::SetGroupCollapsed));
        EXPECT_TRUE(m.at("object").at(2).get_boolean());
        collapsed.push_back(m.at("object").at(1).as<int>());
    }
    EXPECT_EQ(collapsed, (std::vector<int>{0, 1, 3}));
    // Only now does the engine fold the groups and the sidebar learn of it, which the row count
    // depends on.
    for (const auto& m : sent)
        rig.engineRuns(m);
    // Five group rows plus the two zones of group 2. With every group open there would be 5 + 8 =
    // 13.
    EXPECT_EQ(rig.sidebar->zoneSidebar->listWidget->rows.visibleCount(), 5u + 2u);
    // Applying the rule again to the same selection finds the groups already as wanted, so no
    // message may follow.
    rig.sidebar->onSelectionChanged();
    EXPECT_TRUE(rig.taken().empty());
}

TEST(PartRightMouseMenu, ResolveAppearsOnlyWhileSamplesAreMissing)
{
    MenuRig rig;
    juce::PopupMenu plain, pending;
    ui::app::shared::populatePartRightMouseMenu(rig.owner(), plain, 3);
    EXPECT_EQ(test::topLevelTexts(plain),
              (std::vector<std::string>{"Current Part", "Delete All Zones and Groups"}));
    const auto clear = rig.choose(plain, "Delete All Zones and Groups");
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].at("object").as<int>(), 3);
    rig.editor->model.copies.missingSamplesShown = true;
    // A second menu is filled because the items are chosen while populating; the first was built
    // before the flag was set.
    ui::app::shared::populatePartRightMouseMenu(rig.owner(), pending, 3);
    EXPECT_NE(findItem(pending, "Resolve Missing Samples"), nullptr);
}
} // namespace
