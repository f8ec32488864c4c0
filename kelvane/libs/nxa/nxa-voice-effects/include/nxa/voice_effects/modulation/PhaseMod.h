/*
 * nxa::voice_effects::modulation::PhaseMod: the input phase-modulates an internal sine carrier,
 * and only what the input adds reaches the output. The input is low-passed (unless that
 * parameter is deactivated), scaled by a depth gain, up-sampled by two through two all-pass
 * cascades, added to the carrier's phase; the carrier's own sine is subtracted, the result is
 * decimated by the half-band filter and scaled by a gain that falls as the depth rises.
 *
 * Floats: 0 "Frequency" (the carrier in semitones from A440; "Frequency Offset" from the note
 * while key tracked), 1 "Lowpass Frequency" ("Lowpass Offset"), 2 "Depth" (dB). The carrier
 * advances pi/2 times its frequency over the rate per up-sampled sample: it turns at half the
 * frequency the parameter names.
 *
 * Threads: the audio thread of the owning processor; nothing allocated, scratch on the stack.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include <nxa/basic_blocks/dsp/HalfbandFilter.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class PhaseMod : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int upBlock{2 * blockSize};
    static constexpr float pi{3.1415927f};
    static constexpr float twoPi{6.2831855f};

    PhaseMod() { keytrack = true; }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            if (!keytrack)
                return ParamMetaData()
                    .asFrequencyInSemitones()
                    .withBounds(-140.f, 70.f)
                    .withName("Frequency");
            auto r = ParamMetaData().asSemitoneRange(-128.f, 128.f);
            r.name = "Frequency Offset";
            r.shortName = "Frequency";
            r.defaultValue = -12.f;
            return r;
        }
        case 1:
        {
            ParamMetaData r;
            if (!keytrack)
            {
                r = ParamMetaData().asFrequencyInSemitones();
                r.name = "Lowpass Frequency";
                r.defaultValue = 70.f;
            }
            else
            {
                r = ParamMetaData().asSemitoneRange(-128.f, 128.f);
                r.name = "Lowpass Offset";
                r.defaultValue = 128.f;
            }
            r.shortName = "Lowpass";
            r.allowsDeactivation = true;
            return r;
        }
        case 2:
            return ParamMetaData().withName("Depth").asDecibel(-48.f, 48.f, 0.f);
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index)).asPercent();
        }
    }

    /// Clears the low-pass state only: phase, half-band states and smoothers carry on.
    void initVoiceEffect() noexcept
    {
        for (int c = 0; c < 2; ++c)
            s1[c] = s2[c] = 0.f;
    }
    /// The carrier takes the note's increment at once.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        const float inc = incrementFor(pitch);
        increment.target = increment.current = inc;
        std::fill(std::begin(increment.values), std::end(increment.values), inc);
    }
    float carrierIncrement() const noexcept { return increment.target; }
    float inputGain() const noexcept { return d1.target; }
    float outputGain() const noexcept { return d2.target; }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        run(inL, inR, outL, outR, pitch, 2);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        run(in, nullptr, out, nullptr, pitch, 1);
    }

    bool keytrack{true};

  private:
    template <int L> struct Smoothed
    {
        float target{0.f}, current{0.f};
        bool first{true};
        float values[L]{};
        void toward(float v) noexcept
        {
            if (first)
            {
                first = false;
                current = v;
            }
            for (int k = 0; k < L; ++k)
                values[k] = current + (v - current) * static_cast<float>(k + 1) / L;
            current = target = v;
        }
    };
    struct Cascade
    {
        float a[6]{};
        float x1[2][6]{}, y1[2][6]{};
        float step(int c, float x) noexcept
        {
            for (int s = 0; s < 6; ++s)
            {
                const float y = a[s] * (x - y1[c][s]) + x1[c][s];
                x1[c][s] = x;
                y1[c][s] = y;
                x = y;
            }
            return x;
        }
    };

    float incrementFor(float pitch) const noexcept
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const float hz = 440.f * this->noteToPitchRatio(this->getFloatParam(0) + kt);
        return static_cast<float>(static_cast<double>(hz) * (3.14159265358979 / 2.0) *
                                  static_cast<double>(this->getSampleRateInv()));
    }
    static float wrappedSine(float v) noexcept
    {
        float w = v + pi;
        w = w - twoPi * std::trunc(w * 0.15915494f);
        if (w < 0.f)
            w += twoPi;
        w -= pi;
        const float w2 = w * w;
        const float num =
            w * (11511340032.f + w2 * (-1640635904.f + w2 * (52785432.f - w2 * 479249.f)));
        const float den = 11511340032.f + w2 * (277920704.f + w2 * (3177720.f + w2 * 18361.f));
        return num / den;
    }
    void lowpassCoefficients(float note) noexcept
    {
        const float r = std::clamp(440.f * this->noteToPitchRatio(note) * this->getSampleRateInv(),
                                   0.f, 0.499f);
        const float w = r * pi, w2 = w * w;
        const float g = w * (((w2 - 378.f) * w2 + 17325.f) * w2 - 135135.f) /
                        (((28.f * w2 - 3150.f) * w2 + 62370.f) * w2 - 135135.f);
        target[0] = 1.f / (1.f + g * (g + 2.f));
        target[1] = g * target[0];
        target[2] = g * target[1];
    }
    void run(const float* inL, const float* inR, float* outL, float* outR, float pitch,
             int channels) noexcept
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        // 1, 2: the low-pass.
        float x[2][blockSize];
        for (int i = 0; i < blockSize; ++i)
        {
            x[0][i] = inL[i];
            x[1][i] = channels == 2 ? inR[i] : 0.f;
        }
        if (!this->getIsDeactivated(1))
        {
            lowpassCoefficients(this->getFloatParam(1) + kt);
            if (lpFirst)
            {
                lpFirst = false;
                std::copy_n(target, 3, coeff);
            }
            float delta[3];
            for (int k = 0; k < 3; ++k)
                delta[k] = (target[k] - coeff[k]) / blockSize;
            for (int i = 0; i < blockSize; ++i)
            {
                float a[3];
                for (int k = 0; k < 3; ++k)
                    a[k] = coeff[k] + static_cast<float>(i) * delta[k];
                for (int c = 0; c < 2; ++c)
                {
                    const float h = x[c][i] - s2[c];
                    const float bp = a[0] * s1[c] + a[1] * h;
                    const float lp = s2[c] + a[1] * s1[c] + a[2] * h;
                    s1[c] = 2.f * bp - s1[c];
                    s2[c] = 2.f * lp - s2[c];
                    if (!std::isfinite(s1[c]) || !std::isfinite(s2[c]))
                        s1[c] = s2[c] = 0.f;
                    x[c][i] = lp;
                }
            }
            std::copy_n(target, 3, coeff);
        }
        // 3, 4: the carrier increment and the depth gains.
        increment.toward(incrementFor(pitch));
        const float d = this->getFloatParam(2);
        const float phi = std::signbit(d) ? 1.f : 0.25f;
        d1.toward(3.1415f * this->dbToLinear(d));
        d2.toward(3.1415f * this->dbToLinear(-phi * d));
        // 5, 6: scaled and up-sampled.
        float u[2][upBlock];
        const int used = channels == 2 ? 2 : 1;
        for (int c = 0; c < 2; ++c)
            for (int m = 0; m < blockSize; ++m)
            {
                const float v = (c < used ? x[c][m] : x[0][m]) * d1.values[m];
                u[c][2 * m] = 0.5f * upA.step(c, v);
                u[c][2 * m + 1] = 0.5f * upB.step(c, v);
            }
        // 7: the carrier's phase.
        float theta[upBlock];
        theta[0] = static_cast<float>(phase + static_cast<double>(increment.values[0]));
        for (int n = 1; n < upBlock; ++n)
            theta[n] = theta[n - 1] + increment.values[n];
        phase = theta[upBlock - 1] > pi
                    ? static_cast<double>(theta[upBlock - 1]) - 2.0 * 3.14159265358979
                    : static_cast<double>(theta[upBlock - 1]);
        // A carrier that turns more than a cycle per block is wrapped back into (-pi, pi]:
        // one subtraction a block would let the phase grow, and its precision go, for good.
        if (phase > 3.14159265358979)
            phase = std::fmod(phase + 3.14159265358979, 2.0 * 3.14159265358979) - 3.14159265358979;
        if (!std::isfinite(phase))
            phase = 0.0;
        // 8: only what the input adds to the carrier (whose sine both channels share).
        float carrier[upBlock];
        for (int n = 0; n < upBlock; ++n)
            carrier[n] = wrappedSine(theta[n]);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < upBlock; ++n)
                u[c][n] = 0.5f * (wrappedSine(theta[n] + u[c][n]) - carrier[n]);
        // 9, 10: down to the block rate and scaled.
        if (channels == 2)
            down.processBlockDown2(u[0], u[1], upBlock, outL, outR);
        else
        {
            float scratch[blockSize];
            down.processBlockDown2(u[0], u[1], upBlock, outL, scratch);
        }
        for (int i = 0; i < blockSize; ++i)
        {
            outL[i] *= d2.values[i];
            if (channels == 2)
                outR[i] *= d2.values[i];
        }
    }

    Cascade upA{
        {0.036681503f, 0.274631768f, 0.561098993f, 0.769741833f, 0.892260790f, 0.962094545f}};
    Cascade upB{
        {0.136547625f, 0.423138618f, 0.677540064f, 0.839889646f, 0.931541979f, 0.987816393f}};
    nxa::basic_blocks::dsp::HalfbandFilter down;
    float s1[2]{}, s2[2]{}, coeff[3]{}, target[3]{};
    bool lpFirst{true};
    double phase{0.0};
    Smoothed<upBlock> increment;
    Smoothed<blockSize> d1, d2;
};
} // namespace nxa::voice_effects::modulation
