/*
 * nxa::voice_effects::modulation::Tremolo: the LFO moves a gain between 1 and 1 - Depth, on the
 * whole signal (standard) or in opposite phase on the bands below and above a crossover
 * (harmonic, whose two gains always add up to 2 - Depth). With "Stereo" the right channel takes
 * the inverted LFO (standard) or the swapped band gains (harmonic). A volume stage comes last.
 * Every gain ramps across the block from the previous block's value; the first block after
 * construction ramps from silence.
 *
 * Floats: 0 "Volume" (dB), 1 "Rate" (log2 Hz, tempo-syncable), 2 "Depth", 3 "Crossover"
 * (semitones from A440, or from the played pitch with key tracking). Ints: 0 "Harmonic",
 * 1 "LFO shape", 2 "Stereo".
 *
 * The band split is a pair of trapezoidal state-variable stages (damping 1) in four lanes, left
 * and right in lanes 0 and 1; low-pass plus high-pass of it is a notch, so the harmonic mode at
 * Depth 0 notches the crossover.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <nxa/filters/CytomicSVF.h>

#include "nxa/voice_effects/core/BlockRamp.h"
#include "nxa/voice_effects/core/ModulationLFO.h"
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
            return core::decibelRangeParamMetaData(-60.f, 12.f).withName("Volume");
        case 1:
            return ParamMetaData().asLfoRate(-3.f, 4.f).withName("Rate");
        case 2:
            return this->percentWithDefault(0.5f).withName("Depth");
        case 3:
            if (keytrack)
                return ParamMetaData().asSemitoneRange(-24.f, 48.f).withName("Crossover");
            return ParamMetaData().asFrequencyInSemitones().withName("Crossover");
        default:
            return ParamMetaData().withName("Error");
        }
    }
    ParamMetaData intParamAt(int index) const
    {
        switch (index)
        {
        case 0:
            return ParamMetaData().asSwitch().withName("Harmonic");
        case 1:
            return core::modulationShapeParamMetaData();
        case 2:
            return this->stereoParamMetaData();
        default:
            return ParamMetaData().withName("Error");
        }
    }

    /// Clears the band-split integrators; the LFO runs on and the ramps keep their values.
    void initVoiceEffect() noexcept
    {
        lowBand.clearState();
        highBand.clearState();
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        const bool stereo = this->getIntParam(2) != 0;
        const bool harmonic = this->getIntParam(0) != 0;
        stepLfo(core::ModulationLFO<Config>::StartRule::random, harmonic || stereo);
        if (harmonic)
        {
            setBandSplit(pitch);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = _mm_setr_ps(inL[i], inR[i], 0.f, 0.f);
                alignas(16) float lo[4], hi[4];
                _mm_store_ps(lo, lowBand.step(x));
                _mm_store_ps(hi, highBand.step(x));
                const float g1 = first.values[i], g2 = second.values[i];
                outL[i] = lo[0] * g1 + hi[0] * g2;
                outR[i] = stereo ? lo[1] * g2 + hi[1] * g1 : lo[1] * g1 + hi[1] * g2;
            }
        }
        else
        {
            for (int i = 0; i < blockSize; ++i)
            {
                outL[i] = inL[i] * first.values[i];
                outR[i] = inR[i] * second.values[i];
            }
        }
        volumeStage(outL, outR);
    }

    void processMonoToMono(const float* in, float* out, float pitch)
    {
        const bool harmonic = this->getIntParam(0) != 0;
        stepLfo(core::ModulationLFO<Config>::StartRule::fullLevel, harmonic);
        if (harmonic)
        {
            setBandSplit(pitch);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = _mm_setr_ps(in[i], 0.f, 0.f, 0.f);
                const float lo = _mm_cvtss_f32(lowBand.step(x));
                const float hi = _mm_cvtss_f32(highBand.step(x));
                out[i] = lo * first.values[i] + hi * second.values[i];
            }
        }
        else
        {
            for (int i = 0; i < blockSize; ++i)
                out[i] = in[i] * first.values[i];
        }
        volumeStage(out, nullptr);
    }

    bool keytrack{false};

  private:
    /// Advances the LFO and sets the gain ramps: g1 falls as the LFO rises; the second ramp
    /// takes the mirrored gain g2 when `inverted`, else g1 as well.
    void stepLfo(typename core::ModulationLFO<Config>::StartRule rule, bool inverted) noexcept
    {
        const float depth = this->getFloatParam(2);
        const float v = lfo.step(this, this->getFloatParam(1), this->getIntParam(1),
                                 core::tremoloShapeMap, rule);
        const float g1 = 1.f - (v * 0.5f + 0.5f) * depth;
        first.setTargetUnsnapped(g1);
        second.setTargetUnsnapped(inverted ? 1.f - (0.5f - v * 0.5f) * depth : g1);
    }

    /// The crossover in Hz from the engine's pitch tables; the stages glide to new coefficients
    /// across the block, and take their first ones at once.
    void setBandSplit(float pitch) noexcept
    {
        const float n = this->getFloatParam(3) + (keytrack ? pitch : 0.f);
        const float hz = 440.f * this->noteToPitchRatio(n);
        if (hz == cachedCrossover)
        {
            lowBand.zeroDeltas();
            highBand.zeroDeltas();
            return;
        }
        cachedCrossover = hz;
        const float srInv = this->getSampleRateInv();
        const auto set = [&](nxa::filters::CytomicSVF& f, std::int32_t mode)
        {
            f.setCoefficientsRamped(blockSize, [&](nxa::filters::CytomicSVF& s)
                                    { s.setCoefficients(mode, hz, hz, 0.5f, 0.5f, srInv, 1, 1); });
        };
        set(lowBand, nxa::filters::CytomicSVF::LP);
        set(highBand, nxa::filters::CytomicSVF::HP);
    }

    void volumeStage(float* l, float* r) noexcept
    {
        volume.setTargetUnsnapped(this->dbToLinear(this->getFloatParam(0)));
        volume.multiplyBlock(l);
        if (r)
            volume.multiplyBlock(r);
    }

    core::ModulationLFO<Config> lfo;
    nxa::filters::CytomicSVF lowBand, highBand;
    float cachedCrossover{-1.f};
    core::BlockRamp<blockSize> volume, first, second;
};
} // namespace nxa::voice_effects::modulation
