/*
 * The search for instrument files that a restored state names but that are no longer where it
 * says: one index per process, shared by every plug-in instance, of every plain file under the
 * search roots (getFileSearchRoots), looked up by file name without ASCII case.
 *
 * The index is built at the first search and rebuilt at a later one only when the last build is
 * more than 10 s old, so a restore that misses many files walks the disk once. Every operation
 * runs under the index's mutex. Symbolic links are neither followed nor indexed.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamsel
{
/// Files and their folders, each folder stored once: {parent entry (-1: none), one name}.
class PathTable
{
  public:
    struct Entry
    {
        std::int64_t parent{-1};
        std::string name;
    };

    void reserve(std::size_t n) { entries_.reserve(n); }
    /// The new file entry's index; -1 (nothing added) for an empty path.
    std::int64_t addFile(const std::filesystem::path& file);
    std::int64_t addDirectory(const std::filesystem::path& folder);
    std::filesystem::path getPath(std::int64_t index) const;
    std::size_t size() const { return entries_.size(); }
    /// Drops the folder map that building needs and the spare room.
    void finish();

  private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::int64_t> folders_;
};

class FileIndex
{
  public:
    static FileIndex& instance();

    /// True with `found` set when a file of the missing one's name lies under the search roots;
    /// false, `found` unchanged, otherwise.
    bool findFile(const std::filesystem::path& missing, std::filesystem::path& found);
    /// Makes the next search rebuild the index, however recent the last build.
    void markStale();

  private:
    FileIndex() = default;
    void refresh();

    std::mutex mutex_;
    std::int64_t lastBuild_{0};
    bool built_{false};
    PathTable table_;
    std::unordered_map<std::string, std::vector<std::int64_t>> names_;
};

/// The candidate whose path matches the reference best, counted from the file names towards the
/// front: elements equal, or equal but for ASCII case; the earliest wins a tie.
std::filesystem::path pickBestCandidate(const std::filesystem::path& reference,
                                        const std::vector<std::filesystem::path>& candidates);
} // namespace tamsel
