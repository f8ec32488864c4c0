/*
 * nxa::voice_effects::generator::SinePlus: two sine oscillators, A and B, on a base pitch.
 * Each one's tuning is an interval in semitones above the base, or, with its harmonic quantize
 * switch on, a harmonic number; switching quantize converts the stored value between the two.
 * A tuning change glides over 20 ms; a new note starts at its tuning. Mono: the two mixed;
 * stereo: A on the left and B on the right. It generates; its input is not read.
 *
 * Floats: 0 "Base" (semitones from A440; an offset from the note while key tracked), 1 "Tune A"
 * and 2 "Tune B", 3 "Balance" (0: A alone .. 1: B alone), 4 "Level" (dB), 5 "Phase B"
 * (cycles B starts behind A). Ints: 0 "Harmonic Quantize A", 1 "Harmonic Quantize B", 2
 * "Stereo".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing (the
 * quantize conversion, which runs on edits, calls exp2 and log2).
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig, int Variant = 0>
class SinePlus : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    /// Rounds half away from zero (the sign's 0.49999997, then truncation).
    static float roundTune(float a) noexcept
    {
        return std::trunc(a + std::copysign(0.49999997f, a));
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            if (!keytrack)
                return ParamMetaData().asFrequencyInSemitones().withName("Base");
            return ParamMetaData().asSemitoneRange(-48.f, 48.f).withName("Base");
        }
        case 1:
        case 2:
        {
            const bool quantized = this->getIntParam(index - 1) != 0;
            ParamMetaData r = quantized ? ParamMetaData().withBounds(1.f, 32.f)
                                        : ParamMetaData().asSemitoneRange(-48.f, 48.f);
            if (quantized)
            {
                r.type = ParamMetaData::CONTINUOUS;
                r = r.withLinearDisplay("x", 1.f, 0.f);
                r.defaultValue = index == 1 ? 1.f : 2.f;
            }
            else
                r.defaultValue = index == 1 ? 0.f : 12.f;
            r.name = index == 1 ? "Tune A" : "Tune B";
            return r;
        }
        case 3:
        {
            auto r = ParamMetaData().asPercent().withName("Balance");
            r.defaultValue = 0.5f;
            return r;
        }
        case 4:
            return ParamMetaData().withName("Level").asDecibel(-48.f, 6.f, -6.f);
        case 5:
            return ParamMetaData().asPercent().withName("Phase B");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0 || index == 1)
            return ParamMetaData().asSwitch().withName(index == 0 ? "Harmonic Quantize A"
                                                                  : "Harmonic Quantize B");
        if (index == 2)
            return this->stereoParamMetaData();
        return ParamMetaData().withName("Error");
    }

    /// The tuning glides run at the block rate of this processor.
    void initVoiceEffect() noexcept
    {
        const float b = this->getSampleRate() / static_cast<float>(blockSize);
        for (auto& t : tune)
        {
            t.updateRate = b;
            t.updateRateInv = b > 0.f ? 1.f / b : 0.f;
        }
        phase[1] = std::clamp(this->getFloatParam(5), 0.f, 1.f);
    }
    /// Each tuning starts where it stands, without a glide.
    void setKeytrackPitchEffect(float) noexcept
    {
        for (int k = 0; k < 2; ++k)
        {
            float a = this->getFloatParam(1 + k);
            if (this->getIntParam(k) != 0)
                a = roundTune(a);
            tune[k].current = tune[k].target = a;
            tune[k].step = 0.f;
            tune[k].ramping = tune[k].started = false;
        }
    }
    /// A quantize switch converts its tuning between semitones and a harmonic number.
    void onIntParamChangedEffect(int32_t index, int32_t previous, float* floats) noexcept
    {
        if (index != 0 && index != 1)
            return;
        const bool now = this->getIntParam(index) != 0;
        if (now == (previous != 0))
            return;
        float& v = floats[index + 1];
        if (now)
            v = std::max(1.f, roundTune(std::exp2(v / 12.f)));
        else
            v = 12.f * std::log2(std::max(1.f, roundTune(v)));
    }
    float currentTune(int k) const noexcept { return tune[k].current; }

    void processStereo(const float*, const float*, float* outL, float* outR, float pitch)
    {
        if (this->getIntParam(2) <= 0)
            return renderMono(outL, outR, pitch);
        renderStereo(outL, outR, pitch);
    }
    void processMonoToMono(const float*, float* out, float pitch)
    {
        float scratch[blockSize];
        renderMono(out, scratch, pitch);
    }
    void processMonoToStereoEffect(const float*, float* outL, float* outR, float pitch)
    {
        renderStereo(outL, outR, pitch);
    }

    bool keytrack{false};

  private:
    struct Glide
    {
        float current{0.f}, target{0.f}, step{0.f};
        float updateRate{0.f}, updateRateInv{0.f};
        bool ramping{false}, started{false};

        void toward(float t) noexcept
        {
            if (!started)
            {
                started = true;
                current = target = t;
                return;
            }
            if (t != target)
            {
                target = t;
                step = (t - current) * updateRateInv / 0.02f; // 20 ms
                ramping = step != 0.f;
            }
            if (ramping)
            {
                if (std::abs(target - current) <= std::abs(step))
                {
                    current = target;
                    ramping = false;
                }
                else
                    current += step;
            }
        }
    };

    float ratio(int k) const noexcept
    {
        const float t = tune[k].current;
        if (this->getIntParam(k) != 0)
            return std::max(1.f, t);
        return this->noteToPitchRatio(t);
    }
    void advance(float pitch, float* inc) noexcept
    {
        for (int k = 0; k < 2; ++k)
        {
            float a = this->getFloatParam(1 + k);
            if (this->getIntParam(k) != 0)
                a = roundTune(a);
            tune[k].toward(a);
        }
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const float base = 440.f * this->noteToPitchRatio(this->getFloatParam(0) + kt);
        for (int k = 0; k < 2; ++k)
            inc[k] = std::min(base * ratio(k) * this->getSampleRateInv(), 0.5f);
    }
    void renderMono(float* out, float* second, float pitch) noexcept
    {
        float inc[2];
        advance(pitch, inc);
        const float bal = std::clamp(this->getFloatParam(3), 0.f, 1.f);
        const float level = this->dbToLinear(this->getFloatParam(4));
        for (int i = 0; i < blockSize; ++i)
        {
            const float a = sine(0, inc[0]), b = sine(1, inc[1]);
            out[i] = second[i] = level * ((1.f - bal) * a + bal * b);
        }
    }
    void renderStereo(float* outL, float* outR, float pitch) noexcept
    {
        float inc[2];
        advance(pitch, inc);
        const float level = this->dbToLinear(this->getFloatParam(4));
        for (int i = 0; i < blockSize; ++i)
        {
            outL[i] = level * sine(0, inc[0]);
            outR[i] = level * sine(1, inc[1]);
        }
    }
    float sine(int k, float inc) noexcept
    {
        const float y = std::sin(2.f * std::numbers::pi_v<float> * phase[k]);
        phase[k] += inc;
        phase[k] -= std::floor(phase[k]);
        return y;
    }

    Glide tune[2];
    float phase[2]{};
};
} // namespace nxa::voice_effects::generator
