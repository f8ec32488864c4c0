/*
 * Checks how the platform code finds the documents folder, the path of the loaded module and the
 * user data folder, using real directories and the real process environment. Temporary directories
 * stand in for the home folder, and ScopedEnv points HOME and the XDG variables at them and later
 * restores the old values. Tests add or remove folders step by step, so each expectation depends
 * on the state left by the steps before it. The environment belongs to the whole process, so these
 * tests must not run in parallel threads.
 */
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
        // Only the first call for a name records the old value. Later calls in the same test would
        // otherwise save a test value and restore that. An empty optional records that the
        // variable was not set, which differs from being set to an empty string.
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
    // Clearing the XDG variables keeps the settings of the machine running the tests from deciding
    // the result.
    void SetUp() override
    {
        env.set("HOME", home.path.string());
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("XDG_DOCUMENTS_DIR", std::nullopt);
    }
    // Each call replaces the file, so just the latest line counts. The comment line in front makes
    // the parser skip something before it finds the entry.
    void writeUserDirs(const std::string& line)
    {
        fs::create_directories(home.path / ".config");
        std::ofstream(home.path / ".config" / "user-dirs.dirs") << "# written by a test\n"
                                                                << line << "\n";
    }

    // Members are destroyed in reverse order, so env restores HOME before this directory is
    // deleted.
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
    // The environment variable is tried while ~/Documents still exists and user-dirs.dirs still
    // names the missing folder, so it must take precedence over both.
    env.set("XDG_DOCUMENTS_DIR", elsewhere.path.string());
    EXPECT_EQ(knownFolderPath(KnownFolder::Documents, "Documents"), elsewhere.path);
}

TEST_F(DocumentsFolder, HonoursXdgConfigHome)
{
    klvn::testing::TempDir config;
    // Neither ~/.config nor ~/Documents exists here, so the right answer can come only from the
    // file below XDG_CONFIG_HOME. The entry is an absolute path, without $HOME.
    fs::create_directories(home.path / "Docs");
    std::ofstream(config.path / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << (home.path / "Docs").string() << "\"\n";
    env.set("XDG_CONFIG_HOME", config.path.string());
    EXPECT_EQ(knownFolderPath(KnownFolder::Documents, "Documents"), home.path / "Docs");
}

TEST_F(DocumentsFolder, MissingFolderRaisesTheFolderError)
{
    // The home folder is empty, so the lookup has nothing to fall back on. The full text is
    // compared, including the system's message for a missing file and the final line break.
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
    // An empty first name adds no level to the path. The last case checks that names outside ASCII
    // come through unchanged.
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
    // The function pointer type selects the double overload of cbrt. Its address leads dladdr to
    // the file of the library that holds it, which gives the test a real library to copy.
    const MathFn cbrtFn = &::cbrt;
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(cbrtFn), &info), 0);
    const fs::path library = fs::canonical(info.dli_fname);

    klvn::testing::TempDir dir;
    fs::path deep = dir.path;
    // Each round adds 38 characters, separator included, until the folder path has at least 300.
    // The length comes from many levels because a single name is limited to far less.
    while (deep.string().size() < 300)
        deep /= "a-rather-long-folder-name-for-testing";
    fs::create_directories(deep);
    const auto copy = deep / library.filename();
    fs::copy_file(library, copy);
    ASSERT_GT(copy.string().size(), 260u);

    // The copy is a separate file at another path, so it is loaded beside the original library.
    // Looking up cbrt through this handle gives an address inside the copy.
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    void* symbol = dlsym(handle, "cbrt");
    ASSERT_NE(symbol, nullptr);
    // The address must be resolved before dlclose, since afterwards it may no longer belong to a
    // loaded module.
    EXPECT_EQ(detail::modulePathForAddress(symbol), copy);
    dlclose(handle);
}
} // namespace

// On disk, with the platform's own answers from the environment: the XDG documents folder, else
// ~/Documents, else the data folder; an installed plug-in's folder is never written, even when
// nothing else can be made.
TEST(UserDataFolder, TheXdgFoldersAndNeverThePluginFolder)
{
    klvn::testing::TempDir sandbox;
    const auto home = sandbox.path / "home";
    const auto clapFolder = home / ".clap";
    const auto bundle = home / ".vst3" / "kelvane.vst3" / "Contents" / "x86_64-linux";
    fs::create_directories(clapFolder);
    fs::create_directories(bundle);
    fs::create_directories(home / ".config");
    fs::create_directories(home / "Papers");
    ScopedEnv env;
    env.set("HOME", home.string());
    for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        env.set(name, std::nullopt);
    // A new file system object is made for each question, so no answer can come from state kept by
    // an earlier one. The module path is just a name: no plug-in file is created, which is why the
    // plug-in folders can be checked for being empty.
    const auto chosen = [&](const fs::path& module)
    {
        PlatformUserDataFileSystem disk(module);
        return findUserDataDirectory(disk, {});
    };
    const auto maker = fs::path("Grellis Synth Team") / "Kelvane";
    // Both layouts run through the same sequence: a single file in a folder, and a library deep
    // inside a bundle.
    for (const auto& module : {clapFolder / "kelvane.clap", bundle / "kelvane.so"})
    {
        SCOPED_TRACE(module.string());
        // Neither documents folder: below ~/.local/share, made with its parents.
        EXPECT_EQ(chosen(module), home / ".local" / "share" / maker);
        // $XDG_DATA_HOME when set.
        env.set("XDG_DATA_HOME", (sandbox.path / "data").string());
        EXPECT_EQ(chosen(module), sandbox.path / "data" / maker);
        env.set("XDG_DATA_HOME", std::nullopt);
        // ~/Documents only.
        fs::create_directories(home / "Documents");
        EXPECT_EQ(chosen(module), home / "Documents" / maker);
        // The XDG documents folder of user-dirs.dirs wins.
        std::ofstream(home / ".config" / "user-dirs.dirs")
            << "# written by a test\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
        EXPECT_EQ(chosen(module), home / "Papers" / maker);

        // Nothing can be made (a file where the folders would go): still nothing beside the
        // plug-in, and the engine will use the temporary folder.
        fs::remove_all(home / "Papers");
        fs::remove_all(home / "Documents");
        fs::remove_all(home / ".local");
        std::ofstream(home / ".local") << "in the way";
        EXPECT_EQ(chosen(module), std::nullopt);
        // These lines restore the starting state for the second module. A leftover .local file or
        // user-dirs.dirs would change its first expectation.
        fs::remove(home / ".local");
        fs::remove(home / ".config" / "user-dirs.dirs");
        fs::create_directories(home / "Papers");

        EXPECT_TRUE(fs::is_empty(clapFolder));
        EXPECT_EQ(std::distance(fs::directory_iterator(bundle), fs::directory_iterator()), 0);
    }
    // A portable folder already beside the plug-in is used.
    fs::create_directories(bundle / "KelvaneUserData");
    EXPECT_EQ(chosen(bundle / "kelvane.so"), bundle / "KelvaneUserData");
}
