// Typed text to stored value, snapping, and note-length texts.
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>

#include <fmt/format.h>

#include "nxa/basic_blocks/params/detail/NumberText.h"

namespace nxa::basic_blocks::params
{
namespace
{
using detail::isBlank;

bool contains(std::string_view hay, std::string_view needle)
{
    return hay.find(needle) != std::string_view::npos;
}

std::string_view skipBlanks(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    return t;
}

/// The leading number of the text truncated towards zero; empty when there is none.
std::optional<double> plainTruncatedNumber(std::string_view text)
{
    const auto v = parseLenientNumber(text);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return std::trunc(*v);
}

bool inBounds(double v, float lo, float hi)
{
    return v >= lo && v <= hi;
}

/// "-inf", alone or followed by a unit after a blank.
bool isMinusInfinity(std::string_view text)
{
    const auto t = skipBlanks(text);
    return t.starts_with("-inf") && (t.size() == 4 || t[4] == ' ');
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}
} // namespace

const NumberPunctuation& userNumberPunctuation()
{
    static const NumberPunctuation punctuation = []
    {
        NumberPunctuation p;
        try
        {
            const std::locale user("");
            const auto& facet = std::use_facet<std::numpunct<char>>(user);
            p.decimalPoint = facet.decimal_point();
            p.thousandsSeparator = facet.thousands_sep();
            p.groupsDigits = !facet.grouping().empty();
        }
        catch (const std::exception&)
        {
            // An unusable locale in the environment: keep the classic punctuation.
        }
        return p;
    }();
    return punctuation;
}

std::optional<double> parseLenientNumber(std::string_view text)
{
    return parseLenientNumber(text, userNumberPunctuation());
}

std::optional<double> parseLenientNumber(std::string_view text, const NumberPunctuation& punct)
{
    auto t = skipBlanks(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-'))
    {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    const char grouping = punct.groupsDigits ? punct.thousandsSeparator : '\0';
    std::size_t runEnd = 0;
    while (runEnd < t.size())
    {
        const char c = t[runEnd];
        if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || (grouping && c == grouping)))
            break;
        ++runEnd;
    }
    const auto run = t.substr(0, runEnd);
    if (run.empty())
        return std::nullopt;

    const auto lastDot = run.rfind('.');
    const auto lastComma = run.rfind(',');
    const auto npos = std::string_view::npos;
    char separator = '\0';
    bool candidate = false;
    if (lastDot != npos && lastComma != npos)
        separator = lastDot > lastComma ? '.' : ',';
    else if (lastDot != npos || lastComma != npos)
    {
        separator = lastDot != npos ? '.' : ',';
        candidate = true;
    }
    else if (grouping && contains(run, std::string_view(&grouping, 1)))
    {
        separator = grouping;
        candidate = true;
    }
    if (candidate)
    {
        const auto first = run.find(separator);
        const auto last = run.rfind(separator);
        if (first != last || (grouping && separator == grouping && run.size() - last - 1 == 3))
            separator = '\0';
    }

    std::string built = negative ? "-" : "";
    bool anyDigit = false;
    const auto lastSeparator = separator ? run.rfind(separator) : npos;
    for (std::size_t i = 0; i < run.size(); ++i)
    {
        const char c = run[i];
        if (c >= '0' && c <= '9')
        {
            built.push_back(c);
            anyDigit = true;
        }
        else if (i == lastSeparator)
            built.push_back('.');
    }
    if (!anyDigit)
        return std::nullopt;

    auto rest = t.substr(runEnd);
    if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E'))
    {
        std::size_t i = 1;
        std::string exponent = "e";
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-'))
            exponent.push_back(rest[i++]);
        const auto digitsStart = i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
            exponent.push_back(rest[i++]);
        if (i > digitsStart)
            built += exponent;
    }

    double v = 0.0;
    if (detail::readLeadingNumber(built, v) != built.size())
        return std::nullopt;
    return v;
}

float parseFloatOrThrow(std::string_view text)
{
    const auto v = parseLenientNumber(text);
    if (!v)
        throw std::invalid_argument("value is not a number");
    return static_cast<float>(*v);
}

const std::array<NoteLength, 33>& noteLengthTable()
{
    static const auto table = []
    {
        std::array<NoteLength, 33> t{};
        std::size_t i = 0;
        for (int32_t a = -5; a <= 5; ++a)
        {
            const double base = std::ldexp(1.0, a);
            t[i++] = {a, NoteLength::TRIPLET, base * 2.0 / 3.0};
            t[i++] = {a, NoteLength::PLAIN, base};
            t[i++] = {a, NoteLength::DOTTED, base * 1.5};
        }
        std::sort(t.begin(), t.end(), [](auto& x, auto& y) { return x.beats < y.beats; });
        return t;
    }();
    return table;
}

std::string noteLengthName(const NoteLength& l)
{
    if (l.beats == 0.0)
        return "0 s";
    // Far beyond any musical length the powers stop being representable; keep them finite.
    const int32_t e = std::clamp(l.exponent, -60, 60);
    if (e >= 2)
    {
        const auto k = static_cast<uint64_t>(1) << (e - 2);
        if (l.modifier == NoteLength::TRIPLET)
            return k == 1 ? "whole triplet" : fmt::format("{} whole triplets", k);
        if (l.modifier == NoteLength::DOTTED)
            return k == 1 ? "dotted whole note" : fmt::format("{} whole notes", 3 * k / 2);
        return k == 1 ? "whole note" : fmt::format("{} whole notes", k);
    }
    return fmt::format("1/{:.0f}{}", std::ldexp(1.0, 2 - e),
                       l.modifier == NoteLength::DOTTED    ? " dotted"
                       : l.modifier == NoteLength::TRIPLET ? " triplet"
                                                           : " note");
}

NoteLength ParamMetaData::temposyncNoteLength(float vIn) const
{
    if (syncLengthStyle == 1)
    {
        const double c = std::isfinite(vIn) ? std::clamp(static_cast<double>(vIn), 0.0, 1.0) : 0.0;
        const auto b = static_cast<std::size_t>(std::floor(c * 32.0 + 0.5));
        if (b == 0 && syncFirstStepIsZero)
            return {0, NoteLength::PLAIN, 0.0};
        return noteLengthTable()[b];
    }
    if (!std::isfinite(vIn))
        return {0, NoteLength::PLAIN, 0.0};
    // Beyond +-58 octaves the names stop meaning anything; keep the exponent arithmetic sane.
    const double v = std::clamp(static_cast<double>(vIn), -58.0, 58.0);
    const double kd = std::floor(v);
    const double f = v - kd;
    const int32_t k = static_cast<int32_t>(kd);
    if (f > 0.5)
        return {k + 1, NoteLength::DOTTED, 1.5 * std::ldexp(1.0, k + 1)};
    if (f > 0.2)
        return {k + 2, NoteLength::TRIPLET, 2.0 / 3.0 * std::ldexp(1.0, k + 2)};
    return {k + 1, NoteLength::PLAIN, std::ldexp(1.0, k + 1)};
}

std::optional<float> ParamMetaData::discreteValueFromLabel(std::string_view text) const
{
    if (displayFormula != DISCRETE_LABELS)
        return std::nullopt;
    for (const auto& [v, label] : discreteLabels)
        if (text == label)
            return static_cast<float>(v);
    for (const auto& [v, label] : discreteLabels)
        if (equalIgnoringCase(text, label))
            return static_cast<float>(v);
    return std::nullopt;
}

std::optional<int32_t> ParamMetaData::midiNoteFromNoteName(std::string_view text) const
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
    if (!t.empty() && t.front() == '#')
    {
        ++note;
        t.remove_prefix(1);
    }
    else if (!t.empty() && t.front() == 'b')
    {
        --note;
        t.remove_prefix(1);
    }
    int64_t octave = 0;
    if (!skipBlanks(t).empty())
    {
        const auto o = parseLenientNumber(t);
        // Octaves far outside any MIDI range would overflow the note arithmetic.
        if (!o || !std::isfinite(*o) || std::fabs(*o) > 1.0e6)
            return std::nullopt;
        octave = static_cast<int64_t>(*o);
    }
    return static_cast<int32_t>(
        note + 12 * (octave + 1 - int64_t{midiNoteOctaveOffset.load(std::memory_order_relaxed)}));
}

std::optional<std::string> ParamMetaData::valueToNoteNameString(float v) const
{
    if (type != CONTINUOUS || displayFormula != POWER_OF_TWO || !(featureBits & ACCEPTS_NOTE_NAMES))
        return std::nullopt;
    const double freq = svA * std::pow(2.0, static_cast<double>(svB) * v + svC) + svD;
    const double semis = 12.0 * std::log2(freq / 440.0) + 69.0;
    if (!std::isfinite(semis) || std::fabs(semis) > 1.0e6)
        return std::nullopt;
    const auto n = static_cast<int64_t>(std::round(semis));
    const bool approximate = std::fabs(v - std::round(v)) >= 1.0e-5;
    return fmt::format("{}{}{}", approximate ? "~" : "",
                       noteNames[static_cast<std::size_t>(((n % 12) + 12) % 12)],
                       midiNoteOctaveOffset.load(std::memory_order_relaxed) + n / 12 - 1);
}

float ParamMetaData::rescaleFromAlternateUnits(std::string_view text, float x) const
{
    if (altDisplayWhen == 0 || altDisplayFactor == 0.0)
        return x;
    bool alternate;
    if (altDisplayForInput)
        alternate = !(contains(text, unit) && !contains(text, altDisplayUnit));
    else
        alternate = contains(text, altDisplayUnit) &&
                    (!contains(unit, altDisplayUnit) || !contains(text, unit));
    return alternate ? static_cast<float>(x / altDisplayFactor) : x;
}

std::string ParamMetaData::rangeErrorMessage(std::string_view text) const
{
    auto plain = *this;
    plain.specialValueLabels.clear();
    const auto boundTexts = [&](float b) -> std::optional<std::pair<std::string, std::string>>
    {
        const auto labelled = formatValueForDisplay(b);
        if (!labelled)
            return std::nullopt;
        const auto bare = plain.formatValueForDisplay(b);
        if (!bare || *bare == *labelled)
            return std::pair{*labelled, std::string{}};
        return std::pair{*labelled, " (" + *bare + ")"};
    };
    const auto lo = boundTexts(minimum);
    const auto hi = boundTexts(maximum);
    if (!lo || !hi)
        return "Invalid input";
    return fmt::format("{}{} < val ({}) < {}{}", lo->first, lo->second, text, hi->first,
                       hi->second);
}

std::optional<float> ParamMetaData::valueFromString(std::string_view text,
                                                    std::string& errorMessage,
                                                    const TextOptions& opts) const
{
    if (type == SWITCH)
    {
        if (text.size() >= 1 && text.size() <= 5)
        {
            if (text == "On" || text == "on" || text == "true" || text == "True" || text == "1")
                return 1.f;
            if (text == "Off" || text == "off" || text == "false" || text == "False" || text == "0")
                return 0.f;
        }
        if (auto v = discreteValueFromLabel(text))
            return v;
    }

    if (type == INTEGER)
    {
        std::optional<double> n;
        if (displayFormula == NOTE_NAME)
        {
            if (auto note = midiNoteFromNoteName(text))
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
        return discreteValueFromLabel(text);
    }

    for (const auto& l : specialValueLabels)
        if (text == l.label)
            return l.value;

    const auto invalid = [this, &errorMessage, text]() -> std::optional<float>
    {
        errorMessage = rangeErrorMessage(text);
        return std::nullopt;
    };

    // "a/b" as its two numbers; empty unless both sides read.
    const auto fractionParts = [](std::string_view t) -> std::optional<std::pair<double, double>>
    {
        const auto slash = t.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const auto a = parseLenientNumber(t.substr(0, slash));
        const auto b = parseLenientNumber(t.substr(slash + 1));
        if (!a || !b)
            return std::nullopt;
        return std::pair{*a, *b};
    };

    double v = 0.0;
    switch (displayFormula)
    {
    case LINEAR_SCALE:
    {
        std::optional<double> x;
        const bool fractions = featureBits & (ACCEPTS_FRACTIONS | RATIO_AS_SEMITONES);
        if (fractions && contains(text, "/"))
        {
            const auto ab = fractionParts(text);
            const auto c = parseLenientNumber(text);
            if (!ab || !c)
                return invalid();
            const auto [a, b] = *ab;
            x = (featureBits & ACCEPTS_FRACTIONS) && a != 0.0 && b != 0.0 ? a / b : *c;
            // Only a positive ratio has an interval; any other fraction stays a plain number.
            if (b != 0.0 && (featureBits & RATIO_AS_SEMITONES) && a / b > 0.0)
                x = 12.0 * std::log2(a / b);
        }
        if (!x)
            x = parseLenientNumber(text);
        if (!x || !std::isfinite(*x))
            return invalid();
        v = (rescaleFromAlternateUnits(text, static_cast<float>(*x)) - static_cast<double>(svB)) /
            svA;
        break;
    }
    case POWER_OF_TWO:
    {
        std::optional<double> y;
        if (featureBits & ACCEPTS_NOTE_NAMES)
            if (auto note = midiNoteFromNoteName(text))
                y = 440.0 * std::pow(2.0, (static_cast<double>(*note) - 69.0) / 12.0);
        if (!y && (featureBits & ACCEPTS_FRACTIONS) && contains(text, "/"))
        {
            const auto ab = fractionParts(text);
            if (!ab)
                return invalid();
            y = ab->first != 0.0 && ab->second != 0.0 ? ab->first / ab->second
                                                      : parseLenientNumber(text);
        }
        if (!y && (featureBits & RECIPROCAL_BELOW_ONE) && contains(text, "1/"))
        {
            const auto d = parseLenientNumber(text.substr(text.find("1/") + 2));
            if (!d)
                return invalid();
            y = *d == 0.0 ? 1.0 : 1.0 / *d;
        }
        if (!y)
        {
            y = parseLenientNumber(text);
            if (y && *y < 0.0 && (featureBits & RECIPROCAL_BELOW_ONE))
                y = -1.0 / *y;
        }
        if (!y || !std::isfinite(*y))
            return invalid();
        const double shown = rescaleFromAlternateUnits(text, static_cast<float>(*y));
        const double ratio = (shown - svD) / svA;
        if (shown < 0.0 || !(ratio > 0.0))
            return invalid();
        v = (std::log2(ratio) - svC) / svB;
        break;
    }
    case CUBIC_DECIBEL:
    {
        // Silence is shown as "-inf dB"; typed back with or without its unit it is silence.
        if (isMinusInfinity(text))
        {
            v = 0.0;
            break;
        }
        const auto db = parseLenientNumber(text);
        if (!db || !std::isfinite(*db))
            return invalid();
        v = std::cbrt(std::pow(10.0, *db / 20.0) / svA);
        break;
    }
    case LOGARITHMIC:
    {
        if (isMinusInfinity(text))
        {
            v = minimum;
            break;
        }
        const auto x = parseLenientNumber(text);
        if (!x || !std::isfinite(*x))
            return invalid();
        v = std::exp((*x - svC) * std::log(static_cast<double>(svB)) / svA);
        break;
    }
    case EXPONENTIAL:
    {
        const auto x = parseLenientNumber(text);
        if (!x || !std::isfinite(*x))
            return invalid();
        const double shown = rescaleFromAlternateUnits(text, static_cast<float>(*x));
        v = (std::log(std::max(shown * svD - svC, 1.0e-8)) - svA) /
            (static_cast<double>(svB) - svA);
        break;
    }
    default:
        return std::nullopt;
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

    if (!std::isfinite(v) || !inBounds(v, minimum, maximum))
        return invalid();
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

float ParamMetaData::quantize(float v) const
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

} // namespace nxa::basic_blocks::params
