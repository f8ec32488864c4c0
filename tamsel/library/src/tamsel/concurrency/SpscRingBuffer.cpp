/*
 * Moves bytes through a circular array with two indices, splitting a copy in two where it runs
 * past the end. Each operation loads both indices, checks the room or the stored amount, copies,
 * and only then stores its own index, so the other thread never sees an index that covers
 * unfinished bytes.
 */
#include "tamsel/concurrency/SpscRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace sfz
{
namespace
{
inline uint64_t storedBytes(uint64_t read, uint64_t write, uint64_t size)
{
    // With size 9, read 7 and write 2 this gives 9 + 2 - 7 = 4; equal indices mean an empty ring.
    return (write < read ? size : 0) + write - read;
}

inline uint64_t freeBytes(uint64_t read, uint64_t write, uint64_t size)
{
    // The spare byte is taken off here: the same indices leave 7 - 2 - 1 = 4 free, 8 in all.
    return (write < read ? 0 : size) + read - write - 1;
}
} // namespace

SpscRingBuffer::SpscRingBuffer(uint64_t capacity)
    : size_(capacity + 1), storage_(new uint8_t[capacity + 1]())
{
}

bool SpscRingBuffer::write(const void* source, uint64_t n) noexcept
{
    const uint64_t read = readIndex_.load(std::memory_order_acquire);
    const uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    if (freeBytes(read, write, size_) < n)
        return false;
    if (n == 0)
        return true;
    const auto* bytes = static_cast<const uint8_t*>(source);
    // Size 9, write 7 and n 4 put 2 bytes at the end and 2 at the start, and the index becomes 11
    // - 9 = 2.
    const uint64_t first = std::min(n, size_ - write);
    std::memcpy(storage_.get() + write, bytes, first);
    if (first < n)
        std::memcpy(storage_.get(), bytes + first, n - first);
    uint64_t next = write + n;
    if (next >= size_)
        next -= size_;
    writeIndex_.store(next, std::memory_order_seq_cst);
    return true;
}

bool SpscRingBuffer::readImpl(void* destination, uint64_t n, bool advance) noexcept
{
    const uint64_t write = writeIndex_.load(std::memory_order_acquire);
    const uint64_t read = readIndex_.load(std::memory_order_relaxed);
    if (storedBytes(read, write, size_) < n)
        return false;
    if (destination != nullptr && n > 0)
    {
        auto* bytes = static_cast<uint8_t*>(destination);
        const uint64_t first = std::min(n, size_ - read);
        std::memcpy(bytes, storage_.get() + read, first);
        if (first < n)
            std::memcpy(bytes + first, storage_.get(), n - first);
    }
    if (advance)
    {
        uint64_t next = read + n;
        if (next >= size_)
            next -= size_;
        // Hands the space back to the writer, so it must follow the copy.
        readIndex_.store(next, std::memory_order_seq_cst);
    }
    return true;
}

bool SpscRingBuffer::read(void* destination, uint64_t n) noexcept
{
    return readImpl(destination, n, true);
}

bool SpscRingBuffer::peek(void* destination, uint64_t n) noexcept
{
    return readImpl(destination, n, false);
}

uint64_t SpscRingBuffer::readableSize() const noexcept
{
    // A snapshot: the other thread may move its index right after the load.
    const uint64_t read = readIndex_.load(std::memory_order_acquire);
    const uint64_t write = writeIndex_.load(std::memory_order_acquire);
    return storedBytes(read, write, size_);
}

uint64_t SpscRingBuffer::writableSize() const noexcept
{
    const uint64_t read = readIndex_.load(std::memory_order_acquire);
    const uint64_t write = writeIndex_.load(std::memory_order_acquire);
    return freeBytes(read, write, size_);
}
} // namespace sfz
