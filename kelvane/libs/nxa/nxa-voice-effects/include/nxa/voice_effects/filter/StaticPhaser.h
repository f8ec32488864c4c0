/*
 * nxa::voice_effects::filter::StaticPhaser: one to six all-pass stages in series with a
 * feedback path through a damping high shelf and a 35 Hz high-pass. The stage frequencies
 * follow the parameters (and the played note while key tracking is on); nothing sweeps them.
 *
 * Floats: 0 and 1 the first stage's pitch (left, right with "Stereo" on), 2 the spacing (stage
 * i runs at f + i * d, d the frequency of spacing / (stages - 1) semitones from A440), 3 the
 * resonance, 4 the feedback. Ints: 0 "Stages" (1..6), 1 "Stereo". The output is the stage chain
 * alone; the slot's mix adds the dry signal.
 *
 * Threads: the audio thread of the owning processor; allocates nothing while processing.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::filter
{
// Each block, run brings the coefficients up to date, ramps the loop gain, then filters sample by
// sample. The input plus the previous sample's `feedback` passes through the active stages to the
// output, and that output, scaled by the gain and sent through the shelf and the high-pass,
// becomes the `feedback` of the next sample. Left and right travel in lanes 0 and 1 of one vector,
// so one set of filters serves both channels. Coefficients are recomputed only when a value, the
// tracked pitch or a mode differs from what the `last` members recorded.
template <typename VFXConfig> class StaticPhaser : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using SVF = nxa::filters::CytomicSVF;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int maxStages{6};
    // Start value of `last`, chosen far from usable parameter values so that the first comparison
    // finds a change.
    static constexpr float unset{-188888.f};

    ParamMetaData paramAt(int index) const
    {
        const bool stereo = this->getIntParam(1) > 0;
        switch (index)
        {
        case 0:
        case 1:
        {
            const std::string side = stereo ? (index == 0 ? " L" : " R") : "";
            ParamMetaData r;
            if (keytrack)
            {
                r = ParamMetaData().withBounds(-48.f, 48.f).withSemitoneUnit();
                r.name = "Cutoff Offset" + side;
            }
            else
            {
                r = ParamMetaData().asFrequencyInSemitones();
                r.name = "Cutoff" + side;
            }
            r.shortName = "Cutoff" + side;
            // With stereo off, frequencies() copies the left pitch to the right, so parameter 1
            // has no effect and gets empty names.
            if (index == 1 && !stereo)
                r.name.clear(), r.shortName.clear();
            r.defaultValue = 0.f;
            return r;
        }
        case 2:
        {
            auto r = ParamMetaData().asSemitoneRange(-96.f, 96.f).withName("Spacing");
            r.defaultValue = 12.f;
            return r;
        }
        case 3:
        {
            auto r = ParamMetaData().asPercent();
            r.name = "Resonance";
            r.shortName = "Reso";
            r.defaultValue = 0.5f;
            return r;
        }
        case 4:
            return ParamMetaData().withName("Feedback").asPercent();
        default:
            return ParamMetaData().withName("Unknown " + std::to_string(index));
        }
    }

    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
        {
            auto r = ParamMetaData().withName("Stages").withLinearDisplay("", 1.f, 0.f);
            r.type = ParamMetaData::INTEGER;
            r.minimum = 1.f;
            r.maximum = 6.f;
            r.defaultValue = 4.f;
            r.decimals = 0;
            return r;
        }
        if (index == 1)
            return core::stereoParamMetaData();
        return ParamMetaData().withName("Unknown " + std::to_string(index));
    }

    void initVoiceEffect() noexcept
    {
        gainTarget = feedbackGain();
        for (auto& g : gain)
            g = gainTarget;
        // Only the sample rate affects this filter. The high-pass keeps a constant offset from
        // building up around the feedback loop.
        dcBlocker.setCoefficients(SVF::HP, 35.f, 0.25f, this->getSampleRateInv());
        dcBlocker.zeroDeltas();
    }

    // Sets the stages and the shelf for a pitch at once, without a ramp. It leaves `last`
    // untouched, so the next block still compares against the values of the block before.
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        const int S = stageCount();
        Frequencies f = frequencies(pitch, S);
        const float r = std::clamp(finite(this->getFloatParam(3)), 0.f, 1.f);
        for (int i = 0; i < S; ++i)
            stages[i].setCoefficients(SVF::ALL, static_cast<float>(f.left + i * f.step),
                                      static_cast<float>(f.right + i * f.step), r, r,
                                      this->getSampleRateInv(), 1.f, 1.f);
        setShelf(shelf, f, S);
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        run<true>(inL, inR, outL, outR, pitch);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        run<false>(in, in, out, out, pitch);
    }

    bool keytrack{false};

  private:
    struct Frequencies
    {
        double left, right, step;
    };

    // Turns NaN and infinity into 0 before a clamp, because std::clamp would hand a NaN straight
    // through.
    static float finite(float v) noexcept { return std::isfinite(v) ? v : 0.f; }

    int stageCount() const noexcept { return std::clamp(this->getIntParam(0), 0, maxStages); }

    float feedbackGain() const noexcept
    {
        // The square root makes the loop gain rise early: a feedback of 0.25 gives a gain of 0.5.
        // The clamp holds the gain at 1 or below.
        return std::sqrt(std::clamp(finite(this->getFloatParam(4)), 0.f, 1.f));
    }

    float hz(float pitch) const noexcept { return 440.f * this->noteToPitchRatio(pitch); }

    Frequencies frequencies(float pitch, int S) const noexcept
    {
        // A pitch that is not finite counts as no tracking, so it cannot spread into the stage
        // frequencies.
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const double fL = hz(this->getFloatParam(0) + kt);
        const double fR = this->getIntParam(1) != 0 ? hz(this->getFloatParam(1) + kt) : fL;
        // The step is a frequency in hertz that is added per stage, not a ratio. With 4 stages and
        // a spacing of 12, 12 / 3 = 4 semitones above A440 is about 554 Hz, so a cutoff of 440 Hz
        // puts the stages near 440, 994, 1549 and 2103 Hz. A single stage needs no step, and the
        // test also avoids dividing by zero.
        const double d = S >= 2 ? hz(this->getFloatParam(2) / static_cast<float>(S - 1)) : 0.0;
        return {fL, fR, d};
    }

    void setShelf(SVF& unit, const Frequencies& f, int S) noexcept
    {
        // More feedback means a slightly deeper cut of the highs in the loop: the amplitude goes
        // from 1 at no feedback to 0.95 at full feedback.
        const float A = std::max(1.f - 0.05f * finite(this->getFloatParam(4)), 0.001f);
        // The last stage sits at f + (S - 1) * step, so the shelf lies one step above it.
        unit.setCoefficients(SVF::HIGH_SHELF, static_cast<float>(f.left + S * f.step),
                             static_cast<float>(f.right + S * f.step), 0.f, 0.f,
                             this->getSampleRateInv(), A, A);
    }

    void updateCoefficients(float pitch) noexcept
    {
        const int S = stageCount();
        const int St = this->getIntParam(1);
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        // The tracked pitch is added before the comparison, so a new note counts as a change just
        // as a moved cutoff does.
        const float now[5]{this->getFloatParam(0) + kt, this->getFloatParam(1) + kt,
                           this->getFloatParam(2), this->getFloatParam(3), this->getFloatParam(4)};
        bool changed = false;
        // Written as !(a == b) so that a NaN, which equals nothing, counts as a change.
        for (int i = 0; i < 5; ++i)
            changed = changed || !(now[i] == last[i]);
        if (S == lastStages)
        {
            // Switching key tracking or stereo can make the stage frequencies jump, so the stages
            // then restart from cleared state even if the parameters stand still.
            const bool structural = keytrack != lastKeytrack || St != lastStereo;
            lastKeytrack = keytrack;
            if (!changed && !structural)
            {
                // Nothing moved: the deltas left by the last ramp must be zeroed, or the
                // coefficients would run on past their targets.
                for (int i = 0; i < S; ++i)
                    stages[i].zeroDeltas();
                shelf.zeroDeltas();
                return;
            }
            if (structural)
                for (int i = 0; i < S; ++i)
                    stages[i].clearState();
        }
        else
        {
            lastKeytrack = keytrack;
            // A new stage count clears the stages about to run, since one that sat idle still
            // holds old signal. The first block also comes here, because lastStages starts at -1.
            for (int i = 0; i < S; ++i)
                stages[i].clearState();
        }
        const Frequencies f = frequencies(pitch, S);
        const float srInv = this->getSampleRateInv();
        dcBlocker.setCoefficientsRamped(blockSize, [&](SVF& u)
                                        { u.setCoefficients(SVF::HP, 35.f, 0.25f, srInv); });
        const float r = std::clamp(finite(now[3]), 0.f, 1.f);
        // Only the active stages are updated; one that is added later gets its coefficients in the
        // block where the count changes.
        for (int i = 0; i < S; ++i)
            stages[i].setCoefficientsRamped(
                blockSize,
                [&](SVF& u)
                {
                    u.setCoefficients(SVF::ALL, static_cast<float>(f.left + i * f.step),
                                      static_cast<float>(f.right + i * f.step), r, r, srInv, 1.f,
                                      1.f);
                });
        shelf.setCoefficientsRamped(blockSize, [&](SVF& u) { setShelf(u, f, S); });
        for (int i = 0; i < 5; ++i)
            last[i] = now[i];
        lastStages = S;
        lastStereo = St;
    }

    template <bool Stereo>
    void run(const float* inL, const float* inR, float* outL, float* outR, float pitch) noexcept
    {
        updateCoefficients(pitch);
        const int S = stageCount();
        const float target = feedbackGain();
        // The first block starts at its target instead of ramping up from a gain that was never
        // heard.
        const float start = firstBlock ? target : gainTarget;
        firstBlock = false;
        gainTarget = target;
        // Using n + 1 makes the last sample land exactly on the target, where the next block
        // begins. From 0 to 1 over 4 samples this gives 0.25, 0.5, 0.75, 1.
        for (int n = 0; n < blockSize; ++n)
            gain[n] = start +
                      (target - start) * static_cast<float>(n + 1) / static_cast<float>(blockSize);
        float check{0.f};
        for (int n = 0; n < blockSize; ++n)
        {
            // In the mono form lane 1 gets no input, and outR is never written.
            auto x = _mm_add_ps(_mm_setr_ps(inL[n], Stereo ? inR[n] : 0.f, 0.f, 0.f), feedback);
            for (int i = 0; i < S; ++i)
                x = stages[i].step(x);
            alignas(16) float v[4];
            _mm_store_ps(v, x);
            outL[n] = v[0];
            if constexpr (Stereo)
                outR[n] = v[1];
            // A finite number times 0 is 0, while NaN or infinity times 0 is NaN. One sum
            // therefore tests the whole block without a branch per sample.
            check += (v[0] + v[1]) * 0.f;
            // Computed after the output is stored, so the loop has a delay of one sample and the
            // shelf and high-pass are heard only through the feedback.
            feedback = dcBlocker.step(shelf.step(_mm_mul_ps(x, _mm_set1_ps(gain[n]))));
        }
        // NaN compares unequal to everything, so this is true exactly when the sum was spoiled.
        if (check != 0.f)
        {
            // A block that is not finite is silenced and the loop restarts from silence.
            for (int n = 0; n < blockSize; ++n)
            {
                outL[n] = 0.f;
                if constexpr (Stereo)
                    outR[n] = 0.f;
            }
            // All six stages are cleared, also the idle ones, along with the loop filters and
            // `feedback`; any bad value left in the loop would return in the next block.
            for (auto& u : stages)
                u.clearState();
            shelf.clearState();
            dcBlocker.clearState();
            feedback = _mm_setzero_ps();
        }
    }

    bool lastKeytrack{false};
    nxa::basic_blocks::dsp::FourLane feedback{_mm_setzero_ps()};
    float last[5]{unset, unset, unset, unset, unset};
    std::int32_t lastStages{-1};
    std::int32_t lastStereo{-1};
    SVF stages[maxStages]{};
    SVF shelf{};
    SVF dcBlocker{};
    float gain[blockSize]{};
    float gainTarget{0.f};
    bool firstBlock{true};
};
} // namespace nxa::voice_effects::filter
