#include "framework/Param.h"

#include "framework/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace framework {

Param::Param(ParamKind kind, std::string id, std::string name, float min, float max, float def,
             std::string unit)
    : id_(std::move(id)),
      name_(std::move(name)),
      kind_(kind),
      min_(std::min(min, max)),
      max_(std::max(min, max)),
      default_(std::clamp(def, std::min(min, max), std::max(min, max))),
      unit_(std::move(unit)),
      base_(default_) {}

float Param::value() const {
    const float base = base_.load(std::memory_order_relaxed);
    if (kind_ == ParamKind::Bool) return base;
    return clampPlain(double(base) + double(mod_.load(std::memory_order_relaxed)));
}

void Param::setBaseValue(float plain) {
    if (!std::isfinite(plain)) return;
    base_.store(clampPlain(plain), std::memory_order_relaxed);
}

void Param::setModulation(float offset) {
    if (kind_ == ParamKind::Bool || !std::isfinite(offset)) return;
    mod_.store(offset, std::memory_order_relaxed);
}

float Param::clampPlain(double plain) const {
    if (std::isnan(plain)) return default_;
    if (kind_ == ParamKind::Bool) return plain >= 0.5 ? 1.0f : 0.0f;
    return float(std::clamp(plain, double(min_), double(max_)));
}

double Param::toNormalized(double plain) const {
    const double range = double(max_) - double(min_);
    if (!(range > 0.0)) return 0.0;
    return (double(clampPlain(plain)) - double(min_)) / range;
}

double Param::fromNormalized(double normalized) const {
    if (std::isnan(normalized)) normalized = 0.0;
    normalized = std::clamp(normalized, 0.0, 1.0);
    if (kind_ == ParamKind::Bool) return normalized >= 0.5 ? 1.0 : 0.0;
    return double(clampPlain(double(min_) + normalized * (double(max_) - double(min_))));
}

std::string Param::textFor(float plain) const { return valueText(plain) + unit_; }

FloatParam::FloatParam(std::string id, std::string name, float min, float max, float def, Options options)
    : Param(ParamKind::Float, std::move(id), std::move(name), min, max, def, std::move(options.unit)),
      toText_(std::move(options.toText)),
      fromText_(std::move(options.fromText)) {}

std::string FloatParam::valueText(float plain) const {
    if (toText_) return toText_(plain);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", double(plain));
    return buffer;
}

std::optional<float> FloatParam::valueFromText(std::string_view text) const {
    if (fromText_) return fromText_(text);
    text = text::trim(text);
    const std::string_view unit = text::trim(this->unit());
    if (!unit.empty() && text.size() >= unit.size() && text.substr(text.size() - unit.size()) == unit)
        text = text::trim(text.substr(0, text.size() - unit.size()));
    return text::parseFloat(text);
}

BoolParam::BoolParam(std::string id, std::string name, bool def)
    : Param(ParamKind::Bool, std::move(id), std::move(name), 0.0f, 1.0f, def ? 1.0f : 0.0f, {}) {}

std::string BoolParam::valueText(float plain) const { return plain >= 0.5f ? "On" : "Off"; }

std::optional<float> BoolParam::valueFromText(std::string_view text) const {
    text = text::trim(text);
    for (std::string_view on : {"on", "true", "yes", "1"})
        if (text::equalsIgnoringCase(text, on)) return 1.0f;
    for (std::string_view off : {"off", "false", "no", "0"})
        if (text::equalsIgnoringCase(text, off)) return 0.0f;
    return std::nullopt;
}

}  // namespace framework
