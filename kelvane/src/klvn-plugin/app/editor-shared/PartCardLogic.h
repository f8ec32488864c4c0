/*
 * klvn::ui::app::shared: what a part card decides without a toolkit: the members of the cached
 * part configuration it shows and edits, the texts of its three buttons and their menus, the
 * descriptions of its four values, and the name and description sends.
 *
 * The editor keeps each part's configuration and names as the engine's JSON records; the card
 * reads its members out of them and writes them back in place, so that every send carries the
 * whole record with the members it does not edit unchanged.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tao/json/forward.hpp>

#include "nxa/basic_blocks/params/ParamMetaData.h"

#include "editor-responses/EditorModel.h"
#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::shared
{
/// The configuration members a card shows ("a", "c", "m", "s", "pv", "rt", "lv", "pan", "xps",
/// "tun"), each with the engine's default when the record lacks it.
struct PartCardValues
{
    bool active{false};
    std::int32_t channel{-1};
    bool mute{false};
    bool solo{false};
    std::int32_t voiceLimit{0};
    std::int32_t route{-1};
    float level{1.f};
    float pan{0.f};
    std::int32_t transpose{0};
    float tuning{0.f};
};

PartCardValues readPartCardValues(const tao::json::value& configuration);
/// Writes the card's editable members into the record (made an object when it is none); the
/// active flag and every other member stay as they are.
void writePartCardValues(const PartCardValues& values, tao::json::value& configuration);

/// The MIDI button by omni flavour: 0 "Omni" or "CH 1".."CH 16", enabled; 1 "MPE" and 2
/// "Ch/Oct", disabled; any other flavour leaves the button as it is (none).
struct MidiButtonState
{
    std::string text;
    bool enabled;
};
std::optional<MidiButtonState> midiButtonState(std::int32_t omniFlavor, std::int32_t channel);

/// A route's bus name: upper case for the button ("PART", "MAIN", "BUS 1", "AUX1", "ERR"), mixed
/// case for the routing menu ("Part Default", "Main", "Bus 1", "Aux 1").
std::string routeButtonText(std::int32_t route);
std::string routeMenuText(std::int32_t route);
inline constexpr std::int32_t firstRoute{-1};
inline constexpr std::int32_t lastRoute{20};

/// The voice limits offered, and the button's text ("512" for 0, which means no limit).
inline constexpr std::array<std::int32_t, 10> voiceLimitChoices{4,  8,  12,  16,  32,
                                                                64, 96, 128, 256, 512};
std::string voiceLimitText(std::int32_t limit);
bool voiceLimitTicked(std::int32_t choice, std::int32_t limit);

/// The descriptions of the level, pan, tuning and transpose members (name, range, default and
/// text form), as the engine describes its part configuration.
nxa::basic_blocks::params::ParamMetaData partLevelMetaData();
nxa::basic_blocks::params::ParamMetaData partPanMetaData();
nxa::basic_blocks::params::ParamMetaData partTuningMetaData();
nxa::basic_blocks::params::ParamMetaData partTransposeMetaData();

/// Writes the name (cut to 255 bytes) or the description (cut to 2047 bytes), never splitting a
/// character, into the cached names of `part` and sends the whole record; false and nothing
/// sent for a part outside 0..15.
bool sendPartName(EditorSends& sends, EngineCopies& copies, std::int32_t part,
                  const std::string& name);
bool sendPartDescription(EditorSends& sends, EngineCopies& copies, std::int32_t part,
                         const std::string& description);
/// The cached name ("nm") or description ("bl") of `part`, empty when absent.
std::string cachedPartName(const EngineCopies& copies, std::int32_t part);
std::string cachedPartDescription(const EngineCopies& copies, std::int32_t part);
/// The description cut into the hover tooltip's rows: a blank or line break ends a row (and is
/// dropped) once the row holds more than 30 characters, and is kept in the row otherwise.
std::vector<std::string> descriptionTooltipRows(const std::string& description);
} // namespace klvn::ui::app::shared
