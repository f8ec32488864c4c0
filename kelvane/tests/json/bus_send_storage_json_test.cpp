// Bus send storage: the bus set's defaults, the writer's always-written and unless-default keys,
// the reader's absent-key rules, aux location names and their legacy key, values sanitised before
// they reach the mixer, refused input that leaves the storage untouched, round trips, and the
// payload of message 32.
#include <gtest/gtest.h>

#include "../support/error_text.h"
#include "../support/json_text.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "engine/Patch.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/StreamContext.h"

using klvn::test::errorOf;
namespace
{
using namespace klvn::json;
using klvn::engine::AvailableBusEffects;
using klvn::engine::Bus;
using klvn::engine::Patch;
using klvn::test::parseJson;
using tao::json::value;
using Sends = Bus::BusSendStorage;

/// A storage whose every stored member differs from the defaults.
Sends busySends()
{
    Sends s;
    s.supportsSends = true;
    // None of these is post_vca, the location an empty element reads as, so a reset of any of the
    // four is visible.
    s.auxLocation = {Sends::pre_fx, Sends::post_fx_pre_vca, Sends::pre_fx, Sends::post_fx_pre_vca};
    s.sendLevels = {0.5f, 0.f, 0.25f, 1.5f};
    s.mute = true;
    s.solo = true;
    s.pan = -0.75f;
    s.level = 0.5f;
    s.pluginOutputBus = 7;
    // hasSends follows from the send levels, so this has to come after they are set.
    s.recomputeHasSends();
    return s;
}

Sends readSends(const value& v, Sends start = busySends(), std::optional<uint64_t> version = {})
{
    // Declared outside the if so that the version scope is still alive during the read below.
    // Without a version no scope is opened, and the reader sees an unversioned stream.
    std::optional<ScopedVersionedRead> scope;
    if (version)
        scope.emplace(*version);
    busSendStorageFromJson(v, start);
    return start;
}

TEST(BusSet, FreshBusesHoldDefaultStorages)
{
    Patch::Busses busses;
    int address = 0;
    busses.forEachBus(
        [&](Bus& b)
        {
            EXPECT_EQ(b.address, address);
            // Of the addresses 0 to 20, the sixteen from 1 to 16 support sends; 0 and 17 to 20 do
            // not. Comparing each address with the counter also fixes the order in which the buses
            // are visited.
            const bool partBus = address >= 1 && address <= 16;
            EXPECT_EQ(b.busSendStorage.supportsSends, partBus) << address;
            Sends expected;
            expected.supportsSends = partBus;
            EXPECT_EQ(b.busSendStorage, expected) << address;
            for (const auto& slot : b.busEffectStorage)
            {
                EXPECT_EQ(slot.type, AvailableBusEffects::none);
                EXPECT_TRUE(slot.isActive);
            }
            ++address;
        });
    EXPECT_EQ(address, 21);
}

TEST(BusSendStorageJson, WritesDefaultsCompactlyAndChangesInFull)
{
    Sends partBus;
    partBus.supportsSends = true;
    partBus.hasSends = true; // derived, never written
    // These four keys are written even at their defaults, while mute, solo, level and pan appear
    // just when changed. A post_vca location becomes an empty object, which keeps its place in the
    // array.
    EXPECT_EQ(busSendStorageToJson(partBus),
              parseJson(R"({"supportsSends": true, "auxLocation": [{}, {}, {}, {}],
                        "sendLevels": [0, 0, 0, 0], "pluginOutputBus": 0})"));

    const auto v = busSendStorageToJson(busySends());
    EXPECT_EQ(v, parseJson(R"({"supportsSends": true,
        "auxLocation": [{"e": "pre_fx"}, {"e": "post_fx_pre_vca"}, {"e": "pre_fx"}, {"e": "post_fx_pre_vca"}],
        "sendLevels": [0.5, 0, 0.25, 1.5], "pluginOutputBus": 7,
        "mute": true, "solo": true, "level": 0.5, "pan": -0.75})"));
    EXPECT_TRUE(v.at("pluginOutputBus").is_unsigned());

    Sends outside;
    // A location without a name is written like post_vca, as an empty object, and so reads back as
    // post_vca.
    outside.auxLocation[1] = static_cast<Sends::AuxLocation>(9);
    outside.pan = -0.f; // equal to the default
    const auto o = busSendStorageToJson(outside);
    EXPECT_EQ(o.at("auxLocation").get_array()[1], value(tao::json::empty_object));
    EXPECT_EQ(o.find("pan"), nullptr);
}

TEST(BusSendStorageJson, AbsentKeysKeepRoutingAndResetTheChannel)
{
    const auto s = readSends(parseJson("{}"));
    const auto busy = busySends();
    EXPECT_TRUE(s.supportsSends);
    EXPECT_EQ(s.auxLocation, busy.auxLocation);
    EXPECT_EQ(s.sendLevels, busy.sendLevels);
    EXPECT_EQ(s.pluginOutputBus, busy.pluginOutputBus);
    EXPECT_FALSE(s.mute) << "a muted bus reads unmuted";
    EXPECT_FALSE(s.solo);
    EXPECT_EQ(s.level, 1.f);
    EXPECT_EQ(s.pan, 0.f);
    // The kept levels still include 0.5, so the recomputed flag stays true.
    EXPECT_TRUE(s.hasSends);

    // Three zeros replace the first three levels and the fourth keeps its old 1.5. That leftover
    // level is what makes hasSends true. 20 is the highest bus address and is still accepted as an
    // output.
    const auto t =
        readSends(parseJson(R"({"supportsSends": false, "sendLevels": [0, 0, 0], "level": 2,
                                  "pan": 1, "mute": true, "pluginOutputBus": 20})"));
    EXPECT_FALSE(t.supportsSends);
    EXPECT_EQ(t.sendLevels, (std::array<float, 4>{0.f, 0.f, 0.f, 1.5f})) << "a shorter array";
    EXPECT_TRUE(t.hasSends) << "recomputed from the levels read";
    EXPECT_EQ(t.level, 2.f);
    EXPECT_EQ(t.pan, 1.f);
    EXPECT_TRUE(t.mute);
    EXPECT_FALSE(t.solo);
    EXPECT_EQ(t.pluginOutputBus, 20);

    EXPECT_FALSE(readSends(parseJson(R"({"sendLevels": [0, 0, 0, 0, 9]})")).hasSends)
        << "elements after the fourth are ignored";
}

TEST(BusSendStorageJson, AuxLocationsByNameWithTheLegacyKeyInOldStreams)
{
    using A = Sends::AuxLocation;
    // An element that is present always sets its location: the empty object and the unknown
    // "pre-fx" both give post_vca, although the start storage holds other locations there. This
    // differs from a missing "auxLocation" key, which leaves the four as they were.
    const auto v = parseJson(
        R"({"auxLocation": [{}, {"e": "pre_fx"}, {"e": "post_fx_pre_vca"}, {"e": "pre-fx"}]})");
    EXPECT_EQ(readSends(v).auxLocation,
              (std::array<A, 4>{Sends::post_vca, Sends::pre_fx, Sends::post_fx_pre_vca,
                                Sends::post_vca}));

    // The first element has both keys with different locations, the second just the long key, the
    // third just "e". The result therefore shows which key was used, and that the reader does not
    // fall back to the other one.
    const auto legacy = parseJson(R"({"auxLocation": [
        {"engine::Bus::BusSendStorage::AuxLocation": "pre_fx", "e": "post_fx_pre_vca"},
        {"engine::Bus::BusSendStorage::AuxLocation": "post_fx_pre_vca"}, {"e": "pre_fx"}, {}]})");
    struct Row
    {
        std::optional<uint64_t> version;
        std::array<A, 4> want;
    };
    // The change lies at 0x20240804. Below it the long key counts and "e" is ignored, so the third
    // element reads post_vca. From it on, and without a version, "e" counts and the second element
    // reads post_vca.
    const Row rows[] = {
        {0x20240803, {Sends::pre_fx, Sends::post_fx_pre_vca, Sends::post_vca, Sends::post_vca}},
        {0u, {Sends::pre_fx, Sends::post_fx_pre_vca, Sends::post_vca, Sends::post_vca}},
        {0x20240804, {Sends::post_fx_pre_vca, Sends::post_vca, Sends::pre_fx, Sends::post_vca}},
        {std::nullopt, {Sends::post_fx_pre_vca, Sends::post_vca, Sends::pre_fx, Sends::post_vca}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(readSends(legacy, Sends{}, r.version).auxLocation, r.want)
            << (r.version ? std::to_string(*r.version) : "unversioned");
}

TEST(BusSendStorageJson, ValuesThatWouldBreakTheMixerAreReplaced)
{
    struct Row
    {
        value output;
        uint16_t want;
    };
    // The number is reduced to 16 bits before it is checked against the last bus address, 20. So
    // 65539 becomes 65539 - 65536 = 3 and is kept, while 21 and 65535 are too high and become 0.
    // Fractions are cut toward zero, 2.9 to 2.
    const Row outputs[] = {{0, 0},  {3, 3},     {20, 20}, {21, 0},  {65535, 0},
                           {-1, 0}, {65539, 3}, {2.9, 2}, {-0.5, 0}};
    for (const auto& r : outputs)
        EXPECT_EQ(readSends(value{{"pluginOutputBus", r.output}}).pluginOutputBus, r.want)
            << tao::json::to_string(r.output);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto s = readSends(
        value{{"level", nan}, {"pan", -inf}, {"sendLevels", value::array({inf, nan, 0.5, 0})}});
    // A value that is not finite is replaced by the member's default, not by the old value: the
    // start storage had level 0.5, and the result is 1. For the levels and pan the default is 0.
    EXPECT_EQ(s.level, 1.f);
    EXPECT_EQ(s.pan, 0.f);
    EXPECT_EQ(s.sendLevels, (std::array<float, 4>{0.f, 0.f, 0.5f, 0.f}));
}

TEST(BusSendStorageJson, RefusedInputLeavesTheStorageUntouched)
{
    const std::string bva = "bad_variant_access";
    // 1e39 is finite but above the largest float, about 3.4e38, so it is refused where an infinity
    // would be replaced. In the same way 1e300 is refused as an output bus, though 65539 is
    // accepted.
    const std::pair<value, std::string> cases[] = {
        {value::array({}), bva},
        {value(tao::json::null), bva},
        {parseJson(R"({"supportsSends": 1})"), bva},
        {parseJson(R"({"auxLocation": {}})"), bva},
        {parseJson(R"({"auxLocation": [{}, "pre_fx"]})"), bva},
        {parseJson(R"({"auxLocation": [{"e": -2}]})"),
         "invalid json type 'signed' for conversion to std::string"},
        {parseJson(R"({"sendLevels": 0.5})"), bva},
        {parseJson(R"({"sendLevels": [0.5, true]})"),
         "invalid json type 'boolean' for conversion to number"},
        {parseJson(R"({"level": "loud"})"), "invalid json type 'string' for conversion to number"},
        {parseJson(R"({"pan": 1e39})"), "double value 1e+39 out of range for conversion to number"},
        {parseJson(R"({"mute": "true"})"), bva},
        {parseJson(R"({"solo": 0})"), bva},
        {parseJson(R"({"pluginOutputBus": null})"),
         "invalid json type 'null' for conversion to number"},
        {parseJson(R"({"pluginOutputBus": 1e300})"),
         "double value 1e+300 out of range for conversion to number"},
    };
    for (const auto& [v, error] : cases)
    {
        auto s = busySends();
        EXPECT_EQ(errorOf([&] { busSendStorageFromJson(v, s); }), error) << tao::json::to_string(v);
        EXPECT_EQ(s, busySends()) << tao::json::to_string(v);
    }
}

TEST(BusSendStorageJson, WrittenStoragesReadBackAsTheyWere)
{
    Sends plain;
    Sends odd = busySends();
    odd.mute = false;
    odd.level = 0.1f;
    // This is the smallest positive float. It still differs from the default 0, so "pan" has to be
    // written and must survive the trip through decimal text.
    odd.pan = 1.4e-45f;
    odd.sendLevels = {0.f, 0.f, 0.f, 0.f};
    // With the four levels at zero the flag must turn false, or the copy read back, whose flag is
    // recomputed from its levels, might not compare equal.
    odd.recomputeHasSends();
    for (const auto& original : {plain, busySends(), odd})
    {
        const auto text = tao::json::to_string(busSendStorageToJson(original));
        Sends back = busySends();
        // The target starts with the opposite flag and with mute, solo, level and pan changed.
        // Reading the plain storage must therefore reset those four through their absent keys.
        back.supportsSends = !original.supportsSends;
        busSendStorageFromJson(parseJson(text), back);
        EXPECT_EQ(back, original) << text;
    }
}

TEST(BusSendPayload, CarriesOneBusAndStartsFromAFreshStorage)
{
    const BusSendPayload sent{5, -1, busySends()};
    const auto text = tao::json::to_string(busSendPayloadToJson(sent));
    EXPECT_EQ(parseJson(text).get_array().size(), 3u);
    BusSendPayload got{9, 9, Sends{}};
    busSendPayloadFromJson(parseJson(text), got);
    EXPECT_EQ(got, sent);

    // The target holds a busy storage at this point. An empty object read straight over it would
    // keep its routing, as in the absent-key test; here the result must equal a new storage.
    busSendPayloadFromJson(parseJson(R"([2, -1, {}])"), got);
    EXPECT_EQ(got, (BusSendPayload{2, -1, Sends{}})) << "a fresh storage: no sends supported";

    const auto before = got;
    EXPECT_EQ(errorOf([&] { busSendPayloadFromJson(parseJson(R"([2, {}])"), got); }),
              "array size mismatch for type std::tuple<int, int, klvn::engine::BusSendStorage> "
              "-- expected 3 received 2");
    EXPECT_EQ(errorOf([&] { busSendPayloadFromJson(parseJson(R"([2, -1, {"mute": 1}])"), got); }),
              "bad_variant_access");
    EXPECT_EQ(got, before);
}
} // namespace
