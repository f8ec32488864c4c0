/*
 * Keeps per-user text settings in one file and works out, from them and from the environment, the
 * folders where instrument files are looked for. A read finds the settings folder, parses the
 * whole file into a map and looks one name up. A write takes the lock, parses the file the same
 * way, changes one entry and has the file replaced. Settings are not kept between calls, so a
 * change made by another process shows at the next read. The documents folder is different: once
 * found it is remembered behind a mutex. The path and UTF-16 helpers at the end share no state
 * with the rest.
 */
#include "plugin-common/UserSettings.h"

#include "file_saves/SaveTarget.h"
#include "logging/Log.h"
#include "vst3/helpers/Strings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace tamsel
{
namespace fs = std::filesystem;

namespace
{
constexpr std::string_view kHeader = "tamsel settings 1";
constexpr std::size_t kMaxValueBytes = 65536; // with the terminator
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{16} << 20;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

using Values = std::map<std::string, std::string, std::less<>>;

// Missing and Damaged both leave the map empty. They are kept apart because a damaged file is
// reported and, on a write, moved aside, while a missing one is the normal state before the first
// write.
enum class FileState
{
    Missing,
    Read,
    Damaged,
};

// Keeps a value on one line, since readValues splits the file at line feeds. The backslash itself
// is doubled so that a value holding a backslash followed by the letter n does not come back as a
// line feed.
std::string escape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Undoes escape. A backslash at the end, or one before a letter that escape does not write, gives
// false; `out` then holds the part decoded so far and must be dropped by the caller.
bool unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i])
        {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

bool usableName(std::string_view name)
{
    // An '=' would end the name early when the line is read back, and a line feed would cut the
    // line in two. The cast to unsigned char lets bytes from 0x80 up pass, so UTF-8 names are
    // usable.
    return !name.empty() &&
           std::none_of(name.begin(), name.end(),
                        [](char c)
                        { return c == '=' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

FileState readValues(const fs::path& file, Values& values)
{
    values.clear();
    std::error_code error;
    if (!fs::exists(file, error))
        return FileState::Missing;
    // Only a regular file is opened: a FIFO in its place would block the reader.
    const auto size = fs::file_size(file, error);
    if (error || size > kMaxFileBytes || !fs::is_regular_file(file, error))
        return FileState::Damaged;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return FileState::Damaged;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), std::streamsize(text.size())) || text.find('\0') != std::string::npos)
        return FileState::Damaged;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader)
        return FileState::Damaged;
    // One bad line, even an empty one, makes the whole file Damaged, so a half-read map is never
    // used. A name that occurs twice keeps its later value.
    while (std::getline(lines, line))
    {
        // The first '=' splits the line, so values may hold more of them: "a=b=c" is the name "a"
        // with the value "b=c".
        const std::size_t equals = line.find('=');
        std::string value;
        if (equals == std::string::npos || !usableName(std::string_view(line).substr(0, equals)) ||
            !unescape(std::string_view(line).substr(equals + 1), value))
        {
            values.clear();
            return FileState::Damaged;
        }
        values[line.substr(0, equals)] = std::move(value);
    }
    return FileState::Read;
}

void reportDamaged(const fs::path& file)
{
    logging::writeFormatted(logging::Level::warning,
                            "[tamsel] the settings file %s is damaged; the defaults are used\n",
                            file.c_str());
}

// An advisory lock on a file beside the settings, held while a write reads and replaces them.
class FolderLock
{
  public:
    // The lock sits on a file of its own because the settings file is replaced by each write; a
    // lock on the old file would not hold back a writer that opens the new one. flock belongs to
    // the opened file, so two threads of one process, each with its own FolderLock, also wait for
    // each other.
    explicit FolderLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT, 0644))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
        {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    // A copy would unlock and close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};
} // namespace

std::optional<fs::path> settingsFolder()
{
    // A relative XDG_CONFIG_HOME counts as unset: with "conf" there and "/home/u" in HOME the
    // result is "/home/u/.config/tamsel".
    const std::string config = environment("XDG_CONFIG_HOME");
    if (isAbsolutePathText(config))
        return fs::path(config) / "tamsel";
    const std::string home = environment("HOME");
    if (isAbsolutePathText(home))
        return fs::path(home) / ".config" / "tamsel";
    return std::nullopt;
}

std::optional<std::string> getSetting(std::string_view name)
{
    const auto folder = settingsFolder();
    if (!folder || !usableName(name))
        return std::nullopt;
    const fs::path file = *folder / "settings";
    Values values;
    const FileState state = readValues(file, values);
    if (state == FileState::Damaged)
        reportDamaged(file);
    const auto found = values.find(name);
    // The extra byte is the terminator, so the longest value returned has 65,535 bytes.
    if (found == values.end() || found->second.size() + 1 > kMaxValueBytes)
        return std::nullopt;
    return found->second;
}

std::string getSetting(std::string_view name, std::string_view defaultValue)
{
    if (auto value = getSetting(name))
        return std::move(*value);
    return std::string(defaultValue);
}

bool setSetting(std::string_view name, std::string_view value)
{
    const auto folder = settingsFolder();
    if (!folder || !usableName(name))
        return false;
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error)
        return false;
    const fs::path file = *folder / "settings";
    // Held until the function returns, so the read, the change and the replacement below form one
    // step for other writers. The folder must exist by now, or the lock file could not be created.
    FolderLock lock(*folder / "settings.lock");
    // Must come before readValues, which reports a special file as Damaged; the branch for damaged
    // files would then rename it.
    try
    {
        // A device, FIFO or socket in the file's place is left alone, not moved aside.
        if (const auto target = file_saves::resolveSaveTarget(file);
            target.kind == file_saves::TargetKind::special)
            throw file_saves::SaveError(file_saves::notAFileMessage(file));
    }
    catch (const file_saves::SaveError& e)
    {
        logging::writeFormatted(logging::Level::error, "[tamsel] %s; the setting is not saved\n",
                                e.what());
        return false;
    }
    Values values;
    if (readValues(file, values) == FileState::Damaged)
    {
        reportDamaged(file);
        // An earlier "settings.damaged" is overwritten, so one damaged copy is kept at most.
        fs::rename(file, *folder / "settings.damaged", error);
        values.clear();
    }
    values[std::string(name)] = std::string(value);

    // The whole map is written, so entries read from the file under other names survive. The map
    // is sorted, which puts the lines in name order.
    std::ostringstream text;
    text << kHeader << '\n';
    for (const auto& [key, value] : values)
        text << key << '=' << escape(value) << '\n';
    try
    {
        // Replaced whole, through a link to its target; never a device or FIFO in its place.
        file_saves::saveFile(file, text.str(), file_saves::SpecialFiles::refuse);
    }
    catch (const file_saves::SaveError& e)
    {
        logging::writeFormatted(logging::Level::error, "[tamsel] %s; the setting is not saved\n",
                                e.what());
        return false;
    }
    return true;
}

bool isAbsolutePathText(std::string_view text)
{
    return !text.empty() && text.front() == '/';
}

fs::path getDocumentsDirectory()
{
    // Guards `found` against threads that ask at the same time. Once it is set, later changes to
    // the environment have no effect.
    static std::mutex mutex;
    static std::optional<fs::path> found;
    std::lock_guard lock(mutex);
    if (found)
        return *found;
    fs::path folder;
    const std::string documents = environment("XDG_DOCUMENTS_DIR");
    const std::string home = environment("HOME");
    if (isAbsolutePathText(documents))
        folder = documents;
    else if (isAbsolutePathText(home))
        folder = fs::path(home) / "Documents";
    std::error_code error;
    if (!folder.empty())
        fs::create_directories(folder, error);
    // Falls back to the home folder when the chosen folder could not be created, for example when
    // XDG_DOCUMENTS_DIR lies on a read-only disk. Home itself is not created; it has to be a
    // directory already.
    if ((folder.empty() || error) && isAbsolutePathText(home) && fs::is_directory(home, error))
        folder = home;
    if (folder.empty() || !fs::is_directory(folder, error))
        throw std::runtime_error("Cannot get the document directory.");
    found = folder;
    return folder;
}

fs::path getDefaultUserFilesDir()
{
    return getDocumentsDirectory() / "SFZ instruments";
}

std::optional<fs::path> getUserFilesDir()
{
    // A relative path in the settings file is treated like an absent value, as its meaning would
    // depend on the process's current folder.
    const auto value = getSetting("user_files_dir");
    if (!value || !isAbsolutePathText(*value))
        return std::nullopt;
    return fs::path(*value);
}

void setUserFilesDir(const fs::path& folder)
{
    const std::string text = folder.string();
    if (isAbsolutePathText(text))
        setSetting("user_files_dir", text);
}

std::vector<fs::path> getSfzPathFolders()
{
    std::vector<fs::path> folders;
    const char* variable = std::getenv("SFZ_PATH");
    if (!variable)
        return folders;
    folders.reserve(8);
    std::string_view rest(variable);
    // Empty and relative pieces are skipped: "/a;;b;/c" yields "/a" and "/c". Without a further
    // semicolon substr takes the rest of the text, and that last piece is handled before the loop
    // ends.
    for (;;)
    {
        const std::size_t semicolon = rest.find(';');
        const std::string_view piece = rest.substr(0, semicolon);
        if (isAbsolutePathText(piece))
            folders.emplace_back(piece);
        if (semicolon == std::string_view::npos)
            break;
        rest.remove_prefix(semicolon + 1);
    }
    return folders;
}

fs::path readOtherPlayerFolder(std::string_view /*valueName*/)
{
    return {};
}

std::vector<fs::path> getFileSearchRoots()
{
    std::vector<fs::path> roots;
    roots.reserve(8);
    // Keeps the first of equal folders, so the order of the calls below is the search order. Paths
    // are compared as written: "/a" and "/a/" count as two folders.
    auto add = [&](const fs::path& folder)
    {
        if (std::find(roots.begin(), roots.end(), folder) == roots.end())
            roots.push_back(folder);
    };
    if (const auto user = getUserFilesDir())
        add(*user);
    try
    {
        add(getDefaultUserFilesDir());
    }
    catch (const std::runtime_error&)
    {
        // No documents folder: nothing to search there.
    }
    for (const fs::path& folder : getSfzPathFolders())
        add(folder);
    for (const char* name : {"user_files_dir", "Converted_path"})
    {
        const fs::path folder = readOtherPlayerFolder(name);
        if (isAbsolutePathText(folder.string()))
            add(folder);
    }
    roots.shrink_to_fit();
    return roots;
}

fs::path pathWithNativeSeparators(std::string_view utf8)
{
    return pathWithForwardSlashes(utf8);
}

fs::path pathWithForwardSlashes(std::string_view utf8)
{
    std::string text(utf8);
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text);
}

// Both on the tree's one UTF conversion, which reports malformed input instead of failing.
std::unique_ptr<char[]> utf8FromWide(const char16_t* text, std::ptrdiff_t length)
{
    if (!text)
        return nullptr;
    const std::u16string_view in =
        length < 0 ? std::u16string_view(text) : std::u16string_view(text, std::size_t(length));
    // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair is two units and needs
    // four, within the six reserved. The extra byte is for the terminator, which the converter is
    // not given room for.
    auto result = std::make_unique<char[]>(3 * in.size() + 1);
    const vst3::TextConversion r = vst3::utf16ToUtf8(in, result.get(), 3 * in.size());
    if (r.malformed || r.written == 0)
        return nullptr;
    result[r.written] = '\0';
    return result;
}

std::unique_ptr<char16_t[]> wideFromUtf8(const char* text, std::ptrdiff_t length)
{
    if (!text)
        return nullptr;
    const std::string_view in =
        length < 0 ? std::string_view(text) : std::string_view(text, std::size_t(length));
    // A UTF-8 byte never yields more than one UTF-16 unit: a four-byte character becomes two
    // units. The input's byte count is therefore enough, plus one unit for the terminator.
    auto result = std::make_unique<char16_t[]>(in.size() + 1);
    const vst3::TextConversion r = vst3::utf8ToUtf16(in, result.get(), in.size());
    if (r.malformed || r.written == 0)
        return nullptr;
    result[r.written] = u'\0';
    return result;
}
} // namespace tamsel
