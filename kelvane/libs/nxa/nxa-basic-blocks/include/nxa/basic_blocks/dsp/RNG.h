/*
 * The engine's random generator record: a minimal-standard linear congruential generator
 * (state = state * 48271 mod 2^31 - 1) with the distribution parameters its users draw with.
 *
 * One record belongs to the engine; voices, groups and processors hold a pointer to it. It is
 * not thread-safe: it is used by the thread that owns the engine's audio state at that moment
 * (the audio thread while audio runs, otherwise the serialization thread).
 *
 * The draws are written out here rather than taken from <random>'s distributions so that a
 * seeded sequence is the same with every standard library.
 */
#pragma once

#include <chrono>
#include <cstdint>

namespace nxa::basic_blocks::dsp
{
struct RNG
{
    static constexpr std::uint32_t modulus{2147483647u}; // 2^31 - 1
    static constexpr std::uint32_t multiplier{48271u};

    /// Generator state, 1 .. modulus - 1.
    std::uint32_t state{1};
    std::uint32_t secondState{9200909u};
    float symmetricLow{-1.0f}, symmetricHigh{1.0f};
    float unipolarLow{0.0f}, unipolarHigh{1.0f};
    float normalMean{0.0f}, normalDeviation{0.33333f};
    bool normalHasCached{false};
    float normalCached{0.0f};
    std::int32_t integerLow{0};
    std::int32_t integerHigh{-1}; // as unsigned: 4,294,967,295, the whole range
    double bernoulliProbability{0.5};
    std::int32_t lastField{131071};

    /// A state from `seed` reduced modulo 2^31 - 1, with 0 becoming 1.
    static constexpr std::uint32_t stateFromSeed(std::uint64_t seed) noexcept
    {
        const auto s = static_cast<std::uint32_t>(seed % modulus);
        return s == 0 ? 1u : s;
    }
    /// Seeds from the low 32 bits of the system clock in 100-nanosecond units.
    void seedFromClock() noexcept
    {
        const auto ticks = std::chrono::duration_cast<
                               std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        state = stateFromSeed(static_cast<std::uint32_t>(ticks));
    }
    void seed(std::uint64_t value) noexcept { state = stateFromSeed(value); }

    /// Advances the generator and returns the new state (1 .. 2^31 - 2).
    std::uint32_t next() noexcept
    {
        state =
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * multiplier) % modulus);
        return state;
    }
    /// A value d = state - 1 below `limit`, redrawn until one is.
    std::uint32_t nextBelow(std::uint32_t limit) noexcept
    {
        std::uint32_t d;
        do
        {
            d = next() - 1;
        } while (d >= limit);
        return d;
    }
    /// A 24-bit uniform value in [0, 1) scaled into the unipolar range (dice values).
    float unipolar() noexcept
    {
        const std::uint32_t d = nextBelow(127u << 24);
        const double u = static_cast<double>(d / 127u) * (1.0 / 16777216.0);
        return static_cast<float>(unipolarLow + (unipolarHigh - unipolarLow) * u);
    }
    /// A uniform value over the whole unsigned 32-bit range, from two accepted 30-bit draws.
    std::uint32_t fullRange() noexcept
    {
        const std::uint32_t d1 = nextBelow(1u << 30);
        const std::uint32_t d2 = nextBelow(1u << 30);
        return ((d1 % 4u) << 30) + d2;
    }
    /// A uniform integer in [low, high) (high > low); the range is assumed below 2^30.
    std::int64_t uniform(std::int64_t low, std::int64_t high) noexcept
    {
        if (high <= low + 1)
            return low;
        const auto span = static_cast<std::uint32_t>(high - low);
        // The largest multiple of span below 2^30 keeps every outcome equally likely.
        const std::uint32_t limit = (1u << 30) - ((1u << 30) % span);
        return low + static_cast<std::int64_t>(nextBelow(limit) % span);
    }
};
} // namespace nxa::basic_blocks::dsp
