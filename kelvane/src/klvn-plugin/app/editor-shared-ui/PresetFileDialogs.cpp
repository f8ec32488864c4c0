/*
 * Runs the save and load choosers for preset files and does the file work in their callbacks. A
 * save asks for its text once a file is chosen, so it writes the state of that moment rather than
 * that of the dialog's opening, then fixes the extension and writes the file. A load reads the
 * chosen file and leaves judging the result to the caller's apply function. Both dialogs share the
 * editor's single chooser slot.
 */
#include "editor-shared-ui/PresetFileDialogs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "editor-services/EditorDialogs.h"

namespace klvn::ui::app::shared
{
namespace
{
std::string lowerCase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

std::filesystem::path presetSavePath(std::filesystem::path chosen, const PresetFileKind& kind)
{
    // For ".busfx", "Lead.BUSFX" is kept. "Lead.v2" becomes "Lead.busfx" when the kind replaces
    // extensions and "Lead.v2.busfx" when it does not.
    if (lowerCase(chosen.extension().string()) == lowerCase(kind.extension))
        return chosen;
    if (kind.replacesExtension)
        chosen.replace_extension(kind.extension);
    else
        chosen += kind.extension;
    return chosen;
}

void savePresetWithDialog(const EditorRoles& editor, juce::Component& owner,
                          const PresetFileKind& kind, const std::filesystem::path& folder,
                          std::function<std::string()> text)
{
    // The error is ignored on purpose: a folder that cannot be made does not stop the dialog from
    // opening.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    juce::Component::SafePointer<juce::Component> self(&owner);
    // The kind is copied into the callback because the caller's object may be gone by then. The
    // editor is held by reference and used only after the owner is found alive.
    editor.dialogs->launchFileChooser(
        editor.dialogs->fileChooser,
        {kind.saveTitle, folder, "*" + kind.extension,
         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
             juce::FileBrowserComponent::warnAboutOverwriting},
        [self, &editor, kind, text = std::move(text)](std::vector<std::filesystem::path> chosen)
        {
            if (!self || chosen.size() != 1)
                return;
            // The text is fetched before the stream opens, since opening truncates: an empty text
            // thus leaves an existing file untouched.
            const auto content = text();
            if (content.empty())
                return;
            // Binary mode keeps the CR LF pairs as given; text mode on Windows would turn each LF
            // into another CR LF.
            std::ofstream out(presetSavePath(chosen.front(), kind),
                              std::ios::binary | std::ios::trunc);
            out << edit_screen::withCrLfLineEnds(content);
            // Closing first flushes the buffer, so the one test below covers a failed open, write
            // or flush.
            out.close();
            if (!out)
                editor.dialogs->displayError("File Save", "Unable to save file");
        });
}

void loadPresetWithDialog(const EditorRoles& editor, juce::Component& owner,
                          const PresetFileKind& kind, std::filesystem::path folder,
                          std::function<void(const edit_screen::PresetFileRead&)> apply)
{
    std::error_code ec;
    // This goes up one level without checking that the parent exists. An error while looking
    // counts as a missing folder.
    if (!std::filesystem::exists(folder, ec))
        folder = folder.parent_path();
    juce::Component::SafePointer<juce::Component> self(&owner);
    editor.dialogs->launchFileChooser(
        editor.dialogs->fileChooser,
        {kind.loadTitle, folder, "*" + kind.extension,
         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
        [self, apply = std::move(apply)](std::vector<std::filesystem::path> chosen)
        {
            if (!self || chosen.size() != 1)
                return;
            // Only a regular file of bounded size is read: a FIFO would hang the editor.
            apply(edit_screen::readPresetFile(chosen.front()));
        });
}
} // namespace klvn::ui::app::shared
