/*
 * Converts a parameter description to and from a JSON object with short keys. The writer stores
 * every member it handles, defaults included, while the reader changes only members whose keys are
 * present, apart from the enabled flag. Reading fills a copy and moves it into the caller's record
 * at the end, so an error part-way changes nothing. Special-value labels travel as triples and
 * discrete labels as pairs of number and text.
 */
#include "json_records/ParamMetaDataJson.h"
#include <tao/json/value.hpp>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json_records/JsonRules.h"

namespace klvn::json
{
using nxa::basic_blocks::params::ParamMetaData;

namespace
{
template <typename E>
void readEnumNumberIfPresent(const tao::json::value& o, std::string_view key, E& member)
{
    // The number goes through a local, so an absent key leaves the member alone. Enumerations are
    // stored as plain numbers, so renumbering their constants would change the meaning of stored
    // descriptions.
    int32_t n{0};
    if (readIfPresent(o, key, n))
        member = static_cast<E>(n);
}

void read(const tao::json::value& v, ParamMetaData& md)
{
    (void)v.get_object();
    readEnumNumberIfPresent(v, "t", md.type);
    readTextIfPresent(v, "n", md.name);
    readTextIfPresent(v, "sn", md.shortName);
    readIfPresent(v, "mn", md.minimum);
    readIfPresent(v, "mx", md.maximum);
    readIfPresent(v, "df", md.defaultValue);
    readBoolIfPresent(v, "ts", md.allowsTemposync);
    readBoolIfPresent(v, "de", md.allowsDeactivation);
    readBoolIfPresent(v, "ex", md.allowsExtension);
    readBoolIfPresent(v, "ab", md.allowsAbsolute);
    readIfPresent(v, "ftr", md.featureBits);
    // The exception to keeping absent members: a record that was disabled becomes enabled when
    // "enb" is missing.
    if (!readBoolIfPresent(v, "enb", md.enabled))
        md.enabled = true;
    readIfPresent(v, "tsm", md.syncFactor);
    readIfPresent(v, "tsf", md.syncLengthStyle);
    readBoolIfPresent(v, "tsz", md.syncFirstStepIsZero);
    readBoolIfPresent(v, "ssc", md.hasTextForm);
    readEnumNumberIfPresent(v, "dsc", md.displayFormula);
    readIfPresent(v, "qt", md.snapMode);
    readIfPresent(v, "qtp", md.snapParam);
    readTextIfPresent(v, "unit", md.unit);
    readTextIfPresent(v, "usep", md.unitSeparator);
    readBoolIfPresent(v, "onum", md.ordinalSuffix);
    if (const auto* cval = v.find("cval"))
    {
        for (const auto& e : cval->get_array())
        {
            // Each entry must hold exactly a text, a value and a tolerance, in that order. Labels
            // are appended, so those already in the record stay in front of the ones read here.
            const auto& a =
                arrayOfExactSize(e, 3, "std::tuple<std::basic_string<char>, float, float>");
            ParamMetaData::SpecialValueLabel label;
            label.label = std::string(textFromJson(a[0]));
            label.value = numberFromJson<float>(a[1]);
            label.tolerance = numberFromJson<float>(a[2]);
            md.specialValueLabels.push_back(std::move(label));
        }
    }
    if (const auto* discv = v.find("discv"))
    {
        // The pairs are gathered first, so the whole list has been checked before a label is
        // stored. Entries are then assigned by number: for 1 "A" followed by 1 "B" the result is
        // "B", and numbers not listed keep their labels.
        std::vector<std::pair<int32_t, std::string>> pairs;
        for (const auto& e : discv->get_array())
        {
            const auto& a = arrayOfExactSize(e, 2, "std::pair<int, std::basic_string<char>>");
            const auto key = numberFromJson<int32_t>(a[0]);
            pairs.emplace_back(key, std::string(textFromJson(a[1])));
        }
        for (auto& [key, label] : pairs)
            md.discreteLabels[key] = std::move(label);
    }
    readIfPresent(v, "dep", md.decimals);
    readIfPresent(v, "svA", md.svA);
    readIfPresent(v, "svB", md.svB);
    readIfPresent(v, "svC", md.svC);
    readIfPresent(v, "svD", md.svD);
    readIfPresent(v, "asw", md.altDisplayWhen);
    readIfPresent(v, "asc", md.altDisplayThreshold);
    readIfPresent(v, "asr", md.altDisplayFactor);
    readTextIfPresent(v, "asu", md.altDisplayUnit);
    readBoolIfPresent(v, "asd", md.altDisplayForInput);
    readIfPresent(v, "asdp", md.altDisplayDecimals);
}
} // namespace

tao::json::value paramMetaDataToJson(const ParamMetaData& md)
{
    tao::json::value v = tao::json::empty_object;
    auto add = [&v](const char* key, tao::json::value x) { v.try_emplace(key, std::move(x)); };
    // Widens to the 64-bit signed type in which tao::json holds signed integers; enumerations are
    // cast to int32_t first, matching the type the reader uses.
    auto addInt = [&add](const char* key, int32_t x) { add(key, static_cast<int64_t>(x)); };

    addInt("t", static_cast<int32_t>(md.type));
    add("n", md.name);
    add("sn", md.shortName);
    add("mn", floatToJson(md.minimum));
    add("mx", floatToJson(md.maximum));
    add("df", floatToJson(md.defaultValue));
    add("ts", md.allowsTemposync);
    add("ex", md.allowsExtension);
    add("de", md.allowsDeactivation);
    add("ab", md.allowsAbsolute);
    add("enb", md.enabled);
    add("tsm", floatToJson(md.syncFactor));
    addInt("tsf", md.syncLengthStyle);
    add("tsz", md.syncFirstStepIsZero);
    add("ssc", md.hasTextForm);
    addInt("dsc", static_cast<int32_t>(md.displayFormula));
    add("unit", md.unit);
    add("usep", md.unitSeparator);
    add("onum", md.ordinalSuffix);
    addInt("qt", md.snapMode);
    add("qtp", floatToJson(md.snapParam));

    // The array is added even when there are no labels. Element order has to match the positions
    // the reader takes from each triple: label, value, tolerance.
    tao::json::value cval = tao::json::empty_array;
    for (const auto& l : md.specialValueLabels)
        cval.push_back(
            tao::json::value::array({l.label, floatToJson(l.value), floatToJson(l.tolerance)}));
    add("cval", std::move(cval));

    tao::json::value discv = tao::json::empty_array;
    // The number is stored as the first element of a pair rather than as an object key, so it
    // stays a JSON number and the reader needs no text conversion.
    for (const auto& [key, label] : md.discreteLabels)
        discv.push_back(tao::json::value::array({static_cast<int64_t>(key), label}));
    add("discv", std::move(discv));

    addInt("dep", md.decimals);
    add("ftr", md.featureBits);
    add("svA", floatToJson(md.svA));
    add("svB", floatToJson(md.svB));
    add("svC", floatToJson(md.svC));
    add("svD", floatToJson(md.svD));
    addInt("asw", md.altDisplayWhen);
    add("asc", md.altDisplayThreshold);
    add("asr", md.altDisplayFactor);
    add("asu", md.altDisplayUnit);
    add("asd", md.altDisplayForInput);
    addInt("asdp", md.altDisplayDecimals);
    return v;
}

void paramMetaDataFromJson(const tao::json::value& v, ParamMetaData& md)
{
    // The copy keeps the values of absent keys. Moving it back hands over its texts and lists
    // without duplicating them again, and this is reached only when read has not thrown.
    ParamMetaData copy = md;
    read(v, copy);
    md = std::move(copy);
}
} // namespace klvn::json
