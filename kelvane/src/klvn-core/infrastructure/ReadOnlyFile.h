/*
 * klvn::infrastructure::ReadOnlyFile: a regular file opened for reading, read at given offsets
 * with reads that deliver every byte asked for or fail. Files are read, never mapped: a file cut
 * short or replaced while it is read (by another program, or a sync client) makes a read fail,
 * where a mapped page past the new end would kill the process.
 *
 * The size is taken when the file is opened; a read that finds the file shorter than that fails,
 * so a reader never takes a changed file for a shorter one. `unchanged` tells whether the size is
 * still the one taken, for readers that read the whole file.
 *
 * Opening never waits (a pipe or a device in a file's place is refused, not read) and never
 * throws: `isOpen` false, and `failure` says why. The descriptor closes on destruction.
 *
 * Threads: any; an object is used by one thread at a time. The hook for tests may be set from any
 * thread.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace klvn::infrastructure
{
class ReadOnlyFile
{
  public:
    enum class Failure
    {
        none,
        /// Nothing there, or a path the file system cannot resolve.
        missing,
        /// A folder, a device or a pipe.
        notAFile,
        /// The file is there but could not be opened, sized or read as sized (it changed while
        /// it was read, or reading it failed).
        unreadable
    };

    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const noexcept { return descriptor >= 0; }
    Failure failure() const noexcept { return failed; }
    /// The file's size when it was opened; 0 when it is not open.
    std::uint64_t size() const noexcept { return bytes; }

    /// Reads exactly `n` bytes at `offset` into `out`. False, and the file is `unreadable` from
    /// then on, when the file is not open, the bytes lie past the size it was opened with, or the
    /// file gives fewer or fails.
    bool readAt(std::uint64_t offset, void* out, std::size_t n) noexcept;
    /// Whether the file still has the size it was opened with; it is `unreadable` when not.
    bool unchanged() noexcept;

    /// For tests: called with the path once a file is open and sized, before any of it is read,
    /// where a test changes the file as another program would while it is read. Null: none.
    using OpenedHook = void (*)(const std::filesystem::path& path);
    static void setOpenedHookForTests(OpenedHook hook) noexcept;

  private:
    int descriptor{-1};
    std::uint64_t bytes{0};
    Failure failed{Failure::none};
};
} // namespace klvn::infrastructure
