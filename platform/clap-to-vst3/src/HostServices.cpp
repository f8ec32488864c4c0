// The CLAP host a wrapped plug-in talks to: its record and the extensions it offers, each a thin
// forward to the wrapper object that host_data points at.
#include "HostServices.h"

#include "WrappedPlugin.h"

#include <clap/ext/log.h>
#include <clap/ext/thread-check.h>
#include <clap/wrapper/host-information.h>

#include <cstring>

#include "logging/Log.h"

namespace clap_to_vst3
{
namespace
{

// Recovers the wrapper from the record that initHostRecord filled. A null host or null host_data
// gives null, and each caller then does nothing or answers false or null.
WrappedPlugin* self(const clap_host_t* host)
{
    return host ? static_cast<WrappedPlugin*>(host->host_data) : nullptr;
}

// In order: rescan, clear, request_flush. Clear does nothing. A flush request only raises an
// atomic flag, because a plug-in may make it from other threads; the flush isn't run inside the
// call.
const clap_host_params_t kParams = {[](const clap_host_t* h, clap_param_rescan_flags flags)
                                    {
                                        if (auto* s = self(h))
                                            s->paramsRescan(flags);
                                    },
                                    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                    [](const clap_host_t* h)
                                    {
                                        if (auto* s = self(h))
                                            s->flushRequested.store(true);
                                    }};

// A changed state goes to the wrapper's markDirty; this extension itself carries no data.
const clap_host_state_t kState = {[](const clap_host_t* h)
                                  {
                                      if (auto* s = self(h))
                                          s->markDirty();
                                  }};

// Of the five GUI calls only request_resize has an effect, and its result tells the plug-in
// whether the request was accepted. Requests to show or hide are declined with false; changed
// resize hints and a closed editor are ignored.
const clap_host_gui_t kGui = {[](const clap_host_t*) {},
                              [](const clap_host_t* h, std::uint32_t width, std::uint32_t height)
                              {
                                  auto* s = self(h);
                                  return s && s->requestResize(width, height);
                              },
                              [](const clap_host_t*) { return false; },
                              [](const clap_host_t*) { return false; },
                              [](const clap_host_t*, bool) {}};

// Both calls answer false without a wrapper. In that case the id is left unwritten, so a plug-in
// may read it only after true.
const clap_host_timer_support_t kTimers = {
    [](const clap_host_t* h, std::uint32_t periodMs, clap_id* id)
    {
        auto* s = self(h);
        return s && s->registerTimer(periodMs, id);
    },
    [](const clap_host_t* h, clap_id id)
    {
        auto* s = self(h);
        return s && s->unregisterTimer(id);
    }};

// Register, modify and unregister, in the member order of the CLAP struct. The lambdas are matched
// by position alone, so swapping two of the same signature would compile and misroute the calls.
const clap_host_posix_fd_support_t kFds = {
    [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
    {
        auto* s = self(h);
        return s && s->registerFd(fd, flags);
    },
    [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
    {
        auto* s = self(h);
        return s && s->modifyFd(fd, flags);
    },
    [](const clap_host_t* h, int fd)
    {
        auto* s = self(h);
        return s && s->unregisterFd(fd);
    }};

// A new latency reaches the VST3 host as a restart with the latency flag.
const clap_host_latency_t kLatency = {[](const clap_host_t* h)
                                      {
                                          if (auto* s = self(h))
                                              s->restartFor(vst3::kLatencyChanged);
                                      }};

// Changes of the tail are accepted and dropped; nothing is forwarded to the wrapper.
const clap_host_tail_t kTail = {[](const clap_host_t*) {}};

// Only a rescan of the names or of the whole list is declared as supported. The comparison is with
// single flags, so a combination of the two is answered with false.
const clap_host_audio_ports_t kAudioPorts = {
    [](const clap_host_t*, std::uint32_t flag)
    { return flag == CLAP_AUDIO_PORTS_RESCAN_NAMES || flag == CLAP_AUDIO_PORTS_RESCAN_LIST; },
    [](const clap_host_t* h, std::uint32_t flags)
    {
        // The argument is true only when names are the sole change. Names together with the list
        // flag gives false and counts as a change of the ports themselves.
        if (auto* s = self(h))
            s->portsChanged(flags == CLAP_AUDIO_PORTS_RESCAN_NAMES);
    }};

// Offers the CLAP and MIDI dialects, so MPE and MIDI 2.0 aren't announced to the plug-in. Rescans
// follow the same names-only rule as the audio ports.
const clap_host_note_ports_t kNotePorts = {
    [](const clap_host_t*) -> std::uint32_t
    { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; },
    [](const clap_host_t* h, std::uint32_t flags)
    {
        if (auto* s = self(h))
            s->portsChanged(flags == CLAP_NOTE_PORTS_RESCAN_NAMES);
    }};

const clap_host_log_t kLog = {
    [](const clap_host_t*, clap_log_severity severity, const char* message)
    {
        // Indexed by the CLAP severity, so the order must follow the enum from debug (0) to
        // plug-in misbehaving (6).
        static const char* const names[] = {"debug",
                                            "info",
                                            "warning",
                                            "error",
                                            "fatal",
                                            "host misbehaving",
                                            "plug-in misbehaving"};
        // A severity outside the enum must not index the array. A value of 9 is labelled "log" and
        // written as an error; -1 is also labelled "log" but written as a debug line.
        const char* name =
            severity >= 0 && severity <= CLAP_LOG_PLUGIN_MISBEHAVING ? names[severity] : "log";
        // A VST3 host has no log to hand the message to: it goes to the library's own.
        const logging::Level level = severity <= CLAP_LOG_DEBUG     ? logging::Level::debug
                                     : severity == CLAP_LOG_INFO    ? logging::Level::info
                                     : severity == CLAP_LOG_WARNING ? logging::Level::warning
                                                                    : logging::Level::error;
        // The message is passed as an argument and not as the format, so a percent sign in a
        // plug-in's text is printed as it is.
        logging::writeFormatted(level, "[%s] %s", name, message ? message : "");
    }};

// The main-thread question is put to this wrapper. The audio-thread question is static: it is
// answered without the host record, even for a null one.
const clap_host_thread_check_t kThreadCheck = {[](const clap_host_t* h)
                                               {
                                                   auto* s = self(h);
                                                   return s && s->isMainThread();
                                               },
                                               [](const clap_host_t*)
                                               { return WrappedPlugin::isAudioThread(); }};

// Lets a plug-in find out that it runs behind a wrapper, for which format ("vst3") and in which
// host. The host's name is null when there is no wrapper to ask.
const clap_wrapper_host_information_t kInformation = {[](const clap_host_t*) -> const char*
                                                      { return "vst3"; },
                                                      [](const clap_host_t* h) -> const char*
                                                      {
                                                          auto* s = self(h);
                                                          return s ? s->hostName() : nullptr;
                                                      }};

// Looks the id up by its text, as the plug-in's string constant has another address than the one
// here. The returned tables have static storage, so the plug-in may keep the pointers. An unknown
// id gives null, which CLAP reads as an extension that isn't offered.
const void* getExtension(const clap_host_t* host, const char* id)
{
    if (!self(host) || !id)
        return nullptr;
    struct Entry
    {
        const char* id;
        const void* extension;
    };
    // An extension defined above becomes visible to plug-ins only through a row here.
    static const Entry table[] = {{CLAP_EXT_PARAMS, &kParams},
                                  {CLAP_EXT_STATE, &kState},
                                  {CLAP_EXT_GUI, &kGui},
                                  {CLAP_EXT_TIMER_SUPPORT, &kTimers},
                                  {CLAP_EXT_POSIX_FD_SUPPORT, &kFds},
                                  {CLAP_EXT_LATENCY, &kLatency},
                                  {CLAP_EXT_TAIL, &kTail},
                                  {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
                                  {CLAP_EXT_NOTE_PORTS, &kNotePorts},
                                  {CLAP_EXT_LOG, &kLog},
                                  {CLAP_EXT_THREAD_CHECK, &kThreadCheck},
                                  {CLAP_WRAPPER_HOST_INFORMATION, &kInformation}};
    for (const Entry& e : table)
        if (std::strcmp(id, e.id) == 0)
            return e.extension;
    return nullptr;
}

} // namespace

// Needs to be done before the plug-in is created, since the plug-in receives this record. The
// record stores `owner` as a plain pointer and takes no reference, so the owner must stay alive as
// long as the plug-in can call.
void initHostRecord(clap_host_t& host, WrappedPlugin* owner, const char* name)
{
    host = {};
    host.clap_version = CLAP_VERSION;
    host.host_data = owner;
    host.name = name;
    // Empty strings instead of null, so a plug-in that prints or compares these fields has a
    // string to read.
    host.vendor = "";
    host.url = "";
    host.version = "";
    host.get_extension = getExtension;
    // Restart and callback requests may come from any thread. Each just raises an atomic flag, so
    // the plug-in isn't re-entered from its own call; repeated requests before the flag is taken
    // merge into one.
    host.request_restart = [](const clap_host_t* h)
    {
        if (auto* s = self(h))
            s->restartRequested.store(true);
    };
    // Ignored: no wake-up is passed on when the plug-in asks to be processed.
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t* h)
    {
        if (auto* s = self(h))
            s->callbackRequested.store(true);
    };
}

} // namespace clap_to_vst3
