// Every test of this program may use the X server that the environment provides, and keeps its
// user data in a documents folder of its own inside the process's sandbox: what one test's editor
// stores in the user defaults (its zoom, say) never reaches the next test of the same process.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "gui_test_support.h"

namespace
{
class DocumentsFolderPerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const char* current = std::getenv("XDG_DOCUMENTS_DIR");
        if (!current || !*current)
            return;
        if (processFolder.empty())
            processFolder = std::filesystem::path(current).parent_path();
        const auto documents = processFolder / ("test-" + std::to_string(++tests)) / "Documents";
        std::error_code ec;
        std::filesystem::create_directories(documents, ec);
        if (!ec)
            ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    }
    std::filesystem::path processFolder; // removed with everything in it when the process ends
    int tests{0};
};

[[maybe_unused]] auto* const xServer =
    ::testing::AddGlobalTestEnvironment(new klvn::test::XServerEnvironment);
[[maybe_unused]] const bool documentsPerTest =
    (::testing::UnitTest::GetInstance()->listeners().Append(new DocumentsFolderPerTest), true);
} // namespace
