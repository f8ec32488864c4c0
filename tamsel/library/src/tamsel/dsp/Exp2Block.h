/*
 * exp2Block: std::exp2 of a block of floats, each result the bits the library's exp2f gives.
 *
 * Where the processor has AVX2 and FMA, four values at a time go through the steps of the
 * library's own form for such processors (a 32-entry table of powers of two and a polynomial of
 * degree 3 in double precision, with the same fused multiply-adds, rounded once to float);
 * values of magnitude 128 or more, and not-a-number, go through the library itself. When the
 * library loads, the vector form is checked against the library's exp2f over a spread of values
 * and used only if every one agrees to the bit; elsewhere the library works out every value.
 * Pure and allocation-free; any thread.
 *
 * powOfBase4: std::pow of a base taken to many exponents (a filter's glide takes its cutoff
 * ratio to a power at every step of a block), each result the bits of the library's powf. The
 * library's powf works out the base's logarithm and then the power of two of its product with
 * the exponent; with the vector form in use, the logarithm (the library's steps: a 16-entry
 * table and a polynomial, with the same fused multiply-adds) is worked out once per base
 * (powBaseOf) and the powers of two four exponents at a time. It is checked against the library
 * when the library loads, like the power of two; bases and exponents off the library's quick
 * path (not positive and normal, an exponent of zero or not finite, a power beyond 2^+-126) go
 * through the library itself.
 *
 * Exp2BlockCache: exp2Block with the last blocks of exponents kept with their powers, for the
 * voices of a chord whose speeds follow one pitch modulation.
 */
#pragma once

#include "tamsel/dsp/MissedBlockKeeping.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace sfz
{
/// y[i] := std::exp2(x[i]) for every i below both sizes (`y` may be `x`).
void exp2Block(std::span<const float> x, std::span<float> y) noexcept;
/// Whether the vector form is in use (the processor has it and it agreed with the library).
bool exp2BlockUsesVectors() noexcept;

/// A base for powOfBase4: the base, and its logarithm in the library's steps when `quick`.
struct PowBase
{
    float base{1.0f};
    double log2{0.0};
    bool quick{false};
};
PowBase powBaseOf(float base) noexcept;
/// out[i] := std::pow(base.base, t[i]) for i below 4.
void powOfBase4(const PowBase& base, const float t[], float out[]) noexcept;
/// Whether powOfBase4 uses the vector form.
bool powOfBaseUsesVectors() noexcept;

/// The last blocks of exponents that went through it and their powers of two: the voices of a
/// chord under one pitch LFO ask for the same exponents block after block, and a block of the
/// same exponents (to the bit) takes a copy of the powers. It keeps `numBlocks` blocks (the
/// layers of a chord under different modulations, taken in turn note after note); a new block
/// replaces the one kept longest. Not while a render runs: setSamplesPerBlock, which allocates.
/// One thread at a time.
class Exp2BlockCache
{
  public:
    static constexpr std::size_t numBlocks = 4;

    void setSamplesPerBlock(std::size_t frames);
    /// exp2Block(x, y) (`y` may be `x`), the powers copied for kept exponents.
    void exp2(std::span<const float> x, std::span<float> y) noexcept;

  private:
    struct Kept
    {
        std::vector<float> exponents;
        std::vector<float> powers;
        std::size_t frames{0}; ///< 0 while the block holds nothing
    };
    std::array<Kept, numBlocks> kept_{};
    std::size_t next_{0}; ///< the block the next one kept replaces
    MissedBlockKeeping keeping_;
};
} // namespace sfz
