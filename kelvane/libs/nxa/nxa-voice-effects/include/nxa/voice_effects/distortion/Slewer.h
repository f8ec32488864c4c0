/*
 * nxa::voice_effects::distortion::Slewer: a slew-rate limiter between two peaking equalisers.
 * Each output sample moves at most 440 * 2^(rate / 12) / sample rate away from the previous
 * one, the step gliding across each block; the pre-equaliser decides which band the limiter
 * distorts more, the post-equaliser shapes the result.
 *
 * Floats: 0 "Pre Gain" (dB), 1 "Pre Freq", 2 "Pre BW" (octaves), 3 "Slew Rate" (semitones about
 * 440 Hz, read as a frequency), 4 "Post Gain", 5 "Post Freq", 6 "Post BW".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <string>

#include <nxa/filters/Biquad.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"
#include "nxa/voice_effects/eq/EqNBandParametric.h"

namespace nxa::voice_effects::distortion
{
template <typename VFXConfig> class Slewer : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        auto octaves = []
        {
            auto r = ParamMetaData().withBounds(0.f, 2.f).withLinearDisplay("octaves", 1.f, 0.f);
            r.defaultValue = 1.f;
            return r;
        };
        switch (index)
        {
        case 0:
            return ParamMetaData().asDecibel(-24.f, 24.f, 0.f).withName("Pre Gain");
        case 1:
            return ParamMetaData().asFrequencyInSemitones().withName("Pre Freq");
        case 2:
            return octaves().withName("Pre BW");
        case 3:
            return ParamMetaData().asFrequencyInSemitones().withName("Slew Rate");
        case 4:
            return ParamMetaData().asDecibel(-24.f, 24.f, 0.f).withName("Post Gain");
        case 5:
            return ParamMetaData().asFrequencyInSemitones().withName("Post Freq");
        case 6:
            return octaves().withName("Post BW");
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    void initVoiceEffect() noexcept
    {
        updateCoefficients();
        step.setTargetInstantly(step.target);
        state[0] = state[1] = 0.f;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        updateCoefficients();
        pre.processStereoBlock(inL, inR, outL, outR, blockSize);
        limit(outL, 0);
        limit(outR, 1);
        post.processStereoBlock(outL, outR, outL, outR, blockSize);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        updateCoefficients();
        pre.processMonoBlock(in, out, blockSize);
        limit(out, 0);
        post.processMonoBlock(out, out, blockSize);
    }

    float pitchRatio(float v) const { return this->noteToPitchRatio(v); }
    float decibels(float d) const { return this->dbToLinear(d); }

  private:
    void limit(float* x, int c) noexcept
    {
        float s = state[c];
        for (int i = 0; i < blockSize; ++i)
        {
            const float r = step.values[i];
            s = x[i] > s ? std::min(s + r, x[i]) : std::max(s - r, x[i]);
            x[i] = s;
        }
        state[c] = std::isfinite(s) ? s : 0.f; // a non-finite input never sticks
    }

    void updateCoefficients() noexcept
    {
        const float srInv = this->getSampleRateInv();
        step.setTarget(static_cast<float>(440.0 * this->noteToPitchRatio(this->getFloatParam(3)) *
                                          static_cast<double>(srInv)));
        bool same = computed;
        for (int i = 0; i < 7; ++i)
            same = same && this->getFloatParam(i) == last[i];
        if (same)
            return;
        for (int i = 0; i < 7; ++i)
            last[i] = this->getFloatParam(i);
        computed = true;
        eq::designPeakingBand(*this, pre, last[0], last[1], std::max(0.001f, last[2]), srInv);
        eq::designPeakingBand(*this, post, last[4], last[5], std::max(0.001f, last[6]), srInv);
    }

    float last[7]{};
    bool computed{false};
    float state[2]{0.f, 0.f};
    nxa::filters::Biquad::BiquadFilter pre{}, post{};
    core::BlockRamp<blockSize> step;
};
} // namespace nxa::voice_effects::distortion
