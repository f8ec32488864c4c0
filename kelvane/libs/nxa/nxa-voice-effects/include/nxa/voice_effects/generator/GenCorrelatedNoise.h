/*
 * nxa::voice_effects::generator::GenCorrelatedNoise: noise whose neighbouring values are
 * correlated by "Color": negative colours make them alike (dark), positive ones make them
 * alternate (bright), 0 is white. Each value passes two identical one-pole sections in series,
 * with pole w = -b for a positive colour and b otherwise (b = 2a - a^2, a = 0.8 |Color|) and
 * input gain 1 - b, and is scaled by an estimate of 1 / sqrt(1 - b) that keeps the level
 * roughly the same across colours. In stereo the two channels carry their own sequences
 * through the width stage. It generates; its input is not read.
 *
 * One value is drawn per engine-rate sample: the oversampled instance holds each value for two
 * of its samples. The colour is taken once per block and held across it.
 *
 * Floats: 0 "Color" (-1..1), 1 "Level" (gain Level^3), 2 "Width" (named only in stereo). Int 0
 * "Stereo".
 *
 * Threads: the audio thread of the owning processor; nothing allocated.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/MidSide.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig>
class GenCorrelatedNoise : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    // Samples each drawn value is held for: one per engine-rate sample.
    static constexpr int hold{blockSize / 16};

    /// Seven passes of the colour-0 law on each channel, left and right alternating.
    GenCorrelatedNoise()
    {
        for (int i = 0; i < 7; ++i)
        {
            stageOneLeft = stageTwoLeft = draw();
            stageOneRight = stageTwoRight = draw();
        }
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            return ParamMetaData().asPercentBipolar().withName("Color");
        case 1:
        {
            auto r = ParamMetaData().asDecibelFromAmplitude(0.f).withName("Level");
            r.defaultValue = 0.5f;
            return r;
        }
        case 2:
            return utilities::widthParamMetaData().withName(this->getIntParam(0) > 0 ? "Width"
                                                                                     : "");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    /// The "Stereo" switch, whatever the index.
    ParamMetaData intParamAt(int) const
    {
        auto r = this->stereoParamMetaData();
        r.defaultValue = 0.f;
        return r;
    }

    void processMonoToMono(const float*, float* out, float)
    {
        beginBlock();
        for (int j = 0; j < blockSize; j += hold)
        {
            const float v = value(stageOneLeft, stageTwoLeft);
            for (int h = 0; h < hold; ++h)
                out[j + h] = v;
        }
        levelRamp.multiplyBlock(out);
    }
    void processStereo(const float*, const float*, float* outL, float* outR, float pitch)
    {
        if (this->getIntParam(0) == 0)
        {
            processMonoToMono(nullptr, outL, pitch);
            std::copy_n(outL, blockSize, outR);
            return;
        }
        beginBlock();
        for (int j = 0; j < blockSize; j += hold)
        {
            const float l = value(stageOneLeft, stageTwoLeft);
            const float r = value(stageOneRight, stageTwoRight);
            for (int h = 0; h < hold; ++h)
            {
                outL[j + h] = l;
                outR[j + h] = r;
            }
        }
        width.setWidth(this->getFloatParam(2));
        width.apply(outL, outR);
        levelRamp.multiplyBlock(outL);
        levelRamp.multiplyBlock(outR);
    }

  private:
    float draw() noexcept { return rng.uniform24(-1.f, 1.f); }

    void beginBlock() noexcept
    {
        const float level = std::clamp(this->getFloatParam(1), 0.f, 1.f);
        levelRamp.setTarget(level * level * level);
        colourCurrent = colourTarget;
        const float c = this->getFloatParam(0);
        // NaN reads as white.
        colourTarget = c == c ? std::clamp(c, -1.f, 1.f) : 0.f;
        if (colourFirstBlock)
        {
            colourCurrent = colourTarget;
            colourFirstBlock = false;
        }
        const float a = std::abs(colourCurrent) * 0.8f;
        b = 2.f * a - a * a;
        w = colourCurrent > 0.f ? -b : b;
        norm = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(1.f - b)));
    }
    float value(float& stageOne, float& stageTwo) noexcept
    {
        const float r = draw();
        stageOne = r * (1.f - b) + w * stageOne;
        stageTwo = stageOne * (1.f - b) + w * stageTwo;
        return stageTwo * norm;
    }

    core::EffectRandom rng;
    float stageTwoLeft{0.f}, stageOneLeft{0.f}, stageTwoRight{0.f}, stageOneRight{0.f};
    core::BlockRamp<blockSize> levelRamp;
    nxa::effects_shared::WidthProvider<blockSize> width;
    float colourCurrent{0.f}, colourTarget{0.f};
    bool colourFirstBlock{true};
    float b{0.f}, w{0.f}, norm{1.f};
};
} // namespace nxa::voice_effects::generator
