/*
 * nxa::clap_base::HostProxy: the plug-in's view of the host that created it.
 *
 * `init` (main thread, during the plug-in's init) looks up the host extensions the plug-in
 * uses and keeps only complete ones: an extension with a missing function is reported through
 * the misbehaviour callback and treated as absent. Every call below is safe when the host lacks
 * the extension: it then does nothing (or answers false or null).
 *
 * Threads: as CLAP says for each call; `requestCallback` from any thread.
 */
#pragma once

#include <functional>
#include <string>

#include <clap/ext/log.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/wrapper/host-information.h>

namespace nxa::clap_base
{
class HostProxy
{
  public:
    using MisbehaviourReport = std::function<void(const std::string& message)>;

    explicit HostProxy(const clap_host_t* host) noexcept : host(host) {}

    /// Main thread. Resolves log, params, state and the wrapper's host-information extension.
    void init(const MisbehaviourReport& report);

    const clap_host_t* clapHost() const noexcept { return host; }
    /// The host's name and version, "" when it gave none.
    std::string name() const;
    std::string version() const;

    /// Any thread: asks the host to call the plug-in's on-main-thread soon.
    void requestCallback() const noexcept;

    /// The host's log, null when it has none. Its one call is thread-safe.
    const clap_host_log_t* hostLog() const noexcept { return log; }

    bool canUseParams() const noexcept { return params != nullptr; }
    /// Main thread.
    void paramsRescan(clap_param_rescan_flags flags) const noexcept;

    bool canUseState() const noexcept { return state != nullptr; }
    /// Main thread.
    void stateMarkDirty() const noexcept;

    /// The wrapper's host information, null when the plug-in is not wrapped.
    const clap_wrapper_host_information_t* hostInformation() const noexcept { return information; }

  private:
    template <typename Ext> const Ext* extension(const char* id) const noexcept;

    const clap_host_t* host{nullptr};
    const clap_host_log_t* log{nullptr};
    const clap_host_params_t* params{nullptr};
    const clap_host_state_t* state{nullptr};
    const clap_wrapper_host_information_t* information{nullptr};
};
} // namespace nxa::clap_base
