/*
 * nxa::voice_effects::generator::ThreeOpPhaseMod: two sine operators and the input, in phase
 * modulation. Operator 3 and the input (high-passed at 15 Hz) modulate operator 2's phase, the
 * input also operator 3's, each operator may feed back on itself, and the output mixes the two
 * operators. Operator frequencies are 220 Hz times a ratio of 2^value on the played note while
 * key tracked (so ratio 0 on note 69 is 220 Hz), else 220 Hz times 2^(value / 12).
 *
 * Floats: 0 "Op2 Ratio" / "Op2 Freq", 1 "Op3 Ratio" / "Op3 Freq", 2 "Op3 > Op2" (radians of
 * phase), 3 "In > Op2", 4 "In > Op3", 5 "Op2 Feedback", 6 "Op3 Feedback", 7 "Op2 Level" and 8
 * "Op3 Level" (dB).
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig>
class ThreeOpPhaseMod : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        case 1:
        {
            ParamMetaData r;
            if (keytrack)
            {
                r = ParamMetaData().withBounds(-5.f, 5.f).withLinearDisplay("oct", 1.f, 0.f);
                r.name = index == 0 ? "Op2 Ratio" : "Op3 Ratio";
            }
            else
            {
                r = ParamMetaData().asSemitoneRange(-48.f, 48.f);
                r.name = index == 0 ? "Op2 Freq" : "Op3 Freq";
            }
            r.defaultValue = index == 0 ? 0.f : (keytrack ? 1.f : 12.f);
            return r;
        }
        case 2:
        case 3:
        case 4:
        {
            static constexpr const char* names[3]{"Op3 > Op2", "In > Op2", "In > Op3"};
            auto r = ParamMetaData().withBounds(0.f, 8.f).withLinearDisplay("rad", 1.f, 0.f);
            r.name = names[index - 2];
            r.defaultValue = index == 2 ? 1.f : 0.f;
            return r;
        }
        case 5:
        case 6:
            return ParamMetaData().asPercent().withName(index == 5 ? "Op2 Feedback"
                                                                   : "Op3 Feedback");
        case 7:
        case 8:
            return ParamMetaData()
                .withName(index == 7 ? "Op2 Level" : "Op3 Level")
                .asDecibel(-96.f, 0.f, index == 7 ? 0.f : -96.f);
        default:
            return ParamMetaData().withName("Error");
        }
    }

    /// Clears the operators' histories and sets the input's 15 Hz high-pass for this rate.
    void initVoiceEffect() noexcept
    {
        highPass.set(15.f, 0.f, this->getSampleRateInv());
        highPass.reset();
        last2 = last3 = 0.f;
        for (auto& f : freq)
            f.firstUse = true;
    }
    /// The operators take the note's frequencies at once.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        for (int k = 0; k < 2; ++k)
        {
            freq[k].firstUse = true;
            freq[k].setTarget(operatorHz(k, pitch));
        }
    }
    float operatorFrequency(int k) const noexcept { return freq[k].target; }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        float mono[blockSize];
        for (int i = 0; i < blockSize; ++i)
            mono[i] = 0.5f * (inL[i] + inR[i]);
        processMonoToMono(mono, outL, pitch);
        std::copy_n(outL, blockSize, outR);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        for (int k = 0; k < 2; ++k)
            freq[k].setTarget(operatorHz(k, pitch));
        const float d32 = std::clamp(this->getFloatParam(2), 0.f, 8.f);
        const float di2 = std::clamp(this->getFloatParam(3), 0.f, 8.f);
        const float di3 = std::clamp(this->getFloatParam(4), 0.f, 8.f);
        const float fb2 = std::clamp(this->getFloatParam(5), 0.f, 1.f) * 1.5f;
        const float fb3 = std::clamp(this->getFloatParam(6), 0.f, 1.f) * 1.5f;
        const float l2 = this->dbToLinear(this->getFloatParam(7));
        const float l3 =
            this->getFloatParam(8) <= -96.f ? 0.f : this->dbToLinear(this->getFloatParam(8));
        const double twoPi = 2.0 * std::numbers::pi;
        const double inv = this->getSampleRateInv();
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = highPass.step(std::isfinite(in[i]) ? in[i] : 0.f).high;
            const float op3 = std::sin(static_cast<float>(phase3 * twoPi) + di3 * x + fb3 * last3);
            const float op2 =
                std::sin(static_cast<float>(phase2 * twoPi) + d32 * op3 + di2 * x + fb2 * last2);
            last2 = op2;
            last3 = op3;
            out[i] = l2 * op2 + l3 * op3;
            phase2 += freq[0].values[i] * inv;
            phase3 += freq[1].values[i] * inv;
            phase2 -= std::floor(phase2);
            phase3 -= std::floor(phase3);
        }
    }

    bool keytrack{false};

  private:
    float operatorHz(int k, float pitch) const noexcept
    {
        const float v = this->getFloatParam(k);
        if (keytrack)
        {
            const float p = std::isfinite(pitch) ? pitch : 0.f;
            return 220.f * this->noteToPitchRatio(p) *
                   std::exp2(std::clamp(std::isfinite(v) ? v : 0.f, -16.f, 16.f));
        }
        return 220.f * this->noteToPitchRatio(v);
    }

    core::ScalarSVF highPass;
    core::BlockRamp<blockSize> freq[2];
    double phase2{0.0}, phase3{0.0};
    float last2{0.f}, last3{0.f};
};
} // namespace nxa::voice_effects::generator
