#include "plugin-common/FileIndex.h"

#include "plugin-common/UserSettings.h"

#include <algorithm>
#include <chrono>

namespace tamsel
{
namespace fs = std::filesystem;

namespace
{
constexpr std::int64_t kRebuildAfterNs = 10'000'000'000;

std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string utf8Name(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
} // namespace

std::int64_t PathTable::addFile(const fs::path& file)
{
    if (file.empty())
        return -1;
    const std::int64_t parent = addDirectory(file.parent_path());
    entries_.push_back({parent, utf8Name(file.filename())});
    return std::int64_t(entries_.size()) - 1;
}

std::int64_t PathTable::addDirectory(const fs::path& folder)
{
    if (folder.empty())
        return -1;
    const std::string key = folder.native();
    if (const auto known = folders_.find(key); known != folders_.end())
        return known->second;
    Entry entry{-1, utf8Name(folder.filename())};
    if (folder.has_parent_path())
    {
        const fs::path parent = folder.parent_path();
        if (parent == folder)
            entry.name = utf8Name(folder);
        else
            entry.parent = addDirectory(parent);
    }
    else if (entry.name.empty())
        entry.name = utf8Name(folder);
    entries_.push_back(std::move(entry));
    const auto index = std::int64_t(entries_.size()) - 1;
    folders_.emplace(key, index);
    return index;
}

fs::path PathTable::getPath(std::int64_t index) const
{
    std::vector<const std::string*> names;
    for (std::int64_t at = index; at >= 0 && std::size_t(at) < entries_.size();
         at = entries_[std::size_t(at)].parent)
        names.push_back(&entries_[std::size_t(at)].name);
    fs::path path;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        path /= fs::path(**name);
    return path;
}

void PathTable::finish()
{
    folders_ = {};
    entries_.shrink_to_fit();
}

FileIndex& FileIndex::instance()
{
    static FileIndex index;
    return index;
}

void FileIndex::markStale()
{
    std::lock_guard lock(mutex_);
    built_ = false;
}

void FileIndex::refresh()
{
    if (built_ && monotonicNs() - lastBuild_ <= kRebuildAfterNs)
        return;
    table_ = PathTable();
    names_.clear();
    PathTable table;
    table.reserve(8192);
    for (const fs::path& root : getFileSearchRoots())
    {
        std::error_code error;
        fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                              error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error))
        {
            std::error_code statusError;
            const fs::file_status status = walk->symlink_status(statusError);
            if (statusError || !fs::is_regular_file(status))
                continue;
            const std::int64_t index = table.addFile(walk->path());
            if (index >= 0)
                names_[lowerAscii(utf8Name(walk->path().filename()))].push_back(index);
        }
    }
    table.finish();
    table_ = std::move(table);
    lastBuild_ = monotonicNs();
    built_ = true;
}

bool FileIndex::findFile(const fs::path& missing, fs::path& found)
{
    if (missing.empty())
        return false;
    std::vector<fs::path> candidates;
    {
        std::lock_guard lock(mutex_);
        refresh();
        const auto entry = names_.find(lowerAscii(utf8Name(missing.filename())));
        if (entry == names_.end())
            return false;
        candidates.reserve(entry->second.size());
        for (const std::int64_t index : entry->second)
            candidates.push_back(table_.getPath(index));
    }
    found = pickBestCandidate(missing, candidates);
    return true;
}

fs::path pickBestCandidate(const fs::path& reference, const std::vector<fs::path>& candidates)
{
    if (candidates.empty())
        return reference;
    if (candidates.size() == 1)
        return candidates.front();
    const std::vector<fs::path> wanted(reference.begin(), reference.end());
    std::size_t best = 0;
    int bestMatched = -1, bestExact = -1;
    for (std::size_t k = 0; k < candidates.size(); ++k)
    {
        const std::vector<fs::path> elements(candidates[k].begin(), candidates[k].end());
        int matched = 0, exact = 0;
        // From the file names towards the front, never comparing either path's first element.
        for (std::size_t r = wanted.size(), c = elements.size(); r > 1 && c > 1; --r, --c)
        {
            const std::string& a = wanted[r - 1].native();
            const std::string& b = elements[c - 1].native();
            if (a == b)
                ++matched, ++exact;
            else if (a.size() == b.size() && lowerAscii(a) == lowerAscii(b))
                ++matched;
            else
                break;
        }
        if (matched > bestMatched || (matched == bestMatched && exact > bestExact))
        {
            best = k;
            bestMatched = matched;
            bestExact = exact;
        }
    }
    return candidates[best];
}
} // namespace tamsel
