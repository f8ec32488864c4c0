/*
 * nxa::voice_effects::delay::Widener: widens the image by adding a delayed copy of the mid (or
 * side) signal to the left channel and subtracting it from the right, so the sum of the two
 * channels stays the input's. The line comes from the host's memory pool: 2^14 floats, or
 * 2^16 above 163,840 Hz.
 *
 * Floats: 0 "Width" (the copy's level in dB), 1 "Delay" (ms), 2 "Source" ("Mid" or "Side").
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::delay
{
template <typename VFXConfig> class Widener : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Line = core::PoolDelayLine<VFXConfig>;

    Widener() { Config::preReservePool(this, Line::bytesFor(14)); }
    ~Widener() { line.release(this); }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            return ParamMetaData().withName("Width").asDecibel(-48.f, 12.f, -6.f);
        case 1:
        {
            auto r = ParamMetaData().withBounds(0.f, 30.f).withLinearDisplay("ms", 1.f, 0.f);
            r.name = "Delay";
            r.defaultValue = 5.f;
            return r;
        }
        case 2:
        {
            auto r = ParamMetaData().withDiscreteValueMap({{0, "Mid"}, {1, "Side"}}, true);
            r.type = ParamMetaData::CONTINUOUS;
            r.name = "Source";
            return r;
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }

    int sizeClass() const noexcept { return this->getSampleRate() * 0.1f > 16384.f ? 16 : 14; }
    int heldSizeClass() const noexcept { return line.sizeClass; }

    void initVoiceEffect() noexcept
    {
        if constexpr (Config::oversamplingFactor == 1) // the oversampled twin's line
            Config::preReservePool(
                this, Line::bytesFor(this->getSampleRate() * 0.2f > 16384.f ? 16 : 14));
        line.prepare(this, sizeClass());
        gain.firstUse = delay.firstUse = true;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        if (!line.data)
        {
            std::copy_n(inL, blockSize, outL);
            std::copy_n(inR, blockSize, outR);
            return;
        }
        gain.setTarget(this->dbToLinear(this->getFloatParam(0)));
        delay.setTarget(std::max(1.f, std::clamp(this->getFloatParam(1), 0.f, 30.f) *
                                          this->getSampleRate() / 1000.f));
        const float side = this->getFloatParam(2) >= 0.5f ? 1.f : 0.f;
        for (int i = 0; i < blockSize; ++i)
        {
            const float l = inL[i], r = inR[i];
            const float w = line.read(delay.values[i]) * gain.values[i];
            line.push(side > 0.f ? 0.5f * (l - r) : 0.5f * (l + r));
            outL[i] = l + w;
            outR[i] = r - w;
        }
    }

  private:
    Line line;
    core::BlockRamp<blockSize> gain, delay;
};
} // namespace nxa::voice_effects::delay
