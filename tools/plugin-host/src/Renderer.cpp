#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <time.h>

namespace plugin_host
{
namespace
{
// A build with the thread sanitizer has one build of `allFinite`: the loader runs the resolver that
// chooses between clones before the sanitizer's runtime is ready, and the resolver is
// instrumented.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PLUGIN_HOST_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PLUGIN_HOST_TARGET_CLONES
#endif

// What the check of a channel's block found: whether none of its samples is infinite or NaN,
// and whether every one is a positive zero (the buffer is then as the next block's clear would
// leave it).
struct ChannelCheck
{
    bool finite;
    bool silent;
};

// The check runs over every channel of every block (a plug-in may have dozens, most of them
// silent), so it is branch-free passes the compiler vectorises, in eight lanes where the
// processor has them, four vectors a step. The first ORs the bits: all positive zeros answer for
// a silent channel at one instruction a vector. Only a channel with a set bit takes the second:
// a sample is not finite exactly when its magnitude's bits reach the exponent's all-set pattern,
// so one running maximum of the magnitudes answers for the whole channel; the frame at fault is
// looked for only after.
PLUGIN_HOST_TARGET_CLONES ChannelCheck checkChannel(const float* samples, uint32_t n)
{
    constexpr uint32_t magnitude = 0x7fffffffu;
    constexpr uint32_t infinity = 0x7f800000u;
    uint32_t anyBits = 0;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        anyBits |= bits;
    }
    if (anyBits == 0)
        return {true, true};
    uint32_t largest = 0;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        largest = std::max(largest, bits & magnitude);
    }
    return {largest < infinity, false};
}

// A channel the plug-in marked constant holds its first sample throughout: that sample alone
// answers for it.
ChannelCheck checkConstantChannel(const float* samples)
{
    uint32_t bits;
    std::memcpy(&bits, samples, sizeof bits);
    return {(bits & 0x7fffffffu) < 0x7f800000u, bits == 0};
}

// Processor time of every thread of the process so far: a plug-in's worker threads count as much
// as the thread that calls it. Each reading is a system call of about half a microsecond, so a
// render takes two, at its steady part's ends, never one per block.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}
} // namespace

uint64_t renderFrames(const RenderOptions& options)
{
    return uint64_t(std::llround(std::max(0.0, options.seconds) * options.sampleRate));
}

RenderResult render(PluginInstance& instance, const std::vector<TimedEvent>& timeline,
                    const RenderOptions& options, const BlockSink& sink)
{
    if (options.blockSize == 0)
        throw HostError("block size must be at least 1");
    const auto ports = instance.audioOutputs();
    const uint64_t total = renderFrames(options);

    RenderResult result;
    result.frames = total;

    // One block of every channel, reused for each block, and of each channel the frames from its
    // start known to hold positive zeros (all of them at first; those of the last block when its
    // check found it silent): the clear before a block writes only the frames after those.
    std::vector<std::vector<std::vector<float>>> storage(ports.size());
    std::vector<std::vector<uint32_t>> silentFrames(ports.size());
    OutputBuffers buffers;
    buffers.ports.resize(ports.size());
    buffers.constantMasks.assign(ports.size(), 0);
    for (size_t p = 0; p < ports.size(); ++p)
    {
        storage[p].assign(ports[p].channelCount, std::vector<float>(options.blockSize, 0.0f));
        silentFrames[p].assign(ports[p].channelCount, options.blockSize);
        for (auto& channel : storage[p])
            buffers.ports[p].push_back(channel.data());
    }

    // Event frames are absolute until each block makes them relative. An event at or after the
    // end (even at an infinite time) gets the end's frame, which no block reaches.
    std::vector<std::pair<uint64_t, InputEvent>> frames;
    frames.reserve(timeline.size());
    for (const auto& t : timeline)
    {
        const double at = std::max(0.0, t.seconds) * options.sampleRate;
        frames.emplace_back(at < double(total) ? uint64_t(std::llround(at)) : total, t.event);
    }

    std::mt19937 random(options.seed);
    std::uniform_int_distribution<uint32_t> sizes(1, options.blockSize);
    std::vector<InputEvent> blockEvents;
    blockEvents.reserve(frames.size());
    size_t nextEvent = 0;

    const bool timesSteadyPart = options.steadyFrom >= 0.0;
    const double steadyFrom = options.steadyFrom * options.sampleRate;
    bool inSteadyPart = false;
    double steadyStartSeconds = 0.0;

    for (uint64_t start = 0; start < total;)
    {
        if (timesSteadyPart && !inSteadyPart && double(start) >= steadyFrom)
        {
            inSteadyPart = true;
            result.steadyStartFrame = start;
            result.steadyFrames = total - start;
            steadyStartSeconds = processorSeconds();
        }
        const uint32_t wanted = options.randomBlocks ? sizes(random) : options.blockSize;
        const uint32_t n = uint32_t(std::min<uint64_t>(wanted, total - start));
        blockEvents.clear();
        while (nextEvent < frames.size() && frames[nextEvent].first < start + n)
        {
            InputEvent e = frames[nextEvent].second;
            e.frame =
                uint32_t(frames[nextEvent].first < start ? 0 : frames[nextEvent].first - start);
            blockEvents.push_back(e);
            ++nextEvent;
        }
        for (size_t p = 0; p < storage.size(); ++p)
            for (size_t c = 0; c < storage[p].size(); ++c)
                if (const uint32_t silent = silentFrames[p][c]; silent < n)
                    std::fill(storage[p][c].begin() + silent, storage[p][c].begin() + n, 0.0f);

        if (options.timesBlocks)
        {
            const auto before = std::chrono::steady_clock::now();
            instance.process(blockEvents, n, buffers);
            const double spent =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            result.renderSeconds += spent;
            if (spent > result.worstBlockSeconds)
            {
                result.worstBlockSeconds = spent;
                result.worstBlockFrames = n;
            }
        }
        else
            instance.process(blockEvents, n, buffers);

        for (size_t p = 0; p < storage.size(); ++p)
        {
            const uint64_t constant =
                p < buffers.constantMasks.size() ? buffers.constantMasks[p] : 0;
            for (size_t c = 0; c < storage[p].size(); ++c)
            {
                const float* out = storage[p][c].data();
                const ChannelCheck check = c < 64 && (constant >> c & 1) != 0
                                               ? checkConstantChannel(out)
                                               : checkChannel(out, n);
                silentFrames[p][c] = check.silent ? n : 0;
                if (check.finite)
                    continue;
                for (uint32_t i = 0; i < n; ++i)
                    if (!std::isfinite(out[i]))
                        throw HostError("plug-in wrote a non-finite sample (" +
                                        std::to_string(out[i]) + ") at frame " +
                                        std::to_string(start + i) + ", output port " +
                                        std::to_string(p) + ", channel " + std::to_string(c));
            }
        }
        sink(buffers, n);
        start += n;
    }
    if (inSteadyPart)
        result.steadyProcessorSeconds = processorSeconds() - steadyStartSeconds;
    return result;
}

} // namespace plugin_host
