/*
 * klvn::ui::app::missing_resolution::MissingResolutionScreen: the overlay that lists the samples
 * the engine could not find (engine message 37) in a titled panel over the dimmed editor, one
 * row per missing file with a "Resolve" button. A chosen file is sent as message 123; with
 * "Auto-Resolve Siblings" on, the other missing files of the same old folder that exist in the
 * chosen file's folder go as one message 124. The engine then sends a shorter list; an empty one
 * hides the screen.
 *
 * A choice belongs to the item its dialog was opened for: when the list was replaced meanwhile
 * the item is looked up again, and a choice for an item no longer listed is dropped.
 *
 * Of the editor it takes the data, look and dialogs roles (EditorRoles.h).
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-services/HasEditor.h"
#include "missing-resolution/MissingResolutionLogic.h"
#include "nxa/jucegui/component-adapters/DiscreteToReference.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"

namespace klvn::ui::app::missing_resolution
{
struct MissingResolutionScreen;

struct WorkItemLineItem : juce::Component, HasEditor
{
    WorkItemLineItem(MissingResolutionScreen& screen, std::int32_t index);
    void resized() override;
    void paint(juce::Graphics& g) override;

    MissingResolutionScreen& screen;
    std::int32_t index;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> resolveButton;
};

struct Contents : juce::Component, HasEditor
{
    Contents(MissingResolutionScreen& screen, const EditorRoles* editor);
    ~Contents() override;
    /// Replaces the rows by one per item of the screen's list.
    void rebuild();
    void resized() override;

    MissingResolutionScreen& screen;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> okButton;
    std::unique_ptr<nxa::jucegui::components::Viewport> viewport;
    std::unique_ptr<juce::Component> listContents;
    std::unique_ptr<nxa::jucegui::components::Label> autoResolveLabel;
    bool autoResolveSiblings{true};
    std::unique_ptr<nxa::jucegui::component_adapters::DiscreteToValueReference<
        nxa::jucegui::components::ToggleButton, bool>>
        autoResolveToggle;
    std::vector<std::unique_ptr<WorkItemLineItem>> lineItems;
};

struct MissingResolutionScreen : juce::Component, HasEditor
{
    explicit MissingResolutionScreen(const EditorRoles* editor);
    ~MissingResolutionScreen() override;

    /// Shows this list (visible or not) and rebuilds the rows.
    void setWorkItems(const std::vector<WorkItem>& items);
    /// Opens the file dialog for a row.
    void resolveItem(std::int32_t index);
    /// Sends the item's resolution by the chosen file and, while auto-resolve is on, those of
    /// its siblings; an item the list no longer holds sends nothing.
    void applyChosenFile(const WorkItem& item, const std::filesystem::path& chosen);
    /// Message 124 with the siblings' resolutions.
    void resolveSiblings(const std::vector<Resolution>& siblings);
    Contents* contents() const;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::unique_ptr<nxa::jucegui::components::NamedPanel> namedPanel;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::vector<WorkItem> workItems;
};
} // namespace klvn::ui::app::missing_resolution
