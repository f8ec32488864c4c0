/*
 * klvn::ui::app::other_screens::TuningScreen: the overlay in which the engine's tuning is edited
 * as two Scala texts, a scale (tab "SCL") and a keyboard mapping (tab "KBM"), one monospace text
 * area each. "Load..." reads a file into the selected tab's text, "Apply" sends both texts to the
 * engine (message 96), "Revert" shows the engine's texts again, "Close" and Escape hide it. The
 * screen never parses the texts; the engine does, and reports what it cannot read.
 *
 * A tuning file larger than 1 MB, or one that is not UTF-8 text, is refused with "Tuning Error"
 * and changes neither text.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-services/HasEditor.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TextPushButton.h"

namespace klvn::ui::app::other_screens
{
/// The largest tuning file read.
inline constexpr std::uintmax_t maxTuningFileBytes{1024 * 1024};

/// A tuning file's text, or why it cannot be used.
struct TuningFileReading
{
    std::optional<std::string> text;
    std::string error;
};
/// Reads a whole file (an empty file gives an empty text); refuses one that cannot be opened,
/// is larger than `maxTuningFileBytes` or is not valid UTF-8.
TuningFileReading readFileToString(const std::filesystem::path& path);

struct TuningScreen;

struct TuningScreenContents : juce::Component, HasEditor
{
    TuningScreenContents(TuningScreen& parent, const EditorRoles* editor);
    std::unique_ptr<juce::TextEditor> makeTextEditor();
    /// The text area's colours from the active colour map.
    void applyThemeColours(juce::TextEditor& t);
    template <typename Callback>
    std::unique_ptr<nxa::jucegui::components::TextPushButton> makeButton(const char* label,
                                                                         Callback callback);
    void resized() override;

    TuningScreen& parent;
    std::unique_ptr<juce::TextEditor> sclEditor;
    std::unique_ptr<juce::TextEditor> kbmEditor;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> loadButton, applyButton, revertButton,
        closeButton;
    juce::Font monoFont;
};

struct TuningScreen : juce::Component, HasEditor
{
    explicit TuningScreen(const EditorRoles* editor);
    ~TuningScreen() override;

    /// Shows the texts, an empty one as the default scale or mapping.
    void setSclKbmTexts(const std::string& scl, const std::string& kbm);
    void doLoad();
    void doApply();
    TuningScreenContents* contents() const;

    void visibilityChanged() override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    std::unique_ptr<nxa::jucegui::components::NamedPanel> panel;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::int32_t tabIndex{0};
};
} // namespace klvn::ui::app::other_screens
