/*
 * EffectBus: the storage of one effect bus: the chain of effects it owns, its stereo inputs and
 * outputs (engine audio buffers of 1024 frames until the engine sets its block size) and its two
 * gains, towards the main output and towards the mix, both 0 for a new bus.
 *
 * A new bus's buffers are zero. Making a bus throws std::bad_alloc when a buffer cannot be
 * allocated.
 *
 * At render time the engine clears the buffers, adds each voice's output into the inputs with
 * the region's send gain, lets the bus process (its effects in series; a copy when it has none
 * or both of its gains are 0) and mixes the outputs into the main output and the mix. These
 * operations never allocate and handle at most the bus's block size of frames. Destroying a bus
 * frees its outputs and inputs, then destroys its effects in chain order.
 */
#pragma once

#include "tamsel/buffers/AudioBuffer.h"
#include "tamsel/effects/Effect.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace sfz
{
class EffectBus
{
  public:
    static constexpr std::size_t initialFrames = 1024;

    EffectBus();
    ~EffectBus();
    EffectBus(const EffectBus&) = delete;
    EffectBus& operator=(const EffectBus&) = delete;

    /// Appends an effect to the end of the chain; the bus owns it from now on.
    void addEffect(std::unique_ptr<Effect> effect);
    std::size_t numEffects() const noexcept { return effects.size(); }
    Effect* effectAt(std::size_t index) const noexcept
    {
        return index < effects.size() ? effects[index].get() : nullptr;
    }

    EngineAudioBuffer& getInputs() noexcept { return inputs; }
    EngineAudioBuffer& getOutputs() noexcept { return outputs; }
    const EngineAudioBuffer& getInputs() const noexcept { return inputs; }
    const EngineAudioBuffer& getOutputs() const noexcept { return outputs; }

    /// Passes the rate to every effect.
    void setSampleRate(double sampleRate);
    /// Resizes the buffers (zeroed) and passes the size to every effect; throws
    /// std::bad_alloc when a buffer cannot grow.
    void setSamplesPerBlock(int samplesPerBlock);
    /// Zeroes the first `frames` frames of the inputs and outputs.
    void clear(std::size_t frames) noexcept;
    /// Forgets every effect's state.
    void clearEffects();
    /// Adds `buffer` times `gain` into the inputs; nothing for a gain of exactly 0.
    void addToInputs(AudioSpan<const float> buffer, float gain, std::size_t frames) noexcept;
    /// Inputs to outputs through the chain.
    void process(std::size_t frames) noexcept;
    /// Adds the outputs times the gain to main into `mainOutput` and times the gain to mix into
    /// `mixOutput`.
    void mixOutputsTo(AudioSpan<float> mainOutput, AudioSpan<float> mixOutput,
                      std::size_t frames) noexcept;

    float getGainToMain() const noexcept { return gainToMain; }
    float getGainToMix() const noexcept { return gainToMix; }
    void setGainToMain(float gain) noexcept { gainToMain = gain; }
    void setGainToMix(float gain) noexcept { gainToMix = gain; }

  private:
    std::vector<std::unique_ptr<Effect>> effects;
    EngineAudioBuffer inputs;
    EngineAudioBuffer outputs;
    float gainToMain{0.0f};
    float gainToMix{0.0f};
};
} // namespace sfz
