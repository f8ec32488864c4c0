#pragma once
// The host record (`clap_host_t`) handed to one plug-in instance, with the host extensions a
// command-line host can honour: log, thread-check, params, state, latency, tail, audio-ports
// and note-ports. Requests that a live host would act on later (restart, rescan, flush,
// callbacks) are recorded; the instance acts on the main-thread callback request at its safe
// points and leaves the rest as no-ops.
//
// plugin-host runs everything on one thread, which plays the main thread outside of an
// AudioScope and the audio thread inside one. The callbacks may be reached from any thread of
// the plug-in, so the recorded requests are atomic.

#include <clap/host.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace plugin_host::clap
{

class ClapHost
{
  public:
    ClapHost();
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    // The record to pass to create_plugin; it stays valid as long as this object.
    const clap_host_t* clapHost() const { return &host_; }

    // Marks the calling thread as the audio thread for the scope's lifetime.
    class AudioScope
    {
      public:
        explicit AudioScope(ClapHost& host) : host_(host) { host_.inAudio_.store(true); }
        ~AudioScope() { host_.inAudio_.store(false); }
        AudioScope(const AudioScope&) = delete;
        AudioScope& operator=(const AudioScope&) = delete;

      private:
        ClapHost& host_;
    };

    // True once per request_callback since the last call.
    bool takeCallbackRequest() { return callbackRequested_.exchange(false); }

    // How many times the plug-in has called request_callback so far; a change tells the host
    // that a request came in between two readings even when it has been answered since.
    uint64_t callbackRequestCount() const { return callbackRequests_.load(); }

    // The most recent error-or-worse message the plug-in logged since the last call; used to
    // explain a refusal (e.g. a rejected state) in the error message.
    std::string takeLastError();

    bool restartRequested() const { return restartRequested_.load(); }
    bool stateDirty() const { return stateDirty_.load(); }

  private:
    static ClapHost* self(const clap_host_t* host);
    static const void* getExtension(const clap_host_t* host, const char* id);
    static void requestRestart(const clap_host_t* host);
    static void requestProcess(const clap_host_t* host);
    static void requestCallback(const clap_host_t* host);
    static void logMessage(const clap_host_t* host, int32_t severity, const char* message);
    static bool isMainThread(const clap_host_t* host);
    static bool isAudioThread(const clap_host_t* host);
    static void paramsRescan(const clap_host_t* host, uint32_t flags);
    static void paramsClear(const clap_host_t* host, uint32_t paramId, uint32_t flags);
    static void paramsRequestFlush(const clap_host_t* host);
    static void stateMarkDirty(const clap_host_t* host);
    static void changed(const clap_host_t* host);
    static bool audioPortsRescanSupported(const clap_host_t* host, uint32_t flag);
    static void portsRescan(const clap_host_t* host, uint32_t flags);
    static uint32_t notePortsDialects(const clap_host_t* host);

    clap_host_t host_{};
    std::thread::id thread_;
    std::atomic<bool> inAudio_{false};
    std::atomic<bool> callbackRequested_{false};
    std::atomic<uint64_t> callbackRequests_{0};
    std::atomic<bool> restartRequested_{false};
    std::atomic<bool> stateDirty_{false};
    std::mutex lastErrorMutex_;
    std::string lastError_;
};

} // namespace plugin_host::clap
