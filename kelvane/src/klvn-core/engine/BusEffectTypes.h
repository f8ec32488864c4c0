/*
 * The builder of each bus-effect type the sampler ships (engine/BusEffectTypes.cpp); a test may
 * put its own in front of one with `registerBusEffectFactory`.
 */
#pragma once

#include "engine/BusEffect.h"

namespace klvn::engine
{
/// The shipped builder of `type`; null for none, for a number outside the types and for a type
/// that is not built yet.
BusEffectFactory builtInBusEffectFactory(AvailableBusEffects type) noexcept;
} // namespace klvn::engine
