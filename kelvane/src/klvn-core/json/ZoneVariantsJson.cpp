/*
 * Converts a zone's sample variants and their playback mode to and from JSON. Variants are matched
 * by position, so the writer emits an empty object for an inactive slot and the reader turns an
 * object without "active" back into a default slot. The public readers work on copies and assign
 * them at the end, while the internal ones write straight into what they are given and may leave
 * it half read. A separate check looks for one-shot play modes in the raw tree without building
 * any variant.
 */
#include "json/ZoneVariantsJson.h"
#include <tao/json/value.hpp>
#include "utils/NameTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "json_records/JsonRules.h"
#include "json_records/SampleIDJson.h"
#include "json_records/StreamContext.h"

namespace klvn::json
{
using engine::Zone;

namespace
{
constexpr std::string_view playModeQualifiedName{"engine::Zone::PlayMode"};
constexpr std::string_view loopModeQualifiedName{"engine::Zone::LoopMode"};
constexpr std::string_view loopDirectionQualifiedName{"engine::Zone::LoopDirection"};
constexpr std::string_view interpolationQualifiedName{"dsp::InterpolationTypes"};
constexpr std::string_view playbackModeQualifiedName{"engine::Zone::VariantPlaybackMode"};

// A type's number is its position here, so "lin" is 1 and "cub" is 4. Reordering the names would
// change which type a stored name selects.
constexpr std::array<std::string_view, 5> interpolationNames{"sinc", "lin", "zaa", "zoh", "cub"};

/// The loop crossfade curve a looping variant with a fade takes when none was stored.
constexpr float fadedLoopDefaultCurve = std::bit_cast<float>(0x3F4E034Du);

/// Gains below this were never meant as gains by the streams that stored them.
constexpr double smallestStoredGain{0.001};

// An absent key resets the member instead of keeping it, so a slot that is read over an earlier
// variant does not inherit its positions or loop points.
template <typename I>
void readIntegerOr(const tao::json::value& o, std::string_view key, I& member, I dflt)
{
    if (!readIfPresent(o, key, member))
        member = dflt;
}

/// An enumeration member: the value named by the object under `key`, or 0 when absent.
template <typename I, typename FromName>
void readEnumOr0(const tao::json::value& o, std::string_view key, I& member,
                 std::string_view qualifiedName, FromName fromName)
{
    if (const auto* found = findMember(o, key))
        member = fromName(enumNameFromJson(*found, qualifiedName));
    else
        member = I{0};
}

void readVariant(const tao::json::value& v, Zone::SingleVariant& s)
{
    (void)v.get_object();
    readBoolOr(v, "active", s.active, false);
    // The whole slot is cleared and the remaining keys are not looked at, so a malformed value
    // beside a false "active" raises no error. Without the reset, the empty object written for an
    // inactive slot would leave the slot's previous sample settings in place.
    if (!s.active)
    {
        s = Zone::SingleVariant{};
        return;
    }

    // Absent keys below take their values from this fresh variant or from the fallbacks given in
    // the calls. The sample identity is the exception: without "id" it stays as it was.
    const Zone::SingleVariant d{};
    if (const auto* id = findMember(v, "id"))
        sampleIDFromJson(*id, s.sampleID);
    readIntegerOr(v, "startSample", s.startSample, d.startSample);
    readIntegerOr(v, "endSample", s.endSample, d.endSample);
    readIntegerOr(v, "startLoop", s.startLoop, d.startLoop);
    readIntegerOr(v, "endLoop", s.endLoop, d.endLoop);
    readEnumOr0(v, "playMode", s.playMode, playModeQualifiedName, &Zone::fromStringPlayMode);
    readBoolOr(v, "loopActive", s.loopActive, false);
    readBoolOr(v, "playReverse", s.playReverse, false);
    readEnumOr0(v, "loopMode", s.loopMode, loopModeQualifiedName, &Zone::fromStringLoopMode);
    readEnumOr0(v, "loopDirection", s.loopDirection, loopDirectionQualifiedName,
                &Zone::fromStringLoopDirection);
    readIntegerOr(v, "loopFade", s.loopFade, d.loopFade);
    // The curve's default depends on the loop settings just read.
    const float curveDefault = (s.loopActive && s.loopFade > 0) ? fadedLoopDefaultCurve : 1.f;
    // With an active loop, a fade of 100 and no stored curve this gives about 0.805; with a fade
    // of 0 or an inactive loop it gives 1.
    readFiniteFloatOr(v, "loopCurve", s.loopCurve, curveDefault);
    readEnumOr0(v, "interpolationType", s.interpolationType, interpolationQualifiedName,
                &interpolationTypeFromName);
    readIntegerOr(v, "loopCountWhenCounted", s.loopCountWhenCounted, d.loopCountWhenCounted);
    readFiniteFloatOr(v, "normalizationAmplitude", s.normalizationAmplitude,
                      d.normalizationAmplitude);
    readFiniteFloatOr(v, "amplitude", s.amplitude, d.amplitude);
    readFiniteFloatOr(v, "pitchOffset", s.pitchOffset, d.pitchOffset);
    readFiniteFloatOr(v, "pan", s.pan, d.pan);

    // This runs after both gains are read, so it sees their final values. A stored 0, 0.0005 or
    // negative gain becomes 1, while 0.5 stays. A float 0.001 widens to slightly more than the
    // double limit and is kept.
    if (isVersionedReadAtMost(lastStreamWithUnsetVariantAmplitudes))
    {
        if (static_cast<double>(s.normalizationAmplitude) < smallestStoredGain)
            s.normalizationAmplitude = 1.f;
        if (static_cast<double>(s.amplitude) < smallestStoredGain)
            s.amplitude = 1.f;
    }
}

/// The variants array of a variants value: "variants", else the legacy "samples"; null when
/// neither is present.
const tao::json::value* variantArrayOf(const tao::json::value& v)
{
    // The newer key wins whenever it is present, even if its value turns out not to be an array;
    // the legacy key is not tried as a second chance.
    if (const auto* a = findMember(v, "variants"))
        return a;
    return findMember(v, "samples");
}

void readVariants(const tao::json::value& v, Zone::Variants& s)
{
    (void)v.get_object();
    if (const auto* a = variantArrayOf(v))
    {
        // Elements beyond the zone's slots are ignored, and slots beyond the array keep their
        // contents. An element that is not an object, null included, throws and so ends the whole
        // read.
        const auto& elements = a->get_array();
        const auto n = std::min(elements.size(), s.variants.size());
        for (std::size_t i = 0; i < n; ++i)
            readVariant(elements[i], s.variants[i]);
    }
    // Unlike the enumerations inside a variant, which fall back to 0, an absent playback mode
    // leaves the current one in place.
    if (const auto* mode = findMember(v, "variantPlaybackMode"))
        s.variantPlaybackMode =
            Zone::fromStringVariantPlaybackMode(enumNameFromJson(*mode, playbackModeQualifiedName));
}
} // namespace

int32_t interpolationTypeFromName(std::string_view name) noexcept
{
    // An unknown name gives 0, which is "sinc", so a name missing from the table does not fail the
    // read.
    return utils::valueInTable(interpolationNames, name, int32_t{0});
}

std::string_view interpolationTypeToName(int32_t type) noexcept
{
    return utils::nameInTable(interpolationNames, type, interpolationNames[0]);
}

tao::json::value singleVariantToJson(const Zone::SingleVariant& s)
{
    tao::json::value out = tao::json::empty_object;
    // Stopping here keeps inactive slots down to an empty object, which the reader takes as
    // inactive because "active" is absent.
    if (!s.active)
        return out;
    out.try_emplace("active", true);
    out.try_emplace("id", sampleIDToJson(s.sampleID));
    out.try_emplace("startSample", s.startSample);
    out.try_emplace("endSample", s.endSample);
    out.try_emplace("startLoop", s.startLoop);
    out.try_emplace("endLoop", s.endLoop);
    out.try_emplace("playMode", enumToJson(Zone::toStringPlayMode(s.playMode)));
    out.try_emplace("loopActive", s.loopActive);
    out.try_emplace("playReverse", s.playReverse);
    out.try_emplace("loopMode", enumToJson(Zone::toStringLoopMode(s.loopMode)));
    out.try_emplace("loopDirection", enumToJson(Zone::toStringLoopDirection(s.loopDirection)));
    out.try_emplace("loopFade", s.loopFade);
    out.try_emplace("loopCurve", floatToJson(s.loopCurve));
    out.try_emplace("interpolationType", enumToJson(interpolationTypeToName(s.interpolationType)));
    out.try_emplace("loopCountWhenCounted", static_cast<int64_t>(s.loopCountWhenCounted));
    out.try_emplace("normalizationAmplitude", floatToJson(s.normalizationAmplitude));
    out.try_emplace("amplitude", floatToJson(s.amplitude));
    out.try_emplace("pitchOffset", floatToJson(s.pitchOffset));
    out.try_emplace("pan", floatToJson(s.pan));
    return out;
}

void singleVariantFromJson(const tao::json::value& v, Zone::SingleVariant& variant)
{
    // The reader sets members one by one and can throw between them, so it works on this copy and
    // the caller's variant changes only on success.
    Zone::SingleVariant copy = variant;
    readVariant(v, copy);
    variant = copy;
}

tao::json::value variantsToJson(const Zone::Variants& s)
{
    tao::json::value array = tao::json::empty_array;
    // Inactive slots are written too, because position is identity: with slots 0 and 2 active, the
    // empty object between them keeps the second sample from moving to slot 1.
    for (const auto& variant : s.variants)
        array.push_back(singleVariantToJson(variant));
    tao::json::value out = tao::json::empty_object;
    out.try_emplace("variants", std::move(array));
    out.try_emplace("variantPlaybackMode",
                    enumToJson(Zone::toStringVariantPlaybackMode(s.variantPlaybackMode)));
    return out;
}

void variantsFromJson(const tao::json::value& v, Zone::Variants& variants)
{
    // Read into a copy so that a failure part-way leaves the zone's variants untouched.
    Zone::Variants copy = variants;
    readVariants(v, copy);
    variants = copy;
}

// Answers true at the first variant whose play mode is named "oneshot", whether or not that
// variant is active. A value that is not an object throws, but a missing or non-array list and
// elements of other shapes count as no match.
bool variantsNameOneshotPlayMode(const tao::json::value& variantsValue)
{
    (void)variantsValue.get_object();
    const auto* a = variantArrayOf(variantsValue);
    if (!a || !a->is_array())
        return false;
    for (const auto& element : a->get_array())
    {
        if (!element.is_object())
            continue;
        const auto* playMode = findMember(element, "playMode");
        if (!playMode || !playMode->is_object())
            continue;
        // The name is looked for under "e" first and under the qualified enumeration name only
        // when "e" is absent.
        const auto* name = findMember(*playMode, "e");
        if (!name)
            name = findMember(*playMode, playModeQualifiedName);
        if (name && textFromJson(*name) == "oneshot")
            return true;
    }
    return false;
}
} // namespace klvn::json
