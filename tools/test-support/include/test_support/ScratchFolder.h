// A test process's own scratch folder below the system temporary folder, named after a prefix and
// the process id, emptied when made (a folder left by an earlier process of the same id) and
// removed with everything in it when the object ends, so that repeated test runs do not fill the
// temporary folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace instruments::test
{
struct ScratchFolder
{
    std::filesystem::path dir;
    explicit ScratchFolder(const std::string& prefix = "instruments-test")
        : dir(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid())))
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        std::filesystem::create_directories(dir);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};
} // namespace instruments::test
