// The Ogg Opus reader: opusfile opens the stream (from a file or from bytes in memory), and the
// whole of it is decoded to float frames at 48 kHz, the rate Opus always decodes at, read in
// blocks of the longest Opus frame and split into the sample's float channel blocks.
#include "sample/Sample.h"

#include <opusfile.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <system_error>

namespace klvn::sample
{
namespace
{
// The longest Opus frame at 48 kHz, in frames.
constexpr int opusMaxFrame{5760};

struct OpusStreamCloser
{
    void operator()(OggOpusFile* f) const noexcept { op_free(f); }
};

struct OpusAlignedFree
{
    void operator()(float* p) const noexcept { std::free(p); }
};

std::string opusUtf8Path(const std::filesystem::path& p)
{
    const auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}
} // namespace

bool Sample::decodeOpusStream(OggOpusFile* stream)
{
    const std::unique_ptr<OggOpusFile, OpusStreamCloser> owned(stream);
    if (!stream)
        return false;
    const int streamChannels = op_channel_count(stream, -1);
    if (streamChannels != 1 && streamChannels != 2)
    {
        addError(fmt::format("Unable to load {} channel Opus", streamChannels));
        return false;
    }
    const auto total = op_pcm_total(stream, -1);
    if (total < 0)
    {
        addError("Opus stream is not seekable / has no known length");
        return false;
    }
    // A total the record cannot count, or that the stream's bytes could never carry (an Opus
    // packet of two bytes holds at most 120 ms), comes from a lying granule position; refusing it
    // keeps a hostile stream from a huge allocation.
    const auto rawSize = op_raw_total(stream, -1);
    if (total > std::numeric_limits<std::uint32_t>::max() ||
        (rawSize >= 0 && total / opusMaxFrame > rawSize + 1))
    {
        addError("Opus stream is not seekable / has no known length");
        return false;
    }
    const auto frames = static_cast<std::size_t>(total);
    channels = static_cast<std::uint8_t>(streamChannels);
    sampleRate = 48000;
    inverseSampleRate = 1.f / 48000.f;
    dataFormat = floatFrames;
    sampleLength = static_cast<std::uint32_t>(total);
    for (int c = 0; c < streamChannels; ++c)
        if (!allocateFloatChannel(c, frames))
        {
            addError("Opus decode failed: out of memory");
            return false;
        }

    const int bufferValues = streamChannels * opusMaxFrame;
    const std::unique_ptr<float, OpusAlignedFree> buffer(static_cast<float*>(
        std::aligned_alloc(32, static_cast<std::size_t>(bufferValues) * sizeof(float))));
    if (!buffer)
    {
        addError("Opus decode failed: out of memory");
        return false;
    }
    std::fill_n(buffer.get(), bufferValues, 0.f);

    std::size_t position = 0;
    while (position < frames)
    {
        const int n = op_read_float(stream, buffer.get(), bufferValues, nullptr);
        if (n == OP_HOLE)
            continue;
        if (n < 0)
        {
            addError(fmt::format("Opus decode failed with code {}", n));
            return false;
        }
        if (n == 0)
            break;
        const auto take = std::min(static_cast<std::size_t>(n), frames - position);
        const float* in = buffer.get();
        if (streamChannels == 1)
            std::transform(in, in + take, getFloatChannelData(0) + position, cleanDecodedValue);
        else
        {
            float* left = getFloatChannelData(0) + position;
            float* right = getFloatChannelData(1) + position;
            for (std::size_t i = 0; i < take; ++i)
            {
                left[i] = cleanDecodedValue(in[2 * i]);
                right[i] = cleanDecodedValue(in[2 * i + 1]);
            }
        }
        position += static_cast<std::size_t>(n);
    }
    return true;
}

bool Sample::parseOpus(const std::filesystem::path& p)
{
    int error = 0;
    OggOpusFile* stream = op_open_file(opusUtf8Path(p).c_str(), &error);
    if (!stream)
    {
        addError(fmt::format("Unable to open Opus file (code {})", error));
        return false;
    }
    if (!decodeOpusStream(stream))
        return false;
    isLoaded = true;
    path = p;
    type = OPUS_FILE;
    instrument = 0;
    region = 0;
    return true;
}

bool Sample::parseOpusFromMemory(const std::uint8_t* data, std::uint64_t size)
{
    int error = 0;
    OggOpusFile* stream =
        data ? op_open_memory(data, static_cast<std::size_t>(size), &error) : nullptr;
    if (!stream)
    {
        addError(fmt::format("Unable to open Opus data (code {})", data ? error : OP_EFAULT));
        return false;
    }
    return decodeOpusStream(stream);
}
} // namespace klvn::sample
