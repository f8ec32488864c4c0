/*
 * klvn::voice::Voice: one playing voice of a zone, built in place in one of the engine's 512
 * fixed voice slots and destroyed there, never allocated on its own.
 *
 * This holds the voice's life as the engine's voice slots and the zone's voice list see it: the
 * engine and zone it plays for, whether its slot is in use, and `cleanupVoice`, which ends it at
 * once. Playback, envelopes, processors and modulation join with voice processing.
 *
 * Threads: the audio thread, or the thread that owns the engine's audio state (construction and
 * shutdown).
 */
#pragma once

#include <cstdint>

#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"
#include "voice/VoiceRenderState.h"

namespace klvn::engine
{
class Engine;
class Zone;
} // namespace klvn::engine

namespace klvn::voice
{
class Voice : public MoveableOnly<Voice>, public SampleRateSupport
{
  public:
    Voice(engine::Engine* engine, engine::Zone* zone) noexcept : engine(engine), zone(zone) {}
    ~Voice() = default;

    /// Ends the voice at once: takes it out of its zone's voice list, clears `isVoiceAssigned`,
    /// tells the voice manager that the voice ended and lowers the engine's active voice count.
    /// A voice that is not in use is left alone. Defined with the engine, which owns both ends.
    void cleanupVoice() noexcept;

    engine::Engine* engine{nullptr};
    engine::Zone* zone{nullptr};
    /// The slot holds a voice that plays (or releases).
    bool isVoiceAssigned{false};
    bool isVoicePlaying{false};
    std::int16_t key{60};
    std::int16_t channel{0};
    std::int32_t noteId{-1};

    /// Renders one block into `renderState.output` (16 frames, or 32 at twice the rate when the
    /// zone's group is oversampled). Clears `isVoicePlaying` when the sound ended; returns
    /// whether the block holds output. Defined with the engine, which knows the zone.
    bool processBlock() noexcept;
    VoiceRenderState renderState{};
};
} // namespace klvn::voice
