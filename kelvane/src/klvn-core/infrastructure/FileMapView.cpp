#include "infrastructure/FileMapView.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klvn::infrastructure
{
namespace
{
struct PosixMapImpl final : FileMapView::Impl
{
    explicit PosixMapImpl(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st
        {
        };
        // Only regular files map: a directory or a device has no meaningful whole-file view.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        {
            ::close(fd);
            return;
        }
        // Most users read the whole file, so the pages of a file of ordinary size are mapped in
        // one go (from the page cache where they are there) rather than one fault at a time. A
        // larger one faults in as it is read: a reader that refuses it from its header (a sample
        // longer than a sample may hold) must not have read it all first.
        constexpr off_t populatedUpTo{off_t{256} << 20};
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                         MAP_PRIVATE | (st.st_size <= populatedUpTo ? MAP_POPULATE : 0), fd, 0);
        // The mapping keeps the file referenced on its own, so the descriptor can go at once.
        ::close(fd);
        if (p == MAP_FAILED)
            return;
        ::madvise(p, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
        view = static_cast<const std::uint8_t*>(p);
        length = st.st_size;
        mapped = true;
    }

    ~PosixMapImpl() override
    {
        if (mapped)
            ::munmap(const_cast<std::uint8_t*>(view), static_cast<std::size_t>(length));
        view = nullptr;
        length = 0;
    }
};
} // namespace

FileMapView::FileMapView(const std::filesystem::path& path)
    : impl(std::make_unique<PosixMapImpl>(path))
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
} // namespace klvn::infrastructure
