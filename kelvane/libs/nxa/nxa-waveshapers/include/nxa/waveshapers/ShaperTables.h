/*
 * Lookup tables of the waveshapers and the readers that interpolate them on four lanes.
 *
 * The start-up block holds rows of 1,024 entries for the shaper types 1 to 4 (tanh, a steep
 * soft clip, an asymmetric exponential curve and one sine period); entry i stands for
 * x = (i - 512) / 32. It is built once while the library loads and only read afterwards; the
 * rotary speaker reads rows 1 to 3 directly.
 *
 * The first-use tables (fuzz and trigonometric curves over x in [-1, 1]) are built by the
 * shapers themselves under a one-time initialisation, possibly on an audio thread.
 */
#pragma once

#include <cstdint>

#include "nxa/basic_blocks/dsp/FourLane.h"

namespace nxa::waveshapers
{
using nxa::basic_blocks::dsp::FourLane;

struct alignas(16) ShaperTables
{
    static constexpr int rowLength{1024};
    /// Row t belongs to shaper type t (1..4); row 0 is unused.
    float row[5][rowLength]{};
};

/// Fills rows 1 to 4 of `tables`.
void initializeTables(ShaperTables& tables) noexcept;

/// The block shared by every user in the process, built while the library loads.
const ShaperTables& startupTables() noexcept;

/// Linear interpolation around the nearest entry of a start-up row at p = scale * u + 512;
/// the index is clamped to the row, the fraction (within [-0.5, 0.5]) is not.
FourLane readRowClamped(const float* row, float scale, FourLane u) noexcept;

/// As readRowClamped, with the index taken modulo the row length (the row is one period).
FourLane readRowWrapped(const float* row, float scale, FourLane u) noexcept;

/// Linear interpolation in a table of `intervals` + 1 points over [-1, 1]; u lies in [-1, 1].
FourLane readUnitTable(const float* table, int intervals, FourLane u) noexcept;

/// One of the noise sources the fuzz tables mix in: the minimal-standard generator, started at
/// 2112 on first use and never reset.
struct FuzzNoise
{
    std::uint32_t state{2112};
    /// One draw on [lo, hi) in single precision.
    float draw(float lo, float hi) noexcept;
};
} // namespace nxa::waveshapers
