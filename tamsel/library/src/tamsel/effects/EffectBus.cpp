/*
 * Runs a chain of owned effects between two stereo buffers. For one block the caller clears the
 * buffers, adds voices with addToInputs, calls process, then adds the result to its destinations
 * with mixOutputsTo. The order matters because addToInputs accumulates and mixOutputsTo reads what
 * process left in the outputs. Frame counts are cut to what the buffers hold.
 */
#include "tamsel/effects/EffectBus.h"

#include "tamsel/buffers/SIMDHelpers.h"

#include <algorithm>
#include <new>

#include <utility>

namespace sfz
{
EffectBus::EffectBus() : inputs(2, initialFrames), outputs(2, initialFrames) {}

EffectBus::~EffectBus()
{
    outputs = EngineAudioBuffer();
    inputs = EngineAudioBuffer();
    // A vector does not promise the order in which it destroys its elements, so the explicit loop
    // fixes it from front to back.
    for (auto& effect : effects)
        effect.reset();
}

// The new effect is not told the sample rate or block size here; setSampleRate and
// setSamplesPerBlock reach just the effects present when they are called. It must not be null, as
// the loops call through each pointer unchecked.
void EffectBus::addEffect(std::unique_ptr<Effect> effect)
{
    effects.push_back(std::move(effect));
}

void EffectBus::setSampleRate(double sampleRate)
{
    for (auto& effect : effects)
        effect->init(sampleRate);
}

void EffectBus::setSamplesPerBlock(int samplesPerBlock)
{
    const auto frames = static_cast<std::size_t>(std::max(samplesPerBlock, 0));
    if (!inputs.resize(frames) || !outputs.resize(frames))
        throw std::bad_alloc();
    clear(frames);
    for (auto& effect : effects)
        effect->setSamplesPerBlock(samplesPerBlock);
}

void EffectBus::clear(std::size_t frames) noexcept
{
    for (EngineAudioBuffer* buffer : {&inputs, &outputs})
    {
        const std::size_t count = std::min(frames, buffer->getNumFrames());
        for (std::size_t c = 0; c < buffer->getNumChannels(); ++c)
            std::fill_n(buffer->getChannel(c), count, 0.0f);
    }
}

void EffectBus::clearEffects()
{
    for (auto& effect : effects)
        effect->clear();
}

void EffectBus::addToInputs(AudioSpan<const float> buffer, float gain, std::size_t frames) noexcept
{
    if (gain == 0.0f)
        return;
    const std::size_t channels = std::min(buffer.getNumChannels(), inputs.getNumChannels());
    const std::size_t count = std::min({frames, buffer.getNumFrames(), inputs.getNumFrames()});
    for (std::size_t c = 0; c < channels; ++c)
        simd::multiplyAddConstant(gain, buffer.getSpan(c).first(count),
                                  inputs.getSpan(c).first(count));
}

void EffectBus::process(std::size_t frames) noexcept
{
    const std::size_t count = std::min(frames, inputs.getNumFrames());
    // With both gains 0 the outputs would be multiplied by 0 anyway, so the chain is skipped; its
    // effects do not advance their state during such blocks.
    if (effects.empty() || (gainToMain == 0.0f && gainToMix == 0.0f))
    {
        for (std::size_t c = 0; c < inputs.getNumChannels(); ++c)
            simd::copy(inputs.getConstSpan(c).first(count), outputs.getSpan(c).first(count));
        return;
    }
    const auto frameCount = static_cast<unsigned>(count);
    effects.front()->process(inputs, outputs, frameCount);
    // From the second effect on, input and output are the same memory, so an effect must be able
    // to work in place.
    for (std::size_t i = 1; i < effects.size(); ++i)
        effects[i]->process(outputs, outputs, frameCount);
}

void EffectBus::mixOutputsTo(AudioSpan<float> mainOutput, AudioSpan<float> mixOutput,
                             std::size_t frames) noexcept
{
    // The shortest of the four lengths limits both destinations: with 256 frames asked for and a
    // mix of 128, the main output also gets 128.
    const std::size_t count = std::min(
        {frames, outputs.getNumFrames(), mainOutput.getNumFrames(), mixOutput.getNumFrames()});
    for (std::size_t c = 0; c < outputs.getNumChannels(); ++c)
    {
        const auto output = outputs.getConstSpan(c).first(count);
        if (c < mainOutput.getNumChannels())
            simd::multiplyAddConstant(gainToMain, output, mainOutput.getSpan(c).first(count));
        if (c < mixOutput.getNumChannels())
            simd::multiplyAddConstant(gainToMix, output, mixOutput.getSpan(c).first(count));
    }
}
} // namespace sfz
