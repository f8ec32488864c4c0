/*
 * The left column of the edit screen: the sidebar container with its "PARTS", "GROUPS" and
 * "ZONES" tabs over the part list (PartSidebar.h) and the group and zone lists
 * (GroupZoneSidebar.h), and its hamburger menu.
 *
 * The container keeps the engine's structure of all parts. Engine messages raise its refresh
 * level; the editor's idle tick runs one refresh of the highest level asked for.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

#include "edit-screen-ui/GroupZoneSidebar.h"
#include "editor-services/HasEditor.h"
#include "editor-services/EditorData.h"
#include "edit-screen-ui/PartSidebar.h"
#include "editor-shared-ui/SidebarMenus.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::infrastructure
{
enum class DefaultKeys : std::int32_t;
}

namespace klvn::ui::app::edit_screen
{
struct PartGroupSidebar : nxa::jucegui::components::NamedPanel,
                          HasEditor,
                          juce::FileDragAndDropTarget,
                          juce::DragAndDropTarget,
                          EditorData::Listener
{
    explicit PartGroupSidebar(const EditorRoles* editor);
    ~PartGroupSidebar() override;

    void setSelectedTab(int tab);
    int currentTab() const { return static_cast<int>(selectedTab); }
    juce::PopupMenu hamburgerMenu();
    void showHamburgerMenu();
    void resized() override;
    void applyAutoExpand();
    void refreshPartCards();
    void setAllPartsMpeBendRange(std::int32_t semitones);
    void setAllPartsMpePitchSmoothing(std::int32_t milliseconds);
    /// Gives every part card the channel (-1 omni), or part i channel i with `incremental`.
    void setAllPartChannels(bool incremental);
    shared::MenuOwner menuOwner(juce::Component* c) { return {c, editor, &refresh.pgzStructure}; }
    bool userDefaultOn(infrastructure::DefaultKeys key) const;

    // From the editor, while the sidebar is registered with it.
    void onStructureChanged() override;
    void onSelectionChanged() override;
    /// The engine selected another part (the edit screen passes it on).
    void onPartSelected();
    void selectedPartChanged()
    {
        ++partChanges;
        onPartSelected();
    }
    void onPartConfigurationChanged(std::int16_t part) override;
    void processPendingRefresh() override;

    juce::Component* firstVisibleList() const;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource(const SourceDetails& d) override;
    void itemDragEnter(const SourceDetails& d) override;
    void itemDragMove(const SourceDetails& d) override;
    void itemDragExit(const SourceDetails& d) override;
    void itemDropped(const SourceDetails& d) override;

    /// The structure, refresh level and auto-expansion state.
    PartGroupSidebarRefresh refresh;
    std::unique_ptr<ZoneSidebar> zoneSidebar;
    std::unique_ptr<GroupSidebar> groupSidebar;
    std::unique_ptr<PartSidebar> partSidebar;
    std::unique_ptr<juce::FileChooser> fileChooser;
    /// For checks: the tab last chosen, the part changes heard, and the rebuilds of each list's
    /// entries (structure refreshes).
    int sidebarTab{2};
    int partChanges{0};
    int entryRebuilds{0};
};
} // namespace klvn::ui::app::edit_screen
