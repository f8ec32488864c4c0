/*
 * Converts a macro's value between the host's 0..1, the macro's own range, stored floats and
 * display text. Both setters send their input through the same toggle, clamp and step rules before
 * one atomic store, so the stored float already fits the mode and steps in force at that moment.
 * Those rules fall back on the stored value when the input is not finite. The text functions are
 * separate from that path: parsing returns a plain number that has not been fitted to any macro.
 */
#include "json_records/Macro.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "nxa/basic_blocks/params/detail/NumberText.h"

namespace klvn::engine
{
namespace
{
// The leading decimal number of a text, 0 when there is none; independent of the locale.
double leadingNumber(std::string_view t)
{
    return nxa::basic_blocks::params::detail::leadingNumberOrZero(t);
}
} // namespace

void MacroName::assign(std::string_view text)
{
    std::size_t n = std::min(text.size(), capacity);
    // Only a cut text enters here, which is what makes reading text[n] valid: n is then the index
    // of the first byte left out.
    if (n < text.size())
    {
        // Step back over continuation bytes so that no character is split.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::copy_n(text.data(), n, bytes.data());
    // The array is one byte longer than capacity, so at least one zero always follows the text and
    // c_str() stays terminated.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), '\0');
    length = n;
}

std::string Macro::defaultName(int index)
{
    return fmt::format("Macro {}", index + 1);
}

std::string_view Macro::toStringMode(Mode mode) noexcept
{
    switch (mode)
    {
    case BIPOLAR:
        return "bipolar";
    case TOGGLE:
        return "toggle";
    default:
        return "unipolar";
    }
}

Macro::Mode Macro::fromStringMode(std::string_view name)
{
    // Built from the writer's names, so the two directions cannot drift apart.
    static const std::map<std::string_view, Mode, std::less<>> byName{
        {toStringMode(UNIPOLAR), UNIPOLAR},
        {toStringMode(BIPOLAR), BIPOLAR},
        {toStringMode(TOGGLE), TOGGLE}};
    const auto it = byName.find(name);
    return it == byName.end() ? UNIPOLAR : it->second;
}

float Macro::valueInOwnRange(float v) const noexcept
{
    if (!std::isfinite(v))
        return currentValue();
    if (mode == TOGGLE)
        return v > 0.5f ? 1.f : 0.f;
    const bool bipolar = mode == BIPOLAR;
    v = std::clamp(v, bipolar ? -1.f : 0.f, 1.f);
    if (steps < 2)
        return v;
    const int n = steps;
    const float unit = std::clamp(bipolar ? (v + 1.f) * 0.5f : v, 0.f, 1.f);
    // The range is split into n equal bins. With 5 steps, 0.45 gives 2.25, so bin 2 and the value
    // 2/4 = 0.5; an input of 1 gives 5 and needs the clamp to reach bin 4.
    const int k = std::clamp(static_cast<int>(static_cast<float>(n) * unit), 0, n - 1);
    const float stepped = static_cast<float>(k) / static_cast<float>(n - 1);
    return bipolar ? 2.f * stepped - 1.f : stepped;
}

float Macro::valueFromPlugin(float normalised) const noexcept
{
    if (!std::isfinite(normalised))
        return currentValue();
    if (mode == TOGGLE)
        return normalised > 0.5f ? 1.f : 0.f;
    // For a bipolar macro, 0.75 from the host becomes 0.5 before clamping and stepping.
    return valueInOwnRange(mode == BIPOLAR ? 2.f * normalised - 1.f : normalised);
}

void Macro::applyValue(float v) noexcept
{
    // Relaxed order keeps the float itself whole but publishes no other field along with it.
    std::atomic_ref<float>(value).store(valueInOwnRange(v), std::memory_order_relaxed);
}

void Macro::setValueFromPlugin(float normalised) noexcept
{
    std::atomic_ref<float>(value).store(valueFromPlugin(normalised), std::memory_order_relaxed);
}

float Macro::currentValue() const noexcept
{
    // The cast is there because atomic_ref is given a non-const float; the load does not modify
    // it.
    return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
}

bool Macro::parseBoolText(std::string_view text)
{
    std::string lower(text);
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "on" || lower == "yes" || lower == "true")
        return true;
    if (lower == "no" || lower == "off" || lower == "false")
        return false;
    return leadingNumber(lower) > 0.5;
}

float Macro::parseFloatText(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '('))
        ++start;
    if (start == text.size())
        return 0.f;
    const auto rest = text.substr(start);
    double x = leadingNumber(rest);
    const auto slash = rest.find('/');
    if (slash != std::string_view::npos)
    {
        // A slash inside the bracketed part is no fraction. "-1/2 (-.5000)" divides to -0.5, while
        // ".5 (1/2)" stays 0.5.
        const auto paren = rest.find('(');
        if (paren == std::string_view::npos || paren > slash)
        {
            const double den = leadingNumber(rest.substr(slash + 1));
            if (den != 0.0)
                x = x / den;
        }
    }
    const auto f = static_cast<float>(x);
    return std::isfinite(f) ? f : 0.f;
}

std::string Macro::valueToString(int stepIndex) const
{
    // Only stepped macros have step texts; a lone position still gets a text without dividing
    // by zero.
    const int d = std::max(1, static_cast<int>(steps) - 1);
    const int i = std::clamp(stepIndex, 0, d);
    int p = i;
    int q = d;
    if (mode == BIPOLAR)
    {
        p = 2 * i - d;
        if ((d & 1) == 0)
        {
            // With d even, p is even too, so halving is exact for negative values as well. Bipolar
            // with 5 steps, index 3: p = 2 and q = 4 become "1/2 (.5000)".
            p >>= 1;
            q = d >> 1;
        }
    }
    float y = 0.f;
    if (p != 0)
    {
        y = static_cast<float>(i) / static_cast<float>(d);
        if (mode == BIPOLAR)
            y = 2.f * y - 1.f;
    }
    auto number = fmt::format("{:.4f}", y);
    if (number.starts_with("0."))
        number.erase(0, 1);
    else if (number.starts_with("-0."))
        number.erase(1, 1);
    return fmt::format("{}/{} ({})", p, q, number);
}
} // namespace klvn::engine
