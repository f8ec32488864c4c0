/*
 * A generator's increment through the pitch tables, as one inline body for the two ways the
 * voice compiles it: the plain x86-64 one, whose whole and fine positions come back from their
 * truncations to integers, and the one for processors with a rounding instruction
 * (`generatorIncrementThroughRounding`, in a unit of its own), whose fraction and weights wait
 * for one rounding in place of a truncation and its conversion back. The table reads still take
 * the truncations, beside the rounding. Both give the same positions, weights and product for
 * every pitch, so the increment is the same bit for bit.
 *
 * Threads: the audio thread.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/StaticTables.h"

namespace klvn::voice
{
/// The increment for `semitones` (see `generatorIncrement`). `Rounded`: the whole and fine
/// positions as doubles from the rounding toward zero (which the caller's target compiles to
/// one instruction) rather than from the integers.
template <bool Rounded>
[[gnu::always_inline]] inline std::int64_t
incrementThroughPitchTables(double semitones, double sampleRate, double outputRateInverse) noexcept
{
    auto& tables = dsp::pitchTables;
    constexpr int lastFine = dsp::PitchTables::fineSize - 2;
    // x is positive, so its truncation is its floor, as an integer or as a double.
    const double x = std::clamp(semitones + dsp::PitchTables::semitoneZero, 0.0001, 511.9999);
    const int whole = static_cast<int>(x);
    const double fine = (x - (Rounded ? std::trunc(x) : static_cast<double>(whole))) * 1000.0;
    const int f = std::min(static_cast<int>(fine), lastFine);
    // Both weights straight from `fine`: fine - f is exact, and so is (f + 1) - fine, which is
    // 1 - (fine - f) (below 1 the two are the same sum), so the one does not wait for the other.
    const double below = Rounded ? std::min(std::trunc(fine), static_cast<double>(lastFine))
                                 : static_cast<double>(f);
    const double ff = fine - below;
    const double rest = (below + 1.0) - fine;
    const double fineRatio = tables.fineUp[f] * rest + tables.fineUp[f + 1] * ff;
    const double ratio = static_cast<double>(tables.pitch[whole]) * fineRatio;
    // The scale by 2^24 is exact wherever it is taken: on the rate it leaves the pitch's chain.
    const double increment = ratio * (sampleRate * 16777216.0) * outputRateInverse;
    if (!(increment > 0.0))
        return 0;
    return static_cast<std::int64_t>(std::min(increment, 9.0e18));
}

/// `generatorIncrement` compiled for AVX2 (whose processors round in one instruction); the
/// plain one calls it when the processor has AVX2.
std::int64_t generatorIncrementThroughRounding(double semitones, double sampleRate,
                                               double outputRateInverse) noexcept;
} // namespace klvn::voice
