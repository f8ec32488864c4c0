/*
 * Handles the file side of the sample browser: user folders, extension checks, listings of
 * containers and folders, and the roots of the device view. The isLoadable checks test three fixed
 * extension lists, while expandForBrowser picks the listing function that suits one file. The
 * device view joins the roots from the fileSystemRoots callback, the patches folder and the
 * locations that BrowserDB reads back. Location changes go the other way, into the database's
 * workers. The lister for the sampler's own files is one process-wide pointer shared by all
 * Browser objects, so those files list nothing until it is installed.
 */
#include "browser/Browser.h"
#include "infrastructure/PathText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <atomic>
#include <string_view>
#include <system_error>
#include <utility>

#include "browser/BrowserDB.h"
#include "browser/WriterWorker.h"
#include "infrastructure/ExtensionMatches.h"
#include "sample/compound/CompoundListing.h"

namespace klvn::browser
{
namespace
{
// The entry count is part of the type in these lists. Adding an extension without raising it fails
// to compile, and removing one without lowering it leaves an empty extension at the end.
constexpr std::array<std::string_view, 6> singleSampleExtensions{".wav",  ".flac", ".mp3",
                                                                 ".opus", ".aif",  ".aiff"};
constexpr std::array<std::string_view, 6> multiSampleExtensions{".sf2", ".sfz", ".multisample",
                                                                ".exs", ".gig", ".akp"};
constexpr std::array<std::string_view, 2> ownFileExtensions{".klm", ".klp"};

// Atomic because one thread may install the lister while another is listing; null means that none
// is installed yet.
std::atomic<Browser::PatchFileLister> patchFileLister{nullptr};

template <std::size_t N>
bool matchesAny(const std::filesystem::path& path, const std::array<std::string_view, N>& list)
{
    return std::any_of(list.begin(), list.end(),
                       [&](std::string_view extension)
                       { return infrastructure::extensionMatches(path, extension); });
}

// Folds only A to Z, so the bytes of multi-byte UTF-8 characters pass through unchanged:
// "Patch_B.klp" becomes "patch_b.klp".
std::string lowerAscii(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
} // namespace

std::vector<std::pair<std::filesystem::path, std::string>>
osRootPathsFrom(const std::filesystem::path& home,
                const std::vector<std::filesystem::path>& mountFolders)
{
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::path, std::string>> roots;
    // Skips empty paths and paths already listed, so the first mention of a path fixes its
    // position. The linear search suits the handful of roots expected here.
    const auto add = [&roots](const fs::path& path)
    {
        if (path.empty() ||
            std::any_of(roots.begin(), roots.end(), [&](const auto& r) { return r.first == path; }))
            return;
        roots.emplace_back(path, infrastructure::pathToUtf8(path));
    };
    add("/");
    std::error_code ec;
    // Normalising before the duplicate check lets a home of "/./" collapse to "/", which is
    // already listed and so is not added again.
    if (!home.empty() && fs::is_directory(home, ec))
        add(home.lexically_normal());
    for (const auto& folder : mountFolders)
    {
        // Each mounted volume is a folder directly inside; an unreadable folder adds nothing.
        std::vector<fs::path> mounts;
        // An error in opening or advancing the iterator ends this folder's loop through ec. An
        // entry whose type cannot be read has its own statusError, so it is skipped and the loop
        // goes on.
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            if (std::error_code statusError; it->is_directory(statusError))
                mounts.push_back(it->path());
        // Directory iteration has no defined order, so the mounts are sorted. This happens per
        // folder, which keeps the caller's order between mount folders.
        std::sort(mounts.begin(), mounts.end());
        for (const auto& m : mounts)
            add(m);
        ec.clear();
    }
    return roots;
}

std::vector<std::pair<std::filesystem::path, std::string>> osRootPaths()
{
    // In place of drive letters: the file-system root, the home folder, then the volumes that
    // the desktop's automounter (under the user's name) or the administrator mounted.
    const auto variable = [](const char* name)
    {
        // getenv returns null for an unset variable, and building a std::string from null is
        // undefined, so unset is turned into an empty string.
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    auto user = variable("USER");
    if (user.empty())
        user = variable("LOGNAME");
    std::vector<std::filesystem::path> folders;
    // The name has to be a single path component. With "..", for example, "/media/.." would lead
    // back to the root and its ordinary folders would be listed as volumes. Without a usable name
    // only /mnt is searched.
    if (!user.empty() && user.find('/') == std::string::npos && user != "." && user != "..")
    {
        folders.emplace_back(std::filesystem::path("/media") / user);
        folders.emplace_back(std::filesystem::path("/run/media") / user);
    }
    folders.emplace_back("/mnt");
    return osRootPathsFrom(variable("HOME"), folders);
}

Browser::Browser(BrowserDB& db, infrastructure::DefaultsProvider& d, std::filesystem::path dir,
                 ReportErrorFn report)
    : database(db), defaults(d), userDirectory(std::move(dir)), reportError(std::move(report))
{
    // createUserFolder reads userDirectory and reportError, both already set by the initialiser
    // list. The repeated "FX Presets" calls find the folder that the first one made and return the
    // same path.
    patchesDirectory = createUserFolder("Patches");
    themesDirectory = createUserFolder("Themes");
    modulatorPresetsDirectory = createUserFolder("Modulator Presets");
    fxPresetsDirectory = createUserFolder("FX Presets");
    busFxPresetsDirectory = createUserFolder("FX Presets");
    partFxPresetsDirectory = createUserFolder("FX Presets");
}

// Returns the folder's path, or an empty path after reporting a failure. File-system errors do not
// leave this method, so one missing folder does not stop the Browser from being constructed.
std::filesystem::path Browser::createUserFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    const auto path = userDirectory / name;
    try
    {
        // Create first and look after: another engine starting at the same moment may make the
        // folder between a look and a create, and a folder made by someone else is as good.
        std::error_code created;
        fs::create_directories(path, created);
        if (fs::is_directory(path))
            return path;
        // Thrown only to reach the handler below, which does the reporting. When creation gave no
        // error and yet no directory is there, file_exists serves as the reason.
        throw fs::filesystem_error("Unable to create directory", path,
                                   created ? created
                                           : std::make_error_code(std::errc::file_exists));
    }
    catch (const fs::filesystem_error& e)
    {
        // The callback may be empty, and calling an empty std::function would throw out of this
        // handler.
        if (reportError)
            reportError("Unable to create " + name + " directory", e.what());
        return {};
    }
}

bool Browser::isLoadableSingleSample(const std::filesystem::path& path)
{
    return matchesAny(path, singleSampleExtensions);
}

bool Browser::isLoadableMultiSample(const std::filesystem::path& path)
{
    return matchesAny(path, multiSampleExtensions);
}

// The release store pairs with the acquire load in expandForBrowser, so a thread that sees the
// pointer also sees whatever the installing thread wrote before it.
void Browser::setPatchFileLister(PatchFileLister lister) noexcept
{
    patchFileLister.store(lister, std::memory_order_release);
}

bool Browser::isLoadableKlvnFile(const std::filesystem::path& path)
{
    return matchesAny(path, ownFileExtensions);
}

bool Browser::isLoadableSingleOrMultiSample(const std::filesystem::path& path)
{
    return isLoadableSingleSample(path) || isLoadableMultiSample(path);
}

bool Browser::isLoadableFile(const std::filesystem::path& path)
{
    return isLoadableSingleOrMultiSample(path) || isLoadableKlvnFile(path);
}

// Chooses the listing by extension alone. A new container type needs a branch here as well as an
// entry in the extension list; without the branch it counts as loadable but lists nothing.
std::vector<sample::compound::CompoundElement>
Browser::expandForBrowser(const std::filesystem::path& path) const
{
    using namespace sample::compound;
    using infrastructure::extensionMatches;
    if (extensionMatches(path, ".sf2"))
    {
        // Presets come first and the samples follow them in the same list.
        auto items = listSF2Presets(path);
        auto samples = listSF2Samples(path);
        items.insert(items.end(), samples.begin(), samples.end());
        return items;
    }
    if (extensionMatches(path, ".sfz"))
        return listSFZContents(path);
    if (extensionMatches(path, ".gig"))
        return listGIGContents(path);
    if (extensionMatches(path, ".exs"))
        return listEXSSamples(path);
    if (extensionMatches(path, ".multisample"))
        return listMultisampleContents(path);
    // The pointer is loaded once into a local, so the null test and the call use the same value.
    if (isLoadableKlvnFile(path))
        if (const auto lister = patchFileLister.load(std::memory_order_acquire))
            return lister(path);
    return {};
}

std::vector<sample::compound::CompoundElement>
Browser::multiPresetSF2Contents(const std::filesystem::path& path) const
{
    if (!infrastructure::extensionMatches(path, ".sf2"))
        return {};
    auto presets = sample::compound::listSF2Presets(path);
    // A file with a single preset gives an empty result, just like a file that is not SF2, so
    // callers cannot tell the two apart from the result.
    if (presets.size() > 1)
        return presets;
    return {};
}

std::vector<Browser::DeviceEntry> Browser::getRootPathsForDeviceView() const
{
    std::vector<DeviceEntry> entries;
    // The roots are asked for again on each call, so volumes mounted since the last call show up
    // with the default source.
    if (fileSystemRoots)
        for (const auto& [path, label] : fileSystemRoots())
            entries.push_back({false, label, path});
    entries.push_back({true, "User Patches", patchesDirectory});
    for (const auto& [path, flag] : database.getBrowserLocations())
        entries.push_back({flag, infrastructure::pathToUtf8(path), path}); // named by full path
    return entries;
}

// Collects matching files with their folded names as sort keys, sorts, then strips the keys.
// Keeping the key beside the path means each name is converted once and not at every comparison.
std::vector<std::filesystem::path>
Browser::listFilesWithExtension(const std::filesystem::path& directory,
                                const std::string& extension)
{
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, fs::path>> named;
    if (directory.empty())
        return {};
    try
    {
        if (!fs::is_directory(directory))
            return {};
        for (const auto& entry : fs::directory_iterator(directory))
            if (entry.is_regular_file() &&
                infrastructure::extensionMatches(entry.path(), extension))
                named.emplace_back(lowerAscii(infrastructure::pathToUtf8(entry.path().filename())),
                                   entry.path());
    }
    catch (const fs::filesystem_error&)
    {
        // An error part-way through also drops the files found so far, so the caller gets a full
        // listing or none.
        return {};
    }
    // Sorting on the folded name puts "a.wav" before "B.wav"; plain byte order would put the
    // capital first.
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> paths;
    paths.reserve(named.size());
    for (auto& [name, path] : named)
        paths.push_back(std::move(path));
    return paths;
}

// Gives nothing for direction 0 or a list with fewer than two entries, as there is no neighbour to
// step to. When current is not in the list, stepping forward starts at the front and stepping
// backward at the back.
std::optional<std::filesystem::path>
Browser::nextInList(const std::vector<std::filesystem::path>& list,
                    const std::filesystem::path& current, int direction)
{
    if (direction == 0 || list.size() < 2)
        return std::nullopt;
    const auto found = std::find(list.begin(), list.end(), current);
    if (found == list.end())
        return direction < 1 ? list.back() : list.front();
    const auto n = static_cast<std::ptrdiff_t>(list.size());
    const auto i = found - list.begin();
    // Only the sign of direction counts, so 5 moves one place just as 1 does.
    const std::ptrdiff_t s = direction > 0 ? 1 : -1;
    // In C++ the remainder of a negative number is negative, hence the added n. With n = 3,
    // stepping back from i = 0 gives -1 % 3 = -1, then 3 - 1 = 2, the last entry. Stepping forward
    // from i = 2 gives 3 % 3 = 0, the first.
    return list[static_cast<std::size_t>((n + (i + s) % n) % n)];
}

// The row change is queued before the update request. An indexed location is also handed to the
// scanner in between, inside addRemoveBrowserLocation.
void Browser::addBrowserLocation(const std::filesystem::path& path, bool isIndexed)
{
    database.addRemoveBrowserLocation(path, isIndexed, true);
    database.writer->enqueue(std::make_unique<WriterWorker::EnQRequestBrowserUpdate>(true));
}

void Browser::removeBrowserLocation(const std::filesystem::path& path)
{
    database.addRemoveBrowserLocation(path, false, false);
    database.writer->enqueue(std::make_unique<WriterWorker::EnQRequestBrowserUpdate>(true));
}

void Browser::rescanBrowserLocation(const std::filesystem::path& path)
{
    database.rescanBrowserLocation(path);
}
} // namespace klvn::browser
