/*
 * LoadRequestRing: the bounded ring of streaming requests between voices (the audio thread) and
 * the file pool's load dispatch thread. Capacity is a power of two; each slot carries a state
 * (empty, being written, full, being read) so that both ends claim slots by compare-and-swap on
 * their counters and never lock or allocate. Several producers or consumers are safe.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sfz
{
template <class T, std::size_t Capacity> class LoadRequestRing
{
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0 && Capacity <= (1u << 30));

  public:
    static constexpr std::size_t capacity = Capacity;

    /// False when the ring is full; the request is then left untouched.
    bool push(T& request) noexcept
    {
        uint32_t w = writeCounter_.load();
        do
        {
            if (static_cast<int32_t>(w - readCounter_.load()) >= static_cast<int32_t>(Capacity))
                return false;
        } while (!writeCounter_.compare_exchange_weak(w, w + 1));

        auto& state = states_[w % Capacity];
        for (uint8_t expected = Empty; !state.compare_exchange_weak(expected, Writing);
             expected = Empty)
            pause();
        slots_[w % Capacity] = std::move(request);
        state.store(Full, std::memory_order_release);
        return true;
    }

    /// One request, or nothing when the ring is empty.
    std::optional<T> pop() noexcept
    {
        uint32_t r = readCounter_.load();
        do
        {
            if (static_cast<int32_t>(writeCounter_.load() - r) <= 0)
                return std::nullopt;
        } while (!readCounter_.compare_exchange_weak(r, r + 1));

        auto& state = states_[r % Capacity];
        for (uint8_t expected = Full; !state.compare_exchange_weak(expected, Reading);
             expected = Full)
            pause();
        std::optional<T> request{std::move(slots_[r % Capacity])};
        slots_[r % Capacity] = T{};
        state.store(Empty, std::memory_order_release);
        return request;
    }

  private:
    enum : uint8_t
    {
        Empty = 0,
        Writing = 1,
        Full = 2,
        Reading = 3
    };

    static void pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    alignas(64) std::atomic<uint32_t> writeCounter_{0};
    alignas(64) std::atomic<uint32_t> readCounter_{0};
    alignas(64) std::array<std::atomic<uint8_t>, Capacity> states_{};
    std::array<T, Capacity> slots_{};
};
} // namespace sfz
