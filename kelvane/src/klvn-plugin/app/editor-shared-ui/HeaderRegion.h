/*
 * klvn::ui::app::shared::HeaderRegion: the bar across the top of the editor (1286 x 40): the
 * screen switch, undo and redo, the multi's or part's name with jog arrows through the
 * neighbouring files and in-place renaming, the "Save and Load" menu with its reset submenu, the
 * tuning and channel-use menus, panic, the CPU and memory figures, the output meter and the main
 * menu. A part or multi file dropped on it replaces the selected part or the whole engine once
 * the user confirms.
 *
 * The header reads the editor's copies of engine state and changes the engine only by messages;
 * it never waits for an answer. Every callback it installs holds a weak reference to it.
 * Decisions without a toolkit live in HeaderLogic.h and FileNames.h, the file operations in
 * PatchMultiIO.h.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor-services/HasEditor.h"
#include "editor-shared/HeaderLogic.h"
#include "editor-shared-ui/PatchMultiIO.h"
#include "connectors/ScreenSwitchData.h"

namespace nxa::jucegui::components
{
struct ToggleButtonRadioGroup;
struct VUMeter;
struct TextPushButton;
struct Label;
struct GlyphButton;
struct NameJogLabel;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::shared
{
/// Covers the name label while the engine runs a long operation, showing what it does.
struct ActivityDisplay : public juce::Component, public HasEditor
{
    explicit ActivityDisplay(const EditorRoles* e) : HasEditor(e) {}
    void paint(juce::Graphics& g) override;
    std::string activity;
};

class HeaderRegion : public juce::Component,
                     public HasEditor,
                     public juce::FileDragAndDropTarget,
                     private ScreenSwitchHost
{
  public:
    static constexpr int standardWidth{1286}, standardHeight{40};

    explicit HeaderRegion(const EditorRoles* editor);
    ~HeaderRegion() override;

    /// Shows the multi's or the selected part's name and, when forced or when the shown file or
    /// mode changed, lists the neighbouring files the jog arrows step through.
    void updatePatchNameDisplay(bool force);
    void setUndoRedoVisible(bool visible);
    /// Loads the previous (negative) or next (positive) neighbouring file; none: nothing.
    void jogPatch(int direction);
    /// The "Save and Load" menu, shown at the mouse or at its button.
    void showSaveMenu(bool atMouse);
    /// The "Save and Load" menu, unshown.
    juce::PopupMenu saveMenu();
    void populateSaveMenu(juce::PopupMenu& menu);
    /// Appends the "Reset Engine To" submenu.
    void addResetMenuItems(juce::PopupMenu& menu);
    /// Opens the dialog that chooses the startup default.
    void doChooseStartupPatch();
    /// The panic button's menu, unshown.
    juce::PopupMenu panicMenu();

    /// The main output's levels; shown as square roots when they moved.
    void setVULevels(float left, float right);
    /// The processing load in percent; shown when it moved by more than 1.5.
    void setCPULevel(float percent);
    /// The memory figure's text, as the editor's idle tick writes it.
    void setMemoryText(const std::string& text);
    /// A long operation: 1 starts (shows `text` over the name, wait cursor), 0 ends, any other
    /// flag only changes the text.
    void setActivity(int flag, const std::string& text);
    /// The channel-use button's label and title ("OMNI", "MPE", "Ch/Oct" or empty).
    void setOmniFlavorLabel(const std::string& label);

    void mouseDown(const juce::MouseEvent& e) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    spData screenSwitchData{this};
    std::unique_ptr<nxa::jucegui::components::ToggleButtonRadioGroup> screenSwitch;
    std::unique_ptr<nxa::jucegui::components::VUMeter> vuMeter;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> undoButton, redoButton, tuningButton,
        omniFlavorButton, panicButton;
    std::unique_ptr<nxa::jucegui::components::Label> cpuLabel, memoryLabel, cpuCaption,
        memoryCaption;
    std::unique_ptr<nxa::jucegui::components::GlyphButton> saveButton, mainMenuButton;
    std::unique_ptr<nxa::jucegui::components::NameJogLabel> nameLabel;
    std::unique_ptr<ActivityDisplay> activityDisplay;
    /// Kept by the editor's idle tick to notice changes of two engine counters.
    std::uint32_t engineCounters[2]{0, 0};
    HeaderStatus status;
    std::vector<std::filesystem::path> siblings;
    std::filesystem::path listedFile;
    bool listedAsPart{false};
    /// The one slot of every file dialog the header opens.
    ChooserSlot chooserSlot;

  private:
    bool hasEditor() const override { return editor != nullptr; }
    int activeScreen() const override;
    void setActiveScreen(int screen) override;
    void repaintHeader() override { repaint(); }

    void renameTo(const std::string& text);
    /// Runs `action` after the user confirms replacing the engine with `what`.
    void confirmReset(const std::string& what, std::function<void()> action);
};
} // namespace klvn::ui::app::shared
