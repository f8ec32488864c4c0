// The end of a voice, which touches both its zone and the engine's voice manager: defined here,
// where both are known, rather than with the voice.
#include "engine/Engine.h"
#include "engine/Zone.h"
#include "voice/Voice.h"

namespace klvn::voice
{
void Voice::cleanupVoice() noexcept
{
    if (!isVoiceAssigned)
        return;
    if (zone)
        zone->removeVoice(this);
    isVoiceAssigned = false;
    isVoicePlaying = false;
    if (engine)
    {
        if (engine->voiceManagerResponder.voiceEndCallback)
            engine->voiceManagerResponder.voiceEndCallback(this);
        if (engine->activeVoiceCount > 0)
            --engine->activeVoiceCount;
    }
}
} // namespace klvn::voice
