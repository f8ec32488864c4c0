/*
 * nxa::voice_effects::modulation::FMFilter: a resonant state-variable filter whose cutoff a
 * sine modulator sweeps at audio rate (the cutoff times 1 + 3 x depth x modulator), followed by an
 * 18 Hz high-pass that keeps the sweep's offset out. The modulator, a three-shear rotation
 * oscillator, runs at its tuning above the played note whether or not the cutoffs are key
 * tracked; the cutoffs, depth and resonance glide linearly across each block.
 *
 * Floats: 0 "Cutoff" (the left cutoff in stereo, semitones from A440; offsets from the note
 * while key tracked), 1 the right cutoff, 2 "FM Depth", 3 "Resonance", 4 "Modulator Tuning".
 * Ints: 0 "Stereo", 1 "Mode" (low-pass, high-pass, band-pass, notch, all-pass).
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/ShearOscillator.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class FMFilter : public core::VoiceEffectTemplateBase<VFXConfig>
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
        case 1:
        {
            const bool stereo = this->getIntParam(0) > 0;
            auto r = keytrack ? ParamMetaData().asSemitoneRange(-48.f, 96.f)
                              : ParamMetaData().asFrequencyInSemitones();
            const std::string base = keytrack ? "Cutoff Offset" : "Cutoff";
            if (index == 0)
            {
                r.name = stereo ? base + " L" : base;
                r.shortName = stereo ? "Cutoff L" : "Cutoff";
            }
            else
                r.name = r.shortName = stereo ? (keytrack ? "Cutoff Offset R" : "Cutoff R") : "";
            if (index == 1 && keytrack)
                r.shortName = stereo ? "Cutoff R" : "";
            r.defaultValue = 0.f;
            return r;
        }
        case 2:
            return ParamMetaData().asPercent().withName("FM Depth");
        case 3:
        {
            auto r = ParamMetaData().withBounds(0.f, 1.f).withLinearDisplay("", 1.f, 0.f);
            r.unitSeparator.clear();
            r.defaultValue = 0.7f;
            return r.withName("Resonance");
        }
        case 4:
        {
            auto r = ParamMetaData().asSemitoneRange(-48.f, 48.f);
            r.name = "Modulator Tuning";
            r.shortName = "Mod Tune";
            return r;
        }
        default:
            return ParamMetaData().withName("error ");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return this->stereoParamMetaData();
        if (index == 1)
        {
            ParamMetaData r;
            r.type = ParamMetaData::INTEGER;
            return r.withBounds(0.f, 4.f)
                .withDiscreteValueList({{0, "Lowpass"},
                                        {1, "Highpass"},
                                        {2, "Bandpass"},
                                        {3, "Notch"},
                                        {4, "Allpass"}},
                                       false)
                .withName("Mode");
        }
        return ParamMetaData().withName("error");
    }

    /// Depth and resonance take their values at once and the 18 Hz high-pass its coefficients
    /// for the rate; the filters' states, the modulator and the cutoffs run on.
    void initVoiceEffect() noexcept
    {
        depth.setTargetInstantly(std::clamp(this->getFloatParam(2), 0.f, 1.f));
        resonance.setTargetInstantly(std::clamp(this->getFloatParam(3), 0.f, 1.f));
        // A two-pole high-pass at 18 Hz, Q 1 (damping 1).
        const float g = rationalTan(std::numbers::pi_v<float> *
                                    std::clamp(18.f * this->getSampleRateInv(), 0.f, 0.499f));
        offsetA1 = 1.f / (1.f + g * (g + 1.f));
        offsetA2 = g * offsetA1;
        offsetA3 = g * offsetA2;
    }
    /// The cutoffs take the note's frequencies at once (a voice's start).
    void setKeytrackPitchEffect(float pitch) noexcept
    {
        for (int c = 0; c < 2; ++c)
            cutoff[c].setTargetInstantly(cutoffHz(c, pitch));
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        prepare(pitch, 2);
        // Worked on as locals, written back after the block: stores to the output buffers may
        // alias the effect's own floats, which would otherwise be reloaded every sample.
        Running r{*this};
        float y[2][blockSize];
        for (int i = 0; i < blockSize; ++i)
        {
            const float m = r.osc.turn();
            y[0][i] = r.filter(0, inL[i], m, cutoff[0].values[i], depth.values[i],
                               resonance.values[i], mode);
            y[1][i] = r.filter(1, inR[i], m, cutoff[1].values[i], depth.values[i],
                               resonance.values[i], mode);
        }
        r.store(*this);
        std::copy_n(y[0], blockSize, outL);
        std::copy_n(y[1], blockSize, outR);
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        prepare(pitch, 1);
        Running r{*this};
        float y[blockSize];
        for (int i = 0; i < blockSize; ++i)
            y[i] = r.filter(0, in[i], r.osc.turn(), cutoff[0].values[i], depth.values[i],
                            resonance.values[i], mode);
        r.store(*this);
        std::copy_n(y, blockSize, out);
    }

    bool keytrack{false};

  private:
    /// tan(x) for x in [0, 0.499 pi], by the rational approximation the state-variable filters
    /// share.
    static float rationalTan(float x) noexcept
    {
        const float x2 = x * x;
        return x * (((x2 - 378.f) * x2 + 17325.f) * x2 - 135135.f) /
               (((28.f * x2 - 3150.f) * x2 + 62370.f) * x2 - 135135.f);
    }
    float cutoffHz(int c, float pitch) const noexcept
    {
        const int index = c == 1 && this->getIntParam(0) != 0 ? 1 : 0;
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        return 440.f * this->noteToPitchRatio(this->getFloatParam(index) + kt);
    }
    void prepare(float pitch, int channels) noexcept
    {
        resonance.setTargetUnsnapped(std::clamp(this->getFloatParam(3), 0.f, 1.f));
        depth.setTargetUnsnapped(std::clamp(this->getFloatParam(2), 0.f, 1.f));
        for (int c = 0; c < channels; ++c)
            cutoff[c].setTargetUnsnapped(cutoffHz(c, pitch));
        // The modulator follows the note whether or not the cutoffs are key tracked.
        const float p = std::isfinite(pitch) ? pitch : 0.f;
        const float w = static_cast<float>(
            static_cast<double>(this->noteToPitchRatio(p + this->getFloatParam(4))) *
            2764.601535159018 * static_cast<double>(this->getSampleRateInv()));
        osc.setShears(std::tan(w * 0.5f), std::sin(w));
        // An unknown mode keeps the last valid one.
        if (const int m = this->getIntParam(1); m >= 0 && m <= 4)
            mode = m;
    }
    /// The per-sample state of one block.
    struct Running
    {
        core::ShearOscillator osc;
        float ic1[2], ic2[2], oc1[2], oc2[2];
        float offsetA1, offsetA2, offsetA3, srInv;

        explicit Running(const FMFilter& e) noexcept
            : osc(e.osc), ic1{e.ic1[0], e.ic1[1]}, ic2{e.ic2[0], e.ic2[1]}, oc1{e.oc1[0], e.oc1[1]},
              oc2{e.oc2[0], e.oc2[1]}, offsetA1(e.offsetA1), offsetA2(e.offsetA2),
              offsetA3(e.offsetA3), srInv(e.getSampleRateInv())
        {
        }
        void store(FMFilter& e) const noexcept
        {
            e.osc = osc;
            for (int c = 0; c < 2; ++c)
            {
                e.ic1[c] = ic1[c];
                e.ic2[c] = ic2[c];
                e.oc1[c] = oc1[c];
                e.oc2[c] = oc2[c];
            }
        }

        float filter(int c, float x, float m, float cut, float depth, float res, int mode) noexcept
        {
            const float hz = ((m * cut) * 3.f) * depth + cut;
            const float g =
                rationalTan(std::clamp(hz * srInv, 0.f, 0.499f) * std::numbers::pi_v<float>);
            // The state-variable filters' damping: above 0.98 it stops at 0.03999996.
            const float k = res > 0.98f ? 0.03999996f : 2.f - 2.f * std::max(res, 0.f);
            const float a1 = 1.f / (1.f + g * (g + k)), a2 = g * a1, a3 = g * a2;
            float v1, v2;
            integrate(ic1[c], ic2[c], x, a1, a2, a3, v1, v2);
            float y;
            switch (mode)
            {
            case 1:
                y = x - k * v1 - v2;
                break;
            case 2:
                y = v1;
                break;
            case 3:
                y = x - k * v1;
                break;
            case 4:
                y = x - 2.f * k * v1;
                break;
            default:
                y = v2;
            }
            // The 18 Hz high-pass: m0 = 1, m1 = -1, m2 = -1.
            float d1, d2;
            integrate(oc1[c], oc2[c], y, offsetA1, offsetA2, offsetA3, d1, d2);
            return y - d1 - d2;
        }
        /// One step of a state-variable filter's integrators: band and low outputs; a state
        /// that is not finite restarts from zero, so a non-finite input never sticks.
        static void integrate(float& s1, float& s2, float x, float a1, float a2, float a3,
                              float& band, float& low) noexcept
        {
            const float d = x - s2;
            band = a1 * s1 + a2 * d;
            low = s2 + a2 * s1 + a3 * d;
            s1 = 2.f * band - s1;
            s2 = 2.f * low - s2;
            if (!std::isfinite(s1) || !std::isfinite(s2))
                s1 = s2 = 0.f;
        }
    };

    core::BlockRamp<blockSize> cutoff[2], depth, resonance;
    core::ShearOscillator osc{};
    float ic1[2]{}, ic2[2]{};
    float oc1[2]{}, oc2[2]{};
    float offsetA1{0.f}, offsetA2{0.f}, offsetA3{0.f};
    int mode{0};
};
} // namespace nxa::voice_effects::modulation
