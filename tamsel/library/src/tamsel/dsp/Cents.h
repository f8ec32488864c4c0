/*
 * centsToRatio: the frequency ratio of an interval in cents (1200 to the octave). Pure; used by
 * the voices for pitch, detune and filter-cutoff offsets.
 */
#pragma once

#include <cmath>

namespace sfz
{
inline float centsToRatio(float cents) noexcept
{
    return std::exp2(cents * (1.0f / 1200.0f));
}
} // namespace sfz
