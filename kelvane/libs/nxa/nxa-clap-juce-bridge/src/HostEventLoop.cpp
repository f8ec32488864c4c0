/*
 * On Linux and BSD, lets the host's event loop drive JUCE: the descriptors JUCE listens on are
 * registered with the host through the provider, and a host timer dispatches pending messages. The
 * listener repeats the descriptor sync whenever JUCE's set changes. On other platforms the
 * callbacks do nothing.
 */
#include "nxa/clap_juce_shim/details/HostEventLoop.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#include "nxa/clap_juce_shim/EditorProvider.h"
#include "platform_juce/QueuedWindowEvents.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace juce
{
// JUCE's run-loop step: dispatches what is ready; with the argument true it never waits.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace nxa::clap_juce_shim::details
{
namespace
{
// Enough to empty the queue in one tick without letting a flood of messages hold the host's loop.
constexpr int maxDispatchesPerTick{64};
} // namespace

#if JUCE_LINUX || JUCE_BSD
// Subscribed to JUCE's descriptor changes for exactly as long as it exists, so resetting the
// pointer to it ends the notifications.
struct HostEventLoop::Listener : juce::LinuxEventLoopInternal::Listener
{
    explicit Listener(HostEventLoop& owner) : owner(owner)
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this);
    }
    ~Listener() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this); }
    void fdCallbacksChanged() override { owner.syncDescriptors(); }

    HostEventLoop& owner;
};

HostEventLoop::HostEventLoop(EditorProvider& p) : provider(p)
{
    listener = std::make_unique<Listener>(*this);
    // Picks up descriptors JUCE registered before the listener existed.
    syncDescriptors();
    timerRegistered = provider.registerTimer(timerPeriodMs, timerId);
}

HostEventLoop::~HostEventLoop()
{
    // The listener goes first, so no change notice can alter descriptors while they are being
    // unregistered below.
    listener.reset();
    if (timerRegistered)
        provider.unregisterTimer(timerId);
    for (const int fd : descriptors)
        provider.unregisterPosixFd(fd);
}

// Applies only the difference to the host: with 5 and 7 held and JUCE now using 7 and 9, 5 is
// unregistered, 7 is left alone and 9 is registered.
void HostEventLoop::syncDescriptors()
{
    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    // Sorting serves both the removal of duplicates, which compares neighbours, and the binary
    // search.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    for (const int fd : descriptors)
        if (!std::binary_search(wanted.begin(), wanted.end(), fd))
            provider.unregisterPosixFd(fd);
    std::vector<int> kept;
    for (const int fd : wanted)
    {
        // A descriptor already held is not registered twice. One the host refuses stays out of the
        // list, so it is tried again at the next sync and not unregistered later.
        if (std::find(descriptors.begin(), descriptors.end(), fd) != descriptors.end() ||
            provider.registerPosixFd(fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            kept.push_back(fd);
    }
    descriptors = std::move(kept);
}

void HostEventLoop::onPosixFd(int fd, clap_posix_fd_flags_t)
{
    // Ignores an event for a descriptor that is not, or no longer, held.
    if (std::find(descriptors.begin(), descriptors.end(), fd) == descriptors.end())
        return;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
}

void HostEventLoop::onTimer(clap_id id)
{
    // timerId counts only if the host accepted the registration.
    if (timerRegistered && id == timerId)
        dispatchPending();
}

void HostEventLoop::dispatchPending()
{
    // Stops as soon as the queue is empty; messages beyond the limit wait for the next tick.
    for (int i = 0; i < maxDispatchesPerTick; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            break;
    platform_juce::dispatchQueuedWindowEvents();
}
#else
struct HostEventLoop::Listener
{
};

HostEventLoop::HostEventLoop(EditorProvider& p) : provider(p) {}
HostEventLoop::~HostEventLoop() = default;
void HostEventLoop::syncDescriptors() {}
void HostEventLoop::onPosixFd(int, clap_posix_fd_flags_t) {}
void HostEventLoop::onTimer(clap_id) {}
void HostEventLoop::dispatchPending() {}
#endif
} // namespace nxa::clap_juce_shim::details
