#pragma once
// The glide of a lane's coefficient maker towards a raw set, shared by the maker's own
// functions and the coefficient design, which takes it in line after the sets it designs.
#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
namespace
{
// LaneCoefficients::smoothTowards on `m` for the raw set held in two vectors (`low` its first
// four values, `high` the last four); with `Compare`, true when it left the targets, the
// increments and the first-run flag bit for bit as they were (as a byte compare of the maker
// before and after would tell). A design hands over the set it worked out in registers, so
// that nothing reads it back from memory written piecewise a moment before. Each lane does
// the scalar glide's operations in the same order.
template <bool Compare>
bool smoothMakerLanes(LaneCoefficients& m, FourLane low, FourLane high) noexcept
{
    _mm_storeu_ps(m.lastRequested, low);
    _mm_storeu_ps(m.lastRequested + 4, high);
    if (m.firstRun)
    {
        _mm_storeu_ps(m.coefficients, low);
        _mm_storeu_ps(m.coefficients + 4, high);
        _mm_storeu_ps(m.targets, low);
        _mm_storeu_ps(m.targets + 4, high);
        _mm_storeu_ps(m.coefficientDeltas, _mm_setzero_ps());
        _mm_storeu_ps(m.coefficientDeltas + 4, _mm_setzero_ps());
        m.firstRun = false;
        return false;
    }
    const FourLane kept = _mm_set1_ps(0.8f);
    const FourLane taken = _mm_set1_ps(0.2f);
    const FourLane perFrame = _mm_set1_ps(m.blockSizeReciprocal);
    __m128i moved = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half)
    {
        const FourLane raw = half == 0 ? low : high;
        const FourLane before = _mm_loadu_ps(m.targets + 4 * half);
        const FourLane deltaBefore = _mm_loadu_ps(m.coefficientDeltas + 4 * half);
        const FourLane target = _mm_add_ps(_mm_mul_ps(kept, before), _mm_mul_ps(taken, raw));
        const FourLane delta =
            _mm_mul_ps(_mm_sub_ps(target, _mm_loadu_ps(m.coefficients + 4 * half)), perFrame);
        if constexpr (Compare)
            moved = _mm_or_si128(
                moved, _mm_or_si128(
                           _mm_xor_si128(_mm_castps_si128(target), _mm_castps_si128(before)),
                           _mm_xor_si128(_mm_castps_si128(delta), _mm_castps_si128(deltaBefore))));
        _mm_storeu_ps(m.targets + 4 * half, target);
        _mm_storeu_ps(m.coefficientDeltas + 4 * half, delta);
    }
    if constexpr (Compare)
        return _mm_movemask_epi8(_mm_cmpeq_epi32(moved, _mm_setzero_si128())) == 0xffff;
    return true;
}

// smoothMakerLanes for a raw set in memory; `raw` may be the maker's own last request (the
// glide of a block without a new one): it is read whole before the maker is written.
template <bool Compare> bool smoothMaker(LaneCoefficients& m, const float raw[8]) noexcept
{
    return smoothMakerLanes<Compare>(m, _mm_loadu_ps(raw), _mm_loadu_ps(raw + 4));
}
} // namespace
} // namespace nxa::filters
