/*
 * Normalisation gains of a zone's variants in two steps: measuring reads whole samples, so it
 * runs on the serialization thread; writing the gains is a few stores, made in an audio half.
 * Defined in engine/ZoneRender.cpp beside `Zone::normalizeVariants`, which does both at once.
 */
#pragma once

#include <array>
#include <cstdint>

#include "engine/Zone.h"

namespace klvn::engine
{
struct VariantNormalization
{
    /// 1 / peak or 1 / RMS of slot i's sample where `measured[i]`.
    std::array<float, Zone::maxVariantsPerZone> gain{};
    std::array<bool, Zone::maxVariantsPerZone> measured{};
    /// Active slots with a silent sample: their gain stays as it was.
    std::int32_t leftAsTheyWere{0};
};

/// The gains of `variant` (all 16 when negative): active variants that hold a sample with frames.
/// Serialization thread (or any thread that owns the zone); reads the samples.
VariantNormalization measureVariantNormalization(const Zone& zone, bool usePeak,
                                                 std::int32_t variant) noexcept;
/// Writes the measured gains into the zone's variants. Audio thread: no allocation.
void applyVariantNormalization(Zone& zone, const VariantNormalization& gains) noexcept;
} // namespace klvn::engine
