/*
 * Resolves a requested path to what it finally names, then picks one of two ways to write it.
 * saveFile has resolveSaveTarget walk the links and classify the end of the chain; that kind
 * selects replaceWhole, writeInPlace or an error. Both writers send their bytes through writeAll,
 * which returns an errno value instead of throwing, so that each caller can close its descriptor
 * before raising SaveError.
 */
#include "file_saves/SaveTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace file_saves
{
namespace fs = std::filesystem;

namespace
{
// As the kernel's own limit on the links in one path.
constexpr int kMaxLinks = 40;

std::string quoted(const fs::path& p)
{
    std::string text(1, '\'');
    text += p.string();
    text += '\'';
    return text;
}

[[noreturn]] void raise(const fs::path& p, const std::string& what, int error)
{
    throw SaveError("Cannot save to " + quoted(p) + ": " + what + " (" + std::strerror(error) +
                    ")");
}

// 0, or the error that stopped the writing.
int writeAll(int fd, std::string_view bytes)
{
    // write may take fewer bytes than offered, so the loop goes on from what is done. Empty input
    // skips the loop and counts as success.
    for (std::size_t done = 0; done < bytes.size();)
    {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno and makes no progress, so it is reported as EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void writeInPlace(const fs::path& p, std::string_view bytes)
{
    // Without O_CREAT the node must still exist, or the save fails here. Opening a FIFO this way
    // waits until it has a reader.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        raise(p, "it cannot be opened for writing", errno);
    const int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0)
        raise(p, "writing failed", errno);
    if (error != 0)
        raise(p, "writing failed", error);
}

void replaceWhole(const SaveTarget& target, std::string_view bytes)
{
    const auto& p = target.path;
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // A bare name such as a.wav has an empty parent, hence the dot.
    const auto folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();

    // A replaced file keeps its permissions.
    mode_t mode = 0600;
    struct stat old
    {
    };
    if (target.kind == TargetKind::regular && ::stat(p.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    std::random_device seed;
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = folder / ("." + p.filename().string() + "." + std::to_string(seed()) + ".tmp");
        // A new file gets the usual permissions (the umask applies); a replacement starts
        // private and takes the old file's permissions below.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    target.kind == TargetKind::regular ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        raise(p, "no file can be made in " + quoted(folder), errno);

    // Ends a save that failed after the temporary file was made: removes that file and raises,
    // with the target still untouched.
    const auto fail = [&](const std::string& what, int error)
    {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        raise(p, what, error);
    };
    if (const int error = writeAll(fd, bytes))
        fail("writing failed", error);
    if (target.kind == TargetKind::regular)
        (void)::fchmod(fd, mode);
    // The data is flushed before the rename, so that a crash cannot leave the name on a file with
    // missing contents.
    if (::fsync(fd) != 0)
        fail("writing failed", errno);
    const int closed = ::close(fd);
    // Keeps fail from closing the descriptor a second time.
    fd = -1;
    if (closed != 0)
        fail("writing failed", errno);
    if (::rename(temporary.c_str(), p.c_str()) != 0)
        fail("the file cannot be replaced", errno);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
}
} // namespace

SaveTarget resolveSaveTarget(const fs::path& requested)
{
    fs::path p = requested;
    // Forty links followed by a file still resolve, since the body runs up to 41 times; a 41st
    // link ends in ELOOP.
    for (int links = 0; links <= kMaxLinks; ++links)
    {
        struct stat st
        {
        };
        if (::lstat(p.c_str(), &st) != 0)
        {
            if (errno == ENOENT)
                return {p, TargetKind::absent};
            raise(requested, "its status cannot be read", errno);
        }
        if (S_ISLNK(st.st_mode))
        {
            std::error_code ec;
            const auto next = fs::read_symlink(p, ec);
            if (ec)
                raise(requested, "the link cannot be read", ec.value());
            // A relative link counts from the folder that holds it: /a/l pointing to b/f leads to
            // /a/b/f.
            p = next.is_absolute() ? next : p.parent_path() / next;
            continue;
        }
        if (S_ISREG(st.st_mode))
            return {p, TargetKind::regular};
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
            S_ISSOCK(st.st_mode))
            return {p, TargetKind::special};
        return {p, TargetKind::folder};
    }
    raise(requested, "its links do not end", ELOOP);
}

std::string notAFileMessage(const fs::path& requested)
{
    return "Cannot save to " + quoted(requested) + ": it is a device, FIFO or socket, not a file";
}

void saveFile(const fs::path& requested, std::string_view bytes, SpecialFiles specialFiles)
{
    const auto target = resolveSaveTarget(requested);
    switch (target.kind)
    {
    case TargetKind::special:
        if (specialFiles == SpecialFiles::refuse)
            throw SaveError(notAFileMessage(requested));
        writeInPlace(target.path, bytes);
        return;
    case TargetKind::folder:
        throw SaveError("Cannot save to " + quoted(requested) + ": it is a folder");
    case TargetKind::absent:
    case TargetKind::regular:
        replaceWhole(target, bytes);
        return;
    }
}
} // namespace file_saves
