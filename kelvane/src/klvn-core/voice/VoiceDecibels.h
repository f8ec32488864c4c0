/*
 * The engine's decibel table as a voice reads it, and the kept conversion of a level that
 * converts again only when it moved. The form through the processor's floor
 * (`preGainThroughFloor`, and `rampPreGainThroughFloor`, which draws the pre-gain ramp's line
 * with it) compiles for AVX2 in a unit of its own, outside the voice's batched units, so that
 * its target does not change how the voice's block is compiled.
 *
 * Threads: the audio thread.
 */
#pragma once

#include <cmath>

#include "dsp/StaticTables.h"
#include "voice/ProcessorRouting.h"

namespace klvn::voice
{
// The engine's decibel table at x = db + 384, whose floor is `whole` (as an integer `index`):
// the two entries around it interpolated, wrapping at 512.
[[gnu::always_inline]] inline float dbTableAt(float x, float whole, long long index) noexcept
{
    const float t = x - whole;
    const auto i = static_cast<int>(index & (dsp::dbTableSize - 1));
    const int j = (i + 1) & (dsp::dbTableSize - 1);
    return (1.f - t) * dsp::dbTable[i] + t * dsp::dbTable[j];
}

// The gain of `decibels` by `convert`, converted again only when the level moved (`seenDb` and
// `seen` keep the last conversion; `seen` below 0 before the first).
template <float (*convert)(float) noexcept>
[[gnu::always_inline]] inline float keptGainFor(float decibels, float& seenDb, float& seen) noexcept
{
    if (seen < 0.f || !(decibels == seenDb))
    {
        seenDb = decibels;
        seen = convert(decibels);
    }
    return seen;
}

#if defined(__x86_64__) || defined(__i386__)
/// keptGainFor through the processor's floor (VoiceDecibelsAvx2.cpp): the same gain bit for
/// bit, for a processor that runs AVX2 only.
float preGainThroughFloor(float decibels, float& seenDb, float& seen) noexcept;
/// `ramp.setTarget(preGainThroughFloor(decibels, seenDb, seen), n)` in one call, the line's
/// samples the same bit for bit, for a processor that runs AVX2 only.
void rampPreGainThroughFloor(float decibels, float& seenDb, float& seen, BlockLinearRamp& ramp,
                             int n) noexcept;
#endif
} // namespace klvn::voice
