/*
 * Edits one 64-bit frame position that lives outside the object and shows it to a 32-bit integer
 * field. What the user types, sets or jogs ends in setPositionFromGUI, which constrains, stores
 * and then reports the value; a value from the model is stored as it comes and only refreshes the
 * field. A typed sign with digits takes another way when a shift callback is set: it goes to that
 * callback and stores nothing here.
 */
#include "mapping-pane-logic/SamplePointDataAttachment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace klvn::ui::connectors
{
SamplePointDataAttachment::SamplePointDataAttachment(
    std::int64_t& position, std::function<void(SamplePointDataAttachment&)> changed)
    : samplePosition(position), onValueChanged(std::move(changed))
{
    jogWrapsAtEnd = false;
}

SamplePointDataAttachment::~SamplePointDataAttachment()
{
    onShiftRequested = nullptr;
    constrainValue = nullptr;
    onValueChanged = nullptr;
}

int SamplePointDataAttachment::getValue() const
{
    // Keeps the low 32 bits, so -1 stays -1, while a position past 2147483647 does not survive the
    // trip.
    return static_cast<int>(static_cast<std::uint32_t>(samplePosition & 0xffffffff));
}

int SamplePointDataAttachment::getMax() const
{
    return static_cast<int>(
        std::min<std::int64_t>(sampleLength, std::numeric_limits<std::int32_t>::max()));
}

void SamplePointDataAttachment::setPositionFromGUI(std::int64_t p)
{
    // Stored before the callback runs, so the owner reads the constrained value and not the typed
    // one.
    samplePosition = constrainValue ? constrainValue(p) : p;
    if (onValueChanged)
        onValueChanged(*this);
}

void SamplePointDataAttachment::setValueFromGUI(const int& f)
{
    setPositionFromGUI(f);
}

void SamplePointDataAttachment::setValueFromModel(const int& f)
{
    samplePosition = f;
    notifyDataChanged();
}

std::string SamplePointDataAttachment::valueToString(int v) const
{
    return v < 0 ? std::string() : std::to_string(v);
}

namespace
{
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

bool SamplePointDataAttachment::trySetValueAsString(const std::string& s)
{
    if (onShiftRequested && !s.empty())
    {
        const auto first = std::find_if_not(s.begin(), s.end(), isBlank);
        const auto lastIt = std::find_if_not(s.rbegin(), s.rend(), isBlank);
        if (first != s.end())
        {
            const auto from = static_cast<std::size_t>(first - s.begin());
            // Index of the last non-blank character: for " -1200 " from is 1 and to is 7 - 1 - 1 =
            // 5.
            const auto to = s.size() - 1 - static_cast<std::size_t>(lastIt - s.rbegin());
            const char sign = s[from];
            bool digits = (sign == '+' || sign == '-') && to > from;
            std::uint64_t amount = 0;
            for (std::size_t i = from + 1; digits && i <= to; ++i)
            {
                // The limit leaves room for one more digit: 922337203685477579 * 10 + 9 is
                // 9223372036854775799, which still fits a signed 64-bit integer and can be
                // negated.
                if (s[i] < '0' || s[i] > '9')
                    digits = false;
                else if (amount > 922'337'203'685'477'579ull)
                    digits = false; // too large for a frame count: read as a position below
                else
                    amount = amount * 10 + static_cast<std::uint64_t>(s[i] - '0');
            }
            if (digits)
            {
                const auto signedAmount = static_cast<std::int64_t>(amount);
                onShiftRequested(sign == '-' ? -signedAmount : signedAmount);
                return true;
            }
        }
    }
    // Anything else is a position: leading blanks skipped, reading stops at the first character
    // that does not fit, none gives 0; out-of-range numbers saturate rather than wrap.
    const double d = std::strtod(s.c_str(), nullptr);
    std::int64_t p = 0;
    if (std::isfinite(d))
        p = static_cast<std::int64_t>(std::clamp<double>(std::trunc(d),
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
    else if (!std::isnan(d))
        p = d > 0 ? std::numeric_limits<std::int32_t>::max()
                  : std::numeric_limits<std::int32_t>::min();
    setPositionFromGUI(p);
    return true;
}

void SamplePointDataAttachment::setValueAsString(const std::string& s)
{
    trySetValueAsString(s);
}

void SamplePointDataAttachment::jog(int steps)
{
    // Below 4096 frames the division would give 0 and a jog would not move; 441000 frames give
    // steps of 107.
    const std::int64_t step = sampleLength < 8192 ? 1 : sampleLength / 4096;
    const auto p = std::clamp<std::int64_t>(samplePosition + step * steps, getMin(), getMax());
    setPositionFromGUI(p);
}
} // namespace klvn::ui::connectors
