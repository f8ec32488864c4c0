/*
 * The macro editors' decisions without a toolkit: a macro read from and written to the editor's
 * copies of the engine payloads, the values a macro can hold and the texts of its steps, the mode
 * menu's choices, typed step counts, the grid's and the editors' rectangles, and the three
 * messages an editor sends (111 the whole macro, 112 a value, 117 the start or end of a gesture).
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tao/json/forward.hpp>

#include "json_records/Macro.h"

#include "editor-responses/EditorModel.h"
#include "editor-responses/Rect.h"

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::shared
{
/// A part macro: the engine's record, read and written with the engine's JSON of it
/// (json::macroToJson and json::macroFromJson).
using Macro = engine::Macro;

inline constexpr int maximumMacroSteps{257};

/// The macro (part, index) as the copies hold it: its record, with the value last reported.
/// Part and index outside the copies give a default macro of that index.
Macro cachedMacro(const EngineCopies& copies, int part, int index);
/// Writes the macro back into the copies (record and value).
void storeMacro(EngineCopies& copies, const Macro& m);

/// Whether the macro takes only its steps: 2 or more steps and not a toggle.
bool isStepped(const Macro& m);
/// The step count that counts: 0 for a toggle or fewer than 2 steps.
int effectiveSteps(const Macro& m);
/// The step index of a value (0 for a toggle or an unstepped macro).
int stepIndexOf(const Macro& m, float value);
/// The value of step k (held within the steps), as the macro stores it.
float valueOfStep(const Macro& m, int k);
/// The stepped knob's default step: the middle for a bipolar macro, else 0.
int defaultStep(const Macro& m);
/// Changes mode and steps: a toggle has no steps and holds 0 or 1; other modes keep steps of 2
/// or more (at most 257) and a value within their range, on a step when stepped.
void setModeAndSteps(Macro& m, Macro::Mode mode, int steps);

/// One choice of the mode menu.
struct MacroModeChoice
{
    std::string text;
    Macro::Mode mode;
    int steps;
    bool ticked;
};
/// The three plain modes.
std::vector<MacroModeChoice> plainModeChoices(const Macro& m);
/// The step counts of the "Stepped" (unipolar) or "Bipolar Stepped" sub-menu.
std::vector<MacroModeChoice> steppedChoices(const Macro& m, Macro::Mode mode);
/// Whether the macro is stepped in this mode (the sub-menu's tick), and with a count the
/// sub-menu does not list ("Custom steps..."'s tick).
bool steppedIn(const Macro& m, Macro::Mode mode);
bool customStepsIn(const Macro& m, Macro::Mode mode);
/// A typed step count: its leading decimal integer, at most 257; none below 2 or without one.
std::optional<int> typedStepCount(const std::string& text);

/// 0x30000 + part x 256 + index: the macro's host parameter id.
std::uint32_t macroParamId(int part, int index);

/// Editor k of the grid (0..15) in a width x height grid of two rows of eight.
RectI macroGridCell(int width, int height, int k);
/// The grid layout's rectangles in a w x h editor.
struct MacroGridEditorRects
{
    RectI knob, toggle, menu, name;
};
MacroGridEditorRects macroGridEditorRects(int w, int h);
/// The label layout's rectangles in a w x h editor.
struct MacroLabelEditorRects
{
    RectI knob, toggle, label;
};
MacroLabelEditorRects macroLabelEditorRects(int w, int h);

/// 112 [part, index, value].
void sendMacroValue(EditorSends& sends, const Macro& m);
/// 117 [begin, part, index].
void sendMacroBeginEndEdit(EditorSends& sends, bool begin, int part, int index);
/// 111 [part, index, the whole macro].
void sendMacroFullState(EditorSends& sends, const Macro& m);
} // namespace klvn::ui::app::shared
