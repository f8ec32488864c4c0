#pragma once
// One of the engine's 64 voice slots: the sounding voice, a stolen voice fading out, and the
// key state that decides what the pedal and note-offs do to it.

#include "voice/PianoVoice.h"

#include <cstdint>
#include <optional>

namespace varnolo
{

enum class VoiceSlotState : uint8_t
{
    Free = 0,
    Held = 1,      // key down
    Sustained = 2, // key up, pedal down
    Released = 3   // damper on
};

struct VoiceSlot
{
    uint64_t age = 0; // note counter when the current voice started
    std::optional<PianoVoice> voice;
    std::optional<PianoVoice> fadeVoice; // a stolen voice fading out
    uint32_t fadeRemaining = 0;
    uint32_t fadeLength = 0;
    uint8_t note = 0; // 33..96
    VoiceSlotState state = VoiceSlotState::Free;
};

} // namespace varnolo
