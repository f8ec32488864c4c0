// The JSON forms of one sample variant and of a zone's variants: the writer's form, absent keys,
// the version rules (legacy enumeration keys, unset amplitudes, the one-shot name), wrong kinds
// refused without touching the record, values no gain may hold, and round trips through text.
#include <gtest/gtest.h>

#include "../support/error_text.h"
#include "../support/json_text.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/StreamContext.h"
#include "json/ZoneVariantsJson.h"

using klvn::test::errorOf;
namespace
{
using namespace klvn::json;
using SingleVariant = klvn::engine::Zone::SingleVariant;
using Variants = klvn::engine::Zone::Variants;
using klvn::test::viaText;
using tao::json::value;

/// A variant whose every member differs from its default.
SingleVariant richVariant()
{
    // Several checks rely on these values not being defaults: a reader that forgets to reset a
    // member leaves one of them behind, and the comparison with a default variant then fails.
    SingleVariant v;
    v.active = true;
    // The copy is bounded by the array's own size and ends in a terminator, which the string
    // comparison in expectSameVariant needs.
    std::snprintf(v.sampleID.md5.data(), v.sampleID.md5.size(), "%s",
                  "00112233445566778899aabbccddeeff");
    // The top bit is set, so the value exceeds the largest signed 64-bit integer. It comes back
    // equal only if the text form keeps all 64 bits unsigned.
    v.sampleID.pathHash = 0xFEDCBA9876543210ull;
    v.sampleID.containerIndices = {1, 2, 3};
    v.startSample = 10;
    v.endSample = 48000;
    v.startLoop = 100;
    v.endLoop = 4000;
    v.interpolationType = 4;
    v.playMode = 1;
    v.loopActive = true;
    v.playReverse = true;
    v.loopMode = 2;
    v.loopDirection = 1;
    v.loopCountWhenCounted = 3;
    v.loopFade = 64;
    v.loopCurve = 0.3f;
    v.normalizationAmplitude = 0.7f;
    v.pitchOffset = -12.5f;
    v.amplitude = 0.125f;
    v.pan = -0.25f;
    return v;
}

// Compares member by member, floats with exact equality, so a round trip through text must restore
// the same float and not just a close one. The md5 arrays are compared as C strings, so bytes
// after the terminator do not count. A member added to the record goes unnoticed here until it
// gets its own line.
void expectSameVariant(const SingleVariant& a, const SingleVariant& b, const std::string& what)
{
    EXPECT_EQ(a.active, b.active) << what;
    EXPECT_STREQ(a.sampleID.md5.data(), b.sampleID.md5.data()) << what;
    EXPECT_EQ(a.sampleID.pathHash, b.sampleID.pathHash) << what;
    EXPECT_EQ(a.sampleID.containerIndices, b.sampleID.containerIndices) << what;
    EXPECT_EQ(a.startSample, b.startSample) << what;
    EXPECT_EQ(a.endSample, b.endSample) << what;
    EXPECT_EQ(a.startLoop, b.startLoop) << what;
    EXPECT_EQ(a.endLoop, b.endLoop) << what;
    EXPECT_EQ(a.interpolationType, b.interpolationType) << what;
    EXPECT_EQ(a.playMode, b.playMode) << what;
    EXPECT_EQ(a.loopActive, b.loopActive) << what;
    EXPECT_EQ(a.playReverse, b.playReverse) << what;
    EXPECT_EQ(a.loopMode, b.loopMode) << what;
    EXPECT_EQ(a.loopDirection, b.loopDirection) << what;
    EXPECT_EQ(a.loopCountWhenCounted, b.loopCountWhenCounted) << what;
    EXPECT_EQ(a.loopFade, b.loopFade) << what;
    EXPECT_EQ(a.loopCurve, b.loopCurve) << what;
    EXPECT_EQ(a.normalizationAmplitude, b.normalizationAmplitude) << what;
    EXPECT_EQ(a.pitchOffset, b.pitchOffset) << what;
    EXPECT_EQ(a.amplitude, b.amplitude) << what;
    EXPECT_EQ(a.pan, b.pan) << what;
}

/// Through the text encoding, as stored documents travel.
SingleVariant readVariant(const value& v, std::optional<uint64_t> version = std::nullopt,
                          SingleVariant start = richVariant())
{
    // The scope is declared outside the if so that it lives until the function returns and covers
    // the read below. Without a version no scope is opened at all, which is a different case from
    // version 0. The document is read as it is given; callers that want the trip through text wrap
    // it in viaText first.
    std::optional<ScopedVersionedRead> scope;
    if (version)
        scope.emplace(*version);
    // Reads on top of the start value, which is the rich variant unless the caller passes another.
    // What the reader leaves alone therefore shows up as a rich value, and what it resets as a
    // default.
    singleVariantFromJson(v, start);
    return start;
}

// The values that are not finite are kept as doubles because they are placed directly into JSON
// values and do not pass through text.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(SingleVariantJson, InactiveVariantIsEmptyAndReadsBackAsTheDefault)
{
    // Only the active flag is turned off, so the other members still hold rich values that the
    // writer has to drop.
    auto inactive = richVariant();
    inactive.active = false;
    const auto written = singleVariantToJson(inactive);
    EXPECT_EQ(tao::json::to_string(written), "{}");
    expectSameVariant(readVariant(viaText(written)), SingleVariant{}, "from {}");
    // With active false the startSample of 5 is ignored, and the rich start is replaced as a
    // whole, identity included.
    expectSameVariant(readVariant(value{{"active", false}, {"startSample", 5}}), SingleVariant{},
                      "other keys of an inactive variant are not read");
    // A reset identity is not an empty string: the default md5 text is "!".
    EXPECT_STREQ(readVariant(value::object({})).sampleID.md5.data(), "!");
}

TEST(SingleVariantJson, ActiveVariantRoundTripsEveryMember)
{
    const auto rich = richVariant();
    const auto written = singleVariantToJson(rich);
    // The three parts of the sample identity share the single key "id", so the 21 comparisons in
    // expectSameVariant correspond to 19 keys.
    EXPECT_EQ(written.get_object().size(), 19u) << "every key, none left out";
    // Starts from a default variant, so a member the reader skips stays at its default and differs
    // from the rich value.
    expectSameVariant(readVariant(viaText(written), std::nullopt, SingleVariant{}), rich, "rich");

    // The opposite direction: defaults are read over a rich start. The identity matters most here,
    // because an absent "id" would leave the rich one in place.
    SingleVariant points;
    points.active = true; // points of -1 and every other default
    expectSameVariant(readVariant(viaText(singleVariantToJson(points))), points, "defaults");
}

TEST(SingleVariantJson, AbsentKeysOfAnActiveVariantTakeTheirDefaults)
{
    const auto read = readVariant(value{{"active", true}});
    SingleVariant expected;
    expected.active = true;
    expected.sampleID = richVariant().sampleID; // "id" absent keeps the identity
    expectSameVariant(read, expected, "only active");

    // The expected curve is given by its bits because the comparison below is exact, and a rounded
    // decimal literal could differ in the last place.
    const float fadedCurve = std::bit_cast<float>(0x3F4E034Du);
    // An absent loopCurve depends on two other keys. The special default applies when the loop is
    // active and the fade is above zero; with a fade of 0 or an inactive loop it is 1. A curve
    // that is present wins: 0.5 stays 0.5 even with a fade of 100.
    const struct
    {
        value doc;
        float curve;
    } curves[] = {
        {value{{"active", true}, {"loopActive", true}, {"loopFade", 100}}, fadedCurve},
        {value{{"active", true}, {"loopActive", true}, {"loopFade", 0}}, 1.f},
        {value{{"active", true}, {"loopActive", false}, {"loopFade", 100}}, 1.f},
        {value{{"active", true}, {"loopActive", true}, {"loopFade", 100}, {"loopCurve", 0.5}},
         0.5f},
    };
    for (const auto& c : curves)
        EXPECT_EQ(readVariant(c.doc).loopCurve, c.curve) << tao::json::to_string(c.doc);
}

TEST(SingleVariantJson, EnumerationNamesAndTheirLegacyKey)
{
    // Up to version 0x20240803 the name is looked up under the qualified key, and from 0x20240804
    // on, or with no version set, under "e". The key that does not belong to the version is
    // ignored, so "for_count" gives 2 under the right key and 0 under the other. An unknown name
    // such as "for-count" and an empty object also give 0.
    const struct
    {
        value doc;
        std::optional<uint64_t> version;
        int32_t loopMode;
    } cases[] = {
        {value{{"engine::Zone::LoopMode", "for_count"}}, 0x20240803, 2},
        {value{{"e", "for_count"}}, 0x20240803, 0},
        {value{{"engine::Zone::LoopMode", "for_count"}}, 0x20240804, 0},
        {value{{"e", "for_count"}}, 0x20240804, 2},
        {value{{"e", "for_count"}}, {}, 2},
        {value{{"engine::Zone::LoopMode", "for_count"}}, {}, 0},
        {value{{"e", "for-count"}}, {}, 0},
        {value::object({}), {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readVariant(value{{"active", true}, {"loopMode", c.doc}}, c.version).loopMode,
                  c.loopMode)
            << tao::json::to_string(c.doc) << " at " << std::hex << c.version.value_or(0);

    // The start value is 4, so the 2 must come from the name, and the 0 for the unknown "cubic"
    // below is a fallback and not a kept value.
    EXPECT_EQ(readVariant(value{{"active", true}, {"interpolationType", value{{"e", "zaa"}}}})
                  .interpolationType,
              2);
    EXPECT_EQ(readVariant(value{{"active", true}, {"interpolationType", value{{"e", "cubic"}}}})
                  .interpolationType,
              0);
    // Each enumeration has its own qualified key; this one begins with "dsp::" and not with
    // "engine::Zone::".
    EXPECT_EQ(readVariant(value{{"active", true},
                                {"interpolationType", value{{"dsp::InterpolationTypes", "zoh"}}}},
                          0x20240803)
                  .interpolationType,
              3);
    EXPECT_EQ(readVariant(value{{"active", true}, {"playMode", value{{"e", "oneshot"}}}}).playMode,
              0)
        << "the variant reader does not know the legacy one-shot name";

    // Numbers outside the enumerations, negative or too large, are still written as a valid name,
    // so the document never carries a bare number in their place.
    auto outOfRange = richVariant();
    outOfRange.playMode = 7;
    outOfRange.loopMode = -1;
    outOfRange.interpolationType = 5;
    const auto written = singleVariantToJson(outOfRange);
    EXPECT_EQ(written.at("playMode").at("e").get_string(), "normal");
    EXPECT_EQ(written.at("loopMode").at("e").get_string(), "during_voice");
    EXPECT_EQ(written.at("interpolationType").at("e").get_string(), "sinc");
}

TEST(SingleVariantJson, UnsetAmplitudesOfOldStreamsReadAsUnity)
{
    // Amplitudes below 0.001 become 1 up to version 0x20250618 and are kept from 0x20250619 on.
    // Version 0 counts as old, while a read without a version counts as current, so the same
    // 0.0005 gives 1 in the first case and stays 0.0005 in the second.
    const struct
    {
        std::optional<uint64_t> version;
        float expected;
    } cases[] = {{0x20250618, 1.f}, {0, 1.f}, {0x20250619, 0.0005f}, {{}, 0.0005f}};
    for (const auto& c : cases)
    {
        const auto v = readVariant(
            value{{"active", true}, {"amplitude", 0.0005}, {"normalizationAmplitude", 0.0005}},
            c.version);
        EXPECT_EQ(v.amplitude, c.expected) << std::hex << c.version.value_or(0);
        EXPECT_EQ(v.normalizationAmplitude, c.expected) << std::hex << c.version.value_or(0);
    }
    // The limit is exclusive, so a value exactly on it is not replaced.
    EXPECT_EQ(readVariant(value{{"active", true}, {"amplitude", 0.001}}, 0x20250618).amplitude,
              0.001f)
        << "0.001 itself is kept";
}

TEST(SingleVariantJson, HostileNumbersNeverReachTheRecord)
{
    // NaN and the infinities are replaced by each member's default, not by the rich value that was
    // there before. The loop count is narrowed instead: bit 40 lies outside 32 bits and drops off,
    // which leaves 5.
    const auto v = readVariant(value{{"active", true},
                                     {"amplitude", notANumber},
                                     {"normalizationAmplitude", infinity},
                                     {"pitchOffset", -infinity},
                                     {"pan", notANumber},
                                     {"loopCurve", notANumber},
                                     {"loopCountWhenCounted", (int64_t{1} << 40) | 5}});
    EXPECT_EQ(v.amplitude, 1.f);
    EXPECT_EQ(v.normalizationAmplitude, 1.f);
    EXPECT_EQ(v.pitchOffset, 0.f);
    EXPECT_EQ(v.pan, 0.f);
    EXPECT_EQ(v.loopCurve, 1.f);
    EXPECT_EQ(v.loopCountWhenCounted, 5) << "the low 32 bits";
}

TEST(SingleVariantJson, WrongKindsFailAndLeaveTheVariantUnchanged)
{
    // The errors are fragments looked up inside the message. A finite number that does not fit,
    // such as 1e300, is refused, whereas an infinity is replaced by the default. An "id" may be
    // absent, but one that is present must have its keys.
    const struct
    {
        value doc;
        const char* error;
    } cases[] = {
        {value::array({}), "bad_variant_access"},
        {value{{"active", 1}}, "bad_variant_access"},
        {value{{"active", true}, {"loopActive", "yes"}}, "bad_variant_access"},
        {value{{"active", true}, {"playMode", "normal"}}, "bad_variant_access"},
        {value{{"active", true}, {"playMode", value{{"e", 1}}}},
         "invalid json type 'signed' for conversion to std::string"},
        {value{{"active", true}, {"startSample", "x"}},
         "invalid json type 'string' for conversion to number"},
        {value{{"active", true}, {"endSample", tao::json::null}},
         "invalid json type 'null' for conversion to number"},
        {value{{"active", true}, {"startSample", 1e300}}, "out of range"},
        {value{{"active", true}, {"amplitude", 1e300}}, "out of range"},
        {value{{"active", true}, {"id", value{{"m", 3}}}}, "for conversion to std::string"},
        {value{{"active", true}, {"pan", 0.5}, {"id", value::object({})}},
         "JSON object key \"i\" not found"},
    };
    for (const auto& c : cases)
    {
        auto v = richVariant();
        const auto error = errorOf([&] { singleVariantFromJson(c.doc, v); });
        EXPECT_NE(error.find(c.error), std::string::npos)
            << tao::json::to_string(c.doc) << ": " << error;
        // The last case shows why this matters: its pan of 0.5 is valid, yet the bad "id" must
        // keep it from reaching the variant, so nothing may be stored before the whole document
        // has been read.
        expectSameVariant(v, richVariant(), tao::json::to_string(c.doc));
    }
}

TEST(VariantsJson, WritesSixteenVariantsAndThePlaybackMode)
{
    Variants vs;
    vs.variants[0] = richVariant();
    vs.variants[5] = richVariant();
    vs.variants[5].pan = 0.5f;
    vs.variantPlaybackMode = 4;
    const auto written = variantsToJson(vs);
    // An assertion and not an expectation, because the next line indexes the array. Inactive
    // variants are written as empty objects, so the position in the array still identifies the
    // variant.
    ASSERT_EQ(written.at("variants").get_array().size(), 16u);
    EXPECT_EQ(tao::json::to_string(written.at("variants").get_array()[1]), "{}");
    EXPECT_EQ(written.at("variantPlaybackMode").at("e").get_string(), "unison");

    Variants back;
    back.variants[3] = richVariant(); // inactive in the document: becomes the default
    variantsFromJson(viaText(written), back);
    for (std::size_t i = 0; i < 16; ++i)
        expectSameVariant(back.variants[i], vs.variants[i], "variant " + std::to_string(i));
    EXPECT_EQ(back.variantPlaybackMode, 4);

    // A mode outside the enumeration is also written as a name, here "frr".
    vs.variantPlaybackMode = 9;
    EXPECT_EQ(variantsToJson(vs).at("variantPlaybackMode").at("e").get_string(), "frr");
}

TEST(VariantsJson, ReadsLegacyAndShortDocumentsKeepingWhatTheyDoNotName)
{
    const auto activeWithPan = [](double pan) { return value{{"active", true}, {"pan", pan}}; };
    // Rich variants and mode 2 in the start make kept values distinguishable from defaults in the
    // cases below.
    Variants start;
    for (auto& v : start.variants)
        v = richVariant();
    start.variantPlaybackMode = 2;

    Variants vs = start;
    variantsFromJson(value{{"samples", value::array({activeWithPan(0.1), activeWithPan(0.2)})}},
                     vs);
    EXPECT_EQ(vs.variants[0].pan, 0.1f) << "legacy \"samples\"";
    EXPECT_EQ(vs.variants[1].pan, 0.2f);
    expectSameVariant(vs.variants[2], richVariant(), "beyond a shorter array");
    EXPECT_EQ(vs.variantPlaybackMode, 2) << "absent playback mode keeps its value";

    // Both keys are present. Had the empty "samples" been chosen, variant 15 would still have its
    // pan of -0.25. The seventeenth element has no slot and is ignored.
    value::array_t seventeen(17, activeWithPan(0.3));
    vs = start;
    variantsFromJson(value{{"variants", seventeen}, {"samples", value::array({})}}, vs);
    EXPECT_EQ(vs.variants[15].pan, 0.3f) << "\"variants\" wins, 16 elements read";

    vs = start;
    {
        // The inner block ends the versioned read, so the cases after it run without a version and
        // find their names under "e".
        ScopedVersionedRead old(0x20240803);
        variantsFromJson(
            value{{"variantPlaybackMode", value{{"engine::Zone::VariantPlaybackMode", "randcyc"}}}},
            vs);
    }
    EXPECT_EQ(vs.variantPlaybackMode, 3);
    expectSameVariant(vs.variants[0], richVariant(), "no array: variants kept");

    vs = start;
    // Element 0 is valid and would set a pan of 0.9, and the playback mode is valid too, but
    // element 1 has a number for its active flag. Neither of the good parts may be stored once the
    // second element fails.
    const auto error = errorOf(
        [&]
        {
            variantsFromJson(
                value{{"variants", value::array({activeWithPan(0.9), value{{"active", 2}}})},
                      {"variantPlaybackMode", value{{"e", "unison"}}}},
                vs);
        });
    EXPECT_EQ(error, "bad_variant_access");
    EXPECT_EQ(vs.variants[0].pan, richVariant().pan) << "a failed read changes no variant";
    EXPECT_EQ(vs.variantPlaybackMode, 2);
    EXPECT_EQ(errorOf(
                  [&] {
                      variantsFromJson(value{{"variants", value::object({})}}, vs);
                  }),
              "bad_variant_access");
}

TEST(VariantsJson, FindsTheLegacyOneshotNameInAnyVariant)
{
    // Builds a variant that holds nothing but a play mode. Having no active flag, it is inactive,
    // which must not hide it from the search.
    const auto playMode = [](value mode) { return value{{"playMode", std::move(mode)}}; };
    // The search goes through "variants" or the legacy "samples" and needs no version: it accepts
    // either key for the name, with "e" taking precedence. Elements that are not objects, and play
    // modes that are not objects, do not match and raise no error.
    const struct
    {
        const char* what;
        value variants;
        bool oneshot;
    } cases[] = {
        {"under e, inactive variants count",
         value{{"variants", value::array({value::object({}), playMode(value{{"e", "oneshot"}})})}},
         true},
        {"under the qualified name",
         value{
             {"variants", value::array({playMode(value{{"engine::Zone::PlayMode", "oneshot"}})})}},
         true},
        {"e wins over the qualified name",
         value{{"variants", value::array({playMode(
                                value{{"e", "normal"}, {"engine::Zone::PlayMode", "oneshot"}})})}},
         false},
        {"legacy samples array",
         value{{"samples", value::array({playMode(value{{"e", "oneshot"}})})}}, true},
        {"other kinds are passed over",
         value{{"variants",
                value::array({5, playMode("oneshot"), playMode(value{{"e", "normal"}})})}},
         false},
        {"no array", value::object({}), false},
        {"an array of another kind", value{{"variants", 3}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variantsNameOneshotPlayMode(c.variants), c.oneshot) << c.what;

    // Tolerance ends at the name itself: a number under "e" is an error, and so is a document that
    // is not an object.
    EXPECT_EQ(errorOf(
                  [&] {
                      variantsNameOneshotPlayMode(
                          value{{"variants", value::array({playMode(value{{"e", 1}})})}});
                  }),
              "invalid json type 'signed' for conversion to std::string");
    EXPECT_EQ(errorOf([&] { variantsNameOneshotPlayMode(value::array({})); }),
              "bad_variant_access");
}
