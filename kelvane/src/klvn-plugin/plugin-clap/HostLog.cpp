/*
 * Keeps one list of attached hosts for the whole library and swaps the log's sink as that list
 * fills and empties. The first attach saves the old sink and installs `toHost`; the last detach
 * puts it back. When the front host leaves, the next takes over without a swap.
 */
#include "plugin-clap/HostLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/Log.h"

namespace klvn::clap_first::klvn_plugin
{
namespace
{
struct AttachedHost
{
    const clap_host_t* host;
    const clap_host_log_t* log;
};

// Attaching and detaching take `installMutex`, then (through setSink) the log's own lock; a line
// holds the log's lock and takes `hostsMutex`. The sink never takes `installMutex`, so the two
// orders never cross.
constinit std::mutex installMutex;
constinit std::mutex hostsMutex;
std::vector<AttachedHost> hosts; // guarded by hostsMutex
logging::Sink sinkBeforeHosts;   // guarded by installMutex

clap_log_severity severityOf(logging::Level level) noexcept
{
    switch (level)
    {
    case logging::Level::error:
        return CLAP_LOG_ERROR;
    case logging::Level::warning:
        return CLAP_LOG_WARNING;
    case logging::Level::info:
        return CLAP_LOG_INFO;
    case logging::Level::debug:
        return CLAP_LOG_DEBUG;
    }
    return CLAP_LOG_INFO;
}

void toHost(logging::Level level, std::string_view text)
{
    // The view need not end in a zero byte, as the host's C string must.
    const std::string line(text);
    // Held through the host's call, so a detach cannot finish while a line is being delivered.
    std::lock_guard lock(hostsMutex);
    // A line can still arrive between the last erase and the old sink's return.
    if (hosts.empty())
        logging::writeToStandardError(level, text);
    else
        hosts.front().log->log(hosts.front().host, severityOf(level), line.c_str());
}
} // namespace

void HostLogAttachment::attach(const clap_host_t* host, const clap_host_log_t* log)
{
    if (!host || !log || !log->log || attachedHost)
        return;
    std::lock_guard install(installMutex);
    bool first = false;
    {
        std::lock_guard lock(hostsMutex);
        hosts.push_back({host, log});
        first = hosts.size() == 1;
    }
    // A second swap would save `toHost` itself as the earlier sink.
    if (first)
        sinkBeforeHosts = logging::setSink(toHost);
    attachedHost = host;
}

HostLogAttachment::~HostLogAttachment()
{
    if (!attachedHost)
        return;
    std::lock_guard install(installMutex);
    bool last = false;
    {
        std::lock_guard lock(hostsMutex);
        const auto it =
            std::find_if(hosts.begin(), hosts.end(),
                         [this](const AttachedHost& a) { return a.host == attachedHost; });
        if (it != hosts.end())
            hosts.erase(it);
        // Acted on only after the unlock: `setSink` needs the log's lock, whose holder may be
        // waiting for `hostsMutex`.
        last = hosts.empty();
    }
    if (last)
        logging::setSink(std::move(sinkBeforeHosts));
}
} // namespace klvn::clap_first::klvn_plugin
