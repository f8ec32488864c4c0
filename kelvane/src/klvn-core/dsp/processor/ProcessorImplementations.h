/*
 * The concrete processor classes, one per type and variant (the oversampled ones prefixed with
 * OS), and what each type answers independently of its sound: key tracking, dependent
 * parameters, its mono paths and its tail.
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
#include "dsp/processor/VoiceEffectShim.h"

#include <nxa/voice_effects/delay/MicroGate.h>
#include <nxa/voice_effects/delay/ShortDelay.h>
#include <nxa/voice_effects/delay/Widener.h>
#include <nxa/voice_effects/distortion/BitCrusher.h>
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

namespace procimpl
{
#define KLVN_PROCESSOR_CLASSES(Name, Type)                                                         \
    class Name final : public ProcessorShim<Type, 1>                                               \
    {                                                                                              \
      public:                                                                                      \
        using ProcessorShim::ProcessorShim;                                                        \
    };                                                                                             \
    class OS##Name final : public ProcessorShim<Type, 2>                                           \
    {                                                                                              \
      public:                                                                                      \
        using ProcessorShim::ProcessorShim;                                                        \
    };

// The filter models: the filter effect on the model's number.
#define KLVN_FILTER_CLASSES(Name, Type, Model)                                                     \
    class Name final                                                                               \
        : public NXAVoiceEffectShim<                                                               \
              Type, nxa::voice_effects::filter::FiltersPlusPlus<KLVNVFXConfig<1>, Model>>          \
    {                                                                                              \
      public:                                                                                      \
        using NXAVoiceEffectShim::NXAVoiceEffectShim;                                              \
    };                                                                                             \
    class OS##Name final                                                                           \
        : public NXAVoiceEffectShim<                                                               \
              Type, nxa::voice_effects::filter::FiltersPlusPlus<KLVNVFXConfig<2>, Model>>          \
    {                                                                                              \
      public:                                                                                      \
        using NXAVoiceEffectShim::NXAVoiceEffectShim;                                              \
    };

KLVN_FILTER_CLASSES(CytomicSVF, 1, 32)
KLVN_FILTER_CLASSES(CytomicSVFCascade, 2, 34)
#define KLVN_EFFECT_CLASSES(Name, Type, Effect)                                                    \
    class Name final : public NXAVoiceEffectShim<Type, Effect<KLVNVFXConfig<1>>>                   \
    {                                                                                              \
      public:                                                                                      \
        using NXAVoiceEffectShim::NXAVoiceEffectShim;                                              \
    };                                                                                             \
    class OS##Name final : public NXAVoiceEffectShim<Type, Effect<KLVNVFXConfig<2>>>               \
    {                                                                                              \
      public:                                                                                      \
        using NXAVoiceEffectShim::NXAVoiceEffectShim;                                              \
    };

KLVN_EFFECT_CLASSES(StaticPhaser, 3, nxa::voice_effects::filter::StaticPhaser)
KLVN_FILTER_CLASSES(DorvelClassicFilter, 5, 16)
KLVN_FILTER_CLASSES(K35Filter, 6, 48)
KLVN_FILTER_CLASSES(DiodeLadderFilter, 7, 53)
KLVN_FILTER_CLASSES(TripoleFilter, 8, 112)
KLVN_FILTER_CLASSES(OBX4PFilter, 9, 64)
KLVN_FILTER_CLASSES(OBXpanderFilter, 10, 71)
KLVN_FILTER_CLASSES(CutoffWarpFilter, 11, 96)
KLVN_FILTER_CLASSES(ResWarpFilter, 12, 101)
KLVN_FILTER_CLASSES(VintageLadder, 13, 80)
KLVN_FILTER_CLASSES(SNHFilter, 14, 133)
#undef KLVN_FILTER_CLASSES
KLVN_EFFECT_CLASSES(CombFilter, 15, nxa::voice_effects::filter::CombFiltersPlusPlus)
KLVN_EFFECT_CLASSES(UtilityFilters, 16, nxa::voice_effects::filter::UtilityFilters)
KLVN_EFFECT_CLASSES(Tremolo, 18, nxa::voice_effects::modulation::Tremolo)
KLVN_EFFECT_CLASSES(Phaser, 19, nxa::voice_effects::modulation::Phaser)
KLVN_EFFECT_CLASSES(ShepardPhaser, 20, nxa::voice_effects::modulation::ShepardPhaser)
KLVN_EFFECT_CLASSES(Chorus, 21, nxa::voice_effects::modulation::Chorus)
KLVN_EFFECT_CLASSES(Flanger, 22, nxa::voice_effects::modulation::VoiceFlanger)
KLVN_EFFECT_CLASSES(VolPan, 23, nxa::voice_effects::utilities::VolumeAndPan)
KLVN_EFFECT_CLASSES(StereoTool, 24, nxa::voice_effects::utilities::StereoTool)
KLVN_EFFECT_CLASSES(GainMatrix, 25, nxa::voice_effects::utilities::GainMatrix)
KLVN_PROCESSOR_CLASSES(Compressor, 26)
KLVN_PROCESSOR_CLASSES(AutoWah, 27)
KLVN_EFFECT_CLASSES(StringResonator, 28, nxa::voice_effects::generator::StringResonator)
KLVN_EFFECT_CLASSES(ThreeOpPhaseMod, 29, nxa::voice_effects::generator::ThreeOpPhaseMod)
KLVN_EFFECT_CLASSES(TetradResonator, 30, nxa::voice_effects::generator::FourVoiceResonator)
KLVN_PROCESSOR_CLASSES(EQ3Band, 31)
KLVN_EFFECT_CLASSES(EQGraphic6Band, 32, nxa::voice_effects::eq::EqGraphic6Band)
KLVN_PROCESSOR_CLASSES(MorphEQ, 33)
KLVN_EFFECT_CLASSES(TiltEQ, 34, nxa::voice_effects::eq::TiltEQ)
KLVN_EFFECT_CLASSES(BitCrusher, 35, nxa::voice_effects::distortion::BitCrusher)
KLVN_PROCESSOR_CLASSES(Slewer, 36)
KLVN_EFFECT_CLASSES(MicroGate, 37, nxa::voice_effects::delay::MicroGate)
KLVN_EFFECT_CLASSES(RingMod, 38, nxa::voice_effects::modulation::RingMod)
KLVN_EFFECT_CLASSES(WaveShaper, 39, nxa::voice_effects::waveshaper::WaveShaper)
KLVN_PROCESSOR_CLASSES(FreqShiftMod, 40)
KLVN_EFFECT_CLASSES(Widener, 41, nxa::voice_effects::delay::Widener)
KLVN_EFFECT_CLASSES(ShortDelay, 42, nxa::voice_effects::delay::ShortDelay)
KLVN_EFFECT_CLASSES(FMFilter, 43, nxa::voice_effects::modulation::FMFilter)
KLVN_EFFECT_CLASSES(NoiseAM, 44, nxa::voice_effects::modulation::NoiseAM)
KLVN_EFFECT_CLASSES(PhaseMod, 45, nxa::voice_effects::modulation::PhaseMod)
KLVN_EFFECT_CLASSES(LiftedReverb1, 46, nxa::voice_effects::liftbus::LiftedReverb1)
KLVN_EFFECT_CLASSES(LiftedReverb2, 47, nxa::voice_effects::liftbus::LiftedReverb2)
KLVN_EFFECT_CLASSES(LiftedDelay, 48, nxa::voice_effects::liftbus::LiftedDelay)
KLVN_PROCESSOR_CLASSES(TreeMonster, 49)
KLVN_EFFECT_CLASSES(EllipticBlepWaveforms, 50, nxa::voice_effects::generator::EllipticBlepWaveforms)
KLVN_EFFECT_CLASSES(SinePlus, 51, nxa::voice_effects::generator::SinePlus)
KLVN_EFFECT_CLASSES(GenTiltNoise, 52, nxa::voice_effects::generator::TiltNoise)
KLVN_EFFECT_CLASSES(GenCorrelatedNoise, 53, nxa::voice_effects::generator::GenCorrelatedNoise)
#undef KLVN_PROCESSOR_CLASSES
#undef KLVN_EFFECT_CLASSES
} // namespace procimpl
} // namespace klvn::dsp::processor
