// Linked into every test program of the sampler: before any test runs, the user's documents
// folder is pointed at a folder inside the build tree, so that engines built with the platform's
// file system (and plug-ins the tests start) keep their user data there and never in the real
// home. Tests that need another documents folder set their own.
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
const bool documentsSandboxed = []
{
    std::error_code ec;
    std::filesystem::create_directories(KELVANE_TEST_DOCUMENTS, ec);
    return setenv("XDG_DOCUMENTS_DIR", KELVANE_TEST_DOCUMENTS, 1) == 0;
}();
} // namespace
