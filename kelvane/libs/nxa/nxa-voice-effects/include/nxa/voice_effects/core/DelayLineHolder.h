/*
 * nxa::voice_effects::core::DelayLineHolder: the effect member through which an effect holds one
 * delay line (a SincDelayLine or QuadDelayLine) of one of nine sizes, 2^12 .. 2^20 samples,
 * lent by the host's memory pool. The line record lives inside the pool block; preparing a size
 * takes a block when none of that size is held and always clears the line, returning gives the
 * block back. Every routine on a line is instantiated once per size with the ring length a
 * constant; `visit` picks the instance from the size id held.
 *
 * Without a block (a processor that only describes a slot, or an exhausted pool) the holder is
 * empty: `visit` does nothing and the effect plays silence.
 *
 * Threads: the owning effect's; the pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <nxa/basic_blocks/dsp/QuadDelayLine.h>
#include <nxa/basic_blocks/dsp/SincDelayLine.h>

namespace nxa::voice_effects::core
{
inline constexpr int smallestDelaySizeId{12};
inline constexpr int largestDelaySizeId{20};

/// The size id whose ring covers `maxMilliseconds` at `sampleRate`: the smallest n with
/// 2^n >= rate * ms / 1000, held within 12..20.
inline int delayLineSizeId(double sampleRate, float maxMilliseconds) noexcept
{
    const double x = static_cast<double>(static_cast<float>(sampleRate) * maxMilliseconds) * 0.001;
    int n = 1;
    while (n < largestDelaySizeId && static_cast<double>(std::uint64_t{1} << n) < x)
        ++n;
    return n < smallestDelaySizeId ? smallestDelaySizeId : n;
}

template <template <int> class Line> struct DelayLineHolder
{
    template <int n> using LineOf = Line<(1 << n)>;

    std::byte* block{nullptr};
    int sizeId{0}; // 0: no line held

    template <int n> static constexpr std::uint64_t bytes() noexcept { return sizeof(LineOf<n>); }
    static std::uint64_t bytesFor(int n) noexcept
    {
        std::uint64_t r = 0;
        forSize(n, [&]<int k>() { r = bytes<k>(); });
        return r;
    }

    /// Reserves the sizes that `maxMilliseconds` needs at the usual engine rates, plain and
    /// doubled (48 and 96 kHz), before the rate is known: a processor built to describe a slot
    /// leaves the pool ready for the voices that then play it.
    template <typename Config, typename Owner>
    static void reserveUsualSizes(Owner* owner, float maxMilliseconds)
    {
        for (const double rate : {48000.0, 96000.0})
            Config::preReservePool(owner, bytesFor(delayLineSizeId(rate, maxMilliseconds)));
    }

    /// Gives back a line of another size, then holds a cleared line of size id n. `setUp` places
    /// the record in a fresh block (the fields after the ring). A plain processor also reserves
    /// the size its oversampled twin takes at twice the rate (`twinSizeId`, one size up unless
    /// given), so that the twin finds its block without the pool growing. Without `clearLine`
    /// the line is left as it was, for an owner that clears it as its reads reach it.
    template <typename Config, typename Owner, typename SetUp>
    void prepare(Owner* owner, int n, SetUp&& setUp, int twinSizeId = 0,
                 bool clearLine = true) noexcept
    {
        if (block && sizeId != n)
            release<Config>(owner);
        if constexpr (Config::oversamplingFactor == 1)
        {
            const int twin = twinSizeId ? twinSizeId : std::min(n + 1, largestDelaySizeId);
            Config::preReservePool(owner, bytesFor(twin));
        }
        if (!block)
        {
            Config::preReservePool(owner, bytesFor(n));
            block = Config::checkoutBlock(owner, bytesFor(n));
            if (!block)
                return;
            sizeId = n;
            visit([&](auto& line) { setUp(line); });
        }
        if (clearLine)
            visit([](auto& line) { line.clear(); });
    }

    template <typename Config, typename Owner> void release(Owner* owner) noexcept
    {
        if (block)
            Config::returnBlock(owner, block, bytesFor(sizeId));
        block = nullptr;
        sizeId = 0;
    }

    /// Runs `f` on the line held, as its own size's type; nothing without a line.
    template <typename F> void visit(F&& f) noexcept
    {
        if (!block)
            return;
        forSize(sizeId, [&]<int k>() { f(*reinterpret_cast<LineOf<k>*>(block)); });
    }

    /// The line held as `L` when it is of L's size; null otherwise.
    template <typename L> L* as() noexcept
    {
        return block && (1 << sizeId) == L::length ? reinterpret_cast<L*>(block) : nullptr;
    }

  private:
    template <typename F> static void forSize(int n, F&& f) noexcept
    {
        switch (n)
        {
        case 12:
            f.template operator()<12>();
            break;
        case 13:
            f.template operator()<13>();
            break;
        case 14:
            f.template operator()<14>();
            break;
        case 15:
            f.template operator()<15>();
            break;
        case 16:
            f.template operator()<16>();
            break;
        case 17:
            f.template operator()<17>();
            break;
        case 18:
            f.template operator()<18>();
            break;
        case 19:
            f.template operator()<19>();
            break;
        case 20:
            f.template operator()<20>();
            break;
        default:
            break;
        }
    }
};
} // namespace nxa::voice_effects::core
