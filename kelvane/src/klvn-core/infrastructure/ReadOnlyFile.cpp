/*
 * Opens a regular file without waiting, takes its size once, and serves reads at given offsets
 * against that size. The constructor stores the descriptor only after every check has passed, so
 * the other methods take a negative descriptor as the sign of a failed open. Failures are kept in
 * a field rather than thrown, and once set it is never put back to none.
 */
#include "infrastructure/ReadOnlyFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klvn::infrastructure
{
namespace
{
std::atomic<ReadOnlyFile::OpenedHook> openedHook{nullptr};

bool meansNoFile(int error) noexcept
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}
} // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path)
{
    // Not blocking: opening a pipe for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        failed = meansNoFile(errno) ? Failure::missing : Failure::unreadable;
        return;
    }
    struct stat st
    {
    };
    // The query goes to the open descriptor, not to the path, so the file checked here is the one
    // read later even if the path is replaced in between.
    if (::fstat(fd, &st) != 0)
    {
        ::close(fd);
        failed = Failure::unreadable;
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0)
    {
        ::close(fd);
        failed = Failure::notAFile;
        return;
    }
    descriptor = fd;
    bytes = static_cast<std::uint64_t>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (const auto hook = openedHook.load())
        hook(path);
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool ReadOnlyFile::readAt(std::uint64_t offset, void* out, std::size_t n) noexcept
{
    // The room left is found by subtraction because offset + n could wrap; testing the offset
    // first keeps bytes - offset from wrapping too. With a size of 100, offset 90 and n 20 fail
    // (20 > 10), while offset 100 and n 0 succeed and read nothing.
    if (descriptor < 0 || offset > bytes || n > bytes - offset)
    {
        failed = Failure::unreadable;
        return false;
    }
    auto* to = static_cast<char*>(out);
    // One call reads at most a little under 2 GiB on Linux.
    constexpr std::size_t mostPerCall{std::size_t{1} << 30};
    while (n > 0)
    {
        // A call may deliver less than asked, so the loop goes on from where it stopped.
        const auto got =
            ::pread(descriptor, to, std::min(n, mostPerCall), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // An error, or the end of a file that has become shorter than it was.
            failed = Failure::unreadable;
            return false;
        }
        to += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool ReadOnlyFile::unchanged() noexcept
{
    struct stat st
    {
    };
    if (descriptor >= 0 && ::fstat(descriptor, &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) == bytes)
        return true;
    failed = Failure::unreadable;
    return false;
}

void ReadOnlyFile::setOpenedHookForTests(OpenedHook hook) noexcept
{
    openedHook.store(hook);
}
} // namespace klvn::infrastructure
