// The browser's file list on a tree the test writes (HOME and XDG_CONFIG_HOME inside it): what is
// listed and in which order, listing errors, the keys, type-ahead on an injected clock, the
// preview and auto-load sequence, containers opened in place through the engine's own browser,
// and the rows kept to the ones in view. Messages are read back from the engine's queue.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>
#include <tao/json/value.hpp>

#include "browser/Browser.h"
#include "engine/Engine.h"
#include "infrastructure/DefaultsProvider.h"

#include "browser-ui-model/BrowserFileList.h"
#include "browser-ui/BrowserPane.h"
#include "browser_ui_test_support.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn;
using namespace klvn::ui::app::browser_ui;
using klvn::ui::app::KeyCommands;

// The tree, written fresh for each test.
struct FileTree : ::testing::Test
{
    FileTree()
    {
        static int serial = 0;
        base = fs::temp_directory_path() /
               ("kelvane-file-list-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        root = base / "tree";
        fs::create_directories(base / "home" / ".config");
        keep("HOME", (base / "home").string());
        keep("XDG_CONFIG_HOME", (base / "home" / ".config").string());
        for (const auto* name : {"Kick 2.wav", "Kick 10.wav", "a.wav", "b.WAV", "z.flac",
                                 ".hidden.wav", "notes.txt", "c/inner.wav", "bad.sf2"})
            write(root / name, "not audio");
        fs::create_directories(root / "a.b");
        fs::create_directories(root / ".hiddendir");
        write(root / "kit.sfz", "<region> sample=a.wav lokey=60 hikey=60\n"
                                "<region> sample=z.flac lokey=61 hikey=61\n");
        fs::create_symlink(root / "nowhere.wav", root / "gone.wav");
        fs::create_symlink(root / "loop.wav", root / "loop.wav");
        write(root / std::string("\xff\xfe.wav"), "");
    }
    ~FileTree() override
    {
        for (const auto& [name, value] : saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        std::error_code ec;
        fs::permissions(root / "locked", fs::perms::owner_all, ec);
        fs::remove_all(base, ec);
    }
    static void write(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void keep(const std::string& name, const std::string& value)
    {
        const char* old = ::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    fs::path base, root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

std::vector<std::string> names(const std::vector<FileListEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(rowName(e));
    return out;
}

const std::vector<std::string> rootOrder{"c",        "a.b",          "z.flac",      "bad.sf2",
                                         "kit.sfz",  "\xff\xfe.wav", "a.wav",       "b.WAV",
                                         "gone.wav", "Kick 2.wav",   "Kick 10.wav", "loop.wav"};

TEST_F(FileTree, ListingKeepsFoldersAndLoadableFilesInOrderAndReportsErrors)
{
    // Folders first (a dotted folder by its extension), then by extension, then natural order;
    // hidden names and unloadable files are never listed; broken links count as files.
    const auto atRoot = listDirectory(root, root);
    EXPECT_FALSE(atRoot.error);
    EXPECT_EQ(names(atRoot.entries), rootOrder);
    EXPECT_TRUE(atRoot.entries[0].isDirectory);
    EXPECT_FALSE(atRoot.entries[8].isDirectory); // the dangling link

    // Below the root the parent row leads; an empty folder shows only that.
    EXPECT_EQ(names(listDirectory(root / "a.b", root).entries), (std::vector<std::string>{".."}));

    const auto missing = listDirectory(root / "missing", root);
    ASSERT_TRUE(missing.error);
    EXPECT_FALSE(missing.error->empty());
    EXPECT_EQ(names(missing.entries), (std::vector<std::string>{".."}));

    if (::geteuid() != 0)
    {
        fs::create_directories(root / "locked");
        fs::permissions(root / "locked", fs::perms::none);
        EXPECT_TRUE(listDirectory(root / "locked", root).error);
    }
}

// A pane over the fake editor, its file list rooted at the tree, laid out so rows exist.
struct ListFixture : FileTree
{
    ListFixture()
    {
        editor.locations = {{0, "/", "/"}, {1, "tree", root}};
        editor.containerLister = [this](const fs::path& p)
        { return editor.manual.engine->browser->expandForBrowser(p); };
        pane = std::make_unique<BrowserPane>(editor);
        pane->setBounds(0, 0, 300, 600);
        list().clock = [this] { return now; };
        list().showLocation(root);
        editor.taken();
    }
    DriveFSArea& list() { return *pane->devicesPane->fileList; }
    int selected()
    {
        const auto rows = list().selectedRows();
        return rows.size() == 1 ? rows.front() : -1;
    }
    int rowNamed(const std::string& name)
    {
        for (std::size_t i = 0; i < list().entries.size(); ++i)
            if (rowName(list().entries[i]) == name)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const auto& m : editor.taken())
            out.push_back(m.at("id").get_signed());
        return out;
    }

    test::FakeBrowserEditor editor;
    std::unique_ptr<BrowserPane> pane;
    std::uint32_t now{5000};
};

TEST_F(ListFixture, KeysMoveEnterAndLeaveFolders)
{
    EXPECT_EQ(names(list().entries), rootOrder);
    pane->model.autoPreview = false;
    const auto last = static_cast<int>(rootOrder.size()) - 1;
    struct Step
    {
        KeyCommands command;
        bool handled;
        int selectedAfter;
    };
    // Next with nothing selected takes row 0 and previous stays there; previous with nothing
    // selected takes the last row and next stays there; at the root collapse is not handled.
    for (const auto& [command, handled, after] :
         std::vector<Step>{{ui::app::selectNext, true, 0},
                           {ui::app::selectPrevious, true, 0},
                           {ui::app::collapse, false, 0}})
    {
        EXPECT_EQ(list().handleKeyCommand(command), handled);
        EXPECT_EQ(selected(), after);
    }
    list().clearSelection();
    EXPECT_TRUE(list().handleKeyCommand(ui::app::selectPrevious));
    EXPECT_EQ(selected(), last);
    EXPECT_TRUE(list().handleKeyCommand(ui::app::selectNext));
    EXPECT_EQ(selected(), last);

    // Activating a folder enters it and selects the row under the parent row; an empty one
    // selects the parent row; activating the parent row goes up and selects the folder left.
    list().selectRow(rowNamed("c"), false);
    EXPECT_TRUE(list().handleKeyCommand(ui::app::activate));
    EXPECT_EQ(list().currentPath, root / "c");
    EXPECT_EQ(names(list().entries), (std::vector<std::string>{"..", "inner.wav"}));
    EXPECT_EQ(selected(), 1);
    list().selectRow(0, false);
    EXPECT_TRUE(list().handleKeyCommand(ui::app::activate));
    EXPECT_EQ(list().currentPath, root);
    EXPECT_EQ(selected(), rowNamed("c"));
    list().selectRow(rowNamed("a.b"), false);
    EXPECT_TRUE(list().handleKeyCommand(ui::app::expand));
    EXPECT_EQ(selected(), 0);
    EXPECT_TRUE(list().handleKeyCommand(ui::app::collapse)); // goes up
    EXPECT_EQ(list().currentPath, root);
    // Each listing stored the directory; nothing was previewed.
    const auto sent = editor.taken();
    ASSERT_FALSE(sent.empty());
    for (const auto& m : sent)
        EXPECT_EQ(m.at("id").get_signed(), 118);
    EXPECT_EQ(sent.back().at("object"), tao::json::value::array({"browser.path", root.string()}));
}

TEST_F(ListFixture, TypeAheadSearchesOnFromTheSelectionAndForgetsAfterASecond)
{
    pane->model.autoPreview = false;
    list().selectRow(3, false); // bad.sf2
    EXPECT_TRUE(list().typeAheadSelect('k'));
    EXPECT_EQ(selected(), rowNamed("kit.sfz")); // from row 4 on
    now += 500;
    EXPECT_TRUE(list().typeAheadSelect('i'));
    EXPECT_EQ(selected(), rowNamed("kit.sfz")); // "ki" refines from the row itself
    now += 1001;
    EXPECT_TRUE(list().typeAheadSelect('k'));
    EXPECT_EQ(selected(), rowNamed("Kick 2.wav")); // a new search, after the selected row
    now += 100;
    EXPECT_TRUE(list().typeAheadSelect('i'));
    EXPECT_TRUE(list().typeAheadSelect('c'));
    EXPECT_TRUE(list().typeAheadSelect('k'));
    EXPECT_TRUE(list().typeAheadSelect(' '));
    EXPECT_TRUE(list().typeAheadSelect('1'));
    EXPECT_EQ(selected(), rowNamed("Kick 10.wav"));
    now += 2000;
    EXPECT_FALSE(list().typeAheadSelect(' ')); // a space starting a search is not consumed
    now += 2000;
    EXPECT_TRUE(list().typeAheadSelect('z'));
    EXPECT_EQ(selected(), rowNamed("z.flac")); // wrapped round

    // The parent row never matches.
    list().showDirectoryWithin(root / "c");
    now += 2000;
    list().typeAheadSelect('.');
    EXPECT_EQ(selected(), -1);
}

TEST_F(ListFixture, SelectingPreviewsAndAutoLoadsAndStopsOnce)
{
    const auto a = rowNamed("a.wav");
    list().selectRow(a, true);
    auto sent = editor.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id"), 106);
    const auto& start = sent[0].at("object").get_array();
    EXPECT_EQ(start.at(0), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(start.at(1).as<double>()), pane->model.previewAmplitude);
    EXPECT_EQ(start.at(2).at("path"), (root / "a.wav").string());
    list().selectRow(a, true); // unchanged: nothing again
    list().selectRow(rowNamed("b.WAV"), true);
    EXPECT_EQ(ids(), (std::vector<int>{106}));
    list().selectRow(rowNamed("c"), true);
    sent = editor.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("object").get_array().at(0), 0);
    EXPECT_EQ(sent[0].at("object").get_array().at(2).at("path"), "");
    list().selectRow(rowNamed("a.b"), true);
    EXPECT_TRUE(ids().empty());

    pane->model.autoLoad = true;
    list().selectRow(a, true);
    sent = editor.taken();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (tao::json::value{{"id", 67}, {"object", (root / "a.wav").string()}}));
    EXPECT_EQ(sent[1].at("id"), 106);
    // Not from the user: neither.
    list().selectRow(rowNamed("z.flac"), false);
    EXPECT_TRUE(ids().empty());
    // Activating a file loads it.
    list().activateRow(a);
    EXPECT_EQ(editor.taken(), (std::vector<tao::json::value>{tao::json::value{
                                  {"id", 62}, {"object", (root / "a.wav").string()}}}));
}

TEST_F(ListFixture, ContainersOpenInPlaceAndTheirElementsLoadWithFixedRanges)
{
    pane->model.autoPreview = false;
    const auto kit = rowNamed("kit.sfz");
    list().selectRow(kit, false);
    EXPECT_TRUE(list().handleKeyCommand(ui::app::expand));
    ASSERT_GT(list().entries.size(), rootOrder.size());
    EXPECT_TRUE(list().entries[static_cast<std::size_t>(kit)].isExpanded);
    ASSERT_EQ(selected(), kit + 1);                         // the first element
    EXPECT_FALSE(list().handleKeyCommand(ui::app::expand)); // an element does not open
    list().selectRow(kit, false);
    EXPECT_FALSE(list().handleKeyCommand(ui::app::expand)); // open already
    list().selectRow(kit + 1, false);
    const auto element = *list().entries[static_cast<std::size_t>(kit + 1)].compoundElement;
    EXPECT_TRUE(list().handleKeyCommand(ui::app::activate));
    const auto sent = editor.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id"), 68);
    const auto& payload = sent[0].at("object").get_array();
    ASSERT_EQ(payload.size(), 6u);
    EXPECT_EQ(payload[0].at("name"), element.name);
    EXPECT_EQ(std::vector<tao::json::value>(payload.begin() + 1, payload.end()),
              (std::vector<tao::json::value>{60, 48, 72, 0, 127}));
    // Collapse on an element row closes its container and selects the container row.
    EXPECT_TRUE(list().handleKeyCommand(ui::app::collapse));
    EXPECT_EQ(selected(), kit);
    EXPECT_FALSE(list().entries[static_cast<std::size_t>(kit)].isExpanded);

    // A garbage SF2 yields the error element, which cannot be previewed; a lister that throws
    // becomes one too.
    const auto bad = rowNamed("bad.sf2");
    list().openContainer(bad);
    ASSERT_TRUE(list().entries[static_cast<std::size_t>(bad + 1)].compoundElement);
    const auto& error = *list().entries[static_cast<std::size_t>(bad + 1)].compoundElement;
    EXPECT_EQ(error.type, sample::compound::CompoundElement::ERROR);
    EXPECT_EQ(error.name, "Error loading SF2 file");
    EXPECT_FALSE(list().previewRow(bad + 1));
    list().closeContainer(bad);
    editor.containerLister = [](const fs::path&) -> std::vector<sample::compound::CompoundElement>
    { throw std::runtime_error("parser fault"); };
    list().openContainer(bad);
    EXPECT_EQ(list().entries[static_cast<std::size_t>(bad + 1)].compoundElement->name,
              "Error loading SF2 file");
}

TEST_F(ListFixture, AMissingLocationShowsTheAlertAndStillStoresThePath)
{
    list().showLocation(root / "gone");
    ASSERT_EQ(editor.errors.size(), 1u);
    EXPECT_EQ(editor.errors[0].first, "Browser Filesystem Error");
    EXPECT_TRUE(list().entries.empty());
    EXPECT_EQ(
        editor.taken(),
        (std::vector<tao::json::value>{tao::json::value{
            {"id", 118},
            {"object", tao::json::value::array({"browser.path", (root / "gone").string()})}}}));
}

TEST_F(ListFixture, OnlyTheRowsInViewHaveComponentsAndTheSelectionOutlivesScrolling)
{
    for (int i = 0; i < 2000; ++i)
        write(root / "many" / ("s" + std::to_string(i) + ".wav"), "");
    pane->model.autoPreview = false;
    list().showLocation(root / "many");
    ASSERT_EQ(list().entries.size(), 2000u);
    EXPECT_LT(list().rowComponents.size(), 60u);
    list().selectRow(5, false);
    list().selectRow(1990, false); // scrolls there
    auto* shown = list().listView->componentForRow(1990);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(dynamic_cast<DriveFSRowComponent&>(*shown).isSelected);
    EXPECT_EQ(list().listView->componentForRow(5), nullptr);
    EXPECT_LT(list().rowComponents.size(), 60u);
    // A range reaching out of view is carried whole by a drag.
    list().listView->rowSelected(1900, true, nxa::jucegui::components::ListView::EXTEND_TO);
    auto& row = dynamic_cast<DriveFSRowComponent&>(*shown);
    const auto infos = row.coveredSampleInfos();
    ASSERT_EQ(infos.size(), 91u);
    EXPECT_EQ(infos.front()->sampleDirectoryEntry()->path(),
              list().entries[1900].directoryEntry.path());
    EXPECT_EQ(infos.back(), &row);
}

TEST_F(ListFixture, AFolderRowsMenuAddsItToTheFavourites)
{
    const auto c = rowNamed("c");
    auto* shown = dynamic_cast<DriveFSRowComponent*>(
        list().listView->componentForRow(static_cast<std::uint32_t>(c)));
    ASSERT_NE(shown, nullptr);
    shown->showDirectoryPopup();
    ASSERT_TRUE(editor.menuChosen);
    editor.menuChosen(editor.menuItemId("Add to Favorites"));
    EXPECT_EQ(
        editor.taken(),
        (std::vector<tao::json::value>{tao::json::value{
            {"id", 102}, {"object", tao::json::value::array({(root / "c").string(), false})}}}));
}

TEST_F(FileTree, TheFooterKeepsThePreviewSettingsInTheUserDefaults)
{
    using infrastructure::DefaultKeys;
    using infrastructure::DefaultsProvider;
    DefaultsProvider defaults(DefaultsProvider::keyNameFor, nullptr, base / "user", "kelvane");
    test::FakeBrowserEditor editor;
    editor.defaults = &defaults;
    // Nothing stored: auto preview on, auto load off, the volume at its maximum.
    auto pane = std::make_unique<BrowserPane>(editor);
    pane->setBounds(0, 0, 300, 600);
    auto& footer = *pane->footer;
    EXPECT_TRUE(pane->model.autoPreview);
    EXPECT_FALSE(pane->model.autoLoad);
    EXPECT_EQ(footer.volumeAdapter->getValue(), 1.0f);
    EXPECT_EQ(footer.autoPreviewAttachment->valueToString(1), "On");
    EXPECT_EQ(footer.autoPreviewAttachment->valueToString(0), "Off");
    EXPECT_EQ(footer.getHeight(), 19);
    EXPECT_EQ(footer.autoLoadButton->getBounds(),
              juce::Rectangle<int>(footer.getWidth() - 74, 0, 74, 19));
    EXPECT_EQ(footer.launchPreviewButton->getBounds(), juce::Rectangle<int>(21, 0, 19, 19));
    editor.taken();

    // Each volume change goes to the engine (clamped); the user defaults only at the gesture's end.
    footer.volumeAdapter->setValueFromGUI(0.75f);
    footer.volumeAdapter->setValueFromGUI(-3.0f);
    footer.volumeAdapter->setValueFromGUI(0.999f);
    const auto sent = editor.taken();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& m : sent)
    {
        EXPECT_EQ(m.at("id"), 106);
        EXPECT_EQ(m.at("object").get_array().at(0), 2);
    }
    EXPECT_EQ(sent[1].at("object").get_array().at(1).as<double>(), 0.0);
    EXPECT_EQ(defaults.getUserDefaultValue(DefaultKeys::browserPreviewAmplitude, -1, false), -1);
    footer.storeVolume();
    EXPECT_EQ(defaults.getUserDefaultValue(DefaultKeys::browserPreviewAmplitude, -1, false), 99);

    footer.autoLoadAttachment->setValueFromGUI(1);
    EXPECT_TRUE(pane->model.autoLoad);
    EXPECT_EQ(defaults.getUserDefaultValue(DefaultKeys::browserAutoLoadEnabled, -1, false), 1);
    footer.autoPreviewAttachment->setValueFromGUI(0);
    EXPECT_EQ(defaults.getUserDefaultValue(DefaultKeys::browserAutoPreviewEnabled, -1, false), 0);

    // "Launch Preview" previews the row last selected, and nothing for a stale one.
    editor.locations = {{1, "tree", root}};
    pane->refreshLocations();
    auto& list = *pane->devicesPane->fileList;
    list.showLocation(root);
    editor.taken();
    pane->model.selectedFileRow = static_cast<int>(list.entries.size());
    footer.launchPreview();
    EXPECT_TRUE(editor.taken().empty());
    pane->model.selectedFileRow = 6; // a.wav
    footer.launchPreview();
    const auto launched = editor.taken();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].at("object").get_array().at(0), 1);

    // The next pane starts from what was stored.
    pane.reset();
    BrowserPane next(editor);
    EXPECT_TRUE(next.model.autoLoad);
    EXPECT_FALSE(next.model.autoPreview);
    EXPECT_FLOAT_EQ(next.model.previewAmplitude, 0.99f);
}
} // namespace
