/*
 * An in-memory byte stream with one position, pos_, shared by read, write, seek and tell. The
 * position may lie beyond the end: reading there yields nothing, and writing there grows bytes_
 * and zero-fills the gap. Calls that fail leave the position and contents as they were.
 */
#include "vst3/hosting/MemoryStream.h"

#include <cstring>
#include <limits>
#include <new>

namespace vst3::hosting
{

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    const auto size = static_cast<int64>(bytes_.size());
    // Clamped at zero for a position past the end. With 5 bytes and position 3, a request for 8
    // copies 2 and still returns kResultOk.
    const int64 available = pos_ < size ? size - pos_ : 0;
    const int64 n = numBytes < available ? numBytes : available;
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    if (numBytesRead)
        *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    // Checked before the addition, since signed overflow would be undefined.
    if (pos_ > std::numeric_limits<int64>::max() - numBytes)
        return kOutOfMemory;
    const int64 end = pos_ + numBytes;
    try
    {
        // Grows but does not shrink, so overwriting in the middle keeps the tail.
        if (end > static_cast<int64>(bytes_.size()))
            bytes_.resize(static_cast<size_t>(end));
    }
    catch (const std::bad_alloc&)
    {
        return kOutOfMemory;
    }
    catch (const std::length_error&)
    {
        return kOutOfMemory;
    }
    if (numBytes > 0)
        std::memcpy(bytes_.data() + pos_, buffer, static_cast<size_t>(numBytes));
    pos_ = end;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode)
    {
    case kIBSeekSet:
        base = 0;
        break;
    case kIBSeekCur:
        base = pos_;
        break;
    case kIBSeekEnd:
        base = static_cast<int64>(bytes_.size());
        break;
    default:
        return kInvalidArgument;
    }
    // The base is not negative, so only a positive offset can overflow. The first test catches
    // that before the sum in the second is evaluated.
    if ((pos > 0 && base > std::numeric_limits<int64>::max() - pos) || base + pos < 0)
        return kInvalidArgument;
    pos_ = base + pos;
    if (result)
        *result = pos_;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (!pos)
        return kInvalidArgument;
    *pos = pos_;
    return kResultOk;
}

tresult MemoryStream::getStreamSize(int64& size)
{
    size = static_cast<int64>(bytes_.size());
    return kResultOk;
}

tresult MemoryStream::setStreamSize(int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    try
    {
        // Leaves pos_ alone, so shrinking can put the position past the new end, which read and
        // write both handle.
        bytes_.resize(static_cast<size_t>(size));
    }
    catch (const std::exception&)
    {
        return kOutOfMemory;
    }
    return kResultOk;
}

} // namespace vst3::hosting
