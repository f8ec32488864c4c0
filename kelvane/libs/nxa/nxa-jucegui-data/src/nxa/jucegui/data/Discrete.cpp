/*
 * Implements the typed and stepped edits of an integer source. Both compute in a wider type, bring
 * the result into the range of an int and end in `setValueFromGUI`, which carries the change on to
 * the model.
 */
#include "nxa/jucegui/data/Discrete.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace nxa::jucegui::data
{
std::optional<double> readDecimal(const std::string& s)
{
    const char* begin = s.c_str();
    char* end{nullptr};
    const double v = std::strtod(begin, &end);
    // "1e999" overflows to infinity and is refused here, as is a text with no leading number.
    if (end == begin || !std::isfinite(v))
        return std::nullopt;
    while (*end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end)
        return std::nullopt;
    return v;
}

Discrete::~Discrete()
{
    // The derived part is already gone, so a listener must not call pure virtuals such as
    // `getValue` from `sourceVanished`.
    announceVanishing(this);
}

float Discrete::getValueAsFraction() const
{
    const int range = getMax() - getMin();
    if (range == 0)
        return 0.f;
    return static_cast<float>(getValue() - getMin()) / static_cast<float>(range);
}

void Discrete::setValueAsString(const std::string& s)
{
    trySetValueAsString(s);
}

bool Discrete::trySetValueAsString(const std::string& s)
{
    const auto v = readDecimal(s);
    if (!v)
        return false;
    // Cut toward zero, within the int range.
    const double cut = std::clamp(std::trunc(*v), double(std::numeric_limits<int>::min()),
                                  double(std::numeric_limits<int>::max()));
    setValueFromGUI(static_cast<int>(cut));
    return true;
}

void Discrete::jog(int step)
{
    const long long sum = static_cast<long long>(getValue()) + step;
    int v = static_cast<int>(std::clamp<long long>(sum, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    if (jogWrapsAtEnd)
    {
        // The overshoot is not carried over: in 0..3, a step of 3 from 2 makes 5 and lands on 0,
        // not 1.
        if (v < getMin())
            v = getMax();
        if (v > getMax())
            v = getMin();
    }
    else
    {
        v = std::clamp(v, getMin(), std::max(getMin(), getMax()));
    }
    setValueFromGUI(v);
}
} // namespace nxa::jucegui::data
