// Linked into every test program of the sampler: before any test runs, the user's documents
// folder is pointed at a folder of this process's own inside the build tree, so that engines
// built with the platform's file system (and plug-ins the tests start) keep their user data there
// and never in the real home, and tests running at the same time never see each other's user
// defaults. The folder goes when the process ends. Tests that need another documents folder set
// their own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{
std::filesystem::path& sandboxFolder()
{
    static std::filesystem::path folder;
    return folder;
}

const bool documentsSandboxed = []
{
    sandboxFolder() =
        std::filesystem::path(KELVANE_TEST_DOCUMENTS) / ("process-" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::remove_all(sandboxFolder(), ec);
    std::filesystem::create_directories(sandboxFolder() / "Documents", ec);
    std::atexit(
        []
        {
            std::error_code ignored;
            std::filesystem::remove_all(sandboxFolder(), ignored);
        });
    return setenv("XDG_DOCUMENTS_DIR", (sandboxFolder() / "Documents").c_str(), 1) == 0;
}();
} // namespace
