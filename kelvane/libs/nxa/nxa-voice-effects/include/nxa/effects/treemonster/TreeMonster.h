/*
 * nxa::effects::treemonster::TreeMonster: the pitch-following tone core
 * (`nxa::effects_shared::TreemonsterCore`) in a bus slot. Its pitch detector hears the input
 * through a high-pass at "High Cut" and then a low-pass at "Low Cut" (gliding biquads, so at the
 * defaults, both at 440 Hz, it hears a band around 440 Hz); the envelopes, the tone and the ring
 * modulation use the unfiltered input. The wet signal passes the width stage ("Width" -1 .. 1,
 * default 0: both channels carry the wet sum) and is mixed with the dry signal.
 *
 * A high-pass above the Nyquist frequency silences the detector (the tone keeps its pitch); a
 * low-pass above it passes the signal. After a reset the width gains start at 0 and the mix at
 * fully wet, so the effect fades in over its first blocks.
 *
 * Threads: as the host's effect; `paramAt` allocates and reads no running state.
 */
#pragma once

#include <algorithm>
#include <cstdint>

#include <nxa/filters/Biquad.h>

#include "nxa/effects/core/EffectTemplateBase.h"
#include "nxa/voice_effects/core/TreemonsterCore.h"

namespace nxa::effects::treemonster
{
template <typename Config> class TreeMonster : public core::EffectTemplateBase<Config>
{
    using Base = core::EffectTemplateBase<Config>;

  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{Config::blockSize};
    static_assert(blockSize == 16);
    static constexpr int numParams{8};

    enum Params
    {
        threshold,
        speed,
        highCut,
        lowCut,
        pitch,
        ringModulation,
        width,
        mix
    };

    using Base::Base;

    ParamMetaData paramAt(int index) const override { return describe(index); }

    /// The description of parameter `index`; it reads no running state.
    static ParamMetaData describe(int index)
    {
        const auto percent = core::namedPercent;
        switch (index)
        {
        case threshold:
            return ParamMetaData().asDecibel(-96.f, 0.f, -24.f).withName("Threshold");
        case speed:
            return percent("Speed", 0.5f);
        case highCut:
        case lowCut:
        {
            auto r = ParamMetaData().asFrequencyInSemitones().withName(
                index == highCut ? "High Cut" : "Low Cut");
            r.allowsDeactivation = true;
            return r;
        }
        case pitch:
        {
            auto r = ParamMetaData().withBounds(-60.f, 60.f).withLinearDisplay("keys", 1.f, 0.f);
            r.featureBits |= ParamMetaData::RATIO_AS_SEMITONES;
            return r.withName("Pitch");
        }
        case ringModulation:
            return percent("Ring Modulation", 0.5f);
        case width:
            return ParamMetaData().asPercentBipolar().withBounds(-1.f, 1.f).withName("Width");
        case mix:
            return percent("Mix", 1.f);
        default:
            return percent("ERROR", 0.f);
        }
    }

    void onSampleRateChanged() override { reset(); }

    std::uint64_t tailLength() const noexcept override { return blockSize; }

    void reset() noexcept
    {
        toneCore.reset(static_cast<float>(this->sampleRate()));
        this->sideGain.setTargetInstantly(0.f);
        this->midGain.setTargetInstantly(0.f);
        mixGain.setTargetInstantly(1.f);
        detectorHighPass.reset();
        detectorLowPass.reset();
        designDetectorFilters();
    }

    void processBlock(float* left, float* right) noexcept
    {
        this->setWidth(this->floatValue(width));
        mixGain.setTargetSmoothed(this->floatValue(mix));

        float detL[blockSize], detR[blockSize];
        std::copy_n(left, blockSize, detL);
        std::copy_n(right, blockSize, detR);
        designDetectorFilters();
        detectorHighPass.processStereoBlock(detL, detR, detL, detR, blockSize);
        detectorLowPass.processStereoBlock(detL, detR, detL, detR, blockSize);

        const float t = this->floatValue(threshold);
        const float db = t > 0.f ? 0.f : std::max(-96.f, t); // NaN to -96
        float wetL[blockSize], wetR[blockSize];
        toneCore.processBlock(left, right, detL, detR, wetL, wetR,
                              {this->dbToLinear(db), this->floatValue(speed),
                               this->floatValue(pitch), this->floatValue(ringModulation)});
        this->apply(wetL, wetR);
        for (int k = 0; k < blockSize; ++k)
        {
            const float m = mixGain.values[k];
            left[k] = m * wetL[k] + (1.f - m) * left[k];
            right[k] = m * wetR[k] + (1.f - m) * right[k];
        }
    }

  private:
    double omegaOf(float semitones) const noexcept
    {
        const auto inv = static_cast<float>(this->sampleRateInv());
        return 2764.601535159018 * static_cast<double>(this->noteToPitch(semitones)) *
               static_cast<double>(inv);
    }

    // New targets for both detector filters from "High Cut" and "Low Cut".
    void designDetectorFilters() noexcept
    {
        detectorHighPass.coeffHighPass(omegaOf(this->floatValue(highCut)), 0.707);
        detectorLowPass.coeffLowPassMatched(omegaOf(this->floatValue(lowCut)), 0.707);
    }

    nxa::effects_shared::TreemonsterCore<blockSize> toneCore;
    nxa::filters::Biquad::BiquadFilter detectorHighPass, detectorLowPass;
    typename Base::template Ramp<> mixGain;
};
} // namespace nxa::effects::treemonster
