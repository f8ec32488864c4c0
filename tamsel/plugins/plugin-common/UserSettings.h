/*
 * Per-user settings, the documents and user files folders, the folders searched for instrument
 * files, and the small text conversions of paths and UTF-16 that go with them.
 *
 * Settings are text values in one file, "$XDG_CONFIG_HOME/tamsel/settings" (or
 * "$HOME/.config/tamsel/settings"): a first line "tamsel settings 1", then one "name=value" line
 * per value, with backslash, line feed and carriage return in values written as "\\", "\n" and
 * "\r". Nothing is cached: each read opens the file, each write replaces it whole (a new file
 * renamed over the old one, under an advisory lock on "settings.lock", so that two plug-in
 * instances writing at once do not lose each other's values). Reads never create anything. A
 * damaged file is reported in the program's log and reads as empty; the next write
 * keeps it as "settings.damaged" and starts a new file.
 *
 * Settings in use: "user_files_dir" (an absolute folder), "default_zoom" (percent, default
 * "100"), "current_theme" (default "Default").
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel
{
/// The folder that holds the settings file; none when neither XDG_CONFIG_HOME nor HOME is set.
std::optional<std::filesystem::path> settingsFolder();
/// The value, or none when it is absent, does not fit in 65,536 bytes with its terminator, or
/// the file cannot be read.
std::optional<std::string> getSetting(std::string_view name);
std::string getSetting(std::string_view name, std::string_view defaultValue);
/// Stores the value; false when the name is unusable (empty, holding '=' or a control
/// character) or the file cannot be written.
bool setSetting(std::string_view name, std::string_view value);

/// A path counts as absolute when it starts with '/'.
bool isAbsolutePathText(std::string_view text);

/// XDG_DOCUMENTS_DIR when absolute, else "$HOME/Documents", else "$HOME"; created when
/// missing; found once per process. Throws std::runtime_error "Cannot get the document
/// directory." when there is none (and asks again on the next call).
std::filesystem::path getDocumentsDirectory();
/// The documents folder joined with "SFZ instruments".
std::filesystem::path getDefaultUserFilesDir();
/// The "user_files_dir" setting when it is non-empty and absolute.
std::optional<std::filesystem::path> getUserFilesDir();
/// Stores a non-empty absolute folder as "user_files_dir"; anything else is ignored.
void setUserFilesDir(const std::filesystem::path& folder);
/// The absolute folders listed in SFZ_PATH, separated by ';', in order.
std::vector<std::filesystem::path> getSfzPathFolders();
/// A folder another SFZ player records under that name; this system has no such record, so the
/// path is empty.
std::filesystem::path readOtherPlayerFolder(std::string_view valueName);
/// The folders searched for missing files, in order, each once: the user files folder, the
/// default one, the SFZ_PATH folders and the other player's folders.
std::vector<std::filesystem::path> getFileSearchRoots();

/// The path of stored text; backslashes count as separators.
std::filesystem::path pathWithNativeSeparators(std::string_view utf8);
/// The path of stored text with every backslash turned into '/'.
std::filesystem::path pathWithForwardSlashes(std::string_view utf8);

/// UTF-16 (length in code units, or -1 up to a zero) to zero-terminated UTF-8; null when the
/// text is not valid UTF-16 or converts to nothing.
std::unique_ptr<char[]> utf8FromWide(const char16_t* text, std::ptrdiff_t length);
/// The reverse, same rules.
std::unique_ptr<char16_t[]> wideFromUtf8(const char* text, std::ptrdiff_t length);
} // namespace tamsel
