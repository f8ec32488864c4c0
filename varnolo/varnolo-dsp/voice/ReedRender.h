#pragma once
// The per-sample loop of ReedModel, shared by ReedModel::render and PianoVoice::render. The
// voice hands every displacement straight on to its attack noise and pickup inside this loop,
// so the reed's arithmetic overlaps the pickup's serial filter instead of waiting for it.
//
// Internal to the voice; audio thread, no allocation.

#include "voice/ReedModel.h"

#include <cmath>
#include <cstdint>

namespace varnolo::detail
{

// The modes of one render call in locals, one array per field. Working on locals matters: an
// output buffer of doubles could alias any member, which would force every mode field through
// memory on every sample. Each mode sees the same operations in the same order as before and
// the modes are summed in order, so the result is unchanged to the bit.
struct ReedLanes
{
    double x[kReedModeCount];
    double y[kReedModeCount];
    double cosW[kReedModeCount];
    double sinW[kReedModeCount];
    double amplitude[kReedModeCount];
    double envelope[kReedModeCount];
    double decay[kReedModeCount];
    double dampRate[kReedModeCount];
    double dampFactor[kReedModeCount];
};

inline constexpr uint64_t kReedRenormalisePeriod = 1024;

// Runs count samples of the reed, calling sink(i, displacement) for each.
template <class Sink> inline void renderReed(ReedModel& reed, uint32_t count, Sink&& sink)
{
    ReedLanes m;
    for (int k = 0; k < kReedModeCount; ++k)
    {
        const ReedMode& mode = reed.modes[size_t(k)];
        m.x[k] = mode.x;
        m.y[k] = mode.y;
        m.cosW[k] = mode.cosW;
        m.sinW[k] = mode.sinW;
        m.amplitude[k] = mode.amplitude;
        m.envelope[k] = mode.envelope;
        m.decay[k] = mode.decay;
        m.dampRate[k] = mode.dampRate;
        m.dampFactor[k] = mode.dampFactor;
    }
    uint64_t index = reed.sampleIndex;
    double damperCount = reed.damperCount;
    bool rampDone = reed.damperRampDone;
    const bool damping = reed.damperActive;
    const double rampLen = reed.damperRampLen;
    const uint64_t window = reed.attackLen;
    const double windowStep = reed.attackStep;
    const double power = reed.attackPower;
    const double nonlinear = reed.nonlinearCoeff;

    for (uint32_t i = 0; i < count; ++i)
    {
        if (damping)
        {
            damperCount += 1.0;
            if (rampDone || damperCount > rampLen)
            {
                rampDone = true;
                for (int k = 0; k < kReedModeCount; ++k)
                    m.envelope[k] *= m.dampFactor[k];
            }
            else
            {
                // The damping rate grows linearly over the ramp.
                const double ramp = damperCount / rampLen;
                for (int k = 0; k < kReedModeCount; ++k)
                    m.envelope[k] *= std::exp(-m.dampRate[k] * ramp);
            }
        }

        double o = 1.0;
        if (index < window)
        {
            o = (1.0 - std::cos(double(index) * windowStep)) / 2.0;
            if (power >= 1.999)
                o = o * o;
            else if (power > 1.001)
                o = std::pow(o, power);
        }

        double sample = 0.0;
        for (int k = 0; k < kReedModeCount; ++k)
            sample += m.amplitude[k] * m.x[k] * o * m.envelope[k];
        sink(i, sample);

        for (int k = 0; k < kReedModeCount; ++k)
        {
            const double x = m.cosW[k] * m.x[k] + m.sinW[k] * m.y[k];
            const double y = m.cosW[k] * m.y[k] - m.sinW[k] * m.x[k];
            m.x[k] = x;
            m.y[k] = y;
        }
        if (index != 0 && index % kReedRenormalisePeriod == 0)
        {
            // Rounding slowly moves the phasors off the unit circle; pull them back.
            for (int k = 0; k < kReedModeCount; ++k)
            {
                const double norm = std::sqrt(m.x[k] * m.x[k] + m.y[k] * m.y[k]);
                if (norm > 0.0)
                {
                    m.x[k] /= norm;
                    m.y[k] /= norm;
                }
            }
        }
        ++index;

        for (int k = 1; k < kReedModeCount; ++k)
            m.envelope[k] *= m.decay[k];
        // A loud fundamental decays faster at first.
        const double l = m.envelope[0] * m.decay[0];
        m.envelope[0] = nonlinear > 0.0 ? l * (1.0 - nonlinear * l) : l;
    }

    for (int k = 0; k < kReedModeCount; ++k)
    {
        ReedMode& mode = reed.modes[size_t(k)];
        mode.x = m.x[k];
        mode.y = m.y[k];
        mode.envelope = m.envelope[k];
    }
    reed.sampleIndex = index;
    reed.damperCount = damperCount;
    reed.damperRampDone = rampDone;
}

} // namespace varnolo::detail
