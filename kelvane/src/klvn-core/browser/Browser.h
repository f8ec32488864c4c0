/*
 * klvn::browser::Browser: the sampler's file-side façade for the browser pane.
 *
 * It creates the user folders in the user-data directory, decides by extension which files the
 * sampler loads, lists the loadable items inside container files, builds the device list
 * (file-system roots, the user patch folder, the stored browser locations), lists a folder's
 * files for stepping through them, and adds, removes and rescans browser locations through the
 * browser database.
 *
 * Threads: built on the thread that creates the engine; the location operations on the
 * serialization thread; classification and listings on the editor's thread (classification also
 * on the scan thread).
 */
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sample/compound/CompoundElement.h"

namespace klvn::infrastructure
{
class DefaultsProvider;
}

namespace klvn::browser
{
class BrowserDB;

/// The file-system roots for the device view, as (path, label): "/", the home folder (from
/// HOME), then the folders mounted under /media/$USER, /run/media/$USER and /mnt, each named by
/// its path.
std::vector<std::pair<std::filesystem::path, std::string>> osRootPaths();
/// The same roots from a given home folder and mount folders: "/", the home folder when it is a
/// directory, then the sub-folders of each mount folder in name order; a path met twice is
/// listed once.
std::vector<std::pair<std::filesystem::path, std::string>>
osRootPathsFrom(const std::filesystem::path& home,
                const std::vector<std::filesystem::path>& mountFolders);

class Browser
{
  public:
    using ReportErrorFn = std::function<void(const std::string& title, const std::string& message)>;

    struct DeviceEntry
    {
        bool isUserLocation{false}; // false for file-system roots
        std::string name;
        std::filesystem::path path;
    };

    /// Creates "Patches", "Themes", "Modulator Presets" and "FX Presets" (the latter once per
    /// copy); a folder that cannot be made is reported and its member left empty.
    Browser(BrowserDB& database, infrastructure::DefaultsProvider& defaults,
            std::filesystem::path userDirectory, ReportErrorFn reportError);

    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    /// Lists what a part or multi file holds. The patch reader's listing sits above this area;
    /// the client layer installs it (any thread, once, before the editor lists) and until then
    /// such files list nothing.
    using PatchFileLister =
        std::vector<sample::compound::CompoundElement> (*)(const std::filesystem::path& path);
    static void setPatchFileLister(PatchFileLister lister) noexcept;

    static bool isLoadableSingleSample(const std::filesystem::path& path);
    static bool isLoadableMultiSample(const std::filesystem::path& path);
    static bool isLoadableKlvnFile(const std::filesystem::path& path);
    static bool isLoadableSingleOrMultiSample(const std::filesystem::path& path);
    static bool isLoadableFile(const std::filesystem::path& path);

    /// The loadable items inside a container file, or inside a part or multi file; empty for
    /// other files.
    std::vector<sample::compound::CompoundElement>
    expandForBrowser(const std::filesystem::path& path) const;
    /// The presets of an SF2 file that holds more than one; empty otherwise.
    std::vector<sample::compound::CompoundElement>
    multiPresetSF2Contents(const std::filesystem::path& path) const;
    /// The device view: the file-system roots (from `fileSystemRoots`), "User Patches", then the
    /// stored browser locations.
    std::vector<DeviceEntry> getRootPathsForDeviceView() const;
    /// Where the device view's file-system roots come from, as (path, label): `osRootPaths`
    /// unless a test sets a fixed list before the editor first lists them.
    std::function<std::vector<std::pair<std::filesystem::path, std::string>>()> fileSystemRoots{
        osRootPaths};
    /// The regular files directly in `directory` with the extension, sorted by lower-cased
    /// name; empty on any file-system error.
    static std::vector<std::filesystem::path>
    listFilesWithExtension(const std::filesystem::path& directory, const std::string& extension);
    /// The neighbour of `current` in the list in `direction` (wrapping at both ends).
    static std::optional<std::filesystem::path>
    nextInList(const std::vector<std::filesystem::path>& list, const std::filesystem::path& current,
               int direction);

    void addBrowserLocation(const std::filesystem::path& path, bool isIndexed);
    void removeBrowserLocation(const std::filesystem::path& path);
    void rescanBrowserLocation(const std::filesystem::path& path);

    BrowserDB& database;
    infrastructure::DefaultsProvider& defaults;
    const std::filesystem::path userDirectory;
    ReportErrorFn reportError;

    std::filesystem::path patchesDirectory;
    std::filesystem::path themesDirectory;
    std::filesystem::path modulatorPresetsDirectory;
    // Three names for the one folder of voice-effect, bus-effect and part-effect presets.
    std::filesystem::path fxPresetsDirectory;
    std::filesystem::path busFxPresetsDirectory;
    std::filesystem::path partFxPresetsDirectory;

  private:
    std::filesystem::path createUserFolder(const std::string& name);
};
} // namespace klvn::browser
