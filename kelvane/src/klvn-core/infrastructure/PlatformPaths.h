/*
 * Folders the sampler needs from the platform: a known user folder, a folder below the user's
 * documents folder, and the file path of the loaded plug-in module itself.
 *
 * On this platform the documents folder is the XDG documents directory ($XDG_DOCUMENTS_DIR, or
 * the XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config), falling
 * back to $HOME/Documents; where there is none, the user's data goes below the XDG data folder
 * ($XDG_DATA_HOME, default ~/.local/share). Paths are native UTF-8 byte paths.
 *
 * Threads: any thread. Failures are raised to the caller, who decides what a missing folder
 * means (the engine falls back to other user directories).
 */
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

/// The documents folder joined with `maker` and `product`, or with `product` only when `maker` is
/// empty. Creates nothing; raises as knownFolderPath does.
std::filesystem::path documentsFolderPathFor(std::string_view maker, std::string_view product);

/// The XDG data folder ($XDG_DATA_HOME when absolute, else ~/.local/share) joined with `maker`
/// and `product`, or with `product` only when `maker` is empty. Creates nothing; raises
/// std::runtime_error when there is no home folder.
std::filesystem::path dataFolderPathFor(std::string_view maker, std::string_view product);

/// Whether the module file is a plug-in a host finds by scanning: a ".clap" or ".vst3" file, or
/// a file inside a ".vst3" bundle. Its folder is then a plug-in folder or part of a bundle, where
/// nothing of the user's is ever created.
bool isInstalledPluginModule(const std::filesystem::path& module);

/// The full, absolute file path of the loaded library that holds this code. Raises
/// std::system_error ("Failed to retrieve module handle" or "Failed to retrieve module file
/// name") when the platform cannot say.
std::filesystem::path pluginModulePath();

/// What the choice of the user-data directory asks of the platform and the file system. The
/// engine uses `PlatformUserDataFileSystem`; tests give their own, so that no test touches the
/// real documents folder or the folder of the test program.
class UserDataFileSystem
{
  public:
    /// What a status query says of a path.
    enum class DirectoryState
    {
        directory,    // an existing directory (never a symbolic link)
        notDirectory, // absent (not found, bad name), or something that is not a directory
        error         // any other failure of the query
    };

    virtual ~UserDataFileSystem() = default;
    /// As `pluginModulePath`; raises when the platform cannot say.
    virtual std::filesystem::path modulePath() = 0;
    /// As `documentsFolderPathFor`; raises when there is no documents folder.
    virtual std::filesystem::path documentsFolder(std::string_view maker,
                                                  std::string_view product) = 0;
    /// As `dataFolderPathFor`; raises when there is no data folder.
    virtual std::filesystem::path dataFolder(std::string_view maker, std::string_view product) = 0;
    virtual DirectoryState directoryState(const std::filesystem::path& path) = 0;
    /// Creates the folder and every missing parent; the error, if any.
    virtual std::error_code createDirectories(const std::filesystem::path& path) = 0;
    /// The system's temporary folder; raises when there is none.
    virtual std::filesystem::path temporaryDirectory() = 0;
};

/// The real file system. A module path, documents, temporary or data folder given here replaces
/// the platform's answer (for tests that build a sandbox on disk).
class PlatformUserDataFileSystem : public UserDataFileSystem
{
  public:
    explicit PlatformUserDataFileSystem(std::optional<std::filesystem::path> modulePath = {},
                                        std::optional<std::filesystem::path> documentsFolder = {},
                                        std::optional<std::filesystem::path> temporary = {},
                                        std::optional<std::filesystem::path> dataFolder = {});
    std::filesystem::path modulePath() override;
    std::filesystem::path documentsFolder(std::string_view maker,
                                          std::string_view product) override;
    std::filesystem::path dataFolder(std::string_view maker, std::string_view product) override;
    DirectoryState directoryState(const std::filesystem::path& path) override;
    std::error_code createDirectories(const std::filesystem::path& path) override;
    std::filesystem::path temporaryDirectory() override;

  private:
    std::optional<std::filesystem::path> modulePathOverride;
    std::optional<std::filesystem::path> documentsOverride;
    std::optional<std::filesystem::path> temporaryOverride;
    std::optional<std::filesystem::path> dataOverride;
};

/// Names the user-data directory is built from.
inline constexpr std::string_view portableUserDataFolderName{"KelvaneUserData"};
inline constexpr std::string_view productFolderName{"Kelvane"};
inline constexpr std::string_view makerFolderName{"Grellis Synth Team"};

/// Receives a report for the user: title, then message.
using UserDataReportFn = std::function<void(const std::string& title, const std::string& message)>;

/// Chooses the directory for the user defaults, the browser database and the user folders:
///  1. a "KelvaneUserData" folder beside the plug-in module or in any folder above it (a root
///     folder itself is never searched);
///  2. documents/"Kelvane", else documents/"Grellis Synth Team"/"Kelvane", created when missing;
///  3. the same two below the XDG data folder, when the documents folder is missing or
///     read-only;
///  4. a new "KelvaneUserData" folder beside the module (reported as created), unless the module
///     is an installed plug-in (`isInstalledPluginModule`): a plug-in folder or bundle is never
///     written.
/// A file-system failure only ends the phase it happens in. When every phase fails it logs
/// "Unable to determine user directory", reports "Unable to make user directory" and returns
/// nothing. The one failure raised is that the module's own path cannot be obtained.
std::optional<std::filesystem::path> findUserDataDirectory(UserDataFileSystem& fs,
                                                           const UserDataReportFn& report);

namespace detail
{
/// The absolute file path of the loaded module that contains `address`; raises as
/// pluginModulePath does.
std::filesystem::path modulePathForAddress(const void* address);
} // namespace detail
} // namespace klvn::infrastructure
