// Sample files that the audio tests build: byte-level RIFF and AIFF writers (so that headers can
// lie or be cut short), and encoders through libsndfile and libwavpack for the other formats.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sndfile.h>
#include <wavpack/wavpack.h>

namespace audio_test
{
using ByteVector = std::vector<uint8_t>;

// A byte buffer whose methods append and return the object, so a chain of calls reads like the
// layout of a header. Nothing is patched afterwards: a size has to be known when it is written,
// which is why the container writers build the body first.
struct Bytes
{
    ByteVector data;

    Bytes& u8(uint32_t v)
    {
        // Keeps only the low 8 bits, which is what lets the wider writers pass shifted values
        // unmasked: be16(0xFFFE) appends FF and then FE.
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& be16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& be32(uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
    Bytes& le16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& le32(uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    // Appends the characters alone, with no length, terminator or padding. Chunk identifiers must
    // therefore be given with all four characters, as in "clm ".
    Bytes& tag(std::string_view text)
    {
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& append(const ByteVector& more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& zeros(std::size_t n)
    {
        data.insert(data.end(), n, 0);
        return *this;
    }
};

/// One chunk: identifier, size (as given, or the body's), body, and a pad byte after odd bodies.
inline ByteVector chunk(std::string_view id, const ByteVector& body, bool bigEndian,
                        int64_t declaredSize = -1, bool pad = true)
{
    Bytes b;
    b.tag(id);
    // Any declared size from 0 up is written as given, true or not. The parameter is 64 bits wide
    // so that 0xFFFFFFFF stays positive and is not taken for the default of -1.
    const auto size = static_cast<uint32_t>(declaredSize >= 0 ? declaredSize : body.size());
    bigEndian ? b.be32(size) : b.le32(size);
    b.append(body);
    // Padding follows the real body, not the declared size, and is not counted in it: a 3-byte
    // body gives 12 bytes in all with a size field of 3.
    if (pad && body.size() % 2 == 1)
        b.u8(0);
    return b.data;
}

inline ByteVector riff(const std::vector<ByteVector>& chunks)
{
    Bytes body;
    body.tag("WAVE");
    for (const auto& c : chunks)
        body.append(c);
    Bytes file;
    // The size covers "WAVE" and the chunks but not the 8 bytes before them. A mono file with one
    // 16-bit sample has 4 + 24 + 10 = 38.
    file.tag("RIFF").le32(static_cast<uint32_t>(body.data.size())).append(body.data);
    return file.data;
}

inline ByteVector fmtChunk(uint16_t channels, uint32_t rate, uint16_t bits)
{
    Bytes b;
    // Format 1 is integer PCM. The two derived fields are bytes per second and bytes per frame:
    // 176400 and 4 for 16-bit stereo at 44100 Hz.
    b.le16(1)
        .le16(channels)
        .le32(rate)
        .le32(rate * channels * bits / 8)
        .le16(channels * bits / 8)
        .le16(bits);
    return chunk("fmt ", b.data, false);
}

inline ByteVector pcm16Body(const std::vector<int16_t>& samples)
{
    Bytes b;
    for (auto s : samples)
        b.le16(static_cast<uint16_t>(s));
    return b.data;
}

/// A 16-bit PCM WAV with the given interleaved samples and extra chunks after the data.
inline ByteVector wav16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples,
                        const std::vector<ByteVector>& extra = {})
{
    std::vector<ByteVector> chunks{fmtChunk(channels, rate, 16),
                                   chunk("data", pcm16Body(samples), false)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return riff(chunks);
}

// A loop as the smpl chunk stores it. `end` is the last frame inside the loop, so readers report
// it plus one.
struct SmplLoop
{
    uint32_t type{0};
    uint32_t start{0};
    uint32_t end{0};
    uint32_t playCount{0};
};

inline ByteVector smplBody(uint32_t unityNote, uint32_t pitchFraction,
                           const std::vector<SmplLoop>& loops, int64_t declaredLoops = -1)
{
    Bytes b;
    // Together with the next line this makes nine 32-bit fields, 36 bytes, followed by 24 bytes
    // per loop. The unity note is the fourth field, at bytes 12 to 15, and tests that cut the body
    // short depend on that.
    b.le32(0).le32(0).le32(22675).le32(unityNote).le32(pitchFraction).le32(0).le32(0);
    // The loop count may be made to disagree with the records that follow, to imitate a damaged
    // file.
    b.le32(static_cast<uint32_t>(declaredLoops >= 0 ? declaredLoops : loops.size())).le32(0);
    for (std::size_t i = 0; i < loops.size(); ++i)
        b.le32(static_cast<uint32_t>(i))
            .le32(loops[i].type)
            .le32(loops[i].start)
            .le32(loops[i].end)
            .le32(0)
            .le32(loops[i].playCount);
    return b.data;
}

/// The 80-bit extended float of a sample rate.
inline ByteVector extended80(double value)
{
    Bytes b;
    // Zero has no leading 1 bit to normalise and is stored as ten zero bytes; the formula below
    // would give it a non-zero exponent. Other values must be positive, since no sign is written.
    if (value == 0.0)
        return b.zeros(10).data;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = mantissa × 2^exponent
    // frexp returns a mantissa from 0.5 up to 1, so scaling by 2^64 puts its leading 1 in the top
    // bit, which this format stores explicitly. The format counts its mantissa from 1 up to 2,
    // hence the exponent - 1. For 44100, exponent is 16, the exponent field 16398 (0x400E), and
    // the mantissa begins with 0xAC44.
    const auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 64));
    b.be16(static_cast<uint32_t>(16383 + exponent - 1));
    b.be32(static_cast<uint32_t>(bits >> 32)).be32(static_cast<uint32_t>(bits));
    return b.data;
}

inline ByteVector commBody(uint16_t channels, uint32_t frames, uint16_t bits, double rate,
                           std::string_view compression = {})
{
    // 18 bytes without a compression type. With one, its four characters and two zero bytes
    // follow.
    Bytes b;
    b.be16(channels).be32(frames).be16(bits).append(extended80(rate));
    if (!compression.empty())
        b.tag(compression).u8(0).u8(0); // empty compression name, padded
    return b.data;
}

inline ByteVector ssndBody(const ByteVector& samples, uint32_t offset = 0)
{
    Bytes b;
    // The offset is declared and also filled with that many zero bytes, so the samples really
    // start where the header says.
    b.be32(offset).be32(0).zeros(offset).append(samples);
    return b.data;
}

inline ByteVector form(std::string_view type, const std::vector<ByteVector>& chunks)
{
    Bytes body;
    body.tag(type);
    for (const auto& c : chunks)
        body.append(c);
    Bytes file;
    file.tag("FORM").be32(static_cast<uint32_t>(body.data.size())).append(body.data);
    return file.data;
}

/// A plain AIFF of 16-bit big-endian samples.
inline ByteVector aiff16(uint16_t channels, double rate, const std::vector<int16_t>& samples,
                         const std::vector<ByteVector>& extra = {})
{
    Bytes pcm;
    for (auto s : samples)
        pcm.be16(static_cast<uint16_t>(s));
    // Frames are samples divided by channels, so `channels` must not be 0: 10000 interleaved
    // stereo values make 5000 frames. Extra chunks follow the sound data and must be built
    // big-endian.
    std::vector<ByteVector> chunks{
        chunk("COMM",
              commBody(channels, static_cast<uint32_t>(samples.size() / channels), 16, rate), true),
        chunk("SSND", ssndBody(pcm.data), true)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return form("AIFF", chunks);
}

/// A sine of `frames` frames at `frequency` Hz, as 16-bit integers (identical in every channel).
inline std::vector<int16_t> sine16(std::size_t frames, unsigned channels, double frequency,
                                   double rate, double amplitude = 0.5)
{
    std::vector<int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // The amplitude has to leave room below for the channel offset that is subtracted next, or
        // the value no longer fits 16 bits.
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate);
        // Channel c lies 7 * c steps below channel 0, so the first stereo frame is 0 and -7.
        // Swapped channels therefore show up in the lossless comparisons.
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] =
                static_cast<int16_t>(std::lround(value * 32767.0) - static_cast<long>(c * 7));
    }
    return samples;
}

// Owns a directory with a random name and deletes it with everything in it on destruction. Pass it
// by reference, since the destructor of a copy would delete the directory too.
class TempDir
{
  public:
    TempDir()
    {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() /
                ("tamsel-audio-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path write(const std::string& name, const ByteVector& bytes) const
    {
        const auto file = path_ / name;
        // An existing file of that name is replaced, which loops that reuse one name rely on. The
        // stream closes on return, so the bytes are on file before the caller opens the path.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // Only builds the name and creates nothing, so it also serves for files that must be missing.
    std::filesystem::path path(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline ByteVector readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Encodes interleaved floats with libsndfile; false when this libsndfile cannot write `format`.
inline bool writeWithSndfile(const std::filesystem::path& path, int format, int channels, int rate,
                             const std::vector<float>& samples)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    if (!sf_format_check(&info))
        return false;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    bool ok = true;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16)
    {
        // Integer formats get the exact 16-bit values the floats came from.
        std::vector<short> shorts(samples.size());
        // Undoes the division in toFloat exactly. Its largest result, 32767/32768, maps back to
        // 32767; an input of 1.0 would give 32768 and not fit.
        for (std::size_t i = 0; i < samples.size(); ++i)
            shorts[i] = static_cast<short>(std::lround(samples[i] * 32768.0f));
        // With no frames the write is skipped and counts as success, so a file with no audio can
        // be made.
        ok = frames == 0 || sf_writef_short(file, shorts.data(), frames) == frames;
    }
    else
    {
        ok = frames == 0 || sf_writef_float(file, samples.data(), frames) == frames;
    }
    // Closing completes the file, so it must not be read before this function returns.
    sf_close(file);
    return ok;
}

inline std::vector<float> toFloat(const std::vector<int16_t>& samples)
{
    std::vector<float> out(samples.size());
    // Division by a power of two is exact in a float, and the results run from -1 to just below 1.
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<float>(samples[i]) / 32768.0f;
    return out;
}

/// Encodes 32-bit integers (right-justified, `bits` wide) or float bit patterns with libwavpack.
inline ByteVector encodeWavPack(int channels, int rate, int bits, bool isFloat,
                                const std::vector<int32_t>& samples)
{
    ByteVector out;
    // libwavpack calls this with finished blocks, and `id` is the pointer to `out` given when the
    // context is opened. Returning 1 reports success. The lambda captures nothing, as it has to
    // convert to a plain function pointer.
    auto blockOut = [](void* id, void* data, int32_t count) -> int
    {
        auto* bytes = static_cast<ByteVector*>(id);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + count);
        return 1;
    };
    WavpackContext* context = WavpackOpenFileOutput(blockOut, &out, nullptr);
    WavpackConfig config{};
    config.num_channels = channels;
    // The mask has to name as many speakers as there are channels. 3 has two bits set, so this
    // function serves mono and stereo only.
    config.channel_mask = channels == 1 ? 4 : 3;
    config.sample_rate = rate;
    config.bits_per_sample = bits;
    // Rounds up to whole bytes: 16 bits take 2 and 24 take 3.
    config.bytes_per_sample = (bits + 7) / 8;
    if (isFloat)
        config.float_norm_exp = 127;
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    // The calls must keep this order: configure, initialise, pack, flush, close. The total length
    // can be given up front because all samples are at hand.
    WavpackSetConfiguration64(context, &config, frames, nullptr);
    WavpackPackInit(context);
    // The packing call takes a non-const pointer, so it gets a copy and the caller's samples stay
    // unchanged.
    std::vector<int32_t> copy(samples);
    WavpackPackSamples(context, copy.data(), static_cast<uint32_t>(frames));
    // Writes out samples still held in the context. Without it, short input could leave `out`
    // incomplete.
    WavpackFlushSamples(context);
    WavpackCloseFile(context);
    return out;
}
} // namespace audio_test
