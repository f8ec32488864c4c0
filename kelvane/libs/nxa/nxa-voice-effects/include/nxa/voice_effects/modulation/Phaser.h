/*
 * nxa::voice_effects::modulation::Phaser: four all-pass stages whose centre frequency an LFO
 * sweeps, with feedback from the last stage; the output is the dry and the phased signal
 * averaged, so the stages cut moving notches.
 *
 * Floats: 0 "Feedback" (its square root is the loop gain), 1 "Spacing" (semitones between the
 * stages), 2 "Resonance", 3 "Rate" (log2 Hz), 4 "Depth" (octaves of sweep up to 1 = +-2), 5
 * "Center Frequency" (semitones from A440; "Center Freq Offset" from the played note while key
 * tracked). Ints: 0 "LFO shape", 1 "Stereo" (the right sweep runs a quarter cycle apart).
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class Phaser : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int stages{4};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            return ParamMetaData().asPercent().withName("Feedback");
        case 1:
        {
            auto r = ParamMetaData().asSemitoneRange(0.f, 24.f).withName("Spacing");
            r.defaultValue = 7.f;
            return r;
        }
        case 2:
            return ParamMetaData().asPercent().withName("Resonance");
        case 3:
            return ParamMetaData().asLfoRate(-3.f, 5.f).withName("Rate");
        case 4:
        {
            auto r = ParamMetaData().asPercent().withName("Depth");
            r.defaultValue = 0.5f;
            return r;
        }
        case 5:
        {
            if (!keytrack)
                return ParamMetaData().asFrequencyInSemitones().withName("Center Frequency");
            auto r = ParamMetaData().asSemitoneRange(-48.f, 48.f);
            r.name = "Center Freq Offset";
            r.shortName = "Center";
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

    /// The loop gain takes its value at once (no glide into the first block).
    void initVoiceEffect() noexcept
    {
        const float f = std::sqrt(std::clamp(this->getFloatParam(0), 0.f, 1.f));
        feedback.firstUse = true;
        feedback.setTarget(f);
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        const bool stereo = this->getIntParam(1) > 0;
        prepare(pitch, stereo);
        run(inL, outL, 0);
        run(inR, outR, stereo ? 1 : 0, stereo ? 1 : 2);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        prepare(pitch, false);
        run(in, out, 0);
    }

    bool keytrack{false};

  private:
    void prepare(float pitch, bool stereo) noexcept
    {
        this->updateTempo();
        feedback.setTarget(std::sqrt(std::clamp(this->getFloatParam(0), 0.f, 1.f)));
        const float ratio =
            Config::getIsTemposync(this) ? static_cast<float>(this->tempoRatio) : 1.f;
        lfo[0].process(this->getFloatParam(3), ratio, this->getIntParam(0), this->getSampleRate(),
                       rng);
        if (stereo)
            lfo[1].process(this->getFloatParam(3), ratio, this->getIntParam(0),
                           this->getSampleRate(), rng, 0.25f);
        centre = this->getFloatParam(5) + (keytrack && std::isfinite(pitch) ? pitch : 0.f);
    }
    // Channel `c` swept by LFO `l`, through the stage states of `state` (2 is the right channel
    // following the left sweep).
    void run(const float* in, float* out, int l, int state = 0) noexcept
    {
        if (state == 0)
            state = l;
        const float depth = std::clamp(this->getFloatParam(4), 0.f, 1.f) * 24.f;
        const float spacing = this->getFloatParam(1);
        const float res = std::clamp(this->getFloatParam(2), 0.f, 1.f) * 0.9f;
        // Coefficients once per block at the block's mid sweep.
        const float sweep = lfo[l].values[blockSize / 2] * depth;
        for (int s = 0; s < stages; ++s)
            filters[state][s].set(440.f *
                                      this->noteToPitchRatio(centre + sweep + spacing * (s - 1.5f)),
                                  res, this->getSampleRateInv());
        float& fb = loop[state];
        for (int i = 0; i < blockSize; ++i)
        {
            float x = in[i] + fb * feedback.values[i] * 0.95f;
            for (auto& f : filters[state])
            {
                const auto o = f.step(x);
                x = o.low - f.k * o.band + o.high; // the all-pass response
            }
            fb = std::isfinite(x) ? x : 0.f;
            out[i] = 0.5f * (in[i] + x);
        }
    }

    core::EffectRandom rng;
    core::BlockLFO<blockSize> lfo[2];
    core::BlockRamp<blockSize> feedback;
    core::ScalarSVF filters[3][stages];
    float loop[3]{};
    float centre{0.f};

  public:
    /// The loop gain the current block ramps to.
    float feedbackTarget() const noexcept { return feedback.target; }
    const float* feedbackValues() const noexcept { return feedback.values; }
};
} // namespace nxa::voice_effects::modulation
