// The voice's single-pass render against the plain three-pass form it replaces (reed, then the
// attack noise, then the pickup, each one sample at a time): the same samples to the bit, over
// the onset window, the noise burst, phasor renormalisation, the damper ramp and after it.

#include "voice/PianoVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace varnolo
{
namespace
{

// The reed, one sample at a time on its own fields.
void plain_reed(ReedModel& r, double* out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (r.damper_active)
        {
            r.damper_count += 1.0;
            if (r.damper_ramp_done || r.damper_count > r.damper_ramp_len)
            {
                r.damper_ramp_done = true;
                for (ReedMode& m : r.modes)
                    m.envelope *= m.damp_factor;
            }
            else
            {
                const double ramp = r.damper_count / r.damper_ramp_len;
                for (ReedMode& m : r.modes)
                    m.envelope *= std::exp(-m.damp_rate * ramp);
            }
        }
        double o = 1.0;
        if (r.sample_index < r.attack_len)
        {
            o = (1.0 - std::cos(double(r.sample_index) * r.attack_step)) / 2.0;
            if (r.attack_power >= 1.999)
                o = o * o;
            else if (r.attack_power > 1.001)
                o = std::pow(o, r.attack_power);
        }
        double sample = 0.0;
        for (const ReedMode& m : r.modes)
            sample += m.amplitude * m.x * o * m.envelope;
        out[i] += sample;
        for (ReedMode& m : r.modes)
        {
            const double x = m.cos_w * m.x + m.sin_w * m.y;
            const double y = m.cos_w * m.y - m.sin_w * m.x;
            m.x = x;
            m.y = y;
        }
        if (r.sample_index != 0 && r.sample_index % 1024 == 0)
            for (ReedMode& m : r.modes)
            {
                const double norm = std::sqrt(m.x * m.x + m.y * m.y);
                if (norm > 0.0)
                {
                    m.x /= norm;
                    m.y /= norm;
                }
            }
        ++r.sample_index;
        for (size_t k = 1; k < r.modes.size(); ++k)
            r.modes[k].envelope *= r.modes[k].decay;
        const double l = r.modes[0].envelope * r.modes[0].decay;
        r.modes[0].envelope = r.nonlinear_coeff > 0.0 ? l * (1.0 - r.nonlinear_coeff * l) : l;
    }
}

void plain_noise(AttackNoise& n, double* out, uint32_t count)
{
    const uint32_t done = std::min(count, n.noise_remaining);
    for (uint32_t i = 0; i < done; ++i)
    {
        double fade = 1.0;
        if (n.noise_fade > 0)
        {
            fade = (1.0 - std::cos((16u - n.noise_fade) * std::numbers::pi / 16u)) / 2.0;
            --n.noise_fade;
        }
        n.noise_state = n.noise_state * 1664525u + 1013904223u;
        const double t = double(int32_t(n.noise_state)) / 2147483647.0;
        out[i] += fade * n.noise_amp * n.noise_filter.process(t);
        n.noise_amp *= n.noise_decay;
    }
    n.noise_remaining -= done;
}

void plain_voice(PianoVoice& v, double* out, uint32_t count)
{
    std::fill(out, out + count, 0.0);
    plain_reed(v.reed, out, count);
    plain_noise(v.noise, out, count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = v.pickup.process(out[i]) * v.level;
}

TEST(VoiceRender, SinglePassEqualsThePlainThreePassRenderToTheBit)
{
    struct Case
    {
        uint8_t note;
        double velocity;
        bool mlp;
    };
    const Case cases[] = {
        {33, 0.3, false}, {52, 1.0, false}, {53, 0.0005, false}, {60, 0.7, true}, {91, 0.5, false}, {96, 0.9, false},
    };
    const uint32_t blocks[] = {1, 7, 256, 1000, 333, 1500, 64};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.note));
        PianoVoice fused = PianoVoice::start(c.note, c.velocity, 44100.0, 12345, c.mlp);
        PianoVoice plain = fused;
        ReedModel reed = fused.reed, plain_only_reed = fused.reed;
        uint32_t done = 0;
        for (uint32_t n : blocks)
        {
            if (done >= 1500 && !fused.reed.damper_active)
            {
                fused.release();
                plain.release();
                reed.start_damper(c.note, 44100.0);
                plain_only_reed.start_damper(c.note, 44100.0);
            }
            std::vector<double> a(n), b(n), ra(n, 0.5), rb(n, 0.5);
            fused.render(a.data(), n);
            plain_voice(plain, b.data(), n);
            ASSERT_EQ(a, b) << "block from " << done;
            reed.render(ra.data(), n);
            plain_reed(plain_only_reed, rb.data(), n);
            ASSERT_EQ(ra, rb) << "block from " << done;
            done += n;
        }
        EXPECT_EQ(fused.noise.noise_remaining, plain.noise.noise_remaining);
        EXPECT_EQ(fused.reed.damper_count, plain.reed.damper_count);
        EXPECT_EQ(fused.pickup.hp_out, plain.pickup.hp_out);
    }
}

} // namespace
} // namespace varnolo
