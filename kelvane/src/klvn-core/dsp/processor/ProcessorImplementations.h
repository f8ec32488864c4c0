/*
 * The concrete processor classes, one per type and variant (the oversampled ones prefixed with
 * OS), generated from the list of types (ProcessorTypeList.h), and what each type answers
 * independently of its sound: key tracking, dependent parameters, its mono paths and its tail.
 *
 * Every type is its voice effect under `NXAVoiceEffectShim` (the filter models: the filter effect
 * on the model's number), which answers the per-type facts of `shimTraits`.
 *
 * Include only where processors are constructed (and in tests): it brings every class.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorShimTraits.h"
#include "dsp/processor/ProcessorTypeList.h"
#include "dsp/processor/VoiceEffectShim.h"

#include <nxa/voice_effects/delay/MicroGate.h>
#include <nxa/voice_effects/delay/ShortDelay.h>
#include <nxa/voice_effects/delay/Widener.h>
#include <nxa/voice_effects/distortion/BitCrusher.h>
#include <nxa/voice_effects/distortion/Slewer.h>
#include <nxa/voice_effects/distortion/TreeMonster.h>
#include <nxa/voice_effects/dynamics/AutoWah.h>
#include <nxa/voice_effects/dynamics/Compressor.h>
#include <nxa/voice_effects/eq/EqNBandParametric.h>
#include <nxa/voice_effects/eq/GraphicAndTiltEQ.h>
#include <nxa/voice_effects/eq/MorphEQ.h>
#include <nxa/voice_effects/filter/CombFiltersPlusPlus.h>
#include <nxa/voice_effects/filter/FiltersPlusPlus.h>
#include <nxa/voice_effects/filter/StaticPhaser.h>
#include <nxa/voice_effects/filter/UtilityFilters.h>
#include <nxa/voice_effects/generator/EllipticBlepWaveforms.h>
#include <nxa/voice_effects/generator/FourVoiceResonator.h>
#include <nxa/voice_effects/generator/GenCorrelatedNoise.h>
#include <nxa/voice_effects/generator/SinePlus.h>
#include <nxa/voice_effects/generator/StringResonator.h>
#include <nxa/voice_effects/generator/ThreeOpPhaseMod.h>
#include <nxa/voice_effects/generator/TiltNoise.h>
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
/// The filter effect on one filter model, as an effect template of the host configuration.
template <int32_t Model> struct FilterModel
{
    template <typename Config>
    using Effect = nxa::voice_effects::filter::FiltersPlusPlus<Config, Model>;
};

/// The processor base of type `Type` running `Effect`: the voice effect under
/// `NXAVoiceEffectShim`.
template <ProcessorType Type, typename Effect> struct ProcessorBaseOf
{
    using type = NXAVoiceEffectShim<Type, Effect>;
};

namespace shim_detail
{
// The filter effect's batched block and its answers about its signal are its own; the comb,
// which replaces the filter effect's blocks with its own, has none.
using FastSvfEffect = FilterModel<32>::Effect<KLVNVFXConfig<1>>;
using CombEffect = nxa::voice_effects::filter::CombFiltersPlusPlus<KLVNVFXConfig<1>>;
static_assert(ownsBatchedMonoBlock<FastSvfEffect>() && ownsRestsInSilence<FastSvfEffect>() &&
              ownsLinearInSignal<FastSvfEffect>());
static_assert(!ownsBatchedMonoBlock<CombEffect>() && !ownsRestsInSilence<CombEffect>() &&
              !ownsLinearInSignal<CombEffect>());
} // namespace shim_detail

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
