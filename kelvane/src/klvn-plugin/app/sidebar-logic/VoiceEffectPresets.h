/*
 * Voice-effect preset files (".vcfx"): one processor slot's parameters and switches as XML with
 * the root element "nxa-voice-effect", written and read by the processor pane, and the factory
 * presets built into the plug-in under "presets/voice-effects/<streaming id>/".
 *
 * A preset carries the float and integer parameters, the deactivation flags, key tracking and
 * tempo sync; the other members of the slot keep the receiving copy's values. Reading checks the
 * document before it is used: the first failure is reported with its message and the storage is
 * left as it was. Values that are not finite numbers and integers beyond 32 bits are refused;
 * values outside the receiving parameter's range are brought to its nearest end.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sidebar-logic/ProcessorPaneLogic.h"

namespace klvn::ui::app::edit_screen
{
/// What the writer needs of the slot's type.
struct PresetTypeInfo
{
    std::string streamingName;
    std::int32_t streamingVersion{1};
    int numFloatParams{0};
    int numIntParams{0};
};

/// The preset document with LF line ends.
std::string voiceEffectPresetToXml(const ProcessorStorage& s, const PresetTypeInfo& type);
/// The text with every LF written as CR LF, as the file holds it.
std::string withCrLfLineEnds(const std::string& text);

struct PresetReadResult
{
    bool ok{false};
    std::string error;
    std::int32_t streamingVersion{-1};
};
/// Reads the document into `s` for a slot of the streaming id `expectedEffect`; `ranges` (may be
/// null) gives the parameter ranges values are brought into. On failure `s` is unchanged.
PresetReadResult voiceEffectPresetFromXml(const std::string& text, ProcessorStorage& s,
                                          const std::string& expectedEffect,
                                          const ProcessorControlDescription* ranges);

/// The largest preset file read.
inline constexpr std::uintmax_t maxPresetFileBytes{1u << 20};
/// A regular file's content when it is at most `maxPresetFileBytes`; else the error to show.
struct PresetFileRead
{
    std::optional<std::string> text;
    std::string error;
};
PresetFileRead readPresetFile(const std::filesystem::path& path);
/// The ".vcfx" regular files of a folder, by name; none when it cannot be listed.
std::vector<std::filesystem::path> listUserPresets(const std::filesystem::path& folder);

/// The entries of a directory of the factory tree ("presets/voice-effects/osc-ebwf"), as paths
/// below it in byte order of their names; empty for a missing directory or a file.
std::vector<std::string> listFactoryPresetDirectory(const std::string& directory);
std::vector<std::string> listFactoryVoiceEffectPresets(const std::string& streamingName);
/// The factory file's bytes; empty for a missing path or a directory.
std::string readFactoryPresetFile(const std::string& path);
} // namespace klvn::ui::app::edit_screen
