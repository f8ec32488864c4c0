/*
 * klvn::clap_first::klvn_plugin::HostLogAttachment: the sampler's log lines in the host's log.
 *
 * The program's log (logging/Log.h) is one per plug-in library, shared by every instance in it.
 * While at least one instance is attached to a host that has the log extension, every line goes
 * to the log of the earliest attached host still attached (a line belongs to no one instance),
 * its level as the severity (error, warning, info and debug as CLAP's); the host decides what to
 * show. With none attached the lines go where they went before the first attachment (standard
 * error, unless a test or tool set another sink). A plug-in wrapped for another format does not
 * attach: the wrapper is part of the same library and shares its log.
 *
 * Threads: `attach` and the destructor on the host's main thread; lines reach the host's log
 * from any thread that logs, which CLAP allows (the call is thread-safe).
 */
#pragma once

#include <clap/ext/log.h>
#include <clap/host.h>

namespace klvn::clap_first::klvn_plugin
{
class HostLogAttachment
{
  public:
    HostLogAttachment() = default;
    HostLogAttachment(const HostLogAttachment&) = delete;
    HostLogAttachment& operator=(const HostLogAttachment&) = delete;
    /// Detaches: the host is no longer called once this returns.
    ~HostLogAttachment();

    /// Sends the lines to `log` of `host` (when `log` is not null) until this ends. Once only.
    void attach(const clap_host_t* host, const clap_host_log_t* log);

  private:
    const clap_host_t* attachedHost{nullptr};
};
} // namespace klvn::clap_first::klvn_plugin
