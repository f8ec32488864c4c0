/*
 * klvn::ui::app::shared: the names and paths the part and multi save dialogs suggest: a name
 * cleaned of what a file name cannot hold, the extension of a dialog pattern forced onto a chosen
 * path, and the in-place save path beside the last file.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klvn::ui::app::shared
{
/// A path as UTF-8 text, and back: paths travel to the engine and the user defaults so.
std::string utf8Text(const std::filesystem::path& p);
std::filesystem::path pathFromUtf8(const std::string& text);

/// The name without bytes below 32 and / \ : * ? " < > |, then without leading and trailing
/// blanks and full stops; bytes of 128 and above pass unchanged.
std::string sanitizeFileName(std::string_view name);

/// The extension of a pattern ("*.klm" gives ".klm"); empty when it would be one character.
std::string patternExtension(std::string_view pattern);

/// The folder's child named after the cleaned name with the pattern's extension; the folder
/// itself when the name cleans to nothing.
std::filesystem::path makeSuggestedSaveFile(const std::filesystem::path& folder,
                                            std::string_view name, std::string_view pattern);

/// The path with the pattern's extension appended, unless its file name is empty or it already
/// ends in that extension (without regard to letter case).
std::filesystem::path withForcedExtension(const std::filesystem::path& path,
                                          std::string_view pattern);

/// The last file's folder joined with the cleaned name and the extension; none when there was
/// no last file, the name cleans to nothing or that folder no longer exists.
std::optional<std::filesystem::path> inPlaceSavePath(const std::filesystem::path& stored,
                                                     std::string_view name,
                                                     std::string_view pattern);
/// How a part or multi is saved, as the save messages (4 and 5) carry it.
enum SaveStyles : std::int32_t
{
    PLAIN = 0,                  // the file refers to its samples where they lie
    WITH_COLLECTED_SAMPLES = 1, // the samples are copied beside the file
    AS_MONOLITH = 2,            // the samples are stored inside the file
    AS_SFZ = 3,                 // an SFZ export, of a part only
    COLLECT_SAMPLES_ONLY = 4    // the path is a folder the samples are copied into
};

/// The file dialog of a save: title, pattern and JUCE's file-browser flags. A folder dialog
/// opens in open mode (flags 9): a folder chooser without a mode is refused by JUCE's own
/// browser, which stands in for the native dialog when the desktop has none.
struct SaveDialog
{
    const char* title;
    const char* pattern;
    int flags;
};
inline constexpr int saveFileFlags{134}, chooseFolderFlags{9}, loadFileFlags{5};
/// The dialog of a multi (`multi`) or part save in the style; none for a multi as SFZ.
std::optional<SaveDialog> saveDialogFor(bool multi, SaveStyles style);

/// Where a dialog starts when the slot's last file gives no folder: the folder "lastSavedPath"
/// names when it exists, else the user's patches folder.
std::filesystem::path fallbackPatchDirectory(const std::string& lastSavedPath,
                                             const std::filesystem::path& patchesFolder);
/// Where a slot's dialog starts: the folder of its last file when that still exists, else the
/// fallback.
std::filesystem::path resolveDefaultPatchDirectory(const std::filesystem::path& stored,
                                                   const std::string& lastSavedPath,
                                                   const std::filesystem::path& patchesFolder);
/// The folder "lastSavedPath" takes after a dialog chose `result`: the result itself when it is
/// a folder, else its parent.
std::filesystem::path savedDirectoryOf(const std::filesystem::path& result);
} // namespace klvn::ui::app::shared
