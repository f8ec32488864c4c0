/*
 * Where a voice's render meets its zone: the set-up at note start that binds the voice's sample
 * generators to its zone's variants and starts its amplitude envelope. The block itself is
 * `klvn::voice::Voice::processBlock` (engine/ZoneRender.cpp).
 *
 * Threads: the audio thread (or the thread that owns the engine's audio state).
 */
#pragma once

namespace klvn::voice
{
class Voice;
}

namespace klvn::engine
{
/// Prepares a voice whose zone, key and `renderState.variantIndex` are set: one generator per
/// variant it plays (all active variants in the zone's "unison" mode, else its own), each over
/// its sample's frames between the variant's start and end, looping as the variant says; the
/// render runs at twice the rate when the zone's group is oversampled; the amplitude envelope
/// starts from 0. Variants without a loaded sample give no generator.
void startVoiceRender(voice::Voice& voice) noexcept;

/// Re-reads the play bounds and loops of a voice's generators from its variants, keeping their
/// read positions (clamped into the new bounds).
void refreshVoicePlayBounds(voice::Voice& voice) noexcept;
} // namespace klvn::engine
