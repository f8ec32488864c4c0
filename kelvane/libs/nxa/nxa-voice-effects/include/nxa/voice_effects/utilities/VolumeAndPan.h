/*
 * nxa::voice_effects::utilities::VolumeAndPan: a volume in decibels and an equal-power pan,
 * both smoothed across each block. Floats: 0 "Volume" (-60..24 dB), 1 "Pan" (-1..1).
 *
 * nxa::voice_effects::utilities::GainMatrix: a two-by-two matrix of linear channel gains,
 * each smoothed across each block. Floats: "L -> L", "L -> R", "R -> L", "R -> R".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <string>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::utilities
{
template <typename VFXConfig> class VolumeAndPan : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        if (index == 0)
            return ParamMetaData().withName("Volume").asDecibel(-60.f, 24.f, 0.f);
        if (index == 1)
        {
            auto r = ParamMetaData().withName("Pan").asPercentBipolar();
            return r.withValueLabel("L", -1.f, 0.000001f)
                .withValueLabel("R", 1.f, 0.000001f)
                .withValueLabel("C", 0.f, 0.005f);
        }
        return ParamMetaData().withName("Error");
    }
    ParamMetaData intParamAt(int) const { return ParamMetaData().withName("Error"); }
    void initVoiceEffect() noexcept {}

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        float l, r;
        core::equalPowerPanGains(this->getFloatParam(1), l, r);
        panL.setTarget(l);
        panR.setTarget(r);
        volume.setTarget(this->dbToLinear(this->getFloatParam(0)));
        for (int i = 0; i < blockSize; ++i)
        {
            outL[i] = inL[i] * panL.values[i] * volume.values[i];
            outR[i] = inR[i] * panR.values[i] * volume.values[i];
        }
    }

  private:
    core::BlockRamp<blockSize> volume, panL, panR;
};

template <typename VFXConfig> class GainMatrix : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        static constexpr const char* names[4]{"L -> L", "L -> R", "R -> L", "R -> R"};
        if (index < 0 || index > 3)
            return ParamMetaData().withName("Error");
        auto r = ParamMetaData().withName(names[index]).asPercentBipolar();
        r.defaultValue = index == 0 || index == 3 ? 1.f : 0.f;
        return r;
    }
    ParamMetaData intParamAt(int) const { return ParamMetaData().withName("Error"); }
    void initVoiceEffect() noexcept {}

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        for (int g = 0; g < 4; ++g)
            gains[g].setTarget(this->getFloatParam(g));
        for (int i = 0; i < blockSize; ++i)
        {
            const float l = inL[i], r = inR[i];
            outL[i] = gains[0].values[i] * l + gains[2].values[i] * r;
            outR[i] = gains[1].values[i] * l + gains[3].values[i] * r;
        }
    }

  private:
    core::BlockRamp<blockSize> gains[4];
};
} // namespace nxa::voice_effects::utilities
