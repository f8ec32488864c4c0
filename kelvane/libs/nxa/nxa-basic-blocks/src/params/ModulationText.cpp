// Modulation amounts to text in the modulated value's units, and typed changes back.
#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace nxa::basic_blocks::params
{
namespace
{
int safeDecimals(int32_t d)
{
    return std::clamp(d, 0, 24);
}

struct SwingEnd
{
    const char* marker; // "", ">" or "<"
    float value;
};

// The end `e` marked and clamped into the range: ">" above, "<" below (a little slack allowed).
SwingEnd markAndClamp(const ParamMetaData& md, float e)
{
    const float eps = 0.00001f * (md.maximum - md.minimum);
    SwingEnd r{"", e};
    if (e > md.maximum + eps)
        r.marker = ">";
    if (e < md.minimum - eps)
        r.marker = "<";
    if (md.maximum < e)
        r.value = md.maximum;
    else if (md.minimum > e)
        r.value = md.minimum;
    return r;
}

std::string signPair(double v)
{
    return v >= 0 ? "+/-" : "-/+";
}

std::string valueText(const ParamMetaData& md, float v, const TextOptions& opts,
                      std::string_view fallback)
{
    if (auto s = md.formatValueForDisplay(v, opts))
        return *s;
    return std::string{fallback};
}

void fillRange(ModulationText& t, bool bipolar)
{
    t.rangeText = bipolar
                      ? fmt::format("{} < {} > {}", t.lowerValueText, t.baseText, t.upperValueText)
                      : fmt::format("{} > {}", t.baseText, t.upperValueText);
}

double scaleOne(const ParamMetaData& md, double x)
{
    return md.svA * std::pow(2.0, md.svB * x + md.svC) + md.svD;
}

double scaleThree(const ParamMetaData& md, double x)
{
    return (std::exp(md.svA + (md.svB - md.svA) * x) + md.svC) / md.svD;
}

double cubedDecibel(const ParamMetaData& md, double x)
{
    x = std::max(x, 0.0);
    return 20.0 * std::log10(std::max(static_cast<double>(md.svA), 0.0) * x * x * x);
}

// The leading number of a typed text, after blanks; a marker of the depth text may precede it.
std::string_view dropMarker(std::string_view text)
{
    if (text.empty())
        return text;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && (text[i] == '<' || text[i] == '>'))
        return text.substr(i + 1);
    return text;
}
} // namespace

ModulationChange ParamMetaData::formatModulationChange(double change, const TextOptions& opts) const
{
    const bool secondary = (altDisplayWhen == 2 && std::fabs(change) > altDisplayThreshold) ||
                           (altDisplayWhen == 1 && std::fabs(change) < altDisplayThreshold);
    ModulationChange r;
    if (secondary)
    {
        r.unit = altDisplayUnit;
        r.value = change * altDisplayFactor;
        r.decimals = altDisplayDecimals < 0 ? decimals : altDisplayDecimals;
    }
    else
    {
        r.unit = unit;
        r.value = change;
        r.decimals = decimals;
    }
    if (opts.extraPrecision)
        r.decimals += 4;
    r.decimals = safeDecimals(r.decimals);
    return r;
}

std::optional<ModulationText>
ParamMetaData::formatModulationForDisplay(float base, float amount, bool bipolar,
                                          const TextOptions& opts) const
{
    if (type != CONTINUOUS)
        return std::nullopt;
    const float range = maximum - minimum;
    const float up = base + amount;
    const float down = base - amount;
    const int n = safeDecimals(opts.extraPrecision ? decimals + 4 : decimals);
    ModulationText t;

    if (opts.temposynced && allowsTemposync)
    {
        const auto u = markAndClamp(*this, up);
        const auto d = markAndClamp(*this, down);
        const double pUp = range == 0.f ? 0.0 : (u.value - base) / range * 100.0;
        const double pDown = range == 0.f ? 0.0 : (d.value - base) / range * 100.0;
        t.depthText = fmt::format("{}{:.{}f} %", u.marker, pUp, n);
        t.upperChangeText = t.depthText;
        t.summaryText = bipolar ? fmt::format("{} {:.{}f} %", signPair(pUp), std::fabs(pUp), n)
                                : fmt::format("{:.{}f} %", pUp, n);
        t.baseText = valueText(*this, base, opts, "err");
        t.upperValueText = fmt::format("{}{}", u.marker, valueText(*this, u.value, opts, "err"));
        if (bipolar)
        {
            t.lowerChangeText = fmt::format("{}{:.{}f} %", d.marker, pDown, n);
            t.lowerValueText =
                fmt::format("{}{}", d.marker, valueText(*this, d.value, opts, "err"));
        }
        fillRange(t, bipolar);
        return t;
    }

    if (displayFormula != LINEAR_SCALE && displayFormula != POWER_OF_TWO &&
        displayFormula != CUBIC_DECIBEL && displayFormula != EXPONENTIAL)
        return std::nullopt;

    SwingEnd u{"", up};
    SwingEnd d{"", down};
    if (opts.clampModulation)
    {
        u = markAndClamp(*this, up);
        d = markAndClamp(*this, down);
    }
    const auto& s = unitSeparator;
    float upShown = u.value;
    float downShown = d.value;
    const char* baseFallback = "-ERROR-";

    if (displayFormula == CUBIC_DECIBEL)
    {
        const double dB = cubedDecibel(*this, base);
        const double cUp = cubedDecibel(*this, u.value) - dB;
        const double cDown = cubedDecibel(*this, d.value) - dB;
        const std::string dbUnit = fmt::format("{}dB", s);
        t.depthText = fmt::format("{}{:.{}f}{}", u.marker, cUp, n, dbUnit);
        t.upperChangeText = t.depthText;
        t.summaryText = bipolar
                            ? fmt::format("{} {:.{}f}{}", signPair(cUp), std::fabs(cUp), n, dbUnit)
                            : fmt::format("{:.{}f}{}", cUp, n, dbUnit);
        if (bipolar)
            t.lowerChangeText = fmt::format("{}{:.{}f}{}", d.marker, cDown, n, dbUnit);
    }
    else
    {
        double cUp = 0.0;
        double cDown = 0.0;
        if (displayFormula == LINEAR_SCALE)
        {
            cUp = (static_cast<double>(u.value) - base) * svA;
            cDown = (static_cast<double>(d.value) - base) * svA;
        }
        else if (displayFormula == POWER_OF_TWO)
        {
            cUp = scaleOne(*this, u.value) - scaleOne(*this, base);
            cDown = scaleOne(*this, d.value) - scaleOne(*this, base);
        }
        else
        {
            const float b = std::clamp(base, 0.f, 1.f);
            upShown = std::clamp(u.value, 0.f, 1.f);
            downShown = std::clamp(d.value, 0.f, 1.f);
            cUp = scaleThree(*this, upShown) - scaleThree(*this, b);
            cDown = scaleThree(*this, downShown) - scaleThree(*this, b);
            baseFallback = "err";
        }
        const auto cu = formatModulationChange(cUp, opts);
        const auto cd = formatModulationChange(cDown, opts);
        t.depthText = fmt::format("{}{:.{}f}{}{}", u.marker, cu.value, cu.decimals, s, cu.unit);
        t.upperChangeText = t.depthText;
        t.summaryText = bipolar ? fmt::format("{} {:.{}f}{}{}", signPair(cu.value),
                                              std::fabs(cu.value), cu.decimals, s, cu.unit)
                                : fmt::format("{:.{}f}{}{}", cu.value, cu.decimals, s, cu.unit);
        if (bipolar)
            t.lowerChangeText =
                fmt::format("{}{:.{}f}{}{}", d.marker, cd.value, cd.decimals, s, cd.unit);
    }
    t.baseText = valueText(*this, base, opts, baseFallback);
    t.upperValueText = fmt::format("{}{}", u.marker, valueText(*this, upShown, opts, "err"));
    if (bipolar)
        t.lowerValueText = fmt::format("{}{}", d.marker, valueText(*this, downShown, opts, "err"));
    fillRange(t, bipolar);
    return t;
}

std::optional<float> ParamMetaData::parseModulationFromDisplay(std::string_view textIn, float base,
                                                               std::string& errorText,
                                                               const TextOptions& opts) const
{
    const std::string_view text = dropMarker(textIn);
    const double range = static_cast<double>(maximum) - minimum;
    const auto number = parseLenientNumber(text);
    const auto finite = [](double v) -> std::optional<float>
    {
        if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
            return std::nullopt;
        return static_cast<float>(v);
    };
    const auto unreadable = [&](std::string_view what)
    { errorText = fmt::format("Unable to convert {} to a {}", text, what); };

    if (opts.temposynced && allowsTemposync)
    {
        if (!number)
        {
            unreadable("percent");
            return std::nullopt;
        }
        const double amount = *number / 100.0 * range;
        if (std::fabs(amount) > range)
        {
            errorText = "Maximum depth: 100 %";
            return std::nullopt;
        }
        return finite(amount);
    }

    switch (displayFormula)
    {
    case LINEAR_SCALE:
    {
        if (!number || svA == 0.f)
            return std::nullopt;
        const double amount = rescaleFromAlternateUnits(text, static_cast<float>(*number)) / svA;
        if (std::fabs(amount) > range)
        {
            errorText = fmt::format("Maximum depth: {}{}{}", static_cast<float>(svA * range),
                                    unitSeparator, unit);
            return std::nullopt;
        }
        return finite(amount);
    }
    case POWER_OF_TWO:
    {
        if (!number)
        {
            unreadable("float");
            return std::nullopt;
        }
        if (svA == 0.f || svB == 0.f)
            return std::nullopt;
        const double t =
            scaleOne(*this, base) + rescaleFromAlternateUnits(text, static_cast<float>(*number));
        const double v = (t - svD) / svA;
        if (!(v > 0.0))
            return std::nullopt;
        const double s = (std::log2(v) - svC) / svB;
        if (s < -range || s > range)
            return std::nullopt;
        return finite(s - base);
    }
    case CUBIC_DECIBEL:
    {
        if (!number)
        {
            unreadable("float");
            return std::nullopt;
        }
        if (svA <= 0.f || base <= 0.f)
            return 0.f;
        const double level = 20.0 * std::log10(svA * std::pow(static_cast<double>(base), 3.0));
        return finite(std::cbrt(std::pow(10.0, (level + *number) / 20.0) / svA) - base);
    }
    case EXPONENTIAL:
    {
        if (!number)
        {
            unreadable("float");
            return std::nullopt;
        }
        if (svB == svA)
            return std::nullopt;
        const double r = scaleThree(*this, std::clamp(base, 0.f, 1.f));
        const double nn =
            (r + rescaleFromAlternateUnits(text, static_cast<float>(*number))) * svD - svC;
        return finite((std::log(std::max(nn, 0.00000001)) - svA) / (svB - svA) - base);
    }
    default:
        errorText = fmt::format("Display scale {} not supported in modulation from string",
                                static_cast<int>(displayFormula));
        return std::nullopt;
    }
}
} // namespace nxa::basic_blocks::params
