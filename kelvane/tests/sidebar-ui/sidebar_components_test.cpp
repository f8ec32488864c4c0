// The part, group and zone sidebars over an engine: messages the engine writes reach the lists
// through the editor's queue, and what the lists, rows and menus send is decoded from the
// engine's queue and, where it matters, run by the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Patch.h"
#include "selection/SelectionManager.h"

#include "sidebar_ui_test_support.h"

namespace
{
using namespace klvn;
using test::Client;
using test::idOf;
using test::idsOf;
using ui::app::edit_screen::StructureEntry;
using ui::app::edit_screen::WireZoneAddress;

// The rig's list gives the zones of each group: here three in group 0 and two in group 1. Rebuilds
// are counted relative to a stored value, because the first refresh has already caused some.
TEST(SidebarContainer, AStructureAndASelectionInOneTickGiveOneRebuild)
{
    test::SidebarRig rig({3, 2});
    rig.fullRefresh();
    const auto before = rig.sidebar->entryRebuilds;
    {
        // The test writes to the client in the engine's place, so it holds the engine's mutex
        // while doing so. The block ends before deliver(), so the lock is free again by then.
        std::lock_guard guard(rig.manual.engine->engineMutex);
        rig.manual.engine->sendAllPartsStructureToClient();
        rig.manual.engine->selectionManager->sendSelectionSetsToClient(*rig.manual.engine);
    }
    rig.deliver();
    // The pending work is a set of bits. The selection alone gives 1 further down, so 3 is the
    // selection plus 2 for the structure. Delivery only marks the work, and the rebuild waits for
    // processPendingRefresh().
    EXPECT_EQ(rig.sidebar->refresh.pendingRefresh, 3);
    rig.sidebar->processPendingRefresh();
    EXPECT_EQ(rig.sidebar->entryRebuilds, before + 2); // once per list
    // The first call cleared the pending bits, so a second one has nothing to rebuild.
    rig.sidebar->processPendingRefresh();
    EXPECT_EQ(rig.sidebar->entryRebuilds, before + 2);

    // A selection alone only scrolls.
    {
        std::lock_guard guard(rig.manual.engine->engineMutex);
        rig.manual.engine->selectionManager->sendSelectionSetsToClient(*rig.manual.engine);
    }
    rig.deliver();
    EXPECT_EQ(rig.sidebar->refresh.pendingRefresh, 1);
    rig.sidebar->processPendingRefresh();
    EXPECT_EQ(rig.sidebar->entryRebuilds, before + 2);

    // The rows are the engine's: 2 group rows, 5 zone rows and the add row.
    const auto& rows = rig.sidebar->zoneSidebar->listWidget->rows;
    // The visible count covers groups and zones, 2 + 5 = 7. The add row is counted only by
    // getRowCount(), which gives 8.
    EXPECT_EQ(rows.visibleCount(), 7u);
    EXPECT_EQ(rig.sidebar->zoneSidebar->listWidget->getRowCount(), 8u);
}

TEST(SidebarContainer, TabsStoreTheirStateAndEveryPartConfigurationIsSentForTheMpeRange)
{
    test::SidebarRig rig({1});
    rig.fullRefresh();
    rig.taken();
    // Changing the tab swaps the visible panel at once and queues one message that stores the
    // choice under a key, with the tab's name as its value.
    rig.sidebar->setSelectedTab(1);
    EXPECT_TRUE(rig.sidebar->groupSidebar->isVisible());
    EXPECT_FALSE(rig.sidebar->zoneSidebar->isVisible());
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::UpdateOtherTabSelection));
    EXPECT_EQ(sent[0].at("object"), tao::json::value::array({"multi.pgz", "group"}));

    rig.sidebar->setAllPartsMpeBendRange(12);
    const auto configs = rig.taken();
    // One message goes out for each of the 16 parts, in order, although the rig filled only one
    // part. Each holds the part number and then its configuration with the new range.
    ASSERT_EQ(configs.size(), 16u);
    for (std::size_t p = 0; p < 16; ++p)
    {
        EXPECT_EQ(configs[p].at("object").at(0).as<int>(), static_cast<int>(p));
        EXPECT_EQ(configs[p].at("object").at(1).at("mbr").as<int>(), 12);
    }
}

// A click on a zone row goes to the engine, whose selection comes back to the list.
TEST(SidebarRows, AClickOnAZoneRowSelectsItInTheEngine)
{
    test::SidebarRig rig({3, 2});
    rig.fullRefresh();
    rig.taken();
    auto& widget = *rig.sidebar->zoneSidebar->listWidget;
    auto* row = widget.rowShowing({0, 1, 1});
    ASSERT_NE(row, nullptr);
    row->mouseDown(widget_test::mouseAt(*row, 40, 7, widget_test::leftButton()));
    row->mouseUp(widget_test::mouseAt(*row, 40, 7, widget_test::leftButton()));
    const auto sent = rig.taken();
    ASSERT_EQ(idsOf(sent), std::vector<std::int32_t>{idOf(Client::ApplySelectionActions)});
    EXPECT_EQ(sent[0].at("object").at(0).at("z").as<int>(), 1);
    // Send it again, this time through the engine.
    row->mouseUp(widget_test::mouseAt(*row, 40, 7, widget_test::leftButton()));
    // Carries the click to the engine and its answer back to the list. The selection checked next
    // is therefore the engine's and not a local guess.
    rig.roundTrip();
    EXPECT_EQ(widget.selectedAddresses, (std::set<WireZoneAddress>{{0, 1, 1}}));
    EXPECT_EQ(rig.sidebar->zoneSidebar->selection.selectionAnchor, (WireZoneAddress{0, 1, 1}));

    // The collapse glyph of group 0 folds its zones away locally and tells the engine.
    auto* group = widget.rowShowing({0, 0, -1});
    ASSERT_NE(group, nullptr);
    // The x position decides what a click means: 5 hits the glyph, while the 40 used above lands
    // on the row's body and selects.
    group->mouseDown(widget_test::mouseAt(*group, 5, 7, widget_test::leftButton()));
    group->mouseUp(widget_test::mouseAt(*group, 5, 7, widget_test::leftButton()));
    const auto collapse = rig.taken();
    ASSERT_EQ(collapse.size(), 1u);
    EXPECT_EQ(idOf(collapse[0]), idOf(Client::SetGroupCollapsed));
    // The values are part 0, group 0 and the new collapsed state.
    EXPECT_EQ(collapse[0].at("object"), tao::json::value::array({0, 0, true}));
    rig.sidebar->processPendingRefresh();
    // The seven rows lose the three zones of group 0, which leaves 4. The engine has not run the
    // message, so the fold comes from the list itself.
    EXPECT_EQ(widget.rows.visibleCount(), 4u);
}

TEST(SidebarRows, ARenameSendsTheNewNameAndTheSameNameSendsNothing)
{
    test::SidebarRig rig({2});
    rig.fullRefresh();
    rig.taken();
    auto& panel = *rig.sidebar->zoneSidebar;
    ASSERT_TRUE(panel.beginRenameOf({0, 0, 1}));
    // The list has a single rename editor, so this reference is still good for the second rename
    // below.
    auto& editor = *panel.listWidget->renameEditor;
    EXPECT_TRUE(editor.isVisible());
    auto* row = panel.listWidget->rowShowing({0, 0, 1});
    // The text is set without a change notification, and the row's return key handler is then
    // called directly, as if the user had confirmed the old name.
    editor.setText(juce::String(row->entry().name), false);
    row->textEditorReturnKeyPressed(editor);
    EXPECT_TRUE(rig.taken().empty());

    ASSERT_TRUE(panel.beginRenameOf({0, 0, 1}));
    editor.setText("Kick", false);
    row->textEditorReturnKeyPressed(editor);
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::RenameZone));
    EXPECT_EQ(sent[0].at("object").at(1).get_string(), "Kick");
    rig.engineRuns(sent[0]);
    // Row 0 is the group and row 1 its first zone, so the renamed zone {0, 0, 1} is at index 2.
    // Running the message in the engine is what brings the new name into the list.
    EXPECT_EQ(panel.listWidget->rows.visible(2).name, "Kick");
}

// Thousands of zones get row components only for the rows in view; renaming a row far below
// scrolls it into view and uses the one rename editor.
TEST(SidebarRows, AListOfThousandsOfZonesKeepsOnlyTheRowsInView)
{
    test::SidebarRig rig({3000}, 400);
    rig.fullRefresh();
    auto& widget = *rig.sidebar->zoneSidebar->listWidget;
    EXPECT_EQ(widget.getRowCount(), 3002u);
    // The limit is loose on purpose: it shows that the number of components follows the view and
    // not the 3002 rows, without fixing an exact number.
    EXPECT_LT(widget.innards->rowComponents.size(), 60u);
    // The inner component is as tall as all rows at 15 px each, 45030 px, so scrolling covers the
    // full list although few rows have a component.
    EXPECT_EQ(widget.innards->getHeight(), 3002 * 15);

    // Null means that the row has no component at the moment, not that the zone is missing. Code
    // that needs the row has to scroll to it first.
    EXPECT_EQ(widget.rowShowing({0, 0, 2900}), nullptr);
    ASSERT_TRUE(rig.sidebar->zoneSidebar->beginRenameOf({0, 0, 2900}));
    auto* row = widget.rowShowing({0, 0, 2900});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(widget.renameEditor->getParentComponent(), row);
    // Jumping far down must not add to the components that were there before, or a long scroll
    // would end up with one for each zone.
    EXPECT_LT(widget.innards->rowComponents.size(), 60u);
}

TEST(SidebarDrops, GeneratedWavsDroppedOnAZoneRowBecomeZonesOfItsGroup)
{
    test::SidebarRig rig({1, 1});
    rig.fullRefresh();
    rig.taken();
    const auto dir = std::filesystem::temp_directory_path() / "sidebar-drop-test";
    std::filesystem::create_directories(dir);
    test::writeWav(dir / "a.wav", 4800);
    // The upper-case extension checks that files are recognised in any case here too.
    test::writeWav(dir / "b.WAV", 4800);
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(dir / "notes.sfz") << "<region> sample=a.wav\n";
    auto& panel = *rig.sidebar->zoneSidebar;
    juce::StringArray files{(dir / "a.wav").string(), (dir / "notes.sfz").string(),
                            (dir / "b.WAV").string()};
    // One loadable sample is enough for the panel to accept a mixed list. An SFZ file on its own
    // is refused.
    EXPECT_TRUE(panel.isInterestedInFileDrag(files));
    EXPECT_FALSE(panel.isInterestedInFileDrag({(dir / "notes.sfz").string()}));

    // Row 2 is group 1's row: the list starts 24 px down the panel.
    panel.filesDropped(files, 20, 24 + 2 * 15 + 7);
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(idOf(sent[0]), idOf(Client::LoadSamplesIntoPartAndGroup));
    const auto& payload = sent[0].at("object");
    // Three files were dropped, but the SFZ file is left out of the message.
    ASSERT_EQ(payload.at(0).get_array().size(), 2u);
    // Entries 2 and 3 of a file are its lowest and highest key. A drop on a row spreads the sample
    // over the whole keyboard.
    EXPECT_EQ(payload.at(0).at(0).at(2).as<int>(), 0);
    EXPECT_EQ(payload.at(0).at(0).at(3).as<int>(), 127);
    EXPECT_EQ(payload.at(1).as<int>(), 0);
    EXPECT_EQ(payload.at(2).as<int>(), 1);
    rig.engineRuns(sent[0]);
    // Group 1 had one zone and gains two. The list then shows 2 group rows, 1 zone of group 0 and
    // these 3, six in all.
    EXPECT_EQ(rig.manual.engine->patch->parts[0]->groups[1]->zones.size(), 3u);
    EXPECT_EQ(panel.listWidget->rows.visibleCount(), 6u); // the new zones' rows

    // Below the last row there is no target row: keys 48 to 72 into the selected group.
    panel.filesDropped({(dir / "a.wav").string()}, 20, 600);
    const auto below = rig.taken();
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].at("object").at(0).at(0).at(2).as<int>(), 48);
    // A part of -1 says that no row was hit, which leaves the choice of target to the engine.
    EXPECT_EQ(below[0].at("object").at(1).as<int>(), -1);
    std::filesystem::remove_all(dir);
}

// Zone and group rows dropped on rows and on the add row move what they carry.
TEST(SidebarDrops, DraggedRowsMoveToTheRowOrTheAddRowTheyAreDroppedOn)
{
    test::SidebarRig rig({3, 2});
    rig.fullRefresh();
    rig.taken();
    auto& widget = *rig.sidebar->zoneSidebar->listWidget;
    auto* source = widget.rowShowing({0, 0, 0});
    auto* target = widget.rowShowing({0, 1, 0});
    auto* groupRow = widget.rowShowing({0, 1, -1});
    ASSERT_TRUE(source && target && groupRow);
    // Stands in for the start of a real drag. The two zones are not neighbours, so the message has
    // to carry a list and not a range.
    source->dragAddresses = {{0, 0, 0}, {0, 0, 2}};
    // Rows are passed as plain components, hence the cast to the drop interface. The lambda
    // returns a value, so it cannot use ASSERT, and it gives back an empty value when nothing was
    // sent.
    const auto drop = [&](juce::Component& on, int y)
    {
        dynamic_cast<juce::DragAndDropTarget&>(on).itemDropped(
            {juce::var("ZoneRow"), source, {30, y}});
        const auto sent = rig.taken();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? tao::json::value() : sent[0];
    };
    // The height within a 15 px row picks the place: y 3 is in the upper half and gives the
    // target's own index 0, y 12 is in the lower half and gives 1, the place after it. A group row
    // gives -1. The messages are only decoded, so the zones stay where they are between drops.
    const auto upper = drop(*target, 3);
    EXPECT_EQ(idOf(upper), idOf(Client::MoveZonesTo));
    EXPECT_EQ(upper.at("object").at(1), tao::json::value({{"p", 0}, {"g", 1}, {"z", 0}}));
    EXPECT_EQ(upper.at("object").at(0).get_array().size(), 2u);
    EXPECT_EQ(drop(*target, 12).at("object").at(1).at("z").as<int>(), 1);
    EXPECT_EQ(drop(*groupRow, 12).at("object").at(1).at("z").as<int>(), -1);

    // The add row comes after all visible rows, so its index equals their count. It sits inside a
    // holder component, which has to be cast to reach it.
    auto* holder = widget.innards->rowComponents[widget.rows.visibleCount()].get();
    using Widget = std::remove_reference_t<decltype(widget)>;
    auto* addRow = dynamic_cast<Widget::rowTopComponent*>(holder)->addRow.get();
    ASSERT_NE(addRow, nullptr);
    EXPECT_TRUE(addRow->isInterestedInDragSource({juce::var("ZoneRow"), source, {}}));
    const auto toNewGroup = drop(*addRow, 3);
    // A group of -1 asks for a new group in part 0.
    EXPECT_EQ(toNewGroup.at("object").at(1), tao::json::value({{"p", 0}, {"g", -1}, {"z", -1}}));

    // A zone-list row is not taken by the group list.
    auto* otherList = rig.sidebar->groupSidebar->listWidget->rowShowing({0, 0, -1});
    ASSERT_NE(otherList, nullptr);
    EXPECT_FALSE(otherList->isInterestedInDragSource({juce::var("ZoneRow"), source, {}}));
}
TEST(GroupSidebar, CardsKeepTheirHeightsAndTheListTakesTheRest)
{
    test::SidebarRig rig({2, 1});
    auto& panel = *rig.sidebar->groupSidebar;
    panel.setBounds(0, 0, 196, 600);
    // The cards are placed from the bottom up. With a height of 600 the settings card ends at 598,
    // the triggers card ends 12 px above it at 444, and the list gets what is left between 24 and
    // 296.
    EXPECT_EQ(panel.listWidget->getBounds(), juce::Rectangle<int>(0, 24, 196, 272));
    EXPECT_EQ(panel.groupTriggersCard->getBounds(), juce::Rectangle<int>(4, 306, 188, 138));
    EXPECT_EQ(panel.groupSettingsCard->getBounds(), juce::Rectangle<int>(4, 456, 188, 142));
    panel.triggersShared = false; // the "Mixed Triggers" row takes 22 px from the list
    // Setting the flag does not lay anything out, so resized() is called by hand. The triggers
    // card grows upwards from 284 and still ends at 444, so the settings card stays put.
    panel.resized();
    EXPECT_EQ(panel.listWidget->getHeight(), 250);
    EXPECT_EQ(panel.groupTriggersCard->getBounds(), juce::Rectangle<int>(4, 284, 188, 160));
    EXPECT_EQ(panel.groupSettingsCard->getY(), 456);
    panel.setBounds(0, 0, 196, 300);
    // At 300 px the two cards alone need more room than there is, so the list's height stops at 0
    // instead of going negative. The cards keep their heights.
    EXPECT_EQ(panel.listWidget->getHeight(), 0);
    EXPECT_EQ(panel.groupSettingsCard->getHeight(), 142);
    panel.onSelectionChanged(); // no group selected
    EXPECT_FALSE(panel.groupSettingsCard->isVisible());
    EXPECT_FALSE(panel.groupTriggersCard->isVisible());
}

TEST(GroupSidebar, RowClicksSelectGroupsOnlyAndRangesFromTheAnchor)
{
    test::SidebarRig rig({2, 1, 1});
    rig.fullRefresh();
    rig.taken();
    auto& panel = *rig.sidebar->groupSidebar;
    // Reads the four flags of a message's first action, always in the order s, d, sl, fz, so that
    // a click can be compared in one line.
    const auto flags = [](const tao::json::value& m)
    {
        const auto& a = m.at("object").at(0);
        return std::vector<bool>{a.at("s").get_boolean(), a.at("d").get_boolean(),
                                 a.at("sl").get_boolean(), a.at("fz").get_boolean()};
    };
    // The panel's click handler is called directly, without a row component or a trip through the
    // engine.
    panel.processRowClick({0, 0, 1}, false, 0); // a zone row: nothing
    EXPECT_TRUE(rig.taken().empty());
    panel.processRowClick({0, 0, -1}, false, 0);
    auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(flags(sent[0]), (std::vector<bool>{true, true, true, false}));
    // A ctrl click on the same row, now with true as the second argument, sends one action with
    // all four flags off.
    panel.processRowClick({0, 0, -1}, true, ui::app::edit_screen::ctrlModifier);
    sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(flags(sent[0]), (std::vector<bool>{false, false, false, false}));
    // Shift from group 0 to group 2 over the zone rows between: the anchor, then groups 1 and 2.
    panel.processRowClick({0, 2, -1}, false, ui::app::edit_screen::shiftModifier);
    sent = rig.taken();
    ASSERT_EQ(sent.size(), 3u);
    // The anchor's group is sent again with the same flags as a plain click. The groups after it
    // set only the first flag, so they join the selection without replacing it.
    EXPECT_EQ(flags(sent[0]), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(sent[1].at("object").at(0).at("g").as<int>(), 1);
    EXPECT_EQ(sent[2].at("object").at(0).at("g").as<int>(), 2);
    EXPECT_EQ(flags(sent[2]), (std::vector<bool>{true, false, false, false}));
    // The shift click leaves the anchor on group 0, so a further shift click would again range
    // from there.
    EXPECT_EQ(panel.selectionAnchor, (WireZoneAddress{0, 0, -1}));
}
} // namespace
