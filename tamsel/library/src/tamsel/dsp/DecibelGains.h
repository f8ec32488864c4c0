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

/// The last block of levels that went through it and its gains: the voices of a chord struck
/// together under one volume LFO ask for the same levels, block after block, and a block of
/// the same levels (to the bit) takes a copy of the gains. Not while a render runs:
/// setSamplesPerBlock, which allocates. One thread at a time.
class DecibelGainCache
{
  public:
    void setSamplesPerBlock(std::size_t frames);
    /// decibelsToGains (`gains` may be `decibels`), the gains copied for the last levels.
    void toGains(std::span<const float> decibels, std::span<float> gains) noexcept;

    /// The gains of the levels offset + decibels[i]: the kept block itself when it holds
    /// theirs (compared as they are summed, neither written nor copied), else `work` holding
    /// the levels' gains (the levels written there first, as toGains would take them).
    /// `stamp` names the kept block the gains equal, 0 when they equal none: two lookups with
    /// one non-zero stamp gave the same gains to the bit. `levelsName`, when not 0, names the
    /// values of `decibels` (a block that several voices read, ModMatrix::blockVersion): a
    /// lookup of the name and offset whose levels were found or kept last takes the kept block
    /// without comparing the levels again.
    const float* gainsOf(float offset, std::span<const float> decibels, std::span<float> work,
                         std::uint64_t levelsName, std::uint64_t& stamp) noexcept;

  private:
    /// Whether the kept block is that of `decibels`.
    bool holds(std::span<const float> decibels) const noexcept;
    /// Whether the kept block is that of offset + decibels[i].
    bool holdsSum(float offset, std::span<const float> decibels) const noexcept;
    /// decibelsToGains, the levels and gains kept when the keeping says so; true when kept.
    bool convert(std::span<const float> decibels, std::span<float> gains) noexcept;

    std::vector<float> decibels_;
    std::vector<float> gains_;
    std::size_t frames_{0};
    std::uint64_t stamp_{0}; ///< counts the blocks kept
    /// The name of levels that, offset by knownOffset_ (its bits), are the kept ones; 0 for none.
    std::uint64_t knownName_{0};
    std::uint32_t knownOffset_{0};
    MissedBlockKeeping keeping_;
};
} // namespace sfz
