/*
 * klvn::dsp::processor::NXAVoiceEffectShim: presents a voice effect (built on
 * KLVNVFXConfig<N>, which makes the processor its base) as the processor of type `Type`.
 *
 * The effect provides `paramAt` and `intParamAt` (its parameter descriptions), `initVoiceEffect`,
 * `processStereo` and, for a type with a mono path, `processMonoToMono`; optionally
 * `setKeytrackPitchEffect`, `processMonoToStereoEffect`, `onIntParamChangedEffect`,
 * `tailLengthEffect` (a tail that follows the parameters) and a bool
 * `keytrack`. The per-type answers (key tracking, dependent parameters, mono paths, tail) come
 * from `shimTraits`, which they share with the types whose sound is not built yet.
 *
 * The effect may also offer a batched mono block (`processMonoToMonoInBatch` with
 * `finishBatchedMonoToMono`), a batched stereo block (`processStereoInBatch` with
 * `finishBatchedStereo`) and say of its signal `restsInSilence` and `linearInSignal`. Each
 * belongs to the blocks beside which it is declared: an effect built on another that replaces
 * the other's blocks (the comb on the filter effect) inherits a batched block that runs its
 * base's block and answers about its base's signal. So the batched mono block counts only where
 * the class that declares it declares `processMonoToMono` too, the batched stereo block and the
 * answers only where it declares `processStereo`; otherwise the type runs its own block and
 * answers false.
 *
 * Include only where processors are constructed (and in tests).
 */
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>

#include "dsp/processor/ProcessorShimTraits.h"
#include "dsp/processor/VoiceEffectConfig.h"
#include "utils/Logging.h"

namespace klvn::dsp::processor
{
namespace shim_detail
{
/// The class that declares the member a pointer to member points at (its base's, for one it
/// inherits).
template <typename> struct DeclaringClass;
template <typename T, typename C> struct DeclaringClass<T C::*>
{
    using type = C;
};
/// Members `Member` and `Block` are declared by one class.
template <auto Member, auto Block>
inline constexpr bool declaredBeside =
    std::is_same_v<typename DeclaringClass<decltype(Member)>::type,
                   typename DeclaringClass<decltype(Block)>::type>;

/// The effect's batched mono block and its end run the mono block they are declared beside.
template <typename Effect> constexpr bool ownsBatchedMonoBlock() noexcept
{
    if constexpr (requires { &Effect::processMonoToMonoInBatch; })
        return declaredBeside<&Effect::processMonoToMonoInBatch, &Effect::processMonoToMono> &&
               declaredBeside<&Effect::finishBatchedMonoToMono, &Effect::processMonoToMono>;
    return false;
}
/// The effect's batched stereo block and its end run the stereo block they are declared beside.
template <typename Effect> constexpr bool ownsBatchedStereoBlock() noexcept
{
    if constexpr (requires { &Effect::processStereoInBatch; })
        return declaredBeside<&Effect::processStereoInBatch, &Effect::processStereo> &&
               declaredBeside<&Effect::finishBatchedStereo, &Effect::processStereo>;
    return false;
}
/// The effect's `restsInSilence` speaks of the blocks it is declared beside.
template <typename Effect> constexpr bool ownsRestsInSilence() noexcept
{
    if constexpr (requires { &Effect::restsInSilence; })
        return declaredBeside<&Effect::restsInSilence, &Effect::processStereo>;
    return false;
}
/// The effect's `linearInSignal` speaks of the blocks it is declared beside.
template <typename Effect> constexpr bool ownsLinearInSignal() noexcept
{
    if constexpr (requires { &Effect::linearInSignal; })
        return declaredBeside<&Effect::linearInSignal, &Effect::processStereo>;
    return false;
}
} // namespace shim_detail

template <ProcessorType Type, typename Effect> class NXAVoiceEffectShim : public Effect
{
    static_assert(Type > 0 && Type < processorTypeCount);
    static constexpr const ShimTraits& traits = shim_detail::table[Type];

  public:
    static constexpr ProcessorType processorType{Type};
    static constexpr int blockSize{Effect::Config::blockSize};
    using ParamMetaData = Processor::ParamMetaData;

    NXAVoiceEffectShim(engine::Engine* engine, ProcessorMemoryPool* pool, ProcessorStorage& storage,
                       float* floats, int32_t* ints, bool buildMetadata)
    {
        (void)engine;
        this->setupProcessor(Type, pool, storage, floats, ints, buildMetadata);
    }

    ~NXAVoiceEffectShim() override = default;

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
        for (int i = 0; i < this->floatParamCount; ++i)
        {
            const auto& md = this->floatParamMetadata[static_cast<std::size_t>(i)];
            d.supportsTemposync = d.supportsTemposync || md.allowsTemposync;
            if (!md.hasTextForm)
                KLVN_LOG_WARNING("Warning: processor param " + std::to_string(i) + " " + md.name +
                                 " does not support string conversion");
        }
        return d;
    }

    void resetValuesToDefaults() override
    {
        for (int i = 0; i < getProcessorIntParamCount(Type); ++i)
            this->intValues[i] = static_cast<int32_t>(this->intParamAt(i).defaultValue);
        for (int i = 0; i < getProcessorFloatParamCount(Type); ++i)
            this->floatValues[i] = this->paramAt(i).defaultValue;
    }

    void init() override
    {
        this->initVoiceEffect();
        initialised = true;
    }

    void setKeytrackPitch(float pitch) override
    {
        if constexpr (requires(Effect & e) { e.setKeytrackPitchEffect(pitch); })
            this->setKeytrackPitchEffect(pitch);
        else
            (void)pitch;
    }

    bool getKeytrack() const override
    {
        if constexpr (traits.keytrack)
            return this->keytrack;
        return false;
    }
    bool setKeytrack(bool on) override
    {
        if constexpr (traits.keytrack)
        {
            const bool changed = on != this->keytrack;
            this->keytrack = on;
            return changed;
        }
        (void)on;
        return false;
    }
    bool getDefaultKeytrack() const override { return traits.defaultKeytrack; }
    bool hasDependentParameters() const override { return traits.dependent; }
    bool makeValuesConsistent() override { return traits.dependent; }

    void onIntParamChanged(int32_t index, int32_t previous, float* floats) override
    {
        if constexpr (requires(Effect & e) { e.onIntParamChangedEffect(index, previous, floats); })
            this->onIntParamChangedEffect(index, previous, floats);
    }

    void buildParamMetadata() override
    {
        for (int i = 0; i < maxProcessorFloatParams; ++i)
            this->floatParamMetadata[static_cast<std::size_t>(i)] =
                i < this->floatParamCount ? this->paramAt(i) : ParamMetaData{};
        for (int i = 0; i < maxProcessorIntParams; ++i)
            this->intParamMetadata[static_cast<std::size_t>(i)] =
                i < this->intParamCount ? this->intParamAt(i) : ParamMetaData{};
    }

    int16_t getStreamingVersion() const override { return getProcessorStreamingVersion(Type); }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR,
                       float pitch) override
    {
        Effect::processStereo(inL, inR, outL, outR, pitch);
    }
    bool canProcessMono() const override
    {
        return traits.monoToStereo != MonoToStereoRule::noMonoPath;
    }
    bool makesStereoFromMono() const override { return shimMakesStereoFromMono(traits, *this); }
    void processMonoToMono(const float* in, float* out, float pitch) override
    {
        if constexpr (traits.monoToStereo != MonoToStereoRule::noMonoPath)
            Effect::processMonoToMono(in, out, pitch);
    }
    float* processMonoToMonoInBatch(const float* in, float* out, float pitch,
                                    nxa::filters::LaneBlockBatch& batch, const float* floats,
                                    const int32_t* ints) final
    {
        if constexpr (shim_detail::ownsBatchedMonoBlock<Effect>())
            return Effect::processMonoToMonoInBatch(in, out, pitch, batch, floats, ints);
        else
        {
            processMonoToMono(in, out, pitch);
            return nullptr;
        }
    }
    void finishBatchedMonoToMono(float* out) final
    {
        if constexpr (shim_detail::ownsBatchedMonoBlock<Effect>())
            Effect::finishBatchedMonoToMono(out);
        else
            (void)out;
    }
    /// The two batched operations above, called on the type itself (both are final).
    BatchedMonoEntries batchedMonoEntries() const noexcept override
    {
        return {[](Processor& p, const float* in, float* out, float pitch,
                   nxa::filters::LaneBlockBatch& batch, const float* floats,
                   const int32_t* ints) noexcept
                {
                    return static_cast<NXAVoiceEffectShim&>(p).processMonoToMonoInBatch(
                        in, out, pitch, batch, floats, ints);
                },
                [](Processor& p, float* out) noexcept
                { static_cast<NXAVoiceEffectShim&>(p).finishBatchedMonoToMono(out); }};
    }
    bool processStereoInBatch(const float* inL, const float* inR, float* outL, float* outR,
                              float pitch, nxa::filters::LaneBlockBatch& batch, const float* floats,
                              const int32_t* ints) final
    {
        if constexpr (shim_detail::ownsBatchedStereoBlock<Effect>())
            return Effect::processStereoInBatch(inL, inR, outL, outR, pitch, batch, floats, ints);
        else
        {
            this->processStereo(inL, inR, outL, outR, pitch);
            return false;
        }
    }
    void finishBatchedStereo(float* outL, float* outR) final
    {
        if constexpr (shim_detail::ownsBatchedStereoBlock<Effect>())
            Effect::finishBatchedStereo(outL, outR);
        else
        {
            (void)outL;
            (void)outR;
        }
    }
    bool batchesStereoBlocks() const noexcept final
    {
        return shim_detail::ownsBatchedStereoBlock<Effect>();
    }
    void processMonoToStereo(const float* in, float* outL, float* outR, float pitch) override
    {
        if constexpr (traits.monoToStereo == MonoToStereoRule::intPositive ||
                      traits.monoToStereo == MonoToStereoRule::intNonZero)
        {
            if constexpr (requires(Effect & e) {
                              e.processMonoToStereoEffect(in, outL, outR, pitch);
                          })
                this->processMonoToStereoEffect(in, outL, outR, pitch);
            else
                Effect::processStereo(in, in, outL, outR, pitch);
        }
    }
    int getTailLength() const override
    {
        if constexpr (requires(const Effect& e) { e.tailLengthEffect(); })
            return this->tailLengthEffect();
        return shimTailLength(traits, this->sampleRate);
    }

    bool restsInSilence() const noexcept override
    {
        if constexpr (shim_detail::ownsRestsInSilence<Effect>())
            return Effect::restsInSilence();
        return false;
    }
    bool linearInSignal() const noexcept override
    {
        if constexpr (shim_detail::ownsLinearInSignal<Effect>())
            return Effect::linearInSignal();
        return false;
    }

    bool isInitialised() const noexcept { return initialised; }

  private:
    bool initialised{false};
};
} // namespace klvn::dsp::processor
