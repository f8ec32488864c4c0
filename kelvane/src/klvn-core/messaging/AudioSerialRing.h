/*
 * A fixed-capacity single-writer, single-reader ring of `AudioSerialMessage` slots.
 *
 * Threads: one writer thread and one reader thread at a time; no lock. The writer fills the slot
 * and then publishes the write index with release ordering; the reader acquires the write index,
 * copies the slot out and then publishes the read index. Nothing here allocates, so both ends may
 * be the audio thread.
 *
 * Capacity is a power of two so that indices wrap with a mask. One slot always stays unused, so
 * that a full ring and an empty ring look different: a ring of N slots holds at most N - 1
 * records. A writer that finds it full gets `false` back and must keep the record elsewhere; a
 * record the reader has not taken is never overwritten.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "messaging/AudioSerialMessage.h"

namespace klvn::messaging
{
template <std::size_t N> class AudioSerialRing
{
    static_assert(N >= 2 && (N & (N - 1)) == 0, "ring capacity must be a power of two");

  public:
    static constexpr std::size_t capacity{N};
    static constexpr std::uint64_t mask{N - 1};

    /// Writer side. Returns false, leaving the ring unchanged, when no slot is free.
    bool push(const AudioSerialMessage& message) noexcept
    {
        const auto w = writeIndex.load(std::memory_order_relaxed);
        const auto next = (w + 1) & mask;
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        slots[w] = message;
        writeIndex.store(next, std::memory_order_release);
        return true;
    }

    /// Writer side: slots that a push could fill now (the reader may free more meanwhile).
    std::size_t freeSlots() const noexcept
    {
        const auto w = writeIndex.load(std::memory_order_relaxed);
        const auto r = readIndex.load(std::memory_order_acquire);
        return static_cast<std::size_t>((r - w - 1) & mask);
    }

    /// Reader side: copies the oldest record without taking it. False when empty.
    bool peek(AudioSerialMessage& into) const noexcept
    {
        const auto r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire))
            return false;
        into = slots[r];
        return true;
    }

    /// Reader side: takes the oldest record that `peek` just copied.
    void drop() noexcept
    {
        const auto r = readIndex.load(std::memory_order_relaxed);
        readIndex.store((r + 1) & mask, std::memory_order_release);
    }

    /// Reader side: copies the oldest record out and takes it. False when empty.
    bool pop(AudioSerialMessage& into) noexcept
    {
        if (!peek(into))
            return false;
        drop();
        return true;
    }

    /// Either side: a snapshot, exact only for the reader.
    bool empty() const noexcept
    {
        return readIndex.load(std::memory_order_acquire) ==
               writeIndex.load(std::memory_order_acquire);
    }

  private:
    std::array<AudioSerialMessage, N> slots{};
    alignas(64) std::atomic<std::uint64_t> writeIndex{0};
    alignas(64) std::atomic<std::uint64_t> readIndex{0};
};
} // namespace klvn::messaging
