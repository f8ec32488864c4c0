/*
 * Converts between WAV files and per-channel float vectors held in memory. Writing checks the
 * channel lengths and leaves the file format to WavWriter. Reading loads the whole file, walks its
 * chunks to find the format and the sample bytes, and decodes them once the walk is done, so the
 * two chunks may come in either order.
 */
#include "WavFile.h"

#include "WavWriter.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace plugin_host
{
namespace
{
// Low byte first, whatever the host's byte order: 34 12 gives 0x1234. The caller checks the
// bounds.
uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p)
{
    // Each byte is widened before the shift, so a high byte of 0x80 or more does not reach a sign
    // bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

void writeFloatWav(const std::string& path, const WavData& data)
{
    const uint16_t channelCount = uint16_t(data.channels.size());
    const size_t frames = channelCount ? data.channels[0].size() : 0;
    std::vector<const float*> channels;
    for (const auto& c : data.channels)
    {
        // Lengths are compared before the writer exists, so a mismatch creates no file.
        if (c.size() != frames)
            throw std::runtime_error("writeFloatWav: channels differ in length");
        channels.push_back(c.data());
    }
    WavWriter file(path, data.sampleRate, channelCount);
    file.write(channels.data(), frames);
    // Without this the writer's destructor would discard the scratch file.
    file.commit();
}

WavData readWav(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + ": not a WAV file");

    uint16_t format = 0, channelCount = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* samples = nullptr;
    size_t sampleBytes = 0;
    size_t pos = 12;
    while (pos + 8 <= bytes.size())
    {
        const uint8_t* chunk = bytes.data() + pos;
        const uint32_t size = get32(chunk + 4);
        const size_t body = pos + 8;
        // The loop condition guarantees body <= bytes.size(), so the subtraction cannot wrap.
        if (size > bytes.size() - body)
            throw std::runtime_error(path + ": truncated chunk");
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (size < 16)
                throw std::runtime_error(path + ": short fmt chunk");
            // Offsets count from the chunk's tag, so the fmt fields start at 8.
            format = get16(chunk + 8);
            channelCount = get16(chunk + 10);
            rate = get32(chunk + 12);
            bits = get16(chunk + 22);
            if (format == 0xFFFE && size >= 40)
                format = get16(chunk + 8 + 24); // extensible: sub-format's first two bytes
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            samples = chunk + 8;
            sampleBytes = size;
        }
        // Chunks are padded to an even length: a size of 5 advances by 8 + 6 bytes. Without the
        // pad byte the next tag would be read one byte early.
        pos = body + size + (size & 1);
    }
    if (!samples || channelCount == 0 || bits == 0)
        throw std::runtime_error(path + ": missing fmt or data chunk");
    const bool isFloat = format == 3;
    if (!(format == 1 || isFloat) || (isFloat && bits != 32 && bits != 64) ||
        (!isFloat && bits != 16 && bits != 24 && bits != 32))
        throw std::runtime_error(path + ": unsupported sample format");

    const size_t bytesPerSample = bits / 8;
    // Whole frames only: 10 bytes of 16-bit stereo make 2 frames, and the last 2 bytes are
    // dropped. The format check above rules out a zero divisor.
    const size_t frames = sampleBytes / (bytesPerSample * channelCount);
    WavData data;
    data.sampleRate = rate;
    data.channels.assign(channelCount, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < channelCount; ++c)
        {
            const uint8_t* p = samples + (f * channelCount + c) * bytesPerSample;
            // Integers are divided by 2^(bits - 1), so the lowest value becomes exactly -1.0. For
            // 24 bits the bytes go into the top of a 32-bit word and are shifted back down, which
            // extends the sign: FF FF FF becomes -1, not 16777215.
            float v = 0.0f;
            if (isFloat && bits == 32)
                std::memcpy(&v, p, 4);
            else if (isFloat)
            {
                double d;
                std::memcpy(&d, p, 8);
                v = float(d);
            }
            else if (bits == 16)
                v = float(int16_t(get16(p))) / 32768.0f;
            else if (bits == 24)
                v = float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8) / 8388608.0f;
            else
                v = float(double(int32_t(get32(p))) / 2147483648.0);
            data.channels[c][f] = v;
        }
    return data;
}

} // namespace plugin_host
