// GCC 12 reports a false -Wrestrict inside std::string when short literals are assigned to
// members of a copied record (a known compiler issue); the code is fine.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "nxa/basic_blocks/params/ParamMetaData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nxa::basic_blocks::params
{
bool ParamMetaData::isBipolar() const
{
    if (minimum == 0.f && maximum > 0.f)
        return false;
    if (minimum < 0.f && maximum == 0.f)
        return false;
    return minimum == -maximum;
}

ParamMetaData ParamMetaData::withName(std::string n) const
{
    auto r = *this;
    r.name = std::move(n);
    if (r.shortName.empty())
        r.shortName = r.name;
    return r;
}

ParamMetaData ParamMetaData::withBounds(float lo, float hi) const
{
    auto r = *this;
    r.minimum = lo;
    r.maximum = hi;
    // std::clamp needs lo <= hi; keep the default when the bounds are given inverted.
    if (lo <= hi)
        r.defaultValue = std::clamp(r.defaultValue, lo, hi);
    return r;
}

ParamMetaData ParamMetaData::withUnitText(std::string u) const
{
    auto r = *this;
    r.unit = std::move(u);
    return r;
}

ParamMetaData ParamMetaData::withLinearDisplay(std::string u, float a, float b) const
{
    auto r = *this;
    r.displayFormula = LINEAR_SCALE;
    r.svA = a;
    r.svB = b;
    r.unit = std::move(u);
    r.hasTextForm = true;
    return r;
}

ParamMetaData ParamMetaData::withPowerOfTwoDisplay(float a, float b, std::string u) const
{
    auto r = *this;
    r.displayFormula = POWER_OF_TWO;
    r.svA = a;
    r.svB = b;
    r.svC = 0.f;
    r.svD = 0.f;
    r.unit = std::move(u);
    r.hasTextForm = true;
    return r;
}

ParamMetaData ParamMetaData::asPercent() const
{
    auto r = withBounds(0.f, 1.f);
    r.defaultValue = 0.f;
    r.type = CONTINUOUS;
    r = r.withLinearDisplay("%", 100.f, 0.f);
    r.snapMode = 1;
    r.snapParam = 0.1f;
    r.decimals = 2;
    return r;
}

ParamMetaData ParamMetaData::asPercentBipolar() const
{
    auto r = asPercent().withBounds(-1.f, 1.f);
    return r;
}

ParamMetaData ParamMetaData::asPanPosition() const
{
    auto r = asPercentBipolar();
    r.defaultValue = 0.f;
    r.decimals = 0;
    r = r.withValueLabel("C", 0.f, 0.005f);
    r = r.withValueLabel("R", r.maximum, 0.000001f);
    r = r.withValueLabel("L", r.minimum, 0.000001f);
    return r;
}

ParamMetaData ParamMetaData::asDecibel(float lo, float hi, float dflt) const
{
    auto r = withBounds(lo, hi);
    r.defaultValue = dflt;
    r.type = CONTINUOUS;
    r = r.withLinearDisplay("dB", 1.f, 0.f);
    return r;
}

ParamMetaData ParamMetaData::asDecibelFromAmplitude(float topLevelDb) const
{
    auto r = *this;
    r.type = CONTINUOUS;
    r = r.withBounds(0.f, 1.f);
    r.displayFormula = CUBIC_DECIBEL;
    r.hasTextForm = true;
    r.svA = static_cast<float>(std::pow(10.0, static_cast<double>(topLevelDb) / 20.0));
    r.defaultValue = std::cbrt(1.f / r.svA);
    r.snapMode = 1;
    r.snapParam = 3.f;
    r.featureBits |= AMPLITUDE_IN_DECIBELS;
    return r;
}

ParamMetaData ParamMetaData::asDecibelFromAmplitudeUpTo(float topLevelDb) const
{
    auto r = asDecibelFromAmplitude(0.f);
    r.maximum =
        static_cast<float>(std::cbrt(std::pow(10.0, static_cast<double>(topLevelDb) / 20.0)));
    r.defaultValue = 1.f;
    return r;
}

ParamMetaData ParamMetaData::asExponentialSeconds() const
{
    auto r = *this;
    r.type = CONTINUOUS;
    r = r.withBounds(0.f, 1.f);
    r.defaultValue = 0.1f;
    r.snapMode = 1;
    r.snapParam = 0.025f;
    r.displayFormula = EXPONENTIAL;
    r.svA = 0.6931472f; // ln 2: value 0 shows (2 - 2) / 1000 = 0 s
    r.svB = 10.126712f; // ln 25002: value 1 shows (25002 - 2) / 1000 = 25 s
    r.svC = -2.f;
    r.svD = 1000.f;
    r.unit = "s";
    r.hasTextForm = true;
    return r.withMillisecondsDisplay();
}

ParamMetaData ParamMetaData::withMillisecondsDisplay() const
{
    auto r = *this;
    r.altDisplayWhen = 1;
    r.altDisplayThreshold = 1.0;
    r.altDisplayFactor = 1000.0;
    r.altDisplayUnit = "ms";
    r.altDisplayForInput = true;
    r.altDisplayDecimals = 1;
    return r;
}

ParamMetaData ParamMetaData::asSyncableExponentialSeconds() const
{
    auto r = asExponentialSeconds();
    r.allowsTemposync = true;
    r.syncLengthStyle = 1;
    r.syncFirstStepIsZero = true;
    return r;
}

ParamMetaData makeSyncableSecondsMetaData()
{
    return ParamMetaData().asSyncableExponentialSeconds();
}

ParamMetaData ParamMetaData::asLfoRate(float lo, float hi) const
{
    auto r = *this;
    r.type = CONTINUOUS;
    r = r.withBounds(lo, hi);
    r.allowsTemposync = true;
    r.syncFactor = -1.f; // a rate reads as its period
    r.snapMode = 1;
    r.snapParam = 1.f;
    r.displayFormula = POWER_OF_TWO;
    r.svA = 1.f;
    r.svB = 1.f;
    r.svC = 0.f;
    r.svD = 0.f;
    r.unit = "Hz";
    r.hasTextForm = true;
    return r;
}

ParamMetaData ParamMetaData::asSemitoneRange(float lo, float hi) const
{
    auto r = *this;
    r.type = CONTINUOUS;
    r = r.withBounds(lo, hi);
    r.defaultValue = 0.f;
    return r.withSemitoneUnit();
}

ParamMetaData ParamMetaData::withSemitoneUnit() const
{
    auto r = *this;
    r = r.withLinearDisplay("semitones", 1.f, 0.f);
    r.snapMode = 1;
    r.snapParam = 1.f;
    r.featureBits |= RATIO_AS_SEMITONES;
    return r;
}

ParamMetaData ParamMetaData::asMidiNote() const
{
    auto r = *this;
    r.type = INTEGER;
    r = r.withBounds(0.f, 127.f);
    r.defaultValue = 60.f;
    r.unit = "semitones";
    r.displayFormula = NOTE_NAME;
    r.hasTextForm = true;
    r.snapMode = 1;
    r.snapParam = 1.f;
    r.decimals = 0;
    return r;
}

ParamMetaData ParamMetaData::asMidiNumber() const
{
    auto r = *this;
    r.type = CONTINUOUS;
    r = r.withBounds(0.f, 127.f);
    r.defaultValue = 60.f;
    r = r.withLinearDisplay("semitones", 1.f, 0.f);
    r.snapMode = 1;
    r.snapParam = 1.f;
    r.decimals = 0;
    return r;
}

ParamMetaData ParamMetaData::asSwitch() const
{
    auto r = *this;
    r.type = SWITCH;
    r.minimum = 0.f;
    r.maximum = 1.f;
    return r.withDiscreteValueList({{0, "Off"}, {1, "On"}}, false);
}

ParamMetaData
ParamMetaData::withDiscreteValueList(const std::vector<std::pair<int32_t, std::string>>& labels,
                                     bool setBounds) const
{
    auto r = *this;
    r.displayFormula = DISCRETE_LABELS;
    r.hasTextForm = true;
    // An empty list leaves the bounds alone: the search below would otherwise end with the
    // minimum above the maximum.
    if (setBounds && !labels.empty())
    {
        auto lo = std::numeric_limits<int32_t>::max();
        auto hi = std::numeric_limits<int32_t>::min();
        for (const auto& [v, _] : labels)
        {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        r.minimum = static_cast<float>(lo);
        r.maximum = static_cast<float>(hi);
    }
    for (const auto& [v, text] : labels)
        r.discreteLabels[v] = text;
    r.type = INTEGER;
    return r;
}

ParamMetaData ParamMetaData::withValueLabel(std::string label, float value, float tolerance) const
{
    auto r = *this;
    std::erase_if(r.specialValueLabels, [value](const auto& l) { return l.value == value; });
    r.specialValueLabels.push_back({tolerance, value, std::move(label)});
    return r;
}

ParamMetaData ParamMetaData::withDiscreteValueMap(const std::map<int32_t, std::string>& labels,
                                                  bool rangeFromLabels) const
{
    auto r = *this;
    r.discreteLabels = labels;
    r.displayFormula = DISCRETE_LABELS;
    r.hasTextForm = true;
    r.type = INTEGER;
    if (rangeFromLabels && !labels.empty())
    {
        r.minimum = static_cast<float>(labels.begin()->first);
        r.maximum = static_cast<float>(labels.rbegin()->first);
    }
    return r;
}

ParamMetaData ParamMetaData::asFrequencyInSemitones() const
{
    auto r = *this;
    r.type = CONTINUOUS;
    r.minimum = -60.f;
    r.maximum = 70.f;
    r.defaultValue = 0.f;
    return r.withHertzDisplay();
}

ParamMetaData ParamMetaData::withHertzDisplay() const
{
    auto r = *this;
    r.displayFormula = POWER_OF_TWO;
    r.svA = 440.f;
    r.svB = 1.f / 12.f;
    r.svC = 0.f;
    r.svD = 0.f;
    r.unit = "Hz";
    r.hasTextForm = true;
    r.snapMode = 1;
    r.snapParam = 1.f;
    r.featureBits |= ACCEPTS_NOTE_NAMES;
    return r;
}

const ParamMetaData& retriggerParamMetaData()
{
    static const ParamMetaData record = ParamMetaData().withName("Retrigger").asPercent();
    return record;
}

namespace
{
// Build the shared record while the library loads, as the modulation endpoints expect it ready.
[[maybe_unused]] const ParamMetaData& retriggerWarmup = retriggerParamMetaData();
} // namespace
} // namespace nxa::basic_blocks::params
