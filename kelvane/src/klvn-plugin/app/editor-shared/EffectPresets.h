/*
 * Effect preset files (".busfx"): the settings of one bus or part effect slot as XML with the
 * root element "nxa-effect" and twelve "param" elements, written and read by the effect slot
 * pane.
 *
 * Reading never changes the slot before the whole document has been read: it fills a copy of
 * the storage and commits it only on success, so a failing file leaves the slot as it was.
 * Parameter indexes outside 0..11 are refused, as are values that are not finite numbers; a
 * value outside its parameter's range is brought to the nearest end. Integer parameters are
 * written rounded to the nearest whole number, the way the integer widgets read them, so a value
 * shown as 3 and stored as 2.999 comes back as 3.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <cstdint>
#include <string>

#include "editor-shared/BusEffectSlots.h"

namespace klvn::ui::app::shared
{
/// The document of the slot, LF line ends (the file holds CR LF).
std::string writeEffectPreset(const BusEffectSlotCopy& slot);

struct EffectPresetRead
{
    bool ok{false};
    /// The alert text of a failure.
    std::string error;
    /// The file's "effect-streaming-version".
    std::int32_t effectStreamingVersion{0};
};
/// Reads the document into the slot's storage; on failure the slot is unchanged.
EffectPresetRead readEffectPreset(const std::string& text, BusEffectSlotCopy& slot);

/// The alert titles and texts of the preset flows.
inline constexpr const char* presetLoadErrorTitle{"Preset Load Error"};
inline constexpr const char* presetVersionMismatch{"Preset version mismatch - code this!"};
} // namespace klvn::ui::app::shared
