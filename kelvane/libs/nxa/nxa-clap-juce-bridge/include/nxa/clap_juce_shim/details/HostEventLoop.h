/*
 * nxa::clap_juce_shim::details::HostEventLoop: runs JUCE's events from the host's main loop.
 *
 * On Linux JUCE waits on file descriptors (its X11 connection, its message queue) in a run loop
 * that only a standalone application spins. Inside a plug-in the host's loop must do it: while
 * this object exists every descriptor JUCE watches is registered with the host (and kept in step
 * when JUCE adds or drops one), plus a dispatch timer that catches events already read into a
 * client-side queue. The host then calls back `onPosixFd` and `onTimer`.
 *
 * Made after the GUI layer is initialised and destroyed before it shuts down. Main thread only.
 * Elsewhere than Linux it does nothing.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <clap/ext/posix-fd-support.h>
#include <clap/id.h>

namespace nxa::clap_juce_shim
{
class EditorProvider;
}

namespace nxa::clap_juce_shim::details
{
class HostEventLoop
{
  public:
    /// Period of the dispatch timer.
    static constexpr std::uint32_t timerPeriodMs{16};

    explicit HostEventLoop(EditorProvider& provider);
    ~HostEventLoop();

    HostEventLoop(const HostEventLoop&) = delete;
    HostEventLoop& operator=(const HostEventLoop&) = delete;

    void onPosixFd(int fd, clap_posix_fd_flags_t flags);
    void onTimer(clap_id timerId);
    /// Runs whatever JUCE has ready, without waiting.
    static void dispatchPending();

    /// Registers with the host the descriptors JUCE watches now and unregisters those it dropped.
    void syncDescriptors();

    bool hasTimer() const noexcept { return timerRegistered; }
    const std::vector<int>& registeredDescriptors() const noexcept { return descriptors; }

  private:
    struct Listener;

    EditorProvider& provider;
    std::unique_ptr<Listener> listener;
    std::vector<int> descriptors;
    clap_id timerId{CLAP_INVALID_ID};
    bool timerRegistered{false};
};
} // namespace nxa::clap_juce_shim::details
