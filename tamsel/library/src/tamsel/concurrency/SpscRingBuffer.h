/*
 * SpscRingBuffer: a lock-free byte ring between exactly one writing and one reading thread.
 *
 * It holds at most the capacity asked for (the storage has one byte more, so that a full ring and
 * an empty one differ). The writer alone moves `writeIndex`, the reader alone `readIndex`; each
 * publishes its index after moving the bytes and reads the other side's with acquire order.
 * Operations never block, never allocate and never throw: a write that does not fit and a read
 * of more than is stored return false and change nothing.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sfz
{
class SpscRingBuffer
{
  public:
    explicit SpscRingBuffer(uint64_t capacity);
    SpscRingBuffer(const SpscRingBuffer&) = delete;
    SpscRingBuffer& operator=(const SpscRingBuffer&) = delete;

    /// Writer side: false, writing nothing, when fewer than `n` bytes are free.
    bool write(const void* source, uint64_t n) noexcept;
    /// Reader side: false, reading nothing, when fewer than `n` bytes are stored. A null
    /// destination skips the bytes.
    bool read(void* destination, uint64_t n) noexcept;
    /// Like read but leaves the ring as it is; a null destination only tells whether `n` bytes
    /// are stored.
    bool peek(void* destination, uint64_t n) noexcept;
    bool discard(uint64_t n) noexcept { return read(nullptr, n); }

    uint64_t readableSize() const noexcept;
    uint64_t writableSize() const noexcept;
    uint64_t capacity() const noexcept { return size_ - 1; }

    // Typed helpers for trivially copyable records.
    template <class T> bool write(const T& value) noexcept { return write(&value, sizeof(T)); }
    template <class T> bool read(T& value) noexcept { return read(&value, sizeof(T)); }
    template <class T> bool peek(T& value) noexcept { return peek(&value, sizeof(T)); }

  private:
    bool readImpl(void* destination, uint64_t n, bool advance) noexcept;

    const uint64_t size_;
    std::atomic<uint64_t> readIndex_{0};
    std::atomic<uint64_t> writeIndex_{0};
    std::unique_ptr<uint8_t[]> storage_;
};
} // namespace sfz
