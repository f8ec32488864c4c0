// The processor slot storage form: empty and typed slots, type dispatch by streaming name, the
// per-type upgrade (and newer versions kept as read), absent keys, the legacy pitch key, wrong
// kinds refused without touching the slot; and the registry facts the form relies on.
#include <gtest/gtest.h>

#include "../support/error_text.h"
#include "../support/json_text.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "dsp/processor/ProcessorRegistry.h"
#include "json_records/ProcessorStorageJson.h"
#include "json_records/StreamContext.h"

using klvn::test::errorOf;
namespace
{
using namespace klvn::json;
using klvn::dsp::processor::ProcessorStorage;
using klvn::test::viaText;
using tao::json::value;

// These are registry type numbers as held in ProcessorStorage::type. Documents never carry them:
// the written form holds the streaming name, so 18 appears in JSON as "tremolo", and a numeric
// "type" is refused.
constexpr int32_t tremolo{18}, utilityFilter{16};

/// A typed slot whose every member differs from its default.
ProcessorStorage richStorage()
{
    // readProcessor also uses this slot as its default starting point. Because no member is at its
    // default, a test can tell a member the reader kept from one it reset.
    ProcessorStorage s;
    s.pitchControl = 3;
    s.type = tremolo;
    s.mix = 0.75f;
    s.outputLevel = 0.25f;
    // The floats run from 0.5 to 8.5, so each index has its own value and a shifted or swapped
    // parameter shows up in a comparison.
    for (int i = 0; i < 9; ++i)
        s.floatParams[static_cast<std::size_t>(i)] = 0.5f + static_cast<float>(i);
    // Index 2 can be overwritten by a three-entry array while index 8 lies beyond it;
    // TypeNameAndParameterArrays relies on this pair to tell replaced entries from kept ones.
    s.deactivated[2] = true;
    s.deactivated[8] = true;
    s.intParams = {1, -2, 3, -4, 5};
    s.isActive = false;
    s.isKeytracked = true;
    s.isTemposynced = true;
    // Version 1 is the current one for tremolo, so reading this slot back runs no upgrade that
    // could alter the parameters.
    s.streamingVersion = 1;
    s.procTypeConsistent = false;
    return s;
}

// Compares member by member, so a failure names the member that differs, and `what` names the
// case. Floats are compared exactly, since a round trip must not lose a bit. A member added to
// ProcessorStorage has to be added here too, or the round-trip and unchanged-slot tests will not
// notice when it is lost.
void expectSameStorage(const ProcessorStorage& a, const ProcessorStorage& b,
                       const std::string& what)
{
    EXPECT_EQ(a.pitchControl, b.pitchControl) << what;
    EXPECT_EQ(a.type, b.type) << what;
    EXPECT_EQ(a.mix, b.mix) << what;
    EXPECT_EQ(a.outputLevel, b.outputLevel) << what;
    EXPECT_EQ(a.floatParams, b.floatParams) << what;
    EXPECT_EQ(a.deactivated, b.deactivated) << what;
    EXPECT_EQ(a.intParams, b.intParams) << what;
    EXPECT_EQ(a.isActive, b.isActive) << what;
    EXPECT_EQ(a.isKeytracked, b.isKeytracked) << what;
    EXPECT_EQ(a.isTemposynced, b.isTemposynced) << what;
    EXPECT_EQ(a.streamingVersion, b.streamingVersion) << what;
    EXPECT_EQ(a.procTypeConsistent, b.procTypeConsistent) << what;
}

/// A typed slot document of `type` with the given parameters and stored version.
value typed(const std::string& type, value floats, value ints, std::optional<int> version = {})
{
    value v{{"type", type}, {"floatParams", std::move(floats)}, {"intParams", std::move(ints)}};
    // The key is left out entirely when no version is given, because an absent version and a
    // stored 0 read differently: the first gives -1, the second stays 0.
    if (version)
        v["streamingVersion"] = *version;
    return v;
}

// Reads `v` over a copy of `start` and returns the result. With the default start, a value the
// reader leaves alone shows up as the rich one; pass ProcessorStorage{} to see what the document
// alone supplies. Without `version` the read takes place outside any versioned scope, which is not
// the same as version 0.
ProcessorStorage readProcessor(const value& v, std::optional<uint64_t> version = std::nullopt,
                               ProcessorStorage start = richStorage())
{
    // The optional is declared outside the `if` so that the scope lasts until the function
    // returns. Created inside the `if`, it would end before the read begins.
    std::optional<ScopedVersionedRead> scope;
    if (version)
        scope.emplace(*version);
    processorStorageFromJson(v, start);
    return start;
}

} // namespace

TEST(ProcessorStorageJson, EmptySlotsWriteLittleAndReadBackAsTheDefault)
{
    // A default slot needs no keys at all. Reading "{}" back starts from the rich slot here, so
    // the check also proves that an empty document resets every member instead of keeping it.
    ProcessorStorage empty;
    EXPECT_EQ(tao::json::to_string(processorStorageToJson(empty)), "{}");
    expectSameStorage(readProcessor(viaText(processorStorageToJson(empty))), empty, "consistent");

    // The consistency flag is the one thing worth saving in an empty slot. Once it is false the
    // type is spelled out as "none" as well.
    empty.procTypeConsistent = false;
    EXPECT_EQ(tao::json::to_string(processorStorageToJson(empty)),
              R"({"procTypeConsistent":false,"type":"none"})");
    expectSameStorage(readProcessor(viaText(processorStorageToJson(empty))), empty, "inconsistent");

    // A name that no type streams as empties the slot, whatever else the document holds.
    auto unknown = typed("filt-nonesuch", value::array({1.0}), value::array({1}), 1);
    // This differs from the default, so the comparison below would fail if the reader applied any
    // key after finding the name unknown.
    unknown["isActive"] = false;
    expectSameStorage(readProcessor(unknown), ProcessorStorage{}, "unknown type");
    expectSameStorage(readProcessor(value::object({})), ProcessorStorage{}, "no type at all");
}

TEST(ProcessorStorageJson, TypedSlotRoundTripsEveryMember)
{
    const auto rich = richStorage();
    const auto written = processorStorageToJson(rich);
    // The twelve keys match the twelve members compared by expectSameStorage.
    EXPECT_EQ(written.get_object().size(), 12u) << "every key, none left out";
    EXPECT_EQ(written.at("type").get_string(), "tremolo");
    EXPECT_EQ(written.at("pitchControl").at("e").get_string(), "hi");
    // The read starts from a default slot, so every rich value must have come from the text and
    // none can be left over from the start.
    expectSameStorage(readProcessor(viaText(written), std::nullopt, ProcessorStorage{}), rich,
                      "rich");

    // A pitch control number without a name of its own must not make a save fail: 7 is written as
    // "prio".
    auto strangePitch = rich;
    strangePitch.pitchControl = 7;
    EXPECT_EQ(processorStorageToJson(strangePitch).at("pitchControl").at("e").get_string(), "prio");
}

TEST(ProcessorStorageJson, TypeNameAndParameterArrays)
{
    auto both = typed("compressor", value::array({}), value::array({}));
    both["t"] = "tremolo";
    EXPECT_EQ(readProcessor(both).type, tremolo) << "\"t\" wins over \"type\"";
    // Types 4 and 17 both stream as "error", so the lookup has to settle on one, and it takes the
    // lower number.
    EXPECT_EQ(readProcessor(typed("error", value::array({}), value::array({}))).type, 4)
        << "the first type streaming as error";
    // The lower-case spelling matches no type, so the slot is emptied and its type becomes 0
    // instead of staying at the 18 of the start.
    EXPECT_EQ(readProcessor(typed("comb", value::array({}), value::array({}))).type, 0)
        << "names are case-sensitive";
    EXPECT_EQ(readProcessor(typed("Comb", value::array({}), value::array({}))).type, 15);

    // Signed, unsigned and floating JSON numbers are all accepted as floats. Only the entries
    // present are replaced: with three given, index 3 keeps the 3.5 it started with.
    const auto three =
        readProcessor(typed("tremolo", value::array({10, 11u, 12.5}), value::array({})));
    EXPECT_EQ(three.floatParams[0], 10.f);
    EXPECT_EQ(three.floatParams[1], 11.f);
    EXPECT_EQ(three.floatParams[2], 12.5f);
    EXPECT_EQ(three.floatParams[3], richStorage().floatParams[3]) << "beyond the array: kept";

    // Twelve entries are more than the slot's nine floats. The surplus is ignored without an
    // error, and the distinct 9.0 at index 8 proves that the last real position is still filled.
    value::array_t twelve(12, value(2.0));
    twelve[8] = 9.0;
    EXPECT_EQ(readProcessor(typed("tremolo", value(twelve), value::array({}))).floatParams[8], 9.f);

    // Fractions are cut towards zero, so -2.7 becomes -2; rounding down would give -3.
    const auto ints = readProcessor(typed("tremolo", value::array({}), value::array({2.7, -2.7})));
    EXPECT_EQ(ints.intParams[0], 2);
    EXPECT_EQ(ints.intParams[1], -2);
    EXPECT_EQ(ints.intParams[2], 3) << "kept";
    // An integer too wide for the slot is not an error: bit 40 is dropped and 7 remains. A
    // floating value too large for the target, such as 1e300, does fail, as the malformed cases
    // show.
    EXPECT_EQ(
        readProcessor(typed("tremolo", value::array({}), value::array({(int64_t{1} << 40) | 7})))
            .intParams[0],
        7)
        << "the low 32 bits";

    // Index 2 starts true and is overwritten with false, while index 8 starts true and is not
    // reached by the array.
    auto deactivated = typed("tremolo", value::array({}), value::array({}));
    deactivated["deactivated"] = value::array({true, false, false});
    const auto d = readProcessor(deactivated);
    EXPECT_TRUE(d.deactivated[0]);
    EXPECT_FALSE(d.deactivated[2]);
    EXPECT_TRUE(d.deactivated[8]) << "beyond the array: kept";
}

TEST(ProcessorStorageJson, AbsentKeysOfATypedSlot)
{
    // Absent keys follow two rules. Mix, output level and the deactivated flags keep what the slot
    // held, whereas the members checked after them take fixed values: pitch control goes from 3 to
    // 0, the version from 1 to -1 and the consistency flag from false to true.
    const auto s = readProcessor(typed("tremolo", value::array({}), value::array({})));
    EXPECT_EQ(s.mix, richStorage().mix) << "kept";
    EXPECT_EQ(s.outputLevel, richStorage().outputLevel) << "kept";
    EXPECT_EQ(s.deactivated, richStorage().deactivated) << "kept";
    EXPECT_FALSE(s.isActive);
    EXPECT_FALSE(s.isKeytracked);
    EXPECT_FALSE(s.isTemposynced);
    EXPECT_EQ(s.pitchControl, 0) << "const";
    EXPECT_EQ(s.streamingVersion, -1);
    EXPECT_TRUE(s.procTypeConsistent);

    // An object without a usable name gives 1, unlike an absent key, which gives 0. The long
    // legacy key counts only in a versioned read: the same document gives 2 at the lower of the
    // two neighbouring versions and 1 at the higher, or when no version is set. The slot starts at
    // 3, so no expected value can be a kept one.
    const struct
    {
        value pitch;
        std::optional<uint64_t> version;
        int32_t expected;
    } pitches[] = {
        {value::object({}), {}, 1},
        {value{{"e", "lat"}}, {}, 2},
        {value{{"e", "sideways"}}, {}, 1},
        {value{{"klvn::dsp::processor::ProcessorStorage::GroupProcessorPitch", "lat"}}, 0x20240803,
         2},
        {value{{"klvn::dsp::processor::ProcessorStorage::GroupProcessorPitch", "lat"}}, 0x20240804,
         1},
        {value{{"klvn::dsp::processor::ProcessorStorage::GroupProcessorPitch", "lat"}}, {}, 1},
    };
    for (const auto& p : pitches)
    {
        auto doc = typed("tremolo", value::array({}), value::array({}));
        doc["pitchControl"] = p.pitch;
        // In the failure message a version of 0 stands for a read without a versioned scope.
        EXPECT_EQ(readProcessor(doc, p.version).pitchControl, p.expected)
            << tao::json::to_string(p.pitch) << " at " << std::hex << p.version.value_or(0);
    }
}

TEST(ProcessorStorageJson, OlderPerTypeVersionsAreUpgradedAndNewerOnesKeptAsRead)
{
    // Each float equals its own index, so any parameter an upgrade moves can be recognised by its
    // value.
    const value floats = value::array({0, 1, 2, 3, 4, 5, 6, 7, 8});
    const value ints = value::array({0, 0, 0, 0, 0});

    // The upgrade from 1 to 2 swaps floats 3 and 4, and the slot then carries the new version.
    // Without the new version, the next load would swap them back.
    const auto upgraded = readProcessor(typed("util-filt", floats, ints, 1));
    EXPECT_EQ(upgraded.streamingVersion, 2);
    EXPECT_EQ(upgraded.floatParams[3], 4.f) << "the hook ran";
    EXPECT_EQ(upgraded.floatParams[4], 3.f);

    // A missing version does not count as version 1: no upgrade runs, floats stay in place and -1
    // is kept. A stored 0 is likewise left at 0.
    const auto unversioned = readProcessor(typed("util-filt", floats, ints));
    EXPECT_EQ(unversioned.streamingVersion, -1);
    EXPECT_EQ(unversioned.floatParams[3], 3.f);
    EXPECT_EQ(readProcessor(typed("util-filt", floats, ints, 0)).streamingVersion, 0);

    // Written by a newer build: its parameters are in that build's layout, so neither the
    // version nor the parameters may change, and a save keeps both.
    const auto newer = readProcessor(typed("util-filt", floats, ints, 3));
    EXPECT_EQ(newer.streamingVersion, 3);
    EXPECT_EQ(newer.floatParams[3], 3.f);
    EXPECT_EQ(readProcessor(viaText(processorStorageToJson(newer))).streamingVersion, 3);
    // The same holds for a type whose current version is 1: 5 is not lowered to the version this
    // build knows.
    EXPECT_EQ(readProcessor(typed("tremolo", floats, ints, 5)).streamingVersion, 5);
    EXPECT_EQ(readProcessor(typed("tremolo", floats, ints, 1)).streamingVersion, 1) << "current";
}

TEST(ProcessorStorageJson, UpgradeHooksOfTheTypesThatChangedTheirLayout)
{
    // Ratios become semitones as 12 * log2(a / b). For the ring modulator, 4 over 2 adds 12 to the
    // stored 1, giving 13; for the FM filter the same ratio replaces the stored 5 with 12. A ratio
    // with a zero part, or a negative one, has no logarithm, so the float is left alone. The
    // three-band case divides by 3 in bands of mode 1 only: 3 and 9 become 1 and 3, while the 6
    // stays. Phase mod lowers 20 to 8 from version 2, but takes 12 * log2(3 / 2) from version 1.
    const struct
    {
        const char* what;
        const char* type;
        int version;
        // Both arrays are in the layout of `version`. They may be shorter than the slot's; the
        // rest then stays at the defaults.
        value floats, ints;
        std::vector<std::pair<std::size_t, float>> expected; // float index, value after
    } cases[] = {
        {"static phaser, three stages",
         "filt-statph",
         1,
         value::array({1, 2, 4}),
         value::array({3}),
         {{0, -5.f}, {1, -4.f}, {2, 8.f}}},
        {"static phaser, spacing limited",
         "filt-statph",
         1,
         value::array({0, 0, 50}),
         value::array({4}),
         {{2, 96.f}}},
        {"static phaser, one stage",
         "filt-statph",
         1,
         value::array({1, 2, 4}),
         value::array({1}),
         {{0, 1.f}, {1, 2.f}, {2, 4.f}}},
        {"three band, bands in mode 1",
         "eq-parm-3band",
         1,
         value::array({0, 0, 3, 0, 0, 6, 0, 0, 9}),
         value::array({1, 0, 1}),
         {{2, 1.f}, {5, 6.f}, {8, 3.f}}},
        {"ring mod ratio", "ringmod-fx", 1, value::array({1}), value::array({4, 2}), {{0, 13.f}}},
        {"ring mod without ratio",
         "ringmod-fx",
         1,
         value::array({1}),
         value::array({4, 0}),
         {{0, 1.f}}},
        {"ring mod, a ratio of 0 has no pitch",
         "ringmod-fx",
         1,
         value::array({1}),
         value::array({0, 2}),
         {{0, 1.f}}},
        {"FM filter ratio",
         "filt-fm",
         1,
         value::array({0, 0, 0, 0, 5}),
         value::array({0, 0, 4, 2}),
         {{4, 12.f}}},
        {"FM filter, negative ratio",
         "filt-fm",
         1,
         value::array({0, 0, 0, 0, 5}),
         value::array({0, 0, -4, 2}),
         {{4, 5.f}}},
        {"phase mod version 2",
         "osc-phase-mod",
         2,
         value::array({20}),
         value::array({}),
         {{0, 8.f}}},
        {"phase mod version 1",
         "osc-phase-mod",
         1,
         value::array({0}),
         value::array({3, 2}),
         {{0, 12.f * std::log2(1.5f)}}},
    };
    for (const auto& c : cases)
    {
        const auto s = readProcessor(typed(c.type, c.floats, c.ints, c.version), std::nullopt,
                                     ProcessorStorage{});
        // The expected version comes from the registry, so a slot must end at the current version
        // of its type even when it starts several versions back.
        EXPECT_EQ(s.streamingVersion, klvn::dsp::processor::getProcessorStreamingVersion(s.type))
            << c.what;
        // Some expected values come out of a logarithm, so this comparison allows the last few
        // bits to differ, unlike the exact ones elsewhere.
        for (const auto& [index, after] : c.expected)
            EXPECT_FLOAT_EQ(s.floatParams[index], after) << c.what << ", float " << index;
    }
}

TEST(ProcessorStorageJson, MalformedSlotsFailAndLeaveTheSlotUnchanged)
{
    // Builds a tremolo document that is valid apart from `key`, so that key is the only possible
    // cause of the failure.
    auto withKey = [](const char* key, value v)
    {
        auto doc = typed("tremolo", value::array({}), value::array({}));
        doc[key] = std::move(v);
        return doc;
    };
    // Each error is a fragment of the expected message. A typed slot must have both parameter
    // arrays, even if empty. Null is not treated as an absent key, 1 is no boolean, and the
    // consistency flag is checked in an empty slot as well.
    const struct
    {
        value doc;
        const char* error;
    } cases[] = {
        {value::array({}), "bad_variant_access"},
        {value{{"type", "tremolo"}, {"intParams", value::array({})}},
         "JSON object key \"floatParams\" not found"},
        {value{{"type", "tremolo"}, {"floatParams", value::array({})}},
         "JSON object key \"intParams\" not found"},
        {value{{"type", 18}}, "invalid json type 'signed' for conversion to std::string"},
        {typed("tremolo", value::object({}), value::array({})), "bad_variant_access"},
        {typed("tremolo", value::array({"x"}), value::array({})),
         "invalid json type 'string' for conversion to number"},
        {typed("tremolo", value::array({}), value::array({1e300})), "out of range"},
        {withKey("deactivated", value::array({1})), "bad_variant_access"},
        {withKey("isActive", 1), "bad_variant_access"},
        {withKey("pitchControl", "lat"), "bad_variant_access"},
        {withKey("mix", tao::json::null), "invalid json type 'null' for conversion to number"},
        {value{{"type", "none"}, {"procTypeConsistent", "no"}}, "bad_variant_access"},
    };
    for (const auto& c : cases)
    {
        // Every case gets a fresh rich slot, so neither a partial write nor a reset to defaults
        // can go unnoticed. The reader therefore has to finish all checks before it changes the
        // slot, because a bad key may come after good ones.
        auto s = richStorage();
        const auto error = errorOf([&] { processorStorageFromJson(c.doc, s); });
        EXPECT_NE(error.find(c.error), std::string::npos)
            << tao::json::to_string(c.doc) << ": " << error;
        expectSameStorage(s, richStorage(), tao::json::to_string(c.doc));
    }
}

TEST(ProcessorStorageJson, NonFiniteParametersReadAsDefaults)
{
    // JSON text has no form for these numbers, so the document is built in memory and not passed
    // through viaText.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    auto doc = typed("tremolo", value::array({notANumber, 2.0}), value::array({}));
    doc["mix"] = notANumber;
    doc["out"] = std::numeric_limits<double>::infinity();
    const auto s = readProcessor(doc);
    EXPECT_EQ(s.floatParams[0], 0.f);
    // One bad entry does not spoil the array: its neighbour is still read. The bad values
    // themselves turn into defaults and do not keep the rich 0.5, 0.75 and 0.25 the slot started
    // with.
    EXPECT_EQ(s.floatParams[1], 2.f);
    EXPECT_EQ(s.mix, 0.f);
    EXPECT_EQ(s.outputLevel, ProcessorStorage{}.outputLevel);
}

TEST(ProcessorStorageJson, FourSlotArray)
{
    // Empty slots are written as "{}" and not skipped, so the position in the array remains the
    // slot number.
    std::array<ProcessorStorage, 4> slots{};
    slots[2] = richStorage();
    const auto a = processorStorageArrayToJson(slots);
    // This has to stop the test on failure, since the lines below index into the array.
    ASSERT_EQ(a.get_array().size(), 4u);
    EXPECT_EQ(tao::json::to_string(a.get_array()[0]), "{}");
    EXPECT_EQ(a.get_array()[2].at("type").get_string(), "tremolo");
}

TEST(ProcessorRegistry, StreamingFactsOfTheTypes)
{
    using namespace klvn::dsp::processor;
    EXPECT_EQ(getProcessorStreamingName(0), "none");
    EXPECT_EQ(getProcessorStreamingName(4), "error");
    EXPECT_EQ(getProcessorStreamingName(17), "error");
    EXPECT_EQ(getProcessorStreamingName(53), "osc-correlated-noise");
    EXPECT_EQ(getProcessorStreamingName(54), "none") << "outside the registry";
    // Saved documents find their type by name alone, so each name must lead back to its own
    // number. A duplicated name would load the later type as the earlier one.
    for (ProcessorType t = 0; t < processorTypeCount; ++t)
    {
        if (t != 17) // shares "error" with 4
        {
            EXPECT_EQ(fromProcessorStreamingName(getProcessorStreamingName(t)), t) << t;
        }
    }
    // An unknown name gives an empty optional, which is distinct from type 0, the type whose name
    // is "none".
    EXPECT_FALSE(fromProcessorStreamingName("snh").has_value());

    // Type 0 and the two error types have version 0; the other types listed start at 1.
    const struct
    {
        ProcessorType type;
        int16_t version;
    } versions[] = {{0, 0},  {4, 0},  {17, 0}, {3, 2}, {16, 2}, {31, 2},
                    {38, 2}, {43, 2}, {45, 3}, {1, 1}, {23, 1}, {53, 1}};
    for (const auto& v : versions)
        EXPECT_EQ(getProcessorStreamingVersion(v.type), v.version) << v.type;
    // Types of version 0 have no upgrade hook, so a caller must test for null before calling.
    // Tremolo has one although its version is still 1.
    EXPECT_EQ(remapParametersForStreamingVersion(0), nullptr);
    EXPECT_EQ(remapParametersForStreamingVersion(4), nullptr);
    EXPECT_EQ(remapParametersForStreamingVersion(17), nullptr);
    EXPECT_NE(remapParametersForStreamingVersion(18), nullptr);

    // Short names are for display and need not be unique: 14 and 42 are both "SMPL". They cannot
    // replace streaming names as a key.
    const struct
    {
        ProcessorType type;
        const char* shortName;
    } shortNames[] = {{23, "VLMP"}, {27, "AUTO"}, {6, "K35"}, {14, "SMPL"}, {42, "SMPL"},
                      {1, "FSTS"},  {0, "None"},  {4, "ERR"}, {49, "TREE"}, {31, "3BND"}};
    for (const auto& s : shortNames)
        EXPECT_EQ(getProcessorShortName(s.type), s.shortName) << s.type;
}
