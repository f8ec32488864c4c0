/*
 * ModGenerator: a producer of modulation signals (controllers, LFOs, envelopes, aftertouch).
 * One generator serves every source key of its kinds; the modulation matrix asks it for the
 * samples of one key, for one voice when the key belongs to voices.
 */
#pragma once

#include "tamsel/modulation/ModKey.h"

#include <cstdint>
#include <span>

namespace sfz
{
/// A block of a source's samples. A non-zero stamp says the block is one its generator keeps:
/// the same block with the same stamp holds the same samples.
struct ModBlock
{
    const float* data{nullptr};
    std::uint64_t stamp{0};
};

class ModGenerator
{
  public:
    virtual ~ModGenerator() = default;
    virtual void setSampleRate(double sampleRate) { (void)sampleRate; }
    virtual void setSamplesPerBlock(unsigned count) { (void)count; }
    /// A voice starts: the source `sourceKey` begins for it `delay` frames into the block.
    virtual void init(const ModKey& sourceKey, int voiceId, unsigned delay)
    {
        (void)sourceKey;
        (void)voiceId;
        (void)delay;
    }
    /// The voice is released `delay` frames into the block.
    virtual void release(const ModKey& sourceKey, int voiceId, unsigned delay)
    {
        (void)sourceKey;
        (void)voiceId;
        (void)delay;
    }
    /// Writes the source's next `buffer.size()` samples; `voiceId` is -1 outside a voice.
    virtual void generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer) = 0;
    /// generate for one voice, but the samples may be left where the generator keeps them: the
    /// block returned (`buffer` or one of the generator's own) holds them while that voice's
    /// part of the block lasts.
    virtual ModBlock generateForVoice(const ModKey& sourceKey, int voiceId, std::span<float> buffer)
    {
        generate(sourceKey, voiceId, buffer);
        return {buffer.data()};
    }
};
} // namespace sfz
