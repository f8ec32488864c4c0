// VoiceTrigger: the event that started a voice: its kind, note or controller number and value.
#pragma once

#include <cstdint>

namespace sfz
{
struct VoiceTrigger
{
    enum class Type : std::int32_t
    {
        NoteOn = 0,
        NoteOff = 1, ///< a release trigger
        Controller = 2,
    };

    Type type{Type::NoteOn};
    std::int32_t number{0}; ///< note number, or controller number for `Controller`
    float value{0.0f};      ///< velocity or controller value, 0..1

    bool operator==(const VoiceTrigger&) const = default;
};
} // namespace sfz
