// What the wrapper's parameter, note-expression and process sides share when they turn VST3
// values and events into CLAP events: the event header, MIDI byte scaling, the mapped MIDI
// controllers and the note expressions offered to hosts. Internal to the wrapper.
#pragma once

#include "WrappedPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace clap_to_vst3
{

// MIDI controllers mapped per channel: 0..127, channel pressure, pitch bend; or the 128
// controllers alone, where the plug-in asks for them so.
inline constexpr int kMidiControllers = 130;
inline constexpr int kPlainMidiControllers = 128;
inline constexpr int kMidiChannels = 16;

inline clap_event_header_t header(std::uint32_t size, std::uint32_t time, std::uint16_t type,
                                  std::uint32_t flags = 0)
{
    return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, flags};
}

inline std::uint8_t midiByte(double normalized, double scale)
{
    if (!std::isfinite(normalized))
        return 0;
    return std::uint8_t(std::lround(std::clamp(normalized, 0.0, 1.0) * scale));
}

// The note expressions offered to hosts, with the CLAP expression each becomes and how the
// normalised value maps to the CLAP value.
struct ExpressionMap
{
    vst3::NoteExpressionTypeID vst3Type;
    clap_note_expression clapId;
    const char* title;
    const char* shortTitle;
    const char* units;
    double defaultValue; // normalised
    bool bipolar;
};
inline constexpr ExpressionMap kExpressions[] = {
    {vst3::kVolumeTypeID, CLAP_NOTE_EXPRESSION_VOLUME, "Volume", "Vol", "", 0.25, false},
    {vst3::kPanTypeID, CLAP_NOTE_EXPRESSION_PAN, "Pan", "Pan", "", 0.5, true},
    {vst3::kTuningTypeID, CLAP_NOTE_EXPRESSION_TUNING, "Tuning", "Tun", "semitones", 0.5, true},
    {vst3::kVibratoTypeID, CLAP_NOTE_EXPRESSION_VIBRATO, "Vibrato", "Vib", "", 0.0, false},
    {vst3::kExpressionTypeID, CLAP_NOTE_EXPRESSION_EXPRESSION, "Expression", "Expr", "", 0.0,
     false},
    {vst3::kBrightnessTypeID, CLAP_NOTE_EXPRESSION_BRIGHTNESS, "Brightness", "Brt", "", 0.0,
     false}};

inline const ExpressionMap* expressionOf(vst3::NoteExpressionTypeID type)
{
    for (const auto& e : kExpressions)
        if (e.vst3Type == type)
            return &e;
    return nullptr;
}

// CLAP value of a normalised expression value: volume is a gain 0..4, tuning ±120 semitones.
inline double expressionValue(const ExpressionMap& e, double normalized)
{
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : e.defaultValue;
    switch (e.clapId)
    {
    case CLAP_NOTE_EXPRESSION_VOLUME:
        return 4.0 * v;
    case CLAP_NOTE_EXPRESSION_TUNING:
        return 240.0 * (v - 0.5);
    default:
        return v;
    }
}
} // namespace clap_to_vst3
