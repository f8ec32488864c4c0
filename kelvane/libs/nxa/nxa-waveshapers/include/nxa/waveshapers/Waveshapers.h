/*
 * nxa::waveshapers: a fixed vocabulary of 44 distortion curves and "Off", each a plain function
 * from a four-lane input and a four-lane drive to a four-lane output, chosen by type number.
 *
 * Some shapers are formulas, some read lookup tables (ShaperTables.h) and some keep per-instance
 * state in a ShaperState: DC blockers (harmonic, additive and fuzz curves and the soft
 * rectifier) and first-order antiderivative anti-aliasing (rectifiers and folders). One state
 * belongs to one effect instance; reset it when the instance is made and whenever the type
 * changes. Shapers allocate nothing and check nothing; the drive is a positive linear gain.
 *
 * Threads: a state is used by one thread at a time. The tables of the table-based types are
 * built while the library loads (`buildShaperTables`), under one-time initialisations.
 */
#pragma once

#include <cstdint>

#include "nxa/basic_blocks/dsp/FourLane.h"

namespace nxa::waveshapers
{
using nxa::basic_blocks::dsp::FourLane;

using ShaperType = std::int32_t;

constexpr ShaperType shaperTypeCount{45};

/// Display names of the types 0..44, as the editor shows them.
extern const char shaperTypeNames[shaperTypeCount][32];

struct alignas(16) ShaperState
{
    FourLane r0{};
    FourLane r1{};
    FourLane r2{};
    FourLane r3{};
    /// Set lanes have seen no input since the reset (no previous value to difference against).
    FourLane mask{};

    /// Registers to zero, every bit of the mask set.
    void reset() noexcept;
};

using ShaperFunction = FourLane (*)(ShaperState& state, const FourLane& input,
                                    const FourLane& drive);

/// The function of types 1..44; none for 0 ("Off") and for every number outside 1..44.
ShaperFunction shaperForType(ShaperType type) noexcept;

/// Builds the tables of every table-based type now (once per process; later calls only check),
/// so that no shaper builds one when it first runs on an audio thread. The library calls it
/// while it loads; effects that use the shapers call it again when they are constructed.
void buildShaperTables() noexcept;
/// Whether every table-based type's table is built.
bool shaperTablesBuilt() noexcept;

/// The curve of "Soft": clamp(u (27 + u^2) / (27 + 9 u^2), -1, 1) with the reciprocal estimate.
FourLane softClip(FourLane u) noexcept;

/// A piecewise-linear curve through points with increasing x, with its antiderivative; zero
/// below the first point and from the last point on.
struct PiecewiseLinearCurve
{
    static constexpr int maxPoints{16};
    int segments{0};
    float x[maxPoints]{};
    float y[maxPoints]{};
    float slope[maxPoints]{};
    float constant[maxPoints]{};

    /// Takes `count` points (at most maxPoints) and computes the slopes and antiderivative
    /// constants once.
    void build(const float* xs, const float* ys, int count) noexcept;
    /// The curve value and its antiderivative at u.
    void evaluate(FourLane u, FourLane& value, FourLane& antiderivative) const noexcept;
};
} // namespace nxa::waveshapers
