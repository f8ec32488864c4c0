/*
 * nxa::voice_effects::generator::TiltNoise: white noise through the eleven-section tilt filter,
 * whose slope runs from -6 dB per octave ("Red") through "White" to +6 dB ("Violet"); a gain
 * that follows the tilt evens out the level. In stereo the two channels draw alternately and
 * pass the width stage.
 *
 * nxa::voice_effects::generator::GenCorrelatedNoise: noise whose successive samples are
 * correlated by a coefficient (-1: alternating, 0: white, 1: deep red), scaled to keep its
 * level; in stereo the right channel is a second source correlated with the left by "Stereo
 * Correlation".
 *
 * Both generate; their input is not read. Floats (TiltNoise): 0 "Level" (0..1, gain Level^3), 1
 * "Tilt" (dB per octave), 2 "Width" (0..2); (GenCorrelatedNoise): 0 "Correlation", 1 "Level" (dB),
 * 2 "Stereo Correlation". Int 0 "Stereo" for both.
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
            tilt, [this] { return rng.bipolar(); }, slope(),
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
            out[i] = rng.bipolar() * compensation.values[i];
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
            outL[i] = rng.bipolar() * compensation.values[i];
            outR[i] = stereo ? rng.bipolar() * compensation.values[i] : outL[i];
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

template <typename VFXConfig>
class GenCorrelatedNoise : public core::VoiceEffectTemplateBase<VFXConfig>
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
            return ParamMetaData().asPercentBipolar().withName("Correlation");
        case 1:
            return ParamMetaData().withName("Level").asDecibel(-48.f, 6.f, -12.f);
        case 2:
            return ParamMetaData().asPercentBipolar().withName("Stereo Correlation");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        return index == 0 ? this->stereoParamMetaData() : ParamMetaData().withName("Error");
    }

    void processStereo(const float*, const float*, float* outL, float* outR, float)
    {
        const bool stereo = this->getIntParam(0) > 0;
        const float c = coefficient(), norm = std::sqrt(1.f - c * c);
        const float s = std::clamp(this->getFloatParam(2), -1.f, 1.f);
        const float sn = std::sqrt(1.f - s * s);
        const float level = this->dbToLinear(this->getFloatParam(1));
        for (int i = 0; i < blockSize; ++i)
        {
            const float a = rng.bipolar() * 1.7320508f, b = rng.bipolar() * 1.7320508f;
            state[0] = c * state[0] + norm * a;
            state[1] = c * state[1] + norm * (stereo ? s * a + sn * b : a);
            outL[i] = level * state[0];
            outR[i] = level * (stereo ? state[1] : state[0]);
        }
    }
    void processMonoToMono(const float*, float* out, float)
    {
        const float c = coefficient(), norm = std::sqrt(1.f - c * c);
        const float level = this->dbToLinear(this->getFloatParam(1));
        for (int i = 0; i < blockSize; ++i)
        {
            state[0] = c * state[0] + norm * rng.bipolar() * 1.7320508f;
            out[i] = level * state[0];
        }
    }

  private:
    float coefficient() const noexcept
    {
        const float c = this->getFloatParam(0);
        return std::isfinite(c) ? std::clamp(c, -0.995f, 0.995f) : 0.f;
    }

    core::EffectRandom rng;
    float state[2]{};
};
} // namespace nxa::voice_effects::generator
