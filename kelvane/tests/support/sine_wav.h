// A generated sample file for the tests: a mono 16-bit WAV of a sine.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace klvn::test
{
namespace wav_detail
{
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
    for (std::uint32_t i = 0; i < frames; ++i)
        wav_detail::put(
            data,
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(
                32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0)))),
            2);
    std::vector<char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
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

} // namespace klvn::test
