/*
 * klvn::ui::app::other_screens::ThemeEditor: the live editor of the active colour map, shown in
 * its own always-on-top window ("Edit Theme"). It lists the 22 colours a user sets (the derived
 * alpha colours follow their base colour) with "Load Theme" and "Save Theme". Every change goes
 * into the colour map and the editor's style sheet at once, the map becomes the edited theme
 * 'cust', and half a second after the last change of a burst the map goes to the engine as the
 * edited theme (message 130), which keeps it with its state.
 *
 * A pending send is never lost: destroying the theme editor sends it at once. A theme chosen or
 * loaded meanwhile drops it (`dropPendingSend`), so that the newly chosen theme is not sent as
 * an edited one.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-services/HasEditor.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/WindowPanel.h"
#include "nxa/jucegui/screens/ColorEditor.h"

namespace klvn::ui::app::other_screens
{
struct ThemeEditor : nxa::jucegui::components::WindowPanel, HasEditor, juce::Timer
{
    static constexpr int sendDelayMs{500};

    explicit ThemeEditor(const EditorRoles* editor);
    ~ThemeEditor() override;

    /// Lists the active colour map's colours anew (any selection is dropped).
    void rebuildFromThemeApplier();
    /// The colours the list offers, in colour-id order.
    std::vector<nxa::jucegui::screens::ColorEditor::Entry> editableColours() const;
    /// Writes one changed colour (by key) into the active map and restyles the editor.
    void colourChanged(const std::string& key, const juce::Colour& colour);
    /// Forgets an armed send.
    void dropPendingSend() { stopTimer(); }

    void resized() override;
    void timerCallback() override;

    std::unique_ptr<nxa::jucegui::screens::ColorEditor> colorEditor;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> loadButton;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> saveButton;
};

struct ThemeEditorWindow : juce::DocumentWindow, HasEditor
{
    explicit ThemeEditorWindow(const EditorRoles* editor);
    ~ThemeEditorWindow() override;
    void closeButtonPressed() override;
    void refreshFromThemeApplier();

    std::unique_ptr<ThemeEditor> themeEditor;
};
} // namespace klvn::ui::app::other_screens
