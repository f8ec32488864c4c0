// The editor's menus, built unshown from the editor's copies, walked item by item and run: the
// main menu with its zoom and developer submenus, the controls' menus with their value type-ins,
// the tuning menu and the MIDI channel usage menu. What each choice sends is read back from the
// engine's queue.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include "message_loop_test_support.h"
#include "editor-impl/KLVNEditor.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/LfoPane.h"
#include "layout-assets/LayoutAssets.h"
#include "editor-services/MenuValueTypein.h"
#include "other-screens/ThemeEditor.h"
#include "gui_test_support.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "engine/Engine.h"
#include "nxa/jucegui/components/ComponentProperties.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/screens/KeyBindingEditor.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "utils/Logging.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/ClientMessageCodec.h"
#include "messaging/ClientSend.h"
#include "client/EngineServicesFactory.h"
#include "engine/Patch.h"

namespace
{
using klvn::ui::app::KLVNEditor;

// One message as the tests compare it: the id is checked against the number of the message that an
// action should send, and the object is the payload, still as JSON, so that a test can compare it
// whole or pick single fields out of it.
struct Sent
{
    int id;
    tao::json::value object;
};

// Counts matches that may overlap, since each search resumes one character after the last hit:
// "aa" occurs twice in "aaa". The log only grows during a test, so callers take the count before
// and after an action and compare the difference, not the total.
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The messages queued for the engine since the last call, decoded.
std::vector<Sent> takeSent(klvn::messaging::MessageController& c)
{
    std::vector<Sent> out;
    // The lock is held from the first read to the clear, so no message can be queued in between
    // and then be dropped unread. Because the queue is emptied, each call answers only for what
    // happened since the call before it.
    std::lock_guard lock(c.inboundMutex);
    for (const auto& m : c.inboundQueue)
    {
        // A decoded message must hold both keys; at() throws when one is absent, which fails the
        // test at this place and not later on a default value.
        const auto v = klvn::messaging::client::decodeClientMessage(m);
        out.push_back({v.at("id").as<int>(), v.at("object")});
    }
    c.inboundQueue.clear();
    return out;
}

// An engine and an editor joined through the engine's message controller, with no window shown and
// no user defaults given (the editor gets nullptr for them). Tests run menu actions directly and
// then read the controller's inbound queue to see what the engine would have received.
class EditorMenusTest : public ::testing::Test
{
  protected:
    EditorMenusTest()
    {
        engine =
            std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
        // The controller is stopped before the editor is built, and the tests empty its inbound
        // queue themselves. The call of taken() that ends this constructor throws away whatever
        // the editor queued while being built, so a test's first taken() returns only what the
        // test caused.
        engine->messageController->stop();
        editor = std::make_unique<KLVNEditor>(*engine->messageController, nullptr);
        (void)taken();
    }
    ~EditorMenusTest() override
    {
        // The editor goes first because it was built with a reference to the controller that the
        // engine owns.
        editor.reset();
        engine.reset();
    }

    // The engine's full refresh, handled by the editor.
    void refreshFromEngine()
    {
        // The engine's answers are handled at once by draining the editor's inbox, so a test can
        // check the editor's copies on the next line without running a message loop.
        engine->sendFullRefreshToClient();
        editor->drainInbox();
    }
    // Messages the editor queued for the engine since the last call.
    std::vector<Sent> taken() { return takeSent(*engine->messageController); }
    // A copy of what the tests need from a menu entry. The submenu pointer is not owned: it
    // belongs to the entry inside the juce::PopupMenu, so it stays good after the list of items
    // has gone but not after the menu itself has.
    struct Item
    {
        juce::String text;
        bool enabled;
        bool ticked;
        std::function<void()> action;
        const juce::PopupMenu* sub;
    };
    // Lists one level of the menu in its order; submenus are reached through the sub pointer.
    // Separators are listed too, with an empty text, so positions and counts include them.
    static std::vector<Item> items(const juce::PopupMenu& menu)
    {
        std::vector<Item> out;
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
        {
            const auto& i = it.getItem();
            out.push_back({i.text, i.isEnabled, i.isTicked, i.action, i.subMenu.get()});
        }
        return out;
    }
    // Gives the first entry with exactly this text, and throws when there is none, so a missing
    // item is reported by name. The reference points into the list handed in: with a temporary
    // list, as in find(items(menu), "..."), the result has to be used within the same expression.
    static const Item& find(const std::vector<Item>& list, const juce::String& text)
    {
        for (const auto& i : list)
            if (i.text == text)
                return i;
        throw std::runtime_error(("no item " + text).toStdString());
    }

    // Declared first so that it is destroyed last: JUCE has to be initialised for as long as the
    // editor and its components exist.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<klvn::engine::Engine> engine;
    std::unique_ptr<KLVNEditor> editor;
};

// Pins the state of each entry when no tuning has arrived from the engine: the equal temperament
// entry is ticked, and the entries that depend on MTS-ESP or on a loaded scale are disabled. The
// second argument of addTuningMenu decides whether the title comes first, as the untitled menu at
// the end shows.
TEST_F(EditorMenusTest, TheTuningMenuOfAFreshEditor)
{
    juce::PopupMenu menu;
    editor->addTuningMenu(menu, true);
    const auto list = items(menu);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().text, "Tuning");
    const auto& use = find(list, "Use MTS-ESP");
    EXPECT_TRUE(use.enabled);
    EXPECT_FALSE(use.ticked);
    EXPECT_FALSE(find(list, "Continuous").enabled);
    EXPECT_FALSE(find(list, "Note-On Only").enabled);
    EXPECT_TRUE(find(list, "Twelve-Tone Equal Temperament").ticked);
    EXPECT_FALSE(find(list, "SCL/KBM Scale").enabled);
    // Enabled and ticked are independent: this entry shows its setting as on although it cannot be
    // changed in the present tuning mode.
    const auto& bend = find(list, "Tuning-Aware Pitch Bend");
    EXPECT_FALSE(bend.enabled);
    EXPECT_TRUE(bend.ticked);
    const auto& scl = find(list, "SCL/KBM");
    ASSERT_NE(scl.sub, nullptr);
    EXPECT_FALSE(find(items(*scl.sub), "Reset to No SCL/KBM").enabled);

    use.action();
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 95);
    EXPECT_EQ(sent[0].object, tao::json::from_string(R"([{"e": "mts"}, {"e": "k"}])"));

    juce::PopupMenu untitled;
    editor->addTuningMenu(untitled, false);
    EXPECT_EQ(items(untitled).front().text, "Use MTS-ESP");
}

// The SCL/KBM submenu's file prompts: the chosen file's text is sent as read with the editor's
// current text of the other kind; a file that cannot be opened is alerted and sends nothing.
TEST_F(EditorMenusTest, TheScaleAndMappingPromptsSendTheChosenFileBesideTheOtherText)
{
    // The process id in the folder's name keeps test processes that run side by side out of each
    // other's files.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kelvane-menu-scales-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto scl = folder / "seven.scl", kbm = folder / "whole.kbm";
    const std::string sclText = "! seven\nSeven\n 1\n2/1\n", kbmText = "! map\n0\n";
    // Each stream is a temporary, so the file is written out and closed at the end of the
    // statement, before a prompt's action reads it.
    std::ofstream(scl) << sclText;
    std::ofstream(kbm) << kbmText;
    // Both texts are sent together in one message, scale first. These marks stand for the kind
    // that was not chosen: loading the scale must send the file's text with "held mapping", and
    // loading the mapping must send "held scale" with the file's text.
    editor->model.copies.kbmText = "held mapping";
    editor->model.copies.sclText = "held scale";

    juce::PopupMenu menu;
    editor->addTuningMenu(menu, true);
    // The submenu is read once and its actions run several times below. They look up the file
    // chooser seam when they run, so each case can install its own answer after the menu was
    // built.
    const auto sub = items(*find(items(menu), "SCL/KBM").sub);
    std::vector<juce::String> texts;
    for (const auto& i : sub)
        texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<juce::String>{"Load SCL...", "Load KBM...", "Edit SCL/KBM...", "",
                                                "Reset to No SCL/KBM"}));

    // One prompt and its outcome. A case without a sent value expects the alert and an empty
    // queue; a case with one expects a single message 96 and no alert, so its alert text is not
    // used.
    struct Case
    {
        const char* item;
        std::filesystem::path answer;
        const char* title;
        const char* pattern;
        std::optional<tao::json::value> sent;
        const char* alert;
    };
    const Case cases[] = {
        {"Load SCL...", scl, "Load Scale (SCL)", "*.scl",
         tao::json::value::array({sclText, "held mapping"}), ""},
        {"Load KBM...", kbm, "Load Keyboard Mapping (KBM)", "*.kbm",
         tao::json::value::array({"held scale", kbmText}), ""},
        {"Load SCL...", folder / "absent.scl", "Load Scale (SCL)", "*.scl", std::nullopt,
         "Unable to open that scale for reading."},
        {"Load KBM...", folder / "absent.kbm", "Load Keyboard Mapping (KBM)", "*.kbm", std::nullopt,
         "Unable to open that mapping for reading."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.item) + " " + c.answer.filename().string());
        // The alert is cleared on each pass, so that its title, text and open flag can only come
        // from this case.
        editor->model.alert = {};
        klvn::ui::app::FileChooserRequest asked;
        // Stands in for the file dialog: it records the request and answers before returning, so
        // everything can be checked right after the action. It holds a reference to this pass's
        // local variable, which is sound only because the seam is replaced before the next action
        // runs, both in the loop and after it.
        editor->fileChooserSeam =
            [&](const klvn::ui::app::FileChooserRequest& r, klvn::ui::app::ChosenFiles done)
        {
            asked = r;
            done({c.answer});
        };
        find(sub, c.item).action();
        EXPECT_EQ(asked.title, c.title);
        EXPECT_EQ(asked.patterns, c.pattern);
        const auto sent = taken();
        if (c.sent)
        {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].id, 96);
            EXPECT_EQ(sent[0].object, *c.sent);
            EXPECT_FALSE(editor->model.alert.open);
        }
        else
        {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(editor->model.alert.title, "Tuning Error");
            EXPECT_NE(editor->model.alert.text.find(c.alert), std::string::npos)
                << editor->model.alert.text;
        }
    }
    // A cancelled prompt sends nothing.
    editor->fileChooserSeam = [](const klvn::ui::app::FileChooserRequest&,
                                 klvn::ui::app::ChosenFiles done) { done({}); };
    find(sub, "Load SCL...").action();
    EXPECT_TRUE(taken().empty());
    std::filesystem::remove_all(folder);
}

// "Use MTS-ESP" goes back to the mode used on the other side: 3 then 1 gives 3, 2 then 0 gives 2.
TEST_F(EditorMenusTest, UseMtsEspRemembersTheOtherSide)
{
    // Two modes that the engine reports one after the other, and the tuning that the menu item
    // must then ask for. The first mode is on the other side of the MTS-ESP switch from the
    // second.
    struct Case
    {
        klvn::engine::EngineTuning::TuningMode first, second;
        const char* expected;
    };
    for (const auto& c : {Case{klvn::engine::EngineTuning::SCL_KBM,
                               klvn::engine::EngineTuning::MTS_CONTINUOUS, "sclkbm"},
                          Case{klvn::engine::EngineTuning::MTS_NOTE_ON,
                               klvn::engine::EngineTuning::TWELVE_TET, "mtsno"}})
    {
        for (const auto mode : {c.first, c.second})
        {
            // The mode is written straight into the engine's configuration, and the status message
            // carries it to the editor. Both statuses wait in the inbox and are handled in order
            // by the one drain after the loop, so the editor sees the first mode and then the
            // switch away from it.
            engine->runtimeConfig.tuningMode = mode;
            engine->tuning.sendStatusToClient();
        }
        editor->drainInbox();
        // The menu is built after the drain, when the editor holds the second mode. For SCL_KBM
        // followed by MTS_CONTINUOUS, choosing the item has to leave MTS again and sends "sclkbm",
        // the mode held before the switch.
        juce::PopupMenu menu;
        editor->addTuningMenu(menu, true);
        find(items(menu), "Use MTS-ESP").action();
        const auto sent = taken();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].object.get_array()[0].at("e").get_string(), c.expected);
    }
}

// Before the engine sent a part's configuration the editor holds only a default record: choosing
// "Skip Tuning" for it sends nothing. Afterwards it sends the engine's record with the flag.
TEST_F(EditorMenusTest, PartConfigurationsAreSentOnlyOnceTheyArrived)
{
    // Builds a new menu on each call, so that the second choice is made from the editor's state
    // after the refresh. A failed ASSERT in here leaves only the lambda, not the test.
    const auto choosePart3 = [&]
    {
        juce::PopupMenu menu;
        editor->addTuningMenu(menu, true);
        const auto list = items(menu);
        const auto& skip = find(list, "Skip Tuning for Part");
        ASSERT_NE(skip.sub, nullptr);
        find(items(*skip.sub), "Part 3").action();
    };
    choosePart3();
    EXPECT_TRUE(taken().empty());

    // A channel that this test sets itself marks the record as the engine's: finding 9 in the
    // message shows that the whole record was sent back with the flag changed, and not a default
    // one. Parts are counted from 1 in the menu and from 0 in messages, so "Part 3" is index 2.
    engine->patch->parts[2]->configuration.channel = 9;
    refreshFromEngine();
    choosePart3();
    auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 121);
    EXPECT_EQ(sent[0].object.get_array()[0].as<int>(), 2);
    EXPECT_EQ(sent[0].object.get_array()[1].at("f12"), true);
    EXPECT_EQ(sent[0].object.get_array()[1].at("c").as<int>(), 9);
}

// A bend range chosen here goes to every part, as one configuration message for each of the
// sixteen in part order, while a change of channel usage is a single message. The refresh comes
// first because part configurations are not sent before the engine's own have arrived.
TEST_F(EditorMenusTest, TheChannelUsageMenuSetsEveryPartsBendRange)
{
    refreshFromEngine();
    juce::PopupMenu menu;
    editor->addOmniFlavorMenu(menu);
    const auto list = items(menu);
    EXPECT_TRUE(find(list, "Omni").ticked);
    // Only the item's presence is tested here: find() throws when no entry has this text, so the
    // comparison itself cannot fail.
    EXPECT_EQ(find(list, "Use Omni as default for new instances").text,
              "Use Omni as default for new instances");
    const auto& mpe = find(list, "MPE Settings");
    ASSERT_NE(mpe.sub, nullptr);
    const auto settings = items(*mpe.sub);
    // The submenu holds two separate choices, each with a tick of its own, so "24 semi bend range"
    // and "Off" are ticked at the same time.
    EXPECT_TRUE(find(settings, "24 semi bend range").ticked);
    EXPECT_TRUE(find(settings, "Off").ticked);
    find(settings, "48 semi bend range").action();
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 16u);
    for (int p = 0; p < 16; ++p)
    {
        EXPECT_EQ(sent[static_cast<std::size_t>(p)].id, 121);
        EXPECT_EQ(sent[static_cast<std::size_t>(p)].object.get_array()[0].as<int>(), p);
        EXPECT_EQ(sent[static_cast<std::size_t>(p)].object.get_array()[1].at("mbr").as<int>(), 48);
    }
    find(list, "MPE").action();
    const auto flavour = taken();
    ASSERT_EQ(flavour.size(), 1u);
    EXPECT_EQ(flavour[0].object, (tao::json::value{{"e", "mpe"}}));
    // The label changes as part of the choice itself; no answer from the engine has been handled
    // in between.
    EXPECT_EQ(editor->model.panes.channelUseLabel, "MPE");
}
} // namespace

namespace
{
namespace fs = std::filesystem;

// An editor with a user folder of its own, holding the themes folder.
class ThemeMenuTest : public ::testing::Test
{
  protected:
    ThemeMenuTest()
    {
        folder = fs::temp_directory_path() / ("kelvane-themes-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, since the tests compare
        // the exact list of theme files.
        fs::remove_all(folder);
        fs::create_directories(folder / "Themes");
        // Made before the editor, which gets a plain pointer to it, and destroyed after the editor
        // for the same reason. It works inside the test's own folder, so no test reads or changes
        // the settings of whoever runs it.
        defaults = std::make_unique<klvn::infrastructure::DefaultsProvider>(
            nullptr, [](const std::string&, const std::string&) {}, folder, "Kelvane");
        engine =
            std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
        engine->messageController->stop();
        editor = std::make_unique<KLVNEditor>(*engine->messageController, defaults.get());
        clearQueue();
    }
    ~ThemeMenuTest() override
    {
        // Everything that may use the folder goes before the folder is removed: the editor, then
        // the engine whose controller it refers to, then the defaults that it points to.
        editor.reset();
        engine.reset();
        defaults.reset();
        fs::remove_all(folder);
    }
    std::vector<Sent> sent() { return takeSent(*engine->messageController); }
    // Empties the queue like sent() but keeps only the ids. A test that needs a payload must call
    // sent() first, because the messages are gone after either call.
    std::vector<int> sentIds()
    {
        std::vector<int> ids;
        for (const auto& m : sent())
            ids.push_back(m.id);
        return ids;
    }
    void clearQueue() { (void)sentIds(); }
    // The pointers lead to the menu's own entries, so the menu must outlive the list. Unlike the
    // copies made in the other fixture, these give access to everything an entry holds, such as
    // its separator flag or shortcut text.
    static std::vector<std::pair<juce::String, const juce::PopupMenu::Item*>>
    items(const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, const juce::PopupMenu::Item*>> out;
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            out.emplace_back(it.getItem().text, &it.getItem());
        return out;
    }
    // The reference is to the entry inside the menu and not to a copy, so its submenu and action
    // can be used for as long as the menu exists. It throws when the text is not found at this
    // level.
    static const juce::PopupMenu::Item& find(const juce::PopupMenu& menu, const juce::String& text)
    {
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            if (it.getItem().text == text)
                return it.getItem();
        throw std::runtime_error(("no item " + text).toStdString());
    }

    juce::ScopedJuceInitialiser_GUI gui;
    fs::path folder;
    std::unique_ptr<klvn::infrastructure::DefaultsProvider> defaults;
    std::unique_ptr<klvn::engine::Engine> engine;
    std::unique_ptr<KLVNEditor> editor;
};

TEST_F(ThemeMenuTest, ThemeFilesAreListedInOrderAndEachLoadSendsOne130)
{
    // Five entries in the folder test the listing. The extension is matched without regard to
    // case, "c.txt" has another one, and "d.kltheme" is a folder, so neither of the last two is
    // listed. "broken" is listed although it holds no theme, because the content is only examined
    // when it is chosen.
    const std::string themeB = R"([{"hoverfactor": "0.2"}, {"bg_1": "#ff112233"}])";
    std::ofstream(folder / "Themes" / "b.kltheme") << themeB;
    std::ofstream(folder / "Themes" / "A.KLTHEME") << R"([{}, {"bg_1": "#ff445566"}])";
    std::ofstream(folder / "Themes" / "c.txt") << "{}";
    fs::create_directories(folder / "Themes" / "d.kltheme");
    std::ofstream(folder / "Themes" / "broken.kltheme") << "not a theme";

    juce::PopupMenu menu;
    editor->addUIThemesMenu(menu, true);
    EXPECT_TRUE(find(menu, "Default Colors").isTicked);
    const auto& user = find(menu, "User Themes");
    ASSERT_NE(user.subMenu, nullptr);
    std::vector<juce::String> names;
    for (const auto& [text, item] : items(*user.subMenu))
        names.push_back(text);
    EXPECT_EQ(names, (std::vector<juce::String>{"A", "b", "broken"}));

    find(*user.subMenu, "b").action();
    EXPECT_EQ(sentIds(), std::vector<int>{130});
    EXPECT_EQ(editor->model.theme.id, klvn::ui::app::fileThemeId);
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF112233u);
    // Ticks are set when a menu is built, so a new menu is needed to see the change.
    juce::PopupMenu again;
    editor->addUIThemesMenu(again, true);
    EXPECT_TRUE(find(*find(again, "User Themes").subMenu, "b").isTicked);
    EXPECT_FALSE(find(again, "Default Colors").isTicked);

    // A file that is no theme keeps the one in use and says so; nothing is sent.
    find(*find(again, "User Themes").subMenu, "broken").action();
    EXPECT_TRUE(sentIds().empty());
    EXPECT_EQ(editor->model.alert.title, "Theme Not Loaded");
    // The text kept in the model must still be that of "b" after the refused load: the model and
    // the style sheet change together or not at all.
    EXPECT_EQ(editor->model.theme.text, themeB);
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF112233u)
        << "the active colour map stays";
    // Nor does a file larger than any theme, which is refused before it is read.
    std::ofstream(folder / "Themes" / "huge.kltheme") << std::string(1 << 20, ' ') << themeB;
    // The file is themeB behind 1,048,576 spaces. JSON allows leading blanks, so the text itself
    // would parse, and the refusal comes from the size alone.
    EXPECT_FALSE(editor->loadColormapFromFile(folder / "Themes" / "huge.kltheme"));
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF112233u);

    find(again, "Celtic").action();
    EXPECT_EQ(sentIds(), std::vector<int>{130});
    // Choosing a built-in theme also stores its id in the user defaults, which is where the next
    // editor looks for its theme.
    EXPECT_EQ(defaults->getUserDefaultValue(klvn::infrastructure::DefaultKeys::colormapId, 0, true),
              0x636c7463);
}

TEST_F(ThemeMenuTest, EachEditorKeepsItsOwnSheetAndTheme)
{
    klvn::engine::Engine otherEngine(klvn::messaging::client::makeEngineServices());
    otherEngine.messageController->stop();
    // Declared after its engine, so it is destroyed before the controller that it refers to.
    KLVNEditor other(*otherEngine.messageController, nullptr);
    EXPECT_NE(other.styleSheet, editor->styleSheet) << "one empty sheet per editor";
    // Two different themes on two living editors show that neither the colours nor the menu ticks
    // are shared: each menu ticks the theme of the editor that built it.
    editor->applyBuiltInTheme(0x6c757832); // 'lux2'
    other.applyBuiltInTheme(0x6f63656e);   // 'ocen'
    EXPECT_EQ(editor->styleSheet->getColour("header.textbutton", "fill").argb(), 0xFFC5C3BCu);
    EXPECT_EQ(other.styleSheet->getColour("header.textbutton", "fill").argb(), 0xFFA5A5A2u);
    juce::PopupMenu menu;
    editor->addUIThemesMenu(menu, true);
    EXPECT_TRUE(find(menu, "Lux2").isTicked);
    EXPECT_FALSE(find(menu, "Oceanor").isTicked);
    // Without knob bodies the colour is fully transparent. Turning them on for one editor makes it
    // opaque there and leaves the other editor's at zero alpha, so the setting is held per editor
    // too.
    EXPECT_EQ(editor->styleSheet->getColour("knob", "knobbase.color").a, 0);
    find(menu, "Use Knob Bodies").action();
    EXPECT_EQ(editor->styleSheet->getColour("knob", "knobbase.color").argb(), 0xFF93A1A1u)
        << "Lux2's knob_fill once knob bodies show";
    EXPECT_EQ(other.styleSheet->getColour("knob", "knobbase.color").a, 0);

    // The header's face is the embedded Inter, whatever the machine's fonts are.
    const auto font = nxa::jucegui::style::toJuceFont(
        other.styleSheet->getFont("header.textbutton", "labelfont"));
    EXPECT_EQ(font.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ(font.getTypefacePtr()->getStyle(), "Medium");
    EXPECT_FLOAT_EQ(font.getHeight(), 14.f);
    const auto data =
        nxa::jucegui::style::toJuceFont(other.styleSheet->getFont("tooltip", "datafont"));
    EXPECT_EQ(data.getTypefacePtr()->getName(), "Anonymous Pro");
}

TEST_F(ThemeMenuTest, StartUpFallsBackToTheDefaultThemeWhenTheThemeFileFails)
{
    using Keys = klvn::infrastructure::DefaultKeys;
    // The three things a stored theme path can lead to. A missing file is passed over silently, a
    // file that is no theme raises the alert (its bg_1 is a number, not a colour text), and both
    // end in the default theme. Only the last is applied.
    struct Case
    {
        const char* what;
        std::optional<std::string> text;
        bool alert;
    } cases[] = {
        {"missing", std::nullopt, false},
        {"not a theme", std::string("[{}, {\"bg_1\": 1}]"), true},
        {"a theme", std::string(R"([{}, {"bg_1": "#ff010203"}])"), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto path = folder / "Themes" / "start.kltheme";
        // The path is the same for all cases, so the file of the case before has to go; otherwise
        // "missing" would depend on the order of the table.
        fs::remove(path);
        if (c.text)
            std::ofstream(path) << *c.text;
        // The defaults are written again on each pass and before the editor is built, because the
        // theme is chosen during construction.
        defaults->updateUserDefaultValue(Keys::colormapId, klvn::ui::app::fileThemeId);
        defaults->updateUserDefault(Keys::colormapPathIfFile, path.string(), 1);
        KLVNEditor fresh(*engine->messageController, defaults.get());
        // True only when there is a text and no alert is expected: "missing" has no text, "not a
        // theme" has the alert, so the file's colours are expected for the third case alone.
        const bool read = c.text && !c.alert;
        EXPECT_EQ(fresh.model.theme.id,
                  read ? klvn::ui::app::fileThemeId : std::int32_t{0x77697265});
        EXPECT_EQ(fresh.styleSheet->getColour("outlined", "outline").argb(),
                  read ? 0xFF010203u : 0xFF1B1D20u);
        EXPECT_EQ(fresh.model.alert.title == "Theme Not Loaded", c.alert);
        // The fallback applies to this editor only. The stored id still names a file theme after
        // the default one was shown in its place.
        EXPECT_EQ(defaults->getUserDefaultValue(Keys::colormapId, 0, true),
                  klvn::ui::app::fileThemeId)
            << "the user defaults are left as they are";
    }
}

TEST_F(ThemeMenuTest, AFailedSaveIsReportedAndTheDefaultsAreKept)
{
    editor->applyBuiltInTheme(0x6c757832); // 'lux2'
    // Removes whatever applying the theme queued, so that the empty queue checked below is the
    // failed save's doing.
    clearQueue();
    // The folder does not exist, so the file cannot be written. The failure must leave three
    // things alone: no message 130 is sent, the stored theme id stays that of the built-in theme,
    // and the user is told through the alert.
    EXPECT_FALSE(editor->saveThemeToFile(folder / "no-such-folder" / "Mine"));
    EXPECT_EQ(editor->model.alert.title, "Theme Not Saved");
    EXPECT_TRUE(sentIds().empty());
    using Keys = klvn::infrastructure::DefaultKeys;
    EXPECT_EQ(defaults->getUserDefaultValue(Keys::colormapId, 0, true), 0x6c757832);

    ASSERT_TRUE(editor->saveThemeToFile(folder / "Themes" / "Mine.KLTHEME"));
    EXPECT_FALSE(fs::exists(folder / "Themes" / "Mine.KLTHEME.kltheme"))
        << "the extension is compared without regard to case";
    const auto saved = klvn::ui::app::readWholeFile(folder / "Themes" / "Mine.KLTHEME");
    ASSERT_TRUE(saved);
    // The file is written with CR LF line ends, whatever the platform.
    EXPECT_NE(saved->find("\r\n"), std::string::npos);
    EXPECT_NE(saved->find(R"("bg_2": "#ffc5c3bc")"), std::string::npos) << "Lux2's bg_2";
    // A save that works also puts the saved file in use: the stored id changes to that of a file
    // theme, and exactly one 130 goes to the engine.
    EXPECT_EQ(defaults->getUserDefaultValue(Keys::colormapId, 0, true), klvn::ui::app::fileThemeId);
    EXPECT_EQ(sentIds(), std::vector<int>{130});
}
} // namespace

namespace
{
bool pumpUntil(const std::function<bool()>& done, int limitMs)
{
    return klvn::test::pumpMessagesUntil(done, limitMs);
}

// Message 44: the project's edited theme applies as 'cust'; a text that is no theme keeps the
// active colour map and says so; an empty text returns to the user-default theme.
TEST_F(ThemeMenuTest, TheProjectsEditedThemeAppliesOrIsRefused)
{
    using Id = klvn::messaging::client::EngineToClientMessageId;
    auto& controller = *engine->messageController;
    // Sends the text the way the engine does and runs the message loop until the editor has
    // handled it. The counter is read before sending; read afterwards, it might already include
    // this message, and the wait would run to its limit.
    const auto deliver = [&](const std::string& text)
    {
        const auto before = editor->inboundMessagesHandled();
        klvn::messaging::client::sendStringToClient(Id::editedColormap, text, controller);
        ASSERT_TRUE(pumpUntil([&] { return editor->inboundMessagesHandled() > before; }, 60000));
    };
    deliver(R"([{}, {"bg_1": "#ff0a0b0c"}])");
    EXPECT_EQ(editor->model.theme.id, klvn::ui::app::customThemeId);
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF0A0B0Cu);
    // Four ways not to be a theme: JSON that ends early, an empty colour, a factor that is not a
    // finite number, and 70,000 nested brackets, which must be refused without exhausting the
    // stack. All must leave the colours of the theme delivered before them.
    for (const std::string& bad :
         {std::string("[[[["), std::string(R"([{}, {"bg_1": ""}])"),
          std::string(R"([{"hoverfactor": "nan"}, {}])"), std::string(70000, '[')})
    {
        // Without this reset the title set by the previous bad text would satisfy the check for
        // this one.
        editor->model.alert = {};
        deliver(bad);
        EXPECT_EQ(editor->model.alert.title, "Theme Not Loaded") << bad.substr(0, 40);
        EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF0A0B0Cu);
    }
    deliver("");
    // No theme was ever stored in this test's defaults, so the user-default theme is the one an
    // editor starts with when there is no choice.
    EXPECT_EQ(editor->model.theme.id, std::int32_t{0x77697265});
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF1B1D20u);
}

// "Edit Theme..." opens the theme editor's window; an edit then waits to be sent, and a theme
// chosen meanwhile replaces it: only the choice's empty 130 goes, and the list shows the theme
// chosen. Closing hides the window, which the next opening shows again.
TEST_F(ThemeMenuTest, ThemeEditorWindowFollowsThemesChosenMeanwhile)
{
    // Opening the editor puts a real window on the desktop, which cannot be done without a
    // display.
    if (!klvn::test::XServerEnvironment::available())
        GTEST_SKIP() << "no X server";
    juce::PopupMenu menu;
    editor->addUIThemesMenu(menu, false);
    find(menu, "Edit Theme...").action();
    // The plain pointer is kept to show at the end that closing and reopening used the same window
    // and made no second one.
    auto* window = editor->themeEditorWindow.get();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_EQ(window->getName(), "Edit Theme");
    EXPECT_TRUE(window->isAlwaysOnTop());
    auto& themeEditor = *window->themeEditor;
    EXPECT_EQ(themeEditor.getWidth(), 520);
    EXPECT_EQ(themeEditor.getHeight(), 700);

    // Calls the colour editor's callback as a change by the user would. The colour shows at once
    // in the editor's sheet, while the running timer stands for the message still to be sent.
    themeEditor.colorEditor->onColorChanged("bg_1", juce::Colour(0xFF0A0B0Cu));
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF0A0B0Cu);
    ASSERT_TRUE(themeEditor.isTimerRunning());
    juce::PopupMenu again;
    editor->addUIThemesMenu(again, false);
    EXPECT_TRUE(find(again, "Custom Colormap").isTicked);
    find(again, "Default Colors").action();
    EXPECT_FALSE(themeEditor.isTimerRunning());
    // The call needs this-> because the new variable already hides the method of the same name
    // inside its own initialiser.
    const auto sent = this->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].object, "");
    // Row 5 of the colour list is bg_1. The open window must show the theme now in force and not
    // the edit that was dropped. The index is fixed here, so a new order of rows in the colour
    // editor has to be followed in this test.
    EXPECT_EQ(window->themeEditor->colorEditor->entries[5].second.getARGB(),
              editor->themeApplier->colorMap().get(klvn::ui::theme::ColorMap::bg_1).argb());

    window->closeButtonPressed();
    EXPECT_FALSE(window->isVisible());
    editor->showThemeEditor();
    EXPECT_EQ(editor->themeEditorWindow.get(), window);
    EXPECT_TRUE(window->isVisible());
}

// A hidden overlay goes a moment later; when the editor goes first, the pending removal finds
// neither the editor nor the overlay and does nothing.
TEST(EditorOverlays, AHiddenOverlayGoesAndAPendingRemovalOutlivesNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto engine =
        std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
    engine->messageController->stop();
    auto editor = std::make_unique<KLVNEditor>(*engine->messageController, nullptr);
    auto overlay = std::make_unique<juce::Component>();
    // The editor takes ownership of the overlay, so only a plain pointer is left here. It must not
    // be used once the removal has run.
    auto* shown = overlay.get();
    editor->displayModalOverlay(std::move(overlay));
    ASSERT_EQ(editor->modalOverlayCount(), 1u);
    EXPECT_EQ(shown->getBounds(), editor->getLocalBounds());
    // Hiding the overlay is what asks for its removal. The component is then still inside its own
    // callback, where deleting it would pull the object away from under the running code; the
    // count therefore drops only when the message loop runs.
    shown->setVisible(false);
    EXPECT_EQ(editor->modalOverlayCount(), 1u) << "not inside the callback that hid it";
    EXPECT_TRUE(pumpUntil([&] { return editor->modalOverlayCount() == 0; }, 60000));

    auto second = std::make_unique<juce::Component>();
    auto* pending = second.get();
    editor->displayModalOverlay(std::move(second));
    pending->setVisible(false);
    editor.reset();
    // The removal that was pending runs now and finds nothing to remove.
    bool ran = false;
    // A later timer marks the moment when the loop has had its turn: by the time it fires, the
    // removal left over from the destroyed editor has had the chance to run.
    juce::Timer::callAfterDelay(5, [&] { ran = true; });
    EXPECT_TRUE(pumpUntil([&] { return ran; }, 60000));
}
} // namespace

namespace
{
using klvn::ui::app::shared::MenuValueTypein;
using nxa::jucegui::components::ContinuousParamEditor;
using nxa::jucegui::components::Knob;

// A continuous source that records what the editor sets.
struct RecordingSource : nxa::jucegui::data::Continuous
{
    std::string getLabel() const override { return "Cutoff"; }
    float getValue() const override { return value; }
    float getDefaultValue() const override { return 0.5f; }
    // Only sets that come from the interface are recorded; those from the model change the value
    // silently. An empty list thus proves that no control or menu wrote to the source.
    void setValueFromGUI(const float& f) override
    {
        value = f;
        sets.push_back(f);
    }
    void setValueFromModel(const float& f) override { value = f; }
    // Starts away from the default of 0.5, so that a reset can be told from no change.
    float value{0.25f};
    std::vector<float> sets;
};

TEST_F(EditorMenusTest, ControlsWithoutAMenu)
{
    // Counts the warning in the whole log so far, so the cases below compare the count before and
    // after.
    const auto warnings = []
    { return occurrences(klvn::getFullLog(), "Continuous with no data - no popup to be had"); };
    RecordingSource source;
    nxa::jucegui::components::DraggableTextEditableValue draggable;
    draggable.attachDataSource(&source);
    // The knob itself stays enabled and has a source; it counts as disabled only through its
    // parent, as JUCE's isEnabled() also asks the parents.
    juce::Component disabledPanel;
    Knob insideDisabled;
    insideDisabled.attachDataSource(&source);
    disabledPanel.addAndMakeVisible(insideDisabled);
    disabledPanel.setEnabled(false);
    Knob cleared;
    cleared.attachDataSource(&source);
    cleared.attachDataSource(nullptr);

    struct Case
    {
        const char* what;
        ContinuousParamEditor* widget;
        std::size_t warningsLogged;
    };
    // No case yields a menu, but only the knob without a source logs a warning. That case stands
    // twice to show that the warning comes on each attempt and not just the first time.
    for (const auto& c : {Case{"none", nullptr, 0}, Case{"draggable value", &draggable, 0},
                          Case{"knob in a disabled panel", &insideDisabled, 0},
                          Case{"knob without source", &cleared, 1},
                          Case{"knob without source, again", &cleared, 1}})
    {
        const auto before = warnings();
        EXPECT_FALSE(editor->continuousPopupMenu(c.widget).has_value()) << c.what;
        EXPECT_EQ(warnings() - before, c.warningsLogged) << c.what;
    }
    EXPECT_TRUE(source.sets.empty());
}

TEST_F(EditorMenusTest, AControlMenuTypesInAValueOrResetsIt)
{
    RecordingSource source;
    Knob knob;
    knob.attachDataSource(&source);
    auto menu = editor->continuousPopupMenu(&knob);
    ASSERT_TRUE(menu.has_value());

    // Title, separator, type-in, separator, "Set to Default", and nothing else.
    std::vector<juce::PopupMenu::Item> entries;
    juce::PopupMenu::MenuItemIterator it(*menu);
    while (it.next())
        entries.push_back(it.getItem());
    // The entries are copies, but they share the menu's reference-counted custom component, so the
    // type-in found below is the very one the menu would show.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_TRUE(entries[0].isSectionHeader);
    EXPECT_EQ(entries[0].text, "Cutoff");
    EXPECT_TRUE(entries[1].isSeparator);
    EXPECT_EQ(entries[2].itemID, -1);
    EXPECT_TRUE(entries[3].isSeparator);
    EXPECT_EQ(entries[4].text, "Set to Default");
    auto* typein = dynamic_cast<MenuValueTypein*>(entries[2].customComponent.get());
    ASSERT_NE(typein, nullptr);
    int width = 0, height = 0;
    typein->getIdealSize(width, height);
    EXPECT_EQ(std::pair(width, height), std::pair(180, 22));

    // Shown, the field holds the value's text, all selected, so typing replaces it, in the
    // theme's ink.
    typein->prepareShownField();
    auto& field = typein->textEditor;
    EXPECT_EQ(field.getText().toStdString(), source.getValueAsString());
    EXPECT_EQ(field.getHighlightedRegion(), juce::Range<int>(0, field.getTotalNumChars()));
    EXPECT_EQ(field.findColour(juce::TextEditor::textColourId),
              editor->themeColor(klvn::ui::theme::ColorMap::generic_content_high));

    // Return, through the field's own key handling, applies the text; an empty one resets.
    const auto pressReturn = [&](const juce::String& text)
    {
        const auto before = source.sets.size();
        field.setText(text, juce::dontSendNotification);
        field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        return pumpUntil([&] { return source.sets.size() > before; }, 10000);
    };
    ASSERT_TRUE(pressReturn("0.75"));
    EXPECT_EQ(source.sets.back(), 0.75f);
    ASSERT_TRUE(pressReturn(""));
    EXPECT_EQ(source.sets.back(), 0.5f);

    // Escape and losing the focus apply nothing.
    const auto count = source.sets.size();
    field.setText("0.1", juce::dontSendNotification);
    typein->textEditorEscapeKeyPressed(field);
    typein->textEditorFocusLost(field);
    EXPECT_EQ(source.sets.size(), count);

    // Moved away from the default first, because the last typed text had already reset the value
    // to 0.5 and a second reset would not be seen.
    source.value = 0.9f;
    entries[4].action();
    EXPECT_EQ(source.value, 0.5f);
}

// The menu's entries may be used after the control has been deleted. Its type-in then shows an
// empty text, and neither typing nor resetting reaches the source. The source outlives the knob
// here, so a write that slipped through would be recorded.
TEST_F(EditorMenusTest, AControlDestroyedWhileItsMenuIsOpenTurnsTheMenuIntoNothing)
{
    RecordingSource source;
    auto knob = std::make_unique<Knob>();
    knob->attachDataSource(&source);
    auto menu = editor->continuousPopupMenu(knob.get());
    ASSERT_TRUE(menu.has_value());
    // Counted references, so the type-in lives on independently of the menu, as it does while a
    // menu closes.
    juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent> custom;
    std::function<void()> setToDefault;
    juce::PopupMenu::MenuItemIterator it(*menu);
    while (it.next())
    {
        if (it.getItem().customComponent)
            custom = it.getItem().customComponent;
        if (it.getItem().text == "Set to Default")
            setToDefault = it.getItem().action;
    }
    auto* typein = dynamic_cast<MenuValueTypein*>(custom.get());
    ASSERT_NE(typein, nullptr);
    knob.reset();
    EXPECT_EQ(typein->getInitialText(), "");
    typein->setValueString("0.3");
    setToDefault();
    EXPECT_TRUE(source.sets.empty());
}

// A menu still closing when its editor has gone shows its value without reaching the editor.
TEST_F(EditorMenusTest, ATypeinThatOutlivesItsEditorStillShowsItsValue)
{
    RecordingSource source;
    Knob knob;
    knob.attachDataSource(&source);
    juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent> custom;
    {
        // The menu lives only in this block. Afterwards the counted pointer outside alone keeps
        // the type-in alive, and the editor is then destroyed as well, while the knob and its
        // source stay.
        const auto menu = editor->continuousPopupMenu(&knob);
        ASSERT_TRUE(menu.has_value());
        juce::PopupMenu::MenuItemIterator it(*menu);
        while (it.next())
            if (it.getItem().customComponent)
                custom = it.getItem().customComponent;
    }
    auto* typein = dynamic_cast<MenuValueTypein*>(custom.get());
    ASSERT_NE(typein, nullptr);
    editor.reset();
    typein->prepareShownField();
    EXPECT_EQ(typein->textEditor.getText().toStdString(), source.getValueAsString());
}

// The type-in passes the text on as it was typed: "300" arrives unchanged as a string, so any
// limits are for the callback to apply. The callback runs during the return key call, with no turn
// of the message loop.
TEST_F(EditorMenusTest, ACustomStepsTypeinHandsItsTextToItsCallback)
{
    std::vector<std::string> typed;
    juce::ReferenceCountedObjectPtr<klvn::ui::app::shared::CustomStepsTypein> typein(
        new klvn::ui::app::shared::CustomStepsTypein(
            *editor, "4", [&](const std::string& t) { typed.push_back(t); }));
    typein->prepareShownField();
    EXPECT_EQ(typein->textEditor.getText(), "4");
    typein->textEditor.setText("300", juce::dontSendNotification);
    typein->textEditorReturnKeyPressed(typein->textEditor);
    EXPECT_EQ(typed, std::vector<std::string>{"300"});
}

// A right click on a step of the zone side's step LFO: "LFO Step n", a separator and the step's
// type-in, which shows the step's value with six decimals in the theme's accent and sets the step
// from a typed text (its leading number, 0 without one, held within -1..1), each one message 16;
// it still applies after the pane rebuilt its sub-panels while the menu was open.
TEST_F(EditorMenusTest, AStepsMenuTypesInTheStepsValue)
{
    using klvn::modulation::ModulatorStorage;
    using klvn::ui::app::edit_screen::StepLFOPane;
    auto& lfo = *editor->editScreen->zoneElements->lfo;
    std::vector<juce::PopupMenu> menus;
    // Catches the menu that would have been shown; a shown menu would need a window and someone to
    // answer it.
    lfo.menuSeam = [&](juce::PopupMenu m) { menus.push_back(std::move(m)); };
    lfo.setActive(true);
    // An eight-step LFO with a value in step index 5 only. Eight steps make each column an eighth
    // of the width, which the click position below relies on.
    ModulatorStorage s;
    s.modulatorShape = ModulatorStorage::ModulatorShape::step;
    s.stepLfoStorage.repeat = 8;
    s.stepLfoStorage.data[5] = -0.25f;
    lfo.setModulatorStorage(0, s);
    (void)taken();
    auto* render = lfo.stepPanel->render.get();
    ASSERT_GT(render->getWidth(), 0);
    // Step columns divide the width evenly, so 5.5 columns from the left is the middle of the
    // sixth column. That is index 5 in the data and "LFO Step 6" in the menu, which counts from 1.
    const float column = static_cast<float>(render->getWidth()) / 8.f;
    const juce::MouseEvent rightClick(
        juce::Desktop::getInstance().getMainMouseSource(), {5.5f * column, 4.f},
        juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
        juce::MouseInputSource::defaultPressure, 0.f, 0.f, 0.f, 0.f, render, render,
        juce::Time::getCurrentTime(), {5.5f * column, 4.f}, juce::Time::getCurrentTime(), 1, false);
    render->mouseDown(rightClick);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(taken().empty()) << "a right click sets no step";

    std::vector<juce::PopupMenu::Item> entries;
    for (juce::PopupMenu::MenuItemIterator it(menus[0]); it.next();)
        entries.push_back(it.getItem());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].isSectionHeader);
    EXPECT_EQ(entries[0].text, "LFO Step 6");
    EXPECT_TRUE(entries[1].isSeparator);
    auto* typein =
        dynamic_cast<StepLFOPane::StepRender::StepMenuTypein*>(entries[2].customComponent.get());
    ASSERT_NE(typein, nullptr);
    typein->prepareShownField();
    EXPECT_EQ(typein->textEditor.getText(), "-0.250000");
    // The text "-0.250000" has nine characters, so the range 0 to 9 means that all of it is
    // selected.
    EXPECT_EQ(typein->textEditor.getHighlightedRegion(), juce::Range<int>(0, 9));
    EXPECT_EQ(typein->getValueColour(), editor->themeColor(klvn::ui::theme::ColorMap::accent_2b));

    struct Case
    {
        const char* typed;
        float stored;
    };
    // The number at the start of the text is taken and then held within the range: "-3" becomes
    // -1, " 2 steps" reads as 2 and becomes 1, and "-0.125x" gives -0.125. "abc" and "nan" give 0,
    // while minus infinity is an ordinary low value and ends at -1.
    for (const auto& c :
         {Case{"0.5", 0.5f}, Case{"-3", -1.f}, Case{"abc", 0.f}, Case{" 2 steps", 1.f},
          Case{"-0.125x", -0.125f}, Case{"nan", 0.f}, Case{"-inf", -1.f}})
    {
        // Puts step 5 back to -0.25 and replaces the sub-panels, while the type-in still comes
        // from the panel that was clicked. The earlier render pointer must not be used from here
        // on; the type-in has to find its step through the pane.
        lfo.setModulatorStorage(0, s); // a rebuild, as an engine echo brings
        typein->setValueString(c.typed);
        EXPECT_EQ(lfo.modulatorStorages[0].stepLfoStorage.data[5], c.stored) << c.typed;
        const auto sent = taken();
        ASSERT_EQ(sent.size(), 1u) << c.typed;
        EXPECT_EQ(sent[0].id, 16) << c.typed;
        EXPECT_EQ(sent[0].object, tao::json::value::array({true, 0, 40, c.stored})) << c.typed;
    }
    // The last typed text stored -1, and the field now shows that value: the text is read anew
    // each time the field is prepared and not kept from the first opening.
    typein->prepareShownField();
    EXPECT_EQ(typein->textEditor.getText(), "-1.000000");
}

// The step render painted over black under two themes: column backgrounds, bars, the value line,
// the preview and the outline carry the active theme's colours and follow a change of theme.
// Two steps of +-20/41 on a 41-pixel-high render put the value lines on whole rows (10 and 30);
// a start phase of one half draws step 1's level across column 0, clear of its value line.
TEST_F(EditorMenusTest, TheStepRenderPaintsInTheThemesColours)
{
    using klvn::modulation::ModulatorStorage;
    using C = klvn::ui::theme::ColorMap;
    auto& lfo = *editor->editScreen->zoneElements->lfo;
    lfo.setActive(true);
    ModulatorStorage s;
    s.modulatorShape = ModulatorStorage::ModulatorShape::step;
    s.stepLfoStorage.repeat = 2;
    // With a height of 41 the zero line lies at 20.5, and a value of 20/41 reaches 10 pixels from
    // it: 20.5 - 10 = 10.5 is row 10, and 20.5 + 10 = 30.5 is row 30. Other values could fall
    // between two rows and blend their colours.
    s.stepLfoStorage.data[0] = 20.f / 41.f;
    s.stepLfoStorage.data[1] = -20.f / 41.f;
    s.start_phase = 0.5f;
    lfo.setModulatorStorage(0, s);
    auto& render = *lfo.stepPanel->render;
    // Two columns of 50 pixels, so x = 25 and x = 75 are the middles of steps 0 and 1. These
    // bounds, the step values and the spots below belong together; changing one means working out
    // the others again.
    render.setBounds(0, 0, 100, 41);
    struct Spot
    {
        const char* what;
        int x, y;
        std::uint32_t colour;
    };
    // Each spot is chosen to lie on one thing only. In column 0, row 4 is above the bar, row 10 is
    // its value line and row 15 lies between that line and the centre; column 1 mirrors this below
    // the centre, with rows 25 and 30.
    const Spot spots[] = {
        {"even column background", 25, 4, C::accent_2b_alpha_a},
        {"odd column background", 75, 4, C::accent_2a_alpha_a},
        {"bar above the centre", 25, 15, C::accent_2b},
        {"bar below the centre", 75, 25, C::accent_2b},
        {"value line of step 0", 25, 10, C::accent_2a},
        {"value line of step 1", 75, 30, C::accent_2a},
        {"outline", 0, 20, C::generic_content_low},
    };
    // Compares each colour channel with a margin of 3, for the rounding that blending brings, and
    // ignores alpha.
    const auto near = [](juce::Colour a, juce::Colour b)
    {
        return std::abs(a.getRed() - b.getRed()) <= 3 &&
               std::abs(a.getGreen() - b.getGreen()) <= 3 &&
               std::abs(a.getBlue() - b.getBlue()) <= 3;
    };
    const auto kl1 = static_cast<std::int32_t>(klvn::ui::theme::builtInThemes[1].id);
    const auto celtic = static_cast<std::int32_t>(klvn::ui::theme::builtInThemes[2].id);
    std::vector<std::vector<juce::Colour>> seen;
    for (const auto theme : {kl1, celtic})
    {
        editor->applyBuiltInTheme(theme);
        // The image starts cleared and is then filled with black, so translucent theme colours
        // blend over a known ground. The expected colours are laid over black in the same way.
        juce::Image image(juce::Image::ARGB, render.getWidth(), render.getHeight(), true);
        {
            // The graphics context ends with this block, so that all drawing has reached the image
            // before its pixels are read.
            juce::Graphics g(image);
            g.fillAll(juce::Colours::black);
            render.paintEntireComponent(g, false);
        }
        std::vector<juce::Colour> colours;
        for (const auto& spot : spots)
        {
            const auto expected =
                juce::Colours::black.overlaidWith(editor->themeColor(spot.colour));
            colours.push_back(expected);
            EXPECT_TRUE(near(image.getPixelAt(spot.x, spot.y), expected))
                << spot.what << ": " << image.getPixelAt(spot.x, spot.y).toDisplayString(true)
                << " where the theme gives " << expected.toDisplayString(true);
        }
        const auto preview =
            juce::Colours::black.overlaidWith(editor->themeColor(C::generic_content_high));
        colours.push_back(preview);
        int previewRows = 0;
        // Looks down the middle of column 0 for the preview's colour, without rows 0 and 40, where
        // the outline runs. One row is enough, as the exact height of the line is not the point
        // here.
        for (int y = 1; y < 40; ++y)
            previewRows += near(image.getPixelAt(25, y), preview) ? 1 : 0;
        EXPECT_GE(previewRows, 1) << "the preview crosses column 0";
        seen.push_back(std::move(colours));
    }
    // Each of the eight colours has to differ between the two themes. Otherwise a render that kept
    // the first theme's colours could pass the checks under the second.
    for (std::size_t i = 0; i < seen[0].size(); ++i)
        EXPECT_FALSE(near(seen[0][i], seen[1][i])) << "the two themes differ in colour " << i;
    (void)taken();
}

// Adds ways to reach nested entries and to compare whole menus; the engine, the editor and the
// user folder come from the theme tests' fixture.
class MainMenuTest : public ThemeMenuTest
{
  protected:
    // The entry reached through the submenus named before it.
    static const juce::PopupMenu::Item& entry(const juce::PopupMenu& menu,
                                              std::vector<juce::String> path)
    {
        // Finds the first name at this level, removes it from the path and goes on in that entry's
        // submenu, so {"Developer", "Test Tools", "Raise Dummy Error (1)"} descends twice. The
        // path must hold at least one name; it is passed by value, so the caller's list stays
        // whole. The entry returned belongs to the menu, which must outlive its use.
        const auto& item = find(menu, path.front());
        if (path.size() == 1)
            return item;
        if (!item.subMenu)
            throw std::runtime_error(("no submenu " + path.front()).toStdString());
        path.erase(path.begin());
        return entry(*item.subMenu, path);
    }
    static std::vector<juce::String> texts(const juce::PopupMenu& menu)
    {
        // Separators become "--", so an expected list shows where they stand and cannot confuse
        // one with an entry whose text is empty.
        std::vector<juce::String> out;
        for (const auto& [text, item] : items(menu))
            out.push_back(item->isSeparator ? juce::String("--") : text);
        return out;
    }
};

TEST_F(MainMenuTest, TheMainMenuAndWhatItsItemsSend)
{
    const auto menu = editor->mainMenu();
    EXPECT_EQ(texts(menu),
              (std::vector<juce::String>{"Kelvane", "--", "Tuning", "Zoom", "UI Behavior",
                                         "Keyboard Shortcuts...", "--", "Release all Voices",
                                         "Stop all Sounds", "--", "Show Log", "Show Welcome Screen",
                                         "Read Source", "--", "About Kelvane", "--", "Developer"}));
    const auto developer = texts(*find(menu, "Developer").subMenu);
    const auto dump = std::find(developer.begin(), developer.end(), "Dump Colormap JSON");
    // Fails both when the entry is missing and when fewer than two entries follow it, so the two
    // lookups below stay inside the list. Only this stretch of the developer menu has a fixed
    // order here.
    ASSERT_LT(dump + 2, developer.end());
    EXPECT_EQ(dump[1], "--");
    EXPECT_EQ(dump[2], "Toggle Focus Debugger");

    struct Case
    {
        std::vector<juce::String> path;
        int id;
        tao::json::value object;
    };
    // Items that share a message differ in its payload: 110 carries false to release the voices
    // and true to stop all sounds, 108 names the dump wanted, and 109 carries the number shown in
    // the item's text.
    const std::vector<Case> cases{
        {{"Release all Voices"}, 110, false},
        {{"Stop all Sounds"}, 110, true},
        {{"Developer", "Resend full engine state to UI"}, 2, true},
        {{"Developer", "Pretty JSON (DAW)"}, 108, "pretty_json_daw"},
        {{"Developer", "Pretty JSON (MULTI)"}, 108, "pretty_json_multi"},
        {{"Developer", "Pretty JSON (PROCESS)"}, 108, "pretty_json"},
        {{"Developer", "Pretty JSON Selected Part"}, 108, "pretty_json_part"},
        {{"Developer", "Test Tools", "Raise Dummy Error (1)"}, 109, 1},
        {{"Developer", "Test Tools", "Raise Dummy Error (4)"}, 109, 4},
    };
    // All items are run from the same menu object. The queue is emptied after each, so every item
    // must send its one message and nothing else.
    for (const auto& c : cases)
    {
        const auto& item = entry(menu, c.path);
        EXPECT_TRUE(item.isEnabled);
        item.action();
        const auto out = sent();
        ASSERT_EQ(out.size(), 1u) << c.path.back();
        EXPECT_EQ(out[0].id, c.id) << c.path.back();
        EXPECT_EQ(out[0].object, c.object) << c.path.back();
    }

    std::string opened;
    // Takes the address in place of the system's browser, so the test opens nothing outside
    // itself.
    editor->openUrlSeam = [&](const std::string& url) { opened = url; };
    const auto again = editor->mainMenu();
    entry(again, {"Read Source"}).action();
    EXPECT_FALSE(opened.empty());
    // The welcome screen and the log exclude each other: with the log open beforehand, showing the
    // welcome screen has to close it. These panes are the editor's own affair, and nothing is sent
    // to the engine.
    editor->model.panes.logVisible = true;
    entry(menu, {"Show Welcome Screen"}).action();
    EXPECT_TRUE(editor->model.panes.welcomeVisible);
    EXPECT_FALSE(editor->model.panes.logVisible);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MainMenuTest, ZoomItemsTickTheFactorInUseAndSetIt)
{
    struct Case
    {
        float factor;
        const char* ticked;
    };
    // The tick allows for a small difference: 1.005 still ticks "100%". A factor between the
    // listed ones, such as 0.875, ticks nothing at all, rather than its nearest neighbour.
    for (const auto& c :
         {Case{1.0f, "100%"}, Case{1.005f, "100%"}, Case{0.875f, nullptr}, Case{2.0f, "200%"}})
    {
        // Written straight into the field, since only the tick is under test here; the item run
        // below goes the full way.
        editor->zoomFactor = c.factor;
        juce::PopupMenu menu;
        editor->addZoomMenu(menu, true);
        std::vector<juce::String> ticked;
        for (const auto& [text, item] : items(menu))
            if (item->isTicked)
                ticked.push_back(text);
        EXPECT_EQ(ticked,
                  c.ticked ? std::vector<juce::String>{c.ticked} : std::vector<juce::String>{})
            << c.factor;
    }
    juce::PopupMenu menu;
    editor->addZoomMenu(menu, true);
    EXPECT_EQ(texts(menu),
              (std::vector<juce::String>{"Zoom", "--", "75%", "80%", "90%", "100%", "110%", "125%",
                                         "150%", "200%", "--", "Mapping Zoom"}));
    // Choosing 125% sets the factor to 1.25 and stores the whole percentage, 125, in the user
    // defaults.
    find(menu, "125%").action();
    EXPECT_EQ(editor->zoomFactor, 1.25f);
    EXPECT_EQ(defaults->getUserDefaultValue(klvn::infrastructure::DefaultKeys::zoomLevel, 0, true),
              125);
}

TEST_F(MainMenuTest, TogglesWriteTheOppositeOfWhatTheyShowed)
{
    using Keys = klvn::infrastructure::DefaultKeys;
    // Builds the menu anew, runs the toggle and returns the tick shown before it, so two calls in
    // a row must return false and then true.
    const auto invert = [&]
    {
        juce::PopupMenu menu;
        editor->addZoomMenu(menu, false);
        const auto& item = entry(menu, {"Mapping Zoom", "Invert Mouse Scroll Direction"});
        const bool shown = item.isTicked;
        item.action();
        return shown;
    };
    EXPECT_FALSE(invert());
    // The fallback of -1 tells a stored 0 from nothing stored at all.
    EXPECT_EQ(defaults->getUserDefaultValue(Keys::invertScroll, -1, true), 1);
    // This flag belongs to the widget library and is shared by the whole process. The second
    // toggle puts it back to false, so the tests that follow start from the usual direction.
    EXPECT_TRUE(nxa::jucegui::components::invertScrollWheel);
    EXPECT_TRUE(invert());
    EXPECT_EQ(defaults->getUserDefaultValue(Keys::invertScroll, -1, true), 0);
    EXPECT_FALSE(nxa::jucegui::components::invertScrollWheel);

    const auto menu = editor->mainMenu();
    const auto& undoRedo = entry(menu, {"Developer", "Show Undo/Redo"});
    EXPECT_TRUE(undoRedo.isTicked);
    undoRedo.action();
    EXPECT_EQ(defaults->getUserDefaultValue(Keys::showUndoRedo, -1, true), 0);
    EXPECT_FALSE(entry(editor->mainMenu(), {"Developer", "Show Undo/Redo"}).isTicked);

    // The focus outline is made once and kept, hidden, when switched off.
    const auto& toggle = entry(menu, {"Developer", "Toggle Focus Debugger"});
    // Both runs come from the same menu, built before either of them, so the action has to go by
    // the present state and not by the tick it was built with.
    toggle.action();
    toggle.action();
    int outlines = 0;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<nxa::jucegui::accessibility::FocusDebugger::DbgComponent*>(child))
        {
            ++outlines;
            EXPECT_FALSE(child->isVisible());
        }
    EXPECT_EQ(outlines, 1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MainMenuTest, KeyCommandItemsShowTheirBindingAndRunTheCommand)
{
    // Returns the text by value, because the menu it came from ends with the lambda. A new menu on
    // each call shows the bindings in force at that moment.
    const auto shortcut = [&](const juce::String& text)
    {
        const auto menu = editor->mainMenu();
        return entry(menu, {text}).shortcutKeyDescription;
    };
    EXPECT_TRUE(shortcut("Show Log").isEmpty());
    EXPECT_FALSE(shortcut("Keyboard Shortcuts...").isEmpty());
    using Binding = klvn::ui::app::KeyBindingStore::Binding;
    // Written directly into the store, without the shortcut editor; the next menu must pick it up
    // and describe the key as JUCE itself does.
    editor->keyBindings->store.bindings[klvn::ui::app::showLog] =
        Binding{Binding::keyCode, Binding::alt, 0, 'L', true};
    EXPECT_EQ(shortcut("Show Log"),
              juce::KeyPress('L', juce::ModifierKeys::altModifier, 0).getTextDescription());

    const auto menu = editor->mainMenu();
    entry(menu, {"Show Log"}).action();
    EXPECT_TRUE(editor->model.panes.logVisible);
    entry(menu, {"About Kelvane"}).action();
    EXPECT_TRUE(editor->model.panes.aboutVisible);
    EXPECT_FALSE(editor->model.panes.logVisible);
}

// The shortcut editor opens once over the editor; Cancel changes nothing, a key learnt there and
// confirmed with OK is in force at once and in the file the next editor reads, and a confirm
// callback kept past the editor does nothing.
TEST_F(MainMenuTest, TheShortcutEditorOpensOnceAndOnlyItsOKSavesTheEdits)
{
    using klvn::ui::app::KeyBindings;
    using K = klvn::ui::app::KeyCommands;
    using Modal = nxa::jucegui::screens::KeyBindingEditorModal;
    const juce::KeyPress altB('B', juce::ModifierKeys::altModifier, 0);
    const juce::KeyPress altL('L', juce::ModifierKeys::altModifier, 0);
    const auto file = folder / "KelvaneKeyboardMappings.xml";

    ASSERT_NE(editor->styleSheet, nullptr);

    entry(editor->mainMenu(), {"Keyboard Shortcuts..."}).action();
    auto* modal = editor->shownOverlay<Modal>();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->style(), editor->styleSheet) << "drawn in the editor's theme";
    EXPECT_EQ(modal->editor->name, "Keyboard Shortcuts");
    ASSERT_EQ(modal->editor->entries.size(), 24u);
    // The key counts as handled although no second editor is opened; otherwise it would travel on
    // to other components.
    EXPECT_TRUE(editor->keyPressed(altB));
    EXPECT_EQ(editor->modalOverlayCount(), 1u) << "a second one while the first is shown";

    // Puts one command into learning mode, and the next key press becomes its binding. Until the
    // edits are confirmed they exist only in the shortcut editor: after Escape neither the
    // bindings in use nor the file know of them.
    modal->editor->startCapture(K::showLog);
    EXPECT_TRUE(modal->editor->keyPressed(altL));
    modal->onEscape();
    EXPECT_FALSE(modal->isVisible());
    EXPECT_TRUE(editor->keyBindings->findMatchingCommands(altL).empty());
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(pumpUntil([&] { return editor->modalOverlayCount() == 0; }, 10000));

    ASSERT_TRUE(editor->keyPressed(altB));
    modal = editor->shownOverlay<Modal>();
    ASSERT_NE(modal, nullptr);
    modal->editor->startCapture(K::showLog);
    EXPECT_TRUE(modal->editor->keyPressed(altL));
    // Copied before confirming, because the modal that holds the callback is removed soon after it
    // closes.
    const auto kept = modal->onOK;
    modal->onReturn();
    EXPECT_FALSE(modal->isVisible());
    EXPECT_EQ(editor->keyBindings->findMatchingCommands(altL), std::vector<K>{K::showLog});
    // A second set of bindings read from the same folder shows that the edit has reached the file
    // and not just the editor's memory.
    EXPECT_EQ(KeyBindings(folder).findMatchingCommands(altL), std::vector<K>{K::showLog});
    const auto entries = editor->keyBindings->makeEditorEntries();
    // The closed modal goes on the next message-loop turn; the test lets it go before the editor.
    ASSERT_TRUE(pumpUntil([&] { return editor->modalOverlayCount() == 0; }, 10000));

    editor.reset();
    // With the file removed, its absence after the kept callback has run proves that the callback
    // wrote nothing once its editor had gone.
    fs::remove(file);
    kept(entries);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MainMenuTest, TheDummyPromptLogsWhichButtonWasPressed)
{
    const auto menu = editor->mainMenu();
    entry(menu, {"Developer", "Test Tools", "Raise Dummy OK Cancel"}).action();
    ASSERT_EQ(editor->modalOverlayCount(), 1u);
    nxa::jucegui::screens::AlertOrPrompt* prompt = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* p = dynamic_cast<nxa::jucegui::screens::AlertOrPrompt*>(child))
            prompt = p;
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, "Dummy OK Cancel");
    EXPECT_EQ(prompt->message, "This is the dummy OK Cancel Message");
    // The log holds everything since the process started, so the press is shown by the count going
    // up by exactly one.
    const auto before = occurrences(klvn::getFullLog(), "OK Pressed");
    prompt->onReturn();
    EXPECT_EQ(occurrences(klvn::getFullLog(), "OK Pressed"), before + 1);
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_TRUE(pumpUntil([&] { return editor->modalOverlayCount() == 0; }, 10000));
}

// Finds an alert or prompt that is visible. Closed ones stay among the editor's children, hidden,
// until the message loop removes them, and must not be taken for the current one. When several are
// visible the last child wins, which is the one in front. It returns nullptr when there is none.
nxa::jucegui::screens::AlertOrPrompt* shownAlert(KLVNEditor& editor)
{
    nxa::jucegui::screens::AlertOrPrompt* found = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* a = dynamic_cast<nxa::jucegui::screens::AlertOrPrompt*>(child);
            a && a->isVisible())
            found = a;
    return found;
}

TEST_F(MainMenuTest, ErrorsFoldIntoTheAlertOnShowWhichClosesWithItsOK)
{
    editor->displayError("A", "one");
    editor->displayError("B", "two");
    ASSERT_EQ(editor->modalOverlayCount(), 1u);
    auto* alert = shownAlert(*editor);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleLabel->text, "A");
    // The first error gives the alert its title. Each later one is added to the text after an
    // empty line, with its own title in brackets: "one" and then B's "two" become "one\n\n[B]two".
    // The model and the label must agree.
    EXPECT_EQ(alert->messageLabel->text, "one\n\n[B]two");
    EXPECT_EQ(editor->model.alert.text, "one\n\n[B]two");

    // A theme file that cannot be read says so in the same alert.
    editor->loadColormapFromFile(folder / "missing.kltheme");
    EXPECT_EQ(editor->modalOverlayCount(), 1u);
    EXPECT_NE(alert->messageLabel->text.find("[Theme Not Loaded]"), std::string::npos);

    alert->okButton->onClick();
    EXPECT_FALSE(editor->model.alert.open);
    // The closed alert has to be gone before the next prompt, or the count of overlays below would
    // include it.
    ASSERT_TRUE(pumpUntil([&] { return editor->modalOverlayCount() == 0; }, 10000));

    // An OK/Cancel prompt on show takes later errors too; the next alert starts afresh.
    editor->promptOKCancel(
        "Sure?", "Go on", [] {}, [] {});
    // The prompt's own message takes the place of the first error, so the text starts with "Go
    // on". The prompt keeps its buttons and can still be cancelled.
    editor->displayError("C", "three");
    ASSERT_EQ(editor->modalOverlayCount(), 1u);
    EXPECT_EQ(shownAlert(*editor)->messageLabel->text, "Go on\n\n[C]three");
    shownAlert(*editor)->cancelButton->onClick();
    ASSERT_TRUE(pumpUntil([&] { return editor->modalOverlayCount() == 0; }, 10000));
    editor->displayError("D", "four");
    EXPECT_EQ(shownAlert(*editor)->messageLabel->text, "four");
    EXPECT_EQ(editor->model.alert.title, "D");
}

// A coming-soon notice is a new alert each time, and nothing once the editor has gone.
TEST_F(MainMenuTest, ComingSoonCallbacksShowANoticeWhileTheEditorExists)
{
    const auto notice = editor->makeComingSoon("Spectral Morph");
    notice();
    notice();
    // Unlike errors, two notices do not fold into one another: each call puts an alert of its own
    // on the editor.
    EXPECT_EQ(editor->modalOverlayCount(), 2u);
    auto* alert = shownAlert(*editor);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleLabel->text, "Coming Soon");
    EXPECT_EQ(alert->messageLabel->text,
              "Spectral Morph is not yet implemented. We will either "
              "implement or remove this feature during the beta period.");
    // The notice is kept as a callback that may outlive the editor, so calling it afterwards has
    // to do nothing.
    editor.reset();
    notice();
}

// A discrete widget's menus open inside the editor, and with plain options once it has gone.
TEST_F(MainMenuTest, DiscreteMenusOpenWithTheEditorsOptions)
{
    nxa::jucegui::components::HasDiscreteParamMenuBuilder widget;
    editor->configureHasDiscreteMenuBuilder(widget);
    ASSERT_NE(widget.popupMenuBuilder, nullptr);
    auto* builder = widget.popupMenuBuilder.get();
    // Setting up the same widget again keeps its builder, so a pointer to it stays good however
    // often the widget is configured.
    editor->configureHasDiscreteMenuBuilder(widget);
    EXPECT_EQ(widget.popupMenuBuilder.get(), builder); // kept
    EXPECT_EQ(builder->makeMenuOptions().getParentComponent(), editor.get());
    editor.reset();
    // The builder belongs to the widget and may outlive the editor. It then has to hand out
    // options without a parent component, never with a pointer to the deleted one.
    EXPECT_EQ(builder->makeMenuOptions().getParentComponent(), nullptr);
}

TEST(EditorMemoryLabel, DecimalsFollowTheFiguresSize)
{
    using klvn::ui::app::memoryUsageLabel;
    EXPECT_EQ(memoryUsageLabel(0), "0.00 MB");
    // One byte below 10 MB (10 * 1024 * 1024 = 10485760) still gets two decimals, although it
    // rounds to "10.00". The number of decimals thus follows the bytes and not the rounded figure;
    // at 100 MB, which is 104857600 bytes, the decimals go altogether.
    EXPECT_EQ(memoryUsageLabel(10485759), "10.00 MB");
    EXPECT_EQ(memoryUsageLabel(10485760), "10.0 MB");
    EXPECT_EQ(memoryUsageLabel(104857600), "100 MB");
}

TEST_F(MainMenuTest, IdleTicksRedoOnlyWhatChangedAndCheckTheWelcomeOnce)
{
    klvn::clap_first::klvn_plugin::EngineDisplayReading published{};
    // Stands in for the engine's display data: each idle tick gets a copy of the values as the
    // test last set them.
    editor->displayFeed = [&](auto& out)
    {
        out = published;
        return true;
    };
    const auto& p = editor->model.panes;
    published.memoryBytes = 5 * 1024 * 1024;
    published.voiceCount = 2;
    published.voiceDisplayGeneration = 7;
    editor->onIdle();
    EXPECT_EQ(p.memoryLabel, "5.00 MB");
    EXPECT_EQ(p.voiceCount, 2);
    // The count of header repaints is remembered to show that a tick without news costs no
    // drawing.
    const auto repaints = p.headerRepaints;
    // A voice count that changed without its generation is not read again; nothing repaints.
    published.voiceCount = 4;
    editor->onIdle();
    EXPECT_EQ(p.voiceCount, 2);
    EXPECT_EQ(p.headerRepaints, repaints);
    // The same voice count of 4 is taken up once the generation goes from 7 to 8: the generation
    // decides whether it is read, and the count alone does not.
    published.voiceDisplayGeneration = 8;
    editor->onIdle();
    EXPECT_EQ(p.voiceCount, 4);

    // The welcome check runs on the 21st tick, then never again.
    for (int tick = 4; tick <= 20; ++tick)
        editor->onIdle();
    EXPECT_FALSE(p.welcomeVisible);
    // Three ticks ran above and seventeen in the loop, from 4 to 20, so this is the 21st.
    editor->onIdle();
    EXPECT_TRUE(p.welcomeVisible);
    // Hidden again as a user would close it. The hundred ticks that follow show that the check is
    // spent, even though nothing was stored about having seen the screen.
    editor->model.panes.welcomeVisible = false;
    for (int tick = 0; tick < 100; ++tick)
        editor->onIdle();
    EXPECT_FALSE(p.welcomeVisible);

    // A user who has seen it does not get it.
    defaults->updateUserDefaultValue(klvn::infrastructure::DefaultKeys::welcomeScreenSeen, 4);
    KLVNEditor second(*this->engine->messageController, defaults.get());
    // Thirty ticks are well past the 21st, so the check has had its turn in this second editor and
    // found the stored value.
    for (int tick = 0; tick < 30; ++tick)
        second.onIdle();
    EXPECT_FALSE(second.model.panes.welcomeVisible);
}
} // namespace
