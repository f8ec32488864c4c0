/*
 * Writes a float WAV file in three stages: the constructor opens the output and writes a
 * provisional header, write() appends interleaved samples, and commit() patches the sizes and
 * renames the scratch file to its target. An empty scratchPath_ marks output written in place, and
 * commit() and the destructor both branch on it. frames_ links the stages: it limits what write()
 * accepts and supplies the sizes that commit() fills in.
 */
#include "WavWriter.h"

#include "file_saves/SaveTarget.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace plugin_host
{
namespace
{
// The header is 58 bytes: RIFF, an 18-byte fmt chunk, the fact chunk non-PCM formats carry, and
// the data chunk's tag and size. These are the offsets of the sizes commit() fills in.
constexpr uint32_t kRiffSizeAt = 4;
// 12 bytes of RIFF header, 26 of fmt chunk and 8 of fact tag and size come before it. The data
// size follows 8 bytes later, after this value and the data tag.
constexpr uint32_t kFactFramesAt = 46;
constexpr uint32_t kDataSizeAt = 54;
constexpr uint32_t kHeaderBytes = 58;
// Stays below the 32-bit limit so that the RIFF size, 50 bytes more than the data, still fits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFF00ull;

// Low byte first; the cursor is taken by reference, so successive calls lay fields out back to
// back.
void put16(uint8_t*& out, uint16_t v)
{
    *out++ = uint8_t(v);
    *out++ = uint8_t(v >> 8);
}

void put32(uint8_t*& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *out++ = uint8_t(v >> (8 * i));
}

void putTag(uint8_t*& out, const char* tag)
{
    std::memcpy(out, tag, 4);
    out += 4;
}
} // namespace

WavWriter::WavWriter(std::string path, uint32_t sampleRate, uint16_t channelCount)
    : path_(std::move(path)), channelCount_(channelCount)
{
    file_saves::SaveTarget target;
    try
    {
        target = file_saves::resolveSaveTarget(path_);
    }
    catch (const file_saves::SaveError& e)
    {
        // Rethrown as the exception type the header promises.
        throw std::runtime_error(e.what());
    }
    if (target.kind == file_saves::TargetKind::folder)
        throw std::runtime_error("cannot write " + path_ + ": it is a folder");
    targetPath_ = target.path.string();
    const bool inPlace = target.kind == file_saves::TargetKind::special;
    // The scratch file sits in the target's folder, so the final rename stays within one file
    // system, and the process id keeps two processes writing the same target apart.
    if (!inPlace)
        scratchPath_ = targetPath_ + ".partial-" + std::to_string(getpid());
    // A device or FIFO is opened where it is (truncating means nothing to it).
    file_.open(inPlace ? targetPath_ : scratchPath_, std::ios::binary | std::ios::trunc);
    if (!file_)
        throw std::runtime_error("cannot write " + path_);

    // Written with the sizes of an empty file (in place: the streaming sizes); commit() patches
    // them where the file can seek.
    uint8_t header[kHeaderBytes];
    uint8_t* out = header;
    putTag(out, "RIFF");
    put32(out, inPlace ? 0xFFFFFFFFu : kHeaderBytes - 8);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 18);
    put16(out, 3); // IEEE float
    put16(out, channelCount);
    put32(out, sampleRate);
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 384000 and 8.
    put32(out, sampleRate * channelCount * 4);
    put16(out, uint16_t(channelCount * 4));
    put16(out, 32);
    // Length of the fmt extension: none follows, but this field makes the chunk 18 bytes instead
    // of 16.
    put16(out, 0);
    putTag(out, "fact");
    put32(out, 4);
    put32(out, 0);
    putTag(out, "data");
    put32(out, inPlace ? 0xFFFFFFFFu : 0);
    file_.write(reinterpret_cast<const char*>(header), kHeaderBytes);
    if (!file_)
        throw std::runtime_error("cannot write " + path_);
}

WavWriter::~WavWriter()
{
    if (committed_)
        return;
    file_.close();
    // The error_code overload does not throw on failure, which matters inside a destructor.
    std::error_code ignored;
    if (!scratchPath_.empty())
        std::filesystem::remove(scratchPath_, ignored);
}

uint64_t WavWriter::maxFrames(uint16_t channelCount)
{
    return channelCount ? kMaxDataBytes / (uint64_t(channelCount) * 4) : UINT64_MAX;
}

void WavWriter::write(const float* const* channels, uint64_t frames)
{
    if (channelCount_ == 0)
        return; // a file without channels holds no frames
    // Written as a subtraction so a huge count cannot overflow a sum; frames_ never exceeds the
    // maximum because of this same check. It runs before a byte of this call is written.
    if (frames > maxFrames(channelCount_) - frames_)
        throw std::runtime_error(path_ + ": audio too long for a WAV file");
    // Bounds the buffer whatever the caller passes: a stereo chunk takes 4096 * 2 * 4 = 32768
    // bytes.
    constexpr uint64_t kChunkFrames = 4096;
    for (uint64_t done = 0; done < frames;)
    {
        const uint64_t n = std::min(kChunkFrames, frames - done);
        // interleave() writes through the raw pointer, so the buffer must have its full size
        // first.
        interleaved_.resize(size_t(n) * channelCount_ * 4);
        interleave(channels, done, n);
        file_.write(reinterpret_cast<const char*>(interleaved_.data()),
                    std::streamsize(interleaved_.size()));
        if (!file_)
            throw std::runtime_error("cannot write " + path_);
        done += n;
    }
    frames_ += frames;
}

void WavWriter::interleave(const float* const* channels, uint64_t from, uint64_t n)
{
    uint8_t* out = interleaved_.data();
    if constexpr (std::endian::native == std::endian::little)
    {
        // The file's little-endian floats are the samples' own bytes.
        if (channelCount_ == 2)
        {
            const float* left = channels[0] + from;
            const float* right = channels[1] + from;
            for (uint64_t f = 0; f < n; ++f, out += 8)
            {
                std::memcpy(out, left + f, 4);
                std::memcpy(out + 4, right + f, 4);
            }
            return;
        }
        for (uint64_t f = from; f < from + n; ++f)
            for (uint16_t c = 0; c < channelCount_; ++c, out += 4)
                std::memcpy(out, &channels[c][f], 4);
        return;
    }
    // On other hosts the bit pattern is taken out as an integer and stored low byte first.
    for (uint64_t f = from; f < from + n; ++f)
        for (uint16_t c = 0; c < channelCount_; ++c)
        {
            uint32_t bits;
            std::memcpy(&bits, &channels[c][f], 4);
            put32(out, bits);
        }
}

void WavWriter::commit()
{
    // The limit in write() keeps these sizes within 32 bits: 48000 stereo frames give 384000 data
    // bytes and a RIFF size of 384050.
    const uint64_t dataBytes = frames_ * channelCount_ * 4;
    auto patch = [&](uint32_t at, uint32_t value)
    {
        uint8_t bytes[4];
        uint8_t* out = bytes;
        put32(out, value);
        file_.seekp(at);
        file_.write(reinterpret_cast<const char*>(bytes), 4);
    };
    const bool inPlace = scratchPath_.empty();
    if (inPlace)
    {
        // A FIFO or socket cannot seek back: its header keeps the streaming sizes.
        file_.flush();
        if (!file_)
            throw std::runtime_error("cannot write " + path_);
        // Flushing first separates a failed audio write, which is an error, from a target that
        // cannot seek, which is accepted.
        file_.seekp(0);
        if (!file_)
        {
            file_.clear();
            file_.close();
            committed_ = true;
            return;
        }
    }
    patch(kRiffSizeAt, uint32_t(kHeaderBytes - 8 + dataBytes));
    patch(kFactFramesAt, uint32_t(frames_));
    patch(kDataSizeAt, uint32_t(dataBytes));
    // Closing flushes what is buffered, and stream errors persist, so the one check below covers
    // the patches too. It must pass before the rename, or an incomplete file could replace the
    // target.
    file_.close();
    if (!file_)
        throw std::runtime_error("cannot write " + path_);
    // For a scratch file this stays false until the rename succeeds, so that after a failure the
    // destructor still removes it.
    committed_ = inPlace;
    if (inPlace)
        return;
    std::error_code error;
    std::filesystem::rename(scratchPath_, targetPath_, error);
    if (error)
        throw std::runtime_error("cannot write " + path_ + ": " + error.message());
    committed_ = true;
}

} // namespace plugin_host
