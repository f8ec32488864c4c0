/*
 * nxa::voice_effects::core::VoiceEffectTemplateBase: the base every voice effect is built on,
 * for one host configuration. It derives from the configuration's base class (the host's
 * processor) and reaches everything an effect needs (parameter values, rate, block size, tables,
 * memory, tempo) through the configuration's static functions, so one effect source serves
 * every host and block size.
 *
 * A configuration provides: `BaseClass`, `blockSize`, and static functions taking the base:
 * getSampleRate, getSampleRateInv, getFloatParam, getIntParam, getIsDeactivated, getIsTemposync,
 * getTempo, noteToPitchRatio, dbToLinear, checkoutBlock, returnBlock, preReservePool.
 *
 * Threads: as the host's processor (one thread at a time); the metadata builders allocate.
 */
#pragma once

#include <cstdint>

#include <nxa/basic_blocks/params/ParamMetaData.h>

namespace nxa::voice_effects::core
{
/// `base` as the shared two-position "Stereo" switch: 0 "Off", 1 "On", range 0..1, its default
/// kept.
inline nxa::basic_blocks::params::ParamMetaData
stereoParamMetaData(const nxa::basic_blocks::params::ParamMetaData& base = {})
{
    auto r = base.withDiscreteValueMap({{0, "Off"}, {1, "On"}}, false);
    r.minimum = 0.f;
    r.maximum = 1.f;
    return r.withName("Stereo");
}

template <typename Config> class VoiceEffectTemplateBase : public Config::BaseClass
{
  public:
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using BaseClass = typename Config::BaseClass;
    static constexpr int blockSize{Config::blockSize};

    static ParamMetaData stereoParamMetaData(const ParamMetaData& base = {})
    {
        return core::stereoParamMetaData(base);
    }

    /// `r` under a long and a short name.
    static ParamMetaData named(ParamMetaData r, const char* name, const char* shortName)
    {
        r.name = name;
        r.shortName = shortName;
        return r;
    }

    /// A percentage (0..1) with its default.
    static ParamMetaData percentWithDefault(float dflt)
    {
        auto r = ParamMetaData().asPercent();
        r.defaultValue = dflt;
        return r;
    }

    /// An effect without integer parameters describes each as "Error".
    ParamMetaData intParamAt(int) const { return ParamMetaData().withName("Error"); }
    /// An effect without running state has nothing to reset.
    void initVoiceEffect() noexcept {}

  protected:
    float getFloatParam(int i) const { return Config::getFloatParam(this, i); }
    int32_t getIntParam(int i) const { return Config::getIntParam(this, i); }
    bool getIsDeactivated(int i) const { return Config::getIsDeactivated(this, i); }
    float getSampleRate() const { return Config::getSampleRate(this); }
    float getSampleRateInv() const { return Config::getSampleRateInv(this); }
    float dbToLinear(float db) const { return Config::dbToLinear(this, db); }
    float noteToPitchRatio(float semitones) const
    {
        return Config::noteToPitchRatio(this, semitones);
    }

    /// Refreshes tempo / 120 and its inverse when the host's tempo moved.
    void updateTempo()
    {
        const double tempo = Config::getTempo(this);
        if (tempo != lastTempo && tempo > 0.0)
        {
            lastTempo = tempo;
            tempoRatio = tempo / 120.0;
            tempoRatioInv = 120.0 / tempo;
        }
    }

    double lastTempo{120.0};
    double tempoRatio{1.0};
    double tempoRatioInv{1.0};
};
} // namespace nxa::voice_effects::core
