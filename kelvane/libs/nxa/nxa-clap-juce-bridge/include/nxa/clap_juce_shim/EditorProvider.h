/*
 * nxa::clap_juce_shim::EditorProvider: what the editor bridge asks of its owner, the plug-in's
 * side of the GUI (its editor window).
 *
 * The provider creates the editor component on request and lends the bridge the host's timer and
 * file-descriptor services, through which the bridge drives the GUI layer's event loop (the
 * host's main thread runs the host's loop, never JUCE's).
 *
 * Threads: every call is made on the host's main thread.
 */
#pragma once

#include <cstdint>
#include <memory>

#include <clap/ext/posix-fd-support.h>
#include <clap/id.h>

namespace juce
{
class Component;
}

namespace nxa::clap_juce_shim
{
class EditorProvider
{
  public:
    virtual ~EditorProvider() = default;

    /// A new editor; ownership passes to the bridge. Null when none can be made.
    virtual std::unique_ptr<juce::Component> createEditor() = 0;

    /// Asks the host for a timer of about `periodMs` milliseconds and stores its id in `timerId`.
    /// False when the host has no timer support or refuses.
    virtual bool registerTimer(std::uint32_t periodMs, clap_id& timerId) = 0;
    /// Releases a timer registered above. False when the host has no timer support.
    virtual bool unregisterTimer(clap_id timerId) = 0;
    /// Asks the host to watch `fd` for the conditions in `flags` (CLAP_POSIX_FD_*). False when
    /// the host has no fd support or refuses.
    virtual bool registerPosixFd(int fd, clap_posix_fd_flags_t flags) = 0;
    virtual bool unregisterPosixFd(int fd) = 0;
};
} // namespace nxa::clap_juce_shim
