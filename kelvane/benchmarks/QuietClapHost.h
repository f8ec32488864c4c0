// A CLAP host record that offers no extension and ignores every request, for benchmarks that
// make the plug-in as a host does.
#pragma once

#include <clap/host.h>

namespace klvn::benchmarks
{
inline clap_host_t quietHost()
{
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.name = "benchmark";
    h.vendor = "";
    h.url = "";
    h.version = "1";
    h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    h.request_restart = [](const clap_host_t*) {};
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t*) {};
    return h;
}
} // namespace klvn::benchmarks
