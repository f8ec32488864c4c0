// Generated sample files for the tests: WAVs of a sine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace klvn::test
{
namespace wav_detail
{
// Builds small WAV files in memory and writes each to disk in one go, so that tests get audio
// whose content is known in advance. Both writers pass every number, samples included, through
// put, which appends the low n bytes of v with the least significant first, as RIFF wants: put(b,
// 48000, 4) appends 80 BB 00 00. The sample bytes are built before the header, because the
// header's size fields come from the finished buffers. writeSineWav has one fixed layout; writeWav
// takes its layout from a WavSpec.
inline void put(std::vector<char>& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace wav_detail

// A mono 16-bit WAV file of a sine at `hz` (48 kHz), `frames` long.
inline void writeSineWav(const std::filesystem::path& path, double hz, std::uint32_t frames = 24000,
                         double amplitude = 0.5)
{
    std::vector<char> data;
    // Going through int16 keeps a negative sample's two's complement bits: -1 becomes 0xFFFF. The
    // amplitude must not exceed 1, or peaks leave the int16 range.
    for (std::uint32_t i = 0; i < frames; ++i)
        wav_detail::put(
            data,
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(
                32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0)))),
            2);
    std::vector<char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The size leaves out the first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the data
    // header make 36. The default 24000 frames give 48036.
    wav_detail::put(b, static_cast<std::uint32_t>(36 + data.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    wav_detail::put(b, 16, 4);
    wav_detail::put(b, 1, 2);         // PCM
    wav_detail::put(b, 1, 2);         // mono
    wav_detail::put(b, 48000, 4);     // rate
    wav_detail::put(b, 48000 * 2, 4); // bytes per second
    wav_detail::put(b, 2, 2);         // block align
    wav_detail::put(b, 16, 2);        // bits
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    wav_detail::put(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// A WAV file of a sine in every channel: 16-bit or 32-bit float frames, at `rate`, with a cue
// point at each of `cues` (the reader makes slice markers of two or more).
struct WavSpec
{
    std::uint16_t channels{1};
    bool floatFrames{false};
    std::uint32_t rate{48000};
    std::uint32_t frames{4800};
    double hz{440.0};
    double amplitude{0.5};
    // Positions in frames, written in the order given; when empty, no cue chunk is written.
    std::vector<std::uint32_t> cues;
};
inline void writeWav(const std::filesystem::path& path, const WavSpec& spec)
{
    using wav_detail::put;
    const std::uint16_t bytes = spec.floatFrames ? 4 : 2;
    std::vector<char> data;
    for (std::uint32_t i = 0; i < spec.frames; ++i)
    {
        const double v =
            spec.amplitude * std::sin(2.0 * std::numbers::pi * spec.hz * i / spec.rate);
        for (std::uint16_t c = 0; c < spec.channels; ++c)
        {
            if (spec.floatFrames)
            {
                const float f = static_cast<float>(v);
                std::uint32_t u;
                // Copies the bit pattern, since a cast would turn 0.5 into 0; 0.5 is stored as 00
                // 00 00 3F.
                std::memcpy(&u, &f, 4);
                put(data, u, 4);
            }
            else
                put(data,
                    static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767.0 * v))),
                    2);
        }
    }
    std::vector<char> cue;
    if (!spec.cues.empty())
    {
        cue.insert(cue.end(), {'c', 'u', 'e', ' '});
        // The count takes 4 bytes and each entry 24, so two cues give 52.
        put(cue, static_cast<std::uint32_t>(4 + 24 * spec.cues.size()), 4);
        put(cue, static_cast<std::uint32_t>(spec.cues.size()), 4);
        for (std::size_t i = 0; i < spec.cues.size(); ++i)
        {
            // Ids start at 1. The position goes in twice, as play order position and as sample
            // offset.
            put(cue, static_cast<std::uint32_t>(i + 1), 4);
            put(cue, spec.cues[i], 4);
            cue.insert(cue.end(), {'d', 'a', 't', 'a'});
            put(cue, 0, 4);
            put(cue, 0, 4);
            put(cue, spec.cues[i], 4);
        }
    }
    std::vector<char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(b, static_cast<std::uint32_t>(36 + data.size() + cue.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(b, 16, 4);
    put(b, spec.floatFrames ? 3 : 1, 2); // IEEE float or PCM
    put(b, spec.channels, 2);
    put(b, spec.rate, 4);
    put(b, spec.rate * spec.channels * bytes, 4);
    put(b, static_cast<std::uint32_t>(spec.channels * bytes), 2);
    put(b, bytes * 8u, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    // Samples take 2 or 4 bytes, so the data length is even and no pad byte is needed before this
    // chunk.
    b.insert(b.end(), cue.begin(), cue.end());
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

} // namespace klvn::test
