// The browser façade: user folders, classification by extension, container listings, the device
// list, folder listings and stepping.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "browser/BrowserDB.h"
#include "../support/gig_fixture.h"
#include "browser_test_support.h"
#include "sample/compound/CompoundListing.h"

using namespace klvn;
using namespace klvn::test;
namespace fs = std::filesystem;
using browser::Browser;
using sample::compound::CompoundElement;

namespace
{
// Depends on what the machine has installed, so the test that uses it skips itself when the file
// is absent.
const fs::path generalMidiFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

struct BrowserFolders : ::testing::Test, BrowserFixture
{
    // Title and text of each error the Browser reports, in order of arrival.
    std::vector<std::pair<std::string, std::string>> reports;
    // The fixture base is constructed before this member, so its folder and controller are ready
    // for use here.
    std::unique_ptr<browser::BrowserDB> database{
        std::make_unique<browser::BrowserDB>(folder.path, controller())};

    // The Browser works on the fixture's database and its callback holds `this`, so it must be
    // destroyed before the fixture. Keeping the result in a local variable of the test ensures
    // that.
    std::unique_ptr<Browser> make(const fs::path& userDirectory)
    {
        return std::make_unique<Browser>(*database, *engine->defaultsProvider, userDirectory,
                                         [this](const std::string& t, const std::string& m)
                                         { reports.emplace_back(t, m); });
    }
};
} // namespace

TEST_F(BrowserFolders, AFreshDirectoryGetsTheUserFoldersAndExistingOnesStay)
{
    const auto user = folder.path / "user";
    // Creates "Themes" in advance with a file in it, so the set-up has to cope with a folder that
    // exists and must leave its content alone.
    writeFile(user / "Themes" / "mine.json", "{}");
    auto b = make(user);
    for (const char* name : {"Patches", "Themes", "Modulator Presets", "FX Presets"})
        EXPECT_TRUE(fs::is_directory(user / name)) << name;
    EXPECT_TRUE(fs::exists(user / "Themes" / "mine.json"));
    EXPECT_EQ(b->patchesDirectory, user / "Patches");
    // Both kinds of FX preset share one folder, which is why four names cover five directory
    // members.
    EXPECT_EQ(b->fxPresetsDirectory, b->partFxPresetsDirectory);
    EXPECT_TRUE(reports.empty());
}

TEST_F(BrowserFolders, AFileInTheWayIsReportedOnceAndLeavesItsFolderEmpty)
{
    const auto user = folder.path / "user";
    // A plain file has the name that the folder needs, so creating the directory fails.
    writeFile(user / "Patches", "a plain file");
    auto b = make(user);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "Unable to create Patches directory");
    EXPECT_FALSE(reports[0].second.empty());
    // An empty path marks the folder that could not be made. The failure stays with that one
    // folder: the themes directory below is set as usual.
    EXPECT_TRUE(b->patchesDirectory.empty());
    EXPECT_EQ(b->themesDirectory, user / "Themes");
}

TEST(BrowserClassification, ExtensionsDecideWhatLoads)
{
    struct Case
    {
        const char* name;
        bool single, multi, own;
    };
    // The flags are single sample, multi-sample and the program's own format; a file has at most
    // one of them. Case does not matter, and only the last extension counts, so "kick.wav.bak"
    // does not load. ".wav" is a name that starts with a dot and has no extension in
    // std::filesystem.
    const Case cases[] = {
        {"kick.WAV", true, false, false},      {"pad.Aiff", true, false, false},
        {"a.opus", true, false, false},        {"set.SFZ", false, true, false},
        {"x.multisample", false, true, false}, {"y.akp", false, true, false},
        {"song.klp", false, false, true},      {"multi.KLM", false, false, true},
        {"kick.wav.bak", false, false, false}, {"readme.txt", false, false, false},
        {"noextension", false, false, false},  {".wav", false, false, false},
    };
    for (const auto& c : cases)
    {
        const fs::path p = fs::path("/lib") / c.name;
        EXPECT_EQ(Browser::isLoadableSingleSample(p), c.single) << c.name;
        EXPECT_EQ(Browser::isLoadableMultiSample(p), c.multi) << c.name;
        EXPECT_EQ(Browser::isLoadableKlvnFile(p), c.own) << c.name;
        // The combined checks must be exactly the union of the separate ones, so each row of the
        // table tests them as well.
        EXPECT_EQ(Browser::isLoadableSingleOrMultiSample(p), c.single || c.multi) << c.name;
        EXPECT_EQ(Browser::isLoadableFile(p), c.single || c.multi || c.own) << c.name;
    }
}

TEST(BrowserListing, FilesOfAFolderSortByLowerCasedNameAndSteppingWraps)
{
    klvn::testing::TempDir dir;
    for (const char* name : {"b.wav", "A.wav", "c.WAV", "d.txt", "ab.wav"})
        writeFile(dir.path / name, "x");
    // A directory whose name ends in the wanted extension must not be listed as a file.
    fs::create_directories(dir.path / "e.wav");
    const auto listed = Browser::listFilesWithExtension(dir.path, ".wav");
    // The order comes from the lower-cased names, while the paths returned keep their case.
    // "a.wav" goes before "ab.wav" because '.' sorts before 'b'.
    const std::vector<fs::path> expected{dir.path / "A.wav", dir.path / "ab.wav",
                                         dir.path / "b.wav", dir.path / "c.WAV"};
    EXPECT_EQ(listed, expected);
    // An empty path, a file in place of a folder and a missing folder each give an empty list and
    // no exception.
    EXPECT_TRUE(Browser::listFilesWithExtension("", ".wav").empty());
    EXPECT_TRUE(Browser::listFilesWithExtension(dir.path / "b.wav", ".wav").empty());
    EXPECT_TRUE(Browser::listFilesWithExtension(dir.path / "none", ".wav").empty());

    const std::vector<fs::path> abc{"a", "b", "c"};
    struct Step
    {
        const char* from;
        int direction;
        std::optional<fs::path> to;
    };
    // Only the sign of the direction counts: -5 from "b" moves one back to "a". An entry that is
    // not in the list enters at the end when going back and at the start when going forward.
    // Direction 0 gives nothing.
    const Step steps[] = {{"c", 1, "a"},  {"a", -1, "c"}, {"b", 1, "c"},         {"b", -5, "a"},
                          {"z", -1, "c"}, {"z", 1, "a"},  {"a", 0, std::nullopt}};
    for (const auto& s : steps)
        EXPECT_EQ(Browser::nextInList(abc, s.from, s.direction), s.to) << s.from << s.direction;
    // With a single entry the wrap would lead back to the same file, so there is nothing to step
    // to.
    EXPECT_EQ(Browser::nextInList({"a"}, "a", 1), std::nullopt);
}

TEST_F(BrowserFolders, TheDeviceListHoldsRootsThenUserPatchesThenLocations)
{
    auto b = make(folder.path / "user");
    // The file-system roots ("/", the home folder, mounted volumes) come before every favourite.
    const auto roots = browser::osRootPaths();
    const auto n = roots.size();
    auto devices = b->getRootPathsForDeviceView();
    // No location is stored yet, so the one entry after the roots is the user's patches folder.
    ASSERT_EQ(devices.size(), n + 1);
    EXPECT_EQ(devices[0].path, fs::path("/"));
    for (std::size_t i = 0; i < n; ++i)
    {
        EXPECT_FALSE(devices[i].isUserLocation);
        EXPECT_EQ(devices[i].path, roots[i].first);
        EXPECT_EQ(devices[i].name, roots[i].second);
    }
    EXPECT_TRUE(devices[n].isUserLocation);
    EXPECT_EQ(devices[n].name, "User Patches");
    EXPECT_EQ(devices[n].path, folder.path / "user" / "Patches");

    // A read that met the writer's set-up holding the lock asks the editor to read again.
    database->waitUntilIdle();
    takeMessages();
    // The folder is never created on disk: a location is stored and listed whether or not it
    // exists.
    b->addBrowserLocation(folder.path / "Drum Kits", false);
    database->waitUntilIdle();
    devices = b->getRootPathsForDeviceView();
    ASSERT_EQ(devices.size(), n + 2);
    // A stored location is named by its full path, so that two "Drum Kits" stay apart.
    EXPECT_EQ(devices[n + 1].name, (folder.path / "Drum Kits").string());
    EXPECT_TRUE(devices[n + 1].isUserLocation);
    // The editor is told to refresh after the row is written.
    EXPECT_EQ(payloadsWithId(takeMessages(), 104).size(), 1u);

    b->removeBrowserLocation(folder.path / "Drum Kits");
    database->waitUntilIdle();
    // The removal must reach the stored row, since the list is read again from the database: back
    // to the roots and the user patches.
    EXPECT_EQ(b->getRootPathsForDeviceView().size(), n + 1);
}

TEST(ContainerListing, PresetsSortNaturallyCaseSensitivelyThenByBankAndNumber)
{
    using K = sample::compound::PresetSortKey;
    // The fields are name, bank and preset number. Digits compare as numbers, so "Piano 2"
    // precedes "Piano 10", and upper case sorts before lower case, which puts "piano 3" last
    // although 3 is less than 10. Equal names fall back to the bank and then the number: 0/2, 0/5,
    // 1/0.
    std::vector<K> keys{{"piano 3", 0, 0}, {"Piano 10", 0, 0}, {"Piano 2", 0, 0},
                        {"Organ", 1, 0},   {"Organ", 0, 5},    {"Organ", 0, 2}};
    std::stable_sort(keys.begin(), keys.end(), sample::compound::presetListOrder);
    std::vector<std::string> order;
    for (const auto& k : keys)
        order.push_back(k.name + "/" + std::to_string(k.bank) + "/" +
                        std::to_string(k.presetNumber));
    EXPECT_EQ(order, (std::vector<std::string>{"Organ/0/2", "Organ/0/5", "Organ/1/0", "Piano 2/0/0",
                                               "Piano 10/0/0", "piano 3/0/0"}));
}

TEST_F(BrowserFolders, AnSF2ListsItsPresetsThenItsSamples)
{
    if (!fs::exists(generalMidiFont))
        GTEST_SKIP() << "the General MIDI SoundFont is not installed";
    auto b = make(folder.path / "user");
    const auto items = b->expandForBrowser(generalMidiFont);
    // Listed directly as well, so that the number of presets tells where the samples must begin in
    // the combined list.
    const auto presets = sample::compound::listSF2Presets(generalMidiFont);
    ASSERT_GT(presets.size(), 100u);
    ASSERT_GT(items.size(), presets.size());
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ(items[i].type, CompoundElement::INSTRUMENT);
        EXPECT_EQ(items[i].addr.type, 1);
        EXPECT_GE(items[i].addr.preset, 0);
    }
    EXPECT_EQ(items[presets.size()].type, CompoundElement::SAMPLE);
    EXPECT_EQ(items[presets.size()].addr.region, 0);
    // Sample regions count from 0 in their own numbering. With 3 presets and 5 samples, for
    // example, there are 8 items and the last region is 8 - 3 - 1 = 4.
    EXPECT_EQ(items.back().addr.region, static_cast<int>(items.size() - presets.size() - 1));
    EXPECT_EQ(b->multiPresetSF2Contents(generalMidiFont), presets);
}

TEST_F(BrowserFolders, UnreadableContainersGiveOneErrorItemAndOtherFilesNothing)
{
    auto b = make(folder.path / "user");
    writeFile(folder.path / "broken.sf2", "RIFF but not really");
    writeFile(folder.path / "broken.gig", "not a gig");
    writeFile(folder.path / "notes.txt", "text");
    const auto sf2 = b->expandForBrowser(folder.path / "broken.sf2");
    ASSERT_EQ(sf2.size(), 2u); // presets and samples each fail
    EXPECT_EQ(sf2[0].type, CompoundElement::ERROR);
    EXPECT_EQ(sf2[0].name, "Error loading SF2 file");
    EXPECT_FALSE(sf2[0].emsg.empty());
    // The preset list has no error item of its own: a font that cannot be read gives an empty list
    // here.
    EXPECT_TRUE(b->multiPresetSF2Contents(folder.path / "broken.sf2").empty());
    const auto gig = b->expandForBrowser(folder.path / "broken.gig");
    // One error for the whole file, unlike the SF2 above, which fails once for each of its two
    // listings.
    ASSERT_EQ(gig.size(), 1u);
    EXPECT_EQ(gig[0].type, CompoundElement::ERROR);
    EXPECT_TRUE(b->expandForBrowser(folder.path / "notes.txt").empty());
    // The extension is a known container type, but a missing archive gives no item at all, not
    // even an error.
    EXPECT_TRUE(b->expandForBrowser(folder.path / "missing.multisample").empty());
}

// Part and multi files list through the patch reader that the client layer installs when it
// builds the engine's services (the fixture's engine was built so).
TEST_F(BrowserFolders, PartAndMultiFilesListThroughThePatchReader)
{
    // The extension sends the file to the patch reader, and its content is no patch, so the
    // reader's failure must come back as an item and not as an exception.
    writeFile(folder.path / "notes.klp", "just some text");
    const auto listed = make(folder.path / "user")->expandForBrowser(folder.path / "notes.klp");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].type, CompoundElement::ERROR);
    EXPECT_EQ(listed[0].name, "Unable to read file");
}

TEST(ContainerListing, GigInstrumentsThenSamplesWithTheirNames)
{
    klvn::testing::TempDir dir;
    const auto p = dir.path / "made.gig";
    // Writes two instruments, the second without a name, and a sample called "hit".
    writeMonoGig(p, "hit", 4, {"Lead", ""});
    const auto items = sample::compound::listGIGContents(p);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].type, CompoundElement::INSTRUMENT);
    EXPECT_EQ(items[0].name, "Lead");
    EXPECT_EQ(items[0].addr.preset, 0);
    EXPECT_EQ(items[0].addr.type, 8);
    // An empty name is passed on as it is. Leaving the item out would make positions and preset
    // numbers drift apart.
    EXPECT_EQ(items[1].name, "");
    EXPECT_EQ(items[1].addr.preset, 1);
    EXPECT_EQ(items.back().type, CompoundElement::SAMPLE);
    EXPECT_EQ(items.back().name, "hit");
    EXPECT_EQ(items.back().addr.region, 0);
}

TEST(ContainerListing, MultisampleArchivesListTheirAudioEntriesByIndex)
{
    klvn::testing::TempDir dir;
    const auto p = dir.path / "kit.multisample";
    {
        int error = 0;
        zip_t* archive = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        for (const char* name : {"multisample.xml", "samples/a.wav", "b.txt", "C.FLAC"})
        {
            // The final 0 tells libzip not to free the buffer, which is a string literal. libzip
            // reads the data only at zip_close(), so a buffer used here has to live until then.
            auto* source = zip_source_buffer(archive, "x", 1, 0);
            zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
        }
        // The archive is written to disk at this point, so the listing has to come after it.
        ASSERT_EQ(zip_close(archive), 0);
    }
    const auto items = sample::compound::listMultisampleContents(p);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "samples/a.wav");
    // The region is the entry's index in the archive, not its place in the list: the XML file is
    // 0, "samples/a.wav" 1, "b.txt" 2 and "C.FLAC" 3.
    EXPECT_EQ(items[0].addr.region, 1);
    EXPECT_EQ(items[0].addr.type, 7);
    // A fixed text takes the place of a digest for entries inside an archive.
    EXPECT_EQ(items[0].addr.md5sum, "no-md5-for-multisample");
    EXPECT_EQ(items[1].name, "C.FLAC");
    EXPECT_EQ(items[1].addr.region, 3);
}

// An SFZ lists itself first, then each existing sample file its regions and groups name, once
// and in path order: backslashes and ".." resolve, missing files and other headers' samples drop.
TEST(ContainerListing, AnSfzListsItselfThenEachExistingSampleOnce)
{
    klvn::testing::TempDir dir;
    fs::create_directories(dir.path / "sub");
    // "ctl.wav" exists on disk, so its absence from the list can only be due to the <control>
    // header that names it.
    for (const char* name : {"s1.wav", "sub/x.FLAC", "sub/y.ogg", "g.wav", "ctl.wav"})
        writeFile(dir.path / name, "any bytes");
    // "s1.wav" is named twice, once by way of "sub/..", so the paths have to be normalised before
    // duplicates are dropped.
    writeFile(dir.path / "Grand Piano.sfz", "<control> sample=ctl.wav\n"
                                            "<group> sample=g.wav\n"
                                            "<region> sample=sub/../s1.wav\n"
                                            "<region> sample=s1.wav\n"
                                            "<region> sample=missing.wav\n"
                                            "<region> sample=sub\\x.FLAC\n"
                                            "<region> sample=sub/y.ogg\n");
    const auto items = sample::compound::listSFZContents(dir.path / "Grand Piano.sfz");
    // The instrument itself plus four samples. Of the seven sample lines, the control one, one of
    // the two for "s1.wav" and the missing file add nothing.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].type, CompoundElement::INSTRUMENT);
    EXPECT_EQ(items[0].name, "Grand Piano");
    EXPECT_EQ(items[0].addr.type, 2);
    // Each path comes with the address type expected for it: 3 for the FLAC file, in spite of its
    // upper-case extension, and 0 for the WAV and Ogg files.
    const std::vector<std::pair<fs::path, std::int32_t>> expected{{dir.path / "g.wav", 0},
                                                                  {dir.path / "s1.wav", 0},
                                                                  {dir.path / "sub" / "x.FLAC", 3},
                                                                  {dir.path / "sub" / "y.ogg", 0}};
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        // Item 0 is the SFZ's own entry, so sample i stands at position i + 1.
        EXPECT_EQ(items[i + 1].type, CompoundElement::SAMPLE);
        EXPECT_EQ(items[i + 1].addr.path, expected[i].first);
        EXPECT_EQ(items[i + 1].name, expected[i].first.filename().string());
        EXPECT_EQ(items[i + 1].addr.type, expected[i].second);
    }
    // A file that cannot be read lists only its instrument item.
    EXPECT_EQ(sample::compound::listSFZContents(dir.path / "absent.sfz").size(), 1u);
}
