#include "vst3/helpers/StreamIO.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vst3
{
namespace
{
constexpr size_t kChunk = 1 << 16;
}

bool writeAll(IBStream* stream, const void* data, size_t size)
{
    if (!stream || (!data && size > 0))
        return false;
    auto* p = static_cast<uint8_t*>(const_cast<void*>(data));
    while (size > 0)
    {
        const auto want =
            static_cast<int32>(std::min<size_t>(size, std::numeric_limits<int32>::max()));
        int32 done = 0;
        if (stream->write(p, want, &done) != kResultOk || done <= 0 || done > want)
            return false;
        p += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool readExactly(IBStream* stream, void* data, size_t size)
{
    if (!stream || (!data && size > 0))
        return false;
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0)
    {
        const auto want =
            static_cast<int32>(std::min<size_t>(size, std::numeric_limits<int32>::max()));
        int32 done = 0;
        if (stream->read(p, want, &done) != kResultOk || done <= 0 || done > want)
            return false;
        p += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

namespace
{
// The bytes from the stream's position to its end, when the stream can tell both; the position
// is put back. Null when it cannot say (or says nonsense); false in `restored` when the position
// could not be put back, and the stream is then of no further use.
std::optional<uint64_t> bytesLeft(IBStream* stream, bool& restored)
{
    restored = true;
    int64 here = 0;
    int64 end = 0;
    if (stream->tell(&here) != kResultOk || here < 0)
        return std::nullopt;
    if (stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk)
        return std::nullopt;
    int64 back = -1;
    restored = stream->seek(here, IBStream::kIBSeekSet, &back) == kResultOk && back == here;
    if (!restored || end < here)
        return std::nullopt;
    return static_cast<uint64_t>(end - here);
}
} // namespace

bool readToEnd(IBStream* stream, std::vector<uint8_t>& out, size_t maxBytes)
{
    out.clear();
    if (!stream)
        return false;
    maxBytes = std::min(maxBytes, std::numeric_limits<size_t>::max() - 1);
    // A stream that knows its length says at once whether the rest fits: a longer one is
    // refused before a byte is read, and the bytes of one that fits are taken in one buffer.
    bool restored = true;
    if (const auto left = bytesLeft(stream, restored))
    {
        if (*left > maxBytes)
            return false;
        out.reserve(static_cast<size_t>(*left));
    }
    if (!restored)
        return false;
    // Pieces are read into a buffer of their own and only what arrived is kept, so nothing is
    // held beyond what the stream gave; one byte beyond the limit is asked for, to tell
    // "exactly maxBytes" from "more".
    std::vector<uint8_t> piece(kChunk);
    for (;;)
    {
        const size_t want = std::min(kChunk, maxBytes + 1 - out.size());
        int32 done = 0;
        const tresult r = stream->read(piece.data(), static_cast<int32>(want), &done);
        if ((r != kResultOk && r != kResultFalse) || done < 0 || static_cast<size_t>(done) > want)
        {
            out.clear();
            return false;
        }
        // Grown by doubling, never past the limit and one byte: a stream that runs past it
        // costs the limit once, not twice.
        const size_t needed = out.size() + static_cast<size_t>(done);
        if (needed > out.capacity())
        {
            const size_t grown = std::max(needed, 2 * out.capacity());
            out.reserve(grown >= maxBytes ? maxBytes + 1 : grown);
        }
        out.insert(out.end(), piece.begin(), piece.begin() + done);
        if (out.size() > maxBytes)
        {
            out.clear();
            out.shrink_to_fit();
            return false;
        }
        if (done == 0)
            return true;
    }
}

} // namespace vst3
