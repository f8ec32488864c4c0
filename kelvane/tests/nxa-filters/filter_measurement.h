// Runs a four-lane filter unit the way its owner does (coefficients once per 16-sample block,
// the kernel once per sample, coefficients handed back after the block) and measures it.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/filters/FilterUnit.h"

namespace nxa::filters::test
{
constexpr float sampleRate = 48000.0f;

inline float semitonesFor(float hz)
{
    return 12.0f * std::log2(hz / 440.0f);
}

/// A unit at 48 kHz with four active lanes and no model yet.
inline void setUpUnit(FourLaneFilter& unit)
{
    unit.sampleRate = sampleRate;
    unit.sampleRateReciprocal = 1.0 / sampleRate;
    for (int lane = 0; lane < 4; ++lane)
    {
        unit.laneActive[lane] = 1;
        unit.makers[lane].sampleRate = sampleRate;
        unit.makers[lane].sampleRateReciprocal = 1.0f / sampleRate;
    }
}

struct Controls
{
    float cutoff;
    float resonance;
    std::uint32_t type;
    std::uint32_t subType;
    float extra{0.0f};
};

/// Steady-state gain in dB of a sine of `hz` and `amplitude` through `kernel`; NaN when the
/// output stops being finite.
inline float gainDb(FourLaneFilter& unit, FilterUnitKernel kernel, const Controls& c, float hz,
                    double amplitude = 0.25)
{
    double inEnergy = 0;
    double outEnergy = 0;
    const int blocks = 6000;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& maker : unit.makers)
            maker.computeCoefficients(c.cutoff, c.resonance, c.type, c.subType, c.extra);
        LaneCoefficients::copyToUnitState(unit);
        for (int i = 0; i < 16; ++i)
        {
            const int n = b * 16 + i;
            const auto x = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * hz * n / sampleRate));
            alignas(16) float y[4];
            _mm_store_ps(y, kernel(unit.state, _mm_set1_ps(x)));
            if (!std::isfinite(y[0]))
                return NAN;
            if (b >= blocks / 2)
            {
                inEnergy += static_cast<double>(x) * x;
                outEnergy += static_cast<double>(y[0]) * y[0];
            }
        }
        unit.copyCoefficientsBackToMakers();
    }
    return static_cast<float>(10.0 * std::log10(std::max(outEnergy, 1e-30) / inEnergy));
}
} // namespace nxa::filters::test
