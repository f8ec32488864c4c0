// The plug-in front's GUI extension without any GUI toolkit: a plug-in made without an editor
// window answers every GUI call as a plug-in without a GUI does; one made with an editor window
// forwards the host's calls to it and lends it the host's services.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <clap/ext/gui.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/ext/timer-support.h>

#include "editor-window/EditorWindow.h"
#include "plugin-clap/KLVNPlugin.h"
#include "plugin-clap/PluginFactory.h"
#include "clap_test_support.h"

namespace
{
using klvn::clap_first::klvn_plugin::EditorWindow;
using klvn::clap_first::klvn_plugin::EditorWindowHost;
using klvn::clap_first::klvn_plugin::KLVNPlugin;
using klvn::test::TestHost;

// A std::string must not be built from a null pointer, and guiCalls() passes a null API name on
// purpose.
std::string orNull(const char* s)
{
    return s ? s : "null";
}

// An editor window that records each call with its arguments and answers `answer`; with
// `throws` every call throws instead. Its destructor releases timer 7 through its host.
class RecordingWindow : public EditorWindow
{
  public:
    explicit RecordingWindow(EditorWindowHost& h) : host(h) {}
    // The host must still be usable here, so the plug-in has to let go of its window before its
    // own link to the host ends.
    ~RecordingWindow() override { host.unregisterTimer(7); }

    bool isApiSupported(const char* api, bool isFloating) const override
    {
        return note("is_api_supported " + orNull(api) + " " + std::to_string(isFloating));
    }
    bool create(const char* api, bool isFloating) override
    {
        return note("create " + orNull(api) + " " + std::to_string(isFloating));
    }
    void destroy() override { note("destroy"); }
    bool setScale(double scale) override { return note("set_scale " + std::to_string(scale)); }
    // The fixed 11 by 22 is what the get_size entry of guiCalls() looks for, to see that the
    // window's numbers reach the caller.
    bool getSize(std::uint32_t* width, std::uint32_t* height) const override
    {
        *width = 11;
        *height = 22;
        return note("get_size");
    }
    bool canResize() const override { return note("can_resize"); }
    // Both pointers are read unchecked: the plug-in front has to turn null ones away first, as it
    // must for the window in setParent().
    bool adjustSize(std::uint32_t* width, std::uint32_t* height) const override
    {
        return note("adjust_size " + std::to_string(*width) + " " + std::to_string(*height));
    }
    bool setSize(std::uint32_t width, std::uint32_t height) override
    {
        return note("set_size " + std::to_string(width) + " " + std::to_string(height));
    }
    bool setParent(const clap_window_t* window) override
    {
        return note("set_parent " + orNull(window->api) + " " + std::to_string(window->x11));
    }
    bool show() override { return note("show"); }
    void onTimer(clap_id timerId) override { note("on_timer " + std::to_string(timerId)); }
    void onPosixFd(int fd, clap_posix_fd_flags_t flags) override
    {
        note("on_fd " + std::to_string(fd) + " " + std::to_string(flags));
    }

    EditorWindowHost& host;
    // Mutable because the const queries are recorded too.
    mutable std::vector<std::string> calls;
    bool answer{true};
    bool throws{false};

  private:
    // The throw comes before the push_back, so a call that throws leaves no entry in `calls`.
    bool note(std::string call) const
    {
        if (throws)
            throw std::runtime_error("window failure");
        calls.push_back(std::move(call));
        return answer;
    }
};

// The window maker is handed over as a plain function, so a test steers it through this flag. It
// is shared by all tests in the file and must be set back after use.
bool failWindows{false};

std::unique_ptr<EditorWindow> makeRecordingWindow(EditorWindowHost& host)
{
    if (failWindows)
        throw std::runtime_error("no window");
    return std::make_unique<RecordingWindow>(host);
}

// One initialised plug-in from `factory`, with its GUI extension.
struct GuiPlugin
{
    GuiPlugin(TestHost& host, const clap_plugin_factory_t* factory)
    {
        plugin = factory->create_plugin(factory, host.clapHost(),
                                        klvn::clap_first::pluginDescriptor()->id);
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor.
        // An exception ends the test as failed instead.
        if (!plugin || !plugin->init(plugin))
            throw std::runtime_error("no plug-in");
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    }
    // The tests declare their TestHost before the GuiPlugin, so the host is still alive while the
    // plug-in and its window are torn down.
    ~GuiPlugin()
    {
        if (plugin)
            plugin->destroy(plugin);
    }
    // A copy would destroy the same plug-in twice.
    GuiPlugin(const GuiPlugin&) = delete;
    GuiPlugin& operator=(const GuiPlugin&) = delete;

    // Goes from the C handle to the C++ object behind it. The static_cast checks nothing, so this
    // fits only plug-ins whose object is a KLVNPlugin.
    KLVNPlugin& object() const
    {
        return *static_cast<KLVNPlugin*>(nxa::clap_base::PluginBase::from(plugin));
    }
    // Null when the plug-in has no editor window, or one of another type.
    RecordingWindow* window() const
    {
        return dynamic_cast<RecordingWindow*>(object().editorWindow());
    }

    const clap_plugin_t* plugin{nullptr};
    const clap_plugin_gui_t* gui{nullptr};
};

// Each GUI call a host makes, with what a recording window notes for it.
struct GuiCall
{
    // Must match the text RecordingWindow builds letter for letter, since the tests compare it
    // with `calls`.
    const char* noted;
    std::function<bool(const clap_plugin_t*, const clap_plugin_gui_t*)> call;
};

// The order matters: the forwarding test makes the calls in this order and expects the window to
// have noted them in the same one.
const std::vector<GuiCall>& guiCalls()
{
    // Static, so that the set_parent lambda can use it without a capture and its address stays
    // valid for as long as the list.
    static const clap_window_t window{CLAP_WINDOW_API_X11, {.x11 = 42}};
    static const std::vector<GuiCall> calls{
        {"is_api_supported x11 0",
         [](auto p, auto g) { return g->is_api_supported(p, CLAP_WINDOW_API_X11, false); }},
        {"is_api_supported null 1",
         [](auto p, auto g) { return g->is_api_supported(p, nullptr, true); }},
        {"create x11 0", [](auto p, auto g) { return g->create(p, CLAP_WINDOW_API_X11, false); }},
        {"create cocoa 1",
         [](auto p, auto g) { return g->create(p, CLAP_WINDOW_API_COCOA, true); }},
        {"set_scale 1.500000", [](auto p, auto g) { return g->set_scale(p, 1.5); }},
        {"get_size",
         [](auto p, auto g)
         {
             // True only if the sizes arrive as well. When the window answers false, the result is
             // false whatever the sizes are.
             std::uint32_t w{0}, h{0};
             return g->get_size(p, &w, &h) && w == 11 && h == 22;
         }},
        {"can_resize", [](auto p, auto g) { return g->can_resize(p); }},
        {"adjust_size 640 480",
         [](auto p, auto g)
         {
             std::uint32_t w{640}, h{480};
             return g->adjust_size(p, &w, &h);
         }},
        {"set_size 800 600", [](auto p, auto g) { return g->set_size(p, 800, 600); }},
        {"set_parent x11 42", [](auto p, auto g) { return g->set_parent(p, &window); }},
        {"show", [](auto p, auto g) { return g->show(p); }},
    };
    return calls;
}

TEST(PluginGuiExtension, WithoutAnEditorWindowEveryCallAnswersAsAPluginWithoutAGui)
{
    TestHost host;
    // The host does offer its services, so the empty guiServiceCalls at the end shows that the
    // plug-in asked for nothing, not that there was nothing to ask.
    host.offerGuiServices = true;
    GuiPlugin p(host, klvn::clap_first::pluginFactory());
    ASSERT_EQ(p.object().editorWindow(), nullptr);
    ASSERT_NE(p.gui, nullptr);

    for (const auto& c : guiCalls())
        EXPECT_FALSE(c.call(p.plugin, p.gui)) << c.noted;
    // Values other than 0 show that a refused get_size leaves the caller's variables alone.
    std::uint32_t w{5}, h{6};
    EXPECT_FALSE(p.gui->get_size(p.plugin, &w, &h));
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 6u);
    const char* api = nullptr;
    bool floating = false;
    clap_gui_resize_hints_t hints{};
    EXPECT_FALSE(p.gui->get_preferred_api(p.plugin, &api, &floating));
    EXPECT_FALSE(p.gui->get_resize_hints(p.plugin, &hints));
    EXPECT_FALSE(p.gui->hide(p.plugin));
    // Neither call returns anything; the test only needs them to come back without harm when there
    // is no window.
    p.gui->suggest_title(p.plugin, "title");
    p.gui->destroy(p.plugin);

    // Nothing for the host's loop to drive, and nothing asked of the host.
    EXPECT_EQ(p.plugin->get_extension(p.plugin, CLAP_EXT_TIMER_SUPPORT), nullptr);
    EXPECT_EQ(p.plugin->get_extension(p.plugin, CLAP_EXT_POSIX_FD_SUPPORT), nullptr);
    EXPECT_TRUE(host.guiServiceCalls.empty());
}

TEST(PluginGuiExtension, EachCallReachesTheEditorWindowWithItsArgumentsAndItsAnswer)
{
    static const auto plugins = klvn::clap_first::makePluginFactory(&makeRecordingWindow);
    for (const bool answer : {true, false})
    {
        SCOPED_TRACE(answer);
        TestHost host;
        GuiPlugin p(host, &plugins.clap);
        auto* window = p.window();
        ASSERT_NE(window, nullptr);
        // Running with both answers shows that the window's own result comes back, not a constant
        // from the front.
        window->answer = answer;
        std::vector<std::string> expected;
        for (const auto& c : guiCalls())
        {
            EXPECT_EQ(c.call(p.plugin, p.gui), answer) << c.noted;
            expected.emplace_back(c.noted);
        }
        // Returns nothing, so it is not in guiCalls(). It is passed on to the window but does not
        // delete the window object, which still takes the timer and fd calls below and is read at
        // the end.
        p.gui->destroy(p.plugin);
        expected.emplace_back("destroy");

        const auto* timers = static_cast<const clap_plugin_timer_support_t*>(
            p.plugin->get_extension(p.plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto* fds = static_cast<const clap_plugin_posix_fd_support_t*>(
            p.plugin->get_extension(p.plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        ASSERT_TRUE(timers && fds);
        timers->on_timer(p.plugin, 3);
        fds->on_fd(p.plugin, 9, CLAP_POSIX_FD_READ);
        expected.emplace_back("on_timer 3");
        expected.emplace_back("on_fd 9 1");

        // Calls the window cannot answer never reach it.
        const clap_window_t noApi{nullptr, {.x11 = 1}};
        std::uint32_t w{0};
        EXPECT_FALSE(p.gui->set_parent(p.plugin, nullptr));
        EXPECT_FALSE(p.gui->set_parent(p.plugin, &noApi));
        EXPECT_FALSE(p.gui->get_size(p.plugin, &w, nullptr));
        EXPECT_FALSE(p.gui->adjust_size(p.plugin, nullptr, &w));
        // One comparison covers arguments, order and the four refused calls, any of which would
        // show up as an extra entry.
        EXPECT_EQ(window->calls, expected);
    }
}

TEST(PluginGuiExtension, AWindowThatThrowsAnswersFailureAndThePluginCarriesOn)
{
    static const auto plugins = klvn::clap_first::makePluginFactory(&makeRecordingWindow);
    TestHost host;
    GuiPlugin p(host, &plugins.clap);
    p.window()->throws = true;
    // The host calls through C function pointers, which no exception may cross, so each throw has
    // to be caught in the front and turned into false.
    for (const auto& c : guiCalls())
        EXPECT_FALSE(c.call(p.plugin, p.gui)) << c.noted;
    p.gui->destroy(p.plugin);
    const auto* timers = static_cast<const clap_plugin_timer_support_t*>(
        p.plugin->get_extension(p.plugin, CLAP_EXT_TIMER_SUPPORT));
    // With no result to check, getting past this line is the test: the exception must not escape
    // from on_timer either.
    timers->on_timer(p.plugin, 1);

    // The same window is used again, so earlier failures must not have shut it off. Saving the
    // state shows that the rest of the plug-in still works too.
    p.window()->throws = false;
    EXPECT_TRUE(p.gui->show(p.plugin));
    klvn::test::MemoryOStream out;
    const auto* state =
        static_cast<const clap_plugin_state_t*>(p.plugin->get_extension(p.plugin, CLAP_EXT_STATE));
    EXPECT_TRUE(state->save(p.plugin, &out.stream));
}

TEST(PluginGuiExtension, TheWindowReachesTheHostServicesThroughThePlugin)
{
    static const auto plugins = klvn::clap_first::makePluginFactory(&makeRecordingWindow);
    for (const bool offered : {true, false})
    {
        SCOPED_TRACE(offered);
        TestHost host;
        host.offerGuiServices = offered;
        {
            // The inner scope ends the plug-in before the host's record is checked, so that the
            // record includes what the window's destructor does.
            GuiPlugin p(host, &plugins.clap);
            auto& services = p.window()->host;
            auto& engine = p.object().getEngine();
            EXPECT_EQ(services.editorClapHost(), host.clapHost());
            // Addresses are compared because the window has to work on the engine's own objects,
            // not on copies.
            EXPECT_EQ(&services.editorMessageController(), engine.messageController.get());
            EXPECT_EQ(services.editorUserDefaults(), engine.defaultsProvider.get());

            // Starts out invalid so that both results can be told apart: the test host hands out
            // 7, and a refused registration must leave the variable as it was.
            clap_id timer{CLAP_INVALID_ID};
            EXPECT_EQ(services.registerTimer(16, timer), offered);
            EXPECT_EQ(timer, offered ? clap_id{7} : CLAP_INVALID_ID);
            // The two flags are 1 and 4, so the host notes "register_fd 5 5": first the
            // descriptor, then the combined flags.
            EXPECT_EQ(services.registerPosixFd(5, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR),
                      offered);
            EXPECT_EQ(services.unregisterPosixFd(5), offered);
            EXPECT_EQ(services.requestEditorResize(640, 480), offered);
            EXPECT_EQ(services.unregisterTimer(7), offered);
        }
        // The window goes while the plug-in can still take its timer back.
        const std::vector<std::string> expected{"register_timer 16",  "register_fd 5 5",
                                                "unregister_fd 5",    "request_resize 640 480",
                                                "unregister_timer 7", "unregister_timer 7"};
        // The timer is given back twice: once by the call above and once by ~RecordingWindow. If
        // the plug-in dropped its host link before its window, the second entry would be missing.
        // A host without the services must have seen no call at all.
        EXPECT_EQ(host.guiServiceCalls, offered ? expected : std::vector<std::string>{});
    }
}

TEST(PluginGuiExtension, AWindowThatCannotBeMadeMeansNoPlugin)
{
    static const auto plugins = klvn::clap_first::makePluginFactory(&makeRecordingWindow);
    TestHost host;
    failWindows = true;
    // The maker's exception has to end inside create_plugin as a null result. EXPECT rather than
    // ASSERT lets the test run on after a failure, so the flag is still reset.
    EXPECT_EQ(plugins.clap.create_plugin(&plugins.clap, host.clapHost(),
                                         klvn::clap_first::pluginDescriptor()->id),
              nullptr);
    // Must come before the GuiPlugin, whose constructor would throw otherwise. The second plug-in
    // shows that the factory still works after a failed attempt.
    failWindows = false;
    GuiPlugin p(host, &plugins.clap);
    EXPECT_NE(p.window(), nullptr);
}
} // namespace
