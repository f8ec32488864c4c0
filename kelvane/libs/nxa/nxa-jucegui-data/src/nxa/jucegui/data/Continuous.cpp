#include "nxa/jucegui/data/Continuous.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "nxa/jucegui/data/Discrete.h"

namespace nxa::jucegui::data
{
Continuous::~Continuous()
{
    announceVanishing(this);
}

bool Continuous::setValueAsString(const std::string& s)
{
    const auto v = readDecimal(s);
    if (!v)
        return false;
    // Into the range, whichever way round the source gives its ends; clamped as a double, so
    // that a huge typed number becomes the end and never an infinite float.
    const double lo = std::min(getMin(), getMax());
    const double hi = std::max(getMin(), getMax());
    setValueFromGUI(static_cast<float>(std::clamp(*v, lo, hi)));
    return true;
}

float Continuous::getValue01() const
{
    const auto range = getMax() - getMin();
    if (!(range != 0.f))
        return 0.f;
    return (getValue() - getMin()) / range;
}

float Continuous::quantize(float f) const
{
    const float step = getQuantizedStep();
    if (!(step > 0.f))
        return f;
    const float q = getMin() + std::round((f - getMin()) / step) * step;
    return getMin() <= getMax() ? std::clamp(q, getMin(), getMax()) : q;
}

std::string Continuous::formatValue(float f)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(f));
    return buffer;
}
} // namespace nxa::jucegui::data
