// Helpers for the editor tests: an X server of the test's own when none is given, and a host
// that owns a real X11 window, offers timer and fd support and runs their callbacks in its loop,
// records resize requests and can offer a context-menu extension.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/OwnXServer.h"
#include "test_support/ScratchFolder.h"
#include "test_support/WaitLimit.h"

#include <clap/clap.h>
#include <clap/entry.h>
#include <clap/factory/plugin-factory.h>
#include <clap/ext/context-menu.h>
#include <clap/ext/gui.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/ext/timer-support.h>

extern char** environ;

namespace klvn::test
{
// The little of Xlib the tests use, kept out of this header: Xlib's macros clash with C++ names.
namespace x11
{
struct Connection;
using WindowId = unsigned long;
Connection* open();
void close(Connection* c);
WindowId createTopWindow(Connection* c, int width, int height);
void destroyWindow(Connection* c, WindowId w);
/// The window's children as the server sees them after every request so far.
std::vector<WindowId> children(Connection* c, WindowId w);
std::pair<int, int> size(Connection* c, WindowId w);
/// Whether the window is mapped and all its ancestors are (what the server draws).
bool viewable(Connection* c, WindowId w);
/// The window's pixel as the server holds it, 0xRRGGBB; none when it cannot be read.
std::optional<std::uint32_t> pixel(Connection* c, WindowId w, int x, int y);
/// The window's pixels as the server holds them, 0xRRGGBB row by row, with its size; empty when
/// it cannot be read.
std::vector<std::uint32_t> image(Connection* c, WindowId w, int& width, int& height);
/// Moves the server's pointer to (x, y) in the window, as a user's mouse would.
void warpPointer(Connection* c, WindowId w, int x, int y);
/// A drop of files on `target` at its point (x, y), made as a file manager makes one: the
/// protocol's enter, position and drop messages, with the list of file URLs served as the drag's
/// selection to whoever asks. Each `stepFileDrop` handles what has arrived and sends the next
/// message once the target has answered the last; it is true once the target says it finished.
struct FileDrop;
FileDrop* startFileDrop(Connection* c, WindowId target, int x, int y, std::string uriList);
bool stepFileDrop(FileDrop* d);
/// Where the drop stands (its stage and what it has seen), for a failure's message.
std::string describeFileDrop(const FileDrop* d);
void endFileDrop(FileDrop* d);
/// X errors reported to this process so far; counted, never fatal.
extern int errorCount;
} // namespace x11

/// Runs xdotool with `args` on `display` (set for the child alone), without a shell, and waits
/// for it. Empty when it ran and exited 0, otherwise what went wrong.
inline std::string runXdotool(const std::string& display, std::vector<std::string> args)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid{};
    if (const int err = ::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), envp.data()))
        return err == ENOENT ? "xdotool is not installed: run `make setup`"
                             : std::string("xdotool could not start: ") + std::strerror(err);
    int status{0};
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // posix_spawnp reports a missing program as exit status 127 where the library spawns first
    // and looks for the program in the child.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "xdotool is not installed: run `make setup`";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "xdotool failed with status " + std::to_string(status);
    return {};
}

/// A folder of the test's own below the system's temporary folder (`name` and the process id),
/// emptied when made and removed however the test ends.
using TemporaryFolder = instruments::test::ScratchFolder;

// An X server of the test program's own for the whole program, stopped at the end; whatever
// DISPLAY the program inherited is never used (see test_support/OwnXServer.h). When no server
// can be had, `available` stays false and the GUI tests skip.
class XServerEnvironment : public ::testing::Environment
{
  public:
    static bool available() { return displayReady; }

    void SetUp() override { displayReady = server.start("1920x1080x24") && canOpen(); }

    void TearDown() override { server.stop(); }

  private:
    static bool canOpen()
    {
        auto* c = x11::open();
        if (!c)
            return false;
        x11::close(c);
        return true;
    }

    inline static bool displayReady{false};
    instruments::test::OwnXServer server;
};

#define KLVN_REQUIRE_X_SERVER()                                                                    \
    do                                                                                             \
    {                                                                                              \
        if (!::klvn::test::XServerEnvironment::available())                                        \
            GTEST_SKIP() << "no X server could be started";                                        \
    } while (0)

// A built plug-in file opened as a host opens it: the library loaded, its entry initialised and
// its plug-in factory read (null with `error` saying why when a step fails).
class PluginFile
{
  public:
    explicit PluginFile(const char* path)
    {
        library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            error = ::dlerror();
            return;
        }
        entry = static_cast<const clap_plugin_entry_t*>(::dlsym(library, "clap_entry"));
        if (!entry || !entry->init(path))
        {
            error = "no clap_entry, or it refused to initialise";
            entry = nullptr;
            return;
        }
        factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory)
            error = "no plug-in factory";
    }
    ~PluginFile() { (void)close(); }
    PluginFile(const PluginFile&) = delete;
    PluginFile& operator=(const PluginFile&) = delete;

    /// Deinitialises the entry and unloads the library; whether the library unloaded.
    bool close()
    {
        if (!library)
            return false;
        if (entry)
            entry->deinit();
        entry = nullptr;
        factory = nullptr;
        return ::dlclose(std::exchange(library, nullptr)) == 0;
    }

    const clap_plugin_factory_t* factory{nullptr};
    std::string error;

  private:
    void* library{nullptr};
    const clap_plugin_entry_t* entry{nullptr};
};

// A host with a real top-level X11 window for the editor to sit in.
class GuiTestHost
{
  public:
    GuiTestHost()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "GUI Test Host";
        host.vendor = "tests";
        host.url = "";
        host.version = "1.0";
        host.get_extension = getExtension;
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t*) {};

        display = x11::open();
        if (display)
            window = x11::createTopWindow(display, 1400, 900);
    }

    ~GuiTestHost()
    {
        if (display)
        {
            x11::destroyWindow(display, window);
            x11::close(display);
        }
    }

    GuiTestHost(const GuiTestHost&) = delete;
    GuiTestHost& operator=(const GuiTestHost&) = delete;

    const clap_host_t* clapHost() const { return &host; }
    clap_window_t clapWindow() const
    {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = window;
        return w;
    }

    /// The plug-in whose timers and fds this host calls back.
    void attach(const clap_plugin_t* p) { plugin = p; }

    /// Runs the host's main loop for about `ms` milliseconds: ready fds and due timers call the
    /// plug-in back, as a real host does.
    void pump(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do
        {
            pumpOnce(5);
        } while (std::chrono::steady_clock::now() < end);
    }

    /// Pumps until `done` holds or the time passes; answers `done`. `ms` is a limit, never an
    /// expectation (see `waitLimit`).
    bool pumpUntil(const std::function<bool()>& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + instruments::test::waitLimit(ms);
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            pumpOnce(5);
        }
        return true;
    }

    /// The child windows of the host's window, as the X server sees them now.
    std::vector<x11::WindowId> childWindows()
    {
        return display ? x11::children(display, window) : std::vector<x11::WindowId>{};
    }
    std::pair<int, int> windowSize(x11::WindowId w)
    {
        return display ? x11::size(display, w) : std::pair<int, int>{0, 0};
    }
    bool windowViewable(x11::WindowId w) { return display && x11::viewable(display, w); }
    void movePointer(x11::WindowId w, int x, int y)
    {
        if (display)
            x11::warpPointer(display, w, x, y);
    }
    std::optional<std::uint32_t> windowPixel(x11::WindowId w, int x, int y)
    {
        return display ? x11::pixel(display, w, x, y) : std::nullopt;
    }

    bool offerTimers{true};
    bool offerFds{true};
    bool offerGui{true};
    const clap_host_context_menu_t* contextMenu{nullptr};
    const clap_host_context_menu_t* contextMenuCompat{nullptr};

    struct Timer
    {
        std::uint32_t period;
        std::chrono::steady_clock::time_point due;
    };
    std::map<clap_id, Timer> timers;
    std::map<int, clap_posix_fd_flags_t> fds;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;
    int timerCalls{0};
    int fdCalls{0};

    x11::Connection* display{nullptr};
    x11::WindowId window{};

  private:
    void pumpOnce(int timeoutMs)
    {
        std::vector<pollfd> p;
        for (const auto& [fd, flags] : fds)
            p.push_back(
                pollfd{fd, static_cast<short>((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0), 0});
        ::poll(p.data(), p.size(), timeoutMs);
        for (const auto& q : p)
        {
            if (!plugin || !(q.revents & (POLLIN | POLLERR | POLLHUP)) || !fds.count(q.fd))
                continue;
            const auto* ext = static_cast<const clap_plugin_posix_fd_support_t*>(
                plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
            if (ext)
            {
                ++fdCalls;
                ext->on_fd(plugin, q.fd,
                           (q.revents & POLLIN) ? CLAP_POSIX_FD_READ : CLAP_POSIX_FD_ERROR);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<clap_id> due;
        for (auto& [id, t] : timers)
            if (t.due <= now)
            {
                due.push_back(id);
                t.due = now + std::chrono::milliseconds(t.period);
            }
        for (const auto id : due)
        {
            if (!plugin || !timers.count(id))
                continue;
            const auto* ext = static_cast<const clap_plugin_timer_support_t*>(
                plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
            if (ext)
            {
                ++timerCalls;
                ext->on_timer(plugin, id);
            }
        }
    }

    static GuiTestHost* self(const clap_host_t* h)
    {
        return static_cast<GuiTestHost*>(h->host_data);
    }

    static const void* getExtension(const clap_host_t* h, const char* id)
    {
        static const clap_host_timer_support_t timerSupport{
            [](const clap_host_t* h, uint32_t period, clap_id* timerId)
            {
                auto* s = self(h);
                const clap_id id = s->nextTimerId++;
                s->timers[id] = Timer{period, std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(period)};
                *timerId = id;
                return true;
            },
            [](const clap_host_t* h, clap_id timerId)
            { return self(h)->timers.erase(timerId) == 1; }};
        static const clap_host_posix_fd_support_t fdSupport{
            [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
            { return self(h)->fds.emplace(fd, flags).second; },
            [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
            {
                auto it = self(h)->fds.find(fd);
                if (it == self(h)->fds.end())
                    return false;
                it->second = flags;
                return true;
            },
            [](const clap_host_t* h, int fd) { return self(h)->fds.erase(fd) == 1; }};
        static const clap_host_gui_t gui{[](const clap_host_t*) {},
                                         [](const clap_host_t* h, uint32_t w, uint32_t hh)
                                         {
                                             self(h)->resizeRequests.emplace_back(w, hh);
                                             return true;
                                         },
                                         [](const clap_host_t*) { return false; },
                                         [](const clap_host_t*) { return false; },
                                         [](const clap_host_t*, bool) {}};

        auto* s = self(h);
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) && s->offerTimers)
            return &timerSupport;
        if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) && s->offerFds)
            return &fdSupport;
        if (!std::strcmp(id, CLAP_EXT_GUI) && s->offerGui)
            return &gui;
        if (!std::strcmp(id, CLAP_EXT_CONTEXT_MENU))
            return s->contextMenu;
        if (!std::strcmp(id, CLAP_EXT_CONTEXT_MENU_COMPAT))
            return s->contextMenuCompat;
        return nullptr;
    }

    clap_host_t host{};
    const clap_plugin_t* plugin{nullptr};
    clap_id nextTimerId{1};
};
} // namespace klvn::test
