/*
 * Pairs an open decoder with the metadata reader of the same bytes and hands out blocks of frames
 * from it in either direction. The factories open the decoder first and pass the handle and an
 * unopened metadata reader to makeReader, which picks the forward, reverse or placeholder reader.
 * Audio goes straight from the decoder into the caller's buffer, and the reverse reader turns each
 * block round in place. Metadata goes through its own byte source, opened at the first request for
 * a record, so such requests leave the decoder's position alone.
 */
#include "tamsel/audio/AudioReader.h"

#include "tamsel/audio/AudioDecoders.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace sfz
{
namespace audio_reader_detail
{
class UndetailedCategory final : public std::error_category
{
  public:
    const char* name() const noexcept override { return "undetailed"; }
    std::string message(int value) const override { return value == 0 ? "success" : "failure"; }
};

/// Reverses the order of `frames` frames of `channels` samples in place, keeping the channel
/// order inside each frame.
void reverseFrames(float* data, std::size_t frames, std::size_t channels)
{
    // Zero frames must leave here, as frames - 1 below would wrap to a huge index.
    if (frames < 2 || channels == 0)
        return;
    std::size_t front = 0;
    std::size_t back = frames - 1;
    // With 5 frames this swaps 0 with 4 and 1 with 3; frame 2 stays where it is.
    while (front < back)
    {
        std::swap_ranges(data + front * channels, data + (front + 1) * channels,
                         data + back * channels);
        ++front;
        --back;
    }
}
} // namespace audio_reader_detail

// Error categories compare by address, so every caller must get this one static object.
const std::error_category& undetailed_category() noexcept
{
    static const audio_reader_detail::UndetailedCategory category;
    return category;
}

BasicSndfileReader::BasicSndfileReader(DecoderHandle* handle,
                                       std::unique_ptr<MetadataReader> metadata)
    : handle_(handle), metadata_(std::move(metadata))
{
}

// The reader owns the decoder handle as a raw pointer, which is why copying is deleted: a copy
// would close it twice.
BasicSndfileReader::~BasicSndfileReader()
{
    metadata_.reset();
    closeDecoder(handle_);
}

int BasicSndfileReader::format() const
{
    return handle_->kind;
}

uint64_t BasicSndfileReader::frames() const
{
    return decoderFrames(handle_);
}

unsigned BasicSndfileReader::channels() const
{
    return decoderChannels(handle_);
}

unsigned BasicSndfileReader::sampleRate() const
{
    // The negated test also catches a rate that is not a number. The float literal below rounds to
    // 2^32, so any rate that passes it fits the cast; 44100.7 gives 44100.
    const float rate = decoderSampleRate(handle_);
    // Truncated to whole hertz; rates the conversion cannot hold are clamped.
    if (!(rate > 0.0f))
        return 0;
    if (rate >= 4294967295.0f)
        return 4294967295u;
    return static_cast<unsigned>(rate);
}

// Opens the metadata on first use and keeps it open for later requests. After a failed open, the
// next request tries again.
bool BasicSndfileReader::ensureMetadataOpen()
{
    if (!metadata_)
        return false;
    if (!metadata_->isOpen())
        metadata_->open();
    return metadata_->isOpen();
}

bool BasicSndfileReader::getInstrumentInfo(InstrumentInfo& info)
{
    return ensureMetadataOpen() && metadata_->readInstrument(info);
}

bool BasicSndfileReader::getWavetableInfo(WavetableInfo& info)
{
    return ensureMetadataOpen() && metadata_->readWavetable(info);
}

std::size_t ForwardReader::readNextBlock(float* output, std::size_t frames)
{
    if (frames == 0)
        return 0;
    return static_cast<std::size_t>(decoderReadFrames(handle_, output, frames));
}

// Starts at the end of the file, so it relies on the frame count the decoder reports.
ReverseReader::ReverseReader(DecoderHandle* handle, std::unique_ptr<MetadataReader> metadata)
    : BasicSndfileReader(handle, std::move(metadata)), position_(decoderFrames(handle))
{
}

// Takes the last m undelivered frames, reads them forwards and reverses them. With 1000 frames and
// a request for 300, it seeks to 700, reads 700 to 999, delivers 999 first and leaves position_ at
// 700.
std::size_t ReverseReader::readNextBlock(float* output, std::size_t frames)
{
    const uint64_t m = std::min<uint64_t>(frames, position_);
    if (m == 0)
        return 0;
    if (!decoderSeek(handle_, position_ - m))
        return 0;
    // A short read counts as a failure: reversing a partial block would leave a gap in the
    // sequence. position_ is unchanged then, though the output may already be partly written.
    if (decoderReadFrames(handle_, output, m) < m)
        return 0;
    position_ -= m;
    audio_reader_detail::reverseFrames(output, static_cast<std::size_t>(m),
                                       decoderChannels(handle_));
    return static_cast<std::size_t>(m);
}

namespace audio_reader_detail
{
// Takes ownership of the handle and the metadata. The error, if asked for, is set on both
// outcomes, so a value left from an earlier call doesn't survive.
AudioReaderPtr makeReader(DecoderHandle* handle, std::unique_ptr<MetadataReader> metadata,
                          bool reverse, std::error_code* error)
{
    if (error != nullptr)
        *error = std::error_code(0, std::system_category());
    if (handle == nullptr)
    {
        if (error != nullptr)
            *error = std::error_code(1, undetailed_category());
        metadata.reset();
        return std::make_unique<DummyAudioReader>(reverse);
    }
    if (reverse)
        return std::make_unique<ReverseReader>(handle, std::move(metadata));
    return std::make_unique<ForwardReader>(handle, std::move(metadata));
}
} // namespace audio_reader_detail

AudioReaderPtr createAudioReader(const std::filesystem::path& path, bool reverse,
                                 std::error_code* error)
{
    const std::filesystem::path copy = path;
    DecoderHandle* handle = openDecoderFile(copy);
    // Only stores the path; no second file is opened until a record is asked for.
    auto metadata = std::make_unique<FileMetadataReader>(copy);
    return audio_reader_detail::makeReader(handle, std::move(metadata), reverse, error);
}

AudioReaderPtr createAudioReaderFromMemory(const void* bytes, std::size_t count, bool reverse,
                                           std::error_code* error)
{
    DecoderHandle* handle = openDecoderMemory(bytes, count);
    auto metadata = std::make_unique<MemoryMetadataReader>(bytes, count);
    return audio_reader_detail::makeReader(handle, std::move(metadata), reverse, error);
}
} // namespace sfz
