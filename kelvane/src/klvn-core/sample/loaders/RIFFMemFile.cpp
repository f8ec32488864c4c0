/*
 * Steps through the chunks of an in-memory RIFF or AIFF image with one moving position and a stack
 * of list bounds. Searches start at that position and leave it at the found data; descending
 * pushes a list's bounds and ascending pops them, so the calls must pair up. Chunk sizes are
 * handed out unclipped, so a caller checks them with `inside` before it reads the data. The free
 * functions decode header fields and do no bounds checks of their own.
 */
#include "sample/loaders/RIFFMemFile.h"
#include "sample/loaders/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace klvn::sample::loaders
{
RIFFMemFile::RIFFMemFile(const std::uint8_t* bytes, std::uint64_t n)
    : size(n), listEnds{n}, data(bytes)
{
    // A null image becomes an empty one, so every walk ends at its first check.
    if (!data)
        size = 0, listEnds = {0};
}

std::uint32_t RIFFMemFile::readSize(std::uint64_t at, bool little) const noexcept
{
    return little ? readLE32(data + at) : readBE32(data + at);
}

bool RIFFMemFile::idAt(std::uint64_t at, std::string_view id) const noexcept
{
    return id.size() == 4 && std::memcmp(data + at, id.data(), 4) == 0;
}

namespace
{
// The start of the chunk after the one at `at`; its pad byte counts. 64-bit, so no size wraps.
inline std::uint64_t nextChunkStart(std::uint64_t at, std::uint32_t chunkSize) noexcept
{
    // A chunk at 12 with size 5 is followed by one at 12 + 8 + 5 + 1 = 26.
    return at + 8 + chunkSize + (chunkSize & 1u);
}
} // namespace

bool RIFFMemFile::findChunk(std::string_view id, std::uint32_t& chunkSize)
{
    const auto end = std::min(innermostEnd(), size);
    while (position + 8 <= end && inside(position, 8))
    {
        const auto s = readLE32(data + position + 4);
        if (idAt(position, id))
        {
            position += 8;
            chunkSize = s;
            return true;
        }
        position = nextChunkStart(position, s);
    }
    // A failed search leaves the position past the chunks it walked, so a caller that wants to
    // look again must restore it first.
    return false;
}

bool RIFFMemFile::findBigEndianChunk(std::string_view id, std::uint32_t& chunkSize)
{
    while (inside(position, 8))
    {
        const auto s = readBE32(data + position + 4);
        if (idAt(position, id))
        {
            position += 8;
            chunkSize = s;
            return true;
        }
        position = nextChunkStart(position, s);
    }
    return false;
}

bool RIFFMemFile::descendList(std::string_view formType, std::uint32_t& listSize, int skip)
{
    const auto end = std::min(innermostEnd(), size);
    while (position + 8 <= end && inside(position, 12))
    {
        const auto s = readSize(position + 4, littleEndian);
        const bool isList = idAt(position, "RIFF") || idAt(position, "LIST");
        if (isList && idAt(position + 8, formType))
        {
            // A skipped match is passed over whole, nested lists included.
            if (skip > 0)
                --skip;
            else if (s >= 4)
            {
                position += 12;
                listSize = s - 4;
                // A list that claims more than its parent or the image holds is clipped here,
                // though `listSize` keeps the claimed size.
                const auto listEnd = std::min({innermostEnd(), position + listSize, size});
                listStarts.push_back(position);
                listEnds.push_back(listEnd);
                return true;
            }
            else
                return false;
        }
        position = nextChunkStart(position, s);
    }
    return false;
}

bool RIFFMemFile::ascendList(bool rewind)
{
    // The outermost bounds (the whole image) always stay.
    if (!rewind)
        position = innermostEnd();
    if (listStarts.size() > 1)
    {
        listStarts.pop_back();
        listEnds.pop_back();
    }
    // After the pop the back entry belongs to the enclosing list, so its start is the rewind
    // target.
    if (rewind)
        position = listStarts.back();
    return true;
}

std::uint8_t RIFFMemFile::peekByte() const noexcept
{
    return position < size ? data[position] : 0;
}

std::pair<std::uint8_t, float> smplToKeyRootAndDetune(const std::uint8_t* smplHeader) noexcept
{
    const auto unity = static_cast<std::int32_t>(readLE32(smplHeader + 12));
    const double cents = static_cast<double>(readLE32(smplHeader + 16)) * 100.0 / 4294967296.0;
    const auto x = static_cast<float>(cents);
    auto key = static_cast<std::uint8_t>(std::clamp(unity, 0, 127));
    // Unity 60 with a fraction of 0xC0000000 is 75 cents, which gives key 61 and detune 25.
    if (x > 50.f && unity < 127)
        return {static_cast<std::uint8_t>(std::min(key + 1, 127)), 100.f - x};
    return {key, -x};
}

double ieeeExtendedToDouble(const std::uint8_t* b) noexcept
{
    // For 44100 the exponent field is 16398 and `hi` is 0xAC440000, which is scaled by 2^(16398 -
    // 16383 - 31) = 2^-16.
    const int exponent = ((b[0] & 0x7f) << 8) | b[1];
    const std::uint32_t hi = readBE32(b + 2);
    const std::uint32_t lo = readBE32(b + 6);
    double value;
    if (exponent == 0 && hi == 0 && lo == 0)
        value = 0.0;
    else if (exponent == 0x7fff)
        value = std::numeric_limits<double>::infinity();
    else
        value = std::ldexp(static_cast<double>(hi), exponent - 16383 - 31) +
                std::ldexp(static_cast<double>(lo), exponent - 16383 - 63);
    return (b[0] & 0x80) ? -value : value;
}
} // namespace klvn::sample::loaders
