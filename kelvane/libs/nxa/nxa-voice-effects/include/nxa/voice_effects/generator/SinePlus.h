/*
 * nxa::voice_effects::generator::SinePlus: a root sine and two overtones, A and B. The root
 * sounds at the note plus "Tune" (or at a fixed "Frequency" without key tracking); each
 * overtone sits on a whole harmonic of the root (its quantize switch on) or a number of
 * semitones above it, and swells in and out once per root cycle by the window
 * ((1 - cos root) / 2)^3. Two equal-power blends set root against overtones and A against B;
 * "Level" scales everything by its cube. Mono: all three summed; stereo: root + A left, root +
 * B right. It generates; its input is not read.
 *
 * Each oscillator turns (cosine, sine) by w per sample with three shears (k1 = tan(w / 2),
 * k2 = sin(w)), with coefficients ramped across the block; the vector is brought back to
 * length 1 once per block, since rounding can grow it; a step is kept 0.002 inside pi (a
 * partial above half the rate folds back below it), and no sample's pair of ramped
 * coefficients may turn the vector outward. A tune change
 * glides linearly over rate / B samples (1/16 s plain, 1/32 s oversampled), read at block
 * starts. Switching a quantize switch converts its tune between semitones and a harmonic.
 *
 * Floats: 0 "Tune" / "Frequency", 1 "Tune A", 2 "Tune B", 3 "Root<>Overtones Blend", 4
 * "Overtone A<>B Blend", 5 "Level". Ints: 0 "Harmonic Quantize A", 1 "Harmonic Quantize B", 2
 * "Stereo".
 *
 * Threads: the audio thread of the owning processor; nothing allocated. The quantize
 * conversion runs on edits, on a temporary instance.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::generator
{
template <typename VFXConfig, int Variant = 0>
class SinePlus : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr float unseen{-12354.679f};

    /// Rounds half away from zero.
    static float roundTune(float a) noexcept { return std::round(a); }

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            if (keytrack)
                return ParamMetaData().asSemitoneRange(-48.f, 48.f).withName("Tune");
            return named(ParamMetaData().asFrequencyInSemitones().withName("Frequency"), "Tune");
        case 1:
        case 2:
        {
            const char* name = index == 1 ? "Tune A" : "Tune B";
            if (this->getIntParam(index - 1) != 0)
            {
                auto r =
                    ParamMetaData().withBounds(2.f, 24.f).withLinearDisplay("harmonic", 1.f, 0.f);
                r.defaultValue = index == 1 ? 2.f : 12.f;
                r.decimals = 0;
                r.snapMode = 2;
                r.snapParam = 22.f;
                r.ordinalSuffix = true;
                return r.withName(name);
            }
            auto r = ParamMetaData().asSemitoneRange(12.f, 55.02f);
            r.defaultValue = index == 1 ? 12.f : 43.02f;
            return r.withName(name);
        }
        case 3:
        case 4:
        {
            auto r = ParamMetaData().asPercentBipolar();
            r.hasTextForm = true;
            r.defaultValue = -0.5f;
            return index == 3 ? named(r.withName("Root<>Overtones Blend"), "Root<>AB")
                              : named(r.withName("Overtone A<>B Blend"), "A<>B");
        }
        case 5:
            return ParamMetaData().asDecibelFromAmplitude(0.f).withName("Level");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0 || index == 1)
        {
            auto r = ParamMetaData().withDiscreteValueList({{0, "Off"}, {1, "On"}}, false);
            r.minimum = 0.f;
            r.maximum = 1.f;
            r.defaultValue = 1.f;
            return r.withName(index == 0 ? "Harmonic Quantize A" : "Harmonic Quantize B");
        }
        if (index == 2)
        {
            auto r = this->stereoParamMetaData();
            r.defaultValue = 0.f;
            return r;
        }
        return ParamMetaData().withName("Error");
    }

    /// Glides take rate / B samples.
    void initVoiceEffect() noexcept
    {
        const float rate = this->getSampleRate() * (1.f / static_cast<float>(blockSize));
        for (auto* g : {&tuneAGlide, &tuneBGlide})
        {
            g->rate = rate;
            g->rateInverse = 1.f / rate;
        }
    }
    /// At voice start both glides stand at the present tunes.
    void setKeytrackPitchEffect(float) noexcept
    {
        snap(tuneAGlide, tuneValue(0));
        snap(tuneBGlide, tuneValue(1));
    }
    /// A quantize switch turning on or off converts its tune between semitones and the nearest
    /// harmonic number.
    void onIntParamChangedEffect(int32_t index, int32_t previous, float* floats) noexcept
    {
        if (index != 0 && index != 1)
            return;
        const bool now = this->getIntParam(index) != 0;
        if (now == (previous != 0))
            return;
        float& v = floats[index + 1];
        if (now)
            v = std::max(1.f, roundTune(std::exp2(v / 12.f)));
        else
            v = 12.f * std::log2(std::max(1.f, roundTune(v)));
    }
    /// Turns the three oscillators back to phase zero (for drawing one period from its start).
    void resetPhases() noexcept
    {
        for (auto* o : {&root, &overtoneA, &overtoneB})
        {
            o->cosine = 1.f;
            o->sine = 0.f;
        }
    }
    float currentTune(int k) const noexcept
    {
        return k == 0 ? tuneAGlide.current : tuneBGlide.current;
    }

    void processStereo(const float*, const float*, float* outL, float* outR, float pitch)
    {
        render(outL, outR, pitch, this->getIntParam(2) > 0);
    }
    void processMonoToMono(const float*, float* out, float pitch)
    {
        render(out, scratch, pitch, false);
    }
    void processMonoToStereoEffect(const float*, float* outL, float* outR, float pitch)
    {
        render(outL, outR, pitch, true);
    }

    bool keytrack{true};

  private:
    struct RotationOscillator
    {
        float cosine{1.f}, sine{0.f};
        float k1{0.f}, k2{0.f};
        core::BlockRamp<blockSize> k1Ramp, k2Ramp;
        int coefficientIndex{0};

        /// The block's coefficients for a step w, after the vector is brought back to
        /// length 1 (a vector that is not finite, or has collapsed, restarts at phase 0).
        void setStep(float w) noexcept
        {
            k1Ramp.setTarget(static_cast<float>(std::tan(static_cast<double>(w) * 0.5)));
            k2Ramp.setTarget(std::sin(w));
            coefficientIndex = 0;
            renormalise();
        }
        /// The previous block's last coefficients, held.
        void holdStep() noexcept
        {
            k1Ramp.setTargetInstantlyKeepingFirstUse(k1);
            k2Ramp.setTargetInstantlyKeepingFirstUse(k2);
            coefficientIndex = 0;
            renormalise();
        }
        void renormalise() noexcept
        {
            const float r = cosine * cosine + sine * sine;
            if (!(r > 1e-12f && r < 1e12f))
            {
                cosine = 1.f;
                sine = 0.f;
            }
            else if (std::abs(r - 1.f) > 1e-6f)
            {
                const float k = 1.f / std::sqrt(r);
                cosine *= k;
                sine *= k;
            }
        }
        void advance() noexcept
        {
            const int c = coefficientIndex;
            k1 = k1Ramp.values[c];
            k2 = k2Ramp.values[c];
            // Above a quarter of the rate the two ramps, each linear, can pair a tangent and a
            // sine that no longer make a rotation (their product past 2 turns the vector
            // outward, many times over within a block near pi): there the sine follows from
            // the tangent. Below it no pair of ramped values can pass 1.
            if (std::abs(k1) > 1.f)
                k2 = 2.f * k1 / (1.f + k1 * k1);
            const float u = cosine - k1 * sine;
            sine = sine + k2 * u;
            cosine = u - k1 * sine;
            if (c < blockSize - 1)
                coefficientIndex = c + 1;
        }
    };
    struct Glide
    {
        float current{0.f}, target{0.f}, step{0.f};
        float rate{1.f}, rateInverse{1.f};
        bool active{false};

        void advance() noexcept
        {
            if (!active)
                return;
            if (std::abs(step) > std::abs(current - target))
            {
                current = target;
                active = false;
                step = 0.f;
            }
            else
                current += step;
        }
    };

    static ParamMetaData named(ParamMetaData r, const char* shortName)
    {
        r.shortName = shortName;
        return r;
    }
    static void snap(Glide& g, float v) noexcept
    {
        g.current = g.target = v;
        g.step = 0.f;
        g.active = false;
    }
    /// Tune A (k 0) or B (k 1), rounded to a whole harmonic while quantized.
    float tuneValue(int k) const noexcept
    {
        const float v = this->getFloatParam(1 + k);
        return this->getIntParam(k) != 0 ? roundTune(v) : v;
    }
    /// The step of a partial, folded into -pi .. pi (a turn by w is a turn by w - 2 pi) and
    /// kept a little inside it: at pi the shears' tangent is infinite, and near it their
    /// rounding would grow the vector within a block.
    float omega(float ratio, double factor) const noexcept
    {
        const auto period = static_cast<double>(this->getSampleRateInv());
        const auto w = static_cast<float>(static_cast<double>(ratio) * factor * period);
        constexpr float pi = std::numbers::pi_v<float>, edge = pi - 2e-3f;
        if (std::abs(w) <= edge)
            return w;
        const float folded = std::remainder(w, 2.f * pi);
        return std::abs(folded) > edge ? std::copysign(edge, folded) : folded;
    }
    static constexpr double twoPi440{2764.601535159018};

    /// The glide towards a new tune, then the overtone's step for this block.
    void prepareOvertone(int k, float rootPitch, RotationOscillator& osc, Glide& g,
                         float& last) noexcept
    {
        const float v = tuneValue(k);
        if (v != last)
        {
            if (v != g.target)
            {
                g.target = v;
                g.step = (v - g.current) * g.rateInverse;
                g.active = true;
            }
            last = v;
        }
        float w;
        if (this->getIntParam(k) != 0)
            w = omega(this->noteToPitchRatio(rootPitch),
                      static_cast<double>(static_cast<float>(g.current * 440.f) * 2.f) *
                          std::numbers::pi);
        else
            w = omega(this->noteToPitchRatio(rootPitch + g.current), twoPi440);
        osc.setStep(w);
    }
    void prepareOscillators(float pitch) noexcept
    {
        const float p = (keytrack ? pitch : 0.f) + this->getFloatParam(0);
        if (p != lastPitch)
        {
            root.setStep(omega(this->noteToPitchRatio(p), twoPi440));
            lastPitch = p;
        }
        else
            root.holdStep();
        prepareOvertone(0, p, overtoneA, tuneAGlide, lastTuneA);
        prepareOvertone(1, p, overtoneB, tuneBGlide, lastTuneB);
    }
    void render(float* out1, float* out2, float pitch, bool stereo) noexcept
    {
        prepareOscillators(pitch);
        const float level = std::clamp(this->getFloatParam(5), 0.f, 1.f);
        const float l3 = level * level * level;
        float g1, g2, gA, gB;
        core::equalPowerPanGains(this->getFloatParam(3), g1, g2);
        core::equalPowerPanGains(this->getFloatParam(4), gA, gB);
        rootLevelRamp.setTarget(l3 * g1);
        overtoneLevelRamp.setTarget(l3 * g2);
        gainARamp.setTarget(gA);
        gainBRamp.setTarget(gB);
        for (int n = 0; n < blockSize; ++n)
        {
            const float h = (1.f - root.cosine) * 0.5f;
            const float window = h * h * h;
            const float a =
                ((overtoneA.sine * gainARamp.values[n]) * window) * overtoneLevelRamp.values[n];
            const float b =
                ((overtoneB.sine * gainBRamp.values[n]) * window) * overtoneLevelRamp.values[n];
            const float r = root.sine * rootLevelRamp.values[n];
            if (stereo)
            {
                out1[n] = a + r;
                out2[n] = r + b;
            }
            else
                out1[n] = out2[n] = (r + a) + b;
            root.advance();
            overtoneA.advance();
            overtoneB.advance();
            tuneAGlide.advance();
            tuneBGlide.advance();
        }
    }

    RotationOscillator root, overtoneA, overtoneB;
    Glide tuneAGlide, tuneBGlide;
    float lastPitch{unseen}, lastTuneA{unseen}, lastTuneB{unseen};
    float scratch[blockSize]{};
    core::BlockRamp<blockSize> rootLevelRamp, overtoneLevelRamp, gainARamp, gainBRamp;
};
} // namespace nxa::voice_effects::generator
