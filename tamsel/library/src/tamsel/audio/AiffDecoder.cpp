/*
 * Decodes AIFF and AIFF-C files by walking their chunks with stdio and turning the stored samples
 * into interleaved floats. Opening reads the format chunk and caps the frame count; the first read
 * or a seek then finds the sound chunk, picks a row of the codec table by compression tag and
 * starts it. From there, reads go through that row's function pointers, which advance the file and
 * `position` together. A seek stops the codec and enters the sound data afresh, because offsets
 * are applied forward from the first sample. The context owns the file, the expansion table and
 * the scratch memory until it is closed.
 */
#include "tamsel/audio/AiffDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sfz
{
// One row of the codec table. `start` and `stop` may be null for a codec without state, but `read`
// and `seek` are called unchecked, so a row must supply both.
struct AiffCodec
{
    char tag[4];
    // Above zero means started; anything else is handed to the caller and leaves the context
    // outside the sound data.
    int (*start)(AiffDecoder*);
    // Counts are single samples, not frames.
    int64_t (*read)(AiffDecoder*, float*, int64_t);
    // Expects the file at the first sample, since the offset is added to the current file
    // position.
    int (*seek)(AiffDecoder*, uint64_t);
    void (*stop)(AiffDecoder*);
};

namespace aiff_detail
{
// Each byte is widened to unsigned 32 bits before the shift, since a byte of 0x80 or more moved up
// by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Compares exactly four bytes, so neither side needs a terminator, and case matters: "fl32" and
// "FL32" are different tags.
bool tagIs(const char* tag, const char* text)
{
    return std::memcmp(tag, text, 4) == 0;
}

bool readExact(std::FILE* file, void* buffer, std::size_t n)
{
    return std::fread(buffer, 1, n, file) == n;
}

// The range test comes first because a larger count would not survive the cast to off_t. Seeking
// past the end of the file still succeeds; it is the next read that comes up short.
bool seekForward(std::FILE* file, uint64_t n)
{
    if (n > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    return fseeko(file, static_cast<off_t>(n), SEEK_CUR) == 0;
}

/// Walks the chunks after the 12-byte form header; on success the file stands at the data of the
/// chunk with `id`.
bool findChunk(std::FILE* file, const char* id, uint32_t& size)
{
    // Each search restarts behind the form header, so chunks may come in any order and the
    // caller's file position does not matter.
    if (fseeko(file, 12, SEEK_SET) != 0)
        return false;
    for (;;)
    {
        // Each pass consumes at least these 8 bytes, so the walk ends at the latest when the file
        // runs out.
        uint8_t header[8];
        if (!readExact(file, header, 8))
            return false;
        const uint32_t chunkSize = be32(header + 4);
        if (std::memcmp(header, id, 4) == 0)
        {
            size = chunkSize;
            return true;
        }
        // Chunks are padded to an even length that the size field leaves out: a size of 5 skips 6
        // bytes. The sum is taken in 64 bits so that 0xFFFFFFFF plus its pad byte does not wrap to
        // 0.
        if (!seekForward(file, uint64_t{chunkSize} + (chunkSize & 1u)))
            return false;
    }
}

// Returns a buffer of at least `n` bytes that stays with the context and is reused by later reads.
// Growing frees the old block first, so its contents are lost; if the allocation fails, the
// capacity drops to 0 and the result is null.
uint8_t* scratchBuffer(AiffDecoder* d, int k, uint64_t n)
{
    AiffScratch& s = d->scratch[k];
    if (s.capacity >= n && s.data != nullptr)
        return s.data;
    std::free(s.data);
    s.data = static_cast<uint8_t*>(std::malloc(n));
    s.capacity = s.data != nullptr ? n : 0;
    return s.data;
}

/// Stored bytes of one sample for the codec in use.
uint64_t storedSampleBytes(const AiffDecoder* d)
{
    // Companded formats carry a `segmentSize` of 2, the width of the decoded value, while each
    // sample takes one byte in the file.
    if (tagIs(d->compression, "ULAW") || tagIs(d->compression, "ALAW"))
        return 1;
    if (tagIs(d->compression, "FL32"))
        return 4;
    return static_cast<uint64_t>(d->segmentSize);
}

// PCM
int64_t pcmRead(AiffDecoder* d, float* output, int64_t n)
{
    const uint64_t segment = static_cast<uint64_t>(d->segmentSize);
    const uint64_t remaining = d->soundDataSize - d->position;
    // Capping the samples by the bytes left keeps the product below from overflowing on a huge
    // request. With 10 bytes left, 16-bit samples and n = 100, `wanted` is 10 and `bytes` is
    // min(20, 10) = 10, which makes 5 samples.
    const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(n), remaining);
    const uint64_t bytes = std::min(segment * wanted, remaining);
    if (bytes == 0 || segment == 0)
        return 0;
    uint8_t* buffer = scratchBuffer(d, 0, bytes);
    if (buffer == nullptr)
        return 0;
    const std::size_t got = std::fread(buffer, 1, bytes, d->file);
    // Counts every byte taken from the file, including those of a partial last sample, which the
    // division below drops.
    d->position += got;
    const uint64_t samples = got / segment;
    const bool bigEndian = (d->flags & AiffDecoder::flagBigEndian) != 0;
    for (uint64_t i = 0; i < samples; ++i)
    {
        const uint8_t* p = buffer + i * segment;
        switch (segment)
        {
        case 1:
            // 8-bit samples are signed here: 0x80 is -128 and becomes -1.0, 0x7F becomes 127/128.
            output[i] = static_cast<float>(static_cast<int8_t>(p[0])) * 0x1p-7f;
            break;
        case 2:
        {
            const uint16_t u = bigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1])
                                         : static_cast<uint16_t>((p[1] << 8) | p[0]);
            output[i] = static_cast<float>(static_cast<int16_t>(u)) * 0x1p-15f;
            break;
        }
        case 3:
        {
            // The three bytes go to the top of the word so that the arithmetic shift back by 8
            // extends the sign: 80 00 00 becomes 0x80000000, then -8388608, then -1.0.
            const uint32_t u =
                bigEndian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8)
                          : (uint32_t{p[2]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[0]} << 8);
            output[i] = static_cast<float>(static_cast<int32_t>(u) >> 8) * 0x1p-23f;
            break;
        }
        case 4:
        {
            const uint32_t u = bigEndian ? be32(p)
                                         : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) |
                                               (uint32_t{p[1]} << 8) | uint32_t{p[0]};
            // A float has 24 significant bits, so the lowest bits are rounded away and 0x7FFFFFFF
            // comes out as 1.0.
            output[i] = static_cast<float>(static_cast<int32_t>(u)) * 0x1p-31f;
            break;
        }
        default:
            break;
        }
    }
    return static_cast<int64_t>(samples);
}

int pcmSeek(AiffDecoder* d, uint64_t frame);

// Companded (μ-law, A-law): one byte per sample through a 256-entry table.
int muLawStart(AiffDecoder* d)
{
    // The table belongs to the context and is freed by `companderStop`, so a running codec must be
    // stopped before it is started again.
    auto* table = static_cast<int16_t*>(std::malloc(256 * sizeof(int16_t)));
    if (table == nullptr)
        return -1;
    // The counter is an int because a uint8_t would wrap before reaching 256.
    for (int i = 0; i < 256; ++i)
        table[i] = expandMuLaw(static_cast<uint8_t>(i));
    d->codecState = table;
    return 1;
}

// Builds the same layout as the μ-law table, which lets both codecs share their read, seek and
// stop functions.
int aLawStart(AiffDecoder* d)
{
    auto* table = static_cast<int16_t*>(std::malloc(256 * sizeof(int16_t)));
    if (table == nullptr)
        return -1;
    for (int i = 0; i < 256; ++i)
        table[i] = expandALaw(static_cast<uint8_t>(i));
    d->codecState = table;
    return 1;
}

void companderStop(AiffDecoder* d)
{
    std::free(d->codecState);
    d->codecState = nullptr;
}

int64_t companderRead(AiffDecoder* d, float* output, int64_t n)
{
    // One byte is one sample, so this number serves as both counts.
    const uint64_t bytes =
        std::min<uint64_t>(static_cast<uint64_t>(n), d->soundDataSize - d->position);
    if (bytes == 0)
        return 0;
    uint8_t* buffer = scratchBuffer(d, 0, bytes);
    if (buffer == nullptr || d->codecState == nullptr)
        return 0;
    const std::size_t got = std::fread(buffer, 1, bytes, d->file);
    d->position += got;
    const auto* table = static_cast<const int16_t*>(d->codecState);
    // The table holds 16-bit values, hence the scale of 1/32768: an A-law peak of 32256 becomes
    // 0.984375.
    for (std::size_t i = 0; i < got; ++i)
        output[i] = static_cast<float>(table[buffer[i]]) * 0x1p-15f;
    return static_cast<int64_t>(got);
}

// 32-bit float, read straight into the output.
int64_t floatRead(AiffDecoder* d, float* output, int64_t n)
{
    const uint64_t remaining = d->soundDataSize - d->position;
    const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(n), remaining);
    const uint64_t bytes = std::min(4 * wanted, remaining);
    if (bytes == 0)
        return 0;
    auto* out = reinterpret_cast<uint8_t*>(output);
    const std::size_t got = std::fread(out, 1, bytes, d->file);
    const std::size_t samples = got / 4;
    // The bytes are reversed in place, which gives native floats on a little-endian machine. A
    // trailing group of fewer than four bytes is not counted as a sample.
    if ((d->flags & AiffDecoder::flagBigEndian) != 0)
    {
        for (std::size_t i = 0; i < samples; ++i)
        {
            uint8_t* p = out + 4 * i;
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
    }
    d->position += got;
    return static_cast<int64_t>(samples);
}

// Turns a frame into a byte offset from the first sample: frame 100 of 16-bit stereo lies at 100 *
// 2 * 2 = 400. The refusals return 0 before the file moves, so it stays at the first sample, where
// `enterSoundData` left it.
int byteSeek(AiffDecoder* d, uint64_t frame, uint64_t bytesPerSample)
{
    const uint64_t channels = static_cast<uint64_t>(d->channels);
    // Past the sound data, however the product would overflow.
    if (channels == 0 || bytesPerSample == 0 || frame >= d->soundDataSize ||
        frame * channels >= d->soundDataSize)
        return 0;
    // This cannot overflow: `frame * channels` is already below the sound data size, which comes
    // from a 32-bit field, and a sample takes at most 4 bytes.
    const uint64_t offset = frame * channels * bytesPerSample;
    if (offset >= d->soundDataSize)
        return 0;
    if (!seekForward(d->file, offset))
        return -1;
    d->position = offset;
    return 1;
}

int pcmSeek(AiffDecoder* d, uint64_t frame)
{
    return byteSeek(d, frame, static_cast<uint64_t>(d->segmentSize));
}

int companderSeek(AiffDecoder* d, uint64_t frame)
{
    return byteSeek(d, frame, 1);
}

int floatSeek(AiffDecoder* d, uint64_t frame)
{
    return byteSeek(d, frame, 4);
}

// Rows are matched against the tag that `readFormat` normalises, so "twos" and "sowt" both arrive
// as "NONE" and differ only in the byte-order flag.
constexpr AiffCodec codecs[]{
    {{'N', 'O', 'N', 'E'}, nullptr, pcmRead, pcmSeek, nullptr},
    {{'U', 'L', 'A', 'W'}, muLawStart, companderRead, companderSeek, companderStop},
    {{'A', 'L', 'A', 'W'}, aLawStart, companderRead, companderSeek, companderStop},
    {{'F', 'L', '3', '2'}, nullptr, floatRead, floatSeek, nullptr},
};

/// Reads the "COMM" chunk into the context.
bool readFormat(AiffDecoder* d)
{
    uint32_t size = 0;
    if (!findChunk(d->file, "COMM", size) || size < 18)
        return false;
    // Two bytes of channel count, four of frame count, two of sample size and ten of sample rate.
    uint8_t comm[18];
    if (!readExact(d->file, comm, 18))
        return false;
    const uint16_t channels = be16(comm);
    const uint32_t frames = be32(comm + 2);
    const uint16_t sampleSize = be16(comm + 6);
    const double rate = readExtendedFloat(comm + 8);

    d->frames = frames;
    d->channels = channels;
    d->bitsPerSample = sampleSize;
    d->sampleRate = rate;
    // Rounds up to whole bytes: 12-bit samples occupy (12 + 7) / 8 = 2.
    d->segmentSize = (sampleSize + 7) / 8;

    // The compression type takes four bytes after the first 18. A plain AIFF file, or an AIFF-C
    // chunk too short to hold the type, is read as big-endian PCM.
    if (!tagIs(d->formType, "AIFC") || size < 22)
    {
        std::memcpy(d->compression, "NONE", 4);
        d->flags |= AiffDecoder::flagBigEndian;
    }
    else
    {
        char type[4];
        if (!readExact(d->file, type, 4))
            return false;
        if (tagIs(type, "NONE") || tagIs(type, "twos") || tagIs(type, "lpcm"))
        {
            std::memcpy(d->compression, "NONE", 4);
            d->flags |= AiffDecoder::flagBigEndian;
        }
        else if (tagIs(type, "sowt"))
        {
            std::memcpy(d->compression, "NONE", 4);
            d->flags |= AiffDecoder::flagLittleEndian;
        }
        else if (tagIs(type, "FL32") || tagIs(type, "fl32"))
        {
            std::memcpy(d->compression, "FL32", 4);
            d->flags |= AiffDecoder::flagBigEndian;
            d->segmentSize = 4;
            d->bitsPerSample = 32;
        }
        else if (tagIs(type, "ulaw") || tagIs(type, "ULAW"))
        {
            std::memcpy(d->compression, "ULAW", 4);
            d->segmentSize = 2;
            d->bitsPerSample = 14;
        }
        else if (tagIs(type, "alaw") || tagIs(type, "ALAW"))
        {
            std::memcpy(d->compression, "ALAW", 4);
            d->segmentSize = 2;
            d->bitsPerSample = 13;
        }
        else
        {
            // Opening still succeeds and the format can be queried; reading fails later because no
            // codec row has this tag.
            std::memset(d->compression, 0xFF, 4);
        }
    }

    // Values that no reader could use: PCM samples of no bits or more than 32, and rates that are
    // not a positive finite number of hertz that fits the readers' unsigned rate.
    if (tagIs(d->compression, "NONE") && (d->segmentSize < 1 || d->segmentSize > 4))
        return false;
    if (!std::isfinite(rate) || rate < 1.0 || rate > 4294967295.0)
        return false;
    return true;
}

/// Limits the frame count to the frames the "SSND" chunk holds in the file (none when it is
/// missing), so that a header that claims more frames than the file holds sizes nothing after it.
void limitFramesToSoundData(AiffDecoder* d)
{
    uint32_t size = 0;
    uint8_t header[8];
    if (!findChunk(d->file, "SSND", size) || size < 8 || !readExact(d->file, header, 8))
    {
        d->frames = 0;
        return;
    }
    // The chunk data starts with two 32-bit fields, which its size includes. The first is the
    // number of bytes to skip before the first sample.
    const uint64_t offset = be32(header);
    uint64_t data = uint64_t{size} - 8;
    // A chunk that claims more bytes than the file holds counts only those it holds.
    const off_t dataStart = ftello(d->file);
    if (dataStart >= 0 && fseeko(d->file, 0, SEEK_END) == 0)
    {
        const off_t fileEnd = ftello(d->file);
        if (fileEnd >= dataStart)
            data = std::min(data, static_cast<uint64_t>(fileEnd - dataStart));
    }
    // A chunk size of 1008 with offset 0 leaves 1000 bytes, which is 250 frames of 16-bit stereo
    // or 500 of stereo μ-law.
    const uint64_t available = offset <= data ? data - offset : 0;
    const uint64_t frameBytes = storedSampleBytes(d) * static_cast<uint64_t>(d->channels);
    if (frameBytes > 0)
        d->frames = std::min(d->frames, available / frameBytes);
}

/// Positions the file at the first sample and starts the codec.
int enterSoundData(AiffDecoder* d)
{
    if (!tagIs(d->formType, "AIFF") && !tagIs(d->formType, "AIFC"))
        return -1;
    uint32_t size = 0;
    if (!findChunk(d->file, "SSND", size) || size < 8)
        return -1;
    // Taken from the chunk header alone; where the file ends sooner, the codecs stop on a short
    // fread.
    d->soundDataSize = uint64_t{size} - 8;
    d->position = 0;
    uint8_t header[8];
    if (!readExact(d->file, header, 8))
        return -1;
    const uint64_t offset = be32(header);
    if (offset > d->soundDataSize)
        return -1;
    d->soundDataSize -= offset;
    if (offset != 0 && !seekForward(d->file, offset))
        return -1;
    const AiffCodec* codec = nullptr;
    for (const auto& entry : codecs)
    {
        if (std::memcmp(entry.tag, d->compression, 4) == 0)
            codec = &entry;
    }
    if (codec == nullptr)
        return -1;
    if (codec->start != nullptr)
    {
        const int result = codec->start(d);
        if (result <= 0)
            return result;
    }
    // Set only after a successful start, so `stopCodec` does not stop a codec that never started.
    d->codec = codec;
    d->state = 1;
    return 1;
}

// With no codec running this only resets the state, so closing a file that was never read may call
// it too.
void stopCodec(AiffDecoder* d)
{
    if (d->state == 1 && d->codec != nullptr && d->codec->stop != nullptr)
        d->codec->stop(d);
    d->state = 0;
}
} // namespace aiff_detail

// The format has a sign bit, a 15-bit exponent with bias 16383 and a 64-bit mantissa whose top bit
// is the units digit, converted here in two halves. For 40 0E AC 44 and zeros, the exponent is
// 16398 and the high half 0xAC440000, scaled by 2^(15 - 31), which gives 44100. An all-ones
// exponent gives infinity, which `readFormat` refuses.
double readExtendedFloat(const uint8_t bytes[10])
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t hi = aiff_detail::be32(bytes + 2);
    const uint32_t lo = aiff_detail::be32(bytes + 6);
    double value = 0.0;
    if (exponent == 0 && hi == 0 && lo == 0)
        value = 0.0;
    else if (exponent == 0x7FFF)
        value = std::numeric_limits<double>::infinity();
    else
        value = std::ldexp(static_cast<double>(hi), exponent - 16383 - 31) +
                std::ldexp(static_cast<double>(lo), exponent - 16383 - 63);
    return negative ? -value : value;
}

// Codes are stored inverted. The bias 0x84 is added before the segment shift and removed after it:
// 0xFF gives 0x84 - 0x84 = 0, and 0x00 gives 0x84 - (252 << 7) = -32124.
int16_t expandMuLaw(uint8_t code)
{
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Every other bit is stored inverted, hence the XOR. The added 8 is half a step, so no code gives
// zero: 0xD5 is 8 and 0x55 is -8. In the top segment, 0x2A gives -(504 << 6) = -32256.
int16_t expandALaw(uint8_t code)
{
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
    {
        t += 0x108;
        t <<= segment - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

AiffDecoder* openAiff(const std::filesystem::path& path, int mode)
{
    using namespace aiff_detail;
    if (mode != 1)
        return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    auto* d = new (std::nothrow) AiffDecoder;
    if (d == nullptr)
    {
        std::fclose(file);
        return nullptr;
    }
    d->file = file;
    d->flags = AiffDecoder::flagRead;

    uint8_t header[12];
    const bool formOk =
        readExact(file, header, 12) && std::memcmp(header, "FORM", 4) == 0 &&
        be32(header + 4) != 0 &&
        (std::memcmp(header + 8, "AIFC", 4) == 0 || std::memcmp(header + 8, "AIFF", 4) == 0);
    // The context has no destructor that closes the file, so each failure path closes it
    // explicitly.
    if (!formOk)
    {
        delete d;
        std::fclose(file);
        return nullptr;
    }
    std::memcpy(d->formType, header + 8, 4);
    if (!readFormat(d))
    {
        delete d;
        std::fclose(file);
        return nullptr;
    }
    // Must follow `readFormat`, which supplies the sample width and channel count that the limit
    // is computed from.
    limitFramesToSoundData(d);
    d->state = 0;
    return d;
}

int aiffFormat(const AiffDecoder* d, uint64_t* frames, int32_t* channels, double* sampleRate,
               int32_t* bitsPerSample, int32_t* segmentSize)
{
    if (d == nullptr)
        return -1;
    if (frames != nullptr)
        *frames = d->frames;
    if (channels != nullptr)
        *channels = d->channels;
    if (sampleRate != nullptr)
        *sampleRate = d->sampleRate;
    if (bitsPerSample != nullptr)
        *bitsPerSample = d->bitsPerSample;
    if (segmentSize != nullptr)
        *segmentSize = d->segmentSize;
    return 1;
}

int64_t readAiffFloat(AiffDecoder* d, float* output, int64_t samples)
{
    using namespace aiff_detail;
    if (d == nullptr || (d->flags & AiffDecoder::flagRead) == 0)
        return -1;
    // The zero test comes first because the remainder would otherwise divide by zero.
    if (d->channels == 0 || samples <= 0 || samples % d->channels != 0)
        return 0;
    // The state stays 0 after a failed entry, so a later read starts again from the chunk search.
    if (d->state != 1)
    {
        const int entered = enterSoundData(d);
        if (entered < 1)
            return entered;
    }
    return d->codec->read(d, output, samples);
}

int seekAiff(AiffDecoder* d, uint64_t frame)
{
    using namespace aiff_detail;
    if (d == nullptr || (d->flags & AiffDecoder::flagRead) == 0)
        return -1;
    // Stopping first frees the expansion table, whose pointer a restart would overwrite.
    stopCodec(d);
    const int entered = enterSoundData(d);
    if (entered < 1)
        return entered;
    return d->codec->seek(d, frame);
}

int closeAiff(AiffDecoder* d)
{
    if (d == nullptr)
        return -1;
    std::free(d->scratch[0].data);
    std::free(d->scratch[1].data);
    aiff_detail::stopCodec(d);
    if (d->file != nullptr)
        std::fclose(d->file);
    delete d;
    return 1;
}
} // namespace sfz
