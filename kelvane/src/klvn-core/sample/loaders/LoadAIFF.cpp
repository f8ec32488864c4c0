// The AIFF reader: a 'FORM' of type 'AIFF' read in place from its file image ('COMM' for the
// format, 'SSND' for the big-endian frames), then markers ('MARK') and the instrument chunk
// ('INST') for root key, ranges, detune and the sustain loop. AIFF-C forms are not read.
#include "sample/Sample.h"
#include "sample/loaders/ByteOrder.h"
#include "sample/loaders/RIFFMemFile.h"
#include "utils/Logging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <vector>

namespace klvn::sample
{
namespace
{
using loaders::readBE16;
using loaders::readBE32;

// Limits a marker position to the sample's length, and to INT32_MAX because the marker fields are
// signed: frame 5000 of a 4000-frame sample becomes 4000. The length itself is allowed, as the
// position just after the last frame.
std::int32_t aiffClampFrame(std::uint32_t frame, std::uint32_t length) noexcept
{
    return static_cast<std::int32_t>(std::min<std::uint64_t>(std::min(frame, length), INT32_MAX));
}

// Keys and velocities share this limit of 127, so a byte of 200 reads as 127.
std::uint8_t aiffClampKey(std::uint8_t v) noexcept
{
    return std::min<std::uint8_t>(v, 127);
}
} // namespace

// The whole file is in memory here, so the bytes at hand and the file size are the same number.
bool Sample::parseAIFF(const std::uint8_t* bytes, std::size_t n)
{
    return readAIFF(bytes, n, n, false);
}

// `bytes` holds the first `n` bytes of a file of `fileSize` bytes; the two may differ when only
// the header is wanted. True means that frames were loaded: a header-only read returns false even
// after setMeta succeeded.
bool Sample::readAIFF(const std::uint8_t* bytes, std::size_t n, std::uint64_t fileSize,
                      bool headerOnly)
{
    loaders::RIFFMemFile rf(bytes, n);
    rf.littleEndian = false;

    // The form: the first 'FORM' of type 'AIFF'; every other chunk is stepped over whole.
    bool found = false;
    while (rf.inside(rf.position, 12))
    {
        const auto at = rf.position;
        const auto s = readBE32(bytes + at + 4);
        if (std::memcmp(bytes + at, "FORM", 4) == 0 && std::memcmp(bytes + at + 8, "AIFF", 4) == 0)
        {
            found = true;
            break;
        }
        // The size leaves out the 8 header bytes, and an odd body is followed by a pad byte: a
        // size of 5 steps 14 bytes.
        rf.position = at + 8 + s + (s & 1u);
    }
    if (!found)
    {
        addError("Unable to locate 'AIFF' chunk in file");
        return false;
    }
    // Each chunk search below starts again from here, so COMM, SSND, MARK and INST may come in any
    // order.
    const auto firstChunk = rf.position + 12;

    std::uint32_t chunkSize = 0;
    rf.position = firstChunk;
    if (!rf.findBigEndianChunk("COMM", chunkSize))
    {
        addError("Unable to locate 'COMM' chunk in file");
        return false;
    }
    const auto commAt = rf.position;
    // The 18 bytes are channels (2), frame count (4), bits per sample (2) and the
    // extended-precision rate (10).
    if (!rf.inside(commAt, 18))
    {
        addError("AIFF 'COMM' chunk is truncated");
        return false;
    }
    const std::uint8_t nChannels = static_cast<std::uint8_t>(readBE16(bytes + commAt) & 0xff);
    // A channel count of 0 would give a zero frame stride: refused like too many channels.
    if (nChannels == 0 || nChannels >= 3)
    {
        addError(fmt::format("Unable to load aif with {} channels", nChannels));
        return false;
    }
    channels = nChannels;
    std::uint32_t frames = readBE32(bytes + commAt + 2);
    const std::uint16_t bits = readBE16(bytes + commAt + 6);
    // Samples fill whole bytes, so 12 bits take 2 bytes and 20 bits take 3.
    const std::size_t sampleBytes = (static_cast<std::size_t>(bits) + 7) / 8;
    const double rateValue = loaders::ieeeExtendedToDouble(bytes + commAt + 8);
    // A rate that does not truncate to a positive 32-bit count (0, negative, huge, NaN or
    // infinite) cannot be played.
    if (!(rateValue >= 1.0 && rateValue < 4294967296.0))
    {
        addError(fmt::format("AIFF sample rate {} is not supported", rateValue));
        return false;
    }
    const auto rate = static_cast<std::uint32_t>(rateValue);

    rf.position = firstChunk;
    if (!rf.findBigEndianChunk("SSND", chunkSize))
    {
        addError("AIFF file is missing 'SSND' chunk");
        return false;
    }
    const auto ssndAt = rf.position;
    // Measured against the file size, not `n`, since a header read need not hold the audio.
    // Testing `ssndAt` first keeps the subtraction from wrapping.
    if (ssndAt > fileSize || chunkSize > fileSize - ssndAt)
    {
        addError("AIFF 'SSND' chunk is shorter than the declared audio length");
        return false;
    }
    // Only a header read on its own can end before the offset field.
    if (chunkSize >= 4 && !rf.inside(ssndAt, 4))
        return false;
    const std::uint32_t offset = chunkSize >= 4 ? readBE32(bytes + ssndAt) : 0;
    // The body opens with two 4-byte fields, the offset and a block size; the first frame lies
    // `offset` bytes after them.
    const std::uint64_t framesAt = ssndAt + 8 + static_cast<std::uint64_t>(offset);
    const std::size_t frameSize = sampleBytes * nChannels;
    std::uint64_t available = 0;
    // Stays 0 when there are no sample bits, which would divide by zero, or when the offset passes
    // the chunk's end. A 4008-byte chunk of 16-bit stereo with offset 0 holds 4000 / 4 = 1000
    // frames.
    if (frameSize > 0 &&
        static_cast<std::uint64_t>(chunkSize) >= 8 + static_cast<std::uint64_t>(offset))
        available = (chunkSize - 8 - static_cast<std::uint64_t>(offset)) / frameSize;
    if (frames > available)
    {
        KLVN_LOG_WARNING(fmt::format(
            "AIFF COMM frame count {} exceeds SSND payload; clamping to {}", frames, available));
        frames = static_cast<std::uint32_t>(available);
    }
    if (!setMeta(nChannels, rate, frames))
    {
        addError("Unable to setup meta data");
        return false;
    }
    // Stops before the frames are touched, as `bytes` may end ahead of them.
    if (headerOnly)
        return false;

    const std::size_t stride = frameSize;
    // Channels are interleaved: in 16-bit stereo the second one starts 2 bytes in and both step 4
    // bytes a frame. A failure ends the loop, and the check of `sampleData` after the switch
    // decides the outcome.
    auto convertAll = [&](auto member)
    {
        for (int c = 0; c < nChannels; ++c)
            if (!(this->*member)(c, bytes + framesAt + static_cast<std::size_t>(c) * sampleBytes,
                                 frames, stride))
                return;
    };
    switch (sampleBytes)
    {
    case 1:
        convertAll(&Sample::loadInt16ChannelFromSignedPCM8);
        break;
    case 2:
        convertAll(&Sample::loadInt16ChannelFromBigEndianPCM16);
        break;
    case 3:
        convertAll(&Sample::loadFloatChannelFromBigEndianPCM24);
        break;
    case 4:
        convertAll(&Sample::loadFloatChannelFromBigEndianPCM32);
        break;
    default:
        break;
    }
    isLoaded = sampleData[0] != nullptr && (nChannels < 2 || sampleData[1] != nullptr);
    if (!isLoaded)
    {
        addError(fmt::format(
            "Failed to load sample data - no supported sample/bitdepth combo found bd={}", bits));
        return false;
    }

    // Markers, found again by their id (AIFF numbers them from 1): id k is slot k - 1.
    std::vector<bool> recorded;
    rf.position = firstChunk;
    if (rf.findBigEndianChunk("MARK", chunkSize))
    {
        auto at = rf.position;
        std::uint64_t count = rf.inside(at, 2) ? readBE16(bytes + at) : 0;
        if (rf.inside(at, 2))
            at += 2;
        // A marker takes at least 6 bytes, so the bytes left bound the slots allocated: 62 bytes
        // allow at most 10, whatever count is declared.
        count = std::min<std::uint64_t>(count, (n - at) / 6);
        if (count > 0)
        {
            meta.allocateSlices(static_cast<std::int32_t>(count));
            recorded.assign(count, false);
            for (std::uint64_t m = 0; m < count; ++m)
            {
                if (!rf.inside(at, 7))
                    break;
                const auto markerId = readBE16(bytes + at);
                const auto position = aiffClampFrame(readBE32(bytes + at + 2), sampleLength);
                // The name is a length byte and its text, padded to an even total: lengths 4 and 5
                // both take 6 bytes.
                const std::uint64_t nameBytes = (bytes[at + 6] & ~1u) + 2u;
                at += 6;
                // A marker with an id outside the slots is dropped, but its name is still stepped
                // over to reach the next one.
                if (markerId >= 1 && markerId <= count)
                {
                    meta.sliceStarts[markerId - 1u] = position;
                    meta.sliceEnds[markerId - 1u] = position;
                    recorded[markerId - 1u] = true;
                }
                if (!rf.inside(at, nameBytes))
                    break;
                at += nameBytes;
            }
        }
    }

    rf.position = firstChunk;
    if (rf.findBigEndianChunk("INST", chunkSize) && rf.inside(rf.position, 20))
    {
        const auto* p = bytes + rf.position;
        meta.keyRoot = aiffClampKey(p[0]);
        // A signed byte of cents: 0xF6 is -10.
        meta.detune = static_cast<float>(static_cast<std::int8_t>(p[1]));
        meta.keyLow = aiffClampKey(p[2]);
        meta.keyHigh = aiffClampKey(p[3]);
        meta.velocityLow = aiffClampKey(p[4]);
        meta.velocityHigh = aiffClampKey(p[5]);
        meta.hasKeyRoot = meta.hasKeyRange = meta.hasVelocityRange = true;
        const auto loopMode = readBE16(p + 8);
        if (loopMode != 0)
        {
            // Mode 2 alternates; any other nonzero mode plays forward.
            meta.playMode = loopMode == 2 ? PLAY_ALTERNATING_LOOP : PLAY_FORWARD_LOOP;
            meta.hasLoop = true;
            meta.hasSlices = true;
            // Leaves `out` as it was when the id names no marker that was read. Without a MARK
            // chunk `recorded` is empty, so no id matches.
            auto markerPosition = [&](std::uint16_t markerId, std::int32_t& out, std::int32_t add)
            {
                if (markerId >= 1 && markerId <= recorded.size() && recorded[markerId - 1u])
                    out = std::min<std::int32_t>(meta.sliceStarts[markerId - 1u] + add,
                                                 static_cast<std::int32_t>(std::min<std::uint32_t>(
                                                     sampleLength, INT32_MAX)));
            };
            markerPosition(readBE16(p + 10), meta.loopStart, 0);
            // The end is stored one past its marker: frame 299 gives 300.
            markerPosition(readBE16(p + 12), meta.loopEnd, 1);
            // Markers in reverse order collapse to an empty loop: start 500 with end 300 becomes
            // 300 to 300.
            meta.loopStart = std::min(meta.loopStart, meta.loopEnd);
        }
    }
    return true;
}
} // namespace klvn::sample
