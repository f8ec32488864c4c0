/*
 * The concrete processor classes, one per type and variant (the oversampled ones prefixed with
 * OS), generated from the list of types (ProcessorTypeList.h), and what each type answers
 * independently of its sound: key tracking, dependent parameters, its mono paths and its tail.
 *
 * A type whose sound is built is its voice effect under `NXAVoiceEffectShim` (the filter models:
 * the filter effect on the model's number). A type whose sound is not built yet runs through
 * `ProcessorShim`: it passes its input through unchanged and describes its parameters as its
 * effect does (ProcessorShimMetadata.h), so slots of every type can be stored, described, edited
 * and played. Both answer the per-type facts of `shimTraits`.
 *
 * Include only where processors are constructed (and in tests): it brings every class.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorShimMetadata.h"
#include "dsp/processor/ProcessorShimTraits.h"
#include "dsp/processor/ProcessorTypeList.h"
#include "dsp/processor/VoiceEffectShim.h"

#include <nxa/voice_effects/delay/MicroGate.h>
#include <nxa/voice_effects/delay/ShortDelay.h>
#include <nxa/voice_effects/delay/Widener.h>
#include <nxa/voice_effects/distortion/BitCrusher.h>
#include <nxa/voice_effects/distortion/Slewer.h>
#include <nxa/voice_effects/distortion/TreeMonster.h>
#include <nxa/voice_effects/dynamics/Compressor.h>
#include <nxa/voice_effects/eq/EqNBandParametric.h>
#include <nxa/voice_effects/eq/GraphicAndTiltEQ.h>
#include <nxa/voice_effects/filter/CombFiltersPlusPlus.h>
#include <nxa/voice_effects/filter/FiltersPlusPlus.h>
#include <nxa/voice_effects/filter/StaticPhaser.h>
#include <nxa/voice_effects/filter/UtilityFilters.h>
#include <nxa/voice_effects/generator/EllipticBlepWaveforms.h>
#include <nxa/voice_effects/generator/FourVoiceResonator.h>
#include <nxa/voice_effects/generator/Noise.h>
#include <nxa/voice_effects/generator/SinePlus.h>
#include <nxa/voice_effects/generator/StringResonator.h>
#include <nxa/voice_effects/generator/ThreeOpPhaseMod.h>
#include <nxa/voice_effects/liftbus/LiftedDelay.h>
#include <nxa/voice_effects/liftbus/LiftedReverb1.h>
#include <nxa/voice_effects/liftbus/LiftedReverb2.h>
#include <nxa/voice_effects/modulation/Chorus.h>
#include <nxa/voice_effects/modulation/FMFilter.h>
#include <nxa/voice_effects/modulation/FreqShiftMod.h>
#include <nxa/voice_effects/modulation/NoiseAM.h>
#include <nxa/voice_effects/modulation/PhaseMod.h>
#include <nxa/voice_effects/modulation/Phaser.h>
#include <nxa/voice_effects/modulation/RingMod.h>
#include <nxa/voice_effects/modulation/ShepardPhaser.h>
#include <nxa/voice_effects/modulation/Tremolo.h>
#include <nxa/voice_effects/modulation/VoiceFlanger.h>
#include <nxa/voice_effects/utilities/VolumeAndPan.h>
#include <nxa/voice_effects/waveshaper/WaveShaper.h>

namespace klvn::dsp::processor
{
/// The processor of type `Type`, plain (factor 1: 16-sample blocks at the owner's rate) or
/// oversampled (factor 2: 32-sample blocks at twice the rate).
template <ProcessorType Type, int Factor> class ProcessorShim : public Processor
{
    static_assert(Type > 0 && Type < processorTypeCount && Factor >= 1 && Factor <= 2);
    static constexpr const ShimTraits& traits = shim_detail::table[Type];

  public:
    static constexpr ProcessorType processorType{Type};
    static constexpr int blockSize{processorBlockSize * Factor};

    ProcessorShim(engine::Engine* engine, ProcessorMemoryPool* pool, ProcessorStorage& storage,
                  float* floats, int32_t* ints, bool buildMetadata)
    {
        (void)engine;
        setupProcessor(Type, pool, storage, floats, ints, buildMetadata);
    }

    void onSampleRateChanged() override
    {
        if (initialised)
            init();
    }

    ProcessorControlDescription getControlDescription() const override
    {
        auto d = Processor::getControlDescription();
        d.supportsKeytrack = traits.keytrack;
        d.hasDependentParameters = traits.dependent;
        for (int i = 0; i < floatParamCount; ++i)
            d.supportsTemposync = d.supportsTemposync || floatParamMetadata[i].allowsTemposync;
        return d;
    }

    void resetValuesToDefaults() override
    {
        for (int i = 0; i < getProcessorIntParamCount(Type); ++i)
            intValues[i] = static_cast<int32_t>(intMetadata(i).defaultValue);
        for (int i = 0; i < getProcessorFloatParamCount(Type); ++i)
            floatValues[i] = floatMetadata(i).defaultValue;
    }

    void init() override { initialised = true; }

    bool getKeytrack() const override { return traits.keytrack && keytracked; }
    bool setKeytrack(bool on) override
    {
        if (!traits.keytrack || on == keytracked)
            return false;
        keytracked = on;
        return true;
    }
    bool getDefaultKeytrack() const override { return traits.defaultKeytrack; }
    bool hasDependentParameters() const override { return traits.dependent; }
    bool makeValuesConsistent() override { return traits.dependent; }

    void buildParamMetadata() override
    {
        for (int i = 0; i < maxProcessorFloatParams; ++i)
            floatParamMetadata[i] = i < floatParamCount ? floatMetadata(i) : ParamMetaData{};
        for (int i = 0; i < maxProcessorIntParams; ++i)
            intParamMetadata[i] = i < intParamCount ? intMetadata(i) : ParamMetaData{};
    }

    int16_t getStreamingVersion() const override { return getProcessorStreamingVersion(Type); }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float) override
    {
        std::copy_n(inL, blockSize, outL);
        std::copy_n(inR, blockSize, outR);
    }
    bool canProcessMono() const override
    {
        return traits.monoToStereo != MonoToStereoRule::noMonoPath;
    }
    bool makesStereoFromMono() const override { return shimMakesStereoFromMono(traits, *this); }
    void processMonoToMono(const float* in, float* out, float) override
    {
        if (canProcessMono())
            std::copy_n(in, blockSize, out);
    }
    void processMonoToStereo(const float* in, float* outL, float* outR, float pitch) override
    {
        if (traits.monoToStereo == MonoToStereoRule::intPositive ||
            traits.monoToStereo == MonoToStereoRule::intNonZero)
            processStereo(in, in, outL, outR, pitch);
    }
    int getTailLength() const override { return shimTailLength(traits, sampleRate); }

    bool isInitialised() const noexcept { return initialised; }

  private:
    ParamMetaData floatMetadata(int i) const
    {
        return shimFloatParamMetadata(Type, i, getKeytrack());
    }
    static ParamMetaData intMetadata(int i) { return shimIntParamMetadata(Type, i); }

    bool initialised{false};
    bool keytracked{false};
};

/// The effect of a type whose sound is not built yet: its classes are `ProcessorShim`s.
template <typename Config> struct PassThrough;

/// The filter effect on one filter model, as an effect template of the host configuration.
template <int32_t Model> struct FilterModel
{
    template <typename Config>
    using Effect = nxa::voice_effects::filter::FiltersPlusPlus<Config, Model>;
};

/// The processor base of type `Type` running `Effect`: the voice effect under
/// `NXAVoiceEffectShim`, or for `PassThrough` the `ProcessorShim` of the effect's block factor.
template <ProcessorType Type, typename Effect> struct ProcessorBaseOf
{
    using type = NXAVoiceEffectShim<Type, Effect>;
};
template <ProcessorType Type, typename Config> struct ProcessorBaseOf<Type, PassThrough<Config>>
{
    using type = ProcessorShim<Type, Config::oversamplingFactor>;
};

namespace procimpl
{
namespace vfx = nxa::voice_effects;

#define KLVN_PROCESSOR_CLASS(Class, number, Effect, factor)                                        \
    class Class final : public ProcessorBaseOf<number, Effect<KLVNVFXConfig<factor>>>::type        \
    {                                                                                              \
        using Adapter = ProcessorBaseOf<number, Effect<KLVNVFXConfig<factor>>>::type;              \
                                                                                                   \
      public:                                                                                      \
        using Adapter::Adapter;                                                                    \
    };
#define KLVN_PROCESSOR_CLASSES(number, Class, Effect, ...)                                         \
    KLVN_PROCESSOR_CLASS(Class, number, Effect, 1)                                                 \
    KLVN_PROCESSOR_CLASS(OS##Class, number, Effect, 2)
#define KLVN_NO_PROCESSOR_CLASSES(number)
KLVN_PROCESSOR_TYPES(KLVN_PROCESSOR_CLASSES, KLVN_NO_PROCESSOR_CLASSES)
#undef KLVN_PROCESSOR_CLASS
#undef KLVN_PROCESSOR_CLASSES
#undef KLVN_NO_PROCESSOR_CLASSES
} // namespace procimpl
} // namespace klvn::dsp::processor
