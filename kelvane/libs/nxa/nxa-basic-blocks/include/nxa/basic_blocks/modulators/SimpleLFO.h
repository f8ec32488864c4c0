/*
 * nxa::basic_blocks::modulators::SimpleLFO: a block-rate waveform generator. Once per block it
 * advances its phase by 2^rate cycles per second (times a tempo ratio) and leaves the wave's
 * value at the block's end in `lastTarget`, which is all its owners read.
 *
 * Waveforms: 0 sine, 1 ramp, 2 falling ramp, 3 triangle, 4 pulse, 5 smooth (cubic) noise,
 * 6 sample and hold, 7 random trigger, 8 skewed triangle. "deform" bends the curve shapes, sets
 * the pulse width and the noise correlation; "angle" warps the sine's phase, slopes the pulse
 * edges, skews the triangle and interpolates the noise.
 *
 * The provider supplies `sampleRate` and `sampleRateInv`; the power-of-two table must be built.
 * Noise draws come from a minimal-standard generator record (`RNG`) within its symmetric range,
 * from its main state, or from its second state for display instances (which start from a fixed
 * seed so that a drawn curve is the same every time).
 *
 * Threads: whoever owns the instance; one generator record must not be shared across threads.
 * No allocation.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nxa/basic_blocks/dsp/RNG.h"
#include "nxa/basic_blocks/tables/PowerOfTwoLookup.h"

namespace nxa::basic_blocks::modulators
{
template <typename Provider, int BlockSize> class SimpleLFO
{
  public:
    enum Shape : int
    {
        SINE = 0,
        RAMP = 1,
        DOWN_RAMP = 2,
        TRI = 3,
        PULSE = 4,
        SMOOTH_NOISE = 5,
        SH_NOISE = 6,
        RANDOM_TRIGGER = 7,
        SKEWED_TRI = 8
    };

    static constexpr uint32_t displaySeed{9200909u};

    SimpleLFO(const Provider* p, dsp::RNG* source, const tables::PowerOfTwoTable* pow2) noexcept
        : provider(p), rng(source), powerTable(pow2)
    {
        // Without a generator record every draw is 0, and the refill would leave the cleared
        // noise state as it is: a voice builds four such LFOs at every note start.
        if (rng)
            restartCorrelatedNoise(0.0f);
    }

    // What every block reads and writes comes first, on one line where the owner places the
    // generator at a line's start: the rate's provider, the phase and its step, the values the
    // step was worked out from, the last value and the amplitude.
    const Provider* provider{nullptr};
    double phase{0.0};
    double increment{0.0};
    double cachedSampleRate{-1.0};
    float lastTarget{0.0f};
    float amplitude{1.0f};
    float cachedRate{-1.0e9f};
    float cachedTempoRatio{-1.0e9f};

    dsp::RNG* rng{nullptr};
    bool drawFromDisplayState{false};
    const tables::PowerOfTwoTable* powerTable{nullptr};
    bool needsNoiseRestart{false};
    float history[4]{}; // newest first
    float lastDrawn{0.0f};
    float filter1{0.0f}, filter2{0.0f};
    int randomTriggerCountdown{0};

    /// A uniform value within the generator record's symmetric range (0 without a record).
    float draw() noexcept
    {
        if (!rng)
            return 0.0f;
        std::uint32_t& s = drawFromDisplayState ? rng->secondState : rng->state;
        std::uint32_t d;
        do
        {
            s = static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * dsp::RNG::multiplier) %
                                           dsp::RNG::modulus);
            d = s - 1;
        } while (d > 2130706431u);
        const double u = static_cast<double>(d / 127u) * (1.0 / 16777216.0);
        return static_cast<float>(rng->symmetricLow + (rng->symmetricHigh - rng->symmetricLow) * u);
    }

    /// Clears phase, output, noise history and filter states.
    void reset() noexcept
    {
        phase = 0.0;
        lastTarget = 0.0f;
        std::fill(std::begin(history), std::end(history), 0.0f);
        lastDrawn = filter1 = filter2 = 0.0f;
        needsNoiseRestart = false;
        randomTriggerCountdown = 0;
    }

    /// The restart of a display instance: the noise is drawn from the fixed display seed.
    void attackForDisplay(int shape) noexcept
    {
        lastTarget = 0.0f;
        phase = 0.0;
        if (shape == SMOOTH_NOISE || shape == SH_NOISE)
        {
            needsNoiseRestart = true;
            phase = 1.000001;
        }
        if (rng)
            rng->secondState = displaySeed;
        drawFromDisplayState = true;
        for (int i = 3; i >= 0; --i)
            history[i] = draw();
        amplitude = 1.0f;
    }

    /// Refills the noise filter and history for correlation `x` (-1..1).
    void restartCorrelatedNoise(float x) noexcept
    {
        filter1 = draw();
        filter2 = draw();
        const float a = 0.8f * std::fabs(x);
        const float q = 2.0f * a - a * a;
        const float s = x > 0.0f ? -q : q;
        for (int i = 0; i < 50; ++i)
            step(q, s);
        const float norm = 1.0f / std::sqrt(1.0f - q);
        for (int round = 0; round < 20; ++round)
        {
            bool outside = false;
            for (int i = 3; i >= 0; --i)
            {
                history[i] = step(q, s) * norm;
                outside = outside || !(history[i] > -1.0f && history[i] < 1.0f);
            }
            if (!outside)
                break;
        }
        lastDrawn = history[0];
    }

    /// One block at `rate` (log2 cycles per second). In line with its wave's value: the owner's
    /// block is a few dozen instructions, which a call's spills would add to.
    [[gnu::always_inline]] void processBlock(float rate, float deform, int shape, bool reverse,
                                             float tempoRatio, float angle) noexcept
    {
        const double sr = provider ? provider->sampleRate : 1.0;
        if (rate != cachedRate || tempoRatio != cachedTempoRatio || sr != cachedSampleRate)
            takeIncrement(rate, tempoRatio, sr);
        advance(deform, shape, reverse, angle);
    }

    /// `processBlock` forward at tempo ratio 1, for an owner that knows the step was last worked
    /// out at that ratio and at the provider's present sample rate: only the rate is compared,
    /// and a moved rate takes its step as `processBlock` would.
    [[gnu::always_inline]] void processBlockAtKnownScale(float rate, float deform, int shape,
                                                         float angle) noexcept
    {
        if (rate != cachedRate)
            takeIncrement(rate, 1.0f, provider ? provider->sampleRate : 1.0);
        advance(deform, shape, false, angle);
    }

    /// The step was last worked out at tempo ratio 1 and at the provider's present sample rate:
    /// what `processBlockAtKnownScale` takes as known.
    bool lastStepAtKnownScale() const noexcept
    {
        return cachedTempoRatio == 1.0f &&
               cachedSampleRate == (provider ? provider->sampleRate : 1.0);
    }

    /// -sin(x) on [-pi, pi] by a rational approximation.
    static float negativeSine(float x) noexcept
    {
        const float x2 = x * x;
        const float num =
            x * (((479249.0f * x2 - 52785432.0f) * x2 + 1640635904.0f) * x2 - 11511340032.0f);
        const float den = ((18361.0f * x2 + 3177720.0f) * x2 + 277920704.0f) * x2 + 11511340032.0f;
        return num / den;
    }

  private:
    static constexpr float twoPi{6.28318530717958647692f};

    /// The phase's step per block for `rate` at `tempoRatio` and sample rate `sr`, kept with the
    /// values it was worked out from.
    [[gnu::always_inline]] void takeIncrement(float rate, float tempoRatio, double sr) noexcept
    {
        cachedRate = rate;
        cachedTempoRatio = tempoRatio;
        cachedSampleRate = sr;
        const double srInv = provider ? provider->sampleRateInv : 1.0;
        increment = static_cast<double>(tables::powerOfTwoFromTable(*powerTable, rate)) *
                    BlockSize * srInv * tempoRatio;
    }

    /// The block's phase step and the wave's value at its end.
    [[gnu::always_inline]] void advance(float deform, int shape, bool reverse, float angle) noexcept
    {
        phase += reverse ? -increment : increment;

        bool forwardWrap = false;
        if (phase > 1.0 || phase < 0.0)
        {
            if (shape == SMOOTH_NOISE || shape == SH_NOISE)
                drawCorrelatedNoise(deform * 0.8f);
            if (phase > 1.0)
            {
                phase -= 1.0;
                forwardWrap = true;
            }
            else
            {
                phase += 1.0;
            }
            // A rate far above the block rate leaves whole cycles in the phase.
            if (phase > 1.0 || phase < 0.0)
                phase -= std::floor(phase);
        }

        lastTarget =
            waveValue(static_cast<float>(phase), deform, shape, angle, forwardWrap) * amplitude;
    }

    float step(float q, float s) noexcept
    {
        const float w = draw();
        filter1 = w * (1.0f - q) + filter1 * s;
        filter2 = filter1 * (1.0f - q) + filter2 * s;
        return filter2;
    }

    /// Out of line for the same reason: only the noise shapes draw, once a cycle.
    [[gnu::noinline]] void drawCorrelatedNoise(float c) noexcept
    {
        if (needsNoiseRestart)
        {
            restartCorrelatedNoise(c);
            needsNoiseRestart = false;
        }
        float q = std::fabs(c) * 0.8f;
        q = 2.0f * q - q * q;
        const float s = c > 0.0f ? -q : q;
        const float value = step(q, s) / std::sqrt(1.0f - q);
        history[3] = history[2];
        history[2] = history[1];
        history[1] = history[0];
        history[0] = value;
        lastDrawn = value;
    }

    static float bend(float v, float d) noexcept
    {
        if (d == 0.0f)
            return v;
        const float h = d * 0.5f;
        v = v - h * v * v + h;
        return v - h * v * v + h;
    }

    /// A triangle's value with bend `d` at phase `p`.
    [[gnu::always_inline]] static float triangleValue(float p, float d) noexcept
    {
        // floor(t) is 0 or 1 on the phase's range (t from 0.25 to 1.25): a compare in place of
        // the library's floor, which SSE2 spells in a dozen instructions.
        float t = p + 0.25f;
        if (t >= 0.0f && t < 2.0f)
            t = t >= 1.0f ? t - 1.0f : t;
        else
            t -= std::floor(t);
        return bend(4.0f * (t > 0.5f ? 1.0f - t : t) - 1.0f, d);
    }

    [[gnu::always_inline]] float waveValue(float p, float d, int shape, float a,
                                           bool forwardWrap) noexcept
    {
        // The triangle before the table of shapes: every LFO of an imported SoundFont is one.
        if (shape == TRI)
            return triangleValue(p, d);
        return otherWaveValue(p, d, shape, a, forwardWrap);
    }

    /// The shapes other than the triangle, out of line: their library calls and spills would
    /// otherwise widen the frame of every block that inlines `processBlock`.
    [[gnu::noinline]] float otherWaveValue(float p, float d, int shape, float a,
                                           bool forwardWrap) noexcept
    {
        switch (shape)
        {
        case SINE:
        {
            float pp = p;
            if (a != 0.0f)
            {
                const float A = a * 0.9999f + 1.0f;
                if (p / A < 0.25f)
                    pp = p / A;
                else
                {
                    const float R = 0.5f / (1.0f - 0.5f * A);
                    pp = p * R + (1.0f - R * A) * 0.25f;
                    if (!(pp > 0.25f && pp <= 0.75f))
                        pp = p / A + 1.0f - 1.0f / A;
                }
            }
            return bend(negativeSine((pp - 0.5f) * twoPi), d);
        }
        case RAMP:
            return bend(2.0f * p - 1.0f, d);
        case DOWN_RAMP:
            return bend(2.0f * (1.0f - p) - 1.0f, d);
        case TRI:
            return triangleValue(p, d);
        case SKEWED_TRI:
        {
            const float P = 0.5f * a + 0.5f;
            float y;
            if (p < P)
                y = p / P;
            else
                y = P >= 1.0f ? p : 1.0f - (p - P) / (1.0f - P);
            return bend(2.0f * y - 1.0f, d);
        }
        case PULSE:
        {
            const float W = (d + 1.0f) * 0.5f;
            if (a == 0.0f)
                return p < W ? 1.0f : -1.0f;
            const float I = std::fabs(a) * std::min(W, 1.0f - W);
            const float H = I * 0.5f;
            auto frac = [](float x) { return x - std::floor(x); };
            float L;
            if (I > 0.0f && (p < H || p + H >= 1.0f))
                L = 2.0f * frac(p + H) / I - 1.0f;
            else if (I > 0.0f && std::fabs(p - W) < H)
                L = 1.0f - 2.0f * frac(p - (W - H)) / I;
            else
                return p < W ? 1.0f : -1.0f;
            return a > 0.0f ? L : negativeSine(-L * twoPi * 0.25f);
        }
        case SMOOTH_NOISE:
        {
            const float h1 = history[0], h2 = history[1], h3 = history[2], h4 = history[3];
            const float o = h1 - h2 - h4 + h3;
            auto m = [&](float t) { return ((o * t + (h4 - h3 - o)) * t + (h2 - h4)) * t + h3; };
            if (a < 0.0f)
                return (1.0f + a) * m(p) - a * m(std::sqrt(p));
            if (a > 0.0f)
                return (1.0f - a) * m(p) + a * m(p * p * p * p);
            return m(p);
        }
        case SH_NOISE:
        {
            const float D = lastDrawn, Q = history[1];
            if (a > 0.0f)
                return (1.0f - a) * D + a * (Q + (D - Q) * p);
            if (a < 0.0f)
                return D * (1.0f + a * p);
            return D;
        }
        case RANDOM_TRIGGER:
        {
            if (forwardWrap && draw() > -d)
            {
                const double sr = provider ? provider->sampleRate : 1.0;
                randomTriggerCountdown = static_cast<int>(std::lround(0.01 * sr * 0.0625));
            }
            if (randomTriggerCountdown > 0)
            {
                --randomTriggerCountdown;
                return 1.0f;
            }
            return -1.0f;
        }
        default:
            return 0.0f;
        }
    }
};
} // namespace nxa::basic_blocks::modulators
