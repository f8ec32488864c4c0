/*
 * Describes the parameters of a filter effect from the filter library's per-model tables, and
 * turns stored integer parameters back into a filter configuration. The integer switches store
 * positions in a model's lists, not the library's own values, so the labels and the configuration
 * lookup must use the same lists in the same order. Positions outside a list are clamped, which
 * keeps a stored value usable when the model changes. A few model numbers get their own handling,
 * and where that appears in both the descriptions and the lookup the two must be changed together.
 */
#include "nxa/voice_effects/filter/FilterEffectDescriptions.h"

#include <algorithm>
#include <map>
#include <string>

#include <logging/Log.h>
#include <nxa/filters/FilterParamTables.h>

#include "nxa/voice_effects/core/VoiceEffectTemplateBase.h"

namespace nxa::voice_effects::filter
{
namespace
{
using nxa::filters::FilterParamTables;
using nxa::filters::filterParamTables;

// Clamps a stored value to a position in a list: with 3 entries, 7 becomes 2 and -1 becomes 0. An
// empty list also gives 0, so callers must rule that out before indexing. The early return also
// keeps std::clamp from getting an upper bound of -1, below its lower one.
int positionIn(std::size_t count, std::int32_t value) noexcept
{
    if (count < 2)
        return 0;
    return std::clamp(value, std::int32_t{0}, static_cast<std::int32_t>(count) - 1);
}

ParamMetaData cutoffParam(bool keytrack, const std::string& side)
{
    if (!keytrack)
        return ParamMetaData().withName("Cutoff" + side).asFrequencyInSemitones();
    // With key tracking the value is an offset in semitones, so its default of 0 adds nothing.
    auto r = ParamMetaData().withBounds(-48.f, 96.f);
    r.name = "Cutoff Offset" + side;
    r.shortName = "Cutoff" + side;
    r = r.withSemitoneUnit();
    r.defaultValue = 0.f;
    return r;
}

// Builds a switch only when there is a real choice. With no label or just one, the parameter comes
// back with empty names, and the lookup uses position 0 whatever is stored.
ParamMetaData switchOver(const std::string& name, const std::map<int32_t, std::string>& labels)
{
    if (labels.size() < 2)
    {
        auto r = ParamMetaData().withLinearDisplay("", 1.f, 0.f);
        r.name.clear();
        r.shortName.clear();
        return r;
    }
    auto r = ParamMetaData().withDiscreteValueMap(labels, true);
    r.defaultValue = 0.f;
    return r.withName(name);
}

// Keys are list positions and only the text comes from the values: a list {5, 9} gives labels at 0
// and 1, and a stored 1 later selects 9.
template <typename Name>
std::map<int32_t, std::string> labelsOf(const std::vector<std::int32_t>& values, Name&& name)
{
    std::map<int32_t, std::string> labels;
    for (std::size_t i = 0; i < values.size(); ++i)
        labels[static_cast<int32_t>(i)] = name(values[i]);
    return labels;
}
} // namespace

ParamMetaData filterFloatParamAt(std::int32_t model, int index, bool keytrack, bool stereo)
{
    switch (index)
    {
    case 0:
        return cutoffParam(keytrack, stereo ? " L" : "");
    case 1:
    {
        auto r = cutoffParam(keytrack, " R");
        // Outside stereo the second cutoff keeps its range and default but loses its names.
        if (!stereo)
            r.name.clear(), r.shortName.clear();
        return r;
    }
    case 2:
    {
        auto r = ParamMetaData().withName("Resonance").asPercent();
        if (model == 128)
            r.defaultValue = 0.95f; // the comb starts ringing
        return r;
    }
    case 3:
    {
        const auto caption = std::string(filterParamTables(model).extraParameterName);
        // These are the same decibel bounds that filterExtraParamRange reports for this model.
        if (model == 32)
            return ParamMetaData().withName(caption).asDecibel(-24.f, 24.f, 0.f);
        if (model == 128)
        {
            // The description is bipolar whatever the slope, as the slope is not passed in here;
            // filterExtraParamRange does look at it.
            auto r = ParamMetaData().withName(caption).asPercentBipolar();
            r = r.withValueLabel("-", r.minimum, 0.000001f)
                    .withValueLabel("+", r.maximum, 0.000001f);
            r.defaultValue = 1.f;
            return r;
        }
        auto r = ParamMetaData().asPercent();
        if (!caption.empty())
            r = r.withName(caption);
        return r;
    }
    default:
        return ParamMetaData().withName("Error");
    }
}

// The array `ints` may be null: it is read only to choose the drive labels of model 16, and null
// counts as not being the notch.
ParamMetaData filterIntParamAt(std::int32_t model, int index, const std::int32_t* ints)
{
    const auto& t = filterParamTables(model);
    switch (index)
    {
    case 0:
        return core::stereoParamMetaData();
    case 1:
        // This model's switch lists whole configurations instead of passbands, matching the early
        // return in filterConfigurationFromParams.
        if (model == 71)
        {
            std::map<int32_t, std::string> labels;
            for (std::size_t i = 0; i < t.configurations.size(); ++i)
                labels[static_cast<int32_t>(i)] =
                    nxa::filters::configurationText(t.configurations[i]);
            return switchOver("Passband", labels);
        }
        return switchOver("Passband", labelsOf(t.passbands, nxa::filters::passbandNameOf));
    case 2:
        return switchOver("Slope", labelsOf(t.slopes, nxa::filters::slopeNameOf));
    case 3:
        if (model == 16 && t.drives.size() >= 3)
        {
            // Position 1 is the notch's "Mild" while the notch is chosen, "Driven" otherwise.
            const bool notch = ints && ints[1] > 2;
            const std::map<int32_t, std::string> labels{
                {0, nxa::filters::driveNameOf(t.drives[0])},
                {1, nxa::filters::driveNameOf(t.drives[notch ? 2 : 1])}};
            return switchOver("Drive", labels);
        }
        return switchOver("Drive", labelsOf(t.drives, nxa::filters::driveNameOf));
    case 4:
        return switchOver(std::string(t.subModelSwitchName),
                          labelsOf(t.subModels,
                                   [](std::int32_t v) {
                                       // Value 0 is labelled here and does not go through the
                                       // library's naming function.
                                       return v == 0 ? std::string("Standard")
                                                     : nxa::filters::subModelNameOf(v);
                                   }));
    default:
        return ParamMetaData().withName("Error");
    }
}

// Reads positions 1 to 4 of `ints` without a null check, so the array needs at least five entries;
// entry 0, the stereo switch, plays no part. Model 71 uses entry 1 alone.
nxa::filters::ModelConfiguration filterConfigurationFromParams(std::int32_t model,
                                                               const std::int32_t* ints) noexcept
{
    const auto& t = filterParamTables(model);
    if (model == 71)
    {
        if (t.configurations.empty())
            return {};
        return t
            .configurations[static_cast<std::size_t>(positionIn(t.configurations.size(), ints[1]))];
    }
    auto pick = [&](const std::vector<std::int32_t>& list, int k) -> std::int32_t
    {
        // An empty list yields the value 0, since positionIn would return a position that does not
        // exist.
        if (list.empty())
            return 0;
        return list[static_cast<std::size_t>(positionIn(list.size(), ints[k]))];
    };
    nxa::filters::ModelConfiguration c{pick(t.passbands, 1), pick(t.slopes, 2), pick(t.drives, 3),
                                       pick(t.subModels, 4)};
    // Only the returned configuration changes; the stored choice stays in `ints` and applies again
    // once the lowpass is selected.
    if (model == 34 && c.passband != nxa::filters::passband::Lowpass)
        c.subModel = 0; // the compensated form exists for the lowpass only
    if (model == 16 && t.drives.size() >= 3)
    {
        // Two drive positions: the second is "Driven", or "Mild" for the notch. A stored value
        // past them acts as the second ("Mild" exists for the notch only).
        int p3 = positionIn(2, ints[3]);
        if (c.passband == nxa::filters::passband::Notch && p3 == 1)
            p3 = 2;
        c.drive = t.drives[static_cast<std::size_t>(p3)];
    }
    return c;
}

// Both bounds are written first as 0 to 1, so a model without a case below still gets a valid
// range.
void filterExtraParamRange(std::int32_t model, const nxa::filters::ModelConfiguration& c, float& lo,
                           float& hi) noexcept
{
    lo = 0.f;
    hi = 1.f;
    if (model == 32)
    {
        lo = -24.f;
        hi = 24.f;
    }
    else if (model == 128 && c.slope == nxa::filters::slope::BipolarVariableMix)
        lo = -1.f;
}

// Only writes log messages; it neither checks nor replaces a configuration. The flag selects which
// fallback the second message names.
void reportInvalidFilterConfiguration(bool fallbackValid) noexcept
{
    logging::write(logging::Level::warning, "something's wrong");
    if (fallbackValid)
        logging::writeFormatted(logging::Level::warning,
                                " Invalid filter config, defaulting to %s Lowpass",
                                nxa::filters::modelNameOf(32));
    else
        logging::write(logging::Level::warning,
                       " Invalid filter config, defaulting to invalid-configuration");
}
} // namespace nxa::voice_effects::filter
