/*
 * Reads a file, or its first bytes, into memory while the view is built; afterwards the view only
 * answers from the stored result. The constructor of PosixReadImpl does the work: it opens the
 * file, takes a ReadBuffer, fills it and sets view, length and mapped last, once everything has
 * succeeded. The accessors of FileMapView test mapped first, so a failed read shows as null and 0.
 */
#include "infrastructure/FileMapView.h"
#include "infrastructure/ReadOnlyFile.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace klvn::infrastructure
{
namespace
{
// The memory a file is read into: fresh pages, taken in large pages where the system offers them
// on request (a read into memory costs about as much in page faults on fresh small pages as in
// copying), released whole.
class ReadBuffer
{
  public:
    // A failed allocation throws nothing on either branch: bytes stays null, and the caller has to
    // test data().
    explicit ReadBuffer(std::size_t n) : length(n)
    {
        if (n < largeFrom)
        {
            small.reset(new (std::nothrow) std::uint8_t[n]);
            bytes = small.get();
            return;
        }
        // Room to start on a large-page boundary.
        mappedLength = n + largePage;
        void* p = ::mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED)
        {
            mappedLength = 0;
            return;
        }
        mapped = static_cast<std::uint8_t*>(p);
        const auto at = reinterpret_cast<std::uintptr_t>(mapped);
        // Rounds up to the next 2 MiB boundary. A mapping at 5 MiB gives 5 % 2 = 1, so bytes
        // starts 1 MiB further on, at 6 MiB; the outer remainder makes the shift 0 when the
        // address is already aligned.
        bytes = mapped + ((largePage - at % largePage) % largePage);
#ifdef MADV_HUGEPAGE
        ::madvise(bytes, n, MADV_HUGEPAGE);
#endif
    }
    ~ReadBuffer()
    {
        if (mapped)
            ::munmap(mapped, mappedLength);
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    std::uint8_t* data() const noexcept
    {
        return bytes;
    }

  private:
    static constexpr std::size_t largePage{2u << 20};
    static constexpr std::size_t largeFrom{4u << 20};
    std::size_t length;
    std::unique_ptr<std::uint8_t[]> small;
    std::uint8_t* mapped{nullptr};
    std::size_t mappedLength{0};
    std::uint8_t* bytes{nullptr};
};

struct PosixReadImpl final : FileMapView::Impl
{
    PosixReadImpl(const std::filesystem::path& path, std::uint64_t limit)
    {
        ReadOnlyFile file(path);
        failedToRead = file.failure() == ReadOnlyFile::Failure::unreadable;
        if (!file.isOpen())
            return;
        fileLength = file.size();
        const auto n = std::min(fileLength, limit);
        // An empty file leaves failedToRead false. The upper bound keeps n + largePage in
        // ReadBuffer from overflowing.
        if (n == 0 || n > SIZE_MAX / 2)
            return;
        buffer = std::make_unique<ReadBuffer>(static_cast<std::size_t>(n));
        const bool whole = n == fileLength;
        // The size check comes after the read, so that it covers the time of reading, and is left
        // out for a prefix, which makes no claim about the rest of the file.
        if (!buffer->data() || !file.readAt(0, buffer->data(), static_cast<std::size_t>(n)) ||
            (whole && !file.unchanged()))
        {
            buffer.reset();
            failedToRead = true;
            return;
        }
        view = buffer->data();
        length = static_cast<std::int64_t>(n);
        mapped = true;
    }

    std::unique_ptr<ReadBuffer> buffer;
};
} // namespace

FileMapView::FileMapView(const std::filesystem::path& path)
    : impl(std::make_unique<PosixReadImpl>(path, UINT64_MAX))
{
}

FileMapView::FileMapView(const std::filesystem::path& path, std::size_t limit)
    : impl(std::make_unique<PosixReadImpl>(path, limit))
{
}

FileMapView::~FileMapView() = default;

bool FileMapView::isMapped() const noexcept
{
    return impl && impl->mapped;
}

const std::uint8_t* FileMapView::data() const noexcept
{
    return isMapped() ? impl->view : nullptr;
}

std::size_t FileMapView::dataSize() const noexcept
{
    return isMapped() ? static_cast<std::size_t>(impl->length) : 0;
}

std::uint64_t FileMapView::fileSize() const noexcept
{
    return impl ? impl->fileLength : 0;
}

bool FileMapView::readFailed() const noexcept
{
    return impl && impl->failedToRead;
}
} // namespace klvn::infrastructure
