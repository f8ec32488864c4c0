/*
 * Turns a macro kept as a JSON record and a separately cached value into a Macro, works out its
 * steps, menu entries and rectangles, and sends it to the engine. cachedMacro and storeMacro are
 * the way out of and into the copies, and both pass inCopies before they index. Reading steps goes
 * through isStepped, so a toggle or a count below 2 is treated as unstepped in one place. The send
 * functions leave the copies alone, so storing a macro and sending it are separate calls.
 */
#include "editor-shared/MacroLogic.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "json_records/MacroJson.h"

#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::shared
{
namespace
{
// Must pass before the casts to std::size_t in the callers: a negative part or index would turn
// into a huge subscript.
bool inCopies(int part, int index)
{
    return part >= 0 && part < numParts && index >= 0 && index < numMacrosPerPart;
}

// Holds sizes at zero, so an editor smaller than its margins gets an empty rectangle: a grid
// editor 20 wide asks for a knob width of 20 - 30 and gets 0.
RectI rect(int x, int y, int w, int h)
{
    return {x, y, std::max(w, 0), std::max(h, 0)};
}

// customStepsIn counts anything outside these lists as custom, so a change here alters the menu
// entries and that tick together. The bipolar counts are odd, which gives each of them a middle
// step at exactly 0.
constexpr std::array unipolarCounts{5, 9, 13, 17};
constexpr std::array bipolarCounts{3, 5, 9, 17, 25, 33};
} // namespace

Macro cachedMacro(const EngineCopies& copies, int part, int index)
{
    Macro m;
    m.part = static_cast<std::int16_t>(part);
    m.index = static_cast<std::int16_t>(index);
    m.name = Macro::defaultName(index);
    if (!inCopies(part, index))
        return m;
    const auto p = static_cast<std::size_t>(part);
    const auto i = static_cast<std::size_t>(index);
    try
    {
        if (const auto& record = copies.macros[p][i].value; record.is_object())
            json::macroFromJson(record, m);
    }
    catch (const std::exception&)
    {
        // A record that does not read leaves what was read before it.
    }
    // Set again after the record was read, so the slot asked for and the value last reported win
    // over whatever the record holds.
    m.part = static_cast<std::int16_t>(part);
    m.index = static_cast<std::int16_t>(index);
    m.value = copies.macroValues[p][i];
    return m;
}

void storeMacro(EngineCopies& copies, const Macro& m)
{
    if (!inCopies(m.part, m.index))
        return;
    const auto p = static_cast<std::size_t>(m.part);
    const auto i = static_cast<std::size_t>(m.index);
    // Both places are written because cachedMacro takes the value from macroValues, not from the
    // record.
    copies.macros[p][i].value = json::macroToJson(m);
    copies.macroValues[p][i] = m.value;
}

bool isStepped(const Macro& m)
{
    return m.steps >= 2 && m.mode != Macro::TOGGLE;
}

int effectiveSteps(const Macro& m)
{
    return isStepped(m) ? m.steps : 0;
}

int stepIndexOf(const Macro& m, float value)
{
    if (!isStepped(m))
        return 0;
    const bool bipolar = m.mode == Macro::BIPOLAR;
    const float v = std::clamp(value, bipolar ? -1.f : 0.f, 1.f);
    const float unit = std::clamp(bipolar ? (v + 1.f) * 0.5f : v, 0.f, 1.f);
    // The range is cut into equal bands, one for each step: with 5 unipolar steps 0.5 gives 2.5
    // and so step 2. The top value 1 gives 5, which the clamp brings back to step 4.
    return std::clamp(static_cast<int>(static_cast<float>(m.steps) * unit), 0, m.steps - 1);
}

float valueOfStep(const Macro& m, int k)
{
    if (!isStepped(m))
        return m.value;
    // Divides by steps - 1 so that the first and last steps land on the ends of the range: step 2
    // of 5 is 0.5 unipolar and 0 bipolar. isStepped has ruled out a divisor of zero.
    const float v =
        static_cast<float>(std::clamp(k, 0, m.steps - 1)) / static_cast<float>(m.steps - 1);
    return m.valueInOwnRange(m.mode == Macro::BIPOLAR ? 2.f * v - 1.f : v);
}

int defaultStep(const Macro& m)
{
    if (!isStepped(m) || m.mode != Macro::BIPOLAR)
        return 0;
    return std::clamp(static_cast<int>(static_cast<float>(m.steps) * 0.5f), 0, m.steps - 1);
}

void setModeAndSteps(Macro& m, Macro::Mode mode, int steps)
{
    m.mode = mode;
    if (mode == Macro::TOGGLE)
    {
        m.steps = 0;
        // The new value is exactly 0 or 1; 0.5 itself and negative bipolar values become 0.
        m.value = m.value > 0.5f ? 1.f : 0.f;
        return;
    }
    // Mode and steps are stored before the value is fitted, since the range it must fit depends on
    // them. A count of 1 becomes 0 and 300 becomes 257.
    m.steps = static_cast<std::int16_t>(steps < 2 ? 0 : std::min(steps, maximumMacroSteps));
    m.value = m.valueInOwnRange(m.value);
}

std::vector<MacroModeChoice> plainModeChoices(const Macro& m)
{
    std::vector<MacroModeChoice> out;
    const std::array<std::pair<const char*, Macro::Mode>, 3> modes{
        {{"Unipolar", Macro::UNIPOLAR}, {"Bipolar", Macro::BIPOLAR}, {"Toggle", Macro::TOGGLE}}};
    // A plain mode is ticked only while no steps are in effect, so a bipolar macro with 9 steps
    // ticks none of these three.
    for (const auto& [text, mode] : modes)
        out.push_back({text, mode, 0, m.mode == mode && effectiveSteps(m) == 0});
    return out;
}

std::vector<MacroModeChoice> steppedChoices(const Macro& m, Macro::Mode mode)
{
    std::vector<MacroModeChoice> out;
    const bool bipolar = mode == Macro::BIPOLAR;
    const auto add = [&](int count)
    {
        // The fraction is one step's share of the distance from 0 to 1. Nine unipolar steps give
        // 1/8, while nine bipolar steps span -1 to 1 and give 1/4.
        const int denominator = bipolar ? (count - 1) / 2 : count - 1;
        out.push_back({fmt::format("{} steps (1/{})", count, denominator), mode, count,
                       m.mode == mode && m.steps == count});
    };
    if (bipolar)
        std::for_each(bipolarCounts.begin(), bipolarCounts.end(), add);
    else
        std::for_each(unipolarCounts.begin(), unipolarCounts.end(), add);
    return out;
}

bool steppedIn(const Macro& m, Macro::Mode mode)
{
    return isStepped(m) && m.mode == mode;
}

bool customStepsIn(const Macro& m, Macro::Mode mode)
{
    if (!steppedIn(m, mode))
        return false;
    // The two arrays differ in length and so in type; copying both into vectors gives the
    // conditional one common type.
    const auto& counts = mode == Macro::BIPOLAR
                             ? std::vector<int>(bipolarCounts.begin(), bipolarCounts.end())
                             : std::vector<int>(unipolarCounts.begin(), unipolarCounts.end());
    return std::find(counts.begin(), counts.end(), m.steps) == counts.end();
}

std::optional<int> typedStepCount(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const long n = std::strtol(begin, &end, 10);
    // Text after the number is ignored, so "12 steps" gives 12. An end pointer that has not moved
    // means that no digits were read.
    if (end == begin || n < 2)
        return std::nullopt;
    // The limit is applied while the number is still a long, so a huge entry cannot overflow the
    // int.
    return static_cast<int>(std::min<long>(n, maximumMacroSteps));
}

std::uint32_t macroParamId(int part, int index)
{
    // Each part owns a block of 256 ids: part 2, index 5 gives 0x30205.
    return 0x30000u + static_cast<std::uint32_t>(part) * 256u + static_cast<std::uint32_t>(index);
}

RectI macroGridCell(int width, int height, int k)
{
    // The column pitch is rounded down to an even number. For a grid of 830 x 200 it is 102, and
    // editor 9 (second row, second column) lies at 105, 103 with a size of 96 x 94.
    const int pitch = (width / 8) & ~1;
    const int row = height / 2;
    return rect(3 + (k % 8) * pitch, 3 + (k / 8) * row, pitch - 6, row - 6);
}

MacroGridEditorRects macroGridEditorRects(int w, int)
{
    return {rect(15, 15, w - 30, w - 30), rect(13, 13, w - 26, w - 26), rect(0, 10, 12, 24),
            rect(3, w - 9, w - 6, 18)};
}

MacroLabelEditorRects macroLabelEditorRects(int w, int h)
{
    const int s = h - 25;
    int x = 0;
    int width = w;
    if (w > s)
    {
        x = (w - s) / 2;
        // Takes an even amount off the width so that both margins are equal. With w and h 100, s
        // is 75, x is 12 and the width 76, which leaves 12 on the right too.
        width = w - ((w - s) & ~1);
    }
    return {rect(x, 0, width, s), rect(x + 2, 2, width - 4, h - 29), rect(0, h - 22, w, 22)};
}

void sendMacroValue(EditorSends& sends, const Macro& m)
{
    sends.send(ClientToEngineMessageId::UpdateMacroValue,
               std::make_tuple(m.part, m.index, m.value));
}

void sendMacroBeginEndEdit(EditorSends& sends, bool begin, int part, int index)
{
    sends.send(
        ClientToEngineMessageId::MacroBeginEndEdit,
        std::make_tuple(begin, static_cast<std::int16_t>(part), static_cast<std::int16_t>(index)));
}

void sendMacroFullState(EditorSends& sends, const Macro& m)
{
    sends.send(ClientToEngineMessageId::UpdateMacroFullState,
               tao::json::value::array({m.part, m.index, json::macroToJson(m)}));
}
} // namespace klvn::ui::app::shared
