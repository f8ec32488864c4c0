// The plug-in's editor window as the host sees it: the CLAP GUI extension and the host timer and
// fd callbacks forwarded to the editor window, and the host services the window asks for.
#include <algorithm>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "plugin-clap/KLVNPlugin.h"
#include "utils/Logging.h"

namespace klvn::clap_first::klvn_plugin
{
namespace
{
// Null covers both a plug-in pointer that yields no object and a plug-in that has no window, so
// `guiCall` needs a single check. The cast to KLVNPlugin is unchecked; it holds because
// `createPlugin` in PluginFactory.cpp makes no other type.
EditorWindow* windowOf(const clap_plugin_t* p) noexcept
{
    auto* self = static_cast<KLVNPlugin*>(nxa::clap_base::PluginBase::from(p));
    return self ? self->editorWindow() : nullptr;
}

void logGuiException(const char* where, const char* what) noexcept
{
    // Formatting the message can itself throw, for instance when memory runs out. As the function
    // is noexcept, that would end the process, so a second failure just loses the log line.
    try
    {
        KLVN_LOG_WARNING(fmt::format("Exception in {}: {}", where, what));
    }
    catch (...)
    {
    }
}

// Runs one member of the editor window for the host; without a window the answer is `failure`.
// No exception crosses back into the host.
template <typename R, typename F>
R guiCall(const clap_plugin_t* p, const char* where, R failure, F&& f) noexcept
{
    auto* self = windowOf(p);
    if (!self)
        return failure;
    // An exception leaving this noexcept function would call std::terminate and take the host down
    // with it. Both handlers log and then fall through to the final return, so a `create` that
    // throws halfway looks to the host like one that answered false.
    try
    {
        return f(*self);
    }
    catch (const std::exception& e)
    {
        logGuiException(where, e.what());
    }
    catch (...)
    {
        logGuiException(where, "unknown exception");
    }
    return failure;
}

// The members are static because CLAP calls plain C function pointers. None of them keeps state:
// each finds its window again through the plug-in pointer it is given.
struct GuiExtension
{
    static bool isApiSupported(const clap_plugin_t* p, const char* api, bool isFloating) noexcept
    {
        return guiCall(p, "gui.is_api_supported", false,
                       [&](EditorWindow& self) { return self.isApiSupported(api, isFloating); });
    }
    static bool getPreferredApi(const clap_plugin_t*, const char**, bool*) noexcept
    {
        // Both out-parameters stay unwritten, so the host has to choose an API by asking
        // `isApiSupported`.
        return false;
    }
    static bool create(const clap_plugin_t* p, const char* api, bool isFloating) noexcept
    {
        return guiCall(p, "gui.create", false,
                       [&](EditorWindow& self) { return self.create(api, isFloating); });
    }
    static void destroy(const clap_plugin_t* p) noexcept
    {
        // `guiCall` needs a value to return, and the window's `destroy` supplies none here. The
        // lambda returns a dummy 0 that matches the failure value's type, and the result is
        // dropped.
        guiCall(p, "gui.destroy", 0,
                [](EditorWindow& self)
                {
                    self.destroy();
                    return 0;
                });
    }
    static bool setScale(const clap_plugin_t* p, double scale) noexcept
    {
        return guiCall(p, "gui.set_scale", false,
                       [&](EditorWindow& self) { return self.setScale(scale); });
    }
    static bool getSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) noexcept
    {
        // Checked before forwarding, so the window may write through both pointers without testing
        // them. `adjustSize` keeps the same rule.
        if (!width || !height)
            return false;
        return guiCall(p, "gui.get_size", false,
                       [&](EditorWindow& self) { return self.getSize(width, height); });
    }
    static bool canResize(const clap_plugin_t* p) noexcept
    {
        return guiCall(p, "gui.can_resize", false,
                       [](EditorWindow& self) { return self.canResize(); });
    }
    static bool getResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t*) noexcept
    {
        return false;
    }
    static bool adjustSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height) noexcept
    {
        if (!width || !height)
            return false;
        return guiCall(p, "gui.adjust_size", false,
                       [&](EditorWindow& self) { return self.adjustSize(width, height); });
    }
    static bool setSize(const clap_plugin_t* p, uint32_t width, uint32_t height) noexcept
    {
        return guiCall(p, "gui.set_size", false,
                       [&](EditorWindow& self) { return self.setSize(width, height); });
    }
    static bool setParent(const clap_plugin_t* p, const clap_window_t* window) noexcept
    {
        // The editor window gets a parent only when it comes with an API name, so it can read
        // `api` without a null check.
        if (!window || !window->api)
            return false;
        return guiCall(p, "gui.set_parent", false,
                       [&](EditorWindow& self) { return self.setParent(window); });
    }
    // CLAP uses this call and the title suggestion for floating windows. Both are answered here
    // without reaching the editor window.
    static bool setTransient(const clap_plugin_t*, const clap_window_t*) noexcept { return false; }
    static void suggestTitle(const clap_plugin_t*, const char*) noexcept {}
    static bool show(const clap_plugin_t* p) noexcept
    {
        return guiCall(p, "gui.show", false, [](EditorWindow& self) { return self.show(); });
    }
    static bool hide(const clap_plugin_t*) noexcept { return false; }

    // Carries the host's timer ticks to the window, which tells its timers apart by the id that
    // `registerTimer` handed out. A tick that arrives when there is no window is dropped.
    static void onTimer(const clap_plugin_t* p, clap_id timerId) noexcept
    {
        guiCall(p, "timer_support.on_timer", 0,
                [&](EditorWindow& self)
                {
                    self.onTimer(timerId);
                    return 0;
                });
    }
    static void onFd(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) noexcept
    {
        guiCall(p, "posix_fd_support.on_fd", 0,
                [&](EditorWindow& self)
                {
                    self.onPosixFd(fd, flags);
                    return 0;
                });
    }

    // The entries are positional and must follow the field order of clap_plugin_gui_t. Some
    // neighbours share a signature, such as `show` and `hide`, or `getSize` and `adjustSize`, so
    // swapping them would still compile and the host would call the wrong one.
    static constexpr clap_plugin_gui_t gui{
        isApiSupported, getPreferredApi, create,         destroy,    setScale,
        getSize,        canResize,       getResizeHints, adjustSize, setSize,
        setParent,      setTransient,    suggestTitle,   show,       hide};
    static constexpr clap_plugin_timer_support_t timers{onTimer};
    static constexpr clap_plugin_posix_fd_support_t fds{onFd};
};
} // namespace

// `id` must not be null, since strcmp reads it at once. The GUI, timer and fd tables are static
// constants, so those pointers do not depend on the life of this object.
const void* KLVNPlugin::extension(const char* id)
{
    if (!std::strcmp(id, CLAP_EXT_RENDER))
        return &renderExtension;
    // Offered with or without a window: without one, every GUI call answers as a plug-in
    // without a GUI does.
    if (!std::strcmp(id, CLAP_EXT_GUI))
        return &GuiExtension::gui;
#if defined(__linux__) || defined(__FreeBSD__)
    // The host's loop runs the editor's events through these two; without a window there are
    // none.
    if (!window)
        return nullptr;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
        return &GuiExtension::timers;
    if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT))
        return &GuiExtension::fds;
#endif
    // On other platforms the timer and fd ids also end up here, even when there is a window.
    return nullptr;
}

// Past the early return, each of the three pointers ends up either null or with the functions this
// class calls through it present. That is why the request and register members below test the
// pointer alone. CLAP allows `get_extension` only from the plug-in's init onwards, so this must
// not run earlier.
void KLVNPlugin::resolveGuiHostExtensions()
{
    const auto* host = hostProxy.clapHost();
    if (!host || !host->get_extension)
        return;
    const auto partial = [this](const char* id)
    { reportHostMisbehaving(std::string("Host partially implements the extension ") + id); };

    hostGui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
    if (hostGui && !hostGui->request_resize)
    {
        partial(CLAP_EXT_GUI);
        hostGui = nullptr;
    }
    hostTimers = static_cast<const clap_host_timer_support_t*>(
        host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    // Both functions are required together: a timer that could be registered but not removed would
    // go on calling into the plug-in. The fd extension is held to the same rule.
    if (hostTimers && (!hostTimers->register_timer || !hostTimers->unregister_timer))
    {
        partial(CLAP_EXT_TIMER_SUPPORT);
        hostTimers = nullptr;
    }
    hostFds = static_cast<const clap_host_posix_fd_support_t*>(
        host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    if (hostFds && (!hostFds->register_fd || !hostFds->unregister_fd))
    {
        partial(CLAP_EXT_POSIX_FD_SUPPORT);
        hostFds = nullptr;
    }
}

// ---- Editor window host -------------------------------------------------------------------------

bool KLVNPlugin::readEngineDisplay(EngineDisplayReading& out) const
{
    // On false, `out` is left untouched.
    if (!engine)
        return false;
    // Relaxed loads make each value whole in itself but do not tie the values together: a level
    // and a counter read here may come from different engine blocks.
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& shared = engine->sharedUIMemoryState;
    out.voiceDisplayGeneration = shared.voiceDisplayGeneration.load(relaxed);
    out.voiceCount = shared.voiceCount.load(relaxed);
    out.zoneActivityGeneration = shared.groupActivityGeneration.load(relaxed);
    out.mainLevelLeft = shared.busLevels[0][0].load(relaxed);
    out.mainLevelRight = shared.busLevels[0][1].load(relaxed);
    out.processingLoad = shared.cpuLevel.load(relaxed);
    out.memoryBytes = shared.sampleMemoryBytes.load(relaxed) + shared.memoryPoolBytes.load(relaxed);
    // Flattens the stereo pairs, left then right: bus 3 goes to entries 6 and 7. The loop ends
    // with the shorter of the two arrays, and testing the right channel's index keeps a pair from
    // being half written. Entries beyond the last bus copied keep their old values.
    for (std::size_t bus = 0; bus < shared.busLevels.size() && 2 * bus + 1 < out.busLevels.size();
         ++bus)
    {
        out.busLevels[2 * bus] = shared.busLevels[bus][0].load(relaxed);
        out.busLevels[2 * bus + 1] = shared.busLevels[bus][1].load(relaxed);
    }
    return true;
}

bool KLVNPlugin::readVoiceDisplay(std::vector<EngineVoiceReading>& out) const
{
    if (!engine)
        return false;
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& voices = engine->sharedUIMemoryState.voiceDisplay;
    // One entry per voice slot, idle ones included, so an index in `out` is the engine's voice
    // index. A vector reused between calls already has this size and need not allocate again.
    out.resize(voices.size());
    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        const auto& v = voices[i];
        auto& o = out[i];
        o.active = v.active.load(relaxed);
        o.part = static_cast<std::int32_t>(v.part.load(relaxed));
        o.group = static_cast<std::int32_t>(v.group.load(relaxed));
        o.zone = static_cast<std::int32_t>(v.zone.load(relaxed));
        o.key = v.key.load(relaxed);
        o.gated = v.gated.load(relaxed);
        // The engine writes the count while it plays: never read beyond the table.
        o.variantCount = std::clamp<std::int16_t>(v.variantCount.load(relaxed), 0, 16);
        // Only the first `variantCount` entries are written; the later ones keep whatever the
        // vector held before, so readers must stop at the count. A count read as 20 is cut to 16,
        // and -1 becomes 0.
        for (std::size_t k = 0; k < static_cast<std::size_t>(o.variantCount); ++k)
        {
            o.variantIndex[k] = v.variantIndex[k].load(relaxed);
            o.playPosition[k] = v.playPosition[k].load(relaxed);
        }
    }
    return true;
}

bool KLVNPlugin::requestEditorResize(std::uint32_t width, std::uint32_t height)
{
    // False means either that the host has no usable GUI extension or that it refused the size.
    return hostGui && hostGui->request_resize(hostProxy.clapHost(), width, height);
}

bool KLVNPlugin::registerTimer(std::uint32_t periodMs, clap_id& timerId)
{
    if (!hostTimers)
        return false;
    // The host writes into a local, so the caller's `timerId` changes only when registration
    // succeeds.
    clap_id id{CLAP_INVALID_ID};
    if (!hostTimers->register_timer(hostProxy.clapHost(), periodMs, &id))
        return false;
    timerId = id;
    return true;
}

bool KLVNPlugin::unregisterTimer(clap_id timerId)
{
    if (!hostTimers)
        return false;
    // The host's own answer is not passed on: true means only that the request was handed over.
    // `unregisterPosixFd` works the same way, while `registerPosixFd` returns what the host says.
    hostTimers->unregister_timer(hostProxy.clapHost(), timerId);
    return true;
}

bool KLVNPlugin::registerPosixFd(int fd, clap_posix_fd_flags_t flags)
{
    if (!hostFds)
        return false;
    return hostFds->register_fd(hostProxy.clapHost(), fd, flags);
}

bool KLVNPlugin::unregisterPosixFd(int fd)
{
    if (!hostFds)
        return false;
    hostFds->unregister_fd(hostProxy.clapHost(), fd);
    return true;
}
} // namespace klvn::clap_first::klvn_plugin
