// Effect-slot storage: the bus-effect registry facts the reader relies on, the slot writer, the
// reader's type dispatch, absent keys and per-type upgrades, refused input that leaves the slot
// untouched, and writer-reader round trips.
#include <gtest/gtest.h>

#include "../support/error_text.h"
#include "../support/json_text.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/BusEffectStorage.h"
#include "json_records/BusEffectStorageJson.h"
#include "protocol/PayloadConversion.h"

using klvn::test::errorOf;
namespace
{
using namespace klvn::json;
using klvn::engine::AvailableBusEffects;
using klvn::engine::BusEffectStorage;
using klvn::test::parseJson;
using tao::json::value;

/// A slot whose every member differs from a new slot's.
BusEffectStorage busySlot(AvailableBusEffects type = AvailableBusEffects::flanger,
                          int16_t version = 1)
{
    BusEffectStorage s;
    s.type = type;
    s.isActive = false;
    s.temposync = true;
    for (std::size_t i = 0; i < BusEffectStorage::numParams; ++i)
    {
        // The values run in quarters from -1 at index 0 to 1.75 at index 11. Quarters are exact in
        // a float, so the tests can compare them with plain equality.
        s.params[i] = 0.25f * static_cast<float>(i) - 1.f;
        // Set at 0, 3, 6 and 9 and clear elsewhere, so a flag wrongly cleared shows up as well as
        // one wrongly set.
        s.deact[i] = i % 3 == 0;
    }
    s.streamingVersion = version;
    return s;
}

BusEffectStorage readEffect(const value& v, BusEffectStorage start = busySlot())
{
    // The reader changes this copy in place. A key missing from the document therefore shows its
    // rule in the result: the member either keeps the start value or takes the reader's own
    // default.
    busEffectStorageFromJson(v, start);
    return start;
}

TEST(BusEffectRegistry, NamesAndVersionsOfEveryType)
{
    struct Row
    {
        AvailableBusEffects type;
        const char* name;
        int16_t version;
    };
    // The version is the one current for that type. Phaser is the one type listed that has moved
    // past 1, which is why the upgrade test below works mostly with phaser rows.
    const Row rows[] = {
        {AvailableBusEffects::none, "none", 0},
        {AvailableBusEffects::reverb1, "reverb1", 1},
        {AvailableBusEffects::reverb2, "reverb2", 1},
        {AvailableBusEffects::flanger, "flanger", 1},
        {AvailableBusEffects::phaser, "phaser", 2},
        {AvailableBusEffects::delay, "delay", 1},
        {AvailableBusEffects::treemonster, "treemonster", 1},
        {AvailableBusEffects::nimbus, "nimbus", 1},
        {AvailableBusEffects::rotaryspeaker, "rotaryspeaker", 1},
        {AvailableBusEffects::floatydelay, "floatydelay", 1},
        {AvailableBusEffects::bonsai, "bonsai", 1},
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(BusEffectStorage::streamingNameOf(r.type), r.name);
        EXPECT_EQ(BusEffectStorage::fromStreamingName(r.name), r.type) << r.name;
        const auto info = BusEffectStorage::streamingInfoOf(r.type);
        EXPECT_EQ(info.streamingVersion, r.version) << r.name;
        // Two booleans are compared here: the hook must be null for none and set for the ten other
        // types, including those still at version 1.
        EXPECT_EQ(info.upgrade == nullptr, r.type == AvailableBusEffects::none) << r.name;
    }
    // Names match exactly, so a capital letter or a trailing space is enough to miss. A miss gives
    // none and no error, which is how the reader comes to load a slot with an unknown effect as an
    // empty one.
    for (const char* unknown : {"", "chorus", "Reverb1", "reverb1 ", "error"})
        EXPECT_EQ(BusEffectStorage::fromStreamingName(unknown), AvailableBusEffects::none)
            << unknown;
    // An integer that matches no type in the table must get the same answers as none, because a
    // slot's type can hold such a value after a cast.
    const auto outside = static_cast<AvailableBusEffects>(11);
    EXPECT_EQ(BusEffectStorage::streamingNameOf(outside), "none");
    EXPECT_EQ(BusEffectStorage::streamingInfoOf(outside).upgrade, nullptr);
}

TEST(BusEffectStorageJson, WritesEmptySlotsAsEmptyObjectsAndTypedSlotsInFull)
{
    EXPECT_EQ(busEffectStorageToJson(BusEffectStorage{}), value(tao::json::empty_object));
    // The other members are set, yet the result must be the empty object: the type alone decides
    // whether a slot is written. The same holds for a type outside the enum.
    auto outside = busySlot();
    outside.type = static_cast<AvailableBusEffects>(-3);
    EXPECT_EQ(busEffectStorageToJson(outside), value(tao::json::empty_object));

    BusEffectStorage s; // a typed slot at its defaults still writes every key
    s.type = AvailableBusEffects::delay;
    s.streamingVersion = -1;
    // One parameter at the last index and one flag in the middle differ from the defaults, so an
    // array that is cut short or shifted cannot compare equal.
    s.params[11] = 0.5f;
    s.deact[2] = true;
    const auto v = busEffectStorageToJson(s);
    EXPECT_EQ(v, parseJson(R"({"t": "delay", "isActive": true, "temposync": false,
        "p": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5],
        "deact": [false, false, true, false, false, false, false, false, false, false, false, false],
        "streamingVersion": -1})"));
    // tao-json's equality takes 1 and 1.0 as equal, so the comparison above would also accept a
    // version written as a double. The number kind needs this check of its own.
    EXPECT_TRUE(v.at("streamingVersion").is_signed());

    // An empty slot still takes up an element. Were it left out, the slots after it would move to
    // a lower index and be read back into the wrong place.
    const auto slots = busEffectStorageArrayToJson({BusEffectStorage{}, s, BusEffectStorage{}, s});
    ASSERT_EQ(slots.get_array().size(), 4u);
    EXPECT_EQ(slots.get_array()[1], v);
    EXPECT_EQ(slots.get_array()[2], value(tao::json::empty_object));
}

TEST(BusEffectStorageJson, SlotsNamingNoEffectReadEmptyAndKeepTheirVersion)
{
    // The expected slot is a new one apart from its version, which stays at the 1 of the busy
    // start slot. The reader thus clears the old parameters, flags and switches but does not touch
    // the version.
    BusEffectStorage empty;
    empty.streamingVersion = busySlot().streamingVersion;
    // Other keys beside a missing, none or unknown name have no effect: "p": [1, 2] does not reach
    // the parameters, and "temposync": true does not set the flag.
    for (const char* text : {R"({})", R"({"t": "none", "p": [1, 2], "isActive": false})",
                             R"({"t": "chorus", "temposync": true})", R"({"type": ""})"})
        EXPECT_EQ(readEffect(parseJson(text)), empty) << text;
}

TEST(BusEffectStorageJson, TypedSlotsReadPresentKeysAndTheirAbsentRules)
{
    // This equals the slot readEffect starts from by default, so a member that matches it was left
    // alone by the reader.
    const auto busy = busySlot(AvailableBusEffects::flanger, 1);
    {
        // Absent: switched on, version -1; parameters, flags and tempo sync as they were.
        const auto s = readEffect(parseJson(R"({"type": "reverb1"})"));
        EXPECT_EQ(s.type, AvailableBusEffects::reverb1);
        EXPECT_TRUE(s.isActive);
        EXPECT_EQ(s.streamingVersion, -1);
        EXPECT_TRUE(s.temposync);
        EXPECT_EQ(s.params, busy.params);
        EXPECT_EQ(s.deact, busy.deact);
    }
    {
        // Both spellings of the type and of the parameters are present with different values, so
        // the result tells which key was taken: bonsai and 1, -2, 3.5, not nimbus and the nines.
        const auto s = readEffect(parseJson(R"({"t": "bonsai", "type": "nimbus", "isActive": false,
            "temposync": false, "p": [1, -2, 3.5], "params": [9, 9, 9],
            "deact": [true, false], "streamingVersion": 1})"));
        EXPECT_EQ(s.type, AvailableBusEffects::bonsai) << "\"t\" wins over \"type\"";
        EXPECT_FALSE(s.isActive);
        EXPECT_FALSE(s.temposync);
        EXPECT_EQ(s.params[0], 1.f);
        EXPECT_EQ(s.params[1], -2.f);
        EXPECT_EQ(s.params[2], 3.5f) << "\"p\" wins over \"params\"";
        EXPECT_EQ(s.params[3], busy.params[3]) << "a shorter array leaves the rest";
        EXPECT_TRUE(s.deact[0]);
        EXPECT_FALSE(s.deact[1]);
        // The start slot has this flag set and "deact" holds just two elements. Clearing the rest
        // to false would fail here, while leaving them alone passes.
        EXPECT_EQ(s.deact[3], busy.deact[3]);
        EXPECT_EQ(s.streamingVersion, 1);
    }
    {
        // Both arrays run past twelve elements. The thirteenth flag is the number 3, which would
        // be refused as a wrong kind if it were looked at, so the reader must stop at twelve
        // before it converts anything.
        const auto s = readEffect(
            parseJson(R"({"t": "delay", "params": [4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 13, 14],
            "deact": [true, true, true, true, true, true, true, true, true, true, true, true, 3]})"));
        EXPECT_EQ(s.params[0], 4.f) << "\"params\" when \"p\" is absent";
        EXPECT_EQ(s.params[11], 12.f) << "elements after the twelfth are ignored";
        EXPECT_TRUE(s.deact[11]);
    }
}

TEST(BusEffectStorageJson, OlderPerTypeVersionsAreUpgradedOnceNewerOnesKeptAsRead)
{
    struct Case
    {
        const char* type;
        int version; // -1: no "streamingVersion" key
        float p10;
        float p5;
        float wantP10;
        float wantP5;
        int wantVersion;
    };
    // From version 1 to 2 a phaser's parameter 10 is remapped: 3 becomes 5, 4 becomes 6, 5 becomes
    // 4, and 2 stays. Parameter 5 goes to 1 just in the rows where 3 or 4 was remapped; with 5 it
    // keeps 0.2. The version is raised to 2 even when no parameter changes. Versions -1 and 0 get
    // no upgrade and are kept as read.
    const Case cases[] = {
        {"phaser", 1, 3.f, 0.2f, 5.f, 1.f, 2}, // one step: not 3 -> 5 -> 4
        {"phaser", 1, 4.f, 0.2f, 6.f, 1.f, 2},     {"phaser", 1, 5.f, 0.2f, 4.f, 0.2f, 2},
        {"phaser", 1, 2.f, 0.2f, 2.f, 0.2f, 2},    {"phaser", 2, 3.f, 0.2f, 3.f, 0.2f, 2},
        {"phaser", -1, 3.f, 0.2f, 3.f, 0.2f, -1},  {"phaser", 0, 3.f, 0.2f, 3.f, 0.2f, 0},
        {"phaser", 3, 3.f, 0.2f, 3.f, 0.2f, 3}, // a newer build's layout: no hook, not lowered
        {"reverb1", 1, 3.f, 0.2f, 3.f, 0.2f, 1},   {"reverb2", 9, 3.f, 0.2f, 3.f, 0.2f, 9},
        {"flanger", -7, 3.f, 0.2f, 3.f, 0.2f, -7},
    };
    for (const auto& c : cases)
    {
        // The two parameters under test sit at indices 5 and 10 of a full array of twelve, so
        // nothing from the busy start slot remains in them.
        value v{{"t", c.type}, {"p", value::array({0, 0, 0, 0, 0, c.p5, 0, 0, 0, 0, c.p10, 0})}};
        // Leaving the key out makes the reader fall back to version -1, which is also what those
        // rows expect afterwards.
        if (c.version != -1)
            v["streamingVersion"] = c.version;
        const auto s = readEffect(v);
        const auto where = std::string(c.type) + " v" + std::to_string(c.version);
        EXPECT_EQ(s.params[10], c.wantP10) << where;
        EXPECT_EQ(s.params[5], c.wantP5) << where;
        EXPECT_EQ(s.streamingVersion, c.wantVersion) << where;
    }
}

TEST(BusEffectStorageJson, ParametersThatAreNotFiniteReadAsZero)
{
    // JSON text has no notation for these numbers, so the document is built as a value instead of
    // being parsed.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto s = readEffect(value{{"t", "reverb2"}, {"p", value::array({nan, inf, -inf, 0.5})}});
    // The start slot holds -1, -0.75 and -0.5 in these places, so zero means replaced, not kept.
    // The finite 0.5 after them still reads normally. A finite number too large for a float is
    // treated differently: the next test expects 1e300 to be refused.
    EXPECT_EQ(s.params[0], 0.f);
    EXPECT_EQ(s.params[1], 0.f);
    EXPECT_EQ(s.params[2], 0.f);
    EXPECT_EQ(s.params[3], 0.5f);
}

TEST(BusEffectStorageJson, RefusedInputLeavesTheSlotUntouched)
{
    const std::string bva = "bad_variant_access";
    // Several cases put a good value before the bad one. In [1, "2"] the first parameter converts,
    // and in the phaser case the whole "p" array is valid and the failure comes from the version.
    // The slot must not keep any of those earlier values, so a reader that writes straight into it
    // would fail.
    const std::pair<value, std::string> cases[] = {
        {value::array({}), bva},
        {value("reverb1"), bva},
        {parseJson(R"({"t": 3})"), "invalid json type 'unsigned' for conversion to std::string"},
        {parseJson(R"({"type": null})"), "invalid json type 'null' for conversion to std::string"},
        {parseJson(R"({"t": "reverb1", "p": {}})"), bva},
        {parseJson(R"({"t": "reverb1", "params": 1})"), bva},
        {parseJson(R"({"t": "reverb1", "p": [1, "2"]})"),
         "invalid json type 'string' for conversion to number"},
        {parseJson(R"({"t": "reverb1", "p": [1e300]})"),
         "double value 1e+300 out of range for conversion to number"},
        {parseJson(R"({"t": "reverb1", "isActive": 1})"), bva},
        {parseJson(R"({"t": "reverb1", "deact": [true, 0]})"), bva},
        {parseJson(R"({"t": "reverb1", "temposync": "yes"})"), bva},
        {parseJson(R"({"t": "phaser", "p": [0,0,0,0,0,0,0,0,0,0,3,0], "streamingVersion": [1]})"),
         "invalid json type 'array' for conversion to number"},
    };
    for (const auto& [v, error] : cases)
    {
        // A new slot for each case, so that damage done by one refused document cannot carry over
        // into the next.
        auto s = busySlot();
        EXPECT_EQ(errorOf([&] { busEffectStorageFromJson(v, s); }), error)
            << tao::json::to_string(v);
        EXPECT_EQ(s, busySlot()) << tao::json::to_string(v);
    }
}

TEST(BusEffectStorageJson, WrittenSlotsReadBackAsTheyWere)
{
    auto odd = busySlot(AvailableBusEffects::rotaryspeaker, 1);
    // Negative zero equals zero under ==, so the slot comparison cannot see a lost sign. The
    // signbit check at the end of the loop is there for this parameter.
    odd.params[4] = -0.f;
    odd.params[7] = 1.17549435e-38f; // smallest normal
    odd.params[8] = 1.4e-45f;        // subnormal
    odd.params[9] = 3.4028235e38f;   // largest float
    odd.params[2] = 0.1f;            // not exact as a decimal
    // A phaser at version 1 would not fit in this list: the reader would raise it to 2 and it
    // would not come back equal. Version 2 is current and 5 is newer, so both come back as
    // written.
    const BusEffectStorage slots[] = {
        BusEffectStorage{},
        busySlot(AvailableBusEffects::phaser, 2),
        busySlot(AvailableBusEffects::nimbus, -1),
        busySlot(AvailableBusEffects::delay, 0),
        busySlot(AvailableBusEffects::phaser, 5),
        odd,
    };
    for (const auto& original : slots)
    {
        const auto text = tao::json::to_string(busEffectStorageToJson(original));
        // The target begins with another type and version than the slots being read, so a type or
        // version that is not carried over shows up as a difference.
        BusEffectStorage back = busySlot(AvailableBusEffects::reverb2, 7);
        busEffectStorageFromJson(parseJson(text), back);
        if (original.type == AvailableBusEffects::none)
            back.streamingVersion = original.streamingVersion; // {} carries no version
        EXPECT_EQ(back, original) << text;
        EXPECT_EQ(std::signbit(back.params[4]), std::signbit(original.params[4]));
    }
}
TEST(BusEffectPayload, CarriesOneSlotWithItsDescriptions)
{
    BusEffectPayload sent{-1, 3, 2, {}};
    // These names refer into the payload itself, so the assignments below fill in what is sent.
    auto& [descriptions, storage] = std::get<3>(sent);
    descriptions[0].name = "Time";
    descriptions[0].maximum = 4.f;
    descriptions[11].name = "Mix";
    descriptions[11].unit = "%";
    storage = busySlot(AvailableBusEffects::delay, 1);
    const auto v = busEffectPayloadToJson(sent);
    EXPECT_EQ(klvn::messaging::client::payloadToJson(sent), v)
        << "the message sender writes the same";

    BusEffectPayload got{7, 7, 7, {}};
    // The text below carries a description at index 5 with its default name. The old name must
    // give way to it, and not survive from the payload being read into.
    std::get<3>(got).first[5].name = "stale";
    busEffectPayloadFromJson(parseJson(tao::json::to_string(v)), got);
    EXPECT_EQ(std::get<0>(got), -1);
    EXPECT_EQ(std::get<1>(got), 3);
    EXPECT_EQ(std::get<2>(got), 2);
    EXPECT_EQ(std::get<3>(got).first[0].name, "Time");
    EXPECT_EQ(std::get<3>(got).first[0].maximum, 4.f);
    EXPECT_EQ(std::get<3>(got).first[5].name, "") << "read into a fresh payload";
    EXPECT_EQ(std::get<3>(got).first[11].unit, "%");
    EXPECT_EQ(std::get<3>(got).second, storage);

    // Fewer descriptions read as far as they go; more are ignored.
    busEffectPayloadFromJson(parseJson(R"([0, -1, 1, [[{"n": "A"}], {"t": "nimbus"}]])"), got);
    EXPECT_EQ(std::get<3>(got).second.type, AvailableBusEffects::nimbus);
    auto thirteen = v;
    // A copy of the first description is appended as a thirteenth element. The count of
    // descriptions is loose in both directions, unlike the lengths of the outer array and of the
    // pair, which must match exactly.
    thirteen.get_array()[3].get_array()[0].push_back(
        v.get_array()[3].get_array()[0].get_array()[0]);
    busEffectPayloadFromJson(thirteen, got);
    EXPECT_EQ(std::get<3>(got).first[0].name, "Time");

    const auto before = got;
    // In the delay case the three numbers and an empty description list are already read when the
    // bad parameter is met. The payload must still hold the name "Time" at index 0, which a partly
    // stored result would have lost.
    const std::pair<const char*, std::string> refused[] = {
        {R"([0, -1, 1])",
         "array size mismatch for type std::tuple<int, int, int, std::pair<std::array<"
         "nxa::basic_blocks::params::ParamMetaData, 12>, klvn::engine::BusEffectStorage>> -- "
         "expected 4 "
         "received 3"},
        {R"([0, -1, 1, [[], {}, {}]])",
         "array size mismatch for type "
         "std::pair<std::array<nxa::basic_blocks::params::ParamMetaData, "
         "12>, klvn::engine::BusEffectStorage> -- expected 2 received 3"},
        {R"([0, -1, 1, [{}, {}]])", "bad_variant_access"},
        {R"([0, "bus", 1, [[], {}]])", "invalid json type 'string' for conversion to number"},
        {R"([0, -1, 1, [[], {"t": "delay", "p": [true]}]])",
         "invalid json type 'boolean' for conversion to number"},
        {R"({"bus": 0})", "bad_variant_access"},
    };
    for (const auto& [text, error] : refused)
    {
        EXPECT_EQ(errorOf([&] { busEffectPayloadFromJson(parseJson(text), got); }), error) << text;
        EXPECT_EQ(std::get<3>(got).second, std::get<3>(before).second) << text;
        EXPECT_EQ(std::get<3>(got).first[0].name, std::get<3>(before).first[0].name) << text;
    }
}
} // namespace
