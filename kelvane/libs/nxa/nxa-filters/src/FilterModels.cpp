/*
 * Translates a filter model number plus a four-field configuration (passband, slope, drive, sub
 * model) into the type and sub type pair that selects a concrete filter, and lists or names the
 * configurations a model offers. Builder functions fill one table per model; mapOf picks the
 * table, and both the resolving and the listing functions read through it. Tables are constant
 * once built, and listings are handed out as copies. Zero in a configuration field means the model
 * does not use that field, a convention that the listing and naming code depends on. The name
 * functions work from their own number-to-text lists and do not consult the tables.
 */
#include "nxa/filters/FilterModels.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

namespace nxa::filters
{
namespace
{
// Lets ModelConfiguration be an unordered_map key by forwarding to hashOf. Collisions are settled
// by the key's ==, so any field that == compares may enter the hash, but configurations that
// compare equal must hash equal.
struct ConfigurationHash
{
    std::size_t operator()(const ModelConfiguration& c) const noexcept { return hashOf(c); }
};

// The value side of a table entry; resolveModelConfiguration returns it as a pair in the order
// type, sub type.
struct Resolved
{
    std::int32_t type;
    std::int32_t subType;
};

// Holds the same configurations twice: the vector keeps the order of the add calls for listings,
// the hash map serves lookups. Fill it through add so that the two stay in step.
struct ModelMap
{
    std::vector<ModelConfiguration> buildOrder;
    std::unordered_map<ModelConfiguration, Resolved, ConfigurationHash> entries;

    void add(std::int32_t passband, std::int32_t slope, std::int32_t drive, std::int32_t subModel,
             std::int32_t type, std::int32_t subType)
    {
        const ModelConfiguration c{passband, slope, drive, subModel};
        // The configuration is appended without a duplicate check, whereas emplace leaves an
        // existing key alone. Adding the same four values twice would list them twice and still
        // resolve to the first type and sub type.
        buildOrder.push_back(c);
        entries.emplace(c, Resolved{type, subType});
    }
};

using namespace passband;
using namespace slope;
using namespace drive;
using namespace sub_model;

// Slope is part of the type here, and drive alone picks the sub type: Highpass with Slope24 and
// Clean becomes ClassicHighpass24, sub type 2. The loops give 3 shapes x 3 drives x 2 slopes = 18
// entries, and the notch and allpass lines add 5.
ModelMap dorvelClassic()
{
    ModelMap m;
    const struct
    {
        std::int32_t passband;
        std::int32_t type12;
        std::int32_t type24;
    } shapes[] = {{Lowpass, ClassicLowpass12, ClassicLowpass24},
                  {Highpass, ClassicHighpass12, ClassicHighpass24},
                  {Bandpass, ClassicBandpass12, ClassicBandpass24}};
    // The second number is the sub type and does not follow the listing order: Clean comes second
    // but maps to 2, Driven comes third and maps to 1.
    const std::pair<std::int32_t, std::int32_t> drives[] = {{Standard, 0}, {Clean, 2}, {Driven, 1}};
    for (const auto& shape : shapes)
        for (const auto& [driveValue, subType] : drives)
        {
            m.add(shape.passband, Slope12, driveValue, 0, shape.type12, subType);
            m.add(shape.passband, Slope24, driveValue, 0, shape.type24, subType);
        }
    // Notch pairs Standard with Mild rather than with Clean and Driven, so it stays out of the
    // loop above.
    m.add(Notch, Slope12, Standard, 0, ClassicNotch12, 0);
    m.add(Notch, Slope12, Mild, 0, ClassicNotch12, 1);
    m.add(Notch, Slope24, Standard, 0, ClassicNotch24, 0);
    m.add(Notch, Slope24, Mild, 0, ClassicNotch24, 1);
    m.add(Allpass, 0, 0, 0, ClassicAllpass, 0);
    return m;
}

// Shared by two ladder models that differ only in type. The sub type is the position in slopes, so
// Slope18 gives 2; reordering the array would change which filter a configuration selects.
ModelMap fourSlopeLowpass(std::int32_t type)
{
    ModelMap m;
    const std::int32_t slopes[] = {Slope6, Slope12, Slope18, Slope24};
    for (std::int32_t i = 0; i < 4; ++i)
        m.add(Lowpass, slopes[i], 0, 0, type, i);
    return m;
}

ModelMap fastSvf()
{
    ModelMap m;
    // Each passband carries its sub type explicitly, so the rows can be reordered to change the
    // listing without changing what they resolve to. Bell is last in the list yet keeps sub type
    // 6.
    const std::pair<std::int32_t, std::int32_t> passbands[] = {
        {Lowpass, 0}, {Highpass, 1}, {Bandpass, 2},  {Notch, 3}, {Peak, 4},
        {Allpass, 5}, {LowShelf, 7}, {HighShelf, 8}, {Bell, 6}};
    for (const auto& [p, subType] : passbands)
        m.add(p, 0, 0, 0, FastSVF, subType);
    return m;
}

// The type follows the passband, and the sub type follows the drive: 0 for Standard, 1 for Driven.
// Lowpass alone also has Compensated variants, which continue the numbering at 2 and 3.
ModelMap cascadeSvf()
{
    ModelMap m;
    const std::pair<std::int32_t, std::int32_t> passbands[] = {
        {Lowpass, CascadeSVFLowpass},   {Highpass, CascadeSVFHighpass},
        {Bandpass, CascadeSVFBandpass}, {Notch, CascadeSVFNotch},
        {Peak, CascadeSVFPeak},         {Allpass, CascadeSVFAllpass}};
    for (const auto& [p, type] : passbands)
    {
        m.add(p, Slope24, Standard, 0, type, 0);
        m.add(p, Slope24, Driven, 0, type, 1);
    }
    m.add(Lowpass, Slope24, Standard, Compensated, CascadeSVFLowpass, 2);
    m.add(Lowpass, Slope24, Driven, Compensated, CascadeSVFLowpass, 3);
    return m;
}

// The sub type is the index into drives, so Heavy gives 3 for lowpass and highpass alike. The loop
// bound of 6 must match the length of that array.
ModelMap k35()
{
    ModelMap m;
    const std::int32_t drives[] = {SaturationNone, SaturationMild, Moderate,
                                   Heavy,          Extreme,        Continuous};
    for (const auto& [p, type] : {std::pair{Lowpass, K35Lowpass}, std::pair{Highpass, K35Highpass}})
        for (std::int32_t i = 0; i < 6; ++i)
            m.add(p, 0, drives[i], 0, type, i);
    return m;
}

// Slope24 appears twice, and only the sub model tells the entries apart: 0 resolves to sub type 3,
// Legacy24 to 4.
ModelMap obx4Pole()
{
    ModelMap m;
    m.add(Lowpass, Slope6, 0, 0, OBX4Pole, 0);
    m.add(Lowpass, Slope12, 0, 0, OBX4Pole, 1);
    m.add(Lowpass, Slope18, 0, 0, OBX4Pole, 2);
    m.add(Lowpass, Slope24, 0, 0, OBX4Pole, 3);
    m.add(Lowpass, Slope24, 0, Legacy24, OBX4Pole, 4);
    m.add(Lowpass, Morph, 0, 0, OBX4Pole, 5);
    return m;
}

// No entry sets a slope, so callers must pass 0 there for a lookup to match.
ModelMap obx2Pole()
{
    ModelMap m;
    const std::pair<std::int32_t, std::int32_t> passbands[] = {{Lowpass, OBX2PoleLowpass},
                                                               {Highpass, OBX2PoleHighpass},
                                                               {Bandpass, OBX2PoleBandpass},
                                                               {Notch, OBX2PoleNotch}};
    for (const auto& [p, type] : passbands)
    {
        m.add(p, 0, Standard, 0, type, 0);
        m.add(p, 0, Pushed, 0, type, 1);
    }
    return m;
}

// One type covers all rows, so the passband and slope together decide the sub type. Slope12 alone
// is ambiguous: it is 1 for Lowpass, 5 for Highpass, 7 for Bandpass and 9 for Notch.
ModelMap obxpander()
{
    ModelMap m;
    const struct
    {
        std::int32_t passband;
        std::int32_t slope;
        std::int32_t subType;
    } entries[] = {{Lowpass, Slope6, 0},
                   {Lowpass, Slope12, 1},
                   {Lowpass, Slope18, 2},
                   {Lowpass, Slope24, 3},
                   {Highpass, Slope18, 6},
                   {Highpass, Slope12, 5},
                   {Highpass, Slope6, 4},
                   {Bandpass, Slope24, 8},
                   {Bandpass, Slope12, 7},
                   {Notch, Slope12, 9},
                   {Phaser, Slope18, 10},
                   {Bandpass, Slope18Then6, 12},
                   {Bandpass, Slope12Then6, 11},
                   {NotchLowpass, Slope12Then6, 13},
                   {PhaserLowpass, Slope18Then6, 14}};
    for (const auto& e : entries)
        m.add(e.passband, e.slope, 0, 0, OBXpander, e.subType);
    return m;
}

// The variants differ only by sub model, and the position in subModels is the sub type:
// Huovilainen, third in the array, gives 2.
ModelMap vintageLadder()
{
    ModelMap m;
    const std::int32_t subModels[] = {RungeKutta,      RungeKuttaCompensated,
                                      Huovilainen,     HuovilainenCompensated,
                                      Huovilainen2010, HuovilainenCompensated2010};
    for (std::int32_t i = 0; i < 6; ++i)
        m.add(Lowpass, 0, 0, subModels[i], VintageLadder, i);
    return m;
}

// Builds both warp models; the sub model field holds the stage. driveCount takes that many entries
// from the front of drives and must not exceed its 3 elements. With 3 drives the result has 5 x 3
// x 4 = 60 entries, with 2 it has 40.
ModelMap warp(const std::pair<std::int32_t, std::int32_t> (&passbands)[5], int driveCount)
{
    ModelMap m;
    const std::int32_t drives[] = {Tanh, SoftClip, OJD};
    const std::int32_t stages[] = {Stage1, Stage2, Stage3, Stage4};
    for (const auto& [p, type] : passbands)
        for (std::int32_t d = 0; d < driveCount; ++d)
            for (std::int32_t s = 0; s < 4; ++s)
                m.add(p, 0, drives[d], stages[s], type, 4 * d + s);
    return m;
}

ModelMap cutoffWarp()
{
    const std::pair<std::int32_t, std::int32_t> passbands[5] = {{Lowpass, CutoffWarpLowpass},
                                                                {Highpass, CutoffWarpHighpass},
                                                                {Bandpass, CutoffWarpBandpass},
                                                                {Notch, CutoffWarpNotch},
                                                                {Allpass, CutoffWarpAllpass}};
    return warp(passbands, 3);
}

ModelMap resonanceWarp()
{
    const std::pair<std::int32_t, std::int32_t> passbands[5] = {{Lowpass, ResonanceWarpLowpass},
                                                                {Highpass, ResonanceWarpHighpass},
                                                                {Bandpass, ResonanceWarpBandpass},
                                                                {Notch, ResonanceWarpNotch},
                                                                {Allpass, ResonanceWarpAllpass}};
    return warp(passbands, 2);
}

// The sub type counts passbands first and outputs second: HighLowHigh (p = 2) with Second (o = 1)
// gives 2 + 4 * 1 = 6. Since the passband loop is the outer one, the listing order differs from
// the sub type order, starting 0, 4, 8, 1.
ModelMap tripole()
{
    ModelMap m;
    const std::int32_t passbands[] = {LowLowLow, LowHighLow, HighLowHigh, HighHighHigh};
    const std::int32_t outputs[] = {First, Second, Third};
    for (std::int32_t p = 0; p < 4; ++p)
        for (std::int32_t o = 0; o < 3; ++o)
            m.add(passbands[p], 0, 0, outputs[o], Tripole, p + 4 * o);
    return m;
}

// Feedback sign and mix travel in the slope field, and the passband stays 0. availablePassbands
// therefore finds nothing for this model and returns an empty list, or a single 0 on request.
ModelMap combModel()
{
    ModelMap m;
    m.add(0, PositiveMix50, 0, 0, CombPositive, 0);
    m.add(0, PositiveMix100, 0, 0, CombPositive, 1);
    m.add(0, NegativeMix50, 0, 0, CombNegative, 0);
    m.add(0, NegativeMix100, 0, 0, CombNegative, 1);
    m.add(0, PositiveVariableMix, 0, 0, CombPositive, 4);
    m.add(0, NegativeVariableMix, 0, 0, CombPositive, 5);
    m.add(0, BipolarVariableMix, 0, 0, CombPositive, 6);
    return m;
}

// The one configuration has all fields zero. It still has to be registered, because a lookup
// succeeds only for entries in the table; its configuration text is empty, leaving just the model
// name.
ModelMap sampleAndHoldModel()
{
    ModelMap m;
    m.add(0, 0, 0, 0, SampleAndHold, 0);
    return m;
}

/// The map of a model, built once on first use; null for a number without configurations.
const ModelMap* mapOf(std::int32_t model) noexcept
{
    switch (static_cast<FilterModel>(model))
    {
// The braces give each case its own scope, so every expansion can declare a static called map. The
// builder expression runs only when control first reaches that case, and C++ performs this
// initialisation once even if several threads arrive together. The returned pointer stays valid
// for the life of the static, so callers do not own it.
#define NXA_FILTERS_MODEL_MAP(model, builder)                                                      \
    case FilterModel::model:                                                                       \
    {                                                                                              \
        static const ModelMap map = builder;                                                       \
        return &map;                                                                               \
    }
        NXA_FILTERS_MODEL_MAP(DorvelClassicFilter, dorvelClassic())
        NXA_FILTERS_MODEL_MAP(DorvelLadderFilter, fourSlopeLowpass(DorvelLadder))
        NXA_FILTERS_MODEL_MAP(CytomicSVF, fastSvf())
        NXA_FILTERS_MODEL_MAP(CytomicSVFCascade, cascadeSvf())
        NXA_FILTERS_MODEL_MAP(K35Filter, k35())
        NXA_FILTERS_MODEL_MAP(DiodeLadderFilter, fourSlopeLowpass(DiodeLadder))
        NXA_FILTERS_MODEL_MAP(OBX4PFilter, obx4Pole())
        NXA_FILTERS_MODEL_MAP(OBX2PFilter, obx2Pole())
        NXA_FILTERS_MODEL_MAP(OBXpanderFilter, obxpander())
        NXA_FILTERS_MODEL_MAP(VintageLadder, vintageLadder())
        NXA_FILTERS_MODEL_MAP(CutoffWarpFilter, cutoffWarp())
        NXA_FILTERS_MODEL_MAP(ResWarpFilter, resonanceWarp())
        NXA_FILTERS_MODEL_MAP(TripoleFilter, tripole())
        NXA_FILTERS_MODEL_MAP(CombFilter, combModel())
        NXA_FILTERS_MODEL_MAP(SNHFilter, sampleAndHoldModel())
#undef NXA_FILTERS_MODEL_MAP
    default:
        return nullptr;
    }
}

struct Named
{
    std::int32_t value;
    const char* name;
};

// Linear search in which the first match wins. The list is temporary, but the returned pointer
// refers to a string literal and so outlives it. An unlisted value yields the error text, never
// null, which lets callers build a std::string from the result directly.
const char* nameIn(std::initializer_list<Named> names, std::int32_t value,
                   const char* error) noexcept
{
    for (const auto& n : names)
        if (n.value == value)
            return n.name;
    return error;
}

// Collects the distinct nonzero values of one field, chosen by member pointer, across a model's
// configurations. The set removes duplicates and puts the values in ascending order. An unknown
// model has no configurations, so it gives the same result as an unused field: empty, or {0} with
// zeroWhenEmpty.
std::vector<std::int32_t> availableField(std::int32_t model, bool zeroWhenEmpty,
                                         std::int32_t ModelConfiguration::*field)
{
    std::set<std::int32_t> values;
    // Zeros are dropped even where other entries use the field: the OBX4PFilter sub models come
    // out as Legacy24 alone, although five of its six configurations have 0 there.
    for (const auto& c : availableModelConfigurations(model, true))
        if (c.*field != 0)
            values.insert(c.*field);
    std::vector<std::int32_t> out(values.begin(), values.end());
    if (out.empty() && zeroWhenEmpty)
        out.push_back(0);
    return out;
}
} // namespace

// Compares field by field, with passband deciding first and sub model last. All four fields take
// part, so configurations that differ anywhere have a definite order when sorted.
bool operator<(const ModelConfiguration& a, const ModelConfiguration& b) noexcept
{
    return std::tie(a.passband, a.slope, a.drive, a.subModel) <
           std::tie(b.passband, b.slope, b.drive, b.subModel);
}

// Packs the fields at bit offsets 0, 7, 18 and 25. For {4, 36, 0, 16} that is 4 + 4608 + 0 +
// 536870912 = 536875524. The result is not a unique id: a passband of 128 or more reaches bit 7,
// where slope begins, so two configurations can share a hash.
std::uint32_t hashOf(const ModelConfiguration& c) noexcept
{
    return static_cast<std::uint32_t>(c.passband) | (static_cast<std::uint32_t>(c.slope) << 7) |
           (static_cast<std::uint32_t>(c.drive) << 18) |
           (static_cast<std::uint32_t>(c.subModel) << 25);
}

const char* modelNameOf(std::int32_t model) noexcept
{
    return nameIn({{0, "None"},
                   {16, "Dorvel Classic"},
                   {24, "Dorvel Ladder"},
                   {32, "Fast SVF"},
                   {34, "Cascade SVF"},
                   {48, "K35"},
                   {53, "Diode Ladder"},
                   {64, "OB-Xd 4-pole"},
                   {69, "OB-Xd 2-pole"},
                   {71, "OB-Xd Xpander"},
                   {80, "Vintage Ladder"},
                   {96, "Cutoff Warp"},
                   {101, "Resonance Warp"},
                   {112, "Tri-pole"},
                   {128, "Comb"},
                   {133, "Sample & Hold"}},
                  model, "MODEL_ERROR");
}

std::string passbandNameOf(std::int32_t value)
{
    return nameIn({{0, "UNSUPPORTED"},
                   {4, "Lowpass"},
                   {8, "Highpass"},
                   {12, "Bandpass"},
                   {16, "Notch"},
                   {20, "Peak"},
                   {24, "Allpass"},
                   {48, "Low/Low/Low"},
                   {50, "Low/High/Low"},
                   {53, "High/Low/High"},
                   {55, "High/High/High"},
                   {80, "Low Shelf"},
                   {96, "Bell"},
                   {112, "High Shelf"},
                   {128, "Phaser"},
                   {146, "Notch+LP"},
                   {148, "Phaser+LP"}},
                  value, "PASSTYPE_ERROR");
}

// The numbers are codes, not decibels: 18 reads "12 dB", 24 reads "18 dB" and 36 reads "24 dB".
// Codes 80 to 86 describe comb feedback and mix, which share this field.
std::string slopeNameOf(std::int32_t value)
{
    return nameIn({{0, "UNSUPPORTED"},
                   {6, "6 dB"},
                   {7, "6 dB/12 dB"},
                   {8, "6 dB/18 dB"},
                   {18, "12 dB"},
                   {19, "12 dB/6 dB"},
                   {24, "18 dB"},
                   {25, "18 dB/6 dB"},
                   {36, "24 dB"},
                   {64, "Morph"},
                   {80, "Negative Feedback, Variable Mix"},
                   {81, "Negative Feedback, Mix 100%"},
                   {82, "Negative Feedback, Mix 50%"},
                   {83, "Postive Feedback, Mix 50%"},
                   {84, "Positive Feedback, Mix 100%"},
                   {85, "Positive Feedback, Variable Mix"},
                   {86, "Bipolar, Variable Mix"}},
                  value, "SLOPELEVELS_ERROR");
}

// Code 48, "None", is a selectable drive setting, unlike 0, which marks the field as unused. Both
// 24 and 50 read "Mild", so a name cannot be turned back into its code.
std::string driveNameOf(std::int32_t value)
{
    return nameIn({{0, "UNSUPPORTED"},
                   {16, "Standard"},
                   {18, "Clean"},
                   {20, "Driven"},
                   {24, "Mild"},
                   {48, "None"},
                   {50, "Mild"},
                   {52, "Moderate"},
                   {54, "Heavy"},
                   {56, "Extreme"},
                   {57, "Continuous"},
                   {64, "tanh"},
                   {66, "Soft Clip"},
                   {68, "OJD"},
                   {80, "Pushed"}},
                  value, "DRIVETYPES_ERROR");
}

std::string subModelNameOf(std::int32_t value)
{
    return nameIn({{0, "UNSUPPORTED"},
                   {16, "24 dB (Legacy)"},
                   {32, "Runge-Kutta"},
                   {34, "Runge-Kutta Compensated"},
                   {36, "Huovilainen"},
                   {38, "Huovilainen Compensated"},
                   {39, "Huovilainen 2010"},
                   {40, "Huovilainen Compensated 2010"},
                   {49, "First"},
                   {50, "Second"},
                   {51, "Third"},
                   {96, "1 Stage"},
                   {97, "2 Stage"},
                   {98, "3 Stage"},
                   {99, "4 Stage"},
                   {112, "Compensated"}},
                  value, "SUBMODEL_ERROR");
}

// Joins the names of the nonzero fields with single spaces, so {4, 18, 16, 0} becomes "Lowpass 12
// dB Standard". A configuration with four zeros gives an empty string.
std::string configurationText(const ModelConfiguration& c)
{
    std::string text;
    auto append = [&text](std::int32_t value, std::string (*nameOf)(std::int32_t))
    {
        // Skipping zero keeps the "UNSUPPORTED" label out of the text.
        if (value == 0)
            return;
        if (!text.empty())
            text += ' ';
        text += nameOf(value);
    };
    append(c.passband, passbandNameOf);
    append(c.slope, slopeNameOf);
    append(c.drive, driveNameOf);
    append(c.subModel, subModelNameOf);
    return text;
}

// Model 48 with {4, 0, 54, 0} gives "K35 Lowpass Heavy". Nothing checks that the model offers this
// configuration; unlisted numbers show up as the error texts of the name functions.
std::string modelConfigurationName(std::int32_t model, const ModelConfiguration& c)
{
    std::string name = modelNameOf(model);
    const std::string text = configurationText(c);
    if (!text.empty())
        name += ' ' + text;
    return name;
}

// Needs an exact match on all four fields, with no fallback to a near configuration; a nonzero
// value in a field the model leaves at 0 is enough to miss. An unknown model and an unknown
// configuration both return nullopt, so the caller cannot tell them apart from the result.
std::optional<std::pair<std::int32_t, std::int32_t>>
resolveModelConfiguration(std::int32_t model, const ModelConfiguration& c) noexcept
{
    const ModelMap* map = mapOf(model);
    if (map == nullptr)
        return std::nullopt;
    const auto found = map->entries.find(c);
    if (found == map->entries.end())
        return std::nullopt;
    return std::pair{found->second.type, found->second.subType};
}

std::vector<ModelConfiguration> availableModelConfigurations(std::int32_t model, bool sorted)
{
    const ModelMap* map = mapOf(model);
    if (map == nullptr)
        return {};
    // A copy, so sorting here or changes by the caller leave the shared table and its build order
    // untouched.
    std::vector<ModelConfiguration> out = map->buildOrder;
    if (sorted)
        std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::int32_t> availablePassbands(std::int32_t model, bool zeroWhenEmpty)
{
    return availableField(model, zeroWhenEmpty, &ModelConfiguration::passband);
}

std::vector<std::int32_t> availableSlopes(std::int32_t model, bool zeroWhenEmpty)
{
    return availableField(model, zeroWhenEmpty, &ModelConfiguration::slope);
}

// For CytomicSVF, whose entries all have drive 0, this returns an empty list, or {0} when
// zeroWhenEmpty is set, which gives a caller a value it can place straight into a configuration.
std::vector<std::int32_t> availableDrives(std::int32_t model, bool zeroWhenEmpty)
{
    return availableField(model, zeroWhenEmpty, &ModelConfiguration::drive);
}

std::vector<std::int32_t> availableSubModels(std::int32_t model, bool zeroWhenEmpty)
{
    return availableField(model, zeroWhenEmpty, &ModelConfiguration::subModel);
}
} // namespace nxa::filters
