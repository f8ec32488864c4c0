// A 16-bit PCM WAV file for the benchmarks' sample content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tamsel_benchmark
{
/// Writes interleaved 16-bit `samples` of `channels` channels at `rate` frames per second.
inline void writeWav16(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                       std::uint16_t channels, std::uint32_t rate)
{
    std::ofstream out(path, std::ios::binary);
    const auto le32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
    const auto le16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    le32(36 + bytes);
    out.write("WAVEfmt ", 8);
    le32(16);
    le16(1);
    le16(channels);
    le32(rate);
    le32(rate * 2 * channels);
    le16(static_cast<std::uint16_t>(2 * channels));
    le16(16);
    out.write("data", 4);
    le32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}
} // namespace tamsel_benchmark
