// The tuning menu and the MIDI channel usage menu, built unshown from the editor's copies, walked
// item by item and run; what each choice sends is read back from the engine's queue.
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tao/json.hpp>

#include "KLVNEditor.h"
#include "LayoutAssets.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "engine/Engine.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/ClientMessageCodec.h"
#include "messaging/ClientSend.h"
#include "messaging/client/EngineServicesFactory.h"

namespace
{
using klvn::ui::app::KLVNEditor;

struct Sent
{
    int id;
    tao::json::value object;
};

class EditorMenusTest : public ::testing::Test
{
  protected:
    EditorMenusTest()
    {
        engine =
            std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
        engine->messageController->stop();
        editor = std::make_unique<KLVNEditor>(*engine->messageController, nullptr);
        (void)taken();
    }
    ~EditorMenusTest() override
    {
        editor.reset();
        engine.reset();
    }

    // The engine's full refresh, handled by the editor.
    void refreshFromEngine()
    {
        engine->sendFullRefreshToClient();
        editor->drainInbox();
    }
    // Messages the editor queued for the engine since the last call.
    std::vector<Sent> taken()
    {
        auto& c = *engine->messageController;
        std::vector<Sent> out;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
        {
            const auto v = klvn::messaging::client::decodeClientMessage(m);
            out.push_back({v.at("id").as<int>(), v.at("object")});
        }
        c.inboundQueue.clear();
        return out;
    }
    struct Item
    {
        juce::String text;
        bool enabled;
        bool ticked;
        std::function<void()> action;
        const juce::PopupMenu* sub;
    };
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
    static const Item& find(const std::vector<Item>& list, const juce::String& text)
    {
        for (const auto& i : list)
            if (i.text == text)
                return i;
        throw std::runtime_error(("no item " + text).toStdString());
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<klvn::engine::Engine> engine;
    std::unique_ptr<KLVNEditor> editor;
};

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

// "Use MTS-ESP" goes back to the mode used on the other side: 3 then 1 gives 3, 2 then 0 gives 2.
TEST_F(EditorMenusTest, UseMtsEspRemembersTheOtherSide)
{
    struct Case
    {
        klvn::engine::Engine::TuningMode first, second;
        const char* expected;
    };
    for (const auto& c :
         {Case{klvn::engine::Engine::SCL_KBM, klvn::engine::Engine::MTS_CONTINUOUS, "sclkbm"},
          Case{klvn::engine::Engine::MTS_NOTE_ON, klvn::engine::Engine::TWELVE_TET, "mtsno"}})
    {
        for (const auto mode : {c.first, c.second})
        {
            engine->runtimeConfig.tuningMode = mode;
            engine->sendTuningStatusToClient();
        }
        editor->drainInbox();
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

TEST_F(EditorMenusTest, TheChannelUsageMenuSetsEveryPartsBendRange)
{
    refreshFromEngine();
    juce::PopupMenu menu;
    editor->addOmniFlavorMenu(menu);
    const auto list = items(menu);
    EXPECT_TRUE(find(list, "Omni").ticked);
    EXPECT_EQ(find(list, "Use Omni as default for new instances").text,
              "Use Omni as default for new instances");
    const auto& mpe = find(list, "MPE Settings");
    ASSERT_NE(mpe.sub, nullptr);
    const auto settings = items(*mpe.sub);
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
        fs::remove_all(folder);
        fs::create_directories(folder / "Themes");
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
        editor.reset();
        engine.reset();
        defaults.reset();
        fs::remove_all(folder);
    }
    std::vector<int> sentIds()
    {
        auto& c = *engine->messageController;
        std::vector<int> ids;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
            ids.push_back(klvn::messaging::client::decodeClientMessage(m).at("id").as<int>());
        c.inboundQueue.clear();
        return ids;
    }
    void clearQueue() { (void)sentIds(); }
    static std::vector<std::pair<juce::String, const juce::PopupMenu::Item*>>
    items(const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, const juce::PopupMenu::Item*>> out;
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            out.emplace_back(it.getItem().text, &it.getItem());
        return out;
    }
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
    juce::PopupMenu again;
    editor->addUIThemesMenu(again, true);
    EXPECT_TRUE(find(*find(again, "User Themes").subMenu, "b").isTicked);
    EXPECT_FALSE(find(again, "Default Colors").isTicked);

    // A file that is no theme keeps the one in use and says so; nothing is sent.
    find(*find(again, "User Themes").subMenu, "broken").action();
    EXPECT_TRUE(sentIds().empty());
    EXPECT_EQ(editor->model.alert.title, "Theme Not Loaded");
    EXPECT_EQ(editor->model.theme.text, themeB);
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF112233u)
        << "the active colour map stays";
    // Nor does a file larger than any theme, which is refused before it is read.
    std::ofstream(folder / "Themes" / "huge.kltheme") << std::string(1 << 20, ' ') << themeB;
    EXPECT_FALSE(editor->loadColormapFromFile(folder / "Themes" / "huge.kltheme"));
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF112233u);

    find(again, "Celtic").action();
    EXPECT_EQ(sentIds(), std::vector<int>{130});
    EXPECT_EQ(defaults->getUserDefaultValue(klvn::infrastructure::DefaultKeys::colormapId, 0, true),
              0x636c7463);
}

TEST_F(ThemeMenuTest, EachEditorKeepsItsOwnSheetAndTheme)
{
    klvn::engine::Engine otherEngine(klvn::messaging::client::makeEngineServices());
    otherEngine.messageController->stop();
    KLVNEditor other(*otherEngine.messageController, nullptr);
    EXPECT_NE(other.styleSheet, editor->styleSheet) << "one empty sheet per editor";
    editor->applyBuiltInTheme(0x6c757832); // 'lux2'
    other.applyBuiltInTheme(0x6f63656e);   // 'ocen'
    EXPECT_EQ(editor->styleSheet->getColour("header.textbutton", "fill").argb(), 0xFFC5C3BCu);
    EXPECT_EQ(other.styleSheet->getColour("header.textbutton", "fill").argb(), 0xFFA5A5A2u);
    juce::PopupMenu menu;
    editor->addUIThemesMenu(menu, true);
    EXPECT_TRUE(find(menu, "Lux2").isTicked);
    EXPECT_FALSE(find(menu, "Oceanor").isTicked);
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
        fs::remove(path);
        if (c.text)
            std::ofstream(path) << *c.text;
        defaults->updateUserDefaultValue(Keys::colormapId, klvn::ui::app::fileThemeId);
        defaults->updateUserDefault(Keys::colormapPathIfFile, path.string(), 1);
        KLVNEditor fresh(*engine->messageController, defaults.get());
        const bool read = c.text && !c.alert;
        EXPECT_EQ(fresh.model.theme.id,
                  read ? klvn::ui::app::fileThemeId : std::int32_t{0x77697265});
        EXPECT_EQ(fresh.styleSheet->getColour("outlined", "outline").argb(),
                  read ? 0xFF010203u : 0xFF1B1D20u);
        EXPECT_EQ(fresh.model.alert.title == "Theme Not Loaded", c.alert);
        EXPECT_EQ(defaults->getUserDefaultValue(Keys::colormapId, 0, true),
                  klvn::ui::app::fileThemeId)
            << "the user defaults are left as they are";
    }
}

TEST_F(ThemeMenuTest, AFailedSaveIsReportedAndTheDefaultsAreKept)
{
    editor->applyBuiltInTheme(0x6c757832); // 'lux2'
    clearQueue();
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
    EXPECT_NE(saved->find("\r\n"), std::string::npos);
    EXPECT_NE(saved->find(R"("bg_2": "#ffc5c3bc")"), std::string::npos) << "Lux2's bg_2";
    EXPECT_EQ(defaults->getUserDefaultValue(Keys::colormapId, 0, true), klvn::ui::app::fileThemeId);
    EXPECT_EQ(sentIds(), std::vector<int>{130});
}
} // namespace

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// Runs the message loop until `done` holds (at most `limitMs`).
bool pumpUntil(const std::function<bool()>& done, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Message 44: the project's edited theme applies as 'cust'; a text that is no theme keeps the
// active colour map and says so; an empty text returns to the user-default theme.
TEST_F(ThemeMenuTest, TheProjectsEditedThemeAppliesOrIsRefused)
{
    using Id = klvn::messaging::client::EngineToClientMessageId;
    auto& controller = *engine->messageController;
    const auto deliver = [&](const std::string& text)
    {
        const auto before = editor->inboundMessagesHandled();
        klvn::messaging::client::sendStringToClient(Id::editedColormap, text, controller);
        ASSERT_TRUE(pumpUntil([&] { return editor->inboundMessagesHandled() > before; }, 60000));
    };
    deliver(R"([{}, {"bg_1": "#ff0a0b0c"}])");
    EXPECT_EQ(editor->model.theme.id, klvn::ui::app::customThemeId);
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF0A0B0Cu);
    for (const std::string bad :
         {std::string("[[[["), std::string(R"([{}, {"bg_1": ""}])"),
          std::string(R"([{"hoverfactor": "nan"}, {}])"), std::string(70000, '[')})
    {
        editor->model.alert = {};
        deliver(bad);
        EXPECT_EQ(editor->model.alert.title, "Theme Not Loaded") << bad.substr(0, 40);
        EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF0A0B0Cu);
    }
    deliver("");
    EXPECT_EQ(editor->model.theme.id, std::int32_t{0x77697265});
    EXPECT_EQ(editor->styleSheet->getColour("outlined", "outline").argb(), 0xFF1B1D20u);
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
    auto* shown = overlay.get();
    editor->displayModalOverlay(std::move(overlay));
    ASSERT_EQ(editor->modalOverlayCount(), 1u);
    EXPECT_EQ(shown->getBounds(), editor->getLocalBounds());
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
    juce::Timer::callAfterDelay(5, [&] { ran = true; });
    EXPECT_TRUE(pumpUntil([&] { return ran; }, 60000));
}
} // namespace
