/*
 * The plug-in's parameters: one table shared by the processor and the controllers.
 *
 * Values cross the VST3 interfaces normalised (0..1); plain values are in the units below.
 * Integer parameters are stepped, one step per whole value; their normalised values map to the
 * nearest whole plain value.
 *
 *   id         name                               plain range     default  kind
 *   0          "Volume"                           -60..6 dB       0        continuous
 *   1          "Polyphony"                        1..256 voices   64       integer
 *   2          "Oversampling"                     0..3 (2^n)      0        integer, "1x".."8x"
 *   3          "Preload size"                     1024..65536     8192     integer (frames)
 *   4          "Scala root key"                   0..127          60       integer (MIDI key)
 *   5          "Tuning frequency"                 300..500 Hz     440      continuous
 *   6          "Stretched tuning"                 0..1            0        continuous
 *   7          "Sample quality"                   0..10           2        integer
 *   8          "Oscillator quality"               0..3            1        integer
 *   9          "Freewheeling sample quality"      0..10           10       integer
 *   10         "Freewheeling oscillator quality"  0..3            3        integer
 *   11         "Sustain cancels release"          0..1            0        integer (switch)
 *   12         "Pitch bend"                       -1..1           0        hidden
 *   13         "Channel aftertouch"               0..1            0        hidden
 *   14         "Output count"                     0..16 channels  2 or 16  read-only
 *   16 + n     "Output level n" (n 0..15)         0..1            0        read-only
 *   1024 + cc  "CC cc" (cc 0..511)                0..1            engine's  continuous
 *
 * MIDI control changes 0..127, channel aftertouch and pitch bend reach the plug-in as the
 * parameters they are mapped to (the controller's MIDI mapping).
 */
#pragma once

#include "vst3/helpers/Parameters.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamsel
{
enum ParamId : std::uint32_t
{
    kParamVolume = 0,
    kParamPolyphony = 1,
    kParamOversampling = 2,
    kParamPreloadSize = 3,
    kParamScalaRootKey = 4,
    kParamTuningFrequency = 5,
    kParamStretchTuning = 6,
    kParamSampleQuality = 7,
    kParamOscillatorQuality = 8,
    kParamFreewheelingSampleQuality = 9,
    kParamFreewheelingOscillatorQuality = 10,
    kParamSustainCancelsRelease = 11,
    kParamPitchBend = 12,
    kParamChannelAftertouch = 13,
    kParamOutputCount = 14,
    kParamOutputLevel0 = 16,
    kParamController0 = 1024,
};

inline constexpr int kNumOutputLevels = 16;
inline constexpr int kNumControllers = 512;
/// The settings parameters, 0..kParamSustainCancelsRelease.
inline constexpr int kNumSettings = kParamSustainCancelsRelease + 1;

/// The table entry, its conversions (clamped to the range; a NaN becomes the low end) and the
/// host's description of it are the VST3 layer's.
using ParamDef = vst3::ParamDef;
using vst3::findParam;
using vst3::toNormalized;
using vst3::toPlain;

/// Every parameter of a class with `outputChannels` output channels (2 or 16), in listing order:
/// the settings, pitch bend, aftertouch, the output count and levels, then the 512 controllers.
std::span<const ParamDef> paramDefs(int outputChannels);

/// The engine's own default of a controller (7: 100/127, 10: 0.5, 11: 1, the others 0).
float defaultControllerValue(int cc);

/// The display text of a normalised value.
std::string formatValue(const ParamDef& def, double normalized);
/// A display text back to a normalised value; nothing for text that is not a value.
std::optional<double> parseValue(const ParamDef& def, std::string_view text);
} // namespace tamsel
