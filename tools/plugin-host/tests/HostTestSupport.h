#pragma once
// Shared by the back-end, reader and command-line tests: driving an instance block by block,
// simple measurements of the sine test plug-ins' output, and building and checking files.

#include "PluginModule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
inline Stereo render(PluginInstance& instance, const std::vector<InputEvent>& events,
                     uint32_t frames, uint32_t block)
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

// A format-0 MIDI file around one track's bytes.
inline std::vector<uint8_t> midiFile(const std::vector<uint8_t>& track, uint16_t division = 480)
{
    std::vector<uint8_t> bytes = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(division >> 8), uint8_t(division)};
    const auto n = uint32_t(track.size());
    const uint8_t trackHeader[8] = {
        'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    // Appended byte by byte: a range insert here trips gcc 12's -Warray-bounds.
    for (uint8_t b : trackHeader)
        bytes.push_back(b);
    for (uint8_t b : track)
        bytes.push_back(b);
    return bytes;
}

// Checks the sizes in a float WAV file's header against the file itself: the RIFF size covers the
// rest of the file, the data chunk ends exactly at its end, and the fact chunk counts its frames.
// Returns what does not match, or "" when everything does.
inline std::string wavSizeMismatch(const std::string& file)
{
    auto get32 = [&](size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    if (file.size() < 58 || file.compare(0, 4, "RIFF") != 0)
        return "not a WAV file";
    if (get32(4) != file.size() - 8)
        return "RIFF size " + std::to_string(get32(4)) + " for " + std::to_string(file.size()) +
               " bytes";
    uint32_t factFrames = 0, blockAlign = 0;
    for (size_t pos = 12; pos + 8 <= file.size();)
    {
        const uint32_t size = get32(pos + 4);
        if (file.compare(pos, 4, "fmt ") == 0)
            blockAlign = uint32_t(uint8_t(file[pos + 20]) | uint8_t(file[pos + 21]) << 8);
        else if (file.compare(pos, 4, "fact") == 0)
            factFrames = get32(pos + 8);
        else if (file.compare(pos, 4, "data") == 0)
        {
            if (pos + 8 + size != file.size())
                return "data chunk of " + std::to_string(size) + " bytes at " +
                       std::to_string(pos) + " in " + std::to_string(file.size()) + " bytes";
            if (uint64_t(factFrames) * blockAlign != size)
                return "fact chunk counts " + std::to_string(factFrames) + " frames";
            return "";
        }
        pos += 8 + size + (size & 1);
    }
    return "no data chunk";
}

} // namespace plugin_host::test_support
