#pragma once
// Whole WAV files in memory: a writer for audio already at hand (renders stream theirs through
// WavWriter) and a reader for the tests that check what plugin-host wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace plugin_host
{

struct WavData
{
    uint32_t sampleRate = 0;
    // channels[c][frame]
    std::vector<std::vector<float>> channels;
};

// Writes an IEEE-float WAV file, as WavWriter does. Throws std::runtime_error when the file
// cannot be written.
void writeFloatWav(const std::string& path, const WavData& data);

// Reads a PCM (16/24/32-bit integer) or IEEE-float (32/64-bit) WAV file. Every chunk size and
// offset is checked; a truncated or foreign file throws std::runtime_error.
WavData readWav(const std::string& path);

} // namespace plugin_host
