/*
 * Lends out buffers by keeping one integer flag beside each: 1 means free, 0 means lent. The three
 * lending methods follow the same path: find the first free flag, check the buffer's size, lower
 * the flag, and return a loan holding a pointer to that flag, which the loan raises again when it
 * ends. Because loans point into the flag vectors, these get their length once, in the
 * constructor, and later resizes only rewrite their values.
 */
#include "tamsel/buffers/BufferPool.h"

#include "tamsel/utility/Debug.h"
#include "tamsel/utility/RealtimeLog.h"

#include <absl/algorithm/container.h>

#include <algorithm>
#include <new>

namespace sfz
{
namespace buffer_pool_detail
{
// Returns the lowest index whose flag is exactly 1, or -1 when there is none.
int findFree(const std::vector<int>& available) noexcept
{
    for (std::size_t i = 0; i < available.size(); ++i)
    {
        if (available[i] == 1)
            return static_cast<int>(i);
    }
    return -1;
}

void postNoBuffer(std::string_view text) noexcept
{
    RealtimeLine line;
    line << text;
    postRealtimeLog(line);
}

// `kind` must end in a space, since the text continues with "of size": "buffer ", 2048 and 1024
// give "Someone asked for a buffer of size 2048; only 1024 available...".
void postTooSmall(std::string_view kind, std::size_t requested, std::size_t size) noexcept
{
    RealtimeLine line;
    line << "[tamsel] Someone asked for a " << kind << "of size "
         << static_cast<uint64_t>(requested) << "; only " << static_cast<uint64_t>(size)
         << " available...";
    postRealtimeLog(line);
}
} // namespace buffer_pool_detail

BufferPool::BufferPool()
{
    // The channels are added while the frame count is still 0, so they hold no storage until
    // `resizeAll` below.
    for (auto& stereo : stereoBuffers_)
        stereo.addChannels(2);
    // The flags start at 0 here; `resizeAll` sets them to 1, and its fill reaches only elements
    // that already exist.
    monoAvailable.resize(numMonoBuffers);
    indexAvailable.resize(numIndexBuffers);
    stereoAvailable.resize(numStereoBuffers);
    resizeAll(defaultBlockSize);
}

BufferPool::MonoLoan BufferPool::getBuffer(std::size_t numFrames) noexcept
{
    using namespace buffer_pool_detail;
    const int i = findFree(monoAvailable);
    if (i < 0)
    {
        postNoBuffer("[tamsel] No free buffers available...");
        return {};
    }
    auto& buffer = monoBuffers_[static_cast<std::size_t>(i)];
    // All buffers of a kind share one size, so trying another free one would not help. The check
    // comes before the flag is lowered, so a refused request leaves the buffer free.
    if (buffer.size() < numFrames)
    {
        postTooSmall("buffer ", numFrames, buffer.size());
        return {};
    }
    monoAvailable[static_cast<std::size_t>(i)] -= 1;
    // The span covers just the frames asked for, and its samples are not cleared: they may hold a
    // previous borrower's values.
    return MonoLoan({buffer.data(), numFrames}, &monoAvailable[static_cast<std::size_t>(i)]);
}

BufferPool::IndexLoan BufferPool::getIndexBuffer(std::size_t numFrames) noexcept
{
    using namespace buffer_pool_detail;
    const int i = findFree(indexAvailable);
    if (i < 0)
    {
        postNoBuffer("[tamsel] No available index buffers in the pool");
        return {};
    }
    auto& buffer = indexBuffers_[static_cast<std::size_t>(i)];
    if (buffer.size() < numFrames)
    {
        postTooSmall("index buffer ", numFrames, buffer.size());
        return {};
    }
    indexAvailable[static_cast<std::size_t>(i)] -= 1;
    return IndexLoan({buffer.data(), numFrames}, &indexAvailable[static_cast<std::size_t>(i)]);
}

BufferPool::StereoLoan BufferPool::getStereoBuffer(std::size_t numFrames) noexcept
{
    using namespace buffer_pool_detail;
    const int i = findFree(stereoAvailable);
    if (i < 0)
    {
        postNoBuffer("[tamsel] No available stereo buffers in the pool");
        return {};
    }
    auto& buffer = stereoBuffers_[static_cast<std::size_t>(i)];
    if (buffer.getNumFrames() < numFrames)
    {
        postTooSmall("stereo buffer ", numFrames, buffer.getNumFrames());
        return {};
    }
    stereoAvailable[static_cast<std::size_t>(i)] -= 1;
    return StereoLoan(AudioSpan<float>({buffer.getChannel(0), buffer.getChannel(1)}, numFrames),
                      &stereoAvailable[static_cast<std::size_t>(i)]);
}

void BufferPool::setBufferSize(std::size_t blockSize)
{
    // Resizing replaces the storage that a live loan's span points to. Its flag would also be
    // reset to 1 and then raised to 2 on return, which `findFree` never matches.
    TAMSEL_ASSERT(absl::c_all_of(monoAvailable, [](int value) { return value == 1; }));
    TAMSEL_ASSERT(absl::c_all_of(indexAvailable, [](int value) { return value == 1; }));
    TAMSEL_ASSERT(absl::c_all_of(stereoAvailable, [](int value) { return value == 1; }));
    resizeAll(blockSize);
}

void BufferPool::resizeAll(std::size_t blockSize)
{

    for (auto& buffer : monoBuffers_)
    {
        if (!buffer.resize(blockSize))
            throw std::bad_alloc();
    }
    for (auto& buffer : indexBuffers_)
    {
        if (!buffer.resize(blockSize))
            throw std::bad_alloc();
    }
    for (auto& buffer : stereoBuffers_)
    {
        if (!buffer.resize(blockSize))
            throw std::bad_alloc();
    }
    // Reached only once every buffer has been resized; an earlier throw leaves the flags and
    // `blockSize_` as they were.
    std::fill(monoAvailable.begin(), monoAvailable.end(), 1);
    std::fill(indexAvailable.begin(), indexAvailable.end(), 1);
    std::fill(stereoAvailable.begin(), stereoAvailable.end(), 1);
    blockSize_ = blockSize;
}
} // namespace sfz
