// Class ids and names of the plug-in's four classes: a processor with one stereo output, one
// with eight stereo outputs, and a controller for each.
#pragma once

#include "vst3/Unknown.h"

namespace tamsel
{
inline constexpr vst3::Uid kStereoProcessorUid =
    VST3_CLASS_UID(0x7A4E1C01, 0x3B5D4F62, 0x9C1A2E77, 0x54534C31);
inline constexpr vst3::Uid kStereoControllerUid =
    VST3_CLASS_UID(0x7A4E1C02, 0x3B5D4F62, 0x9C1A2E77, 0x54534C31);
inline constexpr vst3::Uid kMultiProcessorUid =
    VST3_CLASS_UID(0x7A4E1C03, 0x3B5D4F62, 0x9C1A2E77, 0x54534C38);
inline constexpr vst3::Uid kMultiControllerUid =
    VST3_CLASS_UID(0x7A4E1C04, 0x3B5D4F62, 0x9C1A2E77, 0x54534C38);

inline constexpr const char* kVendor = "Brackwood";
inline constexpr const char* kVersion = "0.9.0";
inline constexpr const char* kSubCategories = "Instrument|Sampler";
inline constexpr const char* kStereoName = "Tamsel";
inline constexpr const char* kMultiName = "Tamsel Multi";

/// Stereo outputs of the multi-output class.
inline constexpr int kMultiOutputs = 8;

// Identifiers and attributes of the messages from the editor side to the processor.
inline constexpr const char* kMessageLoadSfz = "LoadSfz";
inline constexpr const char* kMessageLoadScala = "LoadScala";
inline constexpr const char* kMessageMidi = "MidiMessage";
inline constexpr const char* kMessageOsc = "OscMessage";
/// The binary attribute of "MidiMessage" and "OscMessage".
inline constexpr const char* kAttributeData = "Data";
/// The binary attribute of "LoadSfz" and "LoadScala": the file path as UTF-8 text.
inline constexpr const char* kAttributeFile = "File";
} // namespace tamsel
