/*
 * klvn::ui::app::shared: the names and paths the part and multi save dialogs suggest: a name
 * cleaned of what a file name cannot hold, the extension of a dialog pattern forced onto a chosen
 * path, and the in-place save path beside the last file.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klvn::ui::app::shared
{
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
} // namespace klvn::ui::app::shared
