/*
 * nxa::voice_effects::utilities::VolumeAndPan: a volume in decibels and an equal-power pan,
 * both smoothed across each block. Floats: 0 "Volume" (-60..24 dB), 1 "Pan" (-1..1).
 *
 * nxa::voice_effects::utilities::GainMatrix: a two-by-two matrix of linear channel gains,
 * each smoothed across each block. Floats: "L -> L", "L -> R", "R -> L", "R -> R".
 *
 * nxa::voice_effects::utilities::StereoTool: input pan, rotation of the stereo field, width
 * (mid and side gains) and output balance, in that order. Floats: "Input Pan", "Rotation"
 * (radians), "Width" (-2..2; 1 leaves the image, 0 folds it to mono, -1 swaps the channels),
 * "Output Balance".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/MidSide.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::utilities
{
// Both settings become ramps before the sample loop starts, so the loop itself only multiplies. An
// output sample depends on its own channel's input at the same index, so no signal crosses between
// left and right.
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

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        // The targets have to be set before the loop, which reads the ramps' per-sample values.
        core::setEqualPowerPanTargets(this->getFloatParam(1), panL, panR);
        // Decibels are converted once per block, so the ramp runs between linear gains: 0 dB is a
        // gain of 1 and 24 dB about 15.8.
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

// A gain's index is twice its source channel plus its destination channel, with left 0 and right
// 1: index 2 is right into left. The name table, the defaults and the sums in processStereo all
// rely on that order.
template <typename VFXConfig> class GainMatrix : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        static constexpr const char* names[4]{"L -> L", "L -> R", "R -> L", "R -> R"};
        // This check comes before the table is read, because names holds four entries.
        if (index < 0 || index > 3)
            return ParamMetaData().withName("Error");
        auto r = ParamMetaData().withName(names[index]).asPercentBipolar();
        // The defaults form the identity matrix (1, 0, 0, 1), which passes the stereo signal
        // through unchanged.
        r.defaultValue = index == 0 || index == 3 ? 1.f : 0.f;
        return r;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        for (int g = 0; g < 4; ++g)
            gains[g].setTarget(this->getFloatParam(g));
        for (int i = 0; i < blockSize; ++i)
        {
            // Both inputs are read before either output is written, so the right sum still sees
            // the original left sample when outL and inL are one buffer. With all four gains at
            // 0.5, l = 0.8 and r = 0.2 give 0.5 on both sides.
            const float l = inL[i], r = inR[i];
            outL[i] = gains[0].values[i] * l + gains[2].values[i] * r;
            outR[i] = gains[1].values[i] * l + gains[3].values[i] * r;
        }
    }

  private:
    core::BlockRamp<blockSize> gains[4];
};
// The output buffers double as working storage: the first loop leaves the panned and rotated
// signal there, the width stage rewrites it in place, and the last loop scales it.
template <typename VFXConfig> class StereoTool : public core::VoiceEffectTemplateBase<VFXConfig>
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
        case 3:
        {
            auto r = ParamMetaData().asPanPosition();
            r.name = index == 0 ? "Input Pan" : "Output Balance";
            r.shortName = index == 0 ? "Input Pan" : "Out Balance";
            return r;
        }
        case 1:
            // The value is held in radians and shown in degrees: 1.5707963 times 57.295784 is
            // about 90, so the range is a quarter turn either way.
            return ParamMetaData()
                .withBounds(-1.5707963f, 1.5707963f)
                .withLinearDisplay("°", 57.295784f, 0.f)
                .withName("Rotation");
        case 2:
            return widthParamMetaData();
        default:
            return ParamMetaData().withName("Error");
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        core::setEqualPowerPanTargets(this->getFloatParam(0), inPanL, inPanR);
        const float theta = this->getFloatParam(1);
        // An angle that is not finite falls back to sine 0 and cosine 1, which is no rotation. The
        // sine and cosine are ramped instead of the angle, so the loop needs no trigonometry per
        // sample.
        rotSin.setTarget(std::isfinite(theta) ? std::sin(theta) : 0.f);
        rotCos.setTarget(std::isfinite(theta) ? std::cos(theta) : 1.f);
        width.setWidth(this->getFloatParam(2));
        core::setEqualPowerPanTargets(this->getFloatParam(3), outBalL, outBalR);
        for (int k = 0; k < blockSize; ++k)
        {
            // Both panned inputs are held in locals because each output mixes the two. At a
            // quarter turn (s = 1, c = 0) the left output is -b and the right is a.
            const float a = inL[k] * inPanL.values[k], b = inR[k] * inPanR.values[k];
            const float s = rotSin.values[k], c = rotCos.values[k];
            outL[k] = a * c - b * s;
            outR[k] = a * s + b * c;
        }
        // Width handles the whole block at once, so the balance needs a second loop; applied in
        // the first one, it would change the mid and side signals that width works on.
        width.apply(outL, outR);
        for (int k = 0; k < blockSize; ++k)
        {
            outL[k] *= outBalL.values[k];
            outR[k] *= outBalR.values[k];
        }
    }

  private:
    core::BlockRamp<blockSize> rotSin, rotCos;
    nxa::effects_shared::WidthProvider<blockSize> width;
    core::BlockRamp<blockSize> inPanL, inPanR, outBalL, outBalR;
};
} // namespace nxa::voice_effects::utilities
