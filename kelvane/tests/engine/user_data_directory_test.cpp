// The choice of the user-data directory: the portable folder above the plug-in, the documents
// folder variants, the data folder, a new portable folder (never in a plug-in folder or bundle),
// and the failure path, on a file system in memory and on a sandbox on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "engine_test_support.h"
#include "browser/BrowserDB.h"
#include "utils/Logging.h"

using namespace klvn;
using infrastructure::findUserDataDirectory;

namespace
{
namespace fs = std::filesystem;

// One run of the search: an empty result means that no directory was found or could be made, and
// the reports keep the order in which they were delivered.
struct Searched
{
    std::optional<fs::path> result;
    std::vector<std::pair<std::string, std::string>> reports;
};

// The fake is taken by reference because it records what it was asked and what it made; callers
// read those lists after the search has returned.
Searched search(test::FakeUserDataFileSystem& fs)
{
    Searched s;
    s.result = findUserDataDirectory(fs, [&](const std::string& title, const std::string& message)
                                     { s.reports.emplace_back(title, message); });
    return s;
}

// Cases that leave the fake's module, documents and data folders alone still expect results under
// these paths, so the constants have to agree with the defaults of FakeUserDataFileSystem.
const fs::path docs{"/home/user/Documents"};
const fs::path data{"/home/user/.local/share"};
const fs::path beside{"/opt/host/plugins/KelvaneUserData"};
// A module that is not an installed plug-in (a program with the engine built in).
const fs::path tool{"/opt/tools/bin/kelvane-tool"};

// Every row runs on its own fake, and after the row's own expectations two rules are checked for
// all rows: the root is never queried, and an installed plug-in's folder is never written.
TEST(UserDataDirectory, SearchOrder)
{
    // setUp changes a fake that already has its defaults, so a row names only what differs. An
    // expected nullopt stands for failure, and empty reportTitles demand that the search stays
    // silent.
    struct Case
    {
        const char* what;
        std::function<void(test::FakeUserDataFileSystem&)> setUp;
        std::optional<fs::path> expected;
        std::vector<std::string> reportTitles;
    };
    const Case cases[] = {
        {"beside the module beats the documents folder",
         [](auto& f) {
             // All three candidates exist here, so only the order of the search can decide between
             // them.
             f.directories = {beside, docs, docs / "Kelvane"};
         },
         beside,
         {}},
        {"two levels above the module",
         [](auto& f) {
             // From /opt/host/plugins the walk passes /opt/host and finds the folder in /opt; the
             // documents folder exists too but is not reached.
             f.directories = {"/opt/KelvaneUserData", docs};
         },
         "/opt/KelvaneUserData",
         {}},
        {"the closest one wins",
         [](auto& f) {
             f.directories = {"/opt/KelvaneUserData", "/opt/host/KelvaneUserData"};
         },
         "/opt/host/KelvaneUserData",
         {}},
        {"a root folder is never searched",
         [](auto& f) {
             // The walk ends before "/", so this existing folder is passed over and the maker
             // folder is made under the documents folder instead.
             f.directories = {"/KelvaneUserData", docs};
         },
         docs / "Grellis Synth Team" / "Kelvane",
         {}},
        {"documents/Kelvane beats the maker folder",
         [](auto& f) {
             f.directories = {docs, docs / "Kelvane", docs / "Grellis Synth Team" / "Kelvane"};
         },
         docs / "Kelvane",
         {}},
        {"an existing maker folder",
         [](auto& f) {
             f.directories = {docs, docs / "Grellis Synth Team" / "Kelvane"};
         },
         docs / "Grellis Synth Team" / "Kelvane",
         {}},
        {"the maker folder is created when neither exists",
         [](auto& f) { f.directories = {docs}; },
         docs / "Grellis Synth Team" / "Kelvane",
         {}},
        {"a failing query ends the portable search only",
         [](auto& f)
         {
             // The very first query, the one beside the module, fails. The walk does not continue
             // to the folder in /opt, which exists, but the failure is not passed on and the
             // documents folder is still tried.
             f.directories = {"/opt/KelvaneUserData", docs};
             f.failingQueries = {beside};
         },
         docs / "Grellis Synth Team" / "Kelvane",
         {}},
        {"a read-only documents folder gives the data folder",
         [](auto& f)
         {
             // The documents folder exists, but the maker folder cannot be made in it, so the
             // search moves on to the data folder without a report.
             f.directories = {docs};
             f.readOnly = {docs};
         },
         data / "Grellis Synth Team" / "Kelvane",
         {}},
        {"no documents folder gives the data folder, made when missing",
         [](auto& f) { f.documents.reset(); },
         data / "Grellis Synth Team" / "Kelvane",
         {}},
        {"an existing data/Kelvane",
         [](auto& f)
         {
             f.documents.reset();
             f.directories = {data / "Kelvane"};
         },
         data / "Kelvane",
         {}},
        {"a plug-in folder is never written",
         [](auto& f)
         {
             // With both regular places gone, only the folder beside the module remains. The
             // module is an installed plug-in, so that last resort is refused and the failure is
             // reported.
             f.documents.reset();
             f.data.reset();
         },
         std::nullopt,
         {"Unable to make user directory"}},
        {"nor a bundle",
         [](auto& f)
         {
             // The module lies three levels inside the bundle, so the rule has to look at more
             // than its direct parent. The data folder is read-only, which leaves the place beside
             // the module as the only candidate.
             f.module = "/home/u/.vst3/kelvane.vst3/Contents/x86_64-linux/kelvane.so";
             f.documents.reset();
             f.readOnly = {data};
         },
         std::nullopt,
         {"Unable to make user directory"}},
        {"beside a program that is no plug-in, as the last resort",
         [](auto& f)
         {
             // The same lack of regular folders as for the plug-in, but this module may have a
             // folder made beside it. It is the one successful row with a report, since the user
             // would not expect data there.
             f.module = tool;
             f.documents.reset();
             f.data.reset();
         },
         tool.parent_path() / "KelvaneUserData",
         {"Creating default portable directory"}},
        {"an existing portable folder in a bundle is still used",
         [](auto& f)
         {
             // The ban covers making a folder in a bundle, not using one that is already there,
             // and that folder even comes before the documents folder.
             f.module = "/home/u/.vst3/kelvane.vst3/Contents/x86_64-linux/kelvane.so";
             f.directories = {"/home/u/.vst3/kelvane.vst3/Contents/x86_64-linux/KelvaneUserData",
                              docs};
         },
         "/home/u/.vst3/kelvane.vst3/Contents/x86_64-linux/KelvaneUserData",
         {}},
        {"a file named like the portable folder is skipped and cannot be replaced",
         [](auto& f)
         {
             // The plain file is no directory, so the walk goes past it. Later it occupies the
             // name that the last resort needs, and the creation fails although this module is not
             // a plug-in.
             f.module = tool;
             f.files = {tool.parent_path() / "KelvaneUserData"};
             f.documents.reset();
             f.data.reset();
         },
         std::nullopt,
         {"Unable to make user directory"}},
        {"nothing can be made",
         [](auto& f) { f.readOnly = {"/"}; },
         std::nullopt,
         {"Unable to make user directory"}},
    };
    for (const auto& c : cases)
    {
        test::FakeUserDataFileSystem fs;
        c.setUp(fs);
        const auto s = search(fs);
        EXPECT_EQ(s.result, c.expected) << c.what;
        // Titles alone are compared here; the message texts are checked in the next test.
        std::vector<std::string> titles;
        for (const auto& [title, message] : s.reports)
            titles.push_back(title);
        EXPECT_EQ(titles, c.reportTitles) << c.what;
        for (const auto& q : fs.queried)
            EXPECT_NE(q, fs::path("/KelvaneUserData")) << c.what;
        // Rows with the tool as module are left out, because there a folder beside the module is
        // the wanted result.
        if (infrastructure::isInstalledPluginModule(fs.module))
        {
            for (const auto& made : fs.created)
                EXPECT_FALSE(made.string().starts_with(fs.module.parent_path().string()))
                    << c.what << ": " << made;
        }
    }
}

TEST(UserDataDirectory, ReportTextsAndTheFailureLogLine)
{
    test::FakeUserDataFileSystem portable;
    portable.module = tool;
    portable.documents.reset();
    portable.data.reset();
    const auto made = search(portable);
    ASSERT_EQ(made.reports.size(), 1u);
    EXPECT_EQ(made.reports[0].second,
              "Unable to find a user dir, Kelvane created a portable directory at "
              "/opt/tools/bin/KelvaneUserData");

    // The default module is an installed plug-in, and a read-only root also blocks everything
    // below it, so every attempt to make a directory fails.
    test::FakeUserDataFileSystem nothing;
    nothing.readOnly = {"/"};
    const auto failed = search(nothing);
    ASSERT_EQ(failed.reports.size(), 1u);
    EXPECT_EQ(failed.reports[0].second,
              "Both regular and portable methods failed to make a user dir");
    const auto log = getFullLog();
    // The start of the prefix and the message are looked up separately, so whatever the log writes
    // between them does not matter.
    EXPECT_NE(log.find("[warnings | "), std::string::npos);
    EXPECT_NE(log.find("] Unable to determine user directory\n"), std::string::npos);
}

// A failing directory query is absorbed by the search, but without the module path it has no
// starting point, and the error reaches the caller.
TEST(UserDataDirectory, OnlyAMissingModulePathIsRaised)
{
    test::FakeUserDataFileSystem fs;
    fs.moduleFails = true;
    EXPECT_THROW(search(fs), std::system_error);
}

// On disk: a symbolic link is never taken for the portable folder, a real one two levels up is.
TEST(UserDataDirectory, OnDiskLinksAreSkippedAndFoldersAboveFound)
{
    klvn::testing::TempDir sandbox;
    const auto plugins = sandbox.path / "a" / "b" / "plugins";
    fs::create_directories(plugins);
    fs::create_directories(sandbox.path / "elsewhere");
    // The link points to a real directory, so a check that follows links would take it for the
    // portable folder and stop there.
    fs::create_directory_symlink(sandbox.path / "elsewhere", plugins / "KelvaneUserData");
    fs::create_directories(sandbox.path / "a" / "KelvaneUserData");
    fs::create_directories(sandbox.path / "docs");

    // No kelvane.clap is ever written: the path only gives the walk its starting folder.
    infrastructure::PlatformUserDataFileSystem disk(plugins / "kelvane.clap",
                                                    sandbox.path / "docs");
    EXPECT_EQ(disk.directoryState(plugins / "KelvaneUserData"),
              infrastructure::UserDataFileSystem::DirectoryState::notDirectory);
    EXPECT_EQ(findUserDataDirectory(disk, {}), sandbox.path / "a" / "KelvaneUserData");

    // Without it the documents folder is used, and the maker folder made there.
    fs::remove_all(sandbox.path / "a" / "KelvaneUserData");
    const auto made = findUserDataDirectory(disk, {});
    EXPECT_EQ(made, sandbox.path / "docs" / "Grellis Synth Team" / "Kelvane");
    // The returned path must exist by the time the search returns, not merely be named.
    EXPECT_TRUE(fs::is_directory(*made));
}

// A plug-in folder that cannot be written changes nothing: the user's folder is found elsewhere.
TEST(UserDataDirectory, OnDiskAReadOnlyPluginFolder)
{
    // Root can write in spite of the permission bits, so the documents folder would accept the
    // maker folder and the expectation below would not hold.
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind the superuser";
    klvn::testing::TempDir sandbox;
    const auto plugins = sandbox.path / "plugins";
    fs::create_directories(plugins);
    fs::create_directories(sandbox.path / "docs");
    // Read and execute without write: the folder can be entered and listed, but nothing can be
    // made in it.
    fs::permissions(sandbox.path / "docs", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(plugins, fs::perms::owner_read | fs::perms::owner_exec);

    infrastructure::PlatformUserDataFileSystem disk(plugins / "kelvane.clap", sandbox.path / "docs",
                                                    {}, sandbox.path / "data");
    std::vector<std::string> titles;
    const auto found = findUserDataDirectory(disk, [&](const std::string& title, const std::string&)
                                             { titles.push_back(title); });
    // The data folder did not exist before, so the search makes the whole path down to the maker
    // folder.
    EXPECT_EQ(found, sandbox.path / "data" / "Grellis Synth Team" / "Kelvane");
    EXPECT_EQ(titles, std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(plugins));
    // The permissions come back before the sandbox is removed. The checks above are all EXPECT, so
    // a failed one still reaches these lines.
    fs::permissions(sandbox.path / "docs", fs::perms::owner_all);
    fs::permissions(plugins, fs::perms::owner_all);
}

TEST(UserDataDirectory, AnEngineWithoutOneUsesTheTemporaryFolderAndSaysSo)
{
    klvn::testing::TempDir sandbox;
    // The client outlives the engine, whose serialization thread delivers to it until it stops.
    test::RecordingClient client;
    auto fake = std::make_shared<test::FakeUserDataFileSystem>();
    // Nothing can be made anywhere, which leaves the engine with the temporary folder; pointing
    // that at the sandbox keeps its files out of the real one.
    fake->readOnly = {"/"};
    fake->temporary = sandbox.path;
    auto services = messaging::client::makeEngineServices();
    services.options.userDataFileSystem = fake;
    engine::Engine e(std::move(services));

    EXPECT_EQ(e.browserDB->userDirectory, sandbox.path);
    EXPECT_EQ(e.defaultsProvider->defaultsFile().parent_path(), sandbox.path);

    // The client registers only after the engine is built, so reports raised during construction
    // must be kept until someone can receive them.
    e.messageController->registerClient(client.receiver());
    // Delivery happens on another thread, hence the wait. It is an ASSERT because the second
    // report is indexed below.
    ASSERT_TRUE(client.waitForCount(test::reportId, 2));
    EXPECT_EQ(
        test::reportTitles(client),
        (std::vector<std::string>{"Unable to make user directory", "Cannot create documents dir"}));
    const auto reports = client.withId(test::reportId);
    // The text sits third in the report's array and names the folder really in use.
    EXPECT_EQ(reports[1].object.get_array().at(2).get_string(),
              "Unable to create documents directory. Using " + sandbox.path.string());
    // The client goes before the engine, whose serialization thread may still be sending.
    e.messageController->unregisterClient();
}
} // namespace
