// Sample paths that go wrong as they do on users' disks: paths the file system cannot resolve or
// that name no file (a symbolic link loop, a path through a file, a name too long, a pipe, a
// folder), and a file cut short at the moment the sampler has opened and sized it and is about to
// read it, as another program writing it would do: that race, made certain.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "infrastructure/ReadOnlyFile.h"

namespace klvn::test
{
struct UnusablePath
{
    const char* what;
    std::filesystem::path path;
    /// Whether the file system resolves the path (to something that is not a file).
    bool resolves;
};

/// One of each kind, made in `folder` under names ending in `.wav`.
inline std::vector<UnusablePath> unusableSamplePaths(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const auto loop = folder / "loop.wav";
    fs::create_symlink("loop.wav", loop);
    const auto plain = folder / "plain.wav";
    std::ofstream(plain) << "not a folder";
    const auto pipe = folder / "pipe.wav";
    ::mkfifo(pipe.c_str(), 0600);
    const auto sub = folder / "folder.wav";
    fs::create_directory(sub);
    return {{"a symbolic link loop", loop, false},
            {"a path through a file", plain / "inside.wav", false},
            {"a name too long", folder / (std::string(300, 'n') + ".wav"), false},
            {"a pipe", pipe, true},
            {"a folder", sub, true}};
}

/// While alive: every time the sampler opens `file` to read it, the file is cut to `keep` bytes
/// after it was sized and before any of it is read.
class CutWhileRead
{
  public:
    CutWhileRead(const std::filesystem::path& file, std::uintmax_t keep)
    {
        target() = file;
        kept() = keep;
        cuts() = 0;
        infrastructure::ReadOnlyFile::setOpenedHookForTests(&cut);
    }
    ~CutWhileRead()
    {
        infrastructure::ReadOnlyFile::setOpenedHookForTests(nullptr);
        target().clear();
    }
    CutWhileRead(const CutWhileRead&) = delete;
    CutWhileRead& operator=(const CutWhileRead&) = delete;

    /// How often the file was cut (a digest may read it on a thread of its own).
    static std::atomic<int>& cuts()
    {
        static std::atomic<int> n{0};
        return n;
    }

  private:
    static std::filesystem::path& target()
    {
        static std::filesystem::path p;
        return p;
    }
    static std::uintmax_t& kept()
    {
        static std::uintmax_t n{0};
        return n;
    }
    static void cut(const std::filesystem::path& opened)
    {
        if (target().empty() || opened != target())
            return;
        std::error_code ignored;
        std::filesystem::resize_file(opened, kept(), ignored);
        ++cuts();
    }
};
} // namespace klvn::test
