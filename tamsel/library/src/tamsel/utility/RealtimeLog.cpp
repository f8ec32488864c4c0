/*
 * Lines pass from posting threads to a draining thread through a ring of 256 slots in one
 * process-wide queue. A poster claims a turn by advancing the enqueue position, copies its text
 * and then publishes the slot through its sequence number; the drain reads slots in turn order and
 * hands each back for the next lap. Posters never wait for the drain: a full ring costs them the
 * line.
 */
#include "tamsel/utility/RealtimeLog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>

#include <logging/Log.h>

namespace sfz
{
RealtimeLine& RealtimeLine::operator<<(std::string_view text) noexcept
{
    // length_ never passes maxLength, so the subtraction cannot wrap; with 195 characters held, a
    // 10-character piece keeps its first 5.
    const std::size_t n = std::min(text.size(), maxLength - length_);
    std::memcpy(chars_ + length_, text.data(), n);
    length_ += n;
    return *this;
}

RealtimeLine& RealtimeLine::operator<<(int64_t value) noexcept
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    return *this << std::string_view(digits, static_cast<std::size_t>(result.ptr - digits));
}

RealtimeLine& RealtimeLine::operator<<(uint64_t value) noexcept
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    return *this << std::string_view(digits, static_cast<std::size_t>(result.ptr - digits));
}

namespace
{
// A bounded multi-producer queue: each slot carries a sequence number telling whether it is free
// for the producer of a given turn or ready for the consumer.
constexpr std::size_t slotCount = 256;

struct Slot
{
    std::atomic<uint64_t> sequence;
    std::size_t length;
    char chars[RealtimeLine::maxLength];
};

struct Queue
{
    Queue()
    {
        for (std::size_t i = 0; i < slotCount; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    std::array<Slot, slotCount> slots;
    std::atomic<uint64_t> enqueuePosition{0};
    uint64_t dequeuePosition{0};
    std::atomic<uint64_t> dropped{0};
    std::mutex drainMutex;
};

Queue& queue() noexcept
{
    static Queue instance;
    return instance;
}
} // namespace

bool postRealtimeLog(const RealtimeLine& line) noexcept
{
    Queue& q = queue();
    uint64_t position = q.enqueuePosition.load(std::memory_order_relaxed);
    for (;;)
    {
        Slot& slot = q.slots[position % slotCount];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        // For turn 3, slot 3 holds 3 while free, 4 once filled and 259 after draining. Turn 259
        // meeting a 4 there gives -255: the ring is full and the line is dropped. A positive
        // difference means that another poster has taken the turn, so the position is read again.
        const auto difference = static_cast<int64_t>(sequence - position);
        if (difference == 0)
        {
            if (q.enqueuePosition.compare_exchange_weak(position, position + 1,
                                                        std::memory_order_relaxed))
            {
                const auto text = line.text();
                std::memcpy(slot.chars, text.data(), text.size());
                slot.length = text.size();
                // The release store comes last, so a drain that sees position + 1 also sees the
                // copied text and its length.
                slot.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            q.dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            position = q.enqueuePosition.load(std::memory_order_relaxed);
        }
    }
}

std::size_t drainRealtimeLog()
{
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.drainMutex);
    std::size_t written = 0;
    for (;;)
    {
        Slot& slot = q.slots[q.dequeuePosition % slotCount];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        // A slot claimed but not yet published also ends the drain, even with later slots ready,
        // which keeps the posting order.
        if (sequence != q.dequeuePosition + 1)
            break;
        logging::write(logging::Level::warning, std::string_view(slot.chars, slot.length));
        slot.sequence.store(q.dequeuePosition + slotCount, std::memory_order_release);
        ++q.dequeuePosition;
        ++written;
    }
    return written;
}

uint64_t droppedRealtimeLogLines() noexcept
{
    return queue().dropped.load(std::memory_order_relaxed);
}

uint64_t postedRealtimeLogLines() noexcept
{
    return queue().enqueuePosition.load(std::memory_order_relaxed);
}
} // namespace sfz
