/*
 * nxa::voice_effects::modulation::ShepardPhaser: a bank of resonant band-pass peaks per channel
 * whose pitches glide without end from a start pitch to an end pitch. The N peaks sit evenly in
 * one cyclic phase; each fades in at the start and out at the end through the window
 * (1 - |1 - 2 phase|)^3, so a peak that wraps back to the start is silent. The output is the sum
 * of the peaks scaled by 1 / log2 N; the slot's mix blends in the dry signal.
 *
 * Floats: 0 "Resonance", 1 "Rate" (log2 Hz: a new peak passes every 2^-Rate seconds,
 * tempo-syncable), 2 "Start Freq", 3 "End Freq" (semitones from A440). Ints: 0 "Stereo" (the
 * right peaks run half a spacing further on), 1 "Peaks" (4..12; a stored value outside is held
 * there, since the banks hold 12 and the scale needs at least 2).
 *
 * Four peaks share one four-lane state-variable unit; a channel runs ceil(N / 4) of them.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <nxa/basic_blocks/dsp/RNG.h>
#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/EffectBlocks.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class ShepardPhaser : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr int maxPeaks{12};
    static constexpr int minPeaks{4};

    ParamMetaData paramAt(int index) const
    {
        switch (index)
        {
        case 0:
            return this->percentWithDefault(1.f).withName("Resonance");
        case 1:
            return ParamMetaData().asLfoRate(-7.f, 3.f).withName("Rate");
        case 2:
            return pitchParam("Start Freq", "Start", -30.f);
        case 3:
            return pitchParam("End Freq", "End", 40.f);
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        if (index == 0)
            return this->stereoParamMetaData();
        if (index == 1)
        {
            auto r = ParamMetaData().withBounds(4.f, 12.f).withLinearDisplay("peaks", 1.f, 0.f);
            r.type = ParamMetaData::INTEGER;
            r.defaultValue = 8.f;
            r.hasTextForm = true;
            return r.withName("Peaks");
        }
        return ParamMetaData().withName("Error");
    }

    /// Clears the peaks' integrators, takes the peak count, draws a new master phase and sets
    /// every peak's level at once to its window.
    void initVoiceEffect() noexcept
    {
        for (auto& u : units)
            u.clearState();
        count = peakCount();
        logCount = std::log2(static_cast<float>(count));
        logCountInv = 1.f / logCount;
        masterPhase = rng.unipolar();
        const bool stereo = this->getIntParam(0) != 0;
        for (int i = 0; i < maxPeaks; ++i)
        {
            if (i < count)
            {
                phases[0][i] = frac(masterPhase + static_cast<double>(i) / count);
                phases[1][i] = stereo ? frac(masterPhase + (i + 0.5) / count) : phases[0][i];
                for (int c = 0; c < 2; ++c)
                    level[c][i].setTargetInstantly(window(phases[c][i]));
            }
            else
            {
                for (int c = 0; c < 2; ++c)
                {
                    level[c][i].setTargetInstantly(0.f);
                    hz[c][i] = 0.00001f;
                }
            }
        }
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        const bool stereo = this->getIntParam(0) != 0;
        startBlock();
        placePeaks(0, 0.0);
        placePeaks(1, stereo ? 0.5 : 0.0);
        runBank(0, inL, outL);
        runBank(1, inR, outR);
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        startBlock();
        placePeaks(0, 0.0);
        runBank(0, in, out);
    }

    /// The peaks' frequencies of a channel in the last block (for tests).
    const float* peakFrequencies(int channel) const noexcept { return hz[channel]; }
    int peakCountInUse() const noexcept { return count; }

  private:
    static double frac(double x) noexcept { return x - std::floor(x); }
    static float window(double phase) noexcept
    {
        const float w = 1.f - std::abs(1.f - 2.f * static_cast<float>(phase));
        return w * w * w;
    }
    static ParamMetaData pitchParam(const char* name, const char* shortName, float dflt)
    {
        auto r = ParamMetaData().asFrequencyInSemitones().withName(name);
        r.shortName = shortName;
        r.defaultValue = dflt;
        return r;
    }
    int peakCount() const noexcept
    {
        return std::clamp<int>(this->getIntParam(1), minPeaks, maxPeaks);
    }

    void startBlock() noexcept
    {
        if (peakCount() != count)
            initVoiceEffect();
        double inc = std::exp2(static_cast<double>(this->getFloatParam(1) - logCount)) * blockSize /
                     static_cast<double>(this->getSampleRate());
        if (Config::getIsTemposync(this))
        {
            const double tempo = Config::getTempo(this);
            inc *= tempo > 0.0 ? tempo / 120.0 : 1.0;
        }
        masterPhase = frac(masterPhase + (std::isfinite(inc) ? inc : 0.0));
    }

    /// Phases and frequencies of one channel's peaks, `offset` peak spacings on.
    void placePeaks(int channel, double offset) noexcept
    {
        const float start = this->getFloatParam(2), end = this->getFloatParam(3);
        const float span = std::clamp(end, -60.f, 70.f) - std::clamp(start, -60.f, 70.f);
        for (int i = 0; i < count; ++i)
        {
            const double p = frac(masterPhase + (i + offset) / count);
            phases[channel][i] = p;
            hz[channel][i] = 440.f * this->noteToPitchRatio(static_cast<float>(p) * span + start);
        }
    }

    void runBank(int channel, const float* in, float* out) noexcept
    {
        const float r = std::clamp(0.9f + 0.08f * this->getFloatParam(0), 0.f, 0.98f);
        const float srInv = this->getSampleRateInv();
        std::fill(out, out + blockSize, 0.f);
        const int unitCount = (count + 3) / 4;
        for (int u = 0; u < unitCount; ++u)
        {
            auto& unit = units[channel * 3 + u];
            unit.setCoefficientsRamped(blockSize,
                                       [&](nxa::filters::CytomicSVF& f) {
                                           core::setStateVariableLanes(
                                               f, nxa::filters::CytomicSVF::BP, hz[channel] + 4 * u,
                                               r, srInv);
                                       });
            alignas(16) float lanes[blockSize][4];
            for (int j = 0; j < blockSize; ++j)
                _mm_store_ps(lanes[j], unit.step(_mm_set1_ps(in[j])));
            for (int l = 0; l < 4 && 4 * u + l < count; ++l)
            {
                auto& ramp = level[channel][4 * u + l];
                ramp.setTarget(window(phases[channel][4 * u + l]));
                for (int j = 0; j < blockSize; ++j)
                    out[j] += lanes[j][l] * ramp.values[j] * logCountInv;
            }
        }
    }

    nxa::basic_blocks::dsp::RNG rng{
        nxa::basic_blocks::dsp::RNG::stateFromSeed(core::EffectRandom::seedNext())};
    nxa::filters::CytomicSVF units[6]; // left peaks 0-3, 4-7, 8-11, then the right ones
    core::BlockRamp<blockSize> level[2][maxPeaks];
    double phases[2][maxPeaks]{};
    float hz[2][maxPeaks]{};
    int count{0};
    float logCount{0.f};
    float logCountInv{1.f};
    double masterPhase{0.0};
};
} // namespace nxa::voice_effects::modulation
