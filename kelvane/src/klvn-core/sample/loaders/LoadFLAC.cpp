// The FLAC reader: libFLAC decodes the whole stream into the sample's channel blocks (int16 for
// streams of 4 to 16 bits, float for 17 to 32), then a WAV 'smpl' chunk that the encoder kept as a
// "riff" application block gives root key, detune and the first loop.
//
// A file on disk is decoded by the library's file decoder and its blocks read with the metadata
// iterator; bytes in memory go through the stream decoder with read callbacks over the bytes, and
// their "riff" blocks are collected while decoding. A stream that declares no length is decoded
// twice: the first pass counts the frames, the second stores them.
#include "sample/Sample.h"
#include "sample/loaders/ByteOrder.h"
#include "utils/Logging.h"

#include <FLAC++/decoder.h>
#include <FLAC++/metadata.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <vector>

namespace klvn::sample::detail
{
/// Receives the stream information and the decoded frames of one pass over a stream.
template <typename Decoder> class SampleFLACDecoderBase : public Decoder
{
  public:
    explicit SampleFLACDecoderBase(Sample* s, std::uint64_t sourceBytes) noexcept
        : sample(s), sourceSize(sourceBytes)
    {
    }

    Sample* sample;
    bool streamAccepted{false};
    bool lengthUnknown{false};
    std::uint64_t countedFrames{0};
    bool countingOnly{false};
    std::uint64_t writePosition{0};
    std::int32_t bitsPerSample{-1};

  protected:
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override
    {
        const std::uint64_t blocksize = frame->header.blocksize;
        if (countingOnly)
        {
            countedFrames += blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        const std::uint64_t length = sample->sampleLength;
        if (writePosition >= length)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        const auto n = static_cast<std::size_t>(std::min(blocksize, length - writePosition));
        // Frames of a channel the stream information did not announce have nowhere to go.
        const auto channels = std::min<std::uint32_t>(frame->header.channels, sample->channels);
        const int depth = bitsPerSample;
        if (depth >= 4 && depth <= 16 && sample->dataFormat == Sample::int16Frames)
        {
            const int shift = 16 - depth;
            for (std::uint32_t c = 0; c < channels; ++c)
            {
                auto* out = sample->getInt16ChannelData(static_cast<int>(c)) + writePosition;
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = static_cast<std::int16_t>(static_cast<std::uint32_t>(buffer[c][i])
                                                       << shift);
            }
        }
        else if (depth >= 17 && depth <= 32 && sample->dataFormat == Sample::floatFrames)
        {
            const double scale = std::ldexp(1.0, -(depth - 1));
            for (std::uint32_t c = 0; c < channels; ++c)
            {
                auto* out = sample->getFloatChannelData(static_cast<int>(c)) + writePosition;
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = static_cast<float>(buffer[c][i] * scale);
            }
        }
        else
        {
            KLVN_LOG_WARNING(
                fmt::format("Unable to load flac; bitdepth ({} ) and sample bitdepth are not a "
                            "supported combo. Aborting.",
                            bitsPerSample));
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        writePosition += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void metadata_callback(const ::FLAC__StreamMetadata* metadata) override
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        {
            otherMetadata(metadata);
            return;
        }
        // A second stream information block (a chained stream) would resize under the frames
        // already written; only the first counts.
        if (streamAccepted || seenStreamInfo)
            return;
        seenStreamInfo = true;
        const auto& info = metadata->data.stream_info;
        const auto depth = static_cast<std::int32_t>(info.bits_per_sample);
        sample->sampleRate = info.sample_rate;
        sample->inverseSampleRate =
            info.sample_rate ? 1.f / static_cast<float>(info.sample_rate) : 1.f;
        sample->dataFormat = depth > 16 ? Sample::floatFrames : Sample::int16Frames;

        std::uint64_t length = 0;
        if (countedFrames != 0)
        {
            countingOnly = false;
            length = countedFrames;
        }
        else
        {
            length = info.total_samples;
            if (length == 0)
            {
                sample->sampleLength = 0;
                countedFrames = 0;
                countingOnly = true;
                lengthUnknown = true;
                return;
            }
        }
        // A length the bytes cannot hold (no FLAC frame carries more than about 8192 frames per
        // byte) is a lying header; refusing it keeps a hostile file from a huge allocation.
        if (length > std::numeric_limits<std::uint32_t>::max() ||
            length / maxFramesPerByte > sourceSize)
        {
            KLVN_LOG_WARNING(
                fmt::format("FLAC stream declares {} frames, more than it holds", length));
            sample->sampleLength = 0;
            return;
        }
        sample->sampleLength = static_cast<std::uint32_t>(length);

        // The record never claims more than the two channels it can hold.
        if (info.channels != 1 && info.channels != 2)
        {
            KLVN_LOG_WARNING(fmt::format("Unsupported FLAC channel count {}", info.channels));
            return;
        }
        sample->channels = static_cast<std::uint8_t>(info.channels);
        for (int c = 0; c < static_cast<int>(info.channels); ++c)
        {
            bool ok = false;
            if (depth >= 4 && depth <= 16)
                ok = sample->allocateInt16Channel(c, length);
            else if (depth >= 17 && depth <= 32)
                ok = sample->allocateFloatChannel(c, length);
            else
            {
                KLVN_LOG_WARNING(fmt::format("Unsupported FLAC bit depth {}", depth));
                return;
            }
            if (!ok)
                return;
        }
        streamAccepted = true;
        bitsPerSample = depth;
    }

    void error_callback(::FLAC__StreamDecoderErrorStatus) override {}

    /// A block other than the stream information delivered while decoding.
    virtual void otherMetadata(const ::FLAC__StreamMetadata* metadata)
    {
        KLVN_LOG_WARNING(
            fmt::format("Ignoring decode-time FLAC metadata chunk {}", int(metadata->type)));
    }

  private:
    static constexpr std::uint64_t maxFramesPerByte{8192};
    std::uint64_t sourceSize;
    bool seenStreamInfo{false};
};

class SampleFLACDecoder : public SampleFLACDecoderBase<FLAC::Decoder::File>
{
  public:
    using SampleFLACDecoderBase::SampleFLACDecoderBase;
};

/// Decodes FLAC bytes held in memory and keeps the data of their "riff" application blocks.
class SampleFLACMemoryDecoder : public SampleFLACDecoderBase<FLAC::Decoder::Stream>
{
  public:
    SampleFLACMemoryDecoder(Sample* s, const std::uint8_t* d, std::uint64_t n)
        : SampleFLACDecoderBase(s, n), data(d), size(n)
    {
        static constexpr FLAC__byte riffId[4]{'r', 'i', 'f', 'f'};
        set_metadata_respond_application(riffId);
    }

    std::vector<std::vector<std::uint8_t>> riffBlocks;

  protected:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override
    {
        if (position >= size)
        {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, size - position));
        std::memcpy(buffer, data + position, n);
        position += n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 offset) override
    {
        if (offset > size)
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        position = offset;
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* offset) override
    {
        *offset = position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* length) override
    {
        *length = size;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    bool eof_callback() override { return position >= size; }

    void otherMetadata(const ::FLAC__StreamMetadata* metadata) override
    {
        if (metadata->type != FLAC__METADATA_TYPE_APPLICATION)
        {
            SampleFLACDecoderBase::otherMetadata(metadata);
            return;
        }
        // The block's length counts the 4 id bytes before its data.
        const auto& app = metadata->data.application;
        if (metadata->length < 4 || !app.data)
            return;
        riffBlocks.emplace_back(app.data, app.data + (metadata->length - 4));
    }

  private:
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t position{0};
};
} // namespace klvn::sample::detail

namespace klvn::sample
{
namespace
{
std::string flacUtf8Path(const std::filesystem::path& p)
{
    const auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Reads the data of a "riff" application block as a WAV 'smpl' chunk (from its header on).
void flacApplySmplBlock(Sample& s, const std::uint8_t* d, std::size_t n)
{
    using loaders::readLE32;
    if (n < 8 || std::memcmp(d, "smpl", 4) != 0 || n < 44)
        return;
    const auto unity = readLE32(d + 20);
    const auto fraction = readLE32(d + 24);
    const auto loops = static_cast<std::int32_t>(readLE32(d + 36));
    const auto cents = static_cast<float>(static_cast<double>(fraction) * 100.0 / 4294967296.0);
    const bool roundUp = unity < 127 && cents > 50.f;
    auto& m = s.meta;
    m.keyRoot = static_cast<std::uint8_t>(std::min<std::uint32_t>(unity, 127) + (roundUp ? 1 : 0));
    m.detune = roundUp ? 100.f - cents : -cents;
    m.hasKeyRoot = true;
    if (loops > 0 && n >= 68)
    {
        const auto loopType = readLE32(d + 48);
        const std::uint64_t length = s.sampleLength;
        const auto start = std::min<std::uint64_t>(readLE32(d + 52), length);
        const auto end =
            std::max(std::min<std::uint64_t>(std::uint64_t{readLE32(d + 56)} + 1, length), start);
        m.hasLoop = true;
        // The sample's markers never point past its frames, and the loop never runs backwards.
        m.loopStart = static_cast<std::int32_t>(std::min<std::uint64_t>(start, INT32_MAX));
        m.loopEnd = static_cast<std::int32_t>(std::min<std::uint64_t>(end, INT32_MAX));
        m.playMode = loopType == 1 ? Sample::PLAY_ALTERNATING_LOOP : Sample::PLAY_FORWARD_LOOP;
    }
}

// Runs the decoder (and the second, storing pass when the first only counted); true when the
// stream was accepted and processed to its end.
template <typename MakeDecoder> bool flacDecodeTwice(MakeDecoder&& make)
{
    auto first = make(std::uint64_t{0});
    if (!first)
        return false;
    if (!first->process_until_end_of_stream())
        return false;
    if (!first->lengthUnknown)
        return first->streamAccepted;
    if (first->countedFrames == 0)
        return false;
    auto second = make(first->countedFrames);
    if (!second)
        return false;
    return second->process_until_end_of_stream() && second->streamAccepted;
}
} // namespace

bool Sample::parseFLAC(const std::filesystem::path& p)
{
    const auto name = flacUtf8Path(p);
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(p, ec);
    const std::uint64_t sourceBytes = ec ? 0 : fileSize;
    auto make = [&](std::uint64_t counted) -> std::unique_ptr<detail::SampleFLACDecoder>
    {
        auto d = std::make_unique<detail::SampleFLACDecoder>(this, sourceBytes);
        d->countedFrames = counted;
        d->set_md5_checking(false);
        const auto status = d->init(name);
        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            addError(fmt::format("Unable to initiate flac streamer {}", int(status)));
            return nullptr;
        }
        return d;
    };
    const auto before = errorText.size();
    const bool decoded = flacDecodeTwice(make);
    path = p;
    type = FLAC_FILE;
    instrument = 0;
    region = 0;
    if (!decoded)
    {
        // A failed initialisation has said so already.
        if (errorText.size() == before)
            addError("Unable to decode flac stream");
        return false;
    }

    FLAC::Metadata::SimpleIterator it;
    if (!it.is_valid() || !it.init(name.c_str(), true, true))
        return false;
    do
    {
        if (it.get_block_type() != FLAC__METADATA_TYPE_APPLICATION)
            continue;
        FLAC__byte id[4];
        if (!it.get_application_id(id) || std::memcmp(id, "riff", 4) != 0)
            continue;
        std::unique_ptr<FLAC::Metadata::Prototype> block(it.get_block());
        auto* app = dynamic_cast<FLAC::Metadata::Application*>(block.get());
        if (!app || app->get_length() < 4)
            continue;
        flacApplySmplBlock(*this, app->get_data(), app->get_length() - 4);
    } while (it.next());
    return true;
}

bool Sample::parseFLACFromMemory(const std::uint8_t* data, std::uint64_t size)
{
    if (!data)
        size = 0;
    std::vector<std::vector<std::uint8_t>> riffBlocks;
    auto make = [&](std::uint64_t counted) -> std::unique_ptr<detail::SampleFLACMemoryDecoder>
    {
        auto d = std::make_unique<detail::SampleFLACMemoryDecoder>(this, data, size);
        d->countedFrames = counted;
        d->set_md5_checking(false);
        const auto status = d->init();
        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            addError(fmt::format("Unable to initiate flac streamer {}", int(status)));
            return nullptr;
        }
        return d;
    };
    const auto before = errorText.size();
    bool decoded = false;
    {
        auto first = make(0);
        if (first && first->process_until_end_of_stream())
        {
            if (!first->lengthUnknown)
            {
                decoded = first->streamAccepted;
                riffBlocks = std::move(first->riffBlocks);
            }
            else if (first->countedFrames != 0)
            {
                auto second = make(first->countedFrames);
                decoded = second && second->process_until_end_of_stream() && second->streamAccepted;
                if (second)
                    riffBlocks = std::move(second->riffBlocks);
            }
        }
    }
    type = FLAC_FILE;
    instrument = 0;
    region = 0;
    if (!decoded)
    {
        if (errorText.size() == before)
            addError("Unable to decode flac stream");
        return false;
    }
    for (const auto& b : riffBlocks)
        flacApplySmplBlock(*this, b.data(), b.size());
    return true;
}
} // namespace klvn::sample
