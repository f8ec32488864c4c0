/*
 * nxa::voice_effects::generator::TiltNoise: white noise through the eleven-section tilt filter,
 * whose slope runs from -6 dB per octave ("Red") through "White" to +6 dB ("Violet"); a gain
 * that follows the tilt (Tilt dB below 0, -4 Tilt dB above) evens out the level. In stereo the
 * two channels draw alternately and pass the width stage before the filters. It generates;
 * its input is not read.
 *
 * Floats: 0 "Level" (0..1, gain Level^3), 1 "Tilt" (dB per octave), 2 "Width" (0..2, named
 * only in stereo). Int 0 "Stereo".
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/TiltedNoise.h"
#include "nxa/voice_effects/core/MidSide.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig> class TiltNoise : public core::VoiceEffectTemplateBase<VFXConfig>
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
        {
            auto r = ParamMetaData().withName("Level").asDecibelFromAmplitude(0.f);
            r.defaultValue = 0.5f;
            return r;
        }
        case 1:
            return core::tiltSlopeParamMetaData();
        case 2:
            return utilities::widthParamMetaData().withBounds(0.f, 2.f).withName(
                this->getIntParam(0) > 0 ? "Width" : "");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        return index == 0 ? this->stereoParamMetaData() : ParamMetaData().withName("Error");
    }

    /// Fills both tilt filters' pipelines with unscaled draws (left and right alternating).
    void initVoiceEffect() noexcept
    {
        core::primeTiltFilters(
            tilt, [this] { return draw(); }, slope(),
            1.0 / static_cast<double>(this->getSampleRate()), db());
    }

    void processStereo(const float*, const float*, float* outL, float* outR, float)
    {
        run(outL, outR, this->getIntParam(0) != 0);
    }
    void processMonoToMono(const float*, float* out, float)
    {
        setRamps();
        for (int i = 0; i < blockSize; ++i)
            out[i] = draw() * compensation.values[i];
        tilt[0].setCoefficients(slope(), db());
        tilt[0].processBlock(out, out);
        level.multiplyBlock(out);
    }
    void processMonoToStereoEffect(const float*, float* outL, float* outR, float)
    {
        run(outL, outR, true);
    }

  private:
    using TiltFilter = nxa::basic_blocks::dsp::TiltFilter<blockSize>;

    /// Uniform on [-1, 1) in steps of 2^-23.
    float draw() noexcept { return rng.uniform24(-1.f, 1.f); }
    auto db() const noexcept
    {
        return [this](float d) { return this->dbToLinear(d); };
    }
    /// Half the slope in dB per octave, held within -3 .. 3 (NaN to -3).
    float slope() const noexcept
    {
        const float t = this->getFloatParam(1);
        return t > 6.f ? 3.f : std::max(t, -6.f) * 0.5f;
    }
    void setRamps() noexcept
    {
        const float t = this->getFloatParam(1);
        compensation.setTarget(this->dbToLinear(t > 0.f ? -4.f * t : t));
        const float v = this->getFloatParam(0);
        level.setTarget(v * v * v);
    }
    void run(float* outL, float* outR, bool stereo) noexcept
    {
        setRamps();
        width.setWidth(this->getFloatParam(2));
        for (int i = 0; i < blockSize; ++i)
        {
            outL[i] = draw() * compensation.values[i];
            outR[i] = stereo ? draw() * compensation.values[i] : outL[i];
        }
        if (stereo)
            width.apply(outL, outR);
        const float h = slope();
        tilt[0].setCoefficients(h, db());
        tilt[1].setCoefficients(h, db());
        tilt[0].processBlock(outL, outL);
        tilt[1].processBlock(outR, outR);
        level.multiplyBlock(outL);
        level.multiplyBlock(outR);
    }

    core::EffectRandom rng;
    TiltFilter tilt[2];
    core::BlockRamp<blockSize> level;
    nxa::effects_shared::WidthProvider<blockSize> width;
    core::BlockRamp<blockSize> compensation;
};
} // namespace nxa::voice_effects::generator
