// The MP3 reader: libmpg123 decodes the whole file image at once to interleaved 16-bit frames at
// the stream's own rate, which are then split into the sample's int16 channel blocks. A file on
// disk is mapped and decoded exactly as bytes held in memory are. No tags are read.
#include "sample/Sample.h"
#include "infrastructure/FileMapView.h"

#include <mpg123.h>

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <vector>

namespace klvn::sample
{
namespace
{
struct Mp3HandleCloser
{
    void operator()(mpg123_handle* h) const noexcept
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// The decoded stream: interleaved values, their channel count (0 when no frame was found) and
// rate. False when the decoder could not be made or gave up on the bytes, or, with `tooLong`
// set, when the stream holds more values than a sample may.
bool mp3DecodeWhole(const std::uint8_t* data, std::uint64_t size, std::vector<std::int16_t>& out,
                    int& channels, long& rate, bool& tooLong)
{
    // Library set-up is a no-op in current versions but required by older ones; once per process.
    [[maybe_unused]] static const int initialised = mpg123_init();
    channels = 0;
    rate = 0;
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mp3HandleCloser> h(mpg123_new(nullptr, &err));
    if (!h || err != MPG123_OK)
        return false;
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    // Every rate, mono or stereo, always as signed 16-bit values.
    mpg123_format_none(h.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h.get()) != MPG123_OK)
        return false;

    // The bytes are handed over in pieces the feed's size type can hold.
    std::uint64_t fed = 0;
    std::uint8_t block[16384];
    bool more = true;
    while (more)
    {
        if (fed < size)
        {
            const auto piece = std::min<std::uint64_t>(size - fed, 1u << 20);
            if (mpg123_feed(h.get(), data + fed, static_cast<std::size_t>(piece)) != MPG123_OK)
                return false;
            fed += piece;
        }
        for (;;)
        {
            std::size_t done = 0;
            const int r = mpg123_read(h.get(), block, sizeof(block), &done);
            if (done > 0 && channels > 0)
            {
                const auto* v = reinterpret_cast<const std::int16_t*>(block);
                out.insert(out.end(), v, v + done / sizeof(std::int16_t));
                // A stream longer than a sample may hold stops here, before it takes more.
                if (out.size() > Sample::maxSampleValues)
                {
                    tooLong = true;
                    return false;
                }
            }
            if (r == MPG123_NEW_FORMAT)
            {
                long newRate = 0;
                int newChannels = 0, encoding = 0;
                mpg123_getformat(h.get(), &newRate, &newChannels, &encoding);
                // A stream that changes its channel count half-way cannot be one sample.
                if (channels != 0 && newChannels != channels)
                    return false;
                if (channels == 0)
                {
                    channels = newChannels;
                    rate = newRate;
                }
                continue;
            }
            if (r == MPG123_OK)
                continue;
            if (r == MPG123_NEED_MORE)
                break;
            if (r == MPG123_DONE)
            {
                more = false;
                break;
            }
            return false;
        }
        if (fed >= size)
            more = false;
    }
    return true;
}
} // namespace

bool Sample::parseMP3FromMemory(const std::uint8_t* data, std::uint64_t size)
{
    std::vector<std::int16_t> values;
    int decodedChannels = 0;
    long rate = 0;
    bool tooLong = false;
    if (!data || size == 0 || !mp3DecodeWhole(data, size, values, decodedChannels, rate, tooLong))
    {
        if (tooLong)
            (void)fitsSampleBound(values.size() / static_cast<std::size_t>(decodedChannels),
                                  static_cast<std::uint64_t>(decodedChannels));
        addError("Failed to parse MP3");
        return false;
    }
    if (decodedChannels != 1 && decodedChannels != 2)
    {
        addError(fmt::format("Unable to load {} channel MP3", decodedChannels));
        return false;
    }
    const auto frames = values.size() / static_cast<std::size_t>(decodedChannels);
    sampleRate = static_cast<std::uint32_t>(rate);
    inverseSampleRate = rate > 0 ? 1.f / static_cast<float>(rate) : 1.f;
    channels = static_cast<std::uint8_t>(decodedChannels);
    // The record counts frames in 32 bits: a longer stream keeps its first 2^32 - 1 frames
    // rather than a length taken modulo 2^32.
    sampleLength = static_cast<std::uint32_t>(
        std::min<std::size_t>(frames, std::numeric_limits<std::uint32_t>::max()));
    dataFormat = int16Frames;
    for (int c = 0; c < decodedChannels; ++c)
    {
        if (!allocateInt16Channel(c, frames))
        {
            addError("Failed to parse MP3");
            return false;
        }
        auto* out = getInt16ChannelData(c);
        for (std::size_t i = 0; i < frames; ++i)
            out[i] =
                values[i * static_cast<std::size_t>(decodedChannels) + static_cast<std::size_t>(c)];
    }
    return true;
}

bool Sample::parseMP3(const std::filesystem::path& p)
{
    const infrastructure::FileMapView view(p);
    if (!view.isMapped())
    {
        addError("Failed to parse MP3");
        return false;
    }
    return parseMP3FromMemory(view.data(), view.dataSize());
}
} // namespace klvn::sample
