// Per-user settings survive a restart and a damaged settings file; the search roots come in
// their order, each once; the file index finds moved files by name and picks the candidate
// whose folders match best.
#include "plugin-common/FileIndex.h"
#include "TestFolders.h"
#include "plugin-common/UserSettings.h"

#include <gtest/gtest.h>

#include "test_support/CapturedLog.h"
#include "test_support/SpecialFiles.h"

#include <fstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using namespace tamsel;
using instrument_files_test::ScopedEnvironment;
using instrument_files_test::TempDir;

// Reads raw bytes, so a carriage return or a newline in the settings compares exactly as stored. A
// file that cannot be opened gives an empty string, which then fails the caller's comparison.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Settings, SurviveARestartAndReadsCreateNothing)
{
    // The folder named by XDG_CONFIG_HOME does not exist yet, so the first read shows both the
    // fallback value and that reading leaves the disk alone.
    TempDir config;
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.path("xdg").string());
    EXPECT_EQ(getSetting("default_zoom", "100"), "100");
    EXPECT_FALSE(fs::exists(config.path("xdg"))); // a read creates nothing

    // A value with newline, backslash, equals sign, carriage return and non-ASCII bytes: stored
    // raw in a file of name=value lines it would break the line structure, so it has to come back
    // through escaping.
    const std::string awkward = "line one\nline two\\ with = and \r and \xC3\xA9";
    ASSERT_TRUE(setSetting("default_zoom", "150"));
    ASSERT_TRUE(setSetting("current_theme", awkward));
    // The second write of the same name must replace the first, and the theme saved between them
    // must outlive the rewrite.
    ASSERT_TRUE(setSetting("default_zoom", "125"));
    // Every read goes to the file, as a new process would.
    EXPECT_EQ(getSetting("default_zoom"), "125");
    EXPECT_EQ(getSetting("current_theme"), awkward);
    EXPECT_EQ(getSetting("user_files_dir"), std::nullopt);
    const std::string text = readText(config.path("xdg/tamsel/settings"));
    // With a start position of 0, rfind can match only at the front, so this tests that the text
    // begins with the header line.
    EXPECT_EQ(text.rfind("tamsel settings 1\n", 0), 0u) << text;

    // Without XDG_CONFIG_HOME the file lives under HOME.
    ScopedEnvironment noXdg("XDG_CONFIG_HOME", "relative/ignored");
    // The relative XDG_CONFIG_HOME set just above is passed over in favour of HOME. The guards are
    // destroyed in reverse order, so the outer value of XDG_CONFIG_HOME is put back before the
    // original one.
    ScopedEnvironment home("HOME", config.path("home").string());
    ASSERT_TRUE(setSetting("current_theme", "Dark"));
    EXPECT_EQ(readText(config.path("home/.config/tamsel/settings")),
              "tamsel settings 1\ncurrent_theme=Dark\n");

    // An empty name, or one holding an equals sign or a newline, could not be told apart again in
    // a name=value line, so saving it is refused.
    for (const char* name : {"", "a=b", "line\nbreak"})
        EXPECT_FALSE(setSetting(name, "x")) << name;
    // A value that would not fit the reader's room reads as absent.
    ASSERT_TRUE(setSetting("current_theme", std::string(65536, 'x')));
    // The limit is on reading: saving 65536 characters reports success, yet the read gives no
    // value, while 65535 characters come back whole.
    EXPECT_EQ(getSetting("current_theme"), std::nullopt);
    ASSERT_TRUE(setSetting("current_theme", std::string(65535, 'x')));
    EXPECT_EQ(getSetting("current_theme")->size(), 65535u);
}

TEST(Settings, DamagedFileIsReportedAndReplacedByDefaults)
{
    TempDir config;
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.path("").string());
    fs::create_directories(config.path("tamsel"));
    // Four kinds of damage: no header, a line without an equals sign, an unknown escape, and a NUL
    // byte. The last needs its length spelled out (18 header bytes, then 6 for zoom=1, the NUL and
    // the newline make 26), because a string built from the bare literal would end at the NUL.
    const std::string damaged[] = {"garbage", "tamsel settings 1\nno equals sign\n",
                                   "tamsel settings 1\nzoom=bad escape \\q\n",
                                   std::string("tamsel settings 1\nzoom=1\0\n", 26)};
    for (const std::string& content : damaged)
    {
        SCOPED_TRACE(content);
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the read below.
        std::ofstream(config.path("tamsel/settings"), std::ios::binary) << content;
        instruments::test::startLogCapture();
        EXPECT_EQ(getSetting("default_zoom", "100"), "100");
        const std::string log = instruments::test::endLogCapture();
        EXPECT_NE(log.find("[tamsel] the settings file "), std::string::npos) << log;
        EXPECT_NE(log.find("is damaged; the defaults are used"), std::string::npos) << log;

        // This capture only keeps the messages of the save out of the test output; its text is not
        // checked.
        instruments::test::startLogCapture();
        ASSERT_TRUE(setSetting("current_theme", "Dark"));
        instruments::test::endLogCapture();
        EXPECT_EQ(readText(config.path("tamsel/settings")),
                  "tamsel settings 1\ncurrent_theme=Dark\n");
        // The damaged bytes are kept beside the new file. The name is the same in each round, so a
        // later round also shows that an older copy is replaced.
        EXPECT_EQ(readText(config.path("tamsel/settings.damaged")), content);
    }
}

// A link to the settings is followed and stays a link; a FIFO or device node in the file's place
// is neither read (which would block) nor replaced, and no setting is saved into it.
TEST(Settings, LinksAreFollowedAndNodesLeftAlone)
{
    TempDir config;
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.path("").string());
    fs::create_directories(config.path("tamsel"));
    fs::create_directories(config.path("kept"));
    // The link's target does not exist yet, so the first save has to create the file through a
    // dangling link.
    fs::create_symlink(config.path("kept/settings"), config.path("tamsel/settings"));
    ASSERT_TRUE(setSetting("current_theme", "Dark"));
    // A save that put a new file over the settings path would turn the link into a plain file and
    // leave the kept folder empty.
    EXPECT_EQ(instruments::test::nodeKind(config.path("tamsel/settings")),
              instruments::test::NodeKind::link);
    EXPECT_EQ(readText(config.path("kept/settings")), "tamsel settings 1\ncurrent_theme=Dark\n");
    EXPECT_EQ(getSetting("current_theme", ""), "Dark");

    // Removing the path deletes the link and not its target, which frees the name for the FIFO.
    fs::remove(config.path("tamsel/settings"));
    instruments::test::FifoReader fifo(config.path("tamsel/settings"));
    ASSERT_TRUE(fifo.made());
    std::vector<fs::path> nodes{config.path("tamsel/settings")};
    // Where the device node cannot be made, the loop covers the FIFO alone.
    if (instruments::test::makeNullDeviceNode(config.path("null")))
        nodes.push_back(config.path("null")); // reached through a link at the settings' place
    for (const auto& node : nodes)
    {
        SCOPED_TRACE(node.string());
        // The FIFO already stands at the settings' place. For the device node it is removed first
        // and a link to the node takes its place.
        if (node != config.path("tamsel/settings"))
        {
            fs::remove(config.path("tamsel/settings"));
            fs::create_symlink(node, config.path("tamsel/settings"));
        }
        // Taken before the read and the save, so that the check further down can tell if either of
        // them replaced the node.
        const auto kind = instruments::test::nodeKind(node);
        instruments::test::startLogCapture();
        EXPECT_EQ(getSetting("current_theme", "Light"), "Light");
        EXPECT_FALSE(setSetting("current_theme", "Dark"));
        const std::string log = instruments::test::endLogCapture();
        EXPECT_NE(log.find("not a file"), std::string::npos) << log;
        EXPECT_EQ(instruments::test::nodeKind(node), kind);
        // A node is not treated as a damaged file, so nothing is moved aside.
        EXPECT_FALSE(fs::exists(config.path("tamsel/settings.damaged")));
    }
}

// Four threads save 25 names each, 100 distinct names in one file. If two saves started from the
// same old content, the later one would drop the other's line, and the final reads would miss it.
TEST(Settings, WritersAtOnceLoseNoValue)
{
    TempDir config;
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.path("").string());
    std::vector<std::thread> writers;
    // The lambda takes w by value, because the loop changes the variable while the threads are
    // already running.
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(
            [w]
            {
                for (int i = 0; i < 25; ++i)
                    EXPECT_TRUE(setSetting("w" + std::to_string(w) + "_" + std::to_string(i), "v"));
            });
    // Joining comes before the reads so that all saves are done, and before the guards end, so
    // that no thread saves after the environment is restored.
    for (auto& writer : writers)
        writer.join();
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(getSetting("w" + std::to_string(w) + "_" + std::to_string(i)), "v");
}

TEST(Settings, UserFilesFolderAndSearchRoots)
{
    TempDir config;
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.path("").string());
    const fs::path defaultFolder = instrument_files_test::testHome() / "Documents/SFZ instruments";
    EXPECT_EQ(getDefaultUserFilesDir(), defaultFolder);

    // The general setter stores the text unchecked; it is getUserFilesDir that turns down a
    // relative folder when reading.
    ASSERT_TRUE(setSetting("user_files_dir", "relative/folder"));
    EXPECT_EQ(getUserFilesDir(), std::nullopt);
    // The dedicated setter ignores a relative path, so the earlier stored text is still there.
    setUserFilesDir("also/relative");
    EXPECT_EQ(getSetting("user_files_dir"), "relative/folder");
    setUserFilesDir("/lib/sfz");
    EXPECT_EQ(getUserFilesDir(), fs::path("/lib/sfz"));

    struct Case
    {
        const char* sfzPath;
        std::vector<fs::path> folders;
    };
    // Empty and relative entries are skipped. Blanks are not trimmed: one inside a path is kept,
    // and one in front of the slash makes the entry relative, so it drops out.
    const Case cases[] = {
        {"/a;;relative;/b;", {"/a", "/b"}},
        {";", {}},
        {"", {}},
        {"/with space/x; /leading-blank", {"/with space/x"}},
    };
    for (const Case& c : cases)
    {
        ScopedEnvironment sfzPath("SFZ_PATH", c.sfzPath);
        EXPECT_EQ(getSfzPathFolders(), c.folders) << c.sfzPath;
    }
    // The variable repeats the user folder, the default folder and one of its own entries. The
    // expected order is user folder, default folder, then the variable's folders, with a repeat
    // dropped in favour of its first place.
    ScopedEnvironment sfzPath("SFZ_PATH", "/other;/lib/sfz;" + defaultFolder.string() + ";/other");
    EXPECT_EQ(getFileSearchRoots(), (std::vector<fs::path>{"/lib/sfz", defaultFolder, "/other"}));
}

TEST(FileSearch, PicksTheCandidateWhoseFoldersMatchBest)
{
    const fs::path missing = "/old/Piano/Samples/C4.WAV";
    // The Piano candidate matches in three elements (Piano, Samples and the name, ignoring case),
    // the other in two. It wins from either position although its name differs in case, so the
    // count outranks exact spelling.
    EXPECT_EQ(
        pickBestCandidate(missing, {"/lib/Piano/Samples/c4.wav", "/lib/Other/Samples/C4.WAV"}),
        "/lib/Piano/Samples/c4.wav");
    EXPECT_EQ(
        pickBestCandidate(missing, {"/lib/Other/Samples/C4.WAV", "/lib/Piano/Samples/c4.wav"}),
        "/lib/Piano/Samples/c4.wav");
    // Among equal counts the earliest; then more exact elements.
    EXPECT_EQ(pickBestCandidate(missing, {"/a/Samples/C4.WAV", "/b/Samples/C4.WAV"}),
              "/a/Samples/C4.WAV");
    // Both candidates match in two elements, but only the second has both in exact case, so it
    // beats the earlier one.
    EXPECT_EQ(pickBestCandidate(missing, {"/a/samples/C4.WAV", "/b/Samples/C4.WAV"}),
              "/b/Samples/C4.WAV");
    // With no candidates the missing path itself comes back; a lone candidate is returned even if
    // nothing in it matches.
    EXPECT_EQ(pickBestCandidate(missing, {}), missing);
    EXPECT_EQ(pickBestCandidate(missing, {"/only.wav"}), "/only.wav");
}

TEST(FileSearch, FindsMovedFilesUnderTheRoots)
{
    TempDir folders;
    ScopedEnvironment xdg("XDG_CONFIG_HOME", folders.path("config").string());
    // The extra folder becomes a search root through SFZ_PATH, the user folder through the stored
    // setting.
    ScopedEnvironment sfzPath("SFZ_PATH", folders.path("extra").string());
    fs::create_directories(folders.path("user/Piano/Samples"));
    fs::create_directories(folders.path("extra/Other/Samples"));
    fs::create_directories(folders.path("outside"));
    ASSERT_TRUE(setSetting("user_files_dir", folders.path("user").string()));
    folders.write("user/Piano/Samples/c4.wav", {1});
    folders.write("extra/Other/Samples/C4.WAV", {1});
    folders.write("extra/\xC3\x89t\xC3\xA9.wav", {1});
    folders.write("outside/linked.wav", {1});
    // One link to a file and one to a folder that holds the same name, so following either kind
    // would make the later search for linked.wav succeed.
    fs::create_symlink(folders.path("outside/linked.wav"), folders.path("extra/linked.wav"));
    fs::create_directory_symlink(folders.path("outside"), folders.path("extra/outside-link"));

    FileIndex& index = FileIndex::instance();
    // The index is shared by the whole process. Without this, a build made earlier from other
    // roots could still answer the searches below.
    index.markStale();
    fs::path found = "unchanged";
    // Both roots hold a C4.WAV in some case, so the name alone gives two candidates and the Piano
    // folder decides.
    ASSERT_TRUE(index.findFile("/gone/Piano/Samples/C4.WAV", found));
    EXPECT_EQ(found, folders.path("user/Piano/Samples/c4.wav"));
    ASSERT_TRUE(index.findFile("/gone/Other/Samples/c4.wav", found));
    EXPECT_EQ(found, folders.path("extra/Other/Samples/C4.WAV"));
    ASSERT_TRUE(index.findFile("/gone/\xC3\x89T\xC3\xA9.wav", found)); // ASCII case only
    EXPECT_EQ(found, folders.path("extra/\xC3\x89t\xC3\xA9.wav"));
    found = "unchanged";
    // The stored name begins with a capital accented letter. Asking with the small one must fail,
    // since only ASCII letters are folded.
    EXPECT_FALSE(index.findFile("/gone/\xC3\xA9t\xC3\xA9.wav", found));
    EXPECT_FALSE(index.findFile("/gone/linked.wav", found)); // symbolic links are not followed
    EXPECT_FALSE(index.findFile("", found));
    // A failed search leaves the output path untouched.
    EXPECT_EQ(found, "unchanged");

    // A file added soon after a build waits for the next one.
    folders.write("user/late.wav", {1});
    EXPECT_FALSE(index.findFile("/gone/late.wav", found));
    index.markStale();
    EXPECT_TRUE(index.findFile("/gone/late.wav", found));
    EXPECT_EQ(found, folders.path("user/late.wav"));
    // The temporary folder is about to go, so a later search in this process must not be answered
    // from its paths.
    index.markStale();
}

TEST(TextConversions, PathsAndUtf16)
{
    EXPECT_EQ(pathWithForwardSlashes("C:\\lib\\a b/c.sfz"), fs::path("C:/lib/a b/c.sfz"));
    EXPECT_EQ(pathWithNativeSeparators("\\lib\\x.sfz"), fs::path("/lib/x.sfz"));

    // Characters that take one, two, three and four bytes in UTF-8; the last is a surrogate pair
    // in UTF-16.
    const char16_t wide[] = u"a\u00E9\u20AC\U0001F3B9";
    // A length of -1 means the text runs to its terminating zero; the call with 2 below converts
    // just the first two units.
    const auto utf8 = utf8FromWide(wide, -1);
    ASSERT_TRUE(utf8);
    EXPECT_STREQ(utf8.get(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9");
    const auto back = wideFromUtf8(utf8.get(), -1);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::u16string(back.get()), std::u16string(wide));
    EXPECT_STREQ(utf8FromWide(wide, 2).get(), "a\xC3\xA9");

    // A high surrogate with no low one after it has no valid UTF-8 form, so the result is null.
    // Empty input gives null as well.
    const char16_t loneSurrogate[] = {u'a', char16_t(0xD800), 0};
    EXPECT_FALSE(utf8FromWide(loneSurrogate, -1));
    EXPECT_FALSE(utf8FromWide(u"", -1));
    // In order: a cut-off sequence, an overlong zero, an encoded surrogate, a code point above
    // U+10FFFF, a byte that UTF-8 does not use, and empty text.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", ""})
        EXPECT_FALSE(wideFromUtf8(bad, -1)) << bad;
}
} // namespace
