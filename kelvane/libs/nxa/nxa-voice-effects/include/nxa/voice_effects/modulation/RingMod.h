/*
 * nxa::voice_effects::modulation::RingMod: multiplies the signal by a sine whose frequency is
 * float 0 in semitones from A440 ("Frequency"), or an offset from the played note while key
 * tracking is on. The sine comes from a rotation oscillator of three shears per sample, which
 * keeps its amplitude with no trigonometric call per sample (and is renormalised once per block);
 * its phase runs on across blocks, frequency changes and initialisation.
 *
 * Threads: the audio thread of the owning processor; nothing allocated while processing.
 */
#pragma once

#include <cmath>
#include <string>

#include "nxa/voice_effects/core/ShearOscillator.h"
#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::modulation
{
template <typename VFXConfig> class RingMod : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};

    ParamMetaData paramAt(int index) const
    {
        if (index != 0)
            return ParamMetaData().withName("Unknown " + std::to_string(index)).asPercent();
        if (!keytrack)
            return ParamMetaData().asFrequencyInSemitones().withName("Frequency");
        auto r = ParamMetaData().withBounds(-48.f, 48.f).withSemitoneUnit();
        r.name = "Frequency Offset";
        r.shortName = "Frequency";
        r.defaultValue = 0.f;
        return r;
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float pitch)
    {
        setStep(pitch);
        for (int i = 0; i < blockSize; ++i)
        {
            outL[i] = inL[i] * osc.sine;
            outR[i] = osc.sine * inR[i];
            osc.turn();
        }
    }
    void processMonoToMono(const float* in, float* out, float pitch)
    {
        setStep(pitch);
        for (int i = 0; i < blockSize; ++i)
        {
            out[i] = osc.sine * in[i];
            osc.turn();
        }
    }

    bool keytrack{true};

  private:
    void setStep(float pitch) noexcept
    {
        const float kt = keytrack && std::isfinite(pitch) ? pitch : 0.f;
        const double w = static_cast<double>(this->getSampleRateInv()) *
                         this->noteToPitchRatio(this->getFloatParam(0) + kt) * 2764.601535159018;
        const float omega = static_cast<float>(w);
        osc.setShears(static_cast<float>(std::tan(static_cast<double>(omega) * 0.5)),
                      std::sin(omega));
    }

    core::ShearOscillator osc{};
};
} // namespace nxa::voice_effects::modulation
