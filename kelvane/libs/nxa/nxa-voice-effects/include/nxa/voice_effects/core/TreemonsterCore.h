/*
 * nxa::effects_shared::TreemonsterCore: the pitch-following tone core. Per channel it counts
 * samples between upward zero crossings of a detector signal (crossings whose first
 * non-negative sample is at most the threshold, or closer than 17 samples, restart the count
 * without being taken), smooths the period, and drives a rotating sine phasor at that pitch
 * transposed by "Pitch". The output crossfades the tone shaped by the input's envelope (0)
 * against the input ring-modulated by the tone (1).
 *
 * The periods start at 100 samples, so a fresh core plays 480 Hz at 48 kHz (960 Hz at 96 kHz)
 * times the transposition until crossings are accepted.
 *
 * Threads: the owner's audio thread; nothing allocated.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"

namespace nxa::effects_shared
{
template <int N> class TreemonsterCore
{
  public:
    struct Settings
    {
        float threshold; // linear
        float speed;     // 0 .. 1
        float pitch;     // semitones of transposition
        float amount;    // ring modulation 0 .. 1
    };

    /// Back to the start phases, 100-sample periods and empty envelopes at `sampleRate`.
    void reset(float sampleRate) noexcept
    {
        amountRamp.setTargetInstantly(1.f);
        osc[0] = {0.f, -1.f};
        osc[1] = {1.f, 4.371139e-8f};
        for (int c = 0; c < 2; ++c)
        {
            rot[c] = {1.f, 0.f};
            counter[c] = 100.f;
            latest[c] = smoothed[c] = 100.f;
            first[c] = true;
            envelope[c] = 0.f;
        }
        const double sr = static_cast<double>(sampleRate);
        attack = std::pow(0.01, 1.0 / (sr * 0.005));
        release = std::pow(0.01, 1.0 / (sr * 0.5));
        rate = sampleRate;
    }

    /// One block; `detL` and `detR` are the signals whose crossings are counted.
    void processBlock(const float* inL, const float* inR, const float* detL, const float* detR,
                      float* outL, float* outR, const Settings& s) noexcept
    {
        const float n = static_cast<float>(N) * 48000.f / rate;
        if (n > 0.f)
        {
            const float sp = std::clamp(std::isfinite(s.speed) ? s.speed : 0.f, 0.f, 1.f);
            const float s4 = sp * sp * sp * sp;
            const auto c = static_cast<float>(0.9999 - 0.0999 * static_cast<double>(s4) / 128.0);
            const int repeats = std::max(1, static_cast<int>(std::ceil(std::min(n, 1e6f))));
            for (int i = 0; i < repeats; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    smoothed[ch] = smoothed[ch] * c + latest[ch] * (1.f - c);
        }
        const float r = std::exp2((std::isfinite(s.pitch) ? s.pitch : 0.f) * 0.083333336f);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto w = static_cast<float>(6.283185307179586 /
                                              static_cast<double>(std::max(smoothed[ch], 2.f)) *
                                              static_cast<double>(r));
            rot[ch] = {std::cos(w), std::sin(w)};
            const float m = std::sqrt(osc[ch].x * osc[ch].x + osc[ch].y * osc[ch].y);
            if (m > 0.f && std::isfinite(m))
                osc[ch] = {osc[ch].x / m, osc[ch].y / m};
            else
                osc[ch] = {1.f, 0.f};
        }
        const float* in[2]{inL, inR};
        const float* det[2]{detL, detR};
        float* out[2]{outL, outR};
        float tone[2][N];
        for (int k = 0; k < N; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float a = in[ch][k];
                const double coefficient = a > envelope[ch] ? attack : release;
                envelope[ch] = static_cast<float>(a + (envelope[ch] - a) * coefficient);
                if (!std::isfinite(envelope[ch]))
                    envelope[ch] = 0.f;
                const float d = det[ch][k];
                if (previous[ch] < 0.f && d >= 0.f)
                {
                    if (d > s.threshold && counter[ch] > 16.f)
                    {
                        latest[ch] = 10.f * smoothed[ch] < counter[ch] ? smoothed[ch] : counter[ch];
                        if (first[ch])
                            smoothed[ch] = counter[ch];
                        first[ch] = false;
                    }
                    counter[ch] = 0.f;
                }
                auto& o = osc[ch];
                o = {o.x * rot[ch].x - o.y * rot[ch].y, o.y * rot[ch].x + o.x * rot[ch].y};
                tone[ch][k] = o.x * envelope[ch];
                // The ring product uses the input of this sample (in and out may be the same
                // buffers, so it is taken before the output is written).
                out[ch][k] = o.x * a;
                counter[ch] += 1.f;
                previous[ch] = d;
            }
        amountRamp.setTargetSmoothed(std::clamp(s.amount, 0.f, 1.f));
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < N; ++k)
            {
                const float a = amountRamp.values[k];
                out[ch][k] = a * out[ch][k] + (1.f - a) * tone[ch][k];
            }
    }

  private:
    struct Pair
    {
        float x, y;
    };
    nxa::voice_effects::core::BlockRamp<N> amountRamp;
    Pair osc[2]{{0.f, -1.f}, {1.f, 4.371139e-8f}}, rot[2]{{1.f, 0.f}, {1.f, 0.f}};
    float counter[2]{100.f, 100.f}, previous[2]{0.f, 0.f};
    float latest[2]{100.f, 100.f}, smoothed[2]{100.f, 100.f};
    bool first[2]{true, true};
    double attack{0.0}, release{0.0};
    float envelope[2]{0.f, 0.f};
    float rate{48000.f};
};
} // namespace nxa::effects_shared
