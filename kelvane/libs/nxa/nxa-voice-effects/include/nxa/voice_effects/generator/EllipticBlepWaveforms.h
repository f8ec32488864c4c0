/*
 * nxa::voice_effects::generator::EllipticBlepWaveforms: a band-limited analog-style oscillator
 * (saw, pulse, triangle or sine; the steps of saw and pulse smoothed by polynomial band-limited
 * steps) with up to seven detuned unison voices spread across the stereo field. It generates;
 * its input is not read.
 *
 * Floats: 0 "Tune" (semitones from A440; an offset from the note while key tracked), 1
 * "Detune" (the unison spread, up to a semitone), 2 "Pulse Width", 3 "Level" (dB), 4 "Spread"
 * (stereo width of the unison), 5 "Drift" (slow random pitch wander, up to 10 cents), 6 "Sub"
 * (level of a square an octave down). Ints: 0 "Wave", 1 "Unison Count" (1..7), 2 "Extend
 * Unison" (doubles the spread), 3 "Stereo", 4 "Randomize Phase".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig>
class EllipticBlepWaveforms : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int maxVoices{7};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            if (!keytrack)
                return ParamMetaData().asFrequencyInSemitones().withName("Tune");
            auto r = ParamMetaData().asSemitoneRange(-48.f, 48.f).withName("Tune");
            return r;
        }
        case 1:
        {
            auto r = ParamMetaData().asPercent().withName("Detune");
            r.defaultValue = 0.2f;
            return r;
        }
        case 2:
        {
            auto r = ParamMetaData().asPercent().withName("Pulse Width");
            r.defaultValue = 0.5f;
            return r;
        }
        case 3:
            return ParamMetaData().withName("Level").asDecibel(-48.f, 6.f, -6.f);
        case 4:
        {
            auto r = ParamMetaData().asPercent().withName("Spread");
            r.defaultValue = 0.5f;
            return r;
        }
        case 5:
            return ParamMetaData().asPercent().withName("Drift");
        case 6:
            return ParamMetaData().asPercent().withName("Sub");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        switch (index)
        {
        case 0:
            return ParamMetaData()
                .withDiscreteValueMap({{0, "Saw"}, {1, "Pulse"}, {2, "Triangle"}, {3, "Sine"}},
                                      true)
                .withName("Wave");
        case 1:
        {
            auto r = ParamMetaData().withBounds(1.f, 7.f).withName("Unison Count");
            r.type = ParamMetaData::INTEGER;
            r.defaultValue = 1.f;
            return r;
        }
        case 2:
            return ParamMetaData().asSwitch().withName("Extend Unison");
        case 3:
            return this->stereoParamMetaData();
        case 4:
            return ParamMetaData().asSwitch().withName("Randomize Phase");
        default:
            return ParamMetaData().withName("Error");
        }
    }

    void initVoiceEffect() noexcept
    {
        const bool randomize = this->getIntParam(4) > 0;
        for (int v = 0; v < maxVoices; ++v)
        {
            phase[v] = randomize ? rng.unipolar() : 0.f;
            tri[v] = 0.f;
        }
        subPhase = 0.f;
        drift = 0.f;
        frequenciesValid = false;
    }
    /// Makes the next block recompute the voices' frequencies.
    void invalidateFrequencies() noexcept { frequenciesValid = false; }

    void processStereo(const float*, const float*, float* outL, float* outR, float pitch)
    {
        render(outL, outR, pitch);
    }
    void processMonoToMono(const float*, float* out, float pitch)
    {
        frequenciesValid = false;
        render(out, nullptr, pitch);
    }

    bool keytrack{false};

  private:
    static float blep(float t, float dt) noexcept
    {
        if (t < dt)
        {
            t /= dt;
            return t + t - t * t - 1.f;
        }
        if (t > 1.f - dt)
        {
            t = (t - 1.f) / dt;
            return t * t + t + t + 1.f;
        }
        return 0.f;
    }
    void updateFrequencies(float pitch) noexcept
    {
        const int count = voices();
        if (frequenciesValid && pitch == storedPitch && count == storedCount)
            return;
        storedPitch = pitch;
        storedCount = count;
        frequenciesValid = true;
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const float spread =
            std::clamp(this->getFloatParam(1), 0.f, 1.f) * (this->getIntParam(2) > 0 ? 2.f : 1.f);
        for (int v = 0; v < count; ++v)
        {
            const float pos = count > 1 ? 2.f * v / (count - 1) - 1.f : 0.f;
            const float hz =
                440.f * this->noteToPitchRatio(this->getFloatParam(0) + kt + pos * spread + drift);
            dt[v] = std::clamp(hz * this->getSampleRateInv(), 0.f, 0.45f);
            pan[v] = pos;
        }
    }
    int voices() const noexcept { return std::clamp<int>(this->getIntParam(1), 1, maxVoices); }
    void render(float* outL, float* outR, float pitch) noexcept
    {
        const float driftAmount = std::clamp(this->getFloatParam(5), 0.f, 1.f) * 0.1f;
        if (driftAmount > 0.f)
        {
            drift += 0.05f * (rng.bipolar() * driftAmount - drift);
            frequenciesValid = false;
        }
        updateFrequencies(pitch);
        const int count = voices();
        const int wave = std::clamp<int>(this->getIntParam(0), 0, 3);
        const float width = std::clamp(this->getFloatParam(2), 0.05f, 0.95f);
        const float level = this->dbToLinear(this->getFloatParam(3)) / std::sqrt(float(count));
        const float sub = std::clamp(this->getFloatParam(6), 0.f, 1.f);
        const bool stereo = outR && this->getIntParam(3) > 0;
        const float spread = std::clamp(this->getFloatParam(4), 0.f, 1.f);
        for (int i = 0; i < blockSize; ++i)
        {
            float l = 0.f, r = 0.f;
            for (int v = 0; v < count; ++v)
            {
                const float d = dt[v];
                float p = phase[v];
                float y;
                switch (wave)
                {
                case 1:
                case 2:
                {
                    float q = p + (1.f - width);
                    q -= std::floor(q);
                    y = (p < width ? 1.f : -1.f) + blep(p, d) - blep(q, d);
                    if (wave == 2) // the pulse integrated: a triangle
                    {
                        tri[v] = tri[v] * 0.999f + 4.f * d * y;
                        y = tri[v];
                    }
                    break;
                }
                case 3:
                    y = std::sin(2.f * std::numbers::pi_v<float> * p);
                    break;
                default:
                    y = 2.f * p - 1.f - blep(p, d);
                }
                p += d;
                phase[v] = p - std::floor(p);
                const float g = stereo ? 0.5f * (1.f + pan[v] * spread) : 0.5f;
                l += y * (stereo ? 2.f * (1.f - g) : 1.f);
                r += y * (stereo ? 2.f * g : 1.f);
            }
            float s = 0.f;
            if (sub > 0.f)
            {
                s = sub * (subPhase < 0.5f ? 1.f : -1.f);
                subPhase += 0.5f * dt[count / 2];
                subPhase -= std::floor(subPhase);
            }
            outL[i] = (l + s) * level;
            if (outR)
                outR[i] = ((stereo ? r : l) + s) * level;
        }
    }

    core::EffectRandom rng;
    float phase[maxVoices]{}, dt[maxVoices]{}, pan[maxVoices]{}, tri[maxVoices]{};
    float subPhase{0.f}, drift{0.f}, storedPitch{0.f};
    int storedCount{0};
    bool frequenciesValid{false};
};
} // namespace nxa::voice_effects::generator
