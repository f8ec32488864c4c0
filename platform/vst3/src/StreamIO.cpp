#include "vst3/helpers/StreamIO.h"

#include <algorithm>
#include <limits>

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

bool readToEnd(IBStream* stream, std::vector<uint8_t>& out, size_t maxBytes)
{
    out.clear();
    if (!stream)
        return false;
    maxBytes = std::min(maxBytes, std::numeric_limits<size_t>::max() - 1);
    for (;;)
    {
        // One byte beyond the limit is asked for, to tell "exactly maxBytes" from "more".
        const size_t room = maxBytes + 1 - out.size();
        const size_t want = std::min(kChunk, room);
        const size_t old = out.size();
        out.resize(old + want);
        int32 done = 0;
        const tresult r = stream->read(out.data() + old, static_cast<int32>(want), &done);
        if (r != kResultOk && r != kResultFalse)
        {
            out.clear();
            return false;
        }
        if (done < 0 || static_cast<size_t>(done) > want)
        {
            out.clear();
            return false;
        }
        out.resize(old + static_cast<size_t>(done));
        if (out.size() > maxBytes)
        {
            out.clear();
            return false;
        }
        if (done == 0)
            return true;
    }
}

} // namespace vst3
