#include "Renderer.h"

#include <chrono>
#include <cmath>
#include <random>
#include <string>

namespace plugin_host
{

RenderResult render(PluginInstance& instance, const std::vector<TimedEvent>& timeline,
                    const RenderOptions& options)
{
    if (options.blockSize == 0)
        throw HostError("block size must be at least 1");
    const auto ports = instance.audioOutputs();
    const uint64_t total = uint64_t(std::llround(std::max(0.0, options.seconds) * options.sampleRate));

    RenderResult result;
    result.frames = total;
    result.ports.resize(ports.size());
    for (size_t p = 0; p < ports.size(); ++p)
    {
        result.ports[p].sampleRate = uint32_t(std::lround(options.sampleRate));
        result.ports[p].channels.assign(ports[p].channelCount, std::vector<float>(total, 0.0f));
    }

    // Event frames are absolute until each block makes them relative.
    std::vector<std::pair<uint64_t, InputEvent>> frames;
    frames.reserve(timeline.size());
    for (const auto& t : timeline)
    {
        const auto at = uint64_t(std::llround(std::max(0.0, t.seconds) * options.sampleRate));
        frames.emplace_back(at, t.event);
    }

    std::mt19937 random(options.seed);
    std::uniform_int_distribution<uint32_t> sizes(1, options.blockSize);
    std::vector<InputEvent> blockEvents;
    blockEvents.reserve(frames.size());
    OutputBuffers buffers;
    buffers.ports.resize(ports.size());
    size_t nextEvent = 0;

    for (uint64_t start = 0; start < total;)
    {
        const uint32_t wanted = options.randomBlocks ? sizes(random) : options.blockSize;
        const uint32_t n = uint32_t(std::min<uint64_t>(wanted, total - start));
        blockEvents.clear();
        while (nextEvent < frames.size() && frames[nextEvent].first < start + n)
        {
            InputEvent e = frames[nextEvent].second;
            e.frame = uint32_t(frames[nextEvent].first < start ? 0 : frames[nextEvent].first - start);
            blockEvents.push_back(e);
            ++nextEvent;
        }
        for (size_t p = 0; p < ports.size(); ++p)
        {
            buffers.ports[p].clear();
            for (auto& channel : result.ports[p].channels)
                buffers.ports[p].push_back(channel.data() + start);
        }

        const auto before = std::chrono::steady_clock::now();
        instance.process(blockEvents, n, buffers);
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        result.renderSeconds += spent;
        if (spent > result.worstBlockSeconds)
        {
            result.worstBlockSeconds = spent;
            result.worstBlockFrames = n;
        }

        for (size_t p = 0; p < ports.size(); ++p)
            for (size_t c = 0; c < result.ports[p].channels.size(); ++c)
            {
                const float* out = result.ports[p].channels[c].data() + start;
                for (uint32_t i = 0; i < n; ++i)
                    if (!std::isfinite(out[i]))
                        throw HostError("plug-in wrote a non-finite sample (" + std::to_string(out[i]) +
                                        ") at frame " + std::to_string(start + i) + ", output port " +
                                        std::to_string(p) + ", channel " + std::to_string(c));
            }
        start += n;
    }
    return result;
}

} // namespace plugin_host
