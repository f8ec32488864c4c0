#include "nxa/filters/FilterUnit.h"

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
    for (int k = 0; k < 8; ++k)
        lastRequested[k] = raw[k];
    if (firstRun)
    {
        for (int k = 0; k < 8; ++k)
        {
            coefficients[k] = raw[k];
            targets[k] = raw[k];
            coefficientDeltas[k] = 0.0f;
        }
        firstRun = false;
        return;
    }
    for (int k = 0; k < 8; ++k)
    {
        targets[k] = 0.8f * targets[k] + 0.2f * raw[k];
        coefficientDeltas[k] = (targets[k] - coefficients[k]) * blockSizeReciprocal;
    }
}

void LaneCoefficients::copyToUnitState(FourLaneFilter& unit) noexcept
{
    auto& state = unit.state;
    state.sampleRate = static_cast<float>(unit.sampleRate);
    state.sampleRateReciprocal = static_cast<float>(unit.sampleRateReciprocal);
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
        state.laneActive[lane] = unit.laneActive[lane];
        state.delayLines[lane] = unit.laneDelayLines[lane];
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
    for (int lane = 0; lane < 4; ++lane)
        if (laneActive[lane] != 0)
            for (int k = 0; k < 8; ++k)
                makers[lane].coefficients[k] = laneOf(state.coefficients[k], lane);
}
} // namespace nxa::filters
