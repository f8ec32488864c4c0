// The browser pane's location list without a window: the roots in front of the favourites, the
// row arithmetic of each source, what a press and each menu item do, the header's backlog text,
// the preview settings read from the user defaults, and the pane's sends read back from the
// engine's queue as the engine decodes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <tao/json/value.hpp>

#include "browser/Browser.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/ClientMessageCodec.h"

#include "browser-ui-model/BrowserPaneModel.h"
#include "editor-responses/EditorSends.h"
#include "browser_ui_test_support.h"
#include "messaging_test_support.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn;
using namespace klvn::ui::app::browser_ui;
using klvn::ui::app::MenuItem;
using klvn::ui::app::RectI;

// A temporary folder that HOME and XDG_CONFIG_HOME point into while the test runs.
struct TempHome : ::testing::Test
{
    // Both folders are made before the variables point at them, since a home folder that does not
    // exist gets no row among the roots.
    TempHome()
    {
        // The process id keeps test programs running side by side apart, and the counter keeps
        // apart the fixtures built within one process.
        static int serial = 0;
        root = fs::temp_directory_path() / ("kelvane-browser-ui-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(serial++));
        fs::create_directories(root / "home" / ".config");
        keep("HOME", (root / "home").string());
        keep("XDG_CONFIG_HOME", (root / "home" / ".config").string());
    }
    // Puts the environment back before the folder goes, so that later tests in this process do not
    // see a HOME that no longer exists.
    ~TempHome() override
    {
        // A variable that was unset before the test is unset again; setting it to an empty string
        // would not be the same thing.
        for (const auto& [name, value] : saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        // With an error code, remove_all reports a failed deletion without throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Records the variable's present value, then overwrites it. Call it once per name: the
    // destructor restores in the order of saving, so a second call for one name would leave the
    // first call's value behind.
    void keep(const std::string& name, const std::string& value)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may stop being valid once the variable changes.
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    fs::path root;
    // Holds each variable's name and its value before the test, with nullopt for one that was not
    // set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Reduces the roots to their names for a short comparison, after checking that the path beside
// each name is the same text, so comparing names compares paths too.
std::vector<std::string> texts(const std::vector<std::pair<fs::path, std::string>>& roots)
{
    std::vector<std::string> out;
    for (const auto& [path, name] : roots)
    {
        EXPECT_EQ(path.string(), name); // a root is named by its path
        out.push_back(name);
    }
    return out;
}

// The folders are created out of name order, and among them lie entries that must not become rows:
// a plain file and two links that lead to no directory.
TEST_F(TempHome, RootsAreTheFileSystemTheHomeFolderThenEachMountedVolumeInNameOrder)
{
    const auto media = root / "media" / "user";
    fs::create_directories(media / "USB B");
    fs::create_directories(media / "Card A");
    std::ofstream(media / "not a volume.txt") << "x";
    // The two links fail differently when followed: the first leads to a missing target, while the
    // second points at itself and makes the lookup end in an error.
    fs::create_symlink(root / "nowhere", media / "dangling");
    fs::create_symlink(media / "loop", media / "loop");
    fs::create_directories(root / "mnt" / "backup");
    const auto home = (root / "home").string();

    // The media folder is passed twice and one folder does not exist, yet each volume is expected
    // once and the missing folder adds nothing.
    EXPECT_EQ(
        texts(browser::osRootPathsFrom(root / "home",
                                       {media, root / "run-media-missing", root / "mnt", media})),
        (std::vector<std::string>{"/", home, (media / "Card A").string(),
                                  (media / "USB B").string(), (root / "mnt" / "backup").string()}));
    // A home folder that is not there, or is the root itself, adds no second row.
    EXPECT_EQ(texts(browser::osRootPathsFrom(root / "gone", {})), (std::vector<std::string>{"/"}));
    EXPECT_EQ(texts(browser::osRootPathsFrom("/", {})), (std::vector<std::string>{"/"}));
    // The system's own list starts with "/" and the HOME of this process.
    const auto system = browser::osRootPaths();
    // What is mounted differs between machines, so only the first two entries are checked; this
    // assertion guards the indexing below.
    ASSERT_GE(system.size(), 2u);
    EXPECT_EQ(system[0].second, "/");
    EXPECT_EQ(system[1].second, home);
}

// Entries hold a kind (0 for a root, 1 for a favourite), a name and a path. Indices 0 and 1 are
// roots and 2 to 4 favourites, the order the row arithmetic relies on.
std::vector<LocationEntry> twoDrivesAndFavorites()
{
    return {{0, "/", "/"},
            {0, "/home/u", "/home/u"},
            {1, "User Patches", "/home/u/Documents/Patches"},
            {1, "/data/kits", "/data/kits"},
            {1, "/data/loops", "/data/loops"}};
}

// Checks the mapping from row to location index and back. With two roots, row 0 of source 2 is
// index 0 + 2 = 2, and index 2 maps back to row 0; under source 0, row and index are equal.
TEST(LocationRows, EachSourceCountsItsRowsAndFavoritesStartAfterTheRoots)
{
    const auto locations = twoDrivesAndFavorites();
    struct Case
    {
        int source;
        std::optional<std::string> text;
        std::vector<int> indices; // the location index of each shown row
    };
    // A source outside 0 to 2 has neither a label nor rows.
    const Case cases[] = {{0, "ALL", {0, 1, 2, 3, 4}},
                          {1, "OS", {0, 1}},
                          {2, "FAVS", {2, 3, 4}},
                          {3, std::nullopt, {}},
                          {-1, std::nullopt, {}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(sourceText(c.source), c.text);
        // The count must match before the loop asks for rows, otherwise the lookups would run on
        // rows the source does not have.
        ASSERT_EQ(locationRowCount(locations, c.source), c.indices.size());
        for (std::uint32_t row = 0; row < c.indices.size(); ++row)
        {
            EXPECT_EQ(locationIndexForRow(locations, c.source, row), c.indices[row]);
            EXPECT_EQ(rowForLocationIndex(locations, c.source, c.indices[row]),
                      static_cast<int>(row));
        }
    }
    EXPECT_EQ(leadingRoots(locations), 2u);
    EXPECT_EQ(leadingRoots({}), 0u);
    EXPECT_EQ(locationRowCount({}, 0), 0u);
}

// Uses the roots of the machine running the test, so their number is not fixed; the expectations
// are stated relative to it.
TEST_F(TempHome, TheEnginesListHasEveryRootBeforeUserPatchesAndTheStoredLocations)
{
    // The browser's device list as the pane receives it: roots first, so that the arithmetic
    // above holds.
    std::vector<LocationEntry> locations;
    for (const auto& [path, name] : browser::osRootPaths())
        locations.push_back({0, name, path});
    locations.push_back({1, "User Patches", root / "Patches"});
    const auto roots = leadingRoots(locations);
    // Every entry but the last is a root, so the count of leading roots is also the index of the
    // first favourite.
    EXPECT_EQ(roots, locations.size() - 1);
    EXPECT_EQ(locationIndexForRow(locations, sourceFavorites, 0), static_cast<int>(roots));
    EXPECT_EQ(locations[locationIndexForRow(locations, sourceFavorites, 0)].name, "User Patches");
}

// The index passed in is a place in the whole list, while selectRow is a row within the source:
// index 2 gives row 0 under source 2 but row 2 under source 0. A popup press selects nothing,
// shown by -1 and an empty path. Index 5 is the first past the end, and an index outside the list
// yields None even when a popup is asked for.
TEST(LocationRows, APressShowsTheLocationOrTheMenuAndIgnoresRowsOutsideTheList)
{
    const auto locations = twoDrivesAndFavorites();
    using A = RowPress::Action;
    struct Case
    {
        int source, index;
        bool popup;
        A action;
        fs::path path;
        int selectRow;
    };
    const Case cases[] = {
        // Under "FAVS" on a machine with two drives the first row is "User Patches".
        {2, 2, false, A::ShowLocation, "/home/u/Documents/Patches", 0},
        {0, 2, false, A::ShowLocation, "/home/u/Documents/Patches", 2},
        {1, 1, false, A::ShowLocation, "/home/u", 1},
        {2, 4, true, A::ShowPopup, {}, -1},
        {0, 0, true, A::ShowPopup, {}, -1},
        {0, 5, false, A::None, {}, -1},
        {0, -1, true, A::None, {}, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.source) + "/" + std::to_string(c.index));
        const auto press = decideRowPress(locations, c.source, c.index, c.popup);
        EXPECT_EQ(press.action, c.action);
        EXPECT_EQ(press.path, c.path);
        EXPECT_EQ(press.selectRow, c.selectRow);
    }
}

// Rectangles are x, y, width, height. In the pane, the selector ends at 40 and the devices start
// at 43; they end at 499 and the footer starts at 501, leaving 2 below it. The devices thus get
// the height less 44: 500 gives 456, while 30 would give -14 and is held at 0.
TEST(LocationRows, PaneAndDevicesBoundsLeaveTheirGapsAndNeverGoNegative)
{
    const auto pane = paneLayout({2, 22, 300, 500});
    EXPECT_EQ(pane.selector, (RectI{2, 22, 300, 18}));
    EXPECT_EQ(pane.devices, (RectI{2, 43, 300, 456}));
    EXPECT_EQ(pane.footer, (RectI{2, 501, 300, 19}));
    EXPECT_EQ(paneLayout({0, 0, 100, 30}).devices, (RectI{0, 21, 100, 0}));
    // The file list takes what the drive area and divider leave: 456 - 170 - 8 = 278. A height of
    // 100 is less than 178, so the list's height is held at 0.
    const auto devices = devicesLayout({0, 0, 300, 456});
    EXPECT_EQ(devices.driveArea, (RectI{0, 0, 300, 170}));
    EXPECT_EQ(devices.divider, (RectI{0, 170, 300, 8}));
    EXPECT_EQ(devices.fileList, (RectI{0, 178, 300, 278}));
    EXPECT_EQ(devicesLayout({0, 0, 300, 100}).fileList, (RectI{0, 178, 300, 0}));
}

// Hovering and selecting give the same background; only selection raises the text colour, and it
// does so whether or not the row is hovered.
TEST(LocationRows, ASelectedRowOutranksAHoveredOne)
{
    const struct
    {
        bool selected, hovered;
        RowColours colours;
    } cases[] = {{false, false, {"", "generic_content_medium"}},
                 {false, true, {"bg_3", "generic_content_medium"}},
                 {true, false, {"bg_3", "generic_content_high"}},
                 {true, true, {"bg_3", "generic_content_high"}}};
    for (const auto& c : cases)
        EXPECT_EQ(locationRowColours(c.selected, c.hovered), c.colours) << c.selected << c.hovered;
}

TEST(LocationRows, EveryRowsMenuOffersRemoveRevealAndAdd)
{
    using Item = MenuItem<LocationMenuId>;
    // The whole menu is compared, so the order of items and the separators count. The entry is a
    // root, which gets the Remove item just as a favourite does.
    EXPECT_EQ(
        locationMenu({0, "/", "/"}),
        (std::vector<Item>{Item::sectionHeader("/"), Item::separator(),
                           Item::item("Remove '/' from Favorites", LocationMenuId::RemoveFavorite),
                           Item::item("Reveal '/'...", LocationMenuId::Reveal), Item::separator(),
                           Item::item("Add Favorite...", LocationMenuId::AddFavorite)}));
}

TEST_F(TempHome, RevealShowsTheLocationOrItsParentWhenTheFolderIsGone)
{
    const auto kits = root / "kits";
    fs::create_directories(kits);
    std::ofstream(root / "file.wav") << "x";
    EXPECT_EQ(revealFolderFor(kits), kits);
    EXPECT_EQ(revealFolderFor(root / "deleted"), root);
    EXPECT_EQ(revealFolderFor(root / "file.wav"), root);
    // Only one step up is taken and the result is not checked to be a folder: the parent returned
    // here is a plain file.
    EXPECT_EQ(revealFolderFor(root / "file.wav" / "below"), root / "file.wav");
}

// Paths are matched by whole components and by case: "/data/abc" is under neither "/data/a" nor
// "/data/ab", and "/Data" is not "/data". A trailing slash on a location makes no difference. Of
// two locations with the same path the later wins, so "/data/a/x" gives 4, not 1.
TEST(LocationRows, ADirectoryIsShownUnderTheDeepestLocationThatHoldsIt)
{
    const std::vector<LocationEntry> locations{{0, "/", "/"},
                                               {1, "a", "/data/a"},
                                               {1, "a/b", "/data/a/b/"},
                                               {1, "ab", "/data/ab"},
                                               {1, "a again", "/data/a"}};
    struct Case
    {
        fs::path path;
        std::optional<std::size_t> location;
    };
    const Case cases[] = {{"/data/a/b/c", 2}, {"/data/a/b", 2}, {"/data/a/x", 4},
                          {"/data/ab/x", 3},  {"/data/abc", 0}, {"/elsewhere", 0},
                          {"/Data/a/b/c", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(containingLocation(locations, c.path), c.location) << c.path;
    // Without a "/" entry in the list, a path can lie under no location at all.
    EXPECT_EQ(containingLocation({{1, "a", "/data/a"}}, "/data/b"), std::nullopt);
    EXPECT_EQ(containingLocation({}, "/data"), std::nullopt);
}

TEST_F(TempHome, OnlyAnExistingDirectoryIsRestored)
{
    fs::create_directories(root / "kits");
    std::ofstream(root / "file.wav") << "x";
    EXPECT_EQ(restorableDirectory((root / "kits").string()), root / "kits");
    EXPECT_EQ(restorableDirectory(""), std::nullopt);
    EXPECT_EQ(restorableDirectory((root / "file.wav").string()), std::nullopt);
    EXPECT_EQ(restorableDirectory((root / "gone").string()), std::nullopt);
}

// The steps run on one model and build on each other. A count of -1 leaves the earlier one as it
// was: after (0, 3), the step (5, -1) shows 5 and 3. Then (-1, 0) leaves both at zero, which drops
// the brackets, and the last step (-1, -1) keeps 12 and 0.
TEST(BrowserPaneModel, TheHeaderShowsTheBacklogOnceAWorkerReports)
{
    BrowserPaneModel pane(nullptr);
    EXPECT_EQ(pane.panelName, "Browser");
    const struct
    {
        int scan, write;
        const char* header;
    } steps[] = {{0, 3, "BROWSER (0; 3)"}, {5, -1, "BROWSER (5; 3)"},  {0, -1, "BROWSER (0; 3)"},
                 {-1, 0, "BROWSER"},       {12, 0, "BROWSER (12; 0)"}, {-1, -1, "BROWSER (12; 0)"}};
    for (const auto& s : steps)
    {
        pane.showWorkerStatus(s.scan, s.write);
        EXPECT_EQ(pane.panelName, s.header) << s.scan << "," << s.write;
    }
}

TEST_F(TempHome, PreviewSettingsComeFromTheUserDefaultsWithTheVolumeHeldToFullScale)
{
    using infrastructure::DefaultKeys;
    using infrastructure::DefaultsProvider;
    {
        // Without a defaults provider the model keeps its built-in settings.
        const BrowserPaneModel pane(nullptr);
        EXPECT_TRUE(pane.autoPreview);
        EXPECT_FALSE(pane.autoLoad);
        EXPECT_EQ(pane.previewAmplitude, 1.0f);
        EXPECT_EQ(pane.source, 0);
        EXPECT_EQ(pane.selectedFileRow, -1);
    }
    // The stored volume is a percentage: 40 becomes 0.4, while 250 is held at 1 and -5 at 0.
    const struct
    {
        int stored;
        float amplitude;
    } cases[] = {{40, 0.4f}, {0, 0.0f}, {250, 1.0f}, {-5, 0.0f}, {100, 1.0f}};
    for (const auto& c : cases)
    {
        DefaultsProvider defaults(DefaultsProvider::keyNameFor, nullptr, root / "user", "kelvane");
        ASSERT_TRUE(
            defaults.updateUserDefaultValue(DefaultKeys::browserPreviewAmplitude, c.stored));
        // Both switches are stored as the opposite of their built-in values, so the checks below
        // fail if the stored ones are not read. Any non-zero number, here 7, counts as on.
        ASSERT_TRUE(defaults.updateUserDefaultValue(DefaultKeys::browserAutoPreviewEnabled, 0));
        ASSERT_TRUE(defaults.updateUserDefaultValue(DefaultKeys::browserAutoLoadEnabled, 7));
        const BrowserPaneModel pane(&defaults);
        EXPECT_FLOAT_EQ(pane.previewAmplitude, c.amplitude) << c.stored;
        EXPECT_FALSE(pane.autoPreview);
        EXPECT_TRUE(pane.autoLoad);
    }
}

TEST(BrowserPaneModel, TheSelectorsDataJogsRoundAndHandsTheUsersChoiceToThePane)
{
    BrowserPaneModel pane(nullptr);
    std::vector<int> chosen;
    // The callback has to write the choice back to the pane, because each jog starts from the
    // pane's current source.
    sfData data(&pane,
                [&](int v)
                {
                    chosen.push_back(v);
                    pane.source = v;
                });
    EXPECT_EQ(data.getLabel(), "Function");
    data.jog(-1); // 0 -> 2
    data.jog(1);  // 2 -> 0
    data.jog(1);  // 0 -> 1
    // A value coming from the model neither calls the callback nor changes the pane: the list of
    // choices stays at three and the value stays 1.
    data.setValueFromModel(2);
    EXPECT_EQ(chosen, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(data.getValue(), 1);
    const std::vector<std::string> shown{data.valueToString(0), data.valueToString(1),
                                         data.valueToString(2), data.valueToString(3),
                                         data.valueToString(-1)};
    EXPECT_EQ(shown, (std::vector<std::string>{"ALL", "OS", "FAVS", "-error-", "-error-"}));
    // Without a pane even a valid source has no label.
    EXPECT_EQ(sfData(nullptr, {}).valueToString(0), "-error-");
}

struct PaneSends : ::testing::Test
{
    // Takes the waiting messages off the queue, so a test calls it once at the start to drop what
    // was there and once at the end to see only its own sends.
    std::vector<tao::json::value> taken() { return test::takeClientMessages(manual.controller()); }
    static tao::json::value message(int id, tao::json::value object)
    {
        return tao::json::value{{"id", id}, {"object", std::move(object)}};
    }

    // Must stay declared before the sends, which are built from its controller; members are
    // initialised in order of declaration.
    test::ManualEngine manual;
    ui::app::EditorSends sends{manual.controller()};
    ui::app::EngineCopies copies;
};

TEST_F(PaneSends, RemoveAndAddSendTheirPathsAndAChooserWithoutOneResultSendsNothing)
{
    taken();
    sendRemoveLocation(sends, "/media/u/Card A");
    EXPECT_FALSE(sendAddLocation(sends, {}));                     // cancelled
    EXPECT_FALSE(sendAddLocation(sends, {"/data/a", "/data/b"})); // more than one
    EXPECT_TRUE(sendAddLocation(sends, {"/data/Drum Kits"}));
    // The exact list also proves that the two refused adds queued nothing. A removal carries the
    // bare path, an addition an array.
    EXPECT_EQ(taken(), (std::vector<tao::json::value>{
                           message(105, "/media/u/Card A"),
                           message(102, tao::json::value::array({"/data/Drum Kits", false}))}));
}

// The second argument decides whether the choice is stored. With true, a message is sent and the
// local copy updated; with false, only the pane's source changes, so the copy still reads "2"
// after sources 1 and 7.
TEST_F(PaneSends, ASourceChosenByTheUserIsStoredAndOneRestoredIsNot)
{
    taken();
    BrowserPaneModel pane(nullptr);
    pane.setSource(2, true, &sends, &copies);
    EXPECT_EQ(pane.source, 2);
    pane.setSource(1, false, &sends, &copies);
    EXPECT_EQ(pane.source, 1);
    // Taken as it comes, also outside 0..2, where it shows no rows.
    pane.setSource(7, false, &sends, &copies);
    EXPECT_EQ(locationRowCount(twoDrivesAndFavorites(), pane.source), 0u);
    EXPECT_EQ(taken(), (std::vector<tao::json::value>{
                           message(118, tao::json::value::array({"browser.source", "2"}))}));
    EXPECT_EQ(copies.tabSelection.at("browser.source"), "2");
}
} // namespace
