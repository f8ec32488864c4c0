/*
 * Translates macro records into what a host's parameter list needs: a value in 0..1, a description
 * and a text, and back from typed text to a value. Bipolar macros are shifted and halved on the
 * way out and stretched again for display. Texts and names leave through `copyBounded`, so they
 * fit the host's fixed buffers.
 */
#include "plugin-clap/MacroParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace klvn::clap_first::klvn_plugin
{
void copyBounded(std::string_view text, char* into, std::size_t size) noexcept
{
    if (size == 0 || !into)
        return;
    std::size_t n = std::min(text.size(), size - 1);
    // Only a shortened text needs the step back, and then `text[n]` is in range. With size 3, "aé"
    // (3 bytes) starts at n = 2, on the second byte of "é", and is cut to "a".
    if (n < text.size())
    {
        // Step back over continuation bytes so that no character is split.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
}

namespace
{
double defaultHostValue(const engine::Macro& macro) noexcept
{
    return macro.mode == engine::Macro::BIPOLAR ? 0.5 : 0.0;
}
} // namespace

double macroHostValue(const engine::Macro& macro) noexcept
{
    double v = macro.value;
    if (macro.mode == engine::Macro::BIPOLAR)
        v = (v + 1.0) / 2.0;
    // A bipolar -0.5 arrives here as 0.25. Clamping would let NaN through, so a non-finite value
    // takes the default instead.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : defaultHostValue(macro);
}

void fillMacroParamInfo(const engine::Macro& macro, MacroAddress address, clap_param_info_t& info)
{
    // Part 2, macro 5 gives 0x30205, which `macroAddressOf` splits again.
    info.id = macroParamBase + static_cast<clap_id>(address.part << 8) +
              static_cast<clap_id>(address.macro);
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (macro.mode == engine::Macro::TOGGLE)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    info.cookie = nullptr;

    const auto name = macro.name.view();
    const auto text = name != engine::Macro::defaultName(address.macro)
                          ? fmt::format("P{} M{} - {}", address.part + 1, address.macro + 1, name)
                          : fmt::format("P{} {}", address.part + 1, name);
    copyBounded(text, info.name, sizeof info.name);
    copyBounded(fmt::format("Part {} / Macros", address.part + 1), info.module, sizeof info.module);

    info.min_value = 0.0;
    info.max_value = 1.0;
    info.default_value = defaultHostValue(macro);
}

void macroValueToText(const engine::Macro& macro, double value, char* display, std::uint32_t size)
{
    const auto x = static_cast<float>(value);
    std::string text;
    if (macro.mode == engine::Macro::TOGGLE)
    {
        text = x > 0.5f ? "On" : "Off";
    }
    else if (macro.steps < 2)
    {
        text = fmt::format("{:.4f}", macro.mode == engine::Macro::BIPOLAR ? 2.f * x - 1.f : x);
    }
    else
    {
        const float unit = std::isfinite(x) ? std::clamp(x, 0.f, 1.f) : 0.f;
        const int steps = macro.steps;
        // With 4 steps, 0.5 gives index 2; 1.0 would give 4, one past the end, and is clamped to
        // 3.
        const int index =
            std::clamp(static_cast<int>(static_cast<float>(steps) * unit), 0, steps - 1);
        text = macro.valueToString(index);
    }
    copyBounded(text, display, size);
}

double macroTextToHostValue(const engine::Macro& macro, std::string_view text)
{
    if (macro.mode == engine::Macro::TOGGLE)
        return engine::Macro::parseBoolText(text) ? 1.0 : 0.0;

    const bool bipolar = macro.mode == engine::Macro::BIPOLAR;
    const double lower = bipolar ? -1.0 : 0.0;
    const double g =
        std::clamp(static_cast<double>(engine::Macro::parseFloatText(text)), lower, 1.0);
    if (macro.steps < 2)
        return bipolar ? (g + 1.0) / 2.0 : g;

    const int last = macro.steps - 1;
    // Rounds to the nearest step: with 4 steps, a typed 0.5 becomes 1.5, then index 2, and returns
    // 2/3. `macroValueToText` turns 2/3 back into index 2, so the shown step matches.
    const double index =
        std::clamp(std::round((g - lower) / (1.0 - lower) * last), 0.0, static_cast<double>(last));
    return index / last;
}
} // namespace klvn::clap_first::klvn_plugin
