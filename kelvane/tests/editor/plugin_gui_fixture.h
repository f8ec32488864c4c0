// The sampler's editor opened through the plug-in's CLAP GUI extension in a test host's window:
// the fixture the window tests share, clicks through the window's peer and the choice of an item
// of a shown menu.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../clap/clap_test_support.h"
#include "edit-screen/EditScreen.h"
#include "editor-impl/KLVNEditor.h"
#include "editor-impl/KLVNEditorWindow.h"
#include "plugin-clap/KLVNPlugin.h"
#include "plugin-clap/PluginFactory.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "gui_test_support.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/MessageController.h"
#include "messaging_test_support.h"

namespace
{
using klvn::clap_first::klvn_plugin::KLVNPlugin;
using klvn::test::GuiTestHost;
using klvn::ui::app::KLVNEditor;
using klvn::ui::app::KLVNEditorWindow;

// Plug-ins with the editor's windows, as the plug-in file makes them.
const clap_plugin_factory_t* editorPluginFactory()
{
    static const auto plugins = klvn::clap_first::makePluginFactory(&KLVNEditorWindow::make);
    return &plugins.clap;
}

class PluginGuiTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KLVN_REQUIRE_X_SERVER();
        host = std::make_unique<GuiTestHost>();
        ASSERT_NE(host->display, nullptr);
        configureHost(*host);
        makePlugin();
    }

    /// A new plug-in instance in the host, as the host makes one (the test's earlier one, if
    /// any, is the caller's to destroy first).
    void makePlugin()
    {
        const auto* factory = editorPluginFactory();
        plugin = factory->create_plugin(factory, host->clapHost(),
                                        klvn::clap_first::pluginDescriptor()->id);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        host->attach(plugin);
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);
        // The welcome screen would come over the whole window with the keyboard focus a few idle
        // ticks after an editor opens, however loaded the machine: each test that does not
        // look at it starts with it seen, so it never covers probes or takes keys partway.
        if (auto* defaults = object().getEngine().defaultsProvider.get())
            defaults->updateUserDefaultValue(klvn::infrastructure::DefaultKeys::welcomeScreenSeen,
                                             4);
    }

    void TearDown() override
    {
        stopRendering();
        if (plugin)
            plugin->destroy(plugin);
        host.reset();
    }

    /// Starts the plug-in's processing at 48 kHz; the test renders each block itself
    /// (`processBlock`), between looks at the window, so nothing depends on another thread's pace.
    void startRendering()
    {
        ASSERT_TRUE(plugin->activate(plugin, 48000, 1, blockFrames));
        ASSERT_TRUE(plugin->start_processing(plugin));
        rendering = true;
    }
    void stopRendering()
    {
        if (!rendering)
            return;
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        rendering = false;
    }
    /// One block with the queued events, which it uses up; the host's output events stay.
    void processBlock()
    {
        auto record = klvn::test::processRecord(buffers, events, output);
        plugin->process(plugin, &record);
        events.clear();
    }

    virtual void configureHost(GuiTestHost&) {}

    /// The editor created, set in the host's window and shown.
    void openEditor()
    {
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(attach());
        ASSERT_TRUE(editorWindowAppears());
        ASSERT_TRUE(gui->show(plugin));
    }

    KLVNPlugin& object() const
    {
        return *static_cast<KLVNPlugin*>(nxa::clap_base::PluginBase::from(plugin));
    }
    nxa::clap_juce_shim::EditorBridge& bridge() const
    {
        return dynamic_cast<KLVNEditorWindow&>(*object().editorWindow()).editorBridge();
    }
    KLVNEditor* editor() const { return dynamic_cast<KLVNEditor*>(bridge().editor()); }
    /// The zone count of each group of the part, as the engine holds them.
    std::vector<std::size_t> zonesPerGroup(std::size_t part = 0) const
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        std::vector<std::size_t> out;
        for (const auto& g : engine.patch->parts[part]->groups)
            out.push_back(g->zones.size());
        return out;
    }
    bool clientRegistered() const
    {
        auto& controller = *object().getEngine().messageController;
        std::lock_guard lock(controller.clientMutex);
        return static_cast<bool>(controller.clientCallback);
    }
    std::pair<std::uint32_t, std::uint32_t> size(bool* known = nullptr) const
    {
        std::uint32_t w{0}, h{0};
        const bool k = gui->get_size(plugin, &w, &h);
        if (known)
            *known = k;
        return {w, h};
    }
    bool attach()
    {
        const auto window = host->clapWindow();
        return gui->set_parent(plugin, &window);
    }
    // True once the editor has handled everything the engine sent before answering a round trip
    // through the audio thread, a newly opened editor's refresh included: its last structure
    // message would otherwise close a menu a test opens.
    // `between` runs before each look (a test that renders audio itself renders a block there).
    bool engineMessagesHandled(const std::function<void()>& between = {})
    {
        const auto before = editor()->audioTripsRepliesHandled();
        object().getEngine().messageController->queueMessageFromClient(
            klvn::test::envelope(klvn::test::ClientId::ReplyAfterAudioTrips, 1));
        return host->pumpUntil(
            [&]
            {
                if (between)
                    between();
                return editor()->audioTripsRepliesHandled() > before;
            },
            60000);
    }
    // The editor's X window inside the host's, once the X server has it.
    bool editorWindowAppears()
    {
        return host->pumpUntil([&] { return host->childWindows().size() == 1; }, 3000);
    }

    std::unique_ptr<GuiTestHost> host;
    const clap_plugin_t* plugin{nullptr};
    static constexpr std::uint32_t blockFrames{512};
    klvn::test::HostBuffers buffers{blockFrames};
    klvn::test::EventList events;
    klvn::test::OutputList output;
    bool rendering{false};
    const clap_plugin_gui_t* gui{nullptr};
};

using Size = std::pair<std::uint32_t, std::uint32_t>;

// A click with `button` at a point of the component (its centre by default), through the window's
// peer. Clicks are stamped seconds apart, so that two are never taken for a double click.
inline void clickThroughPeer(juce::Component& c, juce::ModifierKeys::Flags button,
                             juce::Point<float> local)
{
    static juce::int64 clock = juce::Time::currentTimeMillis();
    auto* peer = c.getPeer();
    const auto at = peer->globalToLocal(c.localPointToGlobal(local));
    const auto t = (clock += 5000);
    using Source = juce::MouseInputSource::InputSourceType;
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), 0.f, 0.f, t);
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(button), 0.f, 0.f, t + 1);
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), 0.f, 0.f, t + 2);
}
inline void clickThroughPeer(juce::Component& c, juce::ModifierKeys::Flags button)
{
    clickThroughPeer(c, button, c.getLocalBounds().getCentre().toFloat());
}

/// The open menu's window inside the editor, if one is shown.
inline juce::Component* shownMenu(KLVNEditor& editor)
{
    auto* top = juce::ModalComponentManager::getInstance()->getModalComponent(0);
    return top && editor.isParentOf(top) ? top : nullptr;
}

/// Puts the X server's own pointer at `at` (in the peer's coordinates) and waits until the editor
/// has handled the motion that follows, and with it every pointer event the server sent before.
/// A test that drives the pointer through the peer does this first: a crossing or motion the
/// server sends later, whenever it gets round to it, would otherwise move the editor's pointer
/// (and its buttons) from where the test put it. False when the motion never arrives. The pointer
/// goes to a neighbouring pixel first: a pointer put where it already is makes no motion.
inline bool moveServerPointer(GuiTestHost& host, juce::ComponentPeer& peer, juce::Point<float> at)
{
    const auto window = host.childWindows().front();
    host.movePointer(window, juce::roundToInt(at.x) + 1, juce::roundToInt(at.y));
    host.movePointer(window, juce::roundToInt(at.x), juce::roundToInt(at.y));
    const auto onScreen = peer.localToGlobal(at);
    return host.pumpUntil(
        [&]
        {
            const auto now = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
            return now.getDistanceFrom(onScreen) < 1.5f;
        },
        20000);
}

/// A mouse event through the editor's peer at the component's centre, stamped with the real
/// clock (the open menu compares it with its own opening time). An open menu also follows the
/// server's pointer and the buttons the window system's event handler notes, so the pointer is
/// moved there and the buttons noted as that handler would.
inline void mouseThroughPeer(GuiTestHost& host, juce::Component& c, juce::ModifierKeys mods)
{
    auto* peer = c.getPeer();
    const auto at =
        peer->globalToLocal(c.localPointToGlobal(c.getLocalBounds().getCentre().toFloat()));
    host.movePointer(host.childWindows().front(), juce::roundToInt(at.x), juce::roundToInt(at.y));
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods, 0.f, 0.f,
                           juce::Time::currentTimeMillis());
}

/// Chooses the shown menu's item at `index` (its place among the menu's items, headers and
/// separators included) as a user does: the mouse moves onto it, waits until the menu shows it
/// highlighted, presses and releases. False when there is no such item or the menu never takes
/// it.
inline bool clickShownMenuItem(GuiTestHost& host, KLVNEditor& editor, int index)
{
    auto* menu = shownMenu(editor);
    // The menu's window holds one child per item, in order (a trailing separator has none).
    if (!menu || index < 0 || index >= menu->getNumChildComponents())
        return false;
    auto& item = *menu->getChildComponent(index);
    // An open menu closes itself once no component of this process holds the keyboard focus.
    if (!juce::Component::getCurrentlyFocusedComponent())
        menu->grabKeyboardFocus();
    const auto plain = item.createComponentSnapshot(item.getLocalBounds());
    // The menu deletes its window, items and all, once it closes: every step below goes only to an
    // item still there.
    juce::Component::SafePointer<juce::Component> held(&item);
    const auto highlighted = [&]
    {
        if (held == nullptr)
            return true; // gone: stop waiting (told apart below)
        const auto now = item.createComponentSnapshot(item.getLocalBounds());
        for (int y = 0; y < now.getHeight(); ++y)
            for (int x = 0; x < now.getWidth(); ++x)
                if (now.getPixelAt(x, y) != plain.getPixelAt(x, y))
                    return true;
        return false;
    };
    mouseThroughPeer(host, item, {});
    // The menu takes the item under the pointer on its own timer, and ignores a release in its
    // first 250 ms.
    if (!host.pumpUntil(highlighted, 10000))
        return false;
    host.pump(300);
    if (held == nullptr)
        return false;
    // The menu may take the item while the button is held (it also reads the buttons from the
    // window system on its own timer) and close; then the release has nothing to go to.
    mouseThroughPeer(host, item, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    host.pump(150);
    if (held != nullptr)
        mouseThroughPeer(host, *held, {});
    else
        juce::ModifierKeys::currentModifiers = {};
    return true;
}

/// Chooses the item of the shown menu, built as `built`, whose text is `text`.
inline bool clickMenuItem(GuiTestHost& host, KLVNEditor& editor, const juce::PopupMenu& built,
                          const juce::String& text)
{
    int index = -1, n = 0;
    juce::PopupMenu::MenuItemIterator it(built);
    while (it.next())
    {
        if (it.getItem().text == text)
            index = n;
        ++n;
    }
    return clickShownMenuItem(host, editor, index);
}
} // namespace
