/*
 * Computes each ramp directly from the song position, not by adding increments, so it follows a
 * jump of the transport and gathers no drift. The start call must come first, because it supplies
 * the origin and the random phases that the per-block update may use.
 */
#include "modulation/modulators/Phasors.h"

#include <cmath>

namespace klvn::modulation::modulators
{
namespace
{
double divisionFactor(PhasorStorage::Division d) noexcept
{
    switch (d)
    {
    case PhasorStorage::Division::t:
        return 1.5;
    case PhasorStorage::Division::d:
        return 2.0 / 3.0;
    case PhasorStorage::Division::op:
        return 4.0;
    default:
        return 1.0;
    }
}
} // namespace

void Phasors::start(const TransportState& transport, nxa::basic_blocks::dsp::RNG& rng) noexcept
{
    startPositionBeats = transport.songPositionBeats;
    for (auto& r : randomPhases)
        r = rng.unipolar();
}

void Phasors::updatePhasors(const TransportState& transport,
                            const std::array<PhasorStorage, count>& settings) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto& s = settings[i];
        // A zero numerator would divide by zero: such a phasor holds its value.
        if (s.numerator == 0)
            continue;
        // Cycles per beat: 3 over 4 gives 4 * 0.25 / 3 = 1/3, one cycle in three beats, and
        // division t raises that to 1/2.
        const double c = s.denominator * 0.25 / s.numerator * divisionFactor(s.division);
        double p = transport.songPositionBeats;
        if (s.syncMode == PhasorStorage::SyncMode::vp)
            p -= startPositionBeats;
        const double f = s.phase > 0.99f ? randomPhases[i] : s.phase;
        if (s.direction == PhasorStorage::Direction::a)
        {
            // The phase is added before scaling, so it shifts by beats: with c = 2, a phase of
            // 0.25 moves the ramp half a cycle.
            const double x = c * (p + f);
            values[i] = static_cast<float>(x - std::floor(x));
        }
        else if (s.direction == PhasorStorage::Direction::d)
        {
            const double x = c * (p - f);
            // For x = 2.25 this gives -0.75, and a whole x gives 0.
            values[i] = static_cast<float>(x - std::ceil(x));
        }
    }
}
} // namespace klvn::modulation::modulators
