#include "infrastructure/PlatformPaths.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>

#include "temp_dir.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn::infrastructure;

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv
{
  public:
    ~ScopedEnv()
    {
        for (auto& [name, old] : saved)
            old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str());
    }
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!saved.count(name))
        {
            const char* v = getenv(name.c_str());
            saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

  private:
    std::map<std::string, std::optional<std::string>> saved;
};

class DocumentsFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        env.set("HOME", home.path.string());
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("XDG_DOCUMENTS_DIR", std::nullopt);
    }
    void writeUserDirs(const std::string& line)
    {
        fs::create_directories(home.path / ".config");
        std::ofstream(home.path / ".config" / "user-dirs.dirs") << "# written by a test\n"
                                                                << line << "\n";
    }

    klvn::testing::TempDir home;
    ScopedEnv env;
};

TEST_F(DocumentsFolder, FollowsUserDirsThenHomeDocuments)
{
    fs::create_directories(home.path / "Documents");
    EXPECT_EQ(knownFolderPath(KnownFolder::Documents, "Documents"), home.path / "Documents");

    fs::create_directories(home.path / "My Papers");
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"");
    EXPECT_EQ(knownFolderPath(KnownFolder::Documents, "Documents"), home.path / "My Papers");

    // A configured folder that does not exist falls back to ~/Documents.
    writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Gone\"");
    EXPECT_EQ(knownFolderPath(KnownFolder::Documents, "Documents"), home.path / "Documents");

    klvn::testing::TempDir elsewhere;
    env.set("XDG_DOCUMENTS_DIR", elsewhere.path.string());
    EXPECT_EQ(knownFolderPath(KnownFolder::Documents, "Documents"), elsewhere.path);
}

TEST_F(DocumentsFolder, HonoursXdgConfigHome)
{
    klvn::testing::TempDir config;
    fs::create_directories(home.path / "Docs");
    std::ofstream(config.path / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << (home.path / "Docs").string() << "\"\n";
    env.set("XDG_CONFIG_HOME", config.path.string());
    EXPECT_EQ(knownFolderPath(KnownFolder::Documents, "Documents"), home.path / "Docs");
}

TEST_F(DocumentsFolder, MissingFolderRaisesTheFolderError)
{
    try
    {
        knownFolderPath(KnownFolder::Documents, "Documents");
        FAIL() << "no error raised";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to retrieve known folder path. Folder attempt is Documents. "
                  "Error code is: No such file or directory\n");
    }
}

TEST_F(DocumentsFolder, SubfolderJoinsTheNames)
{
    fs::create_directories(home.path / "Documents");
    EXPECT_EQ(documentsSubfolderPath("", "Kelvane"), home.path / "Documents" / "Kelvane");
    EXPECT_EQ(documentsSubfolderPath("Grellis", "Kelvane"),
              home.path / "Documents" / "Grellis" / "Kelvane");
    EXPECT_EQ(documentsSubfolderPath("", "Ünïcode"), home.path / "Documents" / "Ünïcode");
}

TEST(ModulePath, IsTheLoadedFileOfThisCode)
{
    // The core is linked statically into this test program.
    const auto path = pluginModulePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path, fs::canonical("/proc/self/exe"));
}

TEST(ModulePath, LongPathsAreReturnedWhole)
{
    using MathFn = double (*)(double);
    const MathFn cbrtFn = &::cbrt;
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(cbrtFn), &info), 0);
    const fs::path library = fs::canonical(info.dli_fname);

    klvn::testing::TempDir dir;
    fs::path deep = dir.path;
    while (deep.string().size() < 300)
        deep /= "a-rather-long-folder-name-for-testing";
    fs::create_directories(deep);
    const auto copy = deep / library.filename();
    fs::copy_file(library, copy);
    ASSERT_GT(copy.string().size(), 260u);

    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    void* symbol = dlsym(handle, "cbrt");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(detail::modulePathForAddress(symbol), copy);
    dlclose(handle);
}
} // namespace
