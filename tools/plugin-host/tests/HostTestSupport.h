#pragma once
// Shared by the back-end and command-line tests: driving an instance block by block and simple
// measurements of the sine test plug-ins' output.

#include "PluginModule.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace plugin_host::test_support
{

constexpr double kRate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// A parameter value at an absolute frame (plain for CLAP, normalised for VST3).
inline InputEvent paramEvent(uint32_t frame, uint32_t id, double value)
{
    InputEvent e;
    e.kind = InputEvent::Kind::ParamValue;
    e.frame = frame;
    e.paramId = id;
    e.value = value;
    return e;
}

// Renders `frames` frames of the activated instance's one stereo port in blocks of `block`;
// event frames are absolute and sorted.
inline Stereo render(PluginInstance& instance, const std::vector<InputEvent>& events, uint32_t frames,
                     uint32_t block)
{
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    size_t next = 0;
    for (uint32_t start = 0; start < frames; start += block)
    {
        const uint32_t n = std::min(block, frames - start);
        std::vector<InputEvent> blockEvents;
        for (; next < events.size() && events[next].frame < start + n; ++next)
        {
            blockEvents.push_back(events[next]);
            blockEvents.back().frame -= start;
        }
        OutputBuffers buffers;
        buffers.ports = {{out.left.data() + start, out.right.data() + start}};
        instance.process(blockEvents, n, buffers);
    }
    return out;
}

// Frequency from the rising zero crossings in [from, to), interpolated between samples.
inline double frequency(const std::vector<float>& s, size_t from, size_t to, double rate = kRate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            const double t = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

inline float peak(const std::vector<float>& s, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(s[i]));
    return p;
}

// The message of the HostError that f throws.
inline std::string errorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const HostError& e)
    {
        return e.what();
    }
    return "(no HostError)";
}

} // namespace plugin_host::test_support
