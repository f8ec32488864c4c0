/*
 * nxa::voice_effects::modulation::Chorus: a copy of the signal delayed by a base time that an
 * LFO sweeps, with feedback, mixed equally with the dry signal. Each channel has its own delay
 * line from the host's memory pool, of the smallest power-of-two size (2^12 .. 2^20 floats)
 * that covers 50 ms at the processor's rate.
 *
 * Floats: 0 "Base Delay" (ms, 0..50), 1 "Feedback", 2 "Rate" (log2 Hz), 3 "Depth" (the sweep
 * as a fraction of the base delay). Ints: 0 "LFO shape", 1 "Stereo" (the right sweep runs half
 * a cycle apart).
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class Chorus : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    using Line = core::PoolDelayLine<VFXConfig>;

    Chorus() { Line::reserveUsualClasses(this, 0.05); }
    ~Chorus()
    {
        for (auto& l : lines)
            l.release(this);
    }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
        {
            auto r = ParamMetaData().withBounds(0.f, 50.f).withLinearDisplay("ms", 1.f, 0.f);
            r.name = "Base Delay";
            r.defaultValue = 10.f;
            return r;
        }
        case 1:
            return ParamMetaData().asPercent().withName("Feedback");
        case 2:
            return ParamMetaData().asLfoRate(-3.f, 5.f).withName("Rate");
        case 3:
        {
            auto r = ParamMetaData().asPercent().withName("Depth");
            r.defaultValue = 0.3f;
            return r;
        }
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return core::lfoShapeParamMetaData();
        if (index == 1)
            return this->stereoParamMetaData();
        return ParamMetaData().withName("Error");
    }

    /// The line size class for the processor's rate: 50 ms, rounded up to a power of two.
    int sizeClass() const noexcept
    {
        return core::delaySizeClass(static_cast<double>(this->getSampleRate()) * 50 * 0.001);
    }
    int heldSizeClass() const noexcept { return lines[0].sizeClass; }

    void initVoiceEffect() noexcept
    {
        for (auto& l : lines)
            l.prepare(this, sizeClass());
        const float d = baseDelay();
        for (auto& t : time)
        {
            t.firstUse = true;
            t.setTarget(d);
        }
        fb.firstUse = true;
        fb.setTarget(std::clamp(this->getFloatParam(1), 0.f, 1.f));
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        if (!lines[0].data || !lines[1].data)
            return passThrough(inL, inR, outL, outR);
        const bool stereo = this->getIntParam(1) > 0;
        prepare(stereo);
        run(inL, outL, 0, 0);
        run(inR, outR, 1, stereo ? 1 : 0);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        if (!lines[0].data)
            return passThrough(in, in, out, nullptr);
        prepare(false);
        run(in, out, 0, 0);
    }

  private:
    float baseDelay() const noexcept
    {
        return std::clamp(this->getFloatParam(0), 0.f, 50.f) * this->getSampleRate() / 1000.f;
    }
    static void passThrough(const float* a, const float* b, float* x, float* y) noexcept
    {
        std::copy_n(a, blockSize, x);
        if (y)
            std::copy_n(b, blockSize, y);
    }
    void prepare(bool stereo) noexcept
    {
        this->updateTempo();
        const float ratio =
            Config::getIsTemposync(this) ? static_cast<float>(this->tempoRatio) : 1.f;
        lfo[0].process(this->getFloatParam(2), ratio, this->getIntParam(0), this->getSampleRate(),
                       rng);
        if (stereo)
            lfo[1].process(this->getFloatParam(2), ratio, this->getIntParam(0),
                           this->getSampleRate(), rng, 0.5f);
        const float d = baseDelay();
        for (auto& t : time)
            t.setTarget(d);
        fb.setTarget(std::clamp(this->getFloatParam(1), 0.f, 1.f));
    }
    void run(const float* in, float* out, int channel, int l) noexcept
    {
        auto& line = lines[channel];
        const float depth = std::clamp(this->getFloatParam(3), 0.f, 1.f) * 0.95f;
        for (int i = 0; i < blockSize; ++i)
        {
            const float d = time[channel].values[i] * (1.f + depth * lfo[l].values[i]);
            const float wet = line.read(std::max(d, 1.f));
            line.push(in[i] + wet * fb.values[i] * 0.95f);
            out[i] = 0.5f * (in[i] + wet);
        }
    }

    core::EffectRandom rng;
    core::BlockLFO<blockSize> lfo[2];
    core::BlockRamp<blockSize> time[2], fb;
    Line lines[2];
};
} // namespace nxa::voice_effects::modulation
