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
 */
#pragma once

#include <span>

namespace sfz
{
/// y[i] := std::exp2(x[i]) for every i below both sizes (`y` may be `x`).
void exp2Block(std::span<const float> x, std::span<float> y) noexcept;
/// Whether the vector form is in use (the processor has it and it agreed with the library).
bool exp2BlockUsesVectors() noexcept;
} // namespace sfz
