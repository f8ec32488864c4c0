/*
 * Finds the documents folder, the data folder and the file of the running module, and from them
 * the plug-in's user directory. findUserDataDirectory puts its questions to a UserDataFileSystem;
 * PlatformUserDataFileSystem answers them from the real system, or from the overrides given to its
 * constructor. The search tries an existing portable folder at or above the module's folder, then
 * the product folder under documents, then the one under data, and last creates a portable folder
 * beside the module. Each of these runs inside phase, so a failure in one moves on to the next.
 */
#include "infrastructure/PlatformPaths.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "utils/Logging.h"

namespace klvn::infrastructure
{
namespace fs = std::filesystem;

namespace
{
// An unset variable and an empty one look the same to the callers, which test for empty text.
std::string environment(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string{v} : std::string{};
}

std::string homeDirectory()
{
    auto home = environment("HOME");
    if (!home.empty())
        return home;
    // No HOME: ask the user database.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry, so both are tested. The
    // strings of pw point into buffer; the return copies the text before buffer goes away.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

// The XDG_DOCUMENTS_DIR line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" or an
// absolute path in quotes.
std::optional<std::string> userDirsDocuments(const std::string& home)
{
    fs::path configHome = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as if it were not set.
    if (configHome.empty() || !configHome.is_absolute())
    {
        if (home.empty())
            return std::nullopt;
        configHome = fs::path(home) / ".config";
    }
    std::ifstream in(configHome / "user-dirs.dirs");
    if (!in)
        return std::nullopt;
    constexpr std::string_view key{"XDG_DOCUMENTS_DIR="};
    for (std::string line; std::getline(in, line);)
    {
        const auto start = line.find_first_not_of(" \t");
        // The key includes the equals sign, so a longer variable name does not match, and a
        // commented line fails because it starts with another character.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        if (value.size() < 2 || value.front() != '"')
            continue;
        std::string unquoted;
        // Starts behind the opening quote and ends at the closing one; text after it is ignored. A
        // backslash makes the next character literal, so an escaped quote does not end the value.
        for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i)
        {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unquoted += value[i];
        }
        constexpr std::string_view homeVar{"$HOME"};
        if (unquoted.starts_with(homeVar))
        {
            if (home.empty())
                return std::nullopt;
            // With the home folder /home/u, "$HOME/Documents" becomes /home/u/Documents.
            unquoted = home + unquoted.substr(homeVar.size());
        }
        // The first quoted entry decides: if it is not absolute, later lines are not looked at.
        if (!unquoted.starts_with('/'))
            return std::nullopt;
        return unquoted;
    }
    return std::nullopt;
}

bool isDirectory(const fs::path& p, int& error)
{
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return true;
    // A path that exists as something else may leave ec clear; ENOENT then stands in, so error is
    // never 0 after a false result.
    error = ec ? ec.value() : ENOENT;
    return false;
}

[[noreturn]] void raiseFolderError(std::string_view description, const std::string& systemMessage)
{
    throw std::runtime_error("Failed to retrieve known folder path. Folder attempt is " +
                             std::string(description) + ". Error code is: " + systemMessage + "\n");
}
} // namespace

// Returns a folder that exists, trying the environment variable, then user-dirs.dirs, then
// Documents in the home folder. It creates nothing and throws when none of them is a directory.
fs::path knownFolderPath(KnownFolder folder, std::string_view description)
{
    switch (folder)
    {
    case KnownFolder::Documents:
        break;
    }

    const auto home = homeDirectory();
    int error = ENOENT;

    std::string configured = environment("XDG_DOCUMENTS_DIR");
    if (configured.empty())
        configured = userDirsDocuments(home).value_or(std::string{});
    // A configured folder that is not there is no failure yet. The test of the fallback overwrites
    // error, so the message at the end tells about the fallback.
    if (!configured.empty() && isDirectory(configured, error))
        return fs::path(configured);

    if (home.empty())
        raiseFolderError(description, "not found");
    const auto fallback = fs::path(home) / "Documents";
    if (isDirectory(fallback, error))
        return fallback;
    raiseFolderError(description, std::strerror(error));
}

// Only the documents folder itself is known to exist; the subfolder is neither tested nor created.
fs::path documentsSubfolderPath(std::string_view first, std::string_view second)
{
    auto p = knownFolderPath(KnownFolder::Documents, "Documents");
    if (!first.empty())
        p /= fs::path(std::string(first));
    p /= fs::path(std::string(second));
    return p;
}

fs::path documentsFolderPathFor(std::string_view maker, std::string_view product)
{
    return documentsSubfolderPath(maker, product);
}

namespace
{
// Appending with / follows std::filesystem: an absolute maker or product would replace the base,
// so both must be plain relative names.
fs::path joined(fs::path p, std::string_view maker, std::string_view product)
{
    if (!maker.empty())
        p /= fs::path(std::string(maker));
    return p / fs::path(std::string(product));
}
} // namespace

fs::path dataFolderPathFor(std::string_view maker, std::string_view product)
{
    fs::path base = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of .local/share in the home folder.
    if (base.empty() || !base.is_absolute())
    {
        const auto home = homeDirectory();
        if (home.empty())
            throw std::runtime_error("There is no home folder for the user's data");
        base = fs::path(home) / ".local" / "share";
    }
    return joined(base, maker, product);
}

bool isInstalledPluginModule(const fs::path& module)
{
    const auto isPluginName = [](const fs::path& p)
    { return p.extension() == ".vst3" || p.extension() == ".clap"; };
    if (isPluginName(module))
        return true;
    // A .vst3 plug-in can be a folder with the binary deep inside, as in
    // /p/A.vst3/Contents/x/A.so, so the parents are searched as well. The walk ends at the root,
    // which has no relative part. A .clap name counts only on the module itself.
    for (auto dir = module.parent_path(); dir.has_relative_path(); dir = dir.parent_path())
        if (dir.extension() == ".vst3")
            return true;
    return false;
}

// ---- The user-data directory
// ---------------------------------------------------------------------

PlatformUserDataFileSystem::PlatformUserDataFileSystem(std::optional<fs::path> modulePath,
                                                       std::optional<fs::path> documentsFolder,
                                                       std::optional<fs::path> temporary,
                                                       std::optional<fs::path> dataFolder)
    : modulePathOverride(std::move(modulePath)), documentsOverride(std::move(documentsFolder)),
      temporaryOverride(std::move(temporary)), dataOverride(std::move(dataFolder))
{
}

fs::path PlatformUserDataFileSystem::modulePath()
{
    return modulePathOverride ? *modulePathOverride : pluginModulePath();
}

fs::path PlatformUserDataFileSystem::documentsFolder(std::string_view maker,
                                                     std::string_view product)
{
    if (!documentsOverride)
        return documentsFolderPathFor(maker, product);
    return joined(*documentsOverride, maker, product);
}

fs::path PlatformUserDataFileSystem::dataFolder(std::string_view maker, std::string_view product)
{
    if (!dataOverride)
        return dataFolderPathFor(maker, product);
    return joined(*dataOverride, maker, product);
}

UserDataFileSystem::DirectoryState PlatformUserDataFileSystem::directoryState(const fs::path& path)
{
    std::error_code ec;
    // The link itself, not what it points to: a link is never taken for the directory.
    const auto status = fs::symlink_status(path, ec);
    if (ec)
    {
        // These errors mean that nothing usable is there, so the search may go on to create the
        // folder. Others, such as a refused permission, become error and end the phase.
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
            ec == std::errc::filename_too_long || ec == std::errc::invalid_argument)
            return DirectoryState::notDirectory;
        return DirectoryState::error;
    }
    return fs::is_directory(status) ? DirectoryState::directory : DirectoryState::notDirectory;
}

std::error_code PlatformUserDataFileSystem::createDirectories(const fs::path& path)
{
    std::error_code ec;
    // The bool result is not used, because it is also false when the folder already existed; only
    // the error code tells of a failure.
    fs::create_directories(path, ec);
    return ec;
}

fs::path PlatformUserDataFileSystem::temporaryDirectory()
{
    return temporaryOverride ? *temporaryOverride : fs::temp_directory_path();
}

namespace
{
using DirectoryState = UserDataFileSystem::DirectoryState;

// A failure of the file system ends the phase it happens in and nothing else.
struct FileSystemFailure
{
};

// Turns the three states into a yes or no and an exception, so the search code need not pass
// errors along.
bool existsAsDirectory(UserDataFileSystem& fs, const fs::path& p)
{
    const auto state = fs.directoryState(p);
    if (state == DirectoryState::error)
        throw FileSystemFailure{};
    return state == DirectoryState::directory;
}

void createDirectories(UserDataFileSystem& fs, const fs::path& p)
{
    if (fs.createDirectories(p))
        throw FileSystemFailure{};
}

// Runs one phase; any failure inside it (of the seam or of path handling) gives no result.
template <typename F> std::optional<fs::path> phase(F&& body)
{
    // Catches everything, including the exceptions of knownFolderPath and dataFolderPathFor when
    // there is no such folder.
    try
    {
        return body();
    }
    catch (...)
    {
        return std::nullopt;
    }
}
} // namespace

std::optional<fs::path> findUserDataDirectory(UserDataFileSystem& fs,
                                              const UserDataReportFn& report)
{
    const fs::path portableName{std::string(portableUserDataFolderName)};
    // The only failure that is let out: without the module's path there is nothing to search.
    const fs::path module = fs.modulePath();
    const fs::path moduleFolder = module.parent_path();

    if (auto found = phase(
            [&]() -> std::optional<fs::path>
            {
                // From /a/b the candidates lie in /a/b and then /a. The root is its own parent,
                // which stops the loop before the root is searched. A failed test in one folder
                // ends the whole phase, not just that candidate.
                for (auto dir = moduleFolder; dir.has_parent_path() && dir.parent_path() != dir;
                     dir = dir.parent_path())
                {
                    const auto candidate = dir / portableName;
                    if (existsAsDirectory(fs, candidate))
                        return candidate;
                }
                return std::nullopt;
            }))
        return found;

    // The product folder below a base folder: without the maker folder if it exists, else with
    // it, created when missing.
    const auto productFolder = [&](auto&& below) -> std::optional<fs::path>
    {
        const auto plain = below("", productFolderName);
        if (existsAsDirectory(fs, plain))
            return plain;
        const auto withMaker = below(makerFolderName, productFolderName);
        if (existsAsDirectory(fs, withMaker))
            return withMaker;
        createDirectories(fs, withMaker);
        // Asked again because creation can succeed without giving a real folder: a symbolic link
        // to a directory counts as existing for create_directories but not for directoryState.
        if (existsAsDirectory(fs, withMaker))
            return withMaker;
        return std::nullopt;
    };
    if (auto found = phase(
            [&]
            {
                return productFolder([&](std::string_view maker, std::string_view product)
                                     { return fs.documentsFolder(maker, product); });
            }))
        return found;
    if (auto found = phase(
            [&]
            {
                return productFolder([&](std::string_view maker, std::string_view product)
                                     { return fs.dataFolder(maker, product); });
            }))
        return found;

    if (auto found = phase(
            [&]() -> std::optional<fs::path>
            {
                // An installed plug-in gets no new folder beside its binary; a portable folder
                // that already exists was accepted by the first phase.
                if (isInstalledPluginModule(module))
                    return std::nullopt;
                const auto portable = moduleFolder / portableName;
                if (!existsAsDirectory(fs, portable))
                    createDirectories(fs, portable);
                if (!existsAsDirectory(fs, portable))
                    return std::nullopt;
                if (report)
                    report("Creating default portable directory",
                           "Unable to find a user dir, Kelvane created a portable directory at " +
                               portable.string());
                return portable;
            }))
        return found;

    KLVN_LOG_WARNING("Unable to determine user directory");
    if (report)
        report("Unable to make user directory",
               "Both regular and portable methods failed to make a user dir");
    return std::nullopt;
}

namespace detail
{
fs::path modulePathForAddress(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    // dladdr1 returns 0 when no loaded module contains the address. ENOENT replaces an errno of 0,
    // so the exception does not carry a success code.
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        throw std::system_error(errno ? errno : ENOENT, std::system_category(),
                                "Failed to retrieve module handle");

    std::string name;
    if (map && map->l_name && map->l_name[0] != '\0')
        name = map->l_name;
    else if (map)
    {
        // The main program has an empty name in the link map; the kernel knows its path.
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec)
            name = exe.string();
    }
    // Last source for the name, used when the link map is missing or the link in /proc could not
    // be read.
    if (name.empty() && info.dli_fname)
        name = info.dli_fname;
    if (name.empty())
        throw std::system_error(ENOENT, std::system_category(),
                                "Failed to retrieve module file name");

    // The loader may have been given a relative path; resolve it fully.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(name.c_str(), nullptr),
                                                         &std::free);
    // realpath allocates its result with malloc, hence the std::free deleter; the path returned is
    // a copy. It gives null when the file cannot be resolved, and the code below then makes the
    // name absolute without needing the file to exist.
    if (resolved)
        return fs::path(resolved.get());
    std::error_code ec;
    auto absolute = fs::absolute(name, ec);
    return ec ? fs::path(name) : absolute;
}
} // namespace detail

fs::path pluginModulePath()
{
    // The address of a function from this file leads the loader to the module this code is linked
    // into, which for a plug-in is its own library and not the host program.
    return detail::modulePathForAddress(reinterpret_cast<const void*>(&pluginModulePath));
}
} // namespace klvn::infrastructure
