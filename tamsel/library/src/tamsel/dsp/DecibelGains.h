/*
 * decibelsToGains: the gain of a level in dB, 10^(dB / 20), for a block of levels.
 *
 * Each gain is worked out as the voices' single gain is (std::pow(10.0f, 0.05f * dB)), but in
 * double precision by a power of two and a polynomial of degree 11, two or four levels at a
 * time, and rounded once to float: the correctly rounded value, which the library's pow gives
 * too but for the last bit in rare cases (a relative difference of at most 1.2e-7). A level
 * that is not a number gives a gain that is not a number; +inf gives +inf and -inf gives 0.
 * Pure and allocation-free; any thread.
 */
#pragma once

#include "tamsel/dsp/MissedBlockKeeping.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfz
{
/// gains[i] := 10^(0.05 x dB[i]) for every i below both sizes.
void decibelsToGains(std::span<const float> decibels, std::span<float> gains) noexcept;
/// The same for one level.
float decibelsToGain(float decibels) noexcept;

/// The last blocks of levels that went through it and their gains: the voices of a chord struck
/// together under one volume LFO ask for the same levels, block after block, and a block of
/// the same levels (to the bit) takes a copy of the gains. It keeps `numBlocks` blocks, so that
/// the layers of a chord under different levels, taken in turn note after note, each find
/// theirs; a new block replaces the one kept longest. Not while a render runs:
/// setSamplesPerBlock, which allocates. One thread at a time.
class DecibelGainCache
{
  public:
    static constexpr std::size_t numBlocks = 4;

    void setSamplesPerBlock(std::size_t frames);
    /// decibelsToGains (`gains` may be `decibels`), the gains copied for kept levels.
    void toGains(std::span<const float> decibels, std::span<float> gains) noexcept;

    /// The gains of the levels offset + decibels[i]: a kept block itself when it holds
    /// theirs (compared as they are summed, neither written nor copied), else `work` holding
    /// the levels' gains (the levels written there first, as toGains would take them).
    /// `stamp` names the kept block the gains equal, 0 when they equal none: two lookups with
    /// one non-zero stamp gave the same gains to the bit. `levelsName`, when not 0, names the
    /// values of `decibels` (a block that several voices read, ModMatrix::blockVersion): a
    /// lookup of the name and offset whose levels a kept block was found or kept for last takes
    /// that block without comparing the levels again.
    const float* gainsOf(float offset, std::span<const float> decibels, std::span<float> work,
                         std::uint64_t levelsName, std::uint64_t& stamp) noexcept;

  private:
    struct Kept
    {
        std::vector<float> decibels;
        std::vector<float> gains;
        std::size_t frames{0}; ///< 0 while the block holds nothing
        std::uint64_t stamp{0};
        /// The name of levels that, offset by knownOffset (its bits), are the kept ones; 0 for
        /// none.
        std::uint64_t knownName{0};
        std::uint32_t knownOffset{0};
        /// Whether the kept levels are `decibels`.
        bool holds(std::span<const float> decibels) const noexcept;
        /// Whether the kept levels are offset + decibels[i].
        bool holdsSum(float offset, std::span<const float> decibels) const noexcept;
    };
    /// decibelsToGains, the levels and gains kept when the keeping says so: the kept block, or
    /// null.
    Kept* convert(std::span<const float> decibels, std::span<float> gains) noexcept;

    std::array<Kept, numBlocks> kept_{};
    std::size_t next_{0};    ///< the block the next one kept replaces
    std::uint64_t stamp_{0}; ///< counts the blocks kept
    MissedBlockKeeping keeping_;
};
} // namespace sfz
