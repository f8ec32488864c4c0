/*
 * Folders the sampler needs from the platform: a known user folder, a folder below the user's
 * documents folder, and the file path of the loaded plug-in module itself.
 *
 * On this platform the documents folder is the XDG documents directory ($XDG_DOCUMENTS_DIR, or
 * the XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config), falling
 * back to $HOME/Documents. Paths are native UTF-8 byte paths.
 *
 * Threads: any thread. Failures are raised to the caller, who decides what a missing folder
 * means (the engine falls back to other user directories).
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace klvn::infrastructure
{
enum class KnownFolder
{
    Documents
};

/// The path of a known user folder. Raises std::runtime_error with the text
/// "Failed to retrieve known folder path. Folder attempt is <description>. Error code is:
/// <system message>\n" when the folder cannot be found.
std::filesystem::path knownFolderPath(KnownFolder folder, std::string_view description);

/// documents folder / first / second, or documents folder / second when first is empty.
/// Raises as knownFolderPath does.
std::filesystem::path documentsSubfolderPath(std::string_view first, std::string_view second);

/// The full, absolute file path of the loaded library that holds this code. Raises
/// std::system_error ("Failed to retrieve module handle" or "Failed to retrieve module file
/// name") when the platform cannot say.
std::filesystem::path pluginModulePath();

namespace detail
{
/// The absolute file path of the loaded module that contains `address`; raises as
/// pluginModulePath does.
std::filesystem::path modulePathForAddress(const void* address);
} // namespace detail
} // namespace klvn::infrastructure
