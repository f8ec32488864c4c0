/*
 * The LFO pane's decisions without a toolkit: the value messages of the modulator slots, the step
 * sequencer's rotation, the modulator preset files (".klmod") and the points of the three plots
 * (curve shapes, envelope shape, step preview), each computed by the engine's own modulator.
 *
 * The LFO pane's tabs are the four slots (0 to 3) and "MISC" (4) and "AUDIO" (5); preset loads
 * and saves act only on a slot.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modulation/ModulatorStorage.h"

namespace klvn::modulation::modulators
{
class CurveLFO;
}

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::edit_screen
{
using klvn::modulation::ModulatorStorage;

inline constexpr int numLfoSlots{4};
inline constexpr int miscTab{4};
inline constexpr int audioTab{5};
/// Whether a tab shows one of the four modulator slots.
constexpr bool isModulatorTab(int tab)
{
    return tab >= 0 && tab < numLfoSlots;
}

/// "multi.zone.lfo" or "multi.group.lfo".
std::string lfoTabKey(bool forZone);
/// The six tab names: "LFO 1" .. "LFO 4" ("GLFO n" for groups), "MISC", "AUDIO".
std::array<std::string, 6> lfoTabNames(bool forZone);

/// The shape menu's shape items: their text, the shape they set and the curve angle they write.
struct ShapeChoice
{
    const char* text;
    ModulatorStorage::ModulatorShape shape;
    float angle;
};
const std::array<ShapeChoice, 8>& shapeChoices();
/// Sets the shape and angle in the record and sends message 20 with the whole record.
void chooseShape(ModulatorStorage& s, const ShapeChoice& choice, EditorSends& sends, bool forZone,
                 int slot);

/// Which sub-panel a record shows.
enum class LfoSubPanel
{
    Step,
    Curve,
    Envelope,
    Mseg,
    Consistency
};
LfoSubPanel subPanelFor(const ModulatorStorage& s);
/// In one-shot mode an envelope loop is switched off (message 17 at the loop's position); reports
/// whether it was.
bool switchOffOneShotLoop(ModulatorStorage& s, EditorSends& sends, bool forZone, int slot);

/// Byte position of step i (0..31) in the record.
std::int64_t stepOffset(int step);
/// The step count in use, held within 0..32 whatever the record says.
int usedStepCount(const ModulatorStorage& s);

/// 16, 17 and 18: [forZone, slot, position, value].
void sendModStorageFloat(EditorSends& sends, bool forZone, int slot, std::int64_t position,
                         float value);
void sendModStorageBool(EditorSends& sends, bool forZone, int slot, std::int64_t position,
                        bool value);
void sendModStorageInt16(EditorSends& sends, bool forZone, int slot, std::int64_t position,
                         std::int16_t value);
/// 12 [5, forZone, slot]: the start of a gesture on a modulator slot.
void sendModStorageBeginEdit(EditorSends& sends, bool forZone, int slot);

/// Rotates the used steps one place: -1 to the left (step i takes step i + 1, the last step
/// takes the old first), +1 to the right. Writes the record and sends one message per step, in
/// the order written.
void rotateSteps(ModulatorStorage& s, int direction, EditorSends& sends, bool forZone, int slot);

/// A typed step value: the text's leading number (0 without one, or for "nan"), held within
/// -1..1; read the same whatever the process locale.
float stepValueFromText(const std::string& text);
/// A step value as its type-in shows it: fixed, six decimals, at least seven characters.
std::string stepTypeinText(float value);

// ---- preset files ----
inline constexpr std::size_t maximumPresetBytes{1u << 20};
inline constexpr std::uint64_t presetEngineStreamVersion{0x20261014};

/// The preset text of a record: [{"engineStreamVersion", "modulatorStreamVersion"}, record],
/// pretty-printed with three spaces. Empty (with the reason) when writing failed.
struct PresetText
{
    std::optional<std::string> text;
    std::string error;
};
PresetText streamModulatorPreset(const ModulatorStorage& s);

/// A preset read back: the record, or the reason it was refused. Texts over 1 MB are refused
/// unread; shape and trigger mode must be known values and the step count within 1..32; every
/// float is made finite (else its default) and held within its member's range.
struct PresetRead
{
    std::optional<ModulatorStorage> storage;
    std::string error;
};
PresetRead unstreamModulatorPreset(std::string_view text);

/// The path a preset is saved under: ".klmod" is added unless the name already ends in it (in
/// any case) or the file name is empty.
std::string presetPathFor(const std::string& chosenPath);

/// Loads a preset text into the displayed slot: on success the slot holds the record and
/// message 20 [forZone, slot, record] is sent; otherwise nothing changes and the error is
/// returned. Tabs other than the four slots do nothing (and report no error).
std::optional<std::string> loadPresetIntoSlot(std::string_view text, int tab,
                                              std::array<ModulatorStorage, numLfoSlots>& slots,
                                              EditorSends& sends, bool forZone);

// ---- plots ----
using PlotPoints = std::vector<std::pair<float, float>>;

/// Two seconds of a curve shape (6000 blocks at 48 kHz): x = n / 6000, y = 0.5 - 0.45 output.
/// `lfo` keeps its state (and its random generator) between calls.
PlotPoints curvePlotPoints(const ModulatorStorage& s, modulation::modulators::CurveLFO& lfo);
/// The envelope shape with a held gate and then a release: 499 points, x 0.002 .. 0.998,
/// y = 1 - 0.98 output.
PlotPoints envelopePlotPoints(const ModulatorStorage& s);
/// One cycle of the step sequence at 8 steps a second, for a render of w x h pixels: about three
/// points per pixel; y = h / 2 - output h / 2. Empty for no steps.
std::vector<std::pair<double, double>> stepPreviewPoints(const ModulatorStorage& s, int w, int h);
} // namespace klvn::ui::app::edit_screen
