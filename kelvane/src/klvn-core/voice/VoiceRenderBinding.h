/*
 * Where a voice's render meets its zone: the set-up at note start that binds the voice's sample
 * generators to its zone's variants and starts its amplitude envelope. The block itself is
 * `klvn::voice::Voice::processBlock` (voice/VoiceBlock.cpp).
 *
 * Threads: the audio thread (or the thread that owns the engine's audio state).
 */
#pragma once

#include "voice/VoiceRenderState.h"

namespace klvn::sample
{
struct Sample;
}

namespace klvn::voice
{
class Voice;
struct ZoneContext;

/// Prepares a voice whose zone, key and `renderState.variantIndex` are set: one generator per
/// variant it plays (all active variants in the zone's "unison" mode, else its own), each with
/// the playback kernel of its sample and loop options, from the variant's markers clamped into
/// the sample, at the increment of the voice's pitch; a loop is engaged only when active and,
/// under an envelope that follows the sample, only a "for_count" loop. The render runs at twice
/// the rate when the zone's group is oversampled; the amplitude envelope starts from 0. A
/// missing sample among the variants leaves the voice without generators.
void startVoiceRender(Voice& voice) noexcept;

/// Re-reads the markers and loop fades of a voice's generators from their variants; a playhead
/// that an edited loop left behind moves back into it. Generators whose sample changed its
/// length are left alone.
void refreshVoicePlayBounds(Voice& voice) noexcept;
/// Moves every generator of the voice to its modulated start: forward variants to start point
/// plus `offset` x sample length (held within 0 .. end point), reversed ones to end point minus
/// it (held within start point .. length - 1).
void applyStartOffset(Voice& voice, const ZoneContext& zone, float offset) noexcept;
/// The frames of a sample as a generator reads them: at most two channels, the sample's rate
/// (48 kHz when it has none).
SampleFrames framesOf(const sample::Sample& s) noexcept;
} // namespace klvn::voice
