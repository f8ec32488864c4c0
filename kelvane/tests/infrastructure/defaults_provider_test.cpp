/*
 * Runs DefaultsProvider against real files in a temporary directory and checks the bytes it
 * writes, the values it returns and the errors it reports. The fixture builds providers over one
 * directory and gathers their reports in one vector, so tests can check what was said and how
 * often. A typical test prepares or damages the XML file, builds a provider, which loads the file
 * during construction, then reads or updates, and builds another provider to prove the result
 * reached the disk. The getters' last argument matters throughout: true re-reads the file first,
 * false answers from what is loaded.
 */
#include "infrastructure/DefaultsProvider.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace
{
namespace fs = std::filesystem;
using klvn::infrastructure::DefaultKeys;
using klvn::infrastructure::DefaultsProvider;

// Reads in binary, so comparisons cover line ends and escapes exactly. A file that cannot be
// opened gives an empty string, not an error.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// text is in the file before a provider opens it.
void spit(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

class UserDefaults : public ::testing::Test
{
  protected:
    // Providers made here share nothing in the fixture but the directory and the reports vector.
    // The callback captures the fixture, so a provider must not outlive its test.
    std::unique_ptr<DefaultsProvider> make(const fs::path& dir)
    {
        return std::make_unique<DefaultsProvider>(
            DefaultsProvider::keyNameFor,
            [this](const std::string& title, const std::string& message)
            { reports.emplace_back(title, message); },
            dir, "Kelvane");
    }
    std::unique_ptr<DefaultsProvider> make() { return make(dir.path); }
    fs::path file() const { return dir.path / "KelvaneUserDefaults.xml"; }
    void writeFile(const std::string& body) { spit(file(), body); }
    // Wraps elements in a version 1 document. The XML declaration is spaced differently from the
    // one the provider writes, so these tests also show that reading does not depend on that exact
    // layout.
    static std::string v1(const std::string& elements)
    {
        return "<?xml version=\"1.0\"?>\n<defaults version=\"1\">\n" + elements + "</defaults>\n";
    }
    // Comparing the whole list of titles checks the number and order of reports at once; one
    // repeated report makes the comparison fail.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> t;
        for (auto& r : reports)
            t.push_back(r.first);
        return t;
    }

    klvn::testing::TempDir dir;
    std::vector<std::pair<std::string, std::string>> reports;
};

TEST_F(UserDefaults, WritesTheDocumentedFormatInKeyOrderAndReadsItBack)
{
    auto p = make();
    // The text holds all five characters that XML escapes by name, plus a tab. The tab must become
    // &#9; because an XML parser may turn a literal tab inside an attribute into a space.
    EXPECT_TRUE(p->updateUserDefault(DefaultKeys::startupPatchPath, "/a&b/\"q\" <'x'>\ttab", 1));
    EXPECT_TRUE(p->updateUserDefaultValue(DefaultKeys::zoomLevel, 125));
    EXPECT_TRUE(p->updateUserDefault(DefaultKeys::omniFlavor, "2", 2));

    // The keys were set as path, zoom, flavor but are expected as flavor, zoom, path, so the order
    // of updates must not show in the file. The numeric setter stores type 2, the same type the
    // text setter was given for omniFlavor.
    EXPECT_EQ(slurp(file()), "<?xml version = \"1.0\" encoding = \"UTF-8\" ?>\n"
                             "<defaults version=\"1\">\n"
                             "  <default key=\"omniFlavor\" value=\"2\" type=\"2\"/>\n"
                             "  <default key=\"zoomLevel\" value=\"125\" type=\"2\"/>\n"
                             "  <default key=\"startupPatchPath\" value=\"/a&amp;b/&quot;q&quot; "
                             "&lt;&apos;x&apos;&gt;&#9;tab\" type=\"1\"/>\n"
                             "</defaults>\n");

    auto again = make();
    EXPECT_EQ(again->getUserDefaultText(DefaultKeys::startupPatchPath, "", false),
              "/a&b/\"q\" <'x'>\ttab");
    EXPECT_EQ(again->getUserDefaultValue(DefaultKeys::zoomLevel, 100, false), 125);
    EXPECT_TRUE(reports.empty());
    // Nothing is left behind by the atomic replacement.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST_F(UserDefaults, ReadsEntriesByTheFileRules)
{
    // Each element breaks or stretches one rule: a value that is not a number, a type that does
    // not match the question, a number too large for int, an unknown key, a missing or unreadable
    // type, a repeated key, and a pair with one half missing.
    writeFile(
        v1("  <default key=\"zoomLevel\" value=\"abc\" type=\"2\"/>\n"
           "  <default key=\"octave0\" value=\"125\" type=\"1\"/>\n"
           "  <default key=\"showKnobs\" value=\"125\" type=\"2\"/>\n"
           "  <default key=\"invertScroll\" value=\"99999999999\" type=\"2\"/>\n"
           "  <default key=\"nKeys\" value=\"1\" type=\"2\"/>\n"
           "  <default key=\"notAKey\" value=\"1\" type=\"2\"/>\n"
           "  <default key=\"colormapId\" value=\"1\"/>\n"
           "  <default key=\"welcomeScreenSeen\" value=\"1\" type=\"two\"/>\n"
           "  <default key=\"lastSavedPath\" value=\"first\" type=\"1\"/>\n"
           "  <default key=\"lastSavedPath\" value=\"second\" type=\"1\"/>\n"
           "  <default key=\"playModeExpanded\" firstvalue=\"3\" secondvalue=\"-4\" type=\"3\"/>\n"
           "  <default key=\"showUndoRedo\" firstvalue=\"3\" type=\"3\"/>\n"
           "  <default key=\"browserPreviewAmplitude\" value=\" -12 dB\" type=\"2\"/>\n"));
    auto p = make();
    struct Case
    {
        DefaultKeys key;
        int fallback;
        int expected;
    };
    // An expected value equal to the fallback means the entry was not usable as a number. So
    // octave0 gives 100 although its text is 125, because it is stored as type 1. Parsing
    // tolerates a leading space and trailing text: " -12 dB" gives -12.
    for (auto c : {Case{DefaultKeys::zoomLevel, 100, 100}, Case{DefaultKeys::octave0, 100, 100},
                   Case{DefaultKeys::showKnobs, 100, 125}, Case{DefaultKeys::invertScroll, 7, 7},
                   Case{DefaultKeys::colormapId, 7, 7}, Case{DefaultKeys::welcomeScreenSeen, 7, 7},
                   Case{DefaultKeys::playModeExpanded, 7, 7},
                   Case{DefaultKeys::browserPreviewAmplitude, 0, -12}})
        EXPECT_EQ(p->getUserDefaultValue(c.key, c.fallback, true), c.expected)
            << static_cast<int>(c.key);
    // The later of two entries with the same key wins. The type check works in the other direction
    // too: showKnobs is a number, so asking for its text gives the fallback.
    EXPECT_EQ(p->getUserDefaultText(DefaultKeys::lastSavedPath, "", false), "second");
    EXPECT_EQ(p->getUserDefaultText(DefaultKeys::showKnobs, "fb", false), "fb");
    // Bad single entries are skipped silently; a report is reserved for a file that cannot be used
    // as a whole.
    EXPECT_TRUE(reports.empty());
}

TEST_F(UserDefaults, OtherVersionsAreReportedAtEveryReadAndKeptAside)
{
    writeFile("<?xml version=\"1.0\"?>\n<defaults version=\"2\"><default key=\"zoomLevel\" "
              "value=\"150\" type=\"2\"/></defaults>\n");
    const auto original = slurp(file());
    auto p = make();
    EXPECT_EQ(p->getUserDefaultValue(DefaultKeys::zoomLevel, 100, true), 100);
    // One report comes from the load in the constructor and one from the read with the re-read
    // flag.
    ASSERT_EQ(titles(), (std::vector<std::string>{"File Version Error", "File Version Error"}));
    EXPECT_EQ(reports[0].second,
              "This version of Kelvane reads only version 1 defaults. Your user defaults "
              "version is 2. Defaults will be ignored!");
    EXPECT_EQ(p->getUserDefaultValue(DefaultKeys::zoomLevel, 100, false), 100);
    EXPECT_EQ(reports.size(), 2u); // no read without the re-read flag

    // An update may replace a file of another version, but its bytes must first survive unchanged
    // in the .bak file. The new file is version 1 and can be read by the next provider.
    EXPECT_TRUE(p->updateUserDefaultValue(DefaultKeys::octave0, 1));
    EXPECT_EQ(slurp(dir.path / "KelvaneUserDefaults.xml.bak"), original);
    EXPECT_EQ(make()->getUserDefaultValue(DefaultKeys::octave0, 0, false), 1);

    // A root without a version attribute is treated as another version, and the message says
    // "absent" in place of the number.
    writeFile("<defaults><default key=\"zoomLevel\" value=\"150\" type=\"2\"/></defaults>");
    reports.clear();
    make();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].second.find("Your user defaults version is absent."), std::string::npos);
}

struct HostileFile
{
    const char* what;
    std::string bytes;
};

class UserDefaultsHostile : public UserDefaults, public ::testing::WithParamInterface<HostileFile>
{
};

TEST_P(UserDefaultsHostile, IsReportedIgnoredAndKeptAside)
{
    writeFile(GetParam().bytes);
    auto p = make();
    EXPECT_EQ(p->getUserDefaultValue(DefaultKeys::zoomLevel, 100, true), 100);
    EXPECT_EQ(p->getUserDefaultText(DefaultKeys::lastSavedPath, "none", true), "none");
    // Construction and both re-reads meet the same unreadable file, yet just one report is
    // expected. This differs from a version mismatch, which is reported again at each read.
    ASSERT_EQ(titles(), std::vector<std::string>{"Defaults Not Read"}) << GetParam().what;
    EXPECT_NE(reports[0].second.find(file().string()), std::string::npos);

    // The first update starts a new file, so the unreadable bytes have to be copied to .bak before
    // they are replaced.
    ASSERT_TRUE(p->updateUserDefaultValue(DefaultKeys::octave0, 2));
    EXPECT_EQ(slurp(dir.path / "KelvaneUserDefaults.xml.bak"), GetParam().bytes);
    EXPECT_EQ(make()->getUserDefaultValue(DefaultKeys::octave0, 0, false), 2);
}

const std::string goodFile =
    "<?xml version = \"1.0\" encoding = \"UTF-8\" ?>\n<defaults version=\"1\">\n"
    "  <default key=\"zoomLevel\" value=\"150\" type=\"2\"/>\n</defaults>\n";

// The half file ends inside the version attribute of the root. The binary case passes its length
// of 6 because its first byte is zero and would otherwise end the string at once. The "too large"
// case is well-formed XML with 5 MiB of spaces, so its size alone must cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Files, UserDefaultsHostile,
    ::testing::Values(HostileFile{"truncated", goodFile.substr(0, goodFile.size() / 2)},
                      HostileFile{"binary", std::string("\x00\xff\xfe<\x01\x02", 6)},
                      HostileFile{"other root", "<settings version=\"1\"/>"},
                      HostileFile{"unclosed attribute",
                                  "<defaults version=\"1\"><default key=\"zoomLevel value=\"1\"/>"},
                      HostileFile{"deep nesting", std::string(100000, '<')},
                      HostileFile{"too large", "<defaults version=\"1\">" +
                                                   std::string(5u << 20, ' ') + "</defaults>"}));

TEST_F(UserDefaults, AFileSpoiledLaterDoesNotLoseWhatWasLoaded)
{
    auto p = make();
    ASSERT_TRUE(p->updateUserDefaultValue(DefaultKeys::zoomLevel, 150));
    ASSERT_TRUE(p->updateUserDefault(DefaultKeys::lastSavedPath, "/music/x.klvm", 1));
    // Thirty characters end right after the word "encoding" in the XML declaration, so nothing in
    // the file can be parsed.
    writeFile(goodFile.substr(0, 30));

    // The update tries to re-read, fails and reports once, but must keep the values in memory and
    // write them with the new one. If a failed read cleared the memory, zoom level and path would
    // be lost here.
    EXPECT_TRUE(p->updateUserDefaultValue(DefaultKeys::octave0, 1));
    EXPECT_EQ(titles(), std::vector<std::string>{"Defaults Not Read"});
    auto again = make();
    EXPECT_EQ(again->getUserDefaultValue(DefaultKeys::zoomLevel, 100, false), 150);
    EXPECT_EQ(again->getUserDefaultText(DefaultKeys::lastSavedPath, "", false), "/music/x.klvm");
    EXPECT_EQ(again->getUserDefaultValue(DefaultKeys::octave0, 0, false), 1);
}

TEST_F(UserDefaults, DroppedElementsAreGoneAndPairsSurviveARewrite)
{
    writeFile(v1(
        "  <default key=\"notAKey\" value=\"1\" type=\"2\"/>\n"
        "  <default key=\"colormapId\" value=\"1\"/>\n"
        "  <default key=\"playModeExpanded\" firstvalue=\"3\" secondvalue=\"-4\" type=\"3\"/>\n"));
    auto p = make();
    ASSERT_TRUE(p->updateUserDefaultValue(DefaultKeys::zoomLevel, 90));
    // The rewrite is built from the entries that were accepted, so the unknown key and the element
    // without a type vanish. The pair keeps both halves, although the numeric getter cannot return
    // it.
    EXPECT_EQ(
        slurp(file()),
        "<?xml version = \"1.0\" encoding = \"UTF-8\" ?>\n"
        "<defaults version=\"1\">\n"
        "  <default key=\"zoomLevel\" value=\"90\" type=\"2\"/>\n"
        "  <default key=\"playModeExpanded\" firstvalue=\"3\" secondvalue=\"-4\" type=\"3\"/>\n"
        "</defaults>\n");
    // A backup is made for files that cannot be used, not for a readable file with a few dropped
    // elements.
    EXPECT_FALSE(fs::exists(dir.path / "KelvaneUserDefaults.xml.bak"));
}

TEST_F(UserDefaults, MissingFileAndDirectoryAreCreatedByTheFirstUpdate)
{
    const auto nested = dir.path / "Grellis" / "Kelvane";
    auto p = make(nested);
    EXPECT_EQ(p->getUserDefaultValue(DefaultKeys::zoomLevel, 100, true), 100);
    // A missing file is a normal first start, so neither the constructor nor a re-read reports it.
    EXPECT_TRUE(reports.empty());

    // Another instance writes the file; this one reads it on the next re-read, since nothing
    // was loaded yet.
    ASSERT_TRUE(make(nested)->updateUserDefaultValue(DefaultKeys::zoomLevel, 175));
    // Without the flag the provider still answers from its empty memory; with it, the 175 written
    // by the other instance appears.
    EXPECT_EQ(p->getUserDefaultValue(DefaultKeys::zoomLevel, 100, false), 100);
    EXPECT_EQ(p->getUserDefaultValue(DefaultKeys::zoomLevel, 100, true), 175);
}

TEST_F(UserDefaults, UpdatesRereadSoNoInstanceLosesAnother)
{
    auto a = make();
    // Both providers load before the file exists. When b updates, it must first pick up the 110
    // written by a; writing only its own memory would erase that value.
    auto b = make();
    ASSERT_TRUE(a->updateUserDefaultValue(DefaultKeys::zoomLevel, 110));
    ASSERT_TRUE(b->updateUserDefaultValue(DefaultKeys::octave0, -1));
    auto c = make();
    EXPECT_EQ(c->getUserDefaultValue(DefaultKeys::zoomLevel, 0, false), 110);
    EXPECT_EQ(c->getUserDefaultValue(DefaultKeys::octave0, 0, false), -1);
}

TEST_F(UserDefaults, ConcurrentUpdatesFromTwoInstancesAllLand)
{
    auto a = make();
    auto b = make();
    std::vector<std::thread> threads;
    // Threads 1 and 3 share a, threads 0 and 2 share b, so the test covers locking inside one
    // provider and between two. Each thread owns five keys, t * 5 to t * 5 + 4, so no two threads
    // write the same key and the end result is fixed.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                auto& p = (t % 2) ? *a : *b;
                for (int i = 0; i < 10; ++i)
                    p.updateUserDefaultValue(static_cast<DefaultKeys>(t * 5 + i % 5), i);
                p.getUserDefaultValue(DefaultKeys::zoomLevel, 0, true);
            });
    for (auto& t : threads)
        t.join();
    auto c = make();
    // The second pass of each thread leaves the final value. Key 12 belongs to thread 2, which
    // writes 2 and later 7, and 5 + 12 % 5 is 7. A lost update would show as the fallback -5 or as
    // the first-pass value.
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(c->getUserDefaultValue(static_cast<DefaultKeys>(k), -5, false), 5 + k % 5) << k;
    EXPECT_TRUE(reports.empty());
}

TEST_F(UserDefaults, OverridesAreAnsweredFromMemoryAndNeverWritten)
{
    writeFile(v1("  <default key=\"startupPatchPath\" value=\"/stored.klvm\" type=\"1\"/>\n"));
    auto p = make();
    EXPECT_FALSE(p->isUserDefaultOverridden(DefaultKeys::startupPatchPath));
    p->setUserDefaultOverride(DefaultKeys::startupPatchPath, "/override.klvm");
    EXPECT_TRUE(p->isUserDefaultOverridden(DefaultKeys::startupPatchPath));
    // The override wins even when the file is re-read. Asked for a number, the text override gives
    // 0, not the fallback 9.
    EXPECT_EQ(p->getUserDefaultText(DefaultKeys::startupPatchPath, "", true), "/override.klvm");
    EXPECT_EQ(p->getUserDefaultValue(DefaultKeys::startupPatchPath, 9, true), 0);

    // Saving another key rewrites the whole file, which is where an override could leak out. The
    // stored path must be written back in its place.
    ASSERT_TRUE(p->updateUserDefaultValue(DefaultKeys::zoomLevel, 120));
    const auto written = slurp(file());
    EXPECT_EQ(written.find("override"), std::string::npos);
    EXPECT_NE(written.find("/stored.klvm"), std::string::npos);
    EXPECT_EQ(make()->getUserDefaultText(DefaultKeys::startupPatchPath, "", false), "/stored.klvm");
}

TEST_F(UserDefaults, FailuresAreReportedAndLeaveTheFileWhole)
{
    auto p = make();
    ASSERT_TRUE(p->updateUserDefaultValue(DefaultKeys::zoomLevel, 130));
    const auto before = slurp(file());

    // Writes larger than a few bytes fail: the replacement file cannot be completed.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. It applies to
    // the whole process, so it is restored before any check that might print to a file.
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    const bool saved = p->updateUserDefault(DefaultKeys::lastSavedPath, std::string(200, 'p'), 1);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    ASSERT_EQ(titles(), std::vector<std::string>{"Defaults Not Saved"});
    EXPECT_EQ(reports[0].second, "Unable to write defaults file '" + file().string() + "'.");
    // The old file is unchanged and is the sole entry in the directory, so the incomplete
    // replacement must have been removed.
    EXPECT_EQ(slurp(file()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    // The value stays set in memory.
    EXPECT_EQ(p->getUserDefaultText(DefaultKeys::lastSavedPath, "", false), std::string(200, 'p'));

    // A user directory that cannot be created.
    spit(dir.path / "plainfile", "x");
    reports.clear();
    // A regular file stands where a parent folder is needed, so creating the directory fails.
    // Construction and update together must give a single report.
    auto blocked = make(dir.path / "plainfile" / "sub");
    EXPECT_FALSE(blocked->updateUserDefaultValue(DefaultKeys::zoomLevel, 1));
    ASSERT_EQ(titles(), std::vector<std::string>{"UserDefaults"});
    EXPECT_FALSE(reports[0].second.empty());
}
} // namespace

namespace
{
TEST_F(UserDefaults, AFailingExistenceTestIsRaisedOutsideUpdates)
{
    // With its suffix the name exceeds the 255 bytes that Linux file systems commonly allow, so
    // the existence test itself fails instead of answering "not there". The constructor lets that
    // error through as an exception.
    const std::string longProduct(300, 'K'); // the file name is longer than the system allows
    auto build = [&]
    { return DefaultsProvider(DefaultsProvider::keyNameFor, nullptr, dir.path, longProduct); };
    EXPECT_THROW(build(), fs::filesystem_error);
}
} // namespace
