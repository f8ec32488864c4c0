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

void setLane(FourLane& v, int lane, float value) noexcept
{
    alignas(16) float values[4];
    _mm_store_ps(values, v);
    values[lane] = value;
    v = _mm_load_ps(values);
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
    for (int lane = 0; lane < 4; ++lane)
    {
        state.laneActive[lane] = unit.laneActive[lane];
        state.delayLines[lane] = unit.laneDelayLines[lane];
        if (unit.laneActive[lane] == 0)
            continue;
        const auto& maker = unit.makers[lane];
        for (int k = 0; k < 8; ++k)
        {
            setLane(state.coefficients[k], lane, maker.coefficients[k]);
            setLane(state.coefficientDeltas[k], lane, maker.coefficientDeltas[k]);
        }
        state.sampleRate = maker.sampleRate;
        state.sampleRateReciprocal = maker.sampleRateReciprocal;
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
