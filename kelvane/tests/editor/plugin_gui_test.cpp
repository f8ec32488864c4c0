// The sampler's editor in a host window, driven through the plug-in's CLAP GUI extension by a host
// that runs the editor's events through its timer and fd callbacks.
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/GroupTriggersCard.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "engine/Engine.h"
#include "undo_manager/UndoHistory.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "editor-impl/KLVNEditor.h"
#include "editor-impl/KLVNEditorWindow.h"
#include "plugin-clap/KLVNPlugin.h"
#include "edit-screen-ui/LfoPane.h"
#include "editor-services/MenuValueTypein.h"
#include "other-screens/AboutScreen.h"
#include "plugin-clap/PluginFactory.h"
#include "other-screens/TuningScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "gui_test_support.h"
#include "plugin_gui_fixture.h"
#include "messaging/ClientSend.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/MessageController.h"
#include "nxa/jucegui/components/ComponentProperties.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "undo_manager/UndoHistory.h"

namespace
{
// Opens a menu with `open` and waits for its type-in of type T (menus are children of the
// editor) to hold the keyboard focus with its whole text, `expected`, selected. On a loaded
// machine the window system may close the menu (pointer or focus moving) before its type-in
// takes the keys; a user would open it again, and so does this, up to three times.
template <typename T>
T* openShownTypein(GuiTestHost& host, KLVNEditor& editor, const std::function<void()>& open,
                   const std::string& expected)
{
    T* found = nullptr;
    const auto shown = [&]
    {
        found = nullptr;
        std::function<void(juce::Component&)> walk = [&](juce::Component& c)
        {
            if (auto* t = dynamic_cast<T*>(&c))
                found = t;
            for (auto* child : c.getChildren())
                walk(*child);
        };
        walk(editor);
        return found && found->textEditor.hasKeyboardFocus(false) &&
               found->textEditor.getHighlightedRegion().getLength() ==
                   found->textEditor.getTotalNumChars() &&
               found->textEditor.getText().toStdString() == expected;
    };
    const auto menuOpen = []
    { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        open();
        if (host.pumpUntil([&] { return shown() || !menuOpen(); }, 10000) && shown())
            return found;
    }
    return nullptr;
}
TEST_F(PluginGuiTest, OnlyEmbeddedX11IsOfferedAndFloatingIsRefused)
{
    EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE(gui->is_api_supported(plugin, "no such api", false));
    EXPECT_FALSE(gui->is_api_supported(plugin, nullptr, false));

    const char* api = nullptr;
    bool floating = false;
    clap_gui_resize_hints_t hints{};
    EXPECT_FALSE(gui->get_preferred_api(plugin, &api, &floating));
    EXPECT_FALSE(gui->get_resize_hints(plugin, &hints));
    EXPECT_TRUE(gui->can_resize(plugin));
    // On Linux the host's loop drives the editor through the plug-in's timer and fd callbacks.
    EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT), nullptr);
    EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT), nullptr);

    // Nothing exists yet.
    bool known = true;
    EXPECT_EQ(size(&known), Size(1000, 800));
    EXPECT_FALSE(known);
    EXPECT_FALSE(gui->show(plugin));
    EXPECT_FALSE(attach());

    EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE(gui->create(plugin, nullptr, false));
    EXPECT_EQ(bridge().editor(), nullptr);
    EXPECT_FALSE(clientRegistered());
    EXPECT_EQ(size(&known), Size(1000, 800));
    EXPECT_FALSE(known);

    const auto window = host->clapWindow();
    EXPECT_FALSE(gui->set_transient(plugin, &window));
    gui->suggest_title(plugin, "ignored");
    gui->suggest_title(plugin, nullptr);
    EXPECT_FALSE(gui->set_parent(plugin, nullptr));
    EXPECT_FALSE(gui->get_size(plugin, nullptr, nullptr));
}

TEST_F(PluginGuiTest, EditorOpensInTheHostWindowShowsAndCloses)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(clientRegistered());
    EXPECT_EQ(editor()->pluginHost, host->clapHost());
    bool known = false;
    EXPECT_EQ(size(&known), Size(1286, 816));
    EXPECT_TRUE(known);

    // Created but not in the host's window: nothing to show.
    EXPECT_FALSE(gui->show(plugin));
    // JUCE's descriptors and the dispatch timer are with the host from create on.
    EXPECT_FALSE(host->fds.empty());
    EXPECT_EQ(host->timers.size(), 1u);

    // A window of another window system is refused.
    auto foreign = host->clapWindow();
    foreign.api = CLAP_WINDOW_API_COCOA;
    EXPECT_FALSE(gui->set_parent(plugin, &foreign));
    EXPECT_FALSE(bridge().isAttached());

    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    const auto child = host->childWindows().front();
    EXPECT_TRUE(host->pumpUntil(
        [&] { return host->windowSize(child) == std::make_pair(1286, 816); }, 2000));

    // Showing re-applies the zoom, which asks the host for the editor's size.
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_EQ(host->resizeRequests.size(), 1u);
    EXPECT_EQ(host->resizeRequests[0], Size(1286, 816));
    EXPECT_FALSE(gui->hide(plugin));
    EXPECT_EQ(klvn::test::x11::errorCount, 0);

    // Engine messages reach the editor through the host's loop alone.
    EXPECT_TRUE(host->pumpUntil([&] { return editor()->inboundMessagesHandled() > 0; }, 3000));
    EXPECT_GT(host->fdCalls + host->timerCalls, 0);

    gui->destroy(plugin);
    EXPECT_EQ(bridge().editor(), nullptr);
    EXPECT_FALSE(bridge().isAttached());
    EXPECT_FALSE(clientRegistered());
    EXPECT_EQ(size(&known), Size(1000, 800));
    EXPECT_FALSE(known);
    EXPECT_FALSE(gui->show(plugin));
    EXPECT_TRUE(host->pumpUntil([&] { return host->childWindows().empty(); }, 2000));
}

TEST_F(PluginGuiTest, HostScaleAndSizesReachTheWrappersButNotTheEditor)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    uint32_t w = 777, h = 555;
    EXPECT_TRUE(gui->adjust_size(plugin, &w, &h));
    EXPECT_EQ(Size(w, h), Size(777, 555));

    ASSERT_TRUE(gui->set_scale(plugin, 2.0));
    EXPECT_EQ(size(), Size(2572, 1632));
    EXPECT_EQ(bridge().desktopComponent()->getBounds(), juce::Rectangle<int>(0, 0, 2572, 1632));
    EXPECT_EQ(editor()->getBounds(), juce::Rectangle<int>(0, 0, 1286, 816));
    EXPECT_FALSE(gui->set_scale(plugin, 0.0));
    EXPECT_FALSE(gui->set_scale(plugin, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(bridge().getScale(), 2.0);

    // The host's size is split by the scale before the editor sees it.
    EXPECT_TRUE(gui->set_size(plugin, 1000, 600));
    EXPECT_EQ(bridge().desktopComponent()->getWidth(), 1000);
    EXPECT_EQ(size(), Size(1000, 600));
    EXPECT_EQ(editor()->getBounds(), juce::Rectangle<int>(0, 0, 500, 300));

    // A zoom change before the editor is in the host's window leaves the window alone.
    editor()->setZoomFactor(1.5f);
    EXPECT_TRUE(host->resizeRequests.empty());
    EXPECT_EQ(size(), Size(1000, 600));

    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    editor()->setZoomFactor(1.5f);
    ASSERT_EQ(host->resizeRequests.size(), 1u);
    EXPECT_EQ(host->resizeRequests.back(), Size(3858, 2448));
    EXPECT_EQ(size(), Size(3858, 2448));
    // The editor keeps its natural layout, magnified by zoom and scale.
    EXPECT_EQ(editor()->getBounds(), juce::Rectangle<int>(0, 0, 1286, 816));
    EXPECT_FLOAT_EQ(editor()->zoomFactor, 1.5f);

    // Set parent again with the same window re-places the editor.
    ASSERT_TRUE(attach());
    EXPECT_TRUE(editorWindowAppears());
    EXPECT_TRUE(gui->show(plugin));
    EXPECT_EQ(host->resizeRequests.back(), Size(3858, 2448));
}

TEST_F(PluginGuiTest, ScaleGivenBeforeCreateAppliesToTheNewEditor)
{
    ASSERT_TRUE(gui->set_scale(plugin, 1.5));
    bool known = true;
    EXPECT_EQ(size(&known), Size(1000, 800));
    EXPECT_FALSE(known);
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_EQ(size(), Size(1929, 1224));
    EXPECT_EQ(editor()->getBounds(), juce::Rectangle<int>(0, 0, 1286, 816));

    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_EQ(host->resizeRequests.size(), 1u);
    EXPECT_EQ(host->resizeRequests[0], Size(1929, 1224));
    const auto child = host->childWindows().front();
    EXPECT_TRUE(host->pumpUntil(
        [&] { return host->windowSize(child) == std::make_pair(1929, 1224); }, 2000));
}

TEST_F(PluginGuiTest, RepeatedCreateAndDestroyKeepsOneClientAtATime)
{
    // Opening, reparenting and closing the editor change no user default, so the defaults file
    // is never rewritten on the way.
    const auto defaultsFile = object().getEngine().defaultsProvider->defaultsFile();
    ASSERT_TRUE(std::filesystem::exists(defaultsFile));
    const auto written = std::filesystem::last_write_time(defaultsFile);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(clientRegistered());
        ASSERT_TRUE(attach());
        ASSERT_TRUE(editorWindowAppears());
        EXPECT_TRUE(gui->show(plugin));
        gui->destroy(plugin);
        EXPECT_FALSE(clientRegistered());
        EXPECT_TRUE(host->pumpUntil([&] { return host->childWindows().empty(); }, 2000));
    }
    EXPECT_EQ(std::filesystem::last_write_time(defaultsFile), written);

    // Destroy without set parent keeps the components; the next create replaces them and the new
    // editor is the controller's client.
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    gui->destroy(plugin);
    EXPECT_NE(bridge().editor(), nullptr);
    EXPECT_TRUE(clientRegistered());
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_NE(bridge().editor(), nullptr);
    EXPECT_TRUE(clientRegistered());
    EXPECT_EQ(size(), Size(1286, 816));
}

// The real editor over the running engine: the full refresh the engine sends on connection is
// read whole into the editor's copies.
TEST_F(PluginGuiTest, TheEditorReadsTheEnginesFullRefresh)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(gui->show(plugin));
    const auto& copies = editor()->model.copies;
    EXPECT_TRUE(host->pumpUntil(
        [&]
        {
            for (bool received : copies.partConfigurationReceived)
                if (!received)
                    return false;
            return !copies.processorTypes.empty();
        },
        60000));
    EXPECT_EQ(editor()->inboundMessagesDropped(), 0u);
    gui->destroy(plugin);
}

// The idle timer, run by the host's timer, shows what the engine publishes for display.
TEST_F(PluginGuiTest, TheIdleRefreshShowsTheEnginesDisplayValues)
{
    auto& shared = object().getEngine().sharedUIMemoryState;
    shared.sampleMemoryBytes.store(10 * 1024 * 1024 - 4096);
    shared.memoryPoolBytes.store(4096);
    shared.voiceCount.store(3);
    shared.voiceDisplayGeneration.fetch_add(1);
    shared.busLevels[0][0].store(0.25f);
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(gui->show(plugin));
    const auto& panes = editor()->model.panes;
    ASSERT_TRUE(host->pumpUntil([&] { return !panes.memoryLabel.empty(); }, 60000));
    EXPECT_EQ(panes.memoryLabel, "10.0 MB");
    EXPECT_EQ(panes.voiceCount, 3);
    EXPECT_EQ(panes.mainLevelLeft, 0.25f);
    gui->destroy(plugin);
}

// A thread sends while the user-interface thread drains; then the editor goes with drains still
// posted, and more messages arrive while it goes. Run under the thread and address sanitizers.
TEST_F(PluginGuiTest, MessagesSentWhileTheEditorDrainsAndClosesAreSafe)
{
    namespace mc = klvn::messaging::client;
    using Id = mc::EngineToClientMessageId;
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    // The engine's own refresh first, so that only this test's thread sends from here on.
    ASSERT_TRUE(engineMessagesHandled());
    auto& controller = *object().getEngine().messageController;
    constexpr int count = 10000;
    std::atomic<int> sent{0};
    std::thread sender(
        [&]
        {
            for (int i = 0; i < count; ++i)
            {
                mc::sendToClient<Id::macroValue>({static_cast<std::int16_t>(i % 16),
                                                  static_cast<std::int16_t>(i % 16),
                                                  static_cast<float>(i) / count},
                                                 controller);
                sent.fetch_add(1);
            }
        });
    const auto start = editor()->inboundMessagesHandled();
    EXPECT_TRUE(host->pumpUntil(
        [&] { return sent.load() == count && editor()->inboundMessagesHandled() >= start + count; },
        120000));
    sender.join();
    EXPECT_EQ(editor()->inboundMessagesDropped(), 0u);
    EXPECT_FLOAT_EQ(editor()->model.copies.macroValues[15][15],
                    static_cast<float>(count - 1) / count);

    // A bounded burst, so that however slowly this thread drains, the sender never outruns it
    // without end; the editor goes once the burst's first message is handled, with drains of the
    // rest still posted, and the sender's last messages race its going.
    std::atomic<bool> closing{false};
    std::thread late(
        [&]
        {
            for (int i = 0; i < 500; ++i)
                mc::sendToClient<Id::macroValue>({0, 0, 0.5f}, controller);
            while (!closing.load())
                std::this_thread::yield();
            for (int i = 0; i < 100; ++i)
                mc::sendToClient<Id::macroValue>({0, 0, 0.5f}, controller);
        });
    EXPECT_TRUE(host->pumpUntil(
        [&] { return editor()->inboundMessagesHandled() >= start + count + 1; }, 60000));
    closing.store(true);
    gui->destroy(plugin);
    late.join();
    host->pump(50);
    EXPECT_FALSE(clientRegistered());
}

TEST_F(PluginGuiTest, EditorMenusCarryTheHostItemsForParameterControls)
{
    static int populated = 0;
    static clap_id lastTarget = 0;
    static const clap_host_context_menu_t menuExtension{
        [](const clap_host_t*, const clap_context_menu_target_t* target,
           const clap_context_menu_builder_t* b)
        {
            ++populated;
            lastTarget = target->id;
            const clap_context_menu_entry_t e{"Host item", true, 1};
            return b->add_item(b, CLAP_CONTEXT_MENU_ITEM_ENTRY, &e);
        },
        [](const clap_host_t*, const clap_context_menu_target_t*, clap_id) { return true; },
        [](const clap_host_t*) { return false; },
        [](const clap_host_t*, const clap_context_menu_target_t*, int32_t, int32_t, int32_t)
        { return false; }};
    host->contextMenu = &menuExtension;
    populated = 0;

    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    struct Source : nxa::jucegui::data::Continuous
    {
        std::string getLabel() const override { return "Macro 6"; }
        float getValue() const override { return 0.f; }
        void setValueFromGUI(const float&) override {}
        void setValueFromModel(const float&) override {}
    } source;
    nxa::jucegui::components::Knob knob;
    knob.attachDataSource(&source);
    const auto lastText = [](const juce::PopupMenu& menu)
    {
        juce::String text;
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            text = it.getItem().text;
        return text;
    };
    const auto plain = editor()->continuousPopupMenu(&knob);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(lastText(*plain), "Set to Default");
    EXPECT_EQ(populated, 0);

    nxa::jucegui::components::setClapParamId(knob, 0x30000 + 2 * 256 + 5);
    const auto forMacro = editor()->continuousPopupMenu(&knob);
    ASSERT_TRUE(forMacro.has_value());
    EXPECT_EQ(populated, 1);
    EXPECT_EQ(lastTarget, clap_id{0x30205});
    EXPECT_EQ(lastText(*forMacro), "Host item");
}

// In the host's window: a right click on a control opens its menu inside the editor, its type-in
// takes the keyboard with the value selected, and keys from the window's peer type over it, apply
// it with Return or leave it with Escape; each closes the menu.
TEST_F(PluginGuiTest, AControlMenuTakesTypedKeysFromTheWindow)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_TRUE(engineMessagesHandled());
    struct Source : nxa::jucegui::data::Continuous
    {
        std::string getLabel() const override { return "Level"; }
        float getValue() const override { return value; }
        void setValueFromGUI(const float& f) override { value = f; }
        void setValueFromModel(const float& f) override { value = f; }
        float value{0.25f};
    } source;
    nxa::jucegui::components::Knob knob;
    knob.attachDataSource(&source);
    knob.setBounds(100, 100, 40, 40);
    editor()->addAndMakeVisible(knob);
    editor()->bindContinuousPopupMenu(knob);

    // A right click on the knob, from the window's peer, opens the menu.
    const auto rightClick = [&]
    { clickThroughPeer(knob, juce::ModifierKeys::rightButtonModifier); };
    const auto openTypein = [&]
    {
        return openShownTypein<klvn::ui::app::shared::MenuValueTypein>(*host, *editor(), rightClick,
                                                                       source.getValueAsString());
    };
    const auto press = [&](const juce::KeyPress& k)
    { return editor()->getPeer()->handleKeyPress(k); };

    auto* typein = openTypein();
    ASSERT_NE(typein, nullptr);
    juce::Component::SafePointer<juce::Component> first(typein);
    for (const char c : std::string("0.75"))
        press(juce::KeyPress(0, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
    EXPECT_EQ(typein->textEditor.getText(), "0.75");
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(host->pumpUntil([&] { return source.value == 0.75f && !first; }, 10000));

    typein = openTypein();
    ASSERT_NE(typein, nullptr);
    juce::Component::SafePointer<juce::Component> second(typein);
    press(juce::KeyPress(0, juce::ModifierKeys(), '1'));
    press(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(host->pumpUntil([&] { return !second; }, 10000));
    EXPECT_EQ(source.value, 0.75f);
    gui->destroy(plugin);
}

// In the host's window the main menu opens inside the editor and the keys from the window's peer
// walk it: Escape closes it, and Return on an item chosen with the arrows runs it.
TEST_F(PluginGuiTest, TheMainMenuIsWalkedAndClosedWithKeysFromTheWindow)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    auto& modal = *juce::ModalComponentManager::getInstance();
    const auto press = [&](int key) { editor()->getPeer()->handleKeyPress(juce::KeyPress(key)); };
    const auto menuShownInside = [&]
    {
        auto* top = modal.getModalComponent(0);
        return top && editor()->isParentOf(top);
    };

    editor()->showMainMenu(true); // at the header's logo button
    ASSERT_TRUE(host->pumpUntil(menuShownInside, 10000));
    press(juce::KeyPress::escapeKey);
    EXPECT_TRUE(host->pumpUntil([&] { return modal.getNumModalComponents() == 0; }, 10000));

    // The first Down highlights the tuning submenu; six more pass the zoom and UI submenus,
    // "Keyboard Shortcuts...", the two sound items and reach "Show Log".
    ASSERT_FALSE(editor()->model.panes.logVisible);
    editor()->showMainMenu(false);
    ASSERT_TRUE(host->pumpUntil(menuShownInside, 10000));
    for (int i = 0; i < 7; ++i)
        press(juce::KeyPress::downKey);
    press(juce::KeyPress::returnKey);
    EXPECT_TRUE(host->pumpUntil([&] { return editor()->model.panes.logVisible; }, 10000));
    EXPECT_EQ(modal.getNumModalComponents(), 0);
    gui->destroy(plugin);
}

// The header through the window's peer over the running engine: a click on "MIX" switches the
// screen; the multi saved through the dialog seam exists and its name shows; that file dropped on
// the header asks first, and Return on the question loads it.
TEST_F(PluginGuiTest, TheHeaderSwitchesScreensSavesAndLoadsADroppedMulti)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    auto* peer = editor()->getPeer();
    ASSERT_NE(peer, nullptr);
    auto& header = *editor()->header;
    ASSERT_EQ(header.screenSwitch->getNumChildComponents(), 3);
    clickThroughPeer(*header.screenSwitch->getChildComponent(2),
                     juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(editor()->model.activeScreen, 2);

    const auto folder = std::filesystem::temp_directory_path() /
                        ("kelvane-header-window-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    editor()->fileChooserSeam =
        [&](const klvn::ui::app::FileChooserRequest&, klvn::ui::app::ChosenFiles done)
    { done({folder / "Window Song"}); };
    const auto saved = folder / "Window Song.klm";
    const auto menu = header.saveMenu();
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next())
        if (it.getItem().text == "Save Multi As...")
            it.getItem().action();
    EXPECT_TRUE(host->pumpUntil([&] { return header.nameLabel->name == "Window Song"; }, 20000));
    EXPECT_TRUE(std::filesystem::is_regular_file(saved));

    header.nameLabel->onNameChanged("Renamed Before Load");
    ASSERT_TRUE(
        host->pumpUntil([&] { return header.nameLabel->name == "Renamed Before Load"; }, 20000));
    const auto over = peer->globalToLocal(header.nameLabel->localPointToGlobal(
                                              header.nameLabel->getLocalBounds().getCentre()))
                          .toInt();
    const juce::ComponentPeer::DragInfo drop{
        juce::StringArray{juce::String(saved.string())}, {}, over};
    EXPECT_TRUE(peer->handleDragMove(drop));
    EXPECT_TRUE(peer->handleDragDrop(drop));
    using Prompt = nxa::jucegui::screens::AlertOrPrompt;
    ASSERT_TRUE(
        host->pumpUntil([&] { return editor()->shownOverlay<Prompt>() != nullptr; }, 10000));
    EXPECT_EQ(editor()->shownOverlay<Prompt>()->title, "Load Multi into Engine");
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(host->pumpUntil([&] { return header.nameLabel->name == "Window Song"; }, 20000))
        << "the dropped file's multi replaced the renamed one";
    gui->destroy(plugin);
    std::filesystem::remove_all(folder);
}

// The zone side's routing pane in the window over the running engine with one selected zone: a
// click on the routing switch through the window's peer sends the path, which the engine stores,
// and the chain is rebuilt for it; a drag on the volume knob is one bracketed gesture whose last
// value the engine's zone holds.
TEST_F(PluginGuiTest, TheRoutingPaneEditsTheLeadZoneThroughTheWindow)
{
    auto& engine = object().getEngine();
    {
        std::lock_guard guard(engine.engineMutex);
        klvn::test::addGroupsToFirstPart(engine, {1});
    }
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    auto& header = *editor()->header;
    clickThroughPeer(*header.screenSwitch->getChildComponent(1),
                     juce::ModifierKeys::leftButtonModifier);
    engine.messageController->queueMessageFromClient(klvn::test::envelope(
        klvn::test::ClientId::ApplySelectionActions,
        tao::json::value::array({tao::json::value{{"p", 0}, {"g", 0}, {"z", 0}}})));
    auto& screen = *editor()->editScreen;
    auto& pane = *screen.zoneElements->routing;
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            return editor()->model.panes.zone.routing.active && pane.isShowing() &&
                   pane.contents->procRoutingSwitch->isShowing();
        },
        10000));
    auto zoneOutput = [&]
    {
        std::lock_guard guard(engine.engineMutex);
        return engine.patch->parts[0]->groups[0]->zones[0]->outputInfo;
    };

    // "P1", the fourth of the seven segments.
    auto& routingSwitch = *pane.contents->procRoutingSwitch;
    auto* peer = routingSwitch.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto sb = routingSwitch.getLocalBounds();
    const auto at = peer->globalToLocal(routingSwitch.localPointToGlobal(juce::Point<float>(
        static_cast<float>(sb.getWidth()) * 3.5f / 7.f, static_cast<float>(sb.getHeight()) / 2.f)));
    using Source = juce::MouseInputSource::InputSourceType;
    const auto t = juce::Time::currentTimeMillis() + 100000;
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), 0.f, 0.f, t);
    peer->handleMouseEvent(Source::mouse, at,
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.f, 0.f,
                           t + 1);
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), 0.f, 0.f, t + 2);
    EXPECT_EQ(pane.outputInfo.procRouting, 3);
    EXPECT_TRUE(host->pumpUntil([&] { return zoneOutput().procRouting == 3; }, 10000));
    std::vector<juce::Rectangle<int>> boxes;
    for (auto& w : pane.contents->layoutWidgets)
        if (dynamic_cast<nxa::jucegui::components::Knob*>(w.get()))
            boxes.push_back(w->getBounds());
    EXPECT_EQ(boxes, (std::vector<juce::Rectangle<int>>{
                         {30, -2, 30, 30}, {59, 22, 30, 30}, {88, 46, 30, 30}, {118, 70, 30, 30}}));

    // A drag up the volume knob, through the peer.
    auto& knob = *pane.contents->volumeKnob;
    const auto from =
        peer->globalToLocal(knob.localPointToGlobal(knob.getLocalBounds().getCentre().toFloat()));
    const auto down = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent(Source::mouse, from, juce::ModifierKeys(), 0.f, 0.f, t + 10);
    peer->handleMouseEvent(Source::mouse, from, down, 0.f, 0.f, t + 11);
    for (int i = 1; i <= 4; ++i)
        peer->handleMouseEvent(Source::mouse, from.translated(0.f, -10.f * static_cast<float>(i)),
                               down, 0.f, 0.f, t + 11 + i);
    peer->handleMouseEvent(Source::mouse, from.translated(0.f, -40.f), juce::ModifierKeys(), 0.f,
                           0.f, t + 20);
    const float shown = pane.outputInfo.amplitude;
    EXPECT_GT(shown, 1.f) << "dragged up from unity";
    EXPECT_TRUE(host->pumpUntil([&] { return zoneOutput().amplitude == shown; }, 10000))
        << "the engine's level " << zoneOutput().amplitude << " against the pane's " << shown;
    {
        std::lock_guard guard(engine.engineMutex);
        EXPECT_EQ(engine.undoHistory->undoStepCount(), 2u) << "the path and one gesture";
    }
    gui->destroy(plugin);
}

// The zone side's step LFO in the window over the running engine with one selected zone whose
// first LFO is an 8-step sequence: a right click on step 6 through the window's peer opens its
// "LFO Step 6" menu, and a value typed from the peer's keys with Return reaches the engine's zone.
TEST_F(PluginGuiTest, AStepTypedInItsMenuReachesTheEnginesZone)
{
    auto& engine = object().getEngine();
    const auto zoneStep = [&]
    {
        std::lock_guard guard(engine.engineMutex);
        return engine.patch->parts[0]
            ->groups[0]
            ->zones[0]
            ->modulatorStorage[0]
            .stepLfoStorage.data[5];
    };
    {
        std::lock_guard guard(engine.engineMutex);
        klvn::test::addGroupsToFirstPart(engine, {1});
        auto& lfo = engine.patch->parts[0]->groups[0]->zones[0]->modulatorStorage[0];
        lfo.modulatorShape = klvn::modulation::ModulatorStorage::ModulatorShape::step;
        lfo.stepLfoStorage.repeat = 8;
        lfo.stepLfoStorage.data[5] = -0.25f;
    }
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    clickThroughPeer(*editor()->header->screenSwitch->getChildComponent(1),
                     juce::ModifierKeys::leftButtonModifier);
    engine.messageController->queueMessageFromClient(klvn::test::envelope(
        klvn::test::ClientId::ApplySelectionActions,
        tao::json::value::array({tao::json::value{{"p", 0}, {"g", 0}, {"z", 0}}})));
    auto& lfo = *editor()->editScreen->zoneElements->lfo;
    const auto stepShown = [&]
    {
        const auto* s = lfo.displayedModulator();
        return s && s->stepLfoStorage.repeat == 8 && lfo.stepPanel &&
               lfo.stepPanel->render->isShowing();
    };
    ASSERT_TRUE(host->pumpUntil(stepShown, 10000));

    // A right click a quarter down step 6, from the window's peer.
    const auto rightClickOnStep = [&]
    {
        auto& render = *lfo.stepPanel->render;
        clickThroughPeer(render, juce::ModifierKeys::rightButtonModifier,
                         {static_cast<float>(render.getWidth()) * 5.5f / 8.f,
                          static_cast<float>(render.getHeight()) / 4.f});
    };
    using Typein = klvn::ui::app::edit_screen::StepLFOPane::StepRender::StepMenuTypein;
    auto* typein = openShownTypein<Typein>(*host, *editor(), rightClickOnStep, "-0.250000");
    ASSERT_NE(typein, nullptr);
    EXPECT_EQ(typein->stepIndex(), 5);
    juce::Component::SafePointer<juce::Component> shown(typein);
    const auto press = [&](const juce::KeyPress& k)
    { return editor()->getPeer()->handleKeyPress(k); };
    for (const char c : std::string("0.5"))
        press(juce::KeyPress(0, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(host->pumpUntil([&] { return !shown; }, 10000)) << "Return closes the menu";
    EXPECT_TRUE(host->pumpUntil([&] { return zoneStep() == 0.5f; }, 10000))
        << "the engine's step " << zoneStep();
    EXPECT_EQ(lfo.displayedModulator()->stepLfoStorage.data[5], 0.5f);
    gui->destroy(plugin);
}

// The X server itself holds the editor's window, mapped at its natural size and painted by the
// editor (what a screen capture of the host's window shows), and at the zooms the menu offers.
// The probes lie in the header's 40-pixel strip above the screens, where no header control
// stands and the editor's own fill shows.
TEST_F(PluginGuiTest, TheServerHoldsTheEditorsPaintedWindow)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    const auto child = host->childWindows().front();
    // The default theme's bg_main (#1B1D20) as the window panel's gradient paints its top rows (it
    // darkens by 5 % over the whole height; these probes lie in the top 40 pixels).
    constexpr std::uint32_t editorFill{0x1A1C1F};
    const auto painted = [&]
    {
        return host->windowViewable(child) &&
               host->windowSize(child) == std::make_pair(1286, 816) &&
               host->windowPixel(child, 228, 20) == editorFill &&
               host->windowPixel(child, 1285, 39) == editorFill;
    };
    EXPECT_TRUE(host->pumpUntil(painted, 10000));

    // The zoom menu's 75 % and 200 % resize the window and the editor paints it to its right
    // edge (at 200 % the host's window shows the editor's top-left quarter).
    struct Zoom
    {
        const char* item;
        std::pair<int, int> size;
        std::pair<int, int> lastShownPixel;
    };
    for (const auto& z :
         {Zoom{"75%", {964, 612}, {963, 29}}, Zoom{"200%", {2572, 1632}, {1285, 79}}})
    {
        SCOPED_TRACE(z.item);
        juce::PopupMenu menu;
        editor()->addZoomMenu(menu, true);
        juce::PopupMenu::MenuItemIterator it(menu);
        while (it.next())
            if (it.getItem().text == z.item)
                it.getItem().action();
        EXPECT_TRUE(host->pumpUntil(
            [&]
            {
                return host->windowSize(child) == z.size &&
                       host->windowPixel(child, z.lastShownPixel.first, z.lastShownPixel.second) ==
                           editorFill;
            },
            10000));
    }
    editor()->setZoomFactor(1.0f); // the zoom is a user default: leave it as it was
    EXPECT_EQ(klvn::test::x11::errorCount, 0);
    gui->destroy(plugin);
}

// In the host's window, with the keyboard focus on the editor: bound keys from the window's peer
// switch screens and sidebar tabs, and the screen goes to the engine's tab selections.
TEST_F(PluginGuiTest, BoundKeysFromTheWindowRunTheEditorsCommands)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    editor()->grabKeyboardFocus();
    ASSERT_TRUE(host->pumpUntil([&] { return editor()->hasKeyboardFocus(true); }, 10000));
    const auto& m = editor()->model;
    struct Case
    {
        juce::KeyPress key;
        std::int32_t screen;
        std::int32_t sidebarTab;
        const char* mainScreen;
    };
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    const Case cases[] = {
        {juce::KeyPress('4', ctrl, 0), 2, 2, "mixer"}, // the sidebar keeps its tab
        {juce::KeyPress('G', alt, 0), 1, 2, "multi"},  // on the mixer: the zones
        {juce::KeyPress('G', alt, 0), 1, 1, "multi"},  // on the edit screen: zones to groups
        {juce::KeyPress('5', ctrl, 0), 0, 1, "play"},
        {juce::KeyPress('3', ctrl, 0), 1, 0, "multi"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key.getTextDescription().toStdString());
        EXPECT_TRUE(editor()->getPeer()->handleKeyPress(c.key));
        EXPECT_EQ(m.activeScreen, c.screen);
        EXPECT_EQ(m.panes.sidebarTab, c.sidebarTab);
        EXPECT_EQ(m.copies.tabSelection.at("main_screen"), c.mainScreen);
    }
    // A key bound to nothing is left to the host.
    EXPECT_FALSE(editor()->getPeer()->handleKeyPress(juce::KeyPress('Q', alt, 0)));
    gui->destroy(plugin);
}

// The welcome screen comes by itself over the whole window with the keyboard focus, Escape from
// the window (modifiers held) dismisses it for good, and the next editor shows none. The tuning
// screen, opened by its key command, takes the focus too, and Escape from the window closes it.
TEST_F(PluginGuiTest, OverlaysTakeTheFocusAndEscapeFromTheWindowClosesThem)
{
    object().getEngine().defaultsProvider->updateUserDefaultValue(
        klvn::infrastructure::DefaultKeys::welcomeScreenSeen, -1);
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    auto* welcome = editor()->welcomeScreen.get();
    ASSERT_TRUE(host->pumpUntil([&] { return welcome->isVisible(); }, 20000));
    EXPECT_EQ(welcome->getBounds(), juce::Rectangle<int>(0, 0, 1286, 816));
    ASSERT_TRUE(host->pumpUntil([&] { return welcome->hasKeyboardFocus(false); }, 10000));
    EXPECT_TRUE(editor()->getPeer()->handleKeyPress(
        juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(welcome->isVisible());
    auto& defaults = *object().getEngine().defaultsProvider;
    EXPECT_EQ(defaults.getUserDefaultValue(klvn::infrastructure::DefaultKeys::welcomeScreenSeen, -1,
                                           false),
              4);

    editor()->handleKeyCommand(klvn::ui::app::KeyCommands::showTuningEditor);
    auto* tuning = editor()->tuningScreen.get();
    ASSERT_TRUE(tuning->isVisible());
    EXPECT_EQ(tuning->getBounds(), juce::Rectangle<int>(0, 40, 1286, 776));
    ASSERT_TRUE(host->pumpUntil([&] { return tuning->hasKeyboardFocus(true); }, 10000));
    EXPECT_TRUE(editor()->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(tuning->isVisible());

    // "Copy Version Info" on the about screen: the info lines on the clipboard.
    editor()->handleKeyCommand(klvn::ui::app::KeyCommands::showAbout);
    auto& about = *editor()->aboutScreen;
    about.copyButton->onClick();
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard().toStdString(), about.infoText());
    gui->destroy(plugin);

    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_TRUE(host->pumpUntil([&] { return editor()->welcomeCountdown < 0; }, 20000));
    EXPECT_FALSE(editor()->welcomeScreen->isVisible());
    gui->destroy(plugin);
}

TEST_F(PluginGuiTest, DestroyingThePluginWithItsEditorOpenReleasesTheHostServices)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    EXPECT_TRUE(gui->show(plugin));
    EXPECT_FALSE(host->fds.empty());

    plugin->destroy(plugin);
    plugin = nullptr;
    EXPECT_TRUE(host->fds.empty());
    EXPECT_TRUE(host->timers.empty());
    EXPECT_TRUE(host->childWindows().empty());
}

// The group sidebar's triggers card in the editor's window over the running engine: a trigger
// argument dragged through the window's peer reaches the lead group's record as one undo step.
TEST_F(PluginGuiTest, ATriggerArgumentDraggedThroughTheWindowReachesTheEngine)
{
    // Reads or changes the engine under its lock, as the serialization thread runs beside.
    const auto lockedEngine = [this](auto act)
    {
        auto& en = object().getEngine();
        std::lock_guard guard(en.engineMutex);
        return act(en);
    };
    lockedEngine(
        [](klvn::engine::Engine& e)
        {
            auto& part = *e.patch->parts[0];
            for (int g = 0; g < 2; ++g)
            {
                auto group = std::make_unique<klvn::engine::Group>();
                group->zones.push_back(std::make_unique<klvn::engine::Zone>());
                part.groups.push_back(std::move(group));
            }
            e.sendFullRefreshToClient();
            return 0;
        });
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editorWindowAppears());
    ASSERT_TRUE(gui->show(plugin));
    auto* e = editor();
    ASSERT_NE(e, nullptr);
    e->setActiveScreen(1);
    auto& sidebar = *e->editScreen->sidebar;
    sidebar.setSelectedTab(1);
    ASSERT_TRUE(host->pumpUntil(
        [&] { return sidebar.groupSidebar->listWidget->rows.visibleCount() > 0; }, 30000));
    sidebar.groupSidebar->processRowClick({0, 0, -1}, false, 0);
    ASSERT_TRUE(
        host->pumpUntil([&] { return e->model.copies.leadGroupAddress.has_value(); }, 30000));
    auto& card = dynamic_cast<klvn::ui::app::edit_screen::GroupTriggersCard&>(
        *sidebar.groupSidebar->groupTriggersCard);
    ASSERT_TRUE(host->pumpUntil([&] { return card.isShowing(); }, 30000));

    // Program Change on the first row, then the engine's answer shows it.
    const auto menu = card.rows[0]->typeMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == "Program Change")
            it.getItem().action();
    const auto kind = [&]
    {
        return lockedEngine(
            [](klvn::engine::Engine& en)
            { return en.patch->parts[0]->groups[0]->triggerConditions.storage[0]; });
    };
    ASSERT_TRUE(host->pumpUntil(
        [&] { return kind().id == klvn::engine::GroupTriggerID::PROGRAM_CHANGE; }, 30000));
    const auto steps =
        lockedEngine([](klvn::engine::Engine& en) { return en.undoHistory->undoStepCount(); });

    // Drag the upper bound down by 30 pixels through the peer, the button held.
    auto* upper = card.rows[0]->argumentEditor(1);
    ASSERT_NE(upper, nullptr);
    ASSERT_TRUE(upper->isShowing());
    auto* peer = upper->getPeer();
    ASSERT_NE(peer, nullptr);
    const auto start = peer->globalToLocal(
        upper->localPointToGlobal(upper->getLocalBounds().getCentre().toFloat()));
    using Source = juce::MouseInputSource::InputSourceType;
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    auto t = juce::Time::currentTimeMillis();
    peer->handleMouseEvent(Source::mouse, start, juce::ModifierKeys(), 0.f, 0.f, t);
    peer->handleMouseEvent(Source::mouse, start, left, 0.f, 0.f, t + 1);
    for (int dy = 5; dy <= 30; dy += 5)
        peer->handleMouseEvent(Source::mouse, start.translated(0.f, static_cast<float>(dy)), left,
                               0.f, 0.f, t + 1 + dy);
    peer->handleMouseEvent(Source::mouse, start.translated(0.f, 30.f), juce::ModifierKeys(), 0.f,
                           0.f, t + 40);
    const auto shown = card.triggerConditions.storage[0].args[1];
    EXPECT_LT(shown, 127.f);
    EXPECT_TRUE(host->pumpUntil([&] { return kind().args[1] == shown; }, 30000))
        << "the engine holds the dragged bound";
    EXPECT_TRUE(host->pumpUntil(
        [&]
        {
            return lockedEngine([](klvn::engine::Engine& en)
                                { return en.undoHistory->undoStepCount(); }) == steps + 1;
        },
        30000))
        << "the whole drag is one undo step";

    gui->destroy(plugin);
}
// A host without timer and fd support: the editor still opens; its events then wait for whatever
// else runs JUCE's loop, but nothing fails.
class PluginGuiWithoutHostLoopTest : public PluginGuiTest
{
    void configureHost(GuiTestHost& h) override
    {
        h.offerTimers = false;
        h.offerFds = false;
        h.offerGui = false;
    }
};

TEST_F(PluginGuiWithoutHostLoopTest, EditorOpensWithoutTheHostServices)
{
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(attach());
    EXPECT_TRUE(gui->show(plugin));
    EXPECT_TRUE(host->resizeRequests.empty());
    EXPECT_TRUE(host->fds.empty());
    EXPECT_TRUE(host->timers.empty());
    gui->destroy(plugin);
    EXPECT_FALSE(clientRegistered());
}
} // namespace

namespace
{
// Two instances in one host share the process's GUI layer: closing one must leave the other's
// editor alive and its events running.
TEST(PluginGuiTwoInstances, ClosingOneEditorLeavesTheOtherRunning)
{
    KLVN_REQUIRE_X_SERVER();
    GuiTestHost hostA, hostB;
    ASSERT_NE(hostA.display, nullptr);
    ASSERT_NE(hostB.display, nullptr);
    const auto* factory = editorPluginFactory();
    const auto* a =
        factory->create_plugin(factory, hostA.clapHost(), klvn::clap_first::pluginDescriptor()->id);
    const auto* b =
        factory->create_plugin(factory, hostB.clapHost(), klvn::clap_first::pluginDescriptor()->id);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->init(a) && b->init(b));
    hostA.attach(a);
    hostB.attach(b);
    const auto* guiA = static_cast<const clap_plugin_gui_t*>(a->get_extension(a, CLAP_EXT_GUI));
    const auto* guiB = static_cast<const clap_plugin_gui_t*>(b->get_extension(b, CLAP_EXT_GUI));

    for (auto [p, g, h] : {std::tuple{a, guiA, &hostA}, std::tuple{b, guiB, &hostB}})
    {
        ASSERT_TRUE(g->create(p, CLAP_WINDOW_API_X11, false));
        const auto window = h->clapWindow();
        ASSERT_TRUE(g->set_parent(p, &window));
        ASSERT_TRUE(g->show(p));
        ASSERT_TRUE(h->pumpUntil([&] { return h->childWindows().size() == 1; }, 3000));
    }

    guiA->destroy(a);
    a->destroy(a);
    EXPECT_TRUE(hostA.fds.empty());

    const auto child = hostB.childWindows().front();
    ASSERT_TRUE(guiB->set_size(b, 700, 500));
    EXPECT_TRUE(
        hostB.pumpUntil([&] { return hostB.windowSize(child) == std::make_pair(700, 500); }, 2000));
    guiB->destroy(b);
    EXPECT_TRUE(hostB.pumpUntil([&] { return hostB.childWindows().empty(); }, 2000));
    b->destroy(b);
}
} // namespace
