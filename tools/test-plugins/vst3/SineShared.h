#pragma once
// What the sine test plug-in's processor and controller share: class ids, the parameter table
// with its value texts, and the state record.
//
// Parameters (normalised values cross the interfaces; plain values as listed):
//   0 "Gain"    continuous, plain = normalised amplitude factor 0..1, default 0.5, text "0.50"
//   1 "Octave"  stepped, plain -2..+2 octaves, default 0, text "-2" "-1" "0" "+1" "+2"
//   2 "Sustain" hidden, two steps, driven by MIDI CC 64 through the controller's mapping;
//               at or above 0.5 released notes keep sounding until it falls below
//
// State record (24 bytes, little-endian): "SINE", uint32 version 1, float64 gain and float64
// octave, both normalised. A record with another size, magic or version, or a value outside
// 0..1 (or not finite), is refused whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vst3/EditController.h"
#include "vst3/helpers/Parameters.h"

namespace sine_test
{

inline constexpr vst3::Uid kProcessorUid =
    VST3_CLASS_UID(0x6B1D2E01, 0x5F3C4A7B, 0x8E2D9C10, 0x53494E45);
inline constexpr vst3::Uid kControllerUid =
    VST3_CLASS_UID(0x6B1D2E02, 0x5F3C4A7B, 0x8E2D9C10, 0x53494E45);

enum ParamId : vst3::ParamID
{
    kGain = 0,
    kOctave = 1,
    kSustain = 2,
};
inline constexpr size_t kParamCount = 3;

// The table, ordered by id.
std::span<const vst3::ParamDef> paramDefs();
const vst3::ParamDef& paramDef(ParamId id);

// The display text of a normalised value (clamped to 0..1); false for an unknown id or a value
// that is not finite.
bool formatValue(vst3::ParamID id, double normalized, vst3::String128 out);
// Reads a display text back; nothing for an unknown id or unreadable text.
std::optional<double> parseValue(vst3::ParamID id, std::string_view text);

struct State
{
    double gain = 0.5;
    double octave = 0.5;
};

inline constexpr size_t kStateSize = 24;
std::vector<uint8_t> encodeState(const State& state);
std::optional<State> decodeState(std::span<const uint8_t> bytes);

// Frequency in Hz of a MIDI note shifted by whole octaves (note 69 = 440 Hz).
double noteFrequency(int pitch, int octaveShift);

} // namespace sine_test
