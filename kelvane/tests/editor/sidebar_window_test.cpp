// The sidebars in the editor's window over the running engine: files dropped on the zone list,
// rows dragged, renamed and right-clicked through the window's peer, and the engine's zones
// afterwards; pictures of the three tabs as the window shows them.
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "edit-screen/EditScreen.h"
#include "editor-impl/KLVNEditor.h"
#include "editor-impl/KLVNEditorWindow.h"
#include "plugin-clap/KLVNPlugin.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "plugin-clap/PluginFactory.h"
#include "engine/Engine.h"
#include "gui_test_support.h"
#include "edit_screen_window_fixture.h"
#include "../support/sine_wav.h"
#include "reference_images.h"
#include "infrastructure/DefaultsProvider.h"

namespace
{
using klvn::ui::app::edit_screen::PartGroupSidebar;
using klvn::ui::app::edit_screen::WireZoneAddress;

class SidebarWindowTest : public EditScreenWindowTest
{
  protected:
    SidebarWindowTest() : EditScreenWindowTest("kelvane-sidebar-window") {}
    void SetUp() override
    {
        EditScreenWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const auto* name : {"kick.wav", "snare.wav", "hat.wav"})
            klvn::test::writeSineWav(folder / name, 440.0, 4800);
    }

    std::string engineZoneName(std::size_t group, std::size_t zone) const
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        return engine.patch->parts[0]->groups[group]->zones[zone]->getName();
    }
    bool engineHolds(const std::vector<std::size_t>& zones)
    {
        return host->pumpUntil([&] { return zonesPerGroup() == zones; }, 20000);
    }

    /// The zone list's row of the address (scrolled into view), or none.
    juce::Component* zoneRow(const WireZoneAddress& a) const
    {
        auto& list = *sidebar().zoneSidebar->listWidget;
        list.scrollRowIntoView(a);
        return list.rowShowing(a);
    }
    /// Presses at the row's centre, drags in steps onto the target's centre and releases there.
    void dragRow(juce::Component& from, juce::Component& to, int extraMods)
    {
        const auto a = inPeer(from, from.getLocalBounds().getCentre());
        const auto b = inPeer(to, to.getLocalBounds().getCentre());
        constexpr int left = juce::ModifierKeys::leftButtonModifier;
        clock += 5000;
        mouse(a, extraMods);
        mouse(a, left | extraMods);
        for (int i = 1; i <= 8; ++i)
            mouse(a + (b - a) * (static_cast<float>(i) / 8.f), left | extraMods);
        // The key held through the drag, as the window system reports a key press.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(left | extraMods);
        mouse(b, extraMods);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        host->pump(50);
    }
    void typeText(const std::string& text)
    {
        for (const char ch : text)
            peer().handleKeyPress(juce::KeyPress(ch, juce::ModifierKeys(), ch));
    }
};

TEST_F(SidebarWindowTest, DroppedWavsBecomeRowsAndZonesDraggedRowsMoveOrCopyWithCtrl)
{
    sidebar().setSelectedTab(2);
    ASSERT_TRUE(zonesPerGroup().empty()); // a fresh engine's part 0 has no group
    dropFiles({"kick.wav", "snare.wav"});
    ASSERT_TRUE(engineHolds({2}));
    auto& list = *sidebar().zoneSidebar->listWidget;
    // The group's row and its two zones' rows.
    ASSERT_TRUE(host->pumpUntil([&] { return list.rows.visibleCount() == 3; }, 20000));
    // A second group, from a click on the add row's button.
    using Widget = std::remove_reference_t<decltype(list)>;
    auto* holder = dynamic_cast<Widget::rowTopComponent*>(
        list.innards->rowComponents[list.rows.visibleCount()].get());
    ASSERT_TRUE(holder && holder->addRow);
    auto& plus = *holder->addRow->addButton;
    const auto onPlus = inPeer(plus, plus.getLocalBounds().getCentre());
    clock += 5000;
    mouse(onPlus, 0);
    mouse(onPlus, juce::ModifierKeys::leftButtonModifier);
    mouse(onPlus, 0);
    ASSERT_TRUE(engineHolds({2, 0}));
    ASSERT_TRUE(host->pumpUntil([&] { return zoneRow({0, 1, -1}) != nullptr; }, 20000));

    // Without Ctrl the zone moves to the other group; with Ctrl it is copied back.
    dragRow(*zoneRow({0, 0, 0}), *zoneRow({0, 1, -1}), 0);
    ASSERT_TRUE(engineHolds({1, 1}));
    ASSERT_TRUE(host->pumpUntil([&] { return zoneRow({0, 1, 0}) != nullptr; }, 20000));
    dragRow(*zoneRow({0, 1, 0}), *zoneRow({0, 0, -1}), juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE(engineHolds({2, 1}));
}

TEST_F(SidebarWindowTest, TabMovesTheRenameAndARightClickedRowsMenuRunsOrClosesOnAStructure)
{
    sidebar().setSelectedTab(2);
    dropFiles({"kick.wav", "snare.wav", "hat.wav"});
    ASSERT_TRUE(engineHolds({3}));
    ASSERT_TRUE(host->pumpUntil([&] { return zoneRow({0, 0, 2}) != nullptr; }, 20000));

    // A double click renames the first zone; Tab sends it and renames the next.
    auto* first = zoneRow({0, 0, 0});
    ASSERT_NE(first, nullptr);
    const auto at = inPeer(*first, first->getLocalBounds().getCentre());
    constexpr int left = juce::ModifierKeys::leftButtonModifier;
    clock += 5000;
    for (int click = 0; click < 2; ++click)
    {
        mouse(at, 0);
        mouse(at, left);
        mouse(at, 0);
    }
    auto& list = *sidebar().zoneSidebar->listWidget;
    ASSERT_TRUE(host->pumpUntil(
        [&] { return list.renamingRow && list.renameEditor->hasKeyboardFocus(true); }, 10000));
    list.renameEditor->selectAll();
    typeText("Low");
    peer().handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey));
    EXPECT_TRUE(host->pumpUntil([&] { return engineZoneName(0, 0) == "Low"; }, 20000));
    // The next zone's rename goes on past the engine's report of the first one.
    const auto renamingFocused = [&](int zone)
    {
        return list.renamingRow && list.renamingRow->address().zone == zone &&
               list.renameEditor->hasKeyboardFocus(true);
    };
    ASSERT_TRUE(host->pumpUntil(
        [&] { return list.rows.visible(1).name == "Low" && renamingFocused(1); }, 20000));
    list.renameEditor->selectAll();
    typeText("Mid");
    ASSERT_TRUE(host->pumpUntil([&] { return list.renameEditor->getText() == "Mid"; }, 10000));
    peer().handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(host->pumpUntil([&] { return engineZoneName(0, 1) == "Mid"; }, 20000));

    // The right click at y = 24 + 15k of the panel opens row k's menu; the fourth item,
    // "Duplicate", copies the zone in the engine.
    auto& panel = *sidebar().zoneSidebar;
    const int k = 3; // the group's row, then zones 0, 1 and 2
    const auto rowAt = inPeer(panel, {40, 24 + 15 * k + 7});
    constexpr int right = juce::ModifierKeys::rightButtonModifier;
    clock += 5000;
    mouse(rowAt, 0);
    mouse(rowAt, right);
    mouse(rowAt, 0);
    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_TRUE(host->pumpUntil([&] { return modal.getNumModalComponents() > 0; }, 10000));
    for (int i = 0; i < 4; ++i)
        peer().handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    peer().handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(engineHolds({4}));
    EXPECT_TRUE(host->pumpUntil([&] { return modal.getNumModalComponents() == 0; }, 10000));

    // A menu open while the engine's structure changes under it is closed, running nothing: its
    // captured rows may name other zones now. The undo of the duplicate changes the structure.
    ASSERT_TRUE(engineMessagesHandled()); // the duplicate's own reports
    clock += 5000;
    mouse(rowAt, 0);
    mouse(rowAt, right);
    mouse(rowAt, 0);
    ASSERT_TRUE(host->pumpUntil([&] { return modal.getNumModalComponents() > 0; }, 10000));
    for (int i = 0; i < 4; ++i)
        peer().handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    host->pump(100);
    ASSERT_GT(modal.getNumModalComponents(), 0) << "the menu stays open by itself";
    editor()->sends.undo();
    EXPECT_TRUE(engineHolds({3}));
    EXPECT_TRUE(host->pumpUntil([&] { return modal.getNumModalComponents() == 0; }, 10000));
    host->pump(100);
    EXPECT_EQ(zonesPerGroup(), (std::vector<std::size_t>{3})) << "no item ran";
}

TEST_F(SidebarWindowTest, TheThreeTabsArePainted)
{
    dropFiles({"kick.wav", "snare.wav"});
    ASSERT_TRUE(engineHolds({2}));
    const juce::File captures = juce::File(KLVN_EDITOR_CAPTURE_DIR).getChildFile("sidebar");
    for (const auto& [tab, name] : {std::pair{0, "parts"}, {1, "groups"}, {2, "zones"}})
    {
        SCOPED_TRACE(name);
        sidebar().setSelectedTab(tab);
        host->pump(100);
        auto& s = sidebar();
        const auto image = s.createComponentSnapshot(s.getLocalBounds(), true, 1.f);
        ASSERT_GT(image.getWidth(), 100);
        int opaqueRed = 0, inked = 0;
        const auto fill = image.getPixelAt(2, image.getHeight() - 2);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                opaqueRed += p == juce::Colour(0xffff0000) ? 1 : 0;
                inked += p != fill ? 1 : 0;
            }
        EXPECT_EQ(opaqueRed, 0);                 // what a missing style colour paints
        EXPECT_GT(inked, image.getWidth() * 20); // the tab's rows or cards are drawn
        EXPECT_TRUE(klvn::test::matchesReference(
            image, std::string("sidebar-") + name + "-wireframe-dark", captures));
    }
}
} // namespace
