#pragma once
// Up to four voices rendered side by side, one voice per vector lane. Once a voice is past its
// onset window and its attack noise (and its damper, if on, past the ramp), every sample is the
// same short list of operations for every voice, so four voices can share each instruction.
// Every lane goes through exactly the operations PianoVoice::render applies to its voice, in
// the same order (modes summed 0..6, the same spline and high-pass steps), so each voice's
// samples and its state afterwards are the same to the bit as from PianoVoice::render.
//
// Audio thread: no allocation.

#include "voice/PianoVoice.h"

#include <cstdint>

namespace varnolo
{

inline constexpr int kVoiceBatchLanes = 4;

// Whether renderVoiceBatch may render the voice's next samples (any number of them): the
// onset window and the attack noise are over, a damper that is on is past its ramp, and the
// pickup's table has its intervals.
inline bool batchReady(const PianoVoice& v)
{
    const ReedModel& r = v.reed;
    return v.pickup.pickupTable->intervals != nullptr && r.sampleIndex >= r.attackLen &&
           v.noise.noiseRemaining == 0 &&
           (!r.damperActive || r.damperRampDone || r.damperCount + 1.0 > r.damperRampLen);
}

// Renders count samples of voices[0..lanes) (1 <= lanes <= 4, each batchReady) into
// out[i * 4 + lane], i in [0, count), as PianoVoice::render would for each voice. Lanes past
// `lanes` are written with values to be ignored.
void renderVoiceBatch(PianoVoice* const* voices, int lanes, double* out, uint32_t count);

} // namespace varnolo
