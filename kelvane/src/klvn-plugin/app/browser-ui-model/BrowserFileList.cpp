/*
 * Turns a folder into the ordered rows of a file list, answers questions about a row, and turns a
 * chosen row into engine messages. listDirectory filters, sorts and prefixes the rows; the row
 * predicates, rowName and typeAheadMatch then work on those entries without keeping state between
 * calls. An entry that carries a compound element stands for something inside a container file, so
 * nearly every function tests for that first and uses the directory entry only otherwise. The
 * directory flag is read from disk once, while listing, and later sorting and tests rely on that
 * stored value.
 */
#include "browser-ui-model/BrowserFileList.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>
#include <tuple>

#include <tao/json/value.hpp>

#include "editor-responses/EditorSends.h"
#include "browser/Browser.h"
#include "infrastructure/PathText.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "utils/NaturalCompare.h"

namespace klvn::ui::app::browser_ui
{
namespace fs = std::filesystem;
using infrastructure::pathToUtf8;

// Compares the two paths element by element as text, without touching the disk. At the root itself
// the result is 0, so the list gets no parent row there; for /a/b with root /a it is positive.
bool isBelowRoot(const fs::path& current, const fs::path& root)
{
    return current.compare(root) > 0;
}

namespace
{
// The sort keys of one entry, computed once: the directory flag from the cached status, then the
// extension and the full path as UTF-8 text.
struct SortKey
{
    bool isDirectory;
    std::string extension, path;
    // Position in the unsorted vector: it breaks ties in before() and tells sortEntries which
    // entry to move.
    std::size_t index;
};

bool before(const SortKey& a, const SortKey& b)
{
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    // The extension outranks the name, so files are grouped by type: b.flac comes ahead of a.wav.
    if (const auto c = naturalCompare(a.extension.c_str(), b.extension.c_str()); c != 0)
        return c < 0;
    if (const auto c = naturalCompare(a.path.c_str(), b.path.c_str()); c != 0)
        return c < 0;
    // Names equal to the comparison (differing in letter case only) keep their listing order,
    // so that the order is strict and total.
    return a.index < b.index;
}

// The status of a listed item, read once: following links, and counting an item whose status
// cannot be read (a dangling link, a link loop) as not a directory.
bool readIsDirectory(const fs::directory_entry& item)
{
    std::error_code ec;
    // The left operand runs first, so ec already holds the outcome when it is tested.
    return item.is_directory(ec) && !ec;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    // Works byte by byte. The casts matter because std::tolower is undefined for negative values,
    // which bytes of non-ASCII UTF-8 text would give where char is signed.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}
} // namespace

// Sorts small keys rather than the entries, so the UTF-8 conversions happen once per entry and not
// once per comparison. Each index occurs in exactly one key, so each entry is moved out once.
void sortEntries(std::vector<FileListEntry>& entries)
{
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const auto& path = entries[i].directoryEntry.path();
        keys.push_back({entries[i].isDirectory, pathToUtf8(path.extension()), pathToUtf8(path), i});
    }
    std::sort(keys.begin(), keys.end(), before);
    std::vector<FileListEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys)
        sorted.push_back(std::move(entries[k.index]));
    entries = std::move(sorted);
}

Listing listDirectory(const fs::path& current, const fs::path& root)
{
    Listing listing;
    std::vector<FileListEntry> gathered;
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    // A folder that cannot be opened leaves the iterator at its end and ec set, so the loop is
    // skipped. A failure while advancing also ends it, and the rows gathered so far are still
    // returned along with the error text.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    {
        const auto& item = *it;
        const bool isDirectory = readIsDirectory(item);
        if (!isDirectory && !browser::Browser::isLoadableFile(item.path()))
            continue;
        const auto name = pathToUtf8(item.path().filename());
        if (!name.empty() && name.front() == '.')
            continue;
        gathered.push_back({item, false, std::nullopt, isDirectory});
    }
    if (ec)
        listing.error = ec.message();
    sortEntries(gathered);
    // Added after the sort so that the parent row stays on top, and added even when reading
    // failed, which leaves a way back up.
    if (isBelowRoot(current, root))
    {
        std::error_code parentError; // the parent row is named, never read
        listing.entries.push_back(
            {fs::directory_entry(fs::path(".."), parentError), false, std::nullopt, true});
    }
    std::move(gathered.begin(), gathered.end(), std::back_inserter(listing.entries));
    return listing;
}

bool isParentRow(const FileListEntry& entry)
{
    // Listed items carry the folder's path in front of their name, so only the row made by
    // listDirectory equals a bare "..".
    return !entry.compoundElement && entry.directoryEntry.path() == fs::path("..");
}

bool isContainerRow(const FileListEntry& entry)
{
    const auto& path = entry.directoryEntry.path();
    return !entry.compoundElement && !entry.isDirectory &&
           (browser::Browser::isLoadableMultiSample(path) ||
            browser::Browser::isLoadableKlvnFile(path));
}

bool isDirectoryRow(const FileListEntry& entry)
{
    // The parent row is stored with its directory flag set, hence the separate exclusion.
    return !entry.compoundElement && !isParentRow(entry) && entry.isDirectory;
}

std::string rowName(const FileListEntry& entry)
{
    if (entry.compoundElement)
        return entry.compoundElement->name;
    return pathToUtf8(entry.directoryEntry.path().filename());
}

std::optional<std::size_t> typeAheadMatch(const std::vector<FileListEntry>& entries,
                                          const std::string& prefix, std::size_t start)
{
    const auto count = entries.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        // Starts at the given row and wraps round: with 5 rows and start 3 the order is 3, 4, 0,
        // 1, 2. An empty list never reaches the modulo. An empty prefix matches the first row that
        // is not the parent.
        const auto r = (start + i) % count;
        if (isParentRow(entries[r]))
            continue;
        if (startsWithIgnoringCase(rowName(entries[r]), prefix))
            return r;
    }
    return std::nullopt;
}

// No exception from the lister gets out: a failure becomes a single ERROR element whose name can
// be shown as a row, for example "Error loading XYZ file" for the extension .xyz, with the reason
// in emsg. An unset lister gives an empty list instead.
std::vector<sample::compound::CompoundElement> containerElements(const ContainerLister& lister,
                                                                 const fs::path& path)
{
    using sample::compound::CompoundElement;
    const auto failed = [&path](const std::string& why)
    {
        CompoundElement error;
        error.type = CompoundElement::ERROR;
        auto kind = pathToUtf8(path.extension());
        if (!kind.empty())
            kind.erase(0, 1);
        std::transform(kind.begin(), kind.end(), kind.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        error.name = "Error loading " + kind + " file";
        error.emsg = why;
        error.addr.path = path;
        return std::vector<CompoundElement>{error};
    };
    if (!lister)
        return {};
    try
    {
        return lister(path);
    }
    catch (const std::exception& e)
    {
        return failed(e.what());
    }
    catch (...)
    {
        return failed("Unknown error");
    }
}

sample::Sample::SampleFileAddress previewAddress(const fs::path& path)
{
    sample::Sample::SampleFileAddress address;
    address.type = sample::Sample::fileTypeForPath(path);
    address.path = infrastructure::pathFromUtf8Text(pathToUtf8(path));
    return address;
}

namespace
{
// The array is positional. Mode 1 starts a preview, 0 stops it and 2 changes its volume; stop and
// volume fill the address place with a default one so that the message keeps its shape.
void sendPreview(EditorSends& sends, std::int32_t mode, float amplitude,
                 const sample::Sample::SampleFileAddress& address)
{
    sends.send(ClientToEngineMessageId::PreviewBrowserSample,
               tao::json::value::array({mode, amplitude, json::sampleFileAddressToJson(address)}));
}
} // namespace

bool sendPreviewStart(EditorSends& sends, const FileListEntry& entry, float amplitude)
{
    if (entry.compoundElement)
    {
        // Other element types, including the ERROR rows of containerElements, send nothing and
        // report false.
        if (entry.compoundElement->type != sample::compound::CompoundElement::SAMPLE)
            return false;
        sendPreview(sends, 1, amplitude, entry.compoundElement->addr);
        return true;
    }
    const auto& path = entry.directoryEntry.path();
    if (entry.isDirectory || !browser::Browser::isLoadableSingleSample(path))
        return false;
    sendPreview(sends, 1, amplitude, previewAddress(path));
    return true;
}

void sendPreviewStop(EditorSends& sends)
{
    sendPreview(sends, 0, 1.0f, sample::Sample::SampleFileAddress{});
}

void sendPreviewVolume(EditorSends& sends, float amplitude)
{
    sendPreview(sends, 2, amplitude, sample::Sample::SampleFileAddress{});
}

bool sendAutoLoad(EditorSends& sends, const FileListEntry& entry)
{
    const auto& path = entry.directoryEntry.path();
    if (entry.compoundElement || entry.isDirectory ||
        !browser::Browser::isLoadableSingleSample(path))
        return false;
    sends.send(ClientToEngineMessageId::AutoLoadSampleIntoLeadZone, pathToUtf8(path));
    return true;
}

// An element is sent whole, since the path of its container alone would not say which element is
// meant; a plain file needs only its path.
void sendLoad(EditorSends& sends, const FileListEntry& entry)
{
    if (entry.compoundElement)
    {
        // Root key 60, keys 48 to 72, velocities 0 to 127.
        sends.send(ClientToEngineMessageId::LoadCompoundElementIntoSelectedPartAndGroup,
                   tao::json::value::array(
                       {json::compoundElementToJson(*entry.compoundElement), 60, 48, 72, 0, 127}));
        return;
    }
    sends.send(ClientToEngineMessageId::LoadSampleIntoSelectedPartAndGroup,
               pathToUtf8(entry.directoryEntry.path()));
}
} // namespace klvn::ui::app::browser_ui
