/*
 * VoiceView: what the voice manager's polyphony bookkeeping and stealing policies need to know
 * of a voice, so that they can be kept apart from the voice's rendering.
 */
#pragma once

#include <cstdint>

namespace sfz
{
class VoiceView
{
  public:
    virtual ~VoiceView() = default;
    /// Idle: not started, or finished and reset.
    virtual bool isFree() const noexcept = 0;
    /// Released or fading out after being turned off; such a voice may be taken over.
    virtual bool releasedOrDying() const noexcept = 0;
    /// Sample-clock time at which the voice started.
    virtual std::int64_t startTime() const noexcept = 0;
    /// The voice's recent amplitude-envelope level (0 silent).
    virtual float averageEnvelope() const noexcept = 0;
};
} // namespace sfz
