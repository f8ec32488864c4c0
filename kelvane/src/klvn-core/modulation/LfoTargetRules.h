/*
 * Which LFO targets a modulator slot offers for its stored shape (0 step LFO, 8 envelope LFO,
 * 9 none, any other a curve LFO): the rule each LFO target of the voice and group matrices names.
 */
#pragma once

#include <cstdint>

namespace klvn::modulation
{
enum class LfoRule : std::uint8_t
{
    any,
    notEnvelope,
    curve,
    step,
    envelope
};

constexpr bool lfoRuleHolds(LfoRule rule, std::int32_t shape) noexcept
{
    switch (rule)
    {
    case LfoRule::any:
        return true;
    case LfoRule::notEnvelope:
        return shape != 8;
    case LfoRule::curve:
        return shape != 0 && shape != 8 && shape != 9;
    case LfoRule::step:
        return shape == 0;
    case LfoRule::envelope:
        return shape == 8;
    }
    return false;
}
} // namespace klvn::modulation
