/*
 * Holds a parameter's base value and modulation offset in separate atomics and combines them on
 * each read, so modulation never alters the base. New base values and normalized conversions go
 * through clampPlain, which also snaps a Bool parameter to 0 or 1. The float and bool variants add
 * the conversion between plain values and text.
 */
#include "framework/Param.h"

#include "framework/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace framework
{

// The bounds may come in either order; the default is clamped between them and becomes the first
// base value.
Param::Param(ParamKind kind, std::string id, std::string name, float min, float max, float def,
             std::string unit)
    : id(std::move(id)), name(std::move(name)), kind(kind), minPlain(std::min(min, max)),
      maxPlain(std::max(min, max)),
      defaultPlain(std::clamp(def, std::min(min, max), std::max(min, max))), unit(std::move(unit)),
      storedBase(defaultPlain)
{
}

float Param::value() const
{
    const float base = storedBase.load(std::memory_order_relaxed);
    if (kind == ParamKind::Bool)
        return base;
    // Summed in double, then clamped: in a range of 0 to 1, base 0.8 and offset 0.5 read as 1, and
    // setting the offset back to 0 brings back 0.8. The two relaxed loads are not a joint
    // snapshot, so a reader may pair a new base with an old offset.
    return clampPlain(double(base) + double(storedModulation.load(std::memory_order_relaxed)));
}

void Param::setBaseValue(float plain)
{
    if (!std::isfinite(plain))
        return;
    storedBase.store(clampPlain(plain), std::memory_order_relaxed);
}

void Param::setModulation(float offset)
{
    if (kind == ParamKind::Bool || !std::isfinite(offset))
        return;
    storedModulation.store(offset, std::memory_order_relaxed);
}

float Param::clampPlain(double plain) const
{
    // std::clamp would let NaN through, since comparisons with it are false.
    if (std::isnan(plain))
        return defaultPlain;
    if (kind == ParamKind::Bool)
        return plain >= 0.5 ? 1.0f : 0.0f;
    return float(std::clamp(plain, double(minPlain), double(maxPlain)));
}

double Param::toNormalized(double plain) const
{
    const double range = double(maxPlain) - double(minPlain);
    // Equal bounds would lead to a division by zero, so they map to 0.
    if (!(range > 0.0))
        return 0.0;
    // In a range of -60 to 0, -15 gives 45 / 60 = 0.75.
    return (double(clampPlain(plain)) - double(minPlain)) / range;
}

double Param::fromNormalized(double normalized) const
{
    if (std::isnan(normalized))
        normalized = 0.0;
    normalized = std::clamp(normalized, 0.0, 1.0);
    if (kind == ParamKind::Bool)
        return normalized >= 0.5 ? 1.0 : 0.0;
    return double(
        clampPlain(double(minPlain) + normalized * (double(maxPlain) - double(minPlain))));
}

std::string Param::textFor(float plain) const
{
    return valueText(plain) + unit;
}

FloatParam::FloatParam(std::string id, std::string name, float min, float max, float def,
                       Options options)
    : Param(ParamKind::Float, std::move(id), std::move(name), min, max, def,
            std::move(options.unit)),
      toText(std::move(options.toText)), fromText(std::move(options.fromText))
{
}

std::string FloatParam::valueText(float plain) const
{
    if (toText)
        return toText(plain);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", double(plain));
    return buffer;
}

std::optional<float> FloatParam::valueFromText(std::string_view text) const
{
    if (fromText)
        return fromText(text);
    text = text::trim(text);
    const std::string_view unit = text::trim(this->getUnit());
    // The unit is optional and matched case-sensitively: with unit "dB", both "3.5 dB" and "3.5"
    // leave "3.5" to parse.
    if (!unit.empty() && text.size() >= unit.size() &&
        text.substr(text.size() - unit.size()) == unit)
        text = text::trim(text.substr(0, text.size() - unit.size()));
    return text::parseFloat(text);
}

BoolParam::BoolParam(std::string id, std::string name, bool def)
    : Param(ParamKind::Bool, std::move(id), std::move(name), 0.0f, 1.0f, def ? 1.0f : 0.0f, {})
{
}

std::string BoolParam::valueText(float plain) const
{
    return plain >= 0.5f ? "On" : "Off";
}

std::optional<float> BoolParam::valueFromText(std::string_view text) const
{
    text = text::trim(text);
    for (std::string_view on : {"on", "true", "yes", "1"})
        if (text::equalsIgnoringCase(text, on))
            return 1.0f;
    for (std::string_view off : {"off", "false", "no", "0"})
        if (text::equalsIgnoringCase(text, off))
            return 0.0f;
    return std::nullopt;
}

} // namespace framework
