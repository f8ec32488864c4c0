/*
 * klvn::infrastructure::FileMapView: read-only access to the whole content of a file as one block
 * of memory. Here the file is read into memory (through a `ReadOnlyFile`), not mapped: a mapped
 * file cut short while it is read kills the process at the first page past its new end, where a
 * read fails and the view says so.
 *
 * Never fails outwardly: a file that cannot be opened, is not a regular file, is empty, cannot be
 * read whole as it was sized, or changed its size while it was read gives a view that is not
 * mapped (`data` null, `dataSize` 0) and leaves no descriptor open; `readFailed` tells the last
 * kinds (the file was there but not read) from the first. The bytes stay valid until the view is
 * destroyed.
 *
 * A view may also hold only the first bytes of a file (`FileMapView (path, limit)`), for a reader
 * that decides from a file's header whether it will read the rest; `fileSize` is then the size of
 * the whole file.
 *
 * Threads: any; a view is used by the thread that made it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace klvn::infrastructure
{
class FileMapView
{
  public:
    /// The platform side of a view; destroying it releases the bytes.
    struct Impl
    {
        virtual ~Impl() = default;
        const std::uint8_t* view{nullptr};
        std::int64_t length{0};
        bool mapped{false};
        std::uint64_t fileLength{0};
        bool failedToRead{false};
    };

    /// The whole file.
    explicit FileMapView(const std::filesystem::path& path);
    /// The first `limit` bytes of the file, or all of it when it is shorter.
    FileMapView(const std::filesystem::path& path, std::size_t limit);
    ~FileMapView();

    FileMapView(const FileMapView&) = delete;
    FileMapView& operator=(const FileMapView&) = delete;

    bool isMapped() const noexcept;
    const std::uint8_t* data() const noexcept;
    std::size_t dataSize() const noexcept;
    /// The size of the whole file when it was opened (0 when it was not).
    std::uint64_t fileSize() const noexcept;
    /// The file was there but could not be read as it was sized: it changed or vanished while it
    /// was read, or reading it failed.
    bool readFailed() const noexcept;

  private:
    std::unique_ptr<Impl> impl;
};
} // namespace klvn::infrastructure
