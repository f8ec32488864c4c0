/*
 * The save and load dialogs of the panes' preset files (the processor pane's voice-effect
 * presets, the effect slot panes' effect presets): the file chooser, the name of the file a save
 * writes, the writing and its alert, and the bounded read of a chosen file. The formats, their
 * folders and their alerts on reading stay with each pane.
 *
 * Both dialogs run asynchronously through the editor's chooser; their results are dropped when
 * the owning component is gone, when the dialog was cancelled or when more than one file came
 * back.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "sidebar-logic/VoiceEffectPresets.h"

namespace juce
{
class Component;
}

namespace klvn::ui::app
{
struct EditorRoles;
}

namespace klvn::ui::app::shared
{
struct PresetFileKind
{
    std::string saveTitle;
    std::string loadTitle;
    /// The files' extension with its dot (".busfx").
    std::string extension;
    /// A chosen name with another extension has it replaced; otherwise the extension is added.
    bool replacesExtension{false};
};

/// The path a save writes for a chosen name: unchanged when it ends in the kind's extension in
/// any letter case, otherwise with the extension replacing or following the name's own.
std::filesystem::path presetSavePath(std::filesystem::path chosen, const PresetFileKind& kind);

/// The save dialog, starting in `folder` (made first; a failure leaves the dialog where it
/// opens). A chosen file gets `text()` with CR LF line ends, nothing when the text is empty;
/// a failed write shows "File Save", "Unable to save file".
void savePresetWithDialog(const EditorRoles& editor, juce::Component& owner,
                          const PresetFileKind& kind, const std::filesystem::path& folder,
                          std::function<std::string()> text);

/// The load dialog, starting in `folder`, or in its parent when it does not exist. A chosen file
/// is read (a regular file of bounded size) and the result handed to `apply`.
void loadPresetWithDialog(const EditorRoles& editor, juce::Component& owner,
                          const PresetFileKind& kind, std::filesystem::path folder,
                          std::function<void(const edit_screen::PresetFileRead&)> apply);
} // namespace klvn::ui::app::shared
