// A sine whose short loop repeats it without a seam, as 16-bit frames and as a WAV file, and the
// pitch of a rendered signal from its zero crossings: the fixture by which each instrument
// importer's loop points are proven by ear. The loop holds exactly one period, so a loop end one
// frame off plays a sixth of a semitone sharp or flat.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace test_support
{
struct LoopedTone
{
    double hz{480.0};
    std::uint32_t rate{48000};
    std::uint32_t frames{9600};
    /// The loop's first frame and its length: one period at 480 Hz and 48 kHz.
    std::uint32_t loopStart{4800};
    std::uint32_t loopFrames{100};
    /// The sample's root key, in the WAV file's 'smpl' chunk.
    std::uint32_t rootKey{60};

    /// The loop's last frame (how SFZ and a WAV 'smpl' chunk write the loop end).
    std::uint32_t loopLastFrame() const { return loopStart + loopFrames - 1; }
    /// The frame after the loop (how SF2 writes the loop end).
    std::uint32_t loopEndExclusive() const { return loopStart + loopFrames; }

    std::vector<std::int16_t> samples() const
    {
        std::vector<std::int16_t> v(frames);
        for (std::uint32_t i = 0; i < frames; ++i)
            v[i] = static_cast<std::int16_t>(std::lround(
                12000.0 * std::sin(2.0 * std::numbers::pi * hz * i / static_cast<double>(rate))));
        return v;
    }

    /// A mono 16-bit WAV file of the tone with a 'smpl' chunk naming its root key and, with
    /// `withLoop`, the forward loop.
    void writeWav(const std::filesystem::path& path, bool withLoop) const
    {
        std::vector<char> b;
        const auto put = [&b](std::uint32_t v, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
                b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        const auto tag = [&b](const char* id) { b.insert(b.end(), id, id + 4); };
        const std::uint32_t smplSize = 36 + (withLoop ? 24 : 0);
        const std::uint32_t dataSize = frames * 2;
        tag("RIFF");
        put(4 + (8 + 16) + (8 + smplSize) + (8 + dataSize), 4);
        tag("WAVE");
        tag("fmt ");
        put(16, 4);
        put(1, 2); // PCM
        put(1, 2); // mono
        put(rate, 4);
        put(rate * 2, 4);
        put(2, 2);
        put(16, 2);
        tag("smpl");
        put(smplSize, 4);
        for (std::uint32_t v :
             {0u, 0u, 1000000000u / rate, rootKey, 0u, 0u, 0u, withLoop ? 1u : 0u, 0u})
            put(v, 4);
        if (withLoop)
            for (std::uint32_t v : {0u, 0u, loopStart, loopLastFrame(), 0u, 0u})
                put(v, 4);
        tag("data");
        put(dataSize, 4);
        for (const auto s : samples())
            put(static_cast<std::uint16_t>(s), 2);
        std::ofstream(path, std::ios::binary)
            .write(b.data(), static_cast<std::streamsize>(b.size()));
    }
};

/// The ways an SFZ region over the tone's file ("tone.wav", root key 60) gives its loop: the
/// loop opcodes (with the loop's last frame as the end), their other names, or none, so that the
/// WAV file's own loop plays (`fileLoop`: the file is written with it).
struct SfzLoopCase
{
    const char* name;
    bool fileLoop;
    std::string region;
};
inline std::vector<SfzLoopCase> sfzLoopCases(const LoopedTone& tone)
{
    const auto range = [&tone](const char* start, const char* end)
    {
        return std::string(start) + "=" + std::to_string(tone.loopStart) + " " + end + "=" +
               std::to_string(tone.loopLastFrame());
    };
    const std::string region = "<region>sample=tone.wav pitch_keycenter=60 ";
    return {{"loop opcodes", false,
             region + "loop_mode=loop_continuous " + range("loop_start", "loop_end") + "\n"},
            {"their other names", false,
             region + "loopmode=loop_continuous " + range("loopstart", "loopend") + "\n"},
            {"the sample file's loop", true, region + "\n"}};
}

/// The frequency of `x` between frames `from` and `to` from its rising zero crossings (each
/// placed between its two frames), at `rate` frames a second; 0 with fewer than three.
inline double risingCrossingFrequency(const std::vector<float>& x, std::size_t from, std::size_t to,
                                      double rate)
{
    to = std::min(to, x.size());
    double first{-1.0};
    double last{-1.0};
    int crossings{0};
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings < 3 ? 0.0 : (crossings - 1) * rate / (last - first);
}

/// How far `hz` lies from `reference`, in cents.
inline double centsFrom(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}
} // namespace test_support
