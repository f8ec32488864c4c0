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
    double cos_w[kReedModeCount];
    double sin_w[kReedModeCount];
    double amplitude[kReedModeCount];
    double envelope[kReedModeCount];
    double decay[kReedModeCount];
    double damp_rate[kReedModeCount];
    double damp_factor[kReedModeCount];
};

inline constexpr uint64_t kReedRenormalisePeriod = 1024;

// Runs count samples of the reed, calling sink(i, displacement) for each.
template <class Sink>
inline void render_reed(ReedModel& reed, uint32_t count, Sink&& sink)
{
    ReedLanes m;
    for (int k = 0; k < kReedModeCount; ++k)
    {
        const ReedMode& mode = reed.modes[size_t(k)];
        m.x[k] = mode.x;
        m.y[k] = mode.y;
        m.cos_w[k] = mode.cos_w;
        m.sin_w[k] = mode.sin_w;
        m.amplitude[k] = mode.amplitude;
        m.envelope[k] = mode.envelope;
        m.decay[k] = mode.decay;
        m.damp_rate[k] = mode.damp_rate;
        m.damp_factor[k] = mode.damp_factor;
    }
    uint64_t index = reed.sample_index;
    double damper_count = reed.damper_count;
    bool ramp_done = reed.damper_ramp_done;
    const bool damping = reed.damper_active;
    const double ramp_len = reed.damper_ramp_len;
    const uint64_t window = reed.attack_len;
    const double window_step = reed.attack_step;
    const double power = reed.attack_power;
    const double nonlinear = reed.nonlinear_coeff;

    for (uint32_t i = 0; i < count; ++i)
    {
        if (damping)
        {
            damper_count += 1.0;
            if (ramp_done || damper_count > ramp_len)
            {
                ramp_done = true;
                for (int k = 0; k < kReedModeCount; ++k)
                    m.envelope[k] *= m.damp_factor[k];
            }
            else
            {
                // The damping rate grows linearly over the ramp.
                const double ramp = damper_count / ramp_len;
                for (int k = 0; k < kReedModeCount; ++k)
                    m.envelope[k] *= std::exp(-m.damp_rate[k] * ramp);
            }
        }

        double o = 1.0;
        if (index < window)
        {
            o = (1.0 - std::cos(double(index) * window_step)) / 2.0;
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
            const double x = m.cos_w[k] * m.x[k] + m.sin_w[k] * m.y[k];
            const double y = m.cos_w[k] * m.y[k] - m.sin_w[k] * m.x[k];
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
    reed.sample_index = index;
    reed.damper_count = damper_count;
    reed.damper_ramp_done = ramp_done;
}

} // namespace varnolo::detail
