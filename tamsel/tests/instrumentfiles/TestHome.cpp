/*
 * Creates a randomly named home folder once per process, points the environment at it, and deletes
 * it after the last test. The environment object is registered during static initialization, so
 * gtest runs its SetUp before the first test.
 */
#include "TestFolders.h"

#include <gtest/gtest.h>

#include <random>

namespace instrument_files_test
{
const std::filesystem::path& testHome()
{
    static const std::filesystem::path home = []
    {
        std::random_device device;
        auto path = std::filesystem::temp_directory_path() /
                    ("tamsel-home-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(path);
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path / ".config").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        ::unsetenv("SFZ_PATH");
        return path;
    }();
    return home;
}

namespace
{
class HomeEnvironment : public testing::Environment
{
  public:
    void SetUp() override { testHome(); }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed removal cannot upset the end
        // of the run.
        std::error_code ignored;
        std::filesystem::remove_all(testHome(), ignored);
    }
};

// Gtest takes ownership of the object and deletes it.
const auto* const registered = testing::AddGlobalTestEnvironment(new HomeEnvironment);
} // namespace
} // namespace instrument_files_test
