#include "nxa/filters/FilterUnit.h"

#include <bit>
#include <cstdint>

#include "LaneSmoothing.h"

namespace nxa::filters
{
namespace
{
float laneOf(FourLane v, int lane) noexcept
{
    alignas(16) float values[4];
    _mm_store_ps(values, v);
    return values[lane];
}

} // namespace

void LaneCoefficients::smoothTowards(const float raw[8]) noexcept
{
    smoothMaker<false>(*this, raw);
}

bool LaneCoefficients::smoothTowardsLastRequest() noexcept
{
    return smoothMaker<true>(*this, lastRequested);
}

namespace
{
// `v` with lane 0 replaced by `x`.
FourLane withLane0(FourLane v, float x) noexcept
{
    return _mm_move_ss(v, _mm_set_ss(x));
}

// `v` with lanes 0 and 1 replaced by `x0` and `x1`.
FourLane withLanes01(FourLane v, float x0, float x1) noexcept
{
    return _mm_shuffle_ps(_mm_unpacklo_ps(_mm_set_ss(x0), _mm_set_ss(x1)), v,
                          _MM_SHUFFLE(3, 2, 1, 0));
}

// The lanes of the unit that are active: 1 lane 0 alone (a mono filter), 2 lanes 0 and 1 alone
// (stereo or linked), 0 any other set.
int commonLaneSet(const FourLaneFilter& unit) noexcept
{
    if (unit.laneActive[2] != 0 || unit.laneActive[3] != 0 || unit.laneActive[0] == 0)
        return 0;
    return unit.laneActive[1] != 0 ? 2 : 1;
}
} // namespace

void LaneCoefficients::copyToUnitState(FourLaneFilter& unit) noexcept
{
    auto& state = unit.state;
    state.sampleRate = static_cast<float>(unit.sampleRate);
    state.sampleRateReciprocal = static_cast<float>(unit.sampleRateReciprocal);
    for (int lane = 0; lane < 4; ++lane)
    {
        state.laneActive[lane] = unit.laneActive[lane];
        state.delayLines[lane] = unit.laneDelayLines[lane];
    }
    // The active lanes take their makers' values, the others keep theirs; the common sets are
    // written into the vectors in place.
    const int set = commonLaneSet(unit);
    if (set != 0)
    {
        const auto& m0 = unit.makers[0];
        const auto& m1 = unit.makers[1];
        for (int k = 0; k < 8; ++k)
        {
            if (set == 1)
            {
                state.coefficients[k] = withLane0(state.coefficients[k], m0.coefficients[k]);
                state.coefficientDeltas[k] =
                    withLane0(state.coefficientDeltas[k], m0.coefficientDeltas[k]);
            }
            else
            {
                state.coefficients[k] =
                    withLanes01(state.coefficients[k], m0.coefficients[k], m1.coefficients[k]);
                state.coefficientDeltas[k] = withLanes01(
                    state.coefficientDeltas[k], m0.coefficientDeltas[k], m1.coefficientDeltas[k]);
            }
        }
        const auto& last = set == 2 ? m1 : m0;
        state.sampleRate = last.sampleRate;
        state.sampleRateReciprocal = last.sampleRateReciprocal;
        return;
    }
    // The vectors are taken apart once, the active lanes written, and put together again: one
    // round through memory per vector rather than one per lane and coefficient.
    alignas(16) float values[8][4], deltas[8][4];
    for (int k = 0; k < 8; ++k)
    {
        _mm_store_ps(values[k], state.coefficients[k]);
        _mm_store_ps(deltas[k], state.coefficientDeltas[k]);
    }
    for (int lane = 0; lane < 4; ++lane)
    {
        if (unit.laneActive[lane] == 0)
            continue;
        const auto& maker = unit.makers[lane];
        for (int k = 0; k < 8; ++k)
        {
            values[k][lane] = maker.coefficients[k];
            deltas[k][lane] = maker.coefficientDeltas[k];
        }
        state.sampleRate = maker.sampleRate;
        state.sampleRateReciprocal = maker.sampleRateReciprocal;
    }
    for (int k = 0; k < 8; ++k)
    {
        state.coefficients[k] = _mm_load_ps(values[k]);
        state.coefficientDeltas[k] = _mm_load_ps(deltas[k]);
    }
}

void FourLaneFilter::copyCoefficientsBackToMakers() noexcept
{
    const int set = commonLaneSet(*this);
    if (set != 0)
    {
        for (int k = 0; k < 8; ++k)
        {
            const FourLane v = state.coefficients[k];
            makers[0].coefficients[k] = _mm_cvtss_f32(v);
            if (set == 2)
                makers[1].coefficients[k] =
                    _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        }
        return;
    }
    for (int lane = 0; lane < 4; ++lane)
        if (laneActive[lane] != 0)
            for (int k = 0; k < 8; ++k)
                makers[lane].coefficients[k] = laneOf(state.coefficients[k], lane);
}
} // namespace nxa::filters
