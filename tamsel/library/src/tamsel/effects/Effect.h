/*
 * Effect: the base of the effects that an effect bus runs in a chain. An effect bus owns its
 * effects and destroys them, in chain order, when it is destroyed.
 */
#pragma once

#include "tamsel/buffers/AudioSpan.h"

namespace sfz
{
class Effect
{
  public:
    virtual ~Effect() {}
    virtual void init(double sampleRate) = 0;
    virtual void setSamplesPerBlock(int samplesPerBlock) = 0;
    /// Forgets the effect's state (tails, delay lines).
    virtual void clear() = 0;
    virtual void process(AudioSpan<const float> inputs, AudioSpan<float> outputs,
                         unsigned frames) = 0;
};
} // namespace sfz
