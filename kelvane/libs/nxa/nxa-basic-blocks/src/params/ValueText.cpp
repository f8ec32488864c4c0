// Stored value to display text.
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace nxa::basic_blocks::params
{
namespace
{
// Stored records come from files; keep a hostile decimal count from asking fmt for a negative
// or enormous precision.
int safeDecimals(int32_t d)
{
    return std::clamp(d, 0, 24);
}

std::string ordinalSuffixOf(double v)
{
    const auto n = static_cast<long long>(std::llround(std::clamp(v, -1.0e9, 1.0e9)));
    switch (n)
    {
    case 1:
    case 21:
    case 31:
    case 41:
    case 51:
    case 61:
        return "st";
    case 2:
    case 22:
    case 32:
    case 42:
    case 52:
    case 62:
        return "nd";
    case 3:
    case 23:
    case 33:
    case 43:
    case 53:
    case 63:
        return "rd";
    default:
        return "th";
    }
}

std::string numberWithUnit(double x, int decimals, std::string_view separator,
                           std::string_view unit)
{
    return fmt::format("{:.{}f}{}{:s}", x, decimals, separator, unit);
}
} // namespace

std::optional<std::string> ParamMetaData::formatValueForDisplay(float vIn,
                                                                const TextOptions& opts) const
{
    const float range = maximum - minimum;

    if (type == SWITCH && !specialValueLabels.empty())
    {
        if (vIn < 0.5f)
        {
            for (const auto& l : specialValueLabels)
                if (l.value < 0.1f)
                    return l.label;
        }
        else if (vIn > 0.5f)
        {
            for (const auto& l : specialValueLabels)
                if (l.value > 0.9f)
                    return l.label;
        }
    }

    for (const auto& l : specialValueLabels)
        if (std::fabs(vIn - l.value) < l.tolerance * range)
            return l.label;

    if (type == INTEGER)
    {
        if (!std::isfinite(vIn))
            return std::nullopt;
        const auto n = static_cast<int32_t>(std::lround(std::clamp(
            static_cast<double>(vIn), static_cast<double>(std::numeric_limits<int32_t>::min()),
            static_cast<double>(std::numeric_limits<int32_t>::max()))));
        switch (displayFormula)
        {
        case LINEAR_SCALE:
            if (opts.editing)
                return fmt::format("{}", n);
            if (unit.empty())
                return fmt::format("{}", n);
            return fmt::format("{}{}{}", n, unitSeparator, unit);
        case DISCRETE_LABELS:
        {
            auto it = discreteLabels.find(n);
            if (it == discreteLabels.end())
                return std::nullopt;
            return it->second;
        }
        case NOTE_NAME:
            if (n < 0)
                return std::string{};
            return fmt::format("{}{}", noteNames[static_cast<std::size_t>(n % 12)],
                               n / 12 - 1 + midiNoteOctaveOffset.load(std::memory_order_relaxed));
        default:
            return std::nullopt;
        }
    }

    double v = vIn;
    if (opts.extended)
        v = v * extensionScale + extensionOffset;

    if (opts.temposynced)
    {
        double w = v * syncFactor;
        if (syncLengthStyle == 1)
        {
            w = std::floor(std::clamp(w, 0.0, 1.0) * 32.0 + 0.5) / 32.0;
        }
        else if (std::isfinite(w))
        {
            const double k = std::floor(w);
            const double f = w - k;
            const double p = std::pow(2.0, f);
            if (p > 1.41)
                w = k + 0.5849625; // log2 1.5: dotted
            else if (p > 1.167)
                w = k + 0.41503754; // log2 4/3: triplet
            else
                w = k;
        }
        return noteLengthName(temposyncNoteLength(static_cast<float>(w)));
    }

    const int d = safeDecimals(decimals) + (opts.extraPrecision ? 4 : 0);
    const int altD = safeDecimals(altDisplayDecimals == -1 ? decimals : altDisplayDecimals) +
                     (opts.extraPrecision ? 4 : 0);

    switch (displayFormula)
    {
    case LINEAR_SCALE:
    {
        if (altDisplayWhen == 0)
        {
            const double x = v * svA + svB;
            if (opts.editing)
                return fmt::format("{:.{}f}", x, d);
            if (ordinalSuffix)
                return numberWithUnit(x, d, ordinalSuffixOf(v) + unitSeparator, unit);
            return numberWithUnit(x, d, unitSeparator, unit);
        }
        const double x = v * svA;
        if ((altDisplayWhen == 2 && x > altDisplayThreshold) ||
            (altDisplayWhen == 1 && x < altDisplayThreshold))
            return numberWithUnit(x * altDisplayFactor, altD, unitSeparator, altDisplayUnit);
        return numberWithUnit(x, d, unitSeparator, unit);
    }
    case POWER_OF_TWO:
    {
        double y = static_cast<double>(svA) * std::pow(2.0, v * svB + svC) + svD;
        if (altDisplayWhen == 0)
        {
            std::string_view prefix;
            if ((featureBits & RECIPROCAL_BELOW_ONE) && y > 0.0 && y < 1.0)
            {
                prefix = "1/";
                y = 1.0 / y;
            }
            if (opts.editing)
                return fmt::format("{}{:.{}f}", prefix, y, d);
            return fmt::format("{}{:.{}f}{}{:s}", prefix, y, d, unitSeparator, unit);
        }
        if ((altDisplayWhen == 1 && y < altDisplayThreshold) ||
            (altDisplayWhen == 2 && y > altDisplayThreshold))
            return numberWithUnit(y * altDisplayFactor, altD, unitSeparator, altDisplayUnit);
        return numberWithUnit(y, d, unitSeparator, unit);
    }
    case CUBIC_DECIBEL:
    {
        if (v <= 0.0)
            return fmt::format("-inf{}dB", unitSeparator);
        const double x = 20.0 * std::log10(v * v * v * svA);
        if (opts.editing)
            return fmt::format("{:.{}f}", x, d);
        return fmt::format("{:.{}f}{}dB", x, d, unitSeparator);
    }
    case EXPONENTIAL:
    {
        const double x = (std::exp(v * (static_cast<double>(svB) - svA) + svA) + svC) / svD;
        const bool alternate = (altDisplayWhen == 1 && x <= altDisplayThreshold) ||
                               (altDisplayWhen == 2 && x >= altDisplayThreshold) ||
                               (altDisplayWhen != 0 && altDisplayWhen != 1 && altDisplayWhen != 2);
        if (alternate)
        {
            if (opts.editing)
                return fmt::format("{:.{}f}", x * altDisplayFactor, altD);
            return numberWithUnit(x * altDisplayFactor, altD, unitSeparator, altDisplayUnit);
        }
        if (opts.editing)
            return fmt::format("{:.{}f}", x, d);
        return numberWithUnit(x, d, unitSeparator, unit);
    }
    case LOGARITHMIC:
    {
        if (v <= 0.0)
            return std::string{"-inf"};
        const double x = svA * std::log(v) / std::log(static_cast<double>(svB)) + svC;
        if (opts.editing)
            return fmt::format("{:.{}f}", x, d);
        return numberWithUnit(x, d, unitSeparator, unit);
    }
    default:
        return std::nullopt;
    }
}
} // namespace nxa::basic_blocks::params
