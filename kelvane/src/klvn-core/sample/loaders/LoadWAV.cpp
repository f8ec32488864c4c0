// The WAV reader: a RIFF (or LIST) 'WAVE' form read in place from its file image, converted into
// the sample's channel buffers, then the optional metadata chunks (loop, root key, ranges,
// beats, title, slices). Header fields are read only where they lie inside the image, so damaged
// metadata is skipped, never read past.
#include "sample/Sample.h"
#include "sample/loaders/ByteOrder.h"
#include "sample/loaders/RIFFMemFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <sstream>

namespace klvn::sample
{
namespace
{
using loaders::readLE16;
using loaders::readLE32;
using loaders::smplToKeyRootAndDetune;

// Matched against bytes 2 to 15 of a sub-format GUID. The first two bytes are left out because
// they carry the format kind.
constexpr std::uint8_t wavSubFormatTail[14]{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// 0 when the GUID is neither; 1 PCM, 3 IEEE float.
std::uint32_t wavSubFormatKind(const std::uint8_t* guid) noexcept
{
    // The high byte of the kind must be zero, so a code such as 0x0103 is not mistaken for 3.
    if (std::memcmp(guid + 2, wavSubFormatTail, sizeof(wavSubFormatTail)) != 0 || guid[1] != 0)
        return 0;
    return guid[0] == 1 || guid[0] == 3 ? guid[0] : 0;
}

// Takes 64 bits so that callers can pass any unsigned 32-bit field, or one more than it, without
// wrapping. The result runs from 0 to the length inclusive, since an exclusive end may equal the
// length: with 1000 frames, 0xFFFFFFFF becomes 1000.
std::int32_t wavClampFrame(std::int64_t frame, std::uint32_t length) noexcept
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(frame, 0, std::min<std::int64_t>(length, INT32_MAX)));
}

// Keys and velocities stay within 0 to 127, so a stored 200 becomes 127.
std::uint8_t wavClampKey(std::uint8_t v) noexcept
{
    return std::min<std::uint8_t>(v, 127);
}
} // namespace

bool Sample::parseWAV(const std::uint8_t* bytes, std::size_t n)
{
    return readWAV(bytes, n, n, false);
}

// `n` counts the bytes that can be read here, while `fileSize` is the length the data chunk is
// checked against, so a header-only call can pass just the start of a file. A full read needs both
// to be equal, because the conversion reads the whole data chunk from `bytes`.
bool Sample::readWAV(const std::uint8_t* bytes, std::size_t n, std::uint64_t fileSize,
                     bool headerOnly)
{
    loaders::RIFFMemFile rf(bytes, n);
    std::uint32_t chunkSize = 0;
    if (!rf.descendList("WAVE", chunkSize))
    {
        addError("Failed to load wave: not a WAVE LIST");
        return false;
    }
    // Each later search rewinds to this position first, so the chunks may stand in any order.
    const auto formStart = rf.position;

    // Format.
    if (!rf.findChunk("fmt ", chunkSize))
    {
        addError("Failed to load wav: No 'fmt ' chunk found");
        return false;
    }
    const auto fmtAt = rf.position;
    // The fields read end at byte 16; a plain PCM format chunk is exactly that long.
    if (chunkSize < 16 || !rf.inside(fmtAt, 16))
    {
        addError("Failed to load wav: header samples per second == 0");
        return false;
    }
    // Bytes 8 to 13 of the format chunk are passed over: the frame stride is worked out below from
    // sample width and channel count instead.
    const std::uint16_t tag = readLE16(bytes + fmtAt);
    const std::uint16_t nChannels = readLE16(bytes + fmtAt + 2);
    const std::uint32_t rate = readLE32(bytes + fmtAt + 4);
    const std::uint16_t bits = readLE16(bytes + fmtAt + 14);
    if (rate == 0)
    {
        addError("Failed to load wav: header samples per second == 0");
        return false;
    }
    // Zero channels here, or zero bits below, would make the divisor of the frame count zero.
    if (nChannels == 0)
    {
        addError("Failed to load wav: channels == 0");
        return false;
    }
    if (bits == 0)
    {
        addError("Failed to load wav: bits per sample == 0");
        return false;
    }
    bool isPCM = false, isFloat = tag == 3;
    std::uint32_t width = bits;
    if (tag == 1)
        isPCM = true;
    else if (tag == 0xFFFE && rf.inside(fmtAt + 24, 16))
    {
        // The extensible tag leaves the real format to the GUID at byte 24. When that is neither
        // PCM nor float, both flags stay false and the format is refused further down.
        const auto kind = wavSubFormatKind(bytes + fmtAt + 24);
        isPCM = kind == 1;
        isFloat = kind == 3;
    }
    // PCM samples occupy whole bytes with the unused low bits padded, so 12 bits are read as 16
    // and 20 as 24. Float widths are left as stated and must match exactly later.
    if (isPCM)
        width = (width + 7u) / 8u * 8u;

    // Data, which may stand before or after the format.
    rf.position = formStart;
    if (!rf.findChunk("data", chunkSize))
    {
        addError("Failed to load wav: no 'data' chunk");
        return false;
    }
    if (chunkSize == 0)
    {
        addError("Failed to load wav: datasize is zero");
        return false;
    }
    const auto dataAt = rf.position;
    // Multiplying in 64 bits matters, as a chunk of 512 MiB or more would overflow 32 bits. The
    // division drops a partial last frame: 1000 bytes of 24-bit stereo give 8000 / 48 = 166
    // frames, leaving 4 bytes unread.
    const std::uint64_t frames64 = static_cast<std::uint64_t>(chunkSize) * 8u /
                                   (static_cast<std::uint64_t>(width) * nChannels);
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (dataAt > fileSize || chunkSize > fileSize - dataAt)
    {
        std::ostringstream oss;
        oss << "Failed to load wav: read of " << chunkSize << " returned a null";
        addError(oss.str());
        return false;
    }
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames64, UINT32_MAX));
    if (!setMeta(nChannels, rate, frames))
    {
        std::ostringstream oss;
        oss << "Failed to load wav: setMeta failed with "
            << "wh.nChannels"
            << "=" << nChannels << " "
            << "wh.nSamplesPerSec"
            << "=" << rate << " "
            << "WaveDataSamples"
            << "=" << frames << " ";
        addError(oss.str());
        return false;
    }
    // A header-only read ends here, after setMeta has accepted the values: nothing is converted,
    // no error is added and `isLoaded` is not set.
    if (headerOnly)
        return false;

    const std::size_t sampleBytes = width / 8u;
    // Channels are interleaved, so for 24-bit stereo the stride is 6 bytes and channel 1 starts 3
    // bytes in.
    const std::size_t stride = sampleBytes * nChannels;
    bool converted = true;
    auto convertAll = [&](auto member)
    {
        // The first channel that fails clears `converted`, which ends the loop and is reported
        // once after the format branches.
        for (int c = 0; c < nChannels && converted; ++c)
            converted = (this->*member)(
                c, bytes + dataAt + static_cast<std::size_t>(c) * sampleBytes, frames, stride);
    };
    if (isPCM)
    {
        // Switches on the rounded width, not the header's bits. Widths up to 16 fit int16
        // channels; 24 and 32 go to float, which keeps more of their precision.
        switch (width)
        {
        case 8:
            convertAll(&Sample::loadInt16ChannelFromUnsignedPCM8);
            break;
        case 16:
            convertAll(&Sample::loadInt16ChannelFromPCM16);
            break;
        case 24:
            convertAll(&Sample::loadFloatChannelFromPCM24);
            break;
        case 32:
            convertAll(&Sample::loadFloatChannelFromPCM32);
            break;
        default:
        {
            std::ostringstream oss;
            oss << "Failed to load: "
                << "wh.wBitsPerSample"
                << "=" << bits << " "
                << " must be at most 32 for PCM";
            addError(oss.str());
            return false;
        }
        }
    }
    else if (isFloat)
    {
        if (bits == 64)
            convertAll(&Sample::loadFloatChannelFromFloat64);
        else if (bits == 32)
            convertAll(&Sample::loadFloatChannelFromFloat32);
        else
        {
            std::ostringstream oss;
            oss << "Failed to load wav: "
                << "wh.wBitsPerSample"
                << "=" << bits << " "
                << " must be 32 or 64 for FLOAT wav";
            addError(oss.str());
            return false;
        }
    }
    else
    {
        addError(fmt::format("Failed to load wav: Format Tag 0x{:04x} must be IEEE FLOAT "
                             "(0x{:04x}) or PCM (0x{:04x})",
                             tag, 3, 1));
        return false;
    }
    if (!converted)
    {
        addError("Failed to load wav: not enough memory for the sample data");
        return false;
    }
    isLoaded = true;

    // From here on nothing fails: damaged metadata is skipped.
    bool hasSmpl = false;
    rf.position = formStart;
    if (rf.findChunk("smpl", chunkSize) && rf.inside(rf.position, 36))
    {
        const auto at = rf.position;
        hasSmpl = true;
        const auto [key, detune] = smplToKeyRootAndDetune(bytes + at);
        meta.keyRoot = key;
        meta.detune = detune;
        meta.hasKeyRoot = true;
        // The count is read as signed, so a value with the top bit set means no loop. Only the
        // first loop record, at byte 36, is used.
        if (static_cast<std::int32_t>(readLE32(bytes + at + 28)) > 0)
        {
            meta.hasLoop = true;
            if (rf.inside(at + 36, 24))
            {
                const auto loopType = readLE32(bytes + at + 36 + 4);
                // The stored end is the last frame played, while `loopEnd` is one past it, hence
                // the added 1 in 64 bits. Stored 100 and 899 become 100 and 900; a start beyond
                // the end is pulled back to it, giving an empty loop.
                const auto start = wavClampFrame(readLE32(bytes + at + 36 + 8), sampleLength);
                const auto end = wavClampFrame(
                    static_cast<std::int64_t>(readLE32(bytes + at + 36 + 12)) + 1, sampleLength);
                meta.loopStart = std::min(start, end);
                meta.loopEnd = end;
                meta.playMode = loopType == 1 ? PLAY_ALTERNATING_LOOP : PLAY_FORWARD_LOOP;
            }
            else
                meta.playMode = PLAY_ALTERNATING_LOOP;
        }
    }

    rf.position = formStart;
    if (rf.findChunk("inst", chunkSize) && rf.inside(rf.position, 7))
    {
        const auto* p = bytes + rf.position;
        meta.keyLow = wavClampKey(p[3]);
        meta.keyHigh = wavClampKey(p[4]);
        meta.velocityLow = wavClampKey(p[5]);
        meta.velocityHigh = wavClampKey(p[6]);
        meta.hasKeyRange = meta.hasVelocityRange = true;
        // A root key from 'smpl' takes precedence; this chunk supplies one only when that was
        // absent. The detune byte is signed, so 0xCE reads as -50.
        if (!hasSmpl)
        {
            meta.keyRoot = wavClampKey(p[0]);
            meta.detune = static_cast<float>(static_cast<std::int8_t>(p[1]));
            meta.hasKeyRoot = true;
        }
    }

    rf.position = formStart;
    if (rf.findChunk("acid", chunkSize) && rf.inside(rf.position, 24))
    {
        if ((readLE32(bytes + rf.position) & 1u) == 0)
            meta.beatCount = static_cast<std::int32_t>(readLE32(bytes + rf.position + 12));
    }

    rf.position = formStart;
    if (rf.descendList("INFO", chunkSize))
    {
        const auto listEnd = rf.innermostEnd();
        while (rf.position + 8 <= listEnd)
        {
            const auto s = readLE32(bytes + rf.position + 4);
            // An entry that claims to run past the list ends the walk, keeping any title already
            // found.
            if (rf.position + 8 + s > listEnd)
                break;
            if (std::memcmp(bytes + rf.position, "INAM", 4) == 0)
            {
                // Longer titles are cut to leave room for the terminating zero.
                const auto len = std::min<std::size_t>(s, sizeof(meta.name) - 1);
                std::memcpy(meta.name, bytes + rf.position + 8, len);
                meta.name[len] = 0;
            }
            // Entries are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
            rf.position += 8 + s + (s & 1u);
        }
        rf.ascendList(true);
    }

    // Slices: from cue points, else from a 'strc' chunk.
    auto makeSlices = [&](std::int32_t count)
    {
        // `count` must be at least 1 for the index below; both callers pass 2 or more. The last
        // slice ends with the sample because no later marker closes it.
        meta.allocateSlices(count);
        meta.sliceEnds[static_cast<std::size_t>(count - 1)] =
            static_cast<std::int32_t>(std::min<std::uint32_t>(sampleLength, INT32_MAX));
        // Replaces any loop mode set from 'smpl'.
        meta.playMode = PLAY_SLICES;
        meta.hasSlices = true;
    };
    rf.position = formStart;
    if (rf.findChunk("cue ", chunkSize))
    {
        const auto at = rf.position;
        if (rf.inside(at, 4))
        {
            auto count = static_cast<std::int64_t>(static_cast<std::int32_t>(readLE32(bytes + at)));
            // A cue point takes 24 bytes, so a count larger than the image can hold is cut before
            // slices are allocated: 10 claimed points with 100 bytes left become 4. Fewer than two
            // make no slices.
            const auto available = static_cast<std::int64_t>((n - (at + 4)) / 24);
            bool make = count >= 2;
            if (make && available < count)
            {
                if (available < 2)
                    make = false;
                else
                    count = available;
            }
            if (make)
            {
                const auto cnt = static_cast<std::int32_t>(count);
                makeSlices(cnt);
                auto offsetOf = [&](std::int32_t i)
                { return at + 4 + 24u * static_cast<std::uint64_t>(i); };
                if (rf.inside(offsetOf(0), 24))
                    meta.sliceStarts[0] =
                        wavClampFrame(readLE32(bytes + offsetOf(0) + 20), sampleLength);
                // Each point starts its own slice and ends the one before. Points at 0, 500 and
                // 800 in 1000 frames give 0-500, 500-800 and 800-1000.
                for (std::int32_t i = 1; i < cnt && rf.inside(offsetOf(i), 24); ++i)
                {
                    const auto frame =
                        wavClampFrame(readLE32(bytes + offsetOf(i) + 20), sampleLength);
                    meta.sliceStarts[static_cast<std::size_t>(i)] = frame;
                    meta.sliceEnds[static_cast<std::size_t>(i - 1)] = frame;
                }
            }
        }
    }
    else
    {
        // Reached only when there is no cue chunk at all; one with too few points does not fall
        // back to this.
        rf.position = formStart;
        if (rf.findChunk("strc", chunkSize) && rf.inside(rf.position, 28))
        {
            const auto at = rf.position;
            const auto records =
                static_cast<std::int64_t>(static_cast<std::int32_t>(readLE32(bytes + at + 4)));
            if (records >= 3)
            {
                // Record 0 is skipped, so three records give two slices, the fewest accepted.
                auto count = records - 1;
                const auto remaining = n - (at + 28);
                // The skipped record is taken off here too: 100 bytes left hold three records, so
                // two slices. Under 32 bytes the result is 0 rather than -1.
                const auto available =
                    remaining < 32 ? 0 : static_cast<std::int64_t>(remaining / 32) - 1;
                bool make = true;
                if (count > available)
                {
                    if (available < 2)
                        make = false;
                    else
                        count = available;
                }
                if (make)
                {
                    const auto cnt = static_cast<std::int32_t>(count);
                    makeSlices(cnt);
                    auto recordAt = [&](std::int32_t k)
                    { return at + 28 + 32u * static_cast<std::uint64_t>(k); };
                    if (rf.inside(recordAt(1), 32))
                        meta.sliceStarts[0] =
                            wavClampFrame(readLE32(bytes + recordAt(1) + 8), sampleLength);
                    // Record `k` starts slice `k - 1` and closes slice `k - 2`; record 1 was
                    // handled above as it has no slice to close.
                    for (std::int32_t k = 2; k <= cnt && rf.inside(recordAt(k), 32); ++k)
                    {
                        const auto frame =
                            wavClampFrame(readLE32(bytes + recordAt(k) + 8), sampleLength);
                        meta.sliceStarts[static_cast<std::size_t>(k - 1)] = frame;
                        meta.sliceEnds[static_cast<std::size_t>(k - 2)] = frame;
                    }
                }
            }
        }
    }
    return true;
}
} // namespace klvn::sample
