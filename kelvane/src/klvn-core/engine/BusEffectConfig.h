/*
 * klvn::engine::dtl::Config: the host configuration the maker's bus effects are built on, and
 * `Impl`, the wrapper that turns one such effect into a `BusEffect` of a slot.
 *
 * Every service is a static function of the running effect: its slot's parameters, flags and
 * tempo-sync switch (read through the effect's current storage, so an effect moved onto another
 * slot follows it), its rate, the host tempo, and the engine's pitch, decibel, power-of-two and
 * interpolation tables (which `prepareEngineStaticTables` builds before audio runs).
 *
 * Threads: as the effect; nothing here locks or allocates.
 */
#pragma once

#include <cstddef>

#include "dsp/processor/VoiceEffectConfig.h"
#include "engine/BusEffect.h"

namespace klvn::engine::dtl
{
struct Config
{
    using BaseClass = BusEffect;
    using GlobalStorage = Engine;
    using EffectStorage = BusEffectStorage;
    static constexpr int blockSize{16};

    static double sampleRate(const BaseClass* e) noexcept { return e->sampleRate; }
    static double sampleRateInv(const BaseClass* e) noexcept { return e->sampleRateInv; }
    /// The host tempo / 120 while the slot follows the tempo (120 without a transport), else 1.
    static double tempoSyncRatio(const BaseClass* e) noexcept;
    static float floatValue(const BaseClass* e, int i) noexcept
    {
        return e->storage->params[static_cast<std::size_t>(i)];
    }
    static bool isDeactivated(const BaseClass* e, int i) noexcept
    {
        return e->storage->deact[static_cast<std::size_t>(i)];
    }
    static float noteToPitch(const BaseClass*, float n) noexcept
    {
        return dsp::processor::KLVNVFXConfig<1>::noteToPitchRatio(nullptr, n);
    }
    static float dbToLinear(const BaseClass*, float db) noexcept
    {
        return dsp::processor::KLVNVFXConfig<1>::dbToLinear(nullptr, db);
    }
    static float powerOfTwo(const BaseClass*, float x) noexcept
    {
        return dsp::processor::KLVNVFXConfig<1>::powerOfTwo(nullptr, x);
    }
    static const nxa::basic_blocks::tables::PowerOfTwoTable&
    powerOfTwoTable(const BaseClass*) noexcept
    {
        return dsp::processor::KLVNVFXConfig<1>::powerOfTwoTable();
    }
    static const nxa::basic_blocks::tables::SincTable& sincTable(const BaseClass*) noexcept
    {
        return dsp::processor::KLVNVFXConfig<1>::sincTable(nullptr);
    }
};

/// One library effect as a slot's running effect: `initialize` writes the defaults when asked
/// and resets, `process` runs the effect's block routine.
template <typename Effect> class Impl : public Effect
{
  public:
    Impl(Engine* engine, BusEffectStorage* storage) noexcept : Effect(engine, storage) {}

    void initialize(bool resetParameters) override
    {
        if (resetParameters)
            for (int i = 0; i < Effect::numParams; ++i)
                this->storage->params[static_cast<std::size_t>(i)] = this->paramAt(i).defaultValue;
        this->reset();
        // Memory an effect clears a slice per block is cleared here at once, off the audio
        // thread, so that a new effect sounds from its first block.
        if constexpr (requires(Effect & e) { e.finishClearing(); })
            this->finishClearing();
    }
    void process(float* left, float* right) noexcept override { this->processBlock(left, right); }
    int numParams() const noexcept override { return Effect::numParams; }
};
} // namespace klvn::engine::dtl
