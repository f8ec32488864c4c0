/*
 * nxa::voice_effects::liftbus::LiftedEngineEffect: runs a whole bus effect engine inside a
 * processor slot. The engine lives in one block of the host's memory pool (reserved as a single
 * block at construction, taken by the first init and kept for the processor's life, given back
 * by the destructor); before every block the processor's values are translated into the
 * engine's parameter array, the input is copied to the output and the engine runs in place.
 * The engine's own mix is always fully wet: the slot's mix sets the balance.
 *
 * An engine type provides: `parameterCount`, `paramAt(engine index)` (static), `fill(bus, floats,
 * ints)` (static: the translation), `prepare(sampleRate, bus)`, `process(left, right, n, bus)`
 * and optionally `tailSamples(sampleRate, bus)`.
 *
 * Threads: the audio thread of the owning processor; pool calls follow the pool's rules.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::liftbus
{
template <typename VFXConfig, typename Engine, typename OversampledEngine = Engine>
class LiftedEngineEffect : public core::VoiceEffectTemplateBase<VFXConfig>
{
  public:
    using Config = VFXConfig;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    static constexpr int blockSize{VFXConfig::blockSize};
    static constexpr std::uint64_t engineBytes{sizeof(Engine)};

    /// A plain processor (a slot's description among them) also reserves the block of its
    /// oversampled twin's engine, which voices of oversampled groups take.
    LiftedEngineEffect()
    {
        Config::preReserveSingleBlock(this, engineBytes);
        if constexpr (Config::oversamplingFactor == 1 && sizeof(OversampledEngine) != engineBytes)
            Config::preReserveSingleBlock(this, sizeof(OversampledEngine));
    }
    ~LiftedEngineEffect()
    {
        if (engine)
        {
            engine->~Engine();
            Config::returnBlock(this, reinterpret_cast<std::byte*>(engine), engineBytes);
        }
        engine = nullptr;
    }

    /// Takes the engine's block and builds the engine in it when none is held yet. The engine is
    /// default-initialised, not value-initialised: every member but its delay lines' samples has
    /// its own initialiser, and zeroing those samples (megabytes) would cost the audio thread
    /// most of a block; the lines never read a place they have not written.
    void reserveDelayMemory() noexcept
    {
        if (engine)
            return;
        if (auto* block = Config::checkoutBlock(this, engineBytes))
            engine = new (block) Engine;
    }

    void initVoiceEffect() noexcept
    {
        reserveDelayMemory();
        Engine::fill(busParameters, this->floatValues, this->intValues);
        if (engine)
            engine->prepare(this->getSampleRate(), busParameters);
    }

    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        Engine::fill(busParameters, this->floatValues, this->intValues);
        if constexpr (requires(Engine & e) { e.tempoRatio = 1.0; })
            if (engine)
            {
                // Under tempo sync the engine's times follow the transport (tempo / 120).
                this->updateTempo();
                engine->tempoRatio = Config::getIsTemposync(this) ? this->tempoRatio : 1.0;
            }
        std::copy_n(inL, blockSize, outL);
        std::copy_n(inR, blockSize, outR);
        if (engine)
            engine->process(outL, outR, blockSize, busParameters);
    }

    int tailLengthEffect() const noexcept
    {
        if constexpr (requires(const Engine& e) { e.tailSamples(1.f, busParameters); })
        {
            if (engine)
                return engine->tailSamples(this->getSampleRate(), busParameters);
            return 0;
        }
        return 10;
    }

    bool holdsEngine() const noexcept { return engine != nullptr; }
    const float* bus() const noexcept { return busParameters; }

  protected:
    Engine* engine{nullptr};
    float busParameters[12]{};
};
} // namespace nxa::voice_effects::liftbus
