/*
 * Looks up the host's log, params, state and wrapper information extensions in init and keeps a
 * pointer to each that can be used. paramsRescan and stateMarkDirty test those pointers, so a
 * request the host has no extension for does nothing. The pointers are filled by init, so it has
 * to run before the calls that rely on them.
 */
#include "nxa/clap_base/HostProxy.h"

namespace nxa::clap_base
{
template <typename Ext> const Ext* HostProxy::extension(const char* id) const noexcept
{
    if (!host || !host->get_extension)
        return nullptr;
    // The cast is unchecked: Ext has to be the struct that CLAP defines for this id.
    return static_cast<const Ext*>(host->get_extension(host, id));
}

void HostProxy::init(const MisbehaviourReport& report)
{
    const auto partial = [&](const char* id)
    {
        if (report)
            report(std::string("Host partially implements the extension ") + id);
    };

    log = extension<clap_host_log_t>(CLAP_EXT_LOG);
    if (log && !log->log)
    {
        partial(CLAP_EXT_LOG);
        log = nullptr;
    }
    params = extension<clap_host_params_t>(CLAP_EXT_PARAMS);
    // A host that lacks only clear or request_flush is reported but keeps params, because
    // paramsRescan needs nothing but rescan.
    if (params && (!params->rescan || !params->clear || !params->request_flush))
    {
        partial(CLAP_EXT_PARAMS);
        if (!params->rescan)
            params = nullptr; // the one function the plug-in calls
    }
    state = extension<clap_host_state_t>(CLAP_EXT_STATE);
    if (state && !state->mark_dirty)
    {
        partial(CLAP_EXT_STATE);
        state = nullptr;
    }
    // Either function of the host information may be missing; the plug-in checks each.
    information = extension<clap_wrapper_host_information_t>(CLAP_WRAPPER_HOST_INFORMATION);
}

std::string HostProxy::name() const
{
    return host && host->name ? host->name : "";
}

std::string HostProxy::version() const
{
    return host && host->version ? host->version : "";
}

void HostProxy::requestCallback() const noexcept
{
    if (host && host->request_callback)
        host->request_callback(host);
}

void HostProxy::paramsRescan(clap_param_rescan_flags flags) const noexcept
{
    if (params)
        params->rescan(host, flags);
}

void HostProxy::stateMarkDirty() const noexcept
{
    if (state)
        state->mark_dirty(host);
}
} // namespace nxa::clap_base
