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
void plainReed(ReedModel& r, double* out, uint32_t count)
{
    // Order within a sample matters: the damper acts before the output is summed, while rotation,
    // renormalisation and natural decay come after it and so shape the next sample.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (r.damperActive)
        {
            r.damperCount += 1.0;
            // The count is raised first, so a ramp of length 4 uses 0.25, 0.5, 0.75 and 1, and the
            // fifth sample switches to the constant dampFactor for good. A length of 0 goes
            // straight there and is never divided by.
            if (r.damperRampDone || r.damperCount > r.damperRampLen)
            {
                r.damperRampDone = true;
                for (ReedMode& m : r.modes)
                    m.envelope *= m.dampFactor;
            }
            else
            {
                const double ramp = r.damperCount / r.damperRampLen;
                for (ReedMode& m : r.modes)
                    m.envelope *= std::exp(-m.dampRate * ramp);
            }
        }
        double o = 1.0;
        if (r.sampleIndex < r.attackLen)
        {
            o = (1.0 - std::cos(double(r.sampleIndex) * r.attackStep)) / 2.0;
            // Powers near 2 and near 1 avoid std::pow, whose rounding could differ from a plain
            // product. A window value of 0.5 becomes 0.25 by squaring and stays 0.5 at power 1.
            if (r.attackPower >= 1.999)
                o = o * o;
            else if (r.attackPower > 1.001)
                o = std::pow(o, r.attackPower);
        }
        double sample = 0.0;
        for (const ReedMode& m : r.modes)
            sample += m.amplitude * m.x * o * m.envelope;
        out[i] += sample;
        for (ReedMode& m : r.modes)
        {
            const double x = m.cosW * m.x + m.sinW * m.y;
            const double y = m.cosW * m.y - m.sinW * m.x;
            m.x = x;
            m.y = y;
        }
        // Rounding slowly changes the phasor's length, so it is scaled back to 1 at each non-zero
        // multiple of 1024. A zero phasor is left alone, as dividing by its length would give NaN.
        if (r.sampleIndex != 0 && r.sampleIndex % 1024 == 0)
            for (ReedMode& m : r.modes)
            {
                const double norm = std::sqrt(m.x * m.x + m.y * m.y);
                if (norm > 0.0)
                {
                    m.x /= norm;
                    m.y /= norm;
                }
            }
        ++r.sampleIndex;
        for (size_t k = 1; k < r.modes.size(); ++k)
            r.modes[k].envelope *= r.modes[k].decay;
        // The first mode loses more the larger it is: l = 0.5 with a coefficient of 0.1 gives 0.5
        // * 0.95 = 0.475.
        const double l = r.modes[0].envelope * r.modes[0].decay;
        r.modes[0].envelope = r.nonlinearCoeff > 0.0 ? l * (1.0 - r.nonlinearCoeff * l) : l;
    }
}

void plainNoise(AttackNoise& n, double* out, uint32_t count)
{
    const uint32_t done = std::min(count, n.noiseRemaining);
    for (uint32_t i = 0; i < done; ++i)
    {
        double fade = 1.0;
        if (n.noiseFade > 0)
        {
            // noiseFade counts down to 0: 16 gives gain 0, 8 gives 0.5, 1 gives about 0.99, and
            // after that the gain stays 1. A value above 16 would wrap the unsigned subtraction.
            fade = (1.0 - std::cos((16u - n.noiseFade) * std::numbers::pi / 16u)) / 2.0;
            --n.noiseFade;
        }
        n.noiseState = n.noiseState * 1664525u + 1013904223u;
        const double t = double(int32_t(n.noiseState)) / 2147483647.0;
        out[i] += fade * n.noiseAmp * n.noiseFilter.process(t);
        n.noiseAmp *= n.noiseDecay;
    }
    n.noiseRemaining -= done;
}

void plainVoice(PianoVoice& v, double* out, uint32_t count)
{
    // Reed and noise both add to the buffer, so it must start at zero; the pickup then needs their
    // finished sum, in sample order, as it keeps state.
    std::fill(out, out + count, 0.0);
    plainReed(v.reed, out, count);
    plainNoise(v.noise, out, count);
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
        {33, 0.3, false}, {52, 1.0, false}, {53, 0.0005, false},
        {60, 0.7, true},  {91, 0.5, false}, {96, 0.9, false},
    };
    const uint32_t blocks[] = {1, 7, 256, 1000, 333, 1500, 64};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.note));
        PianoVoice fused = PianoVoice::start(c.note, c.velocity, 44100.0, 12345, c.mlp);
        PianoVoice plain = fused;
        ReedModel reed = fused.reed, plainOnlyReed = fused.reed;
        uint32_t done = 0;
        for (uint32_t n : blocks)
        {
            // The first five blocks end at samples 1, 8, 264, 1264 and 1597, so the release comes
            // just ahead of the 1500-sample block.
            if (done >= 1500 && !fused.reed.damperActive)
            {
                fused.release();
                plain.release();
                reed.startDamper(c.note, 44100.0);
                plainOnlyReed.startDamper(c.note, 44100.0);
            }
            // The 0.5 fill shows that the reed adds to its buffer instead of overwriting it.
            std::vector<double> a(n), b(n), ra(n, 0.5), rb(n, 0.5);
            fused.render(a.data(), n);
            plainVoice(plain, b.data(), n);
            ASSERT_EQ(a, b) << "block from " << done;
            reed.render(ra.data(), n);
            plainReed(plainOnlyReed, rb.data(), n);
            ASSERT_EQ(ra, rb) << "block from " << done;
            done += n;
        }
        EXPECT_EQ(fused.noise.noiseRemaining, plain.noise.noiseRemaining);
        EXPECT_EQ(fused.reed.damperCount, plain.reed.damperCount);
        EXPECT_EQ(fused.pickup.hpOut, plain.pickup.hpOut);
    }
}

} // namespace
} // namespace varnolo
