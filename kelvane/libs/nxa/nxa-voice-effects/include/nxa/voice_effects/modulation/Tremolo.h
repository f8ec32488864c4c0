/*
 * nxa::voice_effects::modulation::Tremolo: an LFO-driven gain, either on the whole signal
 * (standard) or opposed on the bands below and above a crossover (harmonic), then a volume
 * stage ramped across each block (from silence on the very first block).
 *
 * Floats: 0 "Volume" (dB), 1 "Rate" (log2 Hz, tempo-syncable), 2 "Depth", 3 "Crossover"
 * (semitones from A440). Ints: 0 "Harmonic", 1 "LFO shape", 2 "Stereo" (the right channel's
 * LFO runs half a cycle apart).
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class Tremolo : public core::VoiceEffectTemplateBase<VFXConfig>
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
            return ParamMetaData().withName("Volume").asDecibel(-48.f, 12.f, 0.f);
        case 1:
            return ParamMetaData().asLfoRate(-3.f, 5.f).withName("Rate");
        case 2:
        {
            auto r = ParamMetaData().asPercent().withName("Depth");
            r.defaultValue = 1.f;
            return r;
        }
        case 3:
            return ParamMetaData().asFrequencyInSemitones().withName("Crossover");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return ParamMetaData().asSwitch().withName("Harmonic");
        if (index == 1)
            return core::lfoShapeParamMetaData();
        if (index == 2)
            return this->stereoParamMetaData();
        return ParamMetaData().withName("Error");
    }

    void initVoiceEffect() noexcept
    {
        for (auto& f : crossover)
            f.reset();
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        runLfos(this->getIntParam(2) > 0);
        modulate(inL, outL, 0);
        modulate(inR, outR, this->getIntParam(2) > 0 ? 1 : 0);
        volumeStage(outL, outR);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        runLfos(false);
        modulate(in, out, 0);
        volumeStage(out, nullptr);
    }

    bool keytrack{false};

  private:
    void runLfos(bool stereo) noexcept
    {
        this->updateTempo();
        const float rate = this->getFloatParam(1);
        const float ratio =
            Config::getIsTemposync(this) ? static_cast<float>(this->tempoRatio) : 1.f;
        const int shape = this->getIntParam(1);
        lfo[0].process(rate, ratio, shape, this->getSampleRate(), rng);
        if (stereo)
            lfo[1].process(rate, ratio, shape, this->getSampleRate(), rng, 0.5f);
    }
    void modulate(const float* in, float* out, int channel) noexcept
    {
        const float depth = std::clamp(this->getFloatParam(2), 0.f, 1.f) * 0.5f;
        const auto& mod = lfo[channel].values;
        if (this->getIntParam(0) == 0)
        {
            for (int i = 0; i < blockSize; ++i)
                out[i] = in[i] * (1.f - depth * (1.f - mod[i]));
            return;
        }
        auto& f = crossover[channel];
        f.set(440.f * this->noteToPitchRatio(this->getFloatParam(3)), 0.f,
              this->getSampleRateInv());
        for (int i = 0; i < blockSize; ++i)
        {
            const float low = f.step(in[i]).low, high = in[i] - low;
            out[i] = low * (1.f - depth * (1.f - mod[i])) + high * (1.f - depth * (1.f + mod[i]));
        }
    }
    void volumeStage(float* l, float* r) noexcept
    {
        const float gain = this->dbToLinear(this->getFloatParam(0));
        for (int i = 0; i < blockSize; ++i)
        {
            const float g = lastGain + (gain - lastGain) * static_cast<float>(i + 1) / blockSize;
            l[i] *= g;
            if (r)
                r[i] *= g;
        }
        lastGain = gain;
    }

    core::EffectRandom rng;
    core::BlockLFO<blockSize> lfo[2];
    core::ScalarSVF crossover[2];
    float lastGain{0.f}; // the first block fades in from silence
};
} // namespace nxa::voice_effects::modulation
