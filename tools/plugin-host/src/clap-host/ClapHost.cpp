#include "clap-host/ClapHost.h"

#include "clap-host/ClapLibrary.h"
#include "console/ConsoleOutput.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/log.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/tail.h>
#include <clap/ext/thread-check.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace plugin_host::clap
{

ClapHost::ClapHost() : thread_(std::this_thread::get_id())
{
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "plugin-host";
    host_.vendor = "instruments";
    host_.url = "";
    host_.version = "1.0.0";
    host_.get_extension = getExtension;
    host_.request_restart = requestRestart;
    host_.request_process = requestProcess;
    host_.request_callback = requestCallback;
}

ClapHost* ClapHost::self(const clap_host_t* host)
{
    return host ? static_cast<ClapHost*>(host->host_data) : nullptr;
}

std::string ClapHost::takeLastError()
{
    std::lock_guard lock(lastErrorMutex_);
    return std::exchange(lastError_, {});
}

const void* ClapHost::getExtension(const clap_host_t* host, const char* id)
{
    static const clap_host_log_t logExt = {logMessage};
    static const clap_host_thread_check_t threadCheck = {isMainThread, isAudioThread};
    static const clap_host_params_t params = {paramsRescan, paramsClear, paramsRequestFlush};
    static const clap_host_state_t state = {stateMarkDirty};
    static const clap_host_latency_t latency = {changed};
    static const clap_host_tail_t tail = {changed};
    static const clap_host_audio_ports_t audioPorts = {audioPortsRescanSupported, portsRescan};
    static const clap_host_note_ports_t notePorts = {notePortsDialects, portsRescan};
    if (!self(host) || !id)
        return nullptr;
    const std::pair<const char*, const void*> table[] = {
        {CLAP_EXT_LOG, &logExt},
        {CLAP_EXT_THREAD_CHECK, &threadCheck},
        {CLAP_EXT_PARAMS, &params},
        {CLAP_EXT_STATE, &state},
        {CLAP_EXT_LATENCY, &latency},
        {CLAP_EXT_TAIL, &tail},
        {CLAP_EXT_AUDIO_PORTS, &audioPorts},
        {CLAP_EXT_NOTE_PORTS, &notePorts},
    };
    for (const auto& [name, ext] : table)
        if (!std::strcmp(id, name))
            return ext;
    return nullptr;
}

void ClapHost::requestRestart(const clap_host_t* host)
{
    if (auto* h = self(host))
        h->restartRequested_.store(true);
}

// The host always processes while active, so there is nothing to wake.
void ClapHost::requestProcess(const clap_host_t*) {}

void ClapHost::requestCallback(const clap_host_t* host)
{
    if (auto* h = self(host))
    {
        h->callbackRequests_.fetch_add(1);
        h->callbackRequested_.store(true);
    }
}

// Plug-in messages go to standard error, one line each, so they never mix with the front's
// output on standard output. Debug and info messages belong to the detailed log, shown only
// when the console shows it.
void ClapHost::logMessage(const clap_host_t* host, int32_t severity, const char* message)
{
    static const char* const names[] = {
        "debug", "info", "warning", "error", "fatal", "host misbehaving", "plug-in misbehaving"};
    const char* name =
        severity >= 0 && severity <= CLAP_LOG_PLUGIN_MISBEHAVING ? names[severity] : "log";
    try
    {
        const std::string text = printable(message);
        if (severity > CLAP_LOG_INFO || console::detailedLogShown())
            std::fprintf(stderr, "plug-in %s: %s\n", name, text.c_str());
        if (auto* h = self(host); h && severity >= CLAP_LOG_ERROR)
        {
            std::lock_guard lock(h->lastErrorMutex_);
            h->lastError_ = text;
        }
    }
    catch (...)
    {
        // Logging must never unwind into the plug-in.
    }
}

bool ClapHost::isMainThread(const clap_host_t* host)
{
    auto* h = self(host);
    return h && std::this_thread::get_id() == h->thread_ && !h->inAudio_.load();
}

bool ClapHost::isAudioThread(const clap_host_t* host)
{
    auto* h = self(host);
    return h && std::this_thread::get_id() == h->thread_ && h->inAudio_.load();
}

// The front asks for infos and values afresh each time, so a rescan needs no action here.
void ClapHost::paramsRescan(const clap_host_t*, uint32_t) {}

void ClapHost::paramsClear(const clap_host_t*, uint32_t, uint32_t) {}

// The host processes continuously while active, which delivers parameter changes; when inactive
// it has no pending changes of its own to flush.
void ClapHost::paramsRequestFlush(const clap_host_t*) {}

void ClapHost::stateMarkDirty(const clap_host_t* host)
{
    if (auto* h = self(host))
        h->stateDirty_.store(true);
}

void ClapHost::changed(const clap_host_t*) {}

bool ClapHost::audioPortsRescanSupported(const clap_host_t*, uint32_t)
{
    return true;
}

// Port lists are read at each activation, so a rescan needs no action here.
void ClapHost::portsRescan(const clap_host_t*, uint32_t) {}

uint32_t ClapHost::notePortsDialects(const clap_host_t*)
{
    return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
}

} // namespace plugin_host::clap
