// Typed text to stored value, snapping, and note-length texts.
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "nxa/basic_blocks/params/detail/NumberText.h"

namespace nxa::basic_blocks::params
{
namespace
{
using detail::isBlank;
using detail::readLeadingNumber;

bool contains(std::string_view hay, std::string_view needle)
{
    return hay.find(needle) != std::string_view::npos;
}

std::string_view skipBlanks(std::string_view t)
{
    while (!t.empty() && isBlank(t.front()))
        t.remove_prefix(1);
    return t;
}

/// A note name such as "C4", "c#4", "Bb3" or "A" (octave 0 when none follows), as a MIDI note
/// number with the process octave offset removed. Empty when the text is not a note name.
std::optional<int64_t> parseNoteName(std::string_view text)
{
    auto t = skipBlanks(text);
    if (t.empty())
        return std::nullopt;
    static constexpr int pitchOf[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char letter = static_cast<char>(t.front() & ~0x20);
    if (letter < 'A' || letter > 'G')
        return std::nullopt;
    int64_t note = pitchOf[letter - 'A'];
    t.remove_prefix(1);
    if (!t.empty() && t.front() == 'b')
    {
        --note;
        t.remove_prefix(1);
    }
    else if (!t.empty() && t.front() == '#')
    {
        ++note;
        t.remove_prefix(1);
    }
    t = skipBlanks(t);
    int64_t octave = 0;
    if (!t.empty())
    {
        double o = 0.0;
        const auto used = readLeadingNumber(t, o);
        if (used == 0 || !std::isfinite(o) || std::fabs(o) > 1.0e6 ||
            !skipBlanks(t.substr(used)).empty())
            return std::nullopt;
        octave = static_cast<int64_t>(o);
    }
    return note + (octave + 1) * 12 -
           12 * int64_t{midiNoteOctaveOffset.load(std::memory_order_relaxed)};
}

/// The leading number of the text truncated towards zero; empty when there is none.
std::optional<double> plainTruncatedNumber(std::string_view text)
{
    double v = 0.0;
    if (readLeadingNumber(text, v) == 0 || !std::isfinite(v))
        return std::nullopt;
    return std::trunc(v);
}

/// "numerator/denominator" when both parts read and the denominator is not 0.
std::optional<double> parseFraction(std::string_view text)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    double num = 0.0, den = 0.0;
    if (readLeadingNumber(text.substr(0, slash), num) == 0 ||
        readLeadingNumber(text.substr(slash + 1), den) == 0 || den == 0.0)
        return std::nullopt;
    return num / den;
}

bool inBounds(double v, float lo, float hi)
{
    return v >= lo && v <= hi;
}

struct SyncLength
{
    int exponent;
    int kind; // 0 straight, 1 dotted, 2 triplet
    double beats;
};

constexpr int straight = 0, dotted = 1, triplet = 2;

/// Every triplet, straight and dotted length of the exponents -5..5, shortest first.
const std::array<SyncLength, 33>& stepLengths()
{
    static const auto table = []
    {
        std::array<SyncLength, 33> t{};
        std::size_t i = 0;
        for (int a = -5; a <= 5; ++a)
        {
            const double base = std::ldexp(1.0, a);
            t[i++] = {a, triplet, base * 2.0 / 3.0};
            t[i++] = {a, straight, base};
            t[i++] = {a, dotted, base * 1.5};
        }
        std::sort(t.begin(), t.end(), [](auto& x, auto& y) { return x.beats < y.beats; });
        return t;
    }();
    return table;
}

std::string nameSyncLength(const SyncLength& l)
{
    if (l.beats == 0.0)
        return "0 s";
    if (l.exponent == 2)
        return l.kind == dotted    ? "dotted whole note"
               : l.kind == triplet ? "whole triplet"
                                   : "whole note";
    if (l.exponent > 2)
    {
        double count = std::ldexp(1.0, l.exponent - 2);
        if (l.kind == dotted)
            count = count * 3.0 / 2.0;
        return fmt::format("{:.0f}{}", count,
                           l.kind == triplet ? " whole triplets" : " whole notes");
    }
    return fmt::format("1/{:.0f}{}", std::ldexp(1.0, 2 - l.exponent),
                       l.kind == dotted    ? " dotted"
                       : l.kind == triplet ? " triplet"
                                           : " note");
}
} // namespace

float ParamMetaData::inputFromAlternateUnit(std::string_view text, float x) const
{
    if (altDisplayWhen == 0 || altDisplayFactor == 0.0)
        return x;
    bool alternate;
    if (altDisplayForInput)
        alternate = !(contains(text, unit) && !contains(text, altDisplayUnit));
    else if (!contains(unit, altDisplayUnit))
        alternate = contains(text, altDisplayUnit);
    else
        alternate = contains(text, altDisplayUnit) && !contains(text, unit);
    return alternate ? static_cast<float>(x / altDisplayFactor) : x;
}

std::optional<float> ParamMetaData::valueFromString(std::string_view text,
                                                    std::string& errorMessage,
                                                    const TextOptions& opts) const
{
    if (type == SWITCH)
    {
        if (text == "On" || text == "on" || text == "true" || text == "True" || text == "1")
            return 1.f;
        if (text == "Off" || text == "off" || text == "false" || text == "False" || text == "0")
            return 0.f;
        if (displayFormula == DISCRETE_LABELS)
            for (const auto& [v, label] : discreteLabels)
                if (text == label)
                    return static_cast<float>(v);
    }

    if (type == INTEGER)
    {
        std::optional<double> n;
        if (displayFormula == NOTE_NAME)
        {
            if (auto note = parseNoteName(text))
                n = static_cast<double>(*note);
            else
                n = plainTruncatedNumber(text);
        }
        else if (displayFormula == LINEAR_SCALE)
        {
            n = plainTruncatedNumber(text);
        }
        if (n && inBounds(*n, minimum, maximum))
            return static_cast<float>(*n);
        if (displayFormula == DISCRETE_LABELS)
            for (const auto& [v, label] : discreteLabels)
                if (text == label)
                    return static_cast<float>(v);
        return std::nullopt;
    }

    for (const auto& l : specialValueLabels)
        if (text == l.label)
            return l.value;

    const auto invalid = [&errorMessage]() -> std::optional<float>
    {
        errorMessage = "Invalid input";
        return std::nullopt;
    };

    // Reads a plain number, or a fraction where the record accepts one.
    const auto readNumber = [&](std::string_view t) -> std::optional<double>
    {
        if (featureBits & ACCEPTS_FRACTIONS)
            if (auto f = parseFraction(t))
                return f;
        double x = 0.0;
        if (readLeadingNumber(t, x) == 0)
            return std::nullopt;
        return x;
    };

    double v = 0.0;
    switch (displayFormula)
    {
    case LINEAR_SCALE:
    {
        std::optional<double> x;
        if ((featureBits & ACCEPTS_FRACTIONS) && (featureBits & RATIO_AS_SEMITONES))
        {
            if (auto ratio = parseFraction(text))
            {
                if (*ratio <= 0.0)
                    return invalid();
                x = 12.0 * std::log2(*ratio);
            }
        }
        if (!x)
            x = readNumber(text);
        if (!x || !std::isfinite(*x))
            return invalid();
        const double shown = inputFromAlternateUnit(text, static_cast<float>(*x));
        v = (shown - svB) / svA;
        break;
    }
    case POWER_OF_TWO:
    {
        std::optional<double> y;
        if (featureBits & ACCEPTS_NOTE_NAMES)
            if (auto note = parseNoteName(text))
                y = 440.0 * std::pow(2.0, (static_cast<double>(*note) - 69.0) / 12.0);
        if (!y && (featureBits & RECIPROCAL_BELOW_ONE))
        {
            const auto t = skipBlanks(text);
            double den = 0.0;
            if (t.starts_with("1/") && readLeadingNumber(t.substr(2), den) != 0 && den != 0.0)
                y = 1.0 / den;
        }
        if (!y)
            y = readNumber(text);
        if (!y || !std::isfinite(*y))
            return invalid();
        const double shown = inputFromAlternateUnit(text, static_cast<float>(*y));
        const double ratio = (shown - svD) / svA;
        if (!(ratio > 0.0))
            return invalid();
        v = (std::log2(ratio) - svC) / svB;
        break;
    }
    case CUBIC_DECIBEL:
    {
        double db = 0.0;
        if (readLeadingNumber(text, db) == 0)
            return invalid();
        if (db == -std::numeric_limits<double>::infinity())
            v = 0.0;
        else if (!std::isfinite(db))
            return invalid();
        else
            v = std::cbrt(std::pow(10.0, db / 20.0) / svA);
        break;
    }
    case LOGARITHMIC:
    {
        double x = 0.0;
        if (readLeadingNumber(text, x) == 0)
            return invalid();
        if (x == -std::numeric_limits<double>::infinity())
            v = minimum;
        else if (!std::isfinite(x))
            return invalid();
        else
            v = std::exp((x - svC) * std::log(static_cast<double>(svB)) / svA);
        break;
    }
    case EXPONENTIAL:
    {
        double x = 0.0;
        if (readLeadingNumber(text, x) == 0 || !std::isfinite(x))
            return invalid();
        const double shown = inputFromAlternateUnit(text, static_cast<float>(x));
        v = (std::log(std::max(shown * svD - svC, 1.0e-8)) - svA) /
            (static_cast<double>(svB) - svA);
        break;
    }
    default:
        return invalid();
    }

    // The display applies the extension mapping before its formula; undo it after inverting.
    if (opts.extended && extensionScale != 0.f)
        v = (v - extensionOffset) / extensionScale;

    // Inverting a formula in floating point can land a hair outside a bound that was typed
    // exactly (for example "0" on a time): such results are the bound.
    if (v < minimum && v >= minimum - 1.0e-6)
        v = minimum;
    if (v > maximum && v <= maximum + 1.0e-6)
        v = maximum;

    if (!std::isfinite(v))
        return invalid();
    if (!inBounds(v, minimum, maximum))
    {
        const auto boundText = [this](float b)
        {
            auto t = formatValueForDisplay(b);
            return t ? *t : fmt::format("{}", b);
        };
        errorMessage = fmt::format("{}{} < val ({}) < {}{}", boundText(minimum), "", text,
                                   boundText(maximum), "");
        return std::nullopt;
    }
    return static_cast<float>(v);
}

std::optional<float> ParamMetaData::valueFromStringClamped(std::string_view text,
                                                           const TextOptions& opts) const
{
    std::string ignored;
    if (auto v = valueFromString(text, ignored, opts))
        return v;
    auto unlimited = *this;
    unlimited.minimum = std::numeric_limits<float>::lowest();
    unlimited.maximum = std::numeric_limits<float>::max();
    auto v = unlimited.valueFromString(text, ignored, opts);
    if (!v || !std::isfinite(*v) || minimum > maximum)
        return std::nullopt;
    return std::clamp(*v, minimum, maximum);
}

float ParamMetaData::snapValue(float v) const
{
    if (snapMode == 0)
        return v;

    if (displayFormula == EXPONENTIAL)
    {
        const double span = static_cast<double>(svB) - svA;
        if (span == 0.0 || svD == 0.f)
            return v;
        const double x = (std::exp(v * span + svA) + svC) / svD;
        const double mag = std::fabs(x);
        const double step = mag < 0.1 ? 0.01 : mag < 1.0 ? 0.1 : mag < 100.0 ? 1.0 : 10.0;
        const double xr = std::round(x / step) * step;
        double back = 0.0;
        if (xr != 0.0)
            back = (std::log(std::max(xr * svD - svC, 1.0e-8)) - svA) / span;
        if (minimum > maximum || !std::isfinite(back))
            return v;
        return std::clamp(static_cast<float>(back), minimum, maximum);
    }

    if (displayFormula == CUBIC_DECIBEL)
    {
        if (!(v > 0.f) || !(snapParam > 0.f) || !(svA > 0.f))
            return v;
        const double db = 20.0 * std::log10(static_cast<double>(v) * v * v * svA);
        const double dbr = std::round(db / snapParam) * snapParam;
        return static_cast<float>(std::cbrt(std::pow(10.0, dbr / 20.0) / svA));
    }

    double step = 0.0;
    if (snapMode == 1)
        step = snapParam;
    else if (snapMode == 2 && snapParam != 0.f)
        step = (static_cast<double>(maximum) - minimum) / snapParam;
    if (!(step > 0.0) || !std::isfinite(step))
        return v;
    return static_cast<float>(std::round(v / step) * step);
}

std::string ParamMetaData::syncLengthText(float vIn) const
{
    if (syncLengthStyle == 1)
    {
        const double c = std::isfinite(vIn) ? std::clamp(static_cast<double>(vIn), 0.0, 1.0) : 0.0;
        const auto b = static_cast<std::size_t>(std::floor(c * 32.0 + 0.5));
        if (b == 0 && syncFirstStepIsZero)
            return nameSyncLength({0, straight, 0.0});
        return nameSyncLength(stepLengths()[b]);
    }

    if (!std::isfinite(vIn))
        return nameSyncLength({0, straight, 0.0});
    // Beyond +-64 octaves the names stop meaning anything; keep the exponent arithmetic sane.
    const double v = std::clamp(static_cast<double>(vIn), -64.0, 64.0);
    const double kd = std::floor(v);
    const double f = v - kd;
    const int k = static_cast<int>(kd);
    if (f > 0.5)
        return nameSyncLength({k + 1, dotted, 1.5 * std::ldexp(1.0, k + 1)});
    if (f > 0.2)
        return nameSyncLength({k + 2, triplet, 2.0 / 3.0 * std::ldexp(1.0, k + 2)});
    return nameSyncLength({k + 1, straight, std::ldexp(1.0, k + 1)});
}
} // namespace nxa::basic_blocks::params
