// Nodes that are not regular files, made inside a test's own scratch folder, for the tests of
// saves that must write into them in place or refuse them: a FIFO with a reader that collects
// what is written, and a null device node (major 1, minor 3), which only root can make.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace instruments::test
{
enum class NodeKind
{
    missing,
    regular,
    link,
    fifo,
    characterDevice,
    other
};

/// What is at `path` itself (a link is not followed).
inline NodeKind nodeKind(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return NodeKind::missing;
    if (S_ISREG(st.st_mode))
        return NodeKind::regular;
    if (S_ISLNK(st.st_mode))
        return NodeKind::link;
    if (S_ISFIFO(st.st_mode))
        return NodeKind::fifo;
    if (S_ISCHR(st.st_mode))
        return NodeKind::characterDevice;
    return NodeKind::other;
}

/// Makes a null device node at `path`; false when this process may not (not root, or a file
/// system mounted without devices), and the test then skips.
inline bool makeNullDeviceNode(const std::filesystem::path& path)
{
    if (::geteuid() != 0 || ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        return false;
    // A node on a file system mounted without devices cannot be opened: no use as a device.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
    {
        ::unlink(path.c_str());
        return false;
    }
    ::close(fd);
    return true;
}

/// A FIFO at `path` and a reader that collects everything written into it until the writer
/// closes it. The reader is opened when `start` is called; `collected` waits for the writer.
class FifoReader
{
  public:
    explicit FifoReader(std::filesystem::path path) : path_(std::move(path))
    {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~FifoReader()
    {
        // Nobody wrote: open and close the writing end until the reader has seen its end.
        while (bytes_.valid() &&
               bytes_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close(fd);
    }
    bool made() const { return made_; }

    /// Starts the reader (its open blocks until a writer opens the FIFO).
    void start()
    {
        bytes_ = std::async(std::launch::async,
                            [path = path_]
                            {
                                std::string bytes;
                                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                                if (fd < 0)
                                    return bytes;
                                char buffer[65536];
                                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                                    bytes.append(buffer, static_cast<std::size_t>(n));
                                ::close(fd);
                                return bytes;
                            });
    }
    /// Everything written, once the writer has closed its end.
    std::string collected() { return bytes_.get(); }

  private:
    std::filesystem::path path_;
    bool made_ = false;
    std::future<std::string> bytes_;
};
} // namespace instruments::test
