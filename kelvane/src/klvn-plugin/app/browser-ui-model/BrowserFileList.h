/*
 * klvn::ui::app::browser_ui: the browser file list's decisions without a toolkit.
 *
 * `listDirectory` walks one directory with the error-code overloads of the file-system library
 * (nothing here throws): it keeps the directories and the files a loader takes, drops names
 * that begin with ".", reads each entry's status once (following links) and sorts by those
 * cached keys: directories first, then by extension, then by full path, both in natural order
 * without regard to case. Below the root a parent row ".." leads. A walk that fails keeps what
 * it gathered and reports the error's text.
 *
 * The send helpers build the file list's messages (62, 67, 68, 106) as the engine reads them.
 *
 * Threads: the user-interface thread (the list reads the file system synchronously there).
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sample/Sample.h"
#include "sample/compound/CompoundElement.h"

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::browser_ui
{
/// One row of the file list.
struct FileListEntry
{
    /// The listed file or directory; for an element row, the container file it belongs to.
    std::filesystem::directory_entry directoryEntry;
    /// A container row whose elements are shown below it.
    bool isExpanded{false};
    /// Present on element rows only.
    std::optional<sample::compound::CompoundElement> compoundElement;
    /// The status read once when the directory was listed (links followed); the parent row
    /// counts as a directory. An entry whose status cannot be read counts as a file.
    bool isDirectory{false};
};

/// The title of the alert a failed listing opens.
inline constexpr const char* fileSystemErrorTitle{"Browser Filesystem Error"};

struct Listing
{
    std::vector<FileListEntry> entries;
    /// The file-system error that ended the walk, as its own text.
    std::optional<std::string> error;
};

/// True when `current` compares greater than `root` element-wise (a directory below the root).
bool isBelowRoot(const std::filesystem::path& current, const std::filesystem::path& root);
/// The rows of `current`: the parent row when below `root`, then the sorted entries.
Listing listDirectory(const std::filesystem::path& current, const std::filesystem::path& root);
/// Sorts directories first, then by extension, then by full path (natural, case-folded).
void sortEntries(std::vector<FileListEntry>& entries);

bool isParentRow(const FileListEntry& entry);
/// A file row whose file holds elements (a multi-sample format, or a part or multi file).
bool isContainerRow(const FileListEntry& entry);
/// A row that is a directory below the root (not the parent row, not an element).
bool isDirectoryRow(const FileListEntry& entry);
/// The text a row shows and type-ahead matches: the element's name, else the file name.
std::string rowName(const FileListEntry& entry);

/// The first row, from `start` on and wrapping round, whose name begins with `prefix` ignoring
/// case; the parent row never matches.
std::optional<std::size_t> typeAheadMatch(const std::vector<FileListEntry>& entries,
                                          const std::string& prefix, std::size_t start);

/// The elements of a container, from `lister`; any failure of the lister (an exception from a
/// parser of an untrusted file) becomes one error element.
using ContainerLister =
    std::function<std::vector<sample::compound::CompoundElement>(const std::filesystem::path&)>;
std::vector<sample::compound::CompoundElement> containerElements(const ContainerLister& lister,
                                                                 const std::filesystem::path& path);

/// The address a preview of a single sample file carries.
sample::Sample::SampleFileAddress previewAddress(const std::filesystem::path& path);

/// Message 106 mode 1 for the row, when the row is a sample that can be previewed.
bool sendPreviewStart(EditorSends& sends, const FileListEntry& entry, float amplitude);
/// Message 106 mode 0 with amplitude 1 and an empty address.
void sendPreviewStop(EditorSends& sends);
/// Message 106 mode 2 (the preview's volume only) with an empty address.
void sendPreviewVolume(EditorSends& sends, float amplitude);
/// Message 67 for a single sample file row; false (nothing sent) for any other row.
bool sendAutoLoad(EditorSends& sends, const FileListEntry& entry);
/// Message 68 for an element row (root key 60, keys 48 to 72, velocities 0 to 127), else 62
/// with the path.
void sendLoad(EditorSends& sends, const FileListEntry& entry);
} // namespace klvn::ui::app::browser_ui
