// The editor in the host's window as a user sees it. Pictures of the edit screen with an empty
// multi and with one zone, of every menu the header opens (menus are children of the editor, so
// its snapshot shows them), of each overlay and at 75 % and 200 %, kept under
// out/screenshots/editor-window/ and checked for opaque red and missing-style lines; the X
// server's own capture of the mapped window; menu items chosen by clicks through the window, and
// the engine's streamed state after those edits, read once a 145 → 46 round trip says the
// engine has handled them; every processor type chosen in a processor pane's menu by clicks and
// the pane's knob and jog gestures, as the engine's slot and undo history show them; and the built
// plug-in file opening its editor on 1,000 zones of generated WAVs, and its own running engine
// filled with 1,000 zones by files dropped on its editor through the X server.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "../clap/clap_test_support.h"
#include "../support/sine_wav.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/GroupZoneSidebar.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "other-screens/AboutScreen.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "other-screens/TuningScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "json/EngineState.h"
#include "messaging/ClientMessageCodec.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "plugin_gui_fixture.h"
#include "test_support/CapturedLog.h"
#include "test_support/ChildProcess.h"
#include "undo_manager/UndoHistory.h"

#include <clap/ext/state.h>

namespace window_checks
{
namespace fs = std::filesystem;
using klvn::messaging::client::ClientToEngineMessageId;

const juce::File& captureFolder()
{
    static const juce::File folder(KLVN_EDITOR_CAPTURE_DIR);
    return folder;
}

/// The editor's snapshot, kept as `name`.png, with what every picture must have: no opaque red
/// (a widget without its colours), no missing colour or font line, and something drawn.
juce::Image capture(juce::Component& editor, const std::string& name, float scale = 1.0f)
{
    SCOPED_TRACE(name);
    instruments::test::startLogCapture();
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
    const auto log = instruments::test::endLogCapture();
    EXPECT_EQ(log.find("COLOUR Missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("FONT Missing"), std::string::npos) << log;
    int red = 0, unlikeFirst = 0;
    const auto first = image.getPixelAt(0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            red += p.getARGB() == 0xFFFF0000u;
            unlikeFirst += p != first;
        }
    EXPECT_EQ(red, 0);
    EXPECT_GT(unlikeFirst, 1000);
    const auto file = captureFolder().getChildFile(juce::String(name) + ".png");
    (void)captureFolder().createDirectory();
    (void)file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out));
    return image;
}

/// Pixels of the region unlike its first one: text and strokes.
int inkIn(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return 0;
    const auto ground = image.getPixelAt(area.getX(), area.getY());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            n += std::abs(p.getRed() - ground.getRed()) +
                     std::abs(p.getGreen() - ground.getGreen()) +
                     std::abs(p.getBlue() - ground.getBlue()) >
                 60;
        }
    return n;
}

/// Generated files in a folder of their own, removed with it however the test ends.
struct Loaded
{
    Loaded() = default;
    Loaded(Loaded&& o) noexcept
        : folder(std::exchange(o.folder, juce::File())), wavs(std::move(o.wavs))
    {
    }
    Loaded& operator=(Loaded&&) = delete;
    ~Loaded()
    {
        if (folder != juce::File())
            (void)folder.deleteRecursively();
    }
    juce::File folder;
    std::vector<fs::path> wavs;
};

/// `count` short WAVs at distinct pitches in a fresh folder.
Loaded generatedWavs(const std::string& name, int count)
{
    Loaded l;
    l.folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile(juce::String(name) + "-" + juce::String(::getpid()));
    (void)l.folder.deleteRecursively();
    (void)l.folder.createDirectory();
    for (int i = 0; i < count; ++i)
    {
        const auto path = fs::path(l.folder.getFullPathName().toStdString()) /
                          ("tone-" + std::to_string(i) + ".wav");
        klvn::test::writeSineWav(path, 220.0 + 20.0 * i, 4800);
        l.wavs.push_back(path);
    }
    return l;
}

/// One load of `zones` zones, key k playing `wavs[k % size]`, into the selected part.
std::string loadZonesMessage(const std::vector<fs::path>& wavs, int zones)
{
    tao::json::value entries = tao::json::empty_array;
    for (int z = 0; z < zones; ++z)
    {
        const int key = z % 128;
        entries.get_array().push_back(
            tao::json::value::array({wavs[static_cast<std::size_t>(z) % wavs.size()].string(), key,
                                     key, key, z / 128 * 16, z / 128 * 16 + 15, false}));
    }
    return klvn::messaging::client::encodeClientMessage(
        ClientToEngineMessageId::LoadSamplesIntoPartAndGroup,
        tao::json::value::array({std::move(entries), -1, -1}));
}

/// The plug-in's state as the host saves it.
tao::json::value savedState(const clap_plugin_t* plugin)
{
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    klvn::test::MemoryOStream out;
    if (!state || !state->save(plugin, &out.stream))
        return {};
    std::string text(out.bytes.begin(), out.bytes.end());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return tao::json::from_string(text);
}

/// How many zones a streamed patch holds, in every part and group.
std::size_t zonesIn(const tao::json::value& v)
{
    std::size_t n = 0;
    if (v.is_object())
        for (const auto& [key, member] : v.get_object())
            n += key == "zones" && member.is_array() ? member.get_array().size() : zonesIn(member);
    else if (v.is_array())
        for (const auto& e : v.get_array())
            n += zonesIn(e);
    return n;
}

/// The plug-in file's plug-in, made by the file's own factory for `host` and initialised, as a
/// host that loads the file makes it; none when it cannot be made.
const clap_plugin_t* pluginFromFile(const clap_plugin_factory_t* factory, GuiTestHost& host)
{
    const auto* p = factory->create_plugin(factory, host.clapHost(),
                                           factory->get_plugin_descriptor(factory, 0)->id);
    if (!p || !p->init(p))
        return nullptr;
    host.attach(p);
    return p;
}

/// The plug-in's editor created, set in the host's window and shown: the editor's own X window,
/// once the server has it.
std::optional<klvn::test::x11::WindowId> showEditorOf(GuiTestHost& host, const clap_plugin_t* p)
{
    const auto* g = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    const auto window = host.clapWindow();
    if (!g || !g->create(p, CLAP_WINDOW_API_X11, false) || !g->set_parent(p, &window) ||
        !g->show(p) || !host.pumpUntil([&] { return host.childWindows().size() == 1; }, 10000))
        return std::nullopt;
    return host.childWindows().front();
}

/// The editor's window mapped at its size with its own background painted, as the server shows it.
bool editorMapped(GuiTestHost& host, klvn::test::x11::WindowId child)
{
    // The default theme's bg_main (#1B1D20) as the window panel's gradient paints its top rows.
    constexpr std::uint32_t editorFill{0x1A1C1F};
    return host.windowViewable(child) && host.windowSize(child) == std::make_pair(1286, 816) &&
           host.windowPixel(child, 228, 20) == editorFill;
}

class EditorWindowChecks : public PluginGuiTest
{
  protected:
    void open()
    {
        openEditor();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(host->pumpUntil([&] { return refreshed(); }, 60000));
    }

    bool refreshed() const
    {
        const auto& copies = editor()->model.copies;
        for (bool received : copies.partConfigurationReceived)
            if (!received)
                return false;
        return !copies.processorTypes.empty();
    }
};

// The edit screen empty and with one zone, every menu of the header opened by a click on its
// button through the window, each overlay, and the editor at 75 % and 200 %; then the X server's
// own capture of the window at 1286×816.
TEST_F(EditorWindowChecks, PicturesOfTheScreensMenusOverlaysAndZooms)
{
    open();
    auto& e = *editor();
    auto& header = *e.header;
    e.setActiveScreen(1);
    host->pump(50);
    const auto empty = capture(e, "edit-empty-multi");

    const auto wavs = generatedWavs("kelvane-window-pictures", 1);
    object().getEngine().messageController->queueMessageFromClient(loadZonesMessage(wavs.wavs, 1));
    ASSERT_TRUE(engineMessagesHandled());
    ASSERT_TRUE(host->pumpUntil([&] { return !e.model.panes.partStructure.empty(); }, 30000));
    host->pump(100);
    const auto oneZone = capture(e, "edit-one-zone");
    int changed = 0;
    for (int y = 40; y < empty.getHeight(); y += 2)
        for (int x = 0; x < empty.getWidth(); x += 2)
            changed += empty.getPixelAt(x, y) != oneZone.getPixelAt(x, y);
    EXPECT_GT(changed, 200) << "the zone shows on the edit screen";

    struct Menu
    {
        const char* name;
        juce::Component* button;
        juce::ModifierKeys::Flags mouseButton;
    };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    for (const auto& m :
         {Menu{"main", header.mainMenuButton.get(), left},
          Menu{"save-and-load", header.saveButton.get(), left},
          Menu{"tuning", header.tuningButton.get(), left},
          Menu{"channel-use", header.omniFlavorButton.get(), left},
          Menu{"panic", header.panicButton.get(), juce::ModifierKeys::rightButtonModifier}})
    {
        SCOPED_TRACE(m.name);
        clickThroughPeer(*m.button, m.mouseButton);
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e) != nullptr; }, 10000));
        host->pump(50);
        const auto image = capture(e, std::string("menu-") + m.name);
        const auto bounds = e.getLocalArea(shownMenu(e), shownMenu(e)->getLocalBounds());
        EXPECT_GT(inkIn(image, bounds.reduced(4)), 100) << "the menu's texts show";
        e.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e) == nullptr; }, 10000));
    }

    using klvn::ui::app::KeyCommands;
    struct Overlay
    {
        const char* name;
        KeyCommands command;
        juce::Component* screen;
    };
    for (const auto& o : {Overlay{"about", KeyCommands::showAbout, e.aboutScreen.get()},
                          Overlay{"log", KeyCommands::showLog, e.logScreen.get()},
                          Overlay{"tuning", KeyCommands::showTuningEditor, e.tuningScreen.get()}})
    {
        SCOPED_TRACE(o.name);
        e.handleKeyCommand(o.command);
        ASSERT_TRUE(o.screen->isVisible());
        host->pump(50);
        const auto image = capture(e, std::string("overlay-") + o.name);
        EXPECT_GT(inkIn(image, o.screen->getBounds().reduced(8)), 200);
        o.screen->setVisible(false);
    }
    e.showWelcomeScreen();
    host->pump(50);
    (void)capture(e, "overlay-welcome");
    e.welcomeScreen->setVisible(false);

    // The zooms the main menu offers, captured by the X server at the window's new size.
    struct Zoom
    {
        const char* item;
        float factor;
        std::pair<int, int> size;
    };
    for (const auto& z : {Zoom{"75%", 0.75f, {964, 612}}, Zoom{"200%", 2.0f, {2572, 1632}}})
    {
        SCOPED_TRACE(z.item);
        juce::PopupMenu menu;
        e.addZoomMenu(menu, true);
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            if (it.getItem().text == z.item)
                it.getItem().action();
        const auto child = host->childWindows().front();
        ASSERT_TRUE(host->pumpUntil([&] { return host->windowSize(child) == z.size; }, 10000));
        host->pump(100);
        const auto image =
            capture(e, std::string("zoom-") + (z.factor > 1 ? "200" : "75"), z.factor);
        EXPECT_NEAR(image.getWidth(), z.size.first, 1);
        EXPECT_NEAR(image.getHeight(), z.size.second, 1);
    }
    e.setZoomFactor(1.0f); // the zoom is a user default: leave it as it was

    // The X server's own picture of the window, mapped at its natural size.
    const auto child = host->childWindows().front();
    ASSERT_TRUE(host->pumpUntil(
        [&] { return host->windowSize(child) == std::make_pair(1286, 816); }, 10000));
    host->pump(200);
    const auto xwd = captureFolder().getChildFile("window-by-x-server.xwd");
    (void)xwd.deleteFile();
    const auto captured =
        instruments::test::run("xwd", {"-silent", "-id", std::to_string(child), "-out",
                                       xwd.getFullPathName().toStdString()});
    if (captured.exitCode == -1 || captured.exitCode == 127)
    {
        gui->destroy(plugin);
        GTEST_SKIP() << "xwd is not installed: no capture by the X server";
    }
    EXPECT_EQ(captured.exitCode, 0) << captured.err;
    // An XWD dump: a big-endian header whose 5th and 6th words are the width and the height.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(xwd.loadFileAsData(bytes));
    ASSERT_GT(bytes.getSize(), 100u);
    const auto word = [&](int i)
    {
        const auto* b = static_cast<const unsigned char*>(bytes.getData()) + 4 * i;
        return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    EXPECT_EQ(word(4), 1286);
    EXPECT_EQ(word(5), 816);
    EXPECT_GT(bytes.getSize(), 1286u * 816u * 3u) << "the dump holds the window's pixels";
    gui->destroy(plugin);
}

// Menu items chosen by clicks through the window reach the engine: "MPE" in the channel-use
// menu changes the streamed state's channel use, "MIX" on the screen switch its main screen, and
// "Show Log" in the main menu opens the log. The state is read once a 145 → 46 round trip says
// the engine has handled the edits.
TEST_F(EditorWindowChecks, MenuItemsClickedThroughTheWindowReachTheEnginesState)
{
    open();
    auto& e = *editor();
    auto& header = *e.header;
    using E = klvn::engine::Engine;
    ASSERT_TRUE(engineMessagesHandled());
    const auto before = savedState(plugin);
    ASSERT_TRUE(before.is_object());
    const auto flavour = [](E::OmniFlavor f) {
        return tao::json::value{{"e", std::string(E::toStringOmniFlavor(f))}};
    };
    EXPECT_EQ(before.at("runtimeConfig").at("of"), flavour(E::OMNI));

    clickThroughPeer(*header.omniFlavorButton, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e) != nullptr; }, 10000));
    juce::PopupMenu omni;
    e.addOmniFlavorMenu(omni);
    ASSERT_TRUE(clickMenuItem(*host, e, omni, "MPE"));
    // The chosen item runs once the menu has gone, from the message loop; the engine's answer
    // then comes back to the editor.
    EXPECT_TRUE(host->pumpUntil(
        [&] { return e.model.copies.omniFlavor == static_cast<std::int32_t>(E::MPE); }, 10000));

    clickThroughPeer(*header.screenSwitch->getChildComponent(2),
                     juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(e.model.activeScreen, 2);

    ASSERT_TRUE(engineMessagesHandled());
    const auto after = savedState(plugin);
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after.at("runtimeConfig").at("of"), flavour(E::MPE));
    EXPECT_EQ(object().getEngine().otherTabSelections.at("main_screen"), "mixer");

    ASSERT_FALSE(e.model.panes.logVisible);
    clickThroughPeer(*header.mainMenuButton, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e) != nullptr; }, 10000));
    ASSERT_TRUE(clickMenuItem(*host, e, e.mainMenu(), "Show Log"));
    EXPECT_TRUE(host->pumpUntil([&] { return e.model.panes.logVisible; }, 10000));
    gui->destroy(plugin);
}

// A menu open when the engine's structure changes closes: its items were built on the rows as
// they were and could name rows that have moved since. A zone the engine loads while the
// header's channel-use menu is open closes that menu, and nothing in it runs.
TEST_F(EditorWindowChecks, AStructureChangeClosesAnOpenMenu)
{
    open();
    auto& e = *editor();
    ASSERT_TRUE(engineMessagesHandled());
    const auto flavour = e.model.copies.omniFlavor;
    const auto structures = e.model.panes.engineStructure;
    clickThroughPeer(*e.header->omniFlavorButton, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e) != nullptr; }, 10000));

    const auto wavs = generatedWavs("kelvane-window-structure-menu", 1);
    object().getEngine().messageController->queueMessageFromClient(loadZonesMessage(wavs.wavs, 1));
    EXPECT_TRUE(host->pumpUntil([&] { return shownMenu(e) == nullptr; }, 30000))
        << "the menu stays open over the new structure";
    EXPECT_NE(e.model.panes.engineStructure, structures);
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_EQ(e.model.copies.omniFlavor, flavour);
    gui->destroy(plugin);
}

// The built plug-in file, loaded as a host loads it, opens its editor on a state of 1,000 zones
// over ten generated WAVs (made by this test's own engine through one load message): the window
// maps at its size and paints, and the loaded plug-in's own saved state holds the 1,000 zones.
TEST_F(EditorWindowChecks, ThePluginFileOpensItsEditorOnAThousandZones)
{
    const auto wavs = generatedWavs("kelvane-window-zones", 10);
    object().getEngine().messageController->queueMessageFromClient(
        loadZonesMessage(wavs.wavs, 1000));
    open();
    ASSERT_TRUE(engineMessagesHandled());
    const auto state = savedState(plugin);
    ASSERT_EQ(zonesIn(state.at("patch")), 1000u);
    gui->destroy(plugin);

    klvn::test::PluginFile file(KELVANE_PLUGIN_FILE);
    const auto* factory = file.factory;
    ASSERT_NE(factory, nullptr) << file.error;
    {
        GuiTestHost other;
        const auto* loaded = pluginFromFile(factory, other);
        ASSERT_NE(loaded, nullptr);
        const auto* stateExt =
            static_cast<const clap_plugin_state_t*>(loaded->get_extension(loaded, CLAP_EXT_STATE));
        klvn::test::MemoryIStream in(tao::json::to_string(state));
        ASSERT_TRUE(stateExt->load(loaded, &in.stream));
        const auto* loadedGui =
            static_cast<const clap_plugin_gui_t*>(loaded->get_extension(loaded, CLAP_EXT_GUI));
        const auto shown = showEditorOf(other, loaded);
        ASSERT_TRUE(shown);
        const auto child = *shown;
        EXPECT_TRUE(other.pumpUntil([&] { return editorMapped(other, child); }, 30000));
        EXPECT_TRUE(other.pumpUntil(
            [&]
            {
                const auto saved = savedState(loaded);
                return saved.is_object() && zonesIn(saved.at("patch")) == 1000u;
            },
            30000));
        // The editor keeps drawing while it holds the large part: the host loop stays served.
        other.pump(300);
        EXPECT_TRUE(other.windowViewable(child));
        loadedGui->destroy(loaded);
        loaded->destroy(loaded);
        EXPECT_TRUE(other.timers.empty());
    }
    EXPECT_TRUE(file.close());
}

// The built plug-in file's own engine filled as a user fills it, with its process call running:
// 1,000 generated WAV files (ten tones, a hundred times each) dropped through the X server on
// the zone list of its editor, the way a file manager drops them. The list then shows rows where
// it was empty, and the plug-in's own saved state holds the 1,000 zones.
TEST_F(EditorWindowChecks, FilesDroppedOnThePluginFilesEditorFillItsRunningEngine)
{
    constexpr int zones = 1000;
    const auto wavs = generatedWavs("kelvane-window-drop", 10);
    std::string uriList;
    for (int z = 0; z < zones; ++z)
        uriList +=
            "file://" + wavs.wavs[static_cast<std::size_t>(z) % wavs.wavs.size()].string() + "\r\n";
    // Where the zone list's empty space is, from this build's own editor laid out at the same
    // size: the drop lands below the list's rows, so the files go to a new group.
    open();
    auto& list = *editor()->editScreen->sidebar->zoneSidebar;
    const auto at = editor()->getLocalPoint(&list, juce::Point<int>(30, list.getHeight() - 20));
    const auto rows = editor()->getLocalArea(&list, list.getLocalBounds().reduced(4));
    gui->destroy(plugin);

    klvn::test::PluginFile file(KELVANE_PLUGIN_FILE);
    const auto* factory = file.factory;
    ASSERT_NE(factory, nullptr) << file.error;
    {
        GuiTestHost other;
        const auto* loaded = pluginFromFile(factory, other);
        ASSERT_NE(loaded, nullptr);
        constexpr std::uint32_t blockFrames{256};
        klvn::test::HostBuffers buffers{blockFrames};
        const klvn::test::EventList events;
        const klvn::test::OutputList output;
        ASSERT_TRUE(loaded->activate(loaded, 48000, 1, blockFrames));
        ASSERT_TRUE(loaded->start_processing(loaded));
        // One block per look at the window: the test renders the audio itself, so nothing
        // waits on another thread's pace.
        const auto render = [&]
        {
            auto record = klvn::test::processRecord(buffers, events, output);
            return loaded->process(loaded, &record) != CLAP_PROCESS_ERROR;
        };
        const auto* loadedGui =
            static_cast<const clap_plugin_gui_t*>(loaded->get_extension(loaded, CLAP_EXT_GUI));
        const auto shown = showEditorOf(other, loaded);
        ASSERT_TRUE(shown);
        const auto child = *shown;
        ASSERT_TRUE(other.pumpUntil([&] { return render() && editorMapped(other, child); }, 30000));
        other.pump(300);
        // The list's pixels every fourth row and column, as the X server holds them.
        const auto listPixels = [&]
        {
            std::vector<std::uint32_t> p;
            for (int y = rows.getY(); y < rows.getBottom(); y += 4)
                for (int x = rows.getX(); x < rows.getRight(); x += 4)
                    p.push_back(other.windowPixel(child, x, y).value_or(0xFF000000u));
            return p;
        };
        const auto empty = listPixels();
        ASSERT_EQ(zonesIn(savedState(loaded).at("patch")), 0u);

        auto* drop = klvn::test::x11::startFileDrop(other.display, child, at.x, at.y, uriList);
        const bool dropped =
            other.pumpUntil([&] { return render() && klvn::test::x11::stepFileDrop(drop); }, 30000);
        const auto dropState = klvn::test::x11::describeFileDrop(drop);
        klvn::test::x11::endFileDrop(drop);
        // A failed drop still ends the plug-in below before its file is unloaded.
        EXPECT_TRUE(dropped) << "the editor never finished the drop: " << dropState;
        EXPECT_TRUE(dropped && other.pumpUntil(
                                   [&]
                                   {
                                       const auto saved = savedState(loaded);
                                       return render() && saved.is_object() &&
                                              zonesIn(saved.at("patch")) == zones;
                                   },
                                   60000));
        // The rows of the new group and its zones are drawn where the list was empty.
        EXPECT_TRUE(dropped && other.pumpUntil(
                                   [&]
                                   {
                                       render();
                                       const auto now = listPixels();
                                       std::size_t changed = 0;
                                       for (std::size_t i = 0; i < now.size(); ++i)
                                           changed += now[i] != empty[i];
                                       return changed > now.size() / 20;
                                   },
                                   30000));
        loaded->stop_processing(loaded);
        loaded->deactivate(loaded);
        loadedGui->destroy(loaded);
        loaded->destroy(loaded);
        EXPECT_TRUE(other.timers.empty());
    }
    EXPECT_TRUE(file.close());
}

// A drop whose first message the editor's toolkit reads in along with the answer to one of its
// own requests (a pointer query here, a paint's sync in a working editor): the message then no
// longer makes the connection readable, and only the host's timer reaches it. The drop still
// finishes and its file becomes a zone.
TEST_F(EditorWindowChecks, ADropMessageReadInWithAnotherReplyIsStillAnswered)
{
    const auto wavs = generatedWavs("kelvane-window-read-in", 1);
    open();
    // Long enough for the opened editor's last paints; with no audio rendered (whose meters
    // would repaint), nothing else then comes to its connection until the drop is answered.
    host->pump(1000);
    const auto child = host->childWindows().front();
    auto* drop = klvn::test::x11::startFileDrop(host->display, child, 40, 300,
                                                "file://" + wavs.wavs.front().string() + "\r\n");
    // The test connection's round trip: the server has passed the drop's first message on.
    (void)host->childWindows();
    // The toolkit's own round trip, made outside its descriptor's callback: its reply comes
    // after that message, so the client library reads the message in and holds it.
    (void)juce::Desktop::getMousePosition();
    const bool dropped =
        host->pumpUntil([&] { return klvn::test::x11::stepFileDrop(drop); }, 30000);
    const auto dropState = klvn::test::x11::describeFileDrop(drop);
    klvn::test::x11::endFileDrop(drop);
    ASSERT_TRUE(dropped) << dropState;
    startRendering();
    EXPECT_TRUE(host->pumpUntil(
        [&]
        {
            processBlock();
            return zonesIn(savedState(plugin).at("patch")) == 1u;
        },
        30000));
}
} // namespace window_checks

namespace window_checks
{
namespace ed = klvn::ui::app::edit_screen;

/// A press and release with the left button at `at` in the component's coordinates, through the
/// window's peer with the pointer moved there.
void clickAtThroughPeer(GuiTestHost& host, juce::Component& c, juce::Point<float> at)
{
    auto* peer = c.getPeer();
    const auto p = peer->globalToLocal(c.localPointToGlobal(at));
    host.movePointer(host.childWindows().front(), juce::roundToInt(p.x), juce::roundToInt(p.y));
    const auto t = juce::Time::currentTimeMillis();
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent(Source::mouse, p, {}, 0.f, 0.f, t);
    juce::ModifierKeys::currentModifiers = left;
    peer->handleMouseEvent(Source::mouse, p, left, 0.f, 0.f, t + 1);
    juce::ModifierKeys::currentModifiers = {};
    peer->handleMouseEvent(Source::mouse, p, {}, 0.f, 0.f, t + 2);
}

/// The submenu of the shown menu's item `text`, opened by resting the pointer on the item.
bool openSubmenu(GuiTestHost& host, KLVNEditor& editor, const juce::PopupMenu& built,
                 const juce::String& text)
{
    auto* menu = shownMenu(editor);
    int index = -1, n = 0;
    for (juce::PopupMenu::MenuItemIterator it(built); it.next(); ++n)
        if (it.getItem().text == text)
            index = n;
    if (!menu || index < 0 || index >= menu->getNumChildComponents())
        return false;
    if (!juce::Component::getCurrentlyFocusedComponent())
        menu->grabKeyboardFocus();
    mouseThroughPeer(host, *menu->getChildComponent(index), {});
    return host.pumpUntil([&] { return shownMenu(editor) && shownMenu(editor) != menu; }, 10000);
}

// The first group processor pane in the editor's window over the running engine with one zone:
// every processor type is chosen as a user does, by a click on the pane's title and a click on
// its item (in a submenu when it has a group), and after a 145 -> 46 round trip the engine's slot
// holds it and the pane shows it. Then a knob dragged through the window and a click on a jog
// button's arrow are one undo step each, and the engine's slot holds the values the pane shows.
TEST_F(EditorWindowChecks, EveryProcessorTypeChosenByClicksReachesTheEnginesSlot)
{
    auto& engine = object().getEngine();
    {
        std::lock_guard guard(engine.engineMutex);
        klvn::test::addGroupsToFirstPart(engine, {1});
        engine.sendFullRefreshToClient();
    }
    open();
    auto& e = *editor();
    e.setActiveScreen(1);
    auto& sidebar = *e.editScreen->sidebar;
    sidebar.setSelectedTab(1);
    sidebar.groupSidebar->processRowClick({0, 0, -1}, false, 0);
    auto& pane = *e.editScreen->groupElements->processors[0];
    ASSERT_TRUE(host->pumpUntil(
        [&] {
            return e.model.copies.leadGroupAddress.has_value() && pane.isShowing() &&
                   pane.isEnabled();
        },
        30000));
    ASSERT_TRUE(engineMessagesHandled());
    const auto slot = [&]
    {
        std::lock_guard guard(engine.engineMutex);
        return engine.patch->parts[0]->groups[0]->processorStorage[0];
    };
    const auto undoSteps = [&]
    {
        std::lock_guard guard(engine.engineMutex);
        return engine.undoHistory->undoStepCount();
    };

    const auto types = ed::readProcessorTypes(e.model.copies.processorTypes);
    const auto menuData = ed::processorTypeMenu(types, false);
    struct Choice
    {
        std::string group; // empty for an item of the menu itself
        struct
        {
            std::string name;
            std::int32_t type;
        } item;
    };
    std::vector<Choice> choices;
    for (const auto& i : menuData)
    {
        using Kind = klvn::ui::app::MenuItemKind;
        if (i.kind == Kind::Item)
            choices.push_back({{}, {i.text, i.id}});
        for (const auto& s : i.children)
            choices.push_back({i.text, {s.text, s.id}});
    }
    // Every implemented type, None last so that the slot changes at every step.
    std::rotate(choices.begin(), choices.begin() + 1, choices.end());
    ASSERT_EQ(choices.size(), types.size());

    const auto choose = [&](const Choice& c)
    {
        SCOPED_TRACE(c.item.name);
        // The title takes clicks where its last paint put it: paint once, however late the
        // window's own paint comes, then click on the title left of its drop-down glyph.
        (void)pane.createComponentSnapshot({0, 0, 1, 1});
        clickAtThroughPeer(*host, pane, {30.f, 12.f});
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e) != nullptr; }, 10000));
        const auto built = pane.processorTypeMenu();
        if (c.group.empty())
            ASSERT_TRUE(clickMenuItem(*host, e, built, c.item.name));
        else
        {
            ASSERT_TRUE(openSubmenu(*host, e, built, c.group));
            const juce::PopupMenu* sub = nullptr;
            for (juce::PopupMenu::MenuItemIterator it(built); it.next();)
                if (it.getItem().text == juce::String(c.group))
                    sub = it.getItem().subMenu.get();
            ASSERT_NE(sub, nullptr);
            ASSERT_TRUE(clickMenuItem(*host, e, *sub, c.item.name));
        }
        ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(e) == nullptr; }, 10000));
        ASSERT_TRUE(host->pumpUntil([&] { return slot().type == c.item.type; }, 30000))
            << "the engine's slot holds type " << slot().type;
        ASSERT_TRUE(engineMessagesHandled());
        EXPECT_EQ(pane.getName().toStdString(), c.item.name);
        EXPECT_EQ(pane.processorView.type, c.item.type);
    };
    for (const auto& c : choices)
    {
        choose(c);
        if (HasFatalFailure())
            return;
    }

    // The compressor: a knob and a jog button bound to its first float and integer.
    const auto compressor = std::find_if(choices.begin(), choices.end(),
                                         [](const Choice& c) { return c.item.type == 26; });
    ASSERT_NE(compressor, choices.end());
    choose(*compressor);
    ASSERT_FALSE(HasFatalFailure());
    host->pump(100);
    auto* knob = pane.jsonFloatEditors[0].get();
    auto* jog =
        dynamic_cast<nxa::jucegui::components::JogUpDownButton*>(pane.jsonIntEditors[0].get());
    ASSERT_TRUE(knob && knob->isShowing());
    ASSERT_TRUE(jog && jog->isShowing());

    auto steps = undoSteps();
    const float before = pane.processorView.floatParams[0];
    auto* peer = knob->getPeer();
    const auto from =
        peer->globalToLocal(knob->localPointToGlobal(knob->getLocalBounds().getCentre().toFloat()));
    const auto down = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto t = juce::Time::currentTimeMillis() + 100000;
    peer->handleMouseEvent(Source::mouse, from, {}, 0.f, 0.f, t);
    peer->handleMouseEvent(Source::mouse, from, down, 0.f, 0.f, t + 1);
    for (int i = 1; i <= 4; ++i)
        peer->handleMouseEvent(Source::mouse, from.translated(0.f, 8.f * static_cast<float>(i)),
                               down, 0.f, 0.f, t + 1 + i);
    peer->handleMouseEvent(Source::mouse, from.translated(0.f, 32.f), {}, 0.f, 0.f, t + 10);
    const float dragged = pane.processorView.floatParams[0];
    EXPECT_LT(dragged, before) << "dragged down";
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_EQ(slot().floatParams[0], dragged);
    EXPECT_EQ(undoSteps(), steps + 1) << "the drag is one undo step";

    steps = undoSteps();
    auto* shownJog =
        dynamic_cast<nxa::jucegui::components::JogUpDownButton*>(pane.jsonIntEditors[0].get());
    ASSERT_TRUE(shownJog && shownJog->isShowing());
    const int value = pane.processorView.intParams[0];
    clickAtThroughPeer(*host, *shownJog, shownJog->rightArrow().getCentre().toFloat());
    EXPECT_NE(pane.processorView.intParams[0], value) << "the arrow steps the value";
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_EQ(slot().intParams[0], pane.processorView.intParams[0]);
    EXPECT_EQ(undoSteps(), steps + 1) << "the jog is one undo step";
    gui->destroy(plugin);
}
} // namespace window_checks
