/*
 * nxa::voice_effects::distortion::TreeMonster: the pitch-following tone core on the voice's
 * own signal, each channel tracked apart. Floats: 0 "Threshold" (dB), 1 "Speed", 2 "Pitch"
 * (semitones of transposition), 3 "Ring Modulation Amount".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <string>

#include "nxa/voice_effects/core/TreemonsterCore.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::distortion
{
template <typename VFXConfig> class TreeMonster : public core::VoiceEffectTemplateBase<VFXConfig>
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
            return ParamMetaData().asDecibel(-96.f, 0.f, -24.f).withName("Threshold");
        case 1:
            return this->percentWithDefault(0.5f).withName("Speed");
        case 2:
        {
            auto r = ParamMetaData().withBounds(-60.f, 60.f).withLinearDisplay("keys", 1.f, 0.f);
            r.featureBits |= ParamMetaData::RATIO_AS_SEMITONES;
            return r.withName("Pitch");
        }
        case 3:
            return this->named(this->percentWithDefault(0.5f), "Ring Modulation Amount", "Amount");
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    void initVoiceEffect() noexcept { core.reset(this->getSampleRate()); }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        const float t = this->getFloatParam(0);
        const float db = t > 0.f ? 0.f : std::max(-96.f, t); // NaN to -96
        // The detector hears the input unchanged; a copy, as the outputs may be the inputs.
        float dL[blockSize], dR[blockSize];
        std::copy_n(inL, blockSize, dL);
        std::copy_n(inR, blockSize, dR);
        core.processBlock(dL, dR, dL, dR, outL, outR,
                          {this->dbToLinear(db), this->getFloatParam(1), this->getFloatParam(2),
                           this->getFloatParam(3)});
    }

  private:
    nxa::effects_shared::TreemonsterCore<blockSize> core;
};
} // namespace nxa::voice_effects::distortion
