#pragma once
// The glide of a lane's coefficient maker towards a raw set, shared by the maker's own
// functions and the coefficient design, which takes it in line after the sets it designs.
#include <bit>
#include <cstdint>

#include "nxa/filters/FilterUnit.h"

namespace nxa::filters
{
namespace
{
// LaneCoefficients::smoothTowards on `m`; with `Compare`, true when it left the targets, the
// increments and the first-run flag bit for bit as they were (as a byte compare of the maker
// before and after would tell).
template <bool Compare> bool smoothMaker(LaneCoefficients& m, const float raw[8]) noexcept
{
    for (int k = 0; k < 8; ++k)
        m.lastRequested[k] = raw[k];
    if (m.firstRun)
    {
        for (int k = 0; k < 8; ++k)
        {
            m.coefficients[k] = raw[k];
            m.targets[k] = raw[k];
            m.coefficientDeltas[k] = 0.0f;
        }
        m.firstRun = false;
        return false;
    }
    std::uint32_t moved{0};
    for (int k = 0; k < 8; ++k)
    {
        const float target = 0.8f * m.targets[k] + 0.2f * raw[k];
        const float delta = (target - m.coefficients[k]) * m.blockSizeReciprocal;
        if constexpr (Compare)
            moved |= (std::bit_cast<std::uint32_t>(target) ^
                      std::bit_cast<std::uint32_t>(m.targets[k])) |
                     (std::bit_cast<std::uint32_t>(delta) ^
                      std::bit_cast<std::uint32_t>(m.coefficientDeltas[k]));
        m.targets[k] = target;
        m.coefficientDeltas[k] = delta;
    }
    return moved == 0;
}
} // namespace
} // namespace nxa::filters
