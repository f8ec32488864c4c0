// The host's side of a plug-in for benchmarks that make and run it as a host does: a host record
// that offers no extension and ignores every request, and stereo output buffers.
#pragma once

#include <cstdint>
#include <vector>

#include <clap/audio-buffer.h>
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

/// `ports` stereo output ports of `frames` frames each, ready for a process call's outputs.
struct OutputBuffers
{
    OutputBuffers(std::uint32_t frames, std::uint32_t ports)
        : samples(ports * 2, std::vector<float>(frames)), pointers(ports * 2), buffers(ports)
    {
        for (std::uint32_t p = 0; p < ports; ++p)
        {
            pointers[2 * p] = samples[2 * p].data();
            pointers[2 * p + 1] = samples[2 * p + 1].data();
            buffers[p].data32 = &pointers[2 * p];
            buffers[p].channel_count = 2;
        }
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    std::vector<clap_audio_buffer_t> buffers;
};
} // namespace klvn::benchmarks
