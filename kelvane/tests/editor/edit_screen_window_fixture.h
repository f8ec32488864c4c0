// The editor open on its edit screen in a test host's window, with a temporary folder for the
// test's files: the fixture of the window tests that drop files and drive the mouse through the
// window's peer.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "plugin_gui_fixture.h"

namespace
{
class EditScreenWindowTest : public PluginGuiTest
{
  protected:
    /// `folderName` names the temporary folder (the process id is appended).
    explicit EditScreenWindowTest(std::string folderName) : folderName(std::move(folderName)) {}

    void SetUp() override
    {
        PluginGuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = std::filesystem::temp_directory_path() /
                 (folderName + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(attach());
        ASSERT_TRUE(editorWindowAppears());
        ASSERT_TRUE(gui->show(plugin));
        editor()->setActiveScreen(1);
        ASSERT_TRUE(host->pumpUntil([&] { return editor()->editScreen->isShowing(); }, 10000));
    }

    void TearDown() override
    {
        if (plugin && gui)
            gui->destroy(plugin);
        PluginGuiTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    klvn::ui::app::edit_screen::PartGroupSidebar& sidebar() const
    {
        return *editor()->editScreen->sidebar;
    }
    juce::ComponentPeer& peer() const { return *editor()->getPeer(); }
    /// A point of the component in the peer's coordinates.
    juce::Point<float> inPeer(juce::Component& c, juce::Point<int> local) const
    {
        return peer().globalToLocal(c.localPointToGlobal(local).toFloat());
    }
    void mouse(juce::Point<float> at, int mods)
    {
        peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                                juce::ModifierKeys(mods), 0.f, 0.f, clock += 10);
    }
    /// Drops files of the folder on the zone list, just under its first row.
    void dropFiles(const std::vector<std::string>& names)
    {
        juce::StringArray files;
        for (const auto& n : names)
            files.add((folder / n).string());
        auto& panel = *sidebar().zoneSidebar;
        const juce::ComponentPeer::DragInfo drop{
            files, {}, inPeer(panel, {30, panel.getHeight() - 20}).toInt()};
        ASSERT_TRUE(peer().handleDragMove(drop));
        ASSERT_TRUE(peer().handleDragDrop(drop));
    }

    std::string folderName;
    std::filesystem::path folder;
    juce::int64 clock{juce::Time::currentTimeMillis()};
};
} // namespace
