// The browser pane's components without a display (JUCE's message manager on the test thread): the
// pane over a fake editor whose locations, menus and chooser the test controls, with the sends read
// back from the engine's queue.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>
#include <tao/json/value.hpp>

#include "messaging/ClientMessageCodec.h"

#include "browser-ui/BrowserPane.h"
#include "editor-responses/EditorSends.h"
#include "browser_ui_test_support.h"
#include "messaging_test_support.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn;
using namespace klvn::ui::app::browser_ui;

using FakeEditor = test::FakeBrowserEditor;

using Row = DriveArea::DriveAreaRow;
// Looks up a row by its position among the row components the list view holds now. A position past
// the end makes at() throw, and a component of another type makes the reference cast throw, so a
// test stops there rather than reading a wrong row.
Row& row(BrowserPane& pane, std::size_t shown)
{
    auto& rows = pane.devicesPane->driveArea->listView->innards->rowComponents;
    return dynamic_cast<Row&>(*rows.at(shown));
}
// Counts built row components, not the editor's locations, so a test can tell a changed location
// list from a refreshed view.
std::size_t rowCount(BrowserPane& pane)
{
    return pane.devicesPane->driveArea->listView->innards->rowComponents.size();
}

TEST(BrowserPane, ANewPaneListsEveryLocationAndItsPartsTakeTheirBounds)
{
    FakeEditor editor;
    BrowserPane pane(editor);
    EXPECT_EQ(pane.name, "Browser");
    EXPECT_EQ(editor.listings, 1);
    // One row for each of the four locations the fake editor starts with.
    EXPECT_EQ(rowCount(pane), 4u);
    EXPECT_TRUE(pane.devicesPane->isVisible());
    EXPECT_FALSE(pane.searchPane->isVisible());
    pane.setBounds(0, 0, 300, 600);
    const auto content = pane.getContentArea();
    EXPECT_EQ(pane.sourceSelector->getBounds(), content.withHeight(18));
    // The devices pane starts 21 below the content's top, 3 past the 18-high selector. Being 44
    // shorter than the content, it ends 23 above the bottom, which leaves room for the footer and
    // its margin of 2.
    EXPECT_EQ(pane.devicesPane->getBounds(),
              juce::Rectangle<int>(content.getX(), content.getY() + 21, content.getWidth(),
                                   content.getHeight() - 44));
    EXPECT_EQ(pane.footer->getBounds().getBottom(), content.getBottom() - 2);
    EXPECT_EQ(pane.devicesPane->driveArea->getHeight(), 170);
    EXPECT_EQ(pane.devicesPane->fileList->getY(), 178);
    pane.showWorkerStatus(12, 0);
    EXPECT_EQ(pane.name, "BROWSER (12; 0)");
}

TEST(BrowserPane, UnderFavsTheFirstRowRootsTheFileListAtUserPatchesAndIsSelected)
{
    FakeEditor editor;
    BrowserPane pane(editor);
    // Empties the queue, so that the comparison further down sees only what this test's own steps
    // send.
    editor.taken();
    pane.sourceData->setValueFromGUI(2);
    EXPECT_EQ(pane.model.source, 2);
    ASSERT_EQ(rowCount(pane), 2u);
    // A row's index is its place in the editor's whole location list, not among the rows shown:
    // the first row here is location 2, "User Patches".
    EXPECT_EQ(row(pane, 0).index, 2);
    row(pane, 0).press(false);
    EXPECT_EQ(pane.devicesPane->fileList->rootPath, fs::path("/home/u/Patches"));
    // The selection, unlike index, counts shown rows, so the pressed row is 0 here although its
    // location is 2.
    EXPECT_EQ(pane.devicesPane->driveArea->listView->innards->selectedIndices,
              (std::set<std::uint32_t>{0}));
    EXPECT_TRUE(row(pane, 0).isSelected);
    // The source is stored, then the file list stores the directory it lists.
    EXPECT_EQ(editor.taken(),
              (std::vector<tao::json::value>{
                  tao::json::value{{"id", 118},
                                   {"object", tao::json::value::array({"browser.source", "2"})}},
                  tao::json::value{
                      {"id", 118},
                      {"object", tao::json::value::array({"browser.path", "/home/u/Patches"})}}}));
    // A restored source is not stored again, and one outside 0..2 shows nothing.
    pane.setSource(9, false);
    EXPECT_EQ(rowCount(pane), 0u);
    EXPECT_TRUE(editor.taken().empty());
}

TEST(BrowserPane, TheRowMenuRemovesRevealsAndAddsThroughTheChooser)
{
    FakeEditor editor;
    BrowserPane pane(editor);
    editor.taken();
    row(pane, 0).press(true);
    // Calling an empty std::function throws, so the test ends here if the press opened no menu.
    ASSERT_TRUE(editor.menuChosen);
    const auto remove = editor.menuItemId("Remove '/' from Favorites");
    const auto reveal = editor.menuItemId("Reveal '/'...");
    const auto add = editor.menuItemId("Add Favorite...");
    // menuItemId gives 0 for a text it can't find, so this one check covers all three items.
    ASSERT_TRUE(remove && reveal && add);
    // The fake keeps the callback after a call, so one opened menu can be answered four times in a
    // row.
    editor.menuChosen(remove);
    editor.menuChosen(reveal);
    editor.menuChosen(0); // dismissed
    editor.menuChosen(add);
    ASSERT_TRUE(editor.chooser);
    editor.chooser({}); // cancelled
    editor.chooser({"/data/new"});
    // Revealing goes to the editor and not to the engine, so it shows up here and not among the
    // sends below.
    EXPECT_EQ(editor.revealed, (std::vector<fs::path>{"/"}));
    EXPECT_EQ(editor.taken(),
              (std::vector<tao::json::value>{
                  tao::json::value{{"id", 105}, {"object", "/"}},
                  tao::json::value{{"id", 102},
                                   {"object", tao::json::value::array({"/data/new", false})}}}));
    // A menu answered after its pane went sends nothing.
    auto late = editor.menuChosen;
    {
        // This second pane lives only to the end of the block. Its menu callback is copied out, so
        // the call after the block runs with the pane already destroyed.
        BrowserPane other(editor);
        row(other, 1).press(true);
        late = editor.menuChosen;
    }
    late(remove);
    EXPECT_TRUE(editor.taken().empty());
}

TEST(BrowserPane, NewLocationsShowOnlyAfterTheRefreshAndRestoreFindsTheDeepestRoot)
{
    FakeEditor editor;
    BrowserPane pane(editor);
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directories.
    const auto temp =
        fs::temp_directory_path() / ("kelvane-browser-pane-" + std::to_string(::getpid()));
    fs::create_directories(temp / "kits" / "808");
    // The new location lies below "/", which is listed too, so two roots contain the path restored
    // later and the deeper one has to win.
    editor.locations.push_back({1, "kits", temp / "kits"});
    // Still four: the pane shows the locations it read last until it is told to refresh.
    EXPECT_EQ(rowCount(pane), 4u);
    pane.refreshLocations();
    EXPECT_EQ(rowCount(pane), 5u);
    pane.restorePath((temp / "kits" / "808").string());
    EXPECT_EQ(pane.devicesPane->fileList->rootPath, temp / "kits");
    EXPECT_EQ(pane.devicesPane->fileList->currentPath, temp / "kits" / "808");
    // Taken after the first restore, so that any further rebuild of the file list changes the
    // count.
    const auto rebuilds = pane.devicesPane->fileList->rebuilds;
    pane.restorePath((temp / "kits" / "808").string()); // shown already: nothing again
    // This path lies under "/" but does not exist, and the list stays as it was.
    pane.restorePath((temp / "gone").string());
    EXPECT_EQ(pane.devicesPane->fileList->rebuilds, rebuilds);
    // The checks above are EXPECTs, which carry on after a failure, so a failed one does not skip
    // this clean-up.
    fs::remove_all(temp);
}
} // namespace
