/*
 * klvn::infrastructure::FileMapView: read-only access to the whole content of a file as one block
 * of memory. Here the file is mapped with mmap (read-only, private) with a sequential read-ahead
 * hint, its pages read in at once up to 256 MiB and as they are touched beyond; the view owns the
 * mapping and releases it on destruction.
 *
 * Never fails outwardly: a file that cannot be opened, cannot be sized, is empty or cannot be
 * mapped gives a view that is not mapped (`data` null, `dataSize` 0) and leaves no descriptor
 * open. The bytes stay valid until the view is destroyed.
 *
 * Threads: any thread; a view is used by the thread that made it.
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
    /// The platform side of a view; destroying it unmaps and closes.
    struct Impl
    {
        virtual ~Impl() = default;
        const std::uint8_t* view{nullptr};
        std::int64_t length{0};
        bool mapped{false};
    };

    explicit FileMapView(const std::filesystem::path& path);
    ~FileMapView();

    FileMapView(const FileMapView&) = delete;
    FileMapView& operator=(const FileMapView&) = delete;

    bool isMapped() const noexcept;
    const std::uint8_t* data() const noexcept;
    std::size_t dataSize() const noexcept;

  private:
    std::unique_ptr<Impl> impl;
};
} // namespace klvn::infrastructure
