/*
 * klvn::modulation::modulators::Phasors: the four tempo-locked ramps of a group or voice. Each
 * runs c = (denominator / 4 / numerator) * division factor cycles per beat from the song
 * position ("sp") or from the owner's start ("vp"); rising ramps are in [0, 1), falling ones in
 * (-1, 0]. A stored phase above 0.99 selects the random phase drawn at the owner's start.
 *
 * Threads: audio thread only.
 */
#pragma once

#include <array>

#include "modulation/ModulatorStorage.h"
#include "modulation/modulators/ModulatorSupport.h"
#include "nxa/basic_blocks/dsp/RNG.h"

namespace klvn::modulation::modulators
{
struct Phasors
{
    static constexpr int count{MiscSourceStorage::phasorCount};

    std::array<float, count> values{};
    double startPositionBeats{0.0};
    std::array<float, count> randomPhases{};

    /// At the owner's start: remembers the song position and draws the four random phases.
    void start(const TransportState& transport, nxa::basic_blocks::dsp::RNG& rng) noexcept;
    /// Once per block: recomputes the four values.
    void updatePhasors(const TransportState& transport,
                       const std::array<PhasorStorage, count>& settings) noexcept;
};
} // namespace klvn::modulation::modulators
