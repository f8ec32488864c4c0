/*
 * nxa::voice_effects::modulation::Phaser: four all-pass stages in series with feedback from the
 * last back to the first, their frequencies swept together by the LFO. The output is the chain
 * alone; the slot's mix blends it with the dry signal, which is where the notches appear.
 *
 * Floats: 0 "Feedback" (its square root is the loop gain), 1 "Spacing" (semitones between the
 * stages), 2 "Resonance", 3 "Rate" (log2 Hz, tempo-syncable), 4 "Depth", 5 "Center Frequency"
 * (semitones from A440; "Center Freq Offset" from the played pitch while key tracked). Ints:
 * 0 "LFO shape", 1 "Stereo" (the right channel sweeps opposite to the left).
 *
 * The stages sit at c - 2 Spacing, c - Spacing, c and c + Spacing; the sweep is half the lowest
 * stage's pitch times Depth times the LFO, stepped once a block and smoothed by the stages'
 * coefficient glide. The loop gain is sqrt(Feedback), held at sqrt(0.97) in the mono path. The
 * chain passes DC (and every frequency where its phase comes round to a whole turn) at unity, so
 * a loop gain of exactly 1 lets a DC offset or a tone there grow without bound: the stereo paths
 * hold Feedback at 0.999 (a loop gain of 0.9995, which rings out in about 0.3 s at 48 kHz) and
 * follow it unchanged below. A block whose output is not finite clears the loop and plays
 * silence.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/ModulationLFO.h"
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
    /// The largest feedback value of the mono path and of the stereo paths: its square root is
    /// the loop gain.
    static constexpr float maxMonoFeedback{0.97f};
    static constexpr float maxStereoFeedback{0.999f};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            return this->percentWithDefault(0.5f).withName("Feedback");
        case 1:
        {
            auto r = ParamMetaData().withBounds(-48.f, 48.f).withSemitoneUnit();
            r.defaultValue = 12.f;
            r.hasTextForm = true;
            return r.withName("Spacing");
        }
        case 2:
            return this->percentWithDefault(0.707f).withName("Resonance");
        case 3:
            return ParamMetaData().asLfoRate(-3.f, 4.f).withName("Rate");
        case 4:
            return this->percentWithDefault(1.f).withName("Depth");
        case 5:
            if (keytrack)
            {
                auto r = ParamMetaData().withBounds(-48.f, 48.f).withSemitoneUnit();
                r.hasTextForm = true;
                return this->named(r, "Center Freq Offset", "Center");
            }
            return this->named(ParamMetaData().asFrequencyInSemitones(), "Center Frequency",
                               "Center");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        switch (index)
        {
        case 0:
            return core::modulationShapeParamMetaData();
        case 1:
            return this->stereoParamMetaData();
        default:
            return ParamMetaData().withName("Error");
        }
    }

    /// Sets the feedback gain at once; the stages and the LFO run on.
    void initVoiceEffect() noexcept { feedbackGain.setTargetInstantly(loopGain(false)); }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        setUpBlock(pitch, this->getIntParam(1) != 0, false);
        for (int i = 0; i < blockSize; ++i)
        {
            auto x = _mm_setr_ps(inL[i] + feedback[0], inR[i] + feedback[1], 0.f, 0.f);
            for (auto& s : stage)
                x = s.step(x);
            alignas(16) float y[4];
            _mm_store_ps(y, x);
            feedback[0] = feedbackGain.values[i] * y[0];
            feedback[1] = feedbackGain.values[i] * y[1];
            outL[i] = y[0];
            outR[i] = y[1];
        }
        guard(outL, outR);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        setUpBlock(pitch, false, true);
        for (int i = 0; i < blockSize; ++i)
        {
            auto x = _mm_setr_ps(in[i] + feedback[0], 0.f, 0.f, 0.f);
            for (auto& s : stage)
                x = s.step(x);
            const float y = _mm_cvtss_f32(x);
            feedback[0] = feedbackGain.values[i] * y;
            out[i] = y;
        }
        guard(out, nullptr);
    }

    bool keytrack{false};

    /// The four stages' notes of the last block, left lane (for tests).
    const float* stageNotes() const noexcept { return notes; }
    float loopGainTarget() const noexcept { return feedbackGain.target; }

  private:
    float loopGain(bool mono) const noexcept
    {
        const float f = this->getFloatParam(0);
        return std::sqrt(f > 0.f ? std::min(f, mono ? maxMonoFeedback : maxStereoFeedback) : 0.f);
    }

    void setUpBlock(float pitch, bool stereo, bool mono) noexcept
    {
        const float v =
            lfo.step(this, this->getFloatParam(3), this->getIntParam(0), core::phaserShapeMap,
                     core::ModulationLFO<Config>::StartRule::random);
        const float mod = this->getFloatParam(4) * v;
        if (clearFilterState)
        {
            for (auto& s : stage)
                s.clearState();
            clearFilterState = false;
        }
        const float c = this->getFloatParam(5) + (keytrack ? pitch : 0.f);
        const float spacing = this->getFloatParam(1);
        const auto base =
            static_cast<float>(static_cast<double>(c) - 2.0 * static_cast<double>(spacing));
        const float sweep = 0.5f * base * mod;
        const float res = this->getFloatParam(2);
        const float srInv = this->getSampleRateInv();
        for (int i = 0; i < stages; ++i)
        {
            const float note = base + static_cast<float>(i) * spacing;
            notes[i] = note + sweep;
            const float fL = 440.f * this->noteToPitchRatio(note + sweep);
            const float fR = 440.f * this->noteToPitchRatio(stereo ? note - sweep : note + sweep);
            stage[i].setCoefficientsRamped(blockSize,
                                           [&](nxa::filters::CytomicSVF& s) {
                                               s.setCoefficients(nxa::filters::CytomicSVF::ALL, fL,
                                                                 fR, res, res, srInv, 1, 1);
                                           });
        }
        if (feedbackGain.firstUse)
            feedbackGain.setTargetInstantly(loopGain(mono));
        else
            feedbackGain.setTarget(loopGain(mono));
    }

    /// A block that is not finite clears the loop and plays silence.
    void guard(float* l, float* r) noexcept
    {
        if (core::blockIsFinite(l, r, blockSize))
            return;
        for (auto& s : stage)
            s.clearState();
        feedback[0] = feedback[1] = 0.f;
        std::fill(l, l + blockSize, 0.f);
        if (r)
            std::fill(r, r + blockSize, 0.f);
    }

    core::ModulationLFO<Config> lfo;
    bool clearFilterState{true};
    nxa::filters::CytomicSVF stage[stages];
    float feedback[2]{0.f, 0.f};
    core::BlockRamp<blockSize> feedbackGain;
    float notes[stages]{};
};
} // namespace nxa::voice_effects::modulation
