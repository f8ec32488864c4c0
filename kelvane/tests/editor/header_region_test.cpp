// The header bar in a real editor over an engine, without a window: its layout, and what each
// user action on it sends, read back from the engine's queue: undo and redo, panic, jogging and
// renaming, drops answered OK or Cancel, every entry of the "Save and Load" menu with the file
// dialog answered by the test, and every entry of "Reset Engine To".
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "editor-shared-ui/HeaderRegion.h"
#include "message_loop_test_support.h"
#include "editor-shared-ui/SidebarMenus.h"
#include "editor-impl/KLVNEditor.h"
#include "engine/Engine.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/ClientMessageCodec.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageDispatch.h"
#include "client/EngineServicesFactory.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/VUMeter.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn_header_test
{
namespace
{
namespace fs = std::filesystem;
using klvn::ui::app::FileChooserRequest;
using klvn::ui::app::KLVNEditor;
using Keys = klvn::infrastructure::DefaultKeys;

// Expected messages are built by pasting this text straight into JSON with no escaping, so the
// paths used in these tests must hold no quote or backslash.
std::string str(const fs::path& p)
{
    return p.string();
}

// Each test gets its own defaults, engine and editor over one temporary folder. An action on the
// header ends as a message in the controller's inbound queue, which sent() reads and empties.
// Tests that need an answer from the engine either write the model themselves through
// reportLocations() or, in the last header test, carry the queue out by hand.
class HeaderTest : public ::testing::Test
{
  protected:
    HeaderTest()
    {
        // The process id keeps test processes running side by side out of each other's folder.
        // remove_all() clears what an earlier process with the same id may have left behind.
        folder = fs::temp_directory_path() / ("kelvane-header-ui-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Patches" / "Templates");
        fs::create_directories(folder / "songs");
        defaults = std::make_unique<klvn::infrastructure::DefaultsProvider>(
            nullptr, [](const std::string&, const std::string&) {}, folder, "Kelvane");
        engine =
            std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
        // The tests take the inbound messages out of the queue themselves, so the controller must
        // not be working through them at the same time.
        engine->messageController->stop();
        editor = std::make_unique<KLVNEditor>(*engine->messageController, defaults.get());
        // A borrowed pointer: the editor owns the header, so this is valid only until
        // editor.reset() in the destructor.
        header = editor->header.get();
        editor->fileChooserSeam =
            [this](const FileChooserRequest& r, klvn::ui::app::ChosenFiles done)
        {
            // The request is kept for the test to inspect, and the dialog is then answered at
            // once, inside the call that opened it. A test therefore has to set `answer` before it
            // triggers the action, not after.
            requests.push_back(r);
            done(answer);
        };
        (void)sent();
    }
    ~HeaderTest() override
    {
        // A prompt closed by a test goes on a later message-loop turn; let it go before the
        // editor, so that no deferred removal is left queued.
        klvn::test::pumpMessagesUntil([this] { return editor->modalOverlayCount() == 0; }, 10000);
        // The editor was built on the engine's message controller and on a raw pointer to the
        // defaults, so it has to go before both of them. The folder is deleted last, when nothing
        // that was given a path in it remains.
        editor.reset();
        engine.reset();
        defaults.reset();
        fs::remove_all(folder);
    }

    // The messages queued for the engine since the last call, as {"id", "object"} JSON text.
    std::vector<std::string> sent()
    {
        // Reading also empties the queue, so each expectation covers just what was sent since the
        // previous call. A step whose messages are not of interest must be followed by a discarded
        // sent(), or they turn up in the next comparison.
        auto& c = *engine->messageController;
        std::vector<std::string> out;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
            out.push_back(tao::json::to_string(klvn::messaging::client::decodeClientMessage(m)));
        c.inboundQueue.clear();
        return out;
    }
    // What message 26 would leave in the editor: the multi's file and part 2's.
    void reportLocations(const fs::path& multi, bool multiMono, const fs::path& part2 = {})
    {
        // There is one entry for each of the sixteen parts. Index 2 alone can carry a path; it is
        // the part shown to the user as "Part 3". With the default argument all sixteen paths are
        // empty.
        tao::json::value parts = tao::json::empty_array;
        for (int i = 0; i < 16; ++i)
            parts.push_back({{"p", i == 2 ? str(part2) : ""}, {"mono", false}});
        // The name is taken from the model as it stands, so a test that wants another multi name
        // sets multiName before calling this.
        editor->model.copies.patchNames.value = {
            {"name", editor->model.copies.multiName},
            {"multi", {{"p", str(multi)}, {"mono", multiMono}}},
            {"parts", parts}};
        // The model was written directly, past the editor's message handling, so the header has to
        // be told to refresh its name and jog arrows.
        header->updatePatchNameDisplay(true);
    }
    // Null when no prompt is shown; tests use that to prove that nothing was asked.
    nxa::jucegui::screens::AlertOrPrompt* prompt()
    {
        return editor->shownOverlay<nxa::jucegui::screens::AlertOrPrompt>();
    }
    // Finds an item by its labels from the outermost menu inwards. {"Export", "Collect All
    // Samples"} first matches "Export", drops that label and searches its submenu for the other.
    // The reference points into the menu passed in, so a temporary menu may be used within a
    // single expression, but the result must not be kept beyond it.
    static const juce::PopupMenu::Item& entry(const juce::PopupMenu& menu,
                                              std::vector<juce::String> path)
    {
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            if (item.text != path.front())
                continue;
            if (path.size() == 1)
                return item;
            // `path` is this call's own copy, so shortening it leaves the caller's labels alone.
            // Every label but the last must name an item with a submenu, since that is
            // dereferenced next.
            path.erase(path.begin());
            return entry(*item.subMenu, path);
        }
        // Throwing makes a misspelt or missing entry fail the test with its label, where a null
        // result would crash on .action().
        throw std::runtime_error(("no item " + path.front()).toStdString());
    }
    // Writes one menu level as text so that a whole menu can be compared at once: a separator
    // becomes "--", a section header "[Startup Default]", and a disabled item gets " (off)" after
    // its label. Submenus are not entered and appear by their own label.
    static std::vector<std::string> texts(const juce::PopupMenu& menu)
    {
        std::vector<std::string> out;
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
        {
            const auto& i = it.getItem();
            out.push_back(i.isSeparator ? "--"
                          : i.isSectionHeader
                              ? "[" + i.text.toStdString() + "]"
                              : i.text.toStdString() + (i.isEnabled ? "" : " (off)"));
        }
        return out;
    }
    // Gives "" as long as no folder has been remembered.
    std::string lastSaved() { return defaults->getUserDefaultText(Keys::lastSavedPath, "", true); }

    // Must stay the first member: it is built before, and destroyed after, the engine and editor
    // that rely on JUCE being initialised.
    juce::ScopedJuceInitialiser_GUI gui;
    fs::path folder;
    std::unique_ptr<klvn::infrastructure::DefaultsProvider> defaults;
    std::unique_ptr<klvn::engine::Engine> engine;
    std::unique_ptr<KLVNEditor> editor;
    klvn::ui::app::shared::HeaderRegion* header{nullptr};
    std::vector<FileChooserRequest> requests;
    // What the next dialogs return. An empty list stands for a cancelled dialog, and the value
    // stays in force until a test replaces it.
    std::vector<fs::path> answer;
};

TEST_F(HeaderTest, WidgetsLieWhereTheLayoutPutsThem)
{
    EXPECT_EQ(header->getParentComponent(), editor.get());
    // The expected boxes follow from this size: with 6 pixels above and below, a 40 pixel header
    // leaves 28 for a button. The CPU and memory rows split those 28 into two of 14, at y 6 and y
    // 20.
    EXPECT_EQ(header->getBounds(), juce::Rectangle<int>(0, 0, 1286, 40));
    struct Case
    {
        juce::Component* widget;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {header->screenSwitch.get(), {6, 6, 196, 28}},
        {header->undoButton.get(), {252, 6, 48, 28}},
        {header->redoButton.get(), {302, 6, 48, 28}},
        {header->nameLabel.get(), {427, 6, 330, 28}},
        {header->activityDisplay.get(), {427, 6, 330, 28}},
        {header->saveButton.get(), {761, 6, 24, 28}},
        {header->tuningButton.get(), {829, 6, 48, 28}},
        {header->omniFlavorButton.get(), {879, 6, 48, 28}},
        {header->panicButton.get(), {994, 6, 28, 28}},
        {header->cpuCaption.get(), {1028, 6, 25, 14}},
        {header->memoryCaption.get(), {1028, 20, 25, 14}},
        {header->cpuLabel.get(), {1058, 6, 48, 14}},
        {header->memoryLabel.get(), {1058, 20, 48, 14}},
        {header->vuMeter.get(), {1114, 6, 136, 28}},
        {header->mainMenuButton.get(), {1254, 6, 24, 28}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.widget->getBounds(), c.bounds) << c.widget->getTitle();
    // The activity display has the same rectangle as the name label, so it must start hidden or it
    // would cover the name.
    EXPECT_FALSE(header->activityDisplay->isVisible());
    EXPECT_EQ(editor->mainMenuButton, header->mainMenuButton.get());
    EXPECT_EQ(header->panicButton->getTitle(), "Panic");
    EXPECT_EQ(header->omniFlavorButton->label, "OMNI");
    // Changing the flavor on the editor has to reach the header's button, whose label follows it.
    editor->setOmniFlavor(2, true);
    EXPECT_EQ(header->omniFlavorButton->label, "Ch/Oct");

    // A shorter header shortens the buttons, never below nothing; the fixed ones keep their size.
    header->setSize(1286, 30);
    // 30 less the two margins of 6 leaves 18.
    EXPECT_EQ(header->undoButton->getHeight(), 18);
    EXPECT_EQ(header->panicButton->getHeight(), 28);
    header->setSize(1286, 5);
    // 5 less 12 would be -7; the height is held at 0.
    EXPECT_EQ(header->nameLabel->getHeight(), 0);
}

// The callbacks are called directly, so no mouse events or visible window are needed.
TEST_F(HeaderTest, ButtonsSendUndoRedoAndPanic)
{
    header->undoButton->onClick();
    header->redoButton->onClick();
    header->panicButton->onClick();
    const auto panic = header->panicMenu();
    entry(panic, {"All Notes Off"}).action();
    entry(panic, {"All Sounds Off"}).action();
    // The order matches the calls above. Message 110 carries a flag: the button and "All Sounds
    // Off" send true, "All Notes Off" sends false.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"({"id":128,"object":true})", R"({"id":129,"object":true})",
                          R"({"id":110,"object":true})", R"({"id":110,"object":false})",
                          R"({"id":110,"object":true})"}));

    // The stored choice hides both; a new editor keeps them hidden.
    defaults->updateUserDefaultValue(Keys::showUndoRedo, 0);
    // The second editor shares the controller and defaults of the first and is destroyed at the
    // end of the test body, before the fixture takes those down.
    KLVNEditor second(*engine->messageController, defaults.get());
    EXPECT_FALSE(second.header->undoButton->isVisible());
    EXPECT_FALSE(second.header->redoButton->isVisible());
    // The setting is read when an editor is built, so the one already open keeps its buttons.
    EXPECT_TRUE(header->undoButton->isVisible());
}

TEST_F(HeaderTest, JogStepsThroughTheNeighboursOfTheShownFile)
{
    const auto songs = folder / "songs";
    for (const char* name : {"a.klm", "b.KLM", "c.klm", "p1.klp", "p2.klp"})
        std::ofstream(songs / name) << "x";
    editor->model.activeScreen = 0; // the multi
    // c.klm is the last multi in name order, which puts the first forward step over the end of the
    // list.
    reportLocations(songs / "c.klm", false, songs / "p1.klp");
    EXPECT_TRUE(header->nameLabel->showJog);
    EXPECT_EQ(header->nameLabel->prefix, "");
    header->nameLabel->onJog(1);  // past the last file: the first
    // No engine answers in this test, so the shown file is still c.klm after the first jog. The
    // step back therefore starts at c and gives b, not at a.
    header->nameLabel->onJog(-1); // back: b.KLM
    // The file moved away: forward gives the first, back the last.
    reportLocations(folder / "gone.klm", false, songs / "p1.klp");
    // The fixture's top folder holds subfolders but no multi files, so there is nothing to step
    // to.
    EXPECT_FALSE(header->nameLabel->showJog) << "nothing listed beside a missing file";
    // moved.klm does not exist, but its folder still has a, b and c. With no position to start
    // from, the step back lands on c.klm.
    reportLocations(songs / "moved.klm", false, songs / "p1.klp");
    header->jogPatch(-1);
    // A step of 0 sends nothing: three messages are expected for the four jogs.
    header->jogPatch(0);
    EXPECT_EQ(sent(),
              (std::vector<std::string>{R"({"id":6,"object":")" + str(songs / "a.klm") + R"("})",
                                        R"({"id":6,"object":")" + str(songs / "b.KLM") + R"("})",
                                        R"({"id":6,"object":")" + str(songs / "c.klm") + R"("})"}));

    // The edit screen on the zone tab shows part 3 and steps through its part files.
    editor->model.copies.selectedPart = 2;
    editor->model.copies.partNames[2].value = {{"nm", "Keys"}};
    // Switching the screen queues messages of its own, which are thrown away so that the next
    // comparison sees the jog alone.
    editor->setActiveScreen(1);
    (void)sent();
    EXPECT_EQ(header->nameLabel->prefix, "Part 3:");
    EXPECT_EQ(header->nameLabel->name, "Keys");
    header->nameLabel->onJog(1);
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":8,"object":[")" + str(songs / "p2.klp") +
                                                R"(",2]})"}));
    // The part tab shows the multi again.
    editor->handleKeyCommand(klvn::ui::app::KeyCommands::focusParts);
    // The screen is the same as before; the tab that has the focus decides whether the label is
    // about a part or the multi.
    EXPECT_EQ(header->nameLabel->prefix, "");
}

// Three names are entered and one message goes out. "Default Multi" is the name the multi already
// has, and an empty name is ignored.
TEST_F(HeaderTest, RenamingSendsOnlyAChangedName)
{
    editor->model.activeScreen = 0;
    header->updatePatchNameDisplay(false);
    header->nameLabel->onNameChanged("Default Multi");
    header->nameLabel->onNameChanged("");
    header->nameLabel->onNameChanged("Live");
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":7,"object":"Live"})"}));
}

TEST_F(HeaderTest, ADropAsksFirstAndLoadsOnlyOnOK)
{
    // The extension is matched in any case, and the drag must consist of exactly one multi or part
    // file.
    EXPECT_TRUE(header->isInterestedInFileDrag({"/x/Song.KLM"}));
    EXPECT_FALSE(header->isInterestedInFileDrag({"/x/a.klp", "/x/b.klp"}));
    EXPECT_FALSE(header->isInterestedInFileDrag({"/x/a.wav"}));
    // filesDropped() has to refuse two files by itself and cannot lean on the interest check, as
    // it is called here without one.
    header->filesDropped({"/x/a.klp", "/x/b.klp"}, 0, 0);
    EXPECT_EQ(prompt(), nullptr);

    header->filesDropped({"/x/Song.KLM"}, 10, 10);
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title, "Load Multi into Engine");
    prompt()->onEscape();
    EXPECT_TRUE(sent().empty()) << "Cancel loads nothing";

    header->filesDropped({"/x/p.klp"}, 10, 10);
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title, "Load Part into Selected Part");
    // The target part is looked up when the prompt is answered, not when the file is dropped, so
    // the message names part 4. The save menu does the opposite and keeps the part it was built
    // for.
    editor->model.copies.selectedPart = 4; // selected while the question was open
    prompt()->onReturn();
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":8,"object":["/x/p.klp",4]})"}));
}

// Each save-menu entry with the dialog's answer: what the dialog asked, what was sent and where
// "lastSavedPath" points afterwards.
TEST_F(HeaderTest, SaveMenuEntriesOpenTheirDialogsAndSendWhatWasChosen)
{
    const auto songs = folder / "songs";
    // The collecting entries choose a folder, and this is the one they are given.
    fs::create_directories(songs / "Collected");
    // The colon cannot stay in a file name: the dialogs are expected to suggest "My Song.klm".
    editor->model.copies.multiName = "My: Song";
    editor->model.copies.partNames[0].value = {{"nm", "Lead"}};
    // The rows run in order and are not independent: the folder remembered by one row is where the
    // next row's dialog opens, so moving or removing a row changes the expected `initial` of those
    // after it.
    struct Case
    {
        std::vector<juce::String> entry;
        // A missing extension is added to the chosen name, and a foreign one is kept in front of
        // it. "New" becomes "New.klm" and "A.klp" saved as a multi becomes "A.klp.klm", while
        // "A.KLM" already fits and stays as typed.
        fs::path answer;
        std::string title;
        int flags;
        // With nothing remembered the first dialog opens in Patches. Its answer lies in songs, so
        // the following ones open there. Collecting into songs/Collected then moves the start to
        // that folder, where both load dialogs still open.
        fs::path initial;
        // A multi is saved by message 4 with [path, way], a part by message 5 with [path, part,
        // way]. The way is 0 for a plain save, 1 with collected samples, 2 for a monolith and 4
        // for collecting the samples alone; the SFZ export further down uses 3.
        std::string message;
    } cases[] = {
        {{"Save Multi As..."},
         songs / "New",
         "Save Multi",
         134,
         folder / "Patches" / "My Song.klm",
         R"({"id":4,"object":[")" + str(songs / "New.klm") + R"(",0]})"},
        {{"Save Multi as Monolith..."},
         songs / "A.KLM",
         "Save Multi",
         134,
         songs / "My Song.klm",
         R"({"id":4,"object":[")" + str(songs / "A.KLM") + R"(",2]})"},
        {{"Save Multi with Collected Samples..."},
         songs / "A.klp",
         "Save Multi",
         134,
         songs / "My Song.klm",
         R"({"id":4,"object":[")" + str(songs / "A.klp.klm") + R"(",1]})"},
        {{"Save Part 1 As..."},
         songs / "Lead",
         "Save Part",
         134,
         songs / "Lead.klp",
         R"({"id":5,"object":[")" + str(songs / "Lead.klp") + R"(",0,0]})"},
        {{"Save Part 1 as Monolith..."},
         songs / "L.klp",
         "Save Part",
         134,
         songs / "Lead.klp",
         R"({"id":5,"object":[")" + str(songs / "L.klp") + R"(",0,2]})"},
        {{"Save Part 1 with Collected Samples..."},
         songs / "L",
         "Save Part",
         134,
         songs / "Lead.klp",
         R"({"id":5,"object":[")" + str(songs / "L.klp") + R"(",0,1]})"},
        {{"Export", "Collect All Samples"},
         songs / "Collected",
         "Collect Samples",
         9,
         songs,
         R"({"id":4,"object":[")" + str(songs / "Collected") + R"(",4]})"},
        {{"Export", "Collect Part 1 Samples"},
         songs / "Collected",
         "Collect Samples",
         9,
         songs / "Collected",
         R"({"id":5,"object":[")" + str(songs / "Collected") + R"(",0,4]})"},
        {{"Load Multi"},
         songs / "Other.klm",
         "Load Multi",
         5,
         songs / "Collected",
         R"({"id":6,"object":")" + str(songs / "Other.klm") + R"("})"},
        {{"Load Part Into 1"},
         songs / "P.klp",
         "Load Part",
         5,
         songs / "Collected",
         R"({"id":8,"object":[")" + str(songs / "P.klp") + R"(",0]})"},
    };
    // Lives outside the loop because a load leaves it alone, so the value of the last save must
    // still hold in the rows after it.
    std::string remembered;
    for (const auto& c : cases)
    {
        const auto what = c.entry.back().toStdString();
        // `requests` grows over the whole test. Emptying it here lets the count of 1 show that
        // this entry opened exactly one dialog.
        requests.clear();
        answer = {c.answer};
        entry(header->saveMenu(), c.entry).action();
        ASSERT_EQ(requests.size(), 1u) << what;
        EXPECT_EQ(requests[0].title, c.title) << what;
        EXPECT_EQ(requests[0].flags, c.flags) << what;
        EXPECT_EQ(requests[0].initial, c.initial) << what;
        EXPECT_EQ(sent(), std::vector<std::string>{c.message}) << what;
        // Saves remember the chosen folder (a chosen folder itself); loads remember nothing.
        if (c.title.rfind("Load", 0) != 0)
            remembered = str(c.flags == 9 ? c.answer : c.answer.parent_path());
        // Flag value 9 marks the rows that pick a folder, where the answer itself is remembered.
        // For a saved file it is the parent: songs/New gives songs.
        EXPECT_EQ(lastSaved(), remembered) << what;
    }
    EXPECT_TRUE(header->chooserSlot) << "the last dialog stays in the header's slot";

    answer = {};
    entry(header->saveMenu(), {"Save Multi As..."}).action();
    // Two chosen files are refused as a whole; the first is not loaded in place of both.
    answer = {songs / "a.klm", songs / "b.klm"};
    entry(header->saveMenu(), {"Load Multi"}).action();
    EXPECT_TRUE(sent().empty()) << "a cancelled dialog, or more than one file, sends nothing";

    // The export asks first: Cancel opens no dialog.
    requests.clear();
    answer = {songs / "Lead"};
    entry(header->saveMenu(), {"Export", "Export Part 1 as SFZ"}).action();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title, "Export Part as SFZ");
    prompt()->onEscape();
    EXPECT_TRUE(requests.empty());
    // A cancelled export leaves nothing behind, so the entry can be chosen again and asks again.
    // The dialog opens once the prompt is accepted.
    entry(header->saveMenu(), {"Export", "Export Part 1 as SFZ"}).action();
    prompt()->onReturn();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Export to SFZ");
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":5,"object":[")" + str(songs / "Lead.sfz") +
                                                R"(",0,3]})"}));
}

// The labels and the actions both hold the part index from the moment the menu was built. If the
// actions read the selection when chosen, "Save Part 3 As..." would save part 6 here.
TEST_F(HeaderTest, PartEntriesNameAndActOnThePartSelectedWhenTheMenuWasBuilt)
{
    editor->model.copies.selectedPart = 2;
    const auto menu = header->saveMenu();
    editor->model.copies.selectedPart = 5; // changed while the menu was open
    answer = {folder / "x.klp"};
    entry(menu, {"Save Part 3 As..."}).action();
    entry(menu, {"Load Part Into 3"}).action();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"({"id":5,"object":[")" + str(folder / "x.klp") + R"(",2,0]})",
                          R"({"id":8,"object":[")" + str(folder / "x.klp") + R"(",2]})"}));
}

TEST_F(HeaderTest, InPlaceSavesAskOnlyBeforeOverwritingAnotherFile)
{
    const auto songs = folder / "songs";
    std::ofstream(songs / "Song.klm") << "x";
    std::ofstream(songs / "Other.klm") << "x";
    editor->model.copies.multiName = "Song";
    // Makes Song.klm the multi's own file. The name and this path together decide whether a save
    // may go ahead without asking.
    reportLocations(songs / "Song.klm", false);
    entry(header->saveMenu(), {"Save Multi"}).action();
    EXPECT_EQ(prompt(), nullptr) << "its own file is saved unasked";
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":4,"object":[")" + str(songs / "Song.klm") +
                                                R"(",0]})"}));

    // The target is the new name in the folder of the last file: songs/Other.klm. That file exists
    // and is not the multi's own, so a prompt must come before any message.
    editor->model.copies.multiName = "Other";
    entry(header->saveMenu(), {"Save Multi"}).action();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title, "Overwrite Multi");
    EXPECT_EQ(prompt()->message, "Other.klm already exists in this folder. Overwrite it?");
    prompt()->onEscape();
    EXPECT_TRUE(sent().empty());
    entry(header->saveMenu(), {"Save Multi"}).action();
    prompt()->onReturn();
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":4,"object":[")" +
                                                str(songs / "Other.klm") + R"(",0]})"}));
    EXPECT_TRUE(requests.empty()) << "no dialog and no lastSavedPath for an in-place save";
    EXPECT_EQ(lastSaved(), "");

    // A name with nothing left for a file falls back to the dialog; a monolith disables the
    // entry, and its in-place save opens the monolith dialog.
    editor->model.copies.multiName = " . ";
    answer = {};
    entry(header->saveMenu(), {"Save Multi"}).action();
    ASSERT_EQ(requests.size(), 1u);
    // lastSavedPath is still empty at this point, so the folder offered comes from the multi's own
    // file and not from an earlier save.
    EXPECT_EQ(requests[0].initial, songs) << "no suggested name";
    reportLocations(songs / "Song.klm", true);
    EXPECT_FALSE(entry(header->saveMenu(), {"Save Multi"}).isEnabled);
    EXPECT_TRUE(entry(header->saveMenu(), {"Save Multi As..."}).isEnabled);
    answer = {songs / "Mono"};
    // Called directly because the menu entry is disabled for a monolith. The save must still not
    // write a plain multi over the monolith, so it goes through the dialog and sends way 2.
    klvn::ui::app::shared::doSaveMultiInPlace(header, header->chooserSlot);
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":4,"object":[")" + str(songs / "Mono.klm") +
                                                R"(",2]})"}));
}

TEST_F(HeaderTest, TheResetMenuListsTemplatesAndEachEntrySendsItsReset)
{
    const auto templates = folder / "Patches" / "Templates";
    // The text file is there to be left out: just the part and multi templates are listed, each
    // without its extension.
    for (const char* name : {"A.klp", "B.klm", "notes.txt"})
        std::ofstream(templates / name) << "x";
    // Every call builds the save menu afresh, so it shows the templates and startup default of
    // that moment. The lambda returns a copy of the submenu, because the save menu that holds the
    // original is gone when the call ends.
    const auto reset = [&] { return *entry(header->saveMenu(), {"Reset Engine To"}).subMenu; };
    EXPECT_EQ(texts(reset()),
              (std::vector<std::string>{"[Built-in Templates]", "Empty Part", "16 Empty Parts",
                                        "Basic Synth", "--", "[User Multi Templates]", "B", "--",
                                        "[User Part Templates]", "A", "--", "[Startup Default]",
                                        "Set Startup Default..."}));

    // The resets that replace the engine and clear undo ask first.
    for (const auto& [label, resource] : {std::pair{"Empty Part", "InitSampler.dat"},
                                          std::pair{"16 Empty Parts", "InitSamplerMulti.dat"},
                                          std::pair{"Basic Synth", "InitSynth.dat"}})
    {
        // Each built-in reset is tried twice, first cancelled and then accepted, to show that the
        // message depends on the answer.
        entry(reset(), {label}).action();
        ASSERT_NE(prompt(), nullptr) << label;
        EXPECT_EQ(prompt()->title, "Reset Engine");
        prompt()->onEscape();
        EXPECT_TRUE(sent().empty()) << label;
        entry(reset(), {label}).action();
        prompt()->onReturn();
        EXPECT_EQ(sent(), std::vector<std::string>{std::string(R"({"id":1,"object":")") + resource +
                                                   R"("})"});
    }
    editor->model.copies.selectedPart = 2;
    // User templates are loaded like ordinary files and without a question. The multi goes by
    // message 6, and the part by message 8 into the selected part, index 2.
    entry(reset(), {"B"}).action();
    entry(reset(), {"A"}).action();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"({"id":6,"object":")" + str(templates / "B.klm") + R"("})",
                          R"({"id":8,"object":[")" + str(templates / "A.klp") + R"(",2]})"}));

    // Choosing the startup default stores it; a cancelled dialog changes nothing.
    answer = {};
    entry(reset(), {"Set Startup Default..."}).action();
    EXPECT_EQ(defaults->getUserDefaultText(Keys::startupPatchPath, "", true), "");
    answer = {templates / "A.klp"};
    entry(reset(), {"Set Startup Default..."}).action();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().title, "Set Startup Default");
    EXPECT_EQ(requests.back().initial, folder / "Patches");
    // Storing the choice touches the defaults only; the engine is told nothing.
    EXPECT_TRUE(sent().empty());
    const auto withStartup = texts(reset());
    EXPECT_EQ(
        std::vector<std::string>(withStartup.end() - 3, withStartup.end()),
        (std::vector<std::string>{"Part: A", "Set Startup Default...", "Clear Startup Default"}));
    entry(reset(), {"Part: A"}).action();
    prompt()->onReturn();
    // Message 134 carries no path, unlike the template entries above.
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"id":134,"object":true})"}));
    entry(reset(), {"Clear Startup Default"}).action();
    EXPECT_EQ(texts(reset()).back(), "Set Startup Default...");

    // A templates folder that cannot be listed is reported once; the menu still opens.
    fs::remove_all(templates);
    // A link that points to itself exists but cannot be resolved, so listing it fails. This also
    // works when the tests run as root, where taking away read permission would have no effect.
    fs::create_directory_symlink(templates, templates);
    const auto afterError = texts(reset());
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title, "Filesystem Error");
    EXPECT_EQ(prompt()->message->rfind("Unable to traverse user templates ", 0), 0u);
    EXPECT_EQ(afterError.front(), "[Built-in Templates]");
    EXPECT_EQ(afterError.back(), "Set Startup Default...");
    // Dismissed, as a user would, so that nothing is left open when the editor goes.
    prompt()->onEscape();
}

TEST_F(HeaderTest, StatusFiguresAndLongOperations)
{
    bool feed = true;
    klvn::clap_first::klvn_plugin::EngineDisplayReading reading;
    editor->displayFeed = [&](klvn::clap_first::klvn_plugin::EngineDisplayReading& r)
    {
        r = reading;
        return feed;
    };
    reading.processingLoad = 37.f;
    reading.mainLevelLeft = 12.f;
    reading.mainLevelRight = 1.f;
    reading.memoryBytes = 52428800;
    // Each onIdle() fetches one reading through the feed and passes it to the header.
    editor->onIdle();
    EXPECT_EQ(header->cpuLabel->text, "37 %");
    // 52428800 bytes divided by 1024 * 1024 is 50.
    EXPECT_EQ(header->memoryLabel->text, "50.0 MB");
    // The meter takes the square root of a capped level: 12 is held at 8 and gives about 2.83,
    // where the root of 12 would be about 3.46. The right level of 1 is its own root.
    EXPECT_FLOAT_EQ(header->vuMeter->L, std::sqrt(8.f));
    EXPECT_FLOAT_EQ(header->vuMeter->R, 1.f);
    reading.processingLoad = 38.4f;
    editor->onIdle();
    // The load has moved from 37 to 38.4, yet the label does not follow on the very next idle
    // call.
    EXPECT_EQ(header->cpuLabel->text, "37 %");

    header->setActivity(1, "Loading Multi");
    // A second start replaces the text and is not counted: the single call with 0 below ends the
    // display for both.
    header->setActivity(1, "Loading Samples");
    EXPECT_TRUE(header->activityDisplay->isVisible());
    EXPECT_EQ(header->activityDisplay->activity, "Loading Samples");
    header->setActivity(0, "");
    EXPECT_FALSE(header->activityDisplay->isVisible());
    // Ending an operation hides the display but leaves its last text in place.
    EXPECT_EQ(header->activityDisplay->activity, "Loading Samples");
}
// The sidebars' part menus run the header's file operations for the part they were built for.
TEST_F(HeaderTest, APartMenusFileEntriesOpenTheDialogsOfItsPart)
{
    const auto songs = folder / "songs";
    juce::PopupMenu menu;
    // The menu is built for part index 2 while the selected part is left untouched, so the 2 in
    // the messages below comes from this argument.
    klvn::ui::app::shared::populatePartIOMenu({header, editor.get(), nullptr}, menu, 2, true);
    answer = {songs / "Lead"};
    entry(menu, {"Load Part..."}).action();
    entry(menu, {"Save Part as Monolith..."}).action();
    // A monolith part's in-place save opens the monolith dialog.
    reportLocations({}, false, songs / "Keys.klp");
    // Written after reportLocations(), which replaces the whole value and sets every part's "mono"
    // to false.
    editor->model.copies.patchNames.value["parts"][2]["mono"] = true;
    klvn::ui::app::shared::doSavePartInPlace(header, header->chooserSlot, 2);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].title, "Load Part");
    EXPECT_EQ(requests[1].title, "Save Part");
    // Loading passes the chosen name on as it is, "Lead", while both saves complete it to
    // "Lead.klp". The file need not exist, since the messages are compared but not carried out.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"({"id":8,"object":[")" + str(songs / "Lead") + R"(",2]})",
                          R"({"id":5,"object":[")" + str(songs / "Lead.klp") + R"(",2,2]})",
                          R"({"id":5,"object":[")" + str(songs / "Lead.klp") + R"(",2,2]})"}));
}

// The header painted with the editor's theme: every widget finds its colours (no opaque red),
// and the activity display fills with bg_2 while it is shown.
TEST_F(HeaderTest, TheHeaderPaintsInTheThemesColours)
{
    // The display must be showing before the snapshot is taken, or the probe below would hit the
    // name label, which has the same bounds.
    header->setActivity(1, "Loading");
    const auto image = header->createComponentSnapshot(header->getLocalBounds());
    int red = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getARGB() == 0xFFFF0000u)
                ++red;
    EXPECT_EQ(red, 0);
    const auto bg2 = nxa::jucegui::style::toJuceColour(
        editor->themeApplier->colorMap().get(klvn::ui::theme::ColorMap::bg_2));
    // This point is 5 pixels right of and 4 below the display's corner at (427, 6), so it falls on
    // its fill. Each channel may be off by 2.
    const auto probe = image.getPixelAt(432, 10);
    EXPECT_NEAR(probe.getRed(), bg2.getRed(), 2);
    EXPECT_NEAR(probe.getGreen(), bg2.getGreen(), 2);
    EXPECT_NEAR(probe.getBlue(), bg2.getBlue(), 2);
}
// Through the real engine: the editor's queued messages carried out as the serialization thread
// would, and the engine's answers handled by the editor.
TEST_F(HeaderTest, ASavedMultiExistsAndTheHeaderShowsItsNameAndNeighbours)
{
    auto& controller = *engine->messageController;
    // Carries out one round trip: the queued messages go through the engine, then its answers are
    // handed to the editor. Without it the header would go on showing the old state.
    const auto runEngine = [&]
    {
        std::deque<std::string> queued;
        {
            // The queue is swapped out under its lock and worked through after the lock is
            // released, so the mutex is not held while messages are dispatched and anything queued
            // meanwhile waits for the next round.
            std::lock_guard lock(controller.inboundMutex);
            queued.swap(controller.inboundQueue);
        }
        for (const auto& m : queued)
        {
            std::lock_guard guard(engine->engineMutex);
            klvn::messaging::client::dispatchClientMessage(m, *engine, controller);
        }
        // Both calls come after the dispatch loop, as the answers to pick up do not exist before
        // it.
        controller.drainAudioToSerialRing();
        editor->drainInbox();
    };
    const auto songs = folder / "songs";
    // A second multi in the folder, without which the saved file would have no neighbour to jog
    // to.
    std::ofstream(songs / "Another.klm") << "x";
    editor->model.activeScreen = 0;
    answer = {songs / "First Song"};
    entry(header->saveMenu(), {"Save Multi As..."}).action();
    runEngine();
    EXPECT_TRUE(fs::is_regular_file(songs / "First Song.klm"));
    // The multi takes its name from the saved file, without the extension.
    EXPECT_EQ(header->nameLabel->name, "First Song");
    EXPECT_TRUE(header->nameLabel->showJog) << "two multi files in the folder";

    header->nameLabel->onNameChanged("Renamed");
    runEngine();
    EXPECT_EQ(header->nameLabel->name, "Renamed");
    // The in-place save writes the new name beside the last file, unasked.
    entry(header->saveMenu(), {"Save Multi"}).action();
    // Renamed.klm does not exist yet, so nothing would be overwritten and no question is due.
    EXPECT_EQ(prompt(), nullptr);
    runEngine();
    EXPECT_TRUE(fs::is_regular_file(songs / "Renamed.klm"));
}
} // namespace
} // namespace klvn_header_test
