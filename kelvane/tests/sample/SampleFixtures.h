// Fixtures of the sample tests: byte builders for exact RIFF/WAV and AIFF layouts, a temporary
// folder, and files written by libsndfile.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

namespace kelvane_sample_test
{
using Bytes = std::vector<std::uint8_t>;

inline void putLE(Bytes& b, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putBE(Bytes& b, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putText(Bytes& b, std::string_view s)
{
    b.insert(b.end(), s.begin(), s.end());
}
inline void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

/// A chunk: id, size (little- or big-endian), data and the pad byte of an odd size.
inline Bytes chunk(std::string_view id, const Bytes& data, bool bigEndian = false)
{
    Bytes b;
    putText(b, id);
    bigEndian ? putBE(b, data.size(), 4) : putLE(b, data.size(), 4);
    append(b, data);
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

/// A chunk whose declared size is `declared`, whatever the data holds (for lying headers).
inline Bytes chunkDeclaring(std::string_view id, std::uint32_t declared, const Bytes& data,
                            bool bigEndian = false)
{
    Bytes b;
    putText(b, id);
    bigEndian ? putBE(b, declared, 4) : putLE(b, declared, 4);
    append(b, data);
    return b;
}

/// 'RIFF' (or 'LIST') form of type 'WAVE' around the given chunks.
inline Bytes wavForm(const Bytes& body, std::string_view outer = "RIFF")
{
    Bytes inner;
    putText(inner, "WAVE");
    append(inner, body);
    return chunk(outer, inner);
}

inline Bytes fmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits)
{
    Bytes d;
    putLE(d, tag, 2);
    putLE(d, channels, 2);
    putLE(d, rate, 4);
    const std::uint32_t blockAlign = channels * ((bits + 7u) / 8u);
    putLE(d, rate * blockAlign, 4);
    putLE(d, blockAlign, 2);
    putLE(d, bits, 2);
    return chunk("fmt ", d);
}

/// WAVE_FORMAT_EXTENSIBLE with the given sub-format code (1 PCM, 3 float).
inline Bytes fmtExtensible(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           std::uint8_t subFormat)
{
    Bytes d;
    putLE(d, 0xFFFE, 2);
    putLE(d, channels, 2);
    putLE(d, rate, 4);
    const std::uint32_t blockAlign = channels * ((bits + 7u) / 8u);
    putLE(d, rate * blockAlign, 4);
    putLE(d, blockAlign, 2);
    putLE(d, bits, 2);
    putLE(d, 22, 2);
    putLE(d, bits, 2);
    putLE(d, channels == 2 ? 3 : 4, 4);
    const std::uint8_t guid[16]{subFormat, 0, 0, 0,    0, 0,    0x10, 0,
                                0x80,      0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    d.insert(d.end(), guid, guid + 16);
    return chunk("fmt ", d);
}

/// 16-bit mono data chunk of n frames: frame i holds 100 * i.
inline Bytes rampData16(std::uint32_t n)
{
    Bytes d;
    for (std::uint32_t i = 0; i < n; ++i)
        putLE(d, static_cast<std::uint16_t>(static_cast<std::int16_t>(100 * i)), 2);
    return chunk("data", d);
}

inline Bytes smplChunk(std::int32_t unity, std::uint32_t fraction, std::int32_t loops,
                       std::uint32_t loopType = 0, std::uint32_t start = 0,
                       std::uint32_t endInclusive = 0)
{
    Bytes d;
    putLE(d, 0, 4);
    putLE(d, 0, 4);
    putLE(d, 0, 4);
    putLE(d, static_cast<std::uint32_t>(unity), 4);
    putLE(d, fraction, 4);
    putLE(d, 0, 4);
    putLE(d, 0, 4);
    putLE(d, static_cast<std::uint32_t>(loops), 4);
    putLE(d, 0, 4);
    if (loops > 0)
    {
        putLE(d, 0, 4);
        putLE(d, loopType, 4);
        putLE(d, start, 4);
        putLE(d, endInclusive, 4);
        putLE(d, 0, 4);
        putLE(d, 0, 4);
    }
    return chunk("smpl", d);
}

inline Bytes cueChunk(const std::vector<std::uint32_t>& offsets)
{
    Bytes d;
    putLE(d, offsets.size(), 4);
    for (std::size_t i = 0; i < offsets.size(); ++i)
    {
        putLE(d, i + 1, 4);
        putLE(d, offsets[i], 4);
        putText(d, "data");
        putLE(d, 0, 4);
        putLE(d, 0, 4);
        putLE(d, offsets[i], 4);
    }
    return chunk("cue ", d);
}

/// 80-bit extended encoding of a positive integer rate (0 gives all zero bytes).
inline Bytes extended80(std::uint32_t rate)
{
    Bytes b;
    if (rate == 0)
    {
        b.assign(10, 0);
        return b;
    }
    int exponent = 0;
    while ((std::uint64_t{1} << (exponent + 1)) <= rate)
        ++exponent;
    const std::uint64_t mantissa = static_cast<std::uint64_t>(rate) << (63 - exponent);
    putBE(b, 16383 + exponent, 2);
    putBE(b, mantissa, 8);
    return b;
}

inline Bytes commChunk(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
                       const Bytes& rate80)
{
    Bytes d;
    putBE(d, channels, 2);
    putBE(d, frames, 4);
    putBE(d, bits, 2);
    append(d, rate80);
    return chunk("COMM", d, true);
}

/// 'SSND' with the given offset and the frame bytes after it.
inline Bytes ssndChunk(const Bytes& frames, std::uint32_t offset = 0)
{
    Bytes d;
    putBE(d, offset, 4);
    putBE(d, 0, 4);
    d.insert(d.end(), offset, 0xEE);
    append(d, frames);
    return chunk("SSND", d, true);
}

inline Bytes aiffForm(const Bytes& body, std::string_view formType = "AIFF")
{
    Bytes inner;
    putText(inner, formType);
    append(inner, body);
    return chunk("FORM", inner, true);
}

/// A folder of its own below the system's temporary folder, removed with the object.
struct TempDir
{
    std::filesystem::path path;
    TempDir()
    {
        static int serial = 0;
        path =
            std::filesystem::temp_directory_path() /
            ("kelvane-sample-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) const
    {
        const auto p = path / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

inline Bytes readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes interleaved double frames with libsndfile in the given major/sub format.
inline bool writeWithSndfile(const std::filesystem::path& p, int format, int channels, int rate,
                             const std::vector<double>& interleaved)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Full-scale values clip instead of wrapping.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames =
        static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const bool ok = sf_writef_double(f, interleaved.data(), frames) == frames;
    sf_close(f);
    return ok;
}
} // namespace kelvane_sample_test
