// The zone's "mappingData" and "outputInfo" objects and the payloads of messages 6 and 17.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "protocol/PayloadConversion.h"
#include "json_records/StreamContext.h"
#include "json/ZoneMappingJson.h"
#include "json_records/ZoneOutputJson.h"

using namespace klvn;
using Mapping = engine::Zone::ZoneMappingData;
using Output = engine::Zone::ZoneOutputInfo;
using messaging::client::payloadFromJson;
using messaging::client::payloadToJson;
using tao::json::value;

namespace
{
auto members(const Mapping& m)
{
    return std::tie(m.rootKey, m.keyboardRange, m.velocityRange, m.pbDown, m.pbUp, m.pbGrp,
                    m.velocitySens, m.amplitude, m.pan, m.pitchOffset, m.tracking);
}

auto members(const Output& o)
{
    return std::tie(o.amplitude, o.pan, o.muted, o.procRouting, o.procRoutingConsistent, o.routeTo,
                    o.busRoutingConsistent);
}

Mapping busyMapping()
{
    Mapping m;
    m.rootKey = 48;
    m.keyboardRange = {10, 70, 3, 4};
    m.velocityRange = {5, 100, 6, 7};
    m.pbDown = -7.f;
    m.pbUp = 5.f;
    m.pbGrp = false;
    m.velocitySens = 0.25f;
    m.amplitude = -3.5f;
    m.pan = 0.125f;
    m.pitchOffset = 1.5f;
    m.tracking = 0.75f;
    return m;
}

Output busyOutput()
{
    Output o;
    o.amplitude = 0.25f;
    o.pan = -0.5f;
    o.muted = true;
    o.procRouting = 5;
    o.procRoutingConsistent = false;
    o.routeTo = 17;
    o.busRoutingConsistent = false;
    return o;
}

Mapping readMapping(const value& v, Mapping start = busyMapping())
{
    json::zoneMappingDataFromJson(v, start);
    return start;
}

Output readOutput(const value& v, Output start = busyOutput())
{
    json::zoneOutputInfoFromJson(v, start);
    return start;
}

// Encodes like a message does, so the reader sees the number kinds msgpack produces.
template <typename T> T throughMsgpack(const T& payload)
{
    return payloadFromJson<T>(
        tao::json::msgpack::from_string(tao::json::msgpack::to_string(payloadToJson(payload))));
}
} // namespace

TEST(ZoneMappingJson, WritesEveryKeyAndReadsItBackThroughTheMessage)
{
    value v;
    json::zoneMappingDataToJson(v, busyMapping());
    EXPECT_EQ(v.get_object().size(), 11u);
    EXPECT_EQ(v.at("keyR"), (value{{"ks", 10}, {"ke", 70}, {"fs", 3}, {"fe", 4}}));
    EXPECT_EQ(v.at("velR"), (value{{"vs", 5}, {"ve", 100}, {"fs", 6}, {"fe", 7}}));

    const auto [present, back] = throughMsgpack(std::make_tuple(true, busyMapping()));
    EXPECT_TRUE(present);
    EXPECT_EQ(members(back), members(busyMapping()));
}

TEST(ZoneMappingJson, AbsentKeysGiveDefaultsOrKeepTheRecord)
{
    const auto m = readMapping(tao::json::empty_object);
    auto expected = busyMapping();
    expected.rootKey = 60;
    expected.pbDown = -2.f;
    expected.pbUp = 2.f;
    expected.pbGrp = true;
    expected.velocitySens = 1.f;
    EXPECT_EQ(members(m), members(expected));
}

TEST(ZoneMappingJson, RootKeyIsLimitedToTheKeyboard)
{
    const std::pair<value, int16_t> cases[] = {{200, 127}, {-5, 0}, {64.7, 64}, {70000, 127}};
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(readMapping({{"rootKey", stored}}).rootKey, expected)
            << tao::json::to_string(stored);
}

TEST(ZoneMappingJson, RangesTakeShortKeysFirstThenLongKeys)
{
    auto m = readMapping({{"keyboardRange", {{"keyStart", 20}, {"keyEnd", 30}}}});
    EXPECT_EQ(m.keyboardRange, (engine::KeyboardRange{20, 30, 3, 4})) << "fades kept";

    m = readMapping({{"keyR", {{"ks", 1}, {"keyStart", 2}}}, {"keyboardRange", {{"ke", 99}}}});
    EXPECT_EQ(m.keyboardRange, (engine::KeyboardRange{1, 70, 3, 4}));

    m = readMapping({{"velocityRange", {{"velStart", 9}, {"fadeEnd", 1}}}});
    EXPECT_EQ(m.velocityRange, (engine::VelocityRange{9, 100, 6, 1}));
}

TEST(ZoneMappingJson, OlderStreamsStoredPitchBendAsMagnitudes)
{
    struct Case
    {
        std::optional<uint64_t> version;
        float down, up;
        bool group;
    };
    const Case cases[] = {{0x20261013, -1.f, 12.f, false},
                          {0, -1.f, 12.f, false},
                          {0x20261014, -2.f, 12.f, true},
                          {std::nullopt, -2.f, 12.f, true}};
    for (const auto& c : cases)
    {
        std::optional<json::ScopedVersionedRead> read;
        if (c.version)
            read.emplace(*c.version);
        const auto m = readMapping({{"pbUp", 12}});
        EXPECT_EQ(m.pbDown, c.down) << c.version.value_or(~0ull);
        EXPECT_EQ(m.pbUp, c.up);
        EXPECT_EQ(m.pbGrp, c.group);
    }
}

TEST(ZoneMappingJson, OldestStreamsStoredTheLevelAsLinearGain)
{
    struct Case
    {
        uint64_t version;
        value stored;
        float expected;
    };
    const Case cases[] = {{0x20240603, 0.5, -6.0206f},
                          {0x20240603, 1000.0, 36.f},
                          {0x20240603, 0.0, -36.f},
                          {0x20240603, -2.0, -36.f},
                          {0x20240604, 0.5, 0.5f}};
    for (const auto& c : cases)
    {
        json::ScopedVersionedRead read(c.version);
        EXPECT_NEAR(readMapping({{"amplitude", c.stored}}).amplitude, c.expected, 1e-4)
            << c.version << " " << tao::json::to_string(c.stored);
    }
    // Nothing stored, nothing converted: the zone keeps its level instead of turning silent.
    json::ScopedVersionedRead read(0x20240603);
    EXPECT_EQ(readMapping(tao::json::empty_object).amplitude, busyMapping().amplitude);
}

TEST(ZoneMappingJson, FailedReadsLeaveTheRecordAsItWas)
{
    const std::pair<value, std::string> cases[] = {
        {value::array({}), "bad_variant_access"},
        {{{"rootKey", 1}, {"pbGrp", 1}}, "bad_variant_access"},
        {{{"rootKey", 1}, {"keyR", 5}}, "bad_variant_access"},
        {{{"rootKey", 1}, {"velR", {{"vs", 1}, {"fe", "x"}}}}, "invalid json type 'string'"},
        {{{"rootKey", 1}, {"tracking", tao::json::null}}, "invalid json type 'null'"},
    };
    for (const auto& [doc, error] : cases)
    {
        auto m = busyMapping();
        try
        {
            json::zoneMappingDataFromJson(doc, m);
            ADD_FAILURE() << "no error for " << tao::json::to_string(doc);
        }
        catch (const std::bad_variant_access&)
        {
            EXPECT_EQ(error, "bad_variant_access");
        }
        catch (const std::logic_error& e)
        {
            EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
        }
        EXPECT_EQ(members(m), members(busyMapping())) << tao::json::to_string(doc);
    }
}

TEST(ZoneMappingJson, MessageSixChecksItsSize)
{
    using Payload = std::tuple<bool, Mapping>;
    try
    {
        (void)payloadFromJson<Payload>(value::array({true}));
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "array size mismatch for type "
                               "std::tuple<bool, klvn::engine::ZoneMappingData> "
                               "-- expected 2 received 1");
    }
    EXPECT_THROW((void)payloadFromJson<Payload>(value::array({1, value::object({})})),
                 std::bad_variant_access);
}

TEST(ZoneOutputJson, WritesDefaultsSparingly)
{
    value v;
    json::zoneOutputInfoToJson(v, Output{});
    EXPECT_EQ(v, (value{{"amp", 1.0}, {"pan", 0.0}, {"to", -1}}));

    json::zoneOutputInfoToJson(v, busyOutput());
    EXPECT_EQ(v, (value{{"amp", 0.25},
                        {"pan", -0.5},
                        {"to", 17},
                        {"prc", false},
                        {"brc", false},
                        {"prt", {{"e", "procRoute_par3"}}},
                        {"muted", true}}));

    auto odd = Output{};
    odd.procRouting = 7;
    json::zoneOutputInfoToJson(v, odd);
    EXPECT_EQ(v.at("prt"), (value{{"e", "procRoute_linear"}}));

    const auto [present, back] = throughMsgpack(std::make_pair(false, busyOutput()));
    EXPECT_FALSE(present);
    EXPECT_EQ(members(back), members(busyOutput()));
}

TEST(ZoneOutputJson, AbsentKeysGiveDefaultsOrKeepTheRecord)
{
    const auto o = readOutput({{"amp", 0.5}});
    auto expected = Output{};
    expected.amplitude = 0.5f;
    expected.pan = busyOutput().pan;
    EXPECT_EQ(members(o), members(expected));
    EXPECT_EQ(readOutput({{"amplitude", 0.125}}).amplitude, 0.125f);
    EXPECT_EQ(readOutput({{"amp", 0.5}, {"amplitude", 0.125}}).amplitude, 0.5f);
}

TEST(ZoneOutputJson, DestinationOutsideTheBusesGoesThroughTheGroup)
{
    const std::pair<value, int16_t> cases[] = {
        {{{"to", 21}}, 21},        {{{"to", 22}}, -1},    {{{"to", -2}}, -2},
        {{{"to", -3}}, -1},        {{{"routeTo", 5}}, 5}, {{{"to", 3}, {"routeTo", 5}}, 3},
        {{{"to", 65536 + 3}}, -1}, {{{"to", 4.9}}, 4},
    };
    for (const auto& [doc, expected] : cases)
        EXPECT_EQ(readOutput(doc).routeTo, expected) << tao::json::to_string(doc);
}

TEST(ZoneOutputJson, ProcessorRoutingNames)
{
    struct Case
    {
        value stored;
        std::optional<uint64_t> version;
        int16_t expected;
    };
    const Case cases[] = {
        {{{"prt", {{"e", "procRoute_bypass"}}}}, {}, 6},
        {{{"prt", {{"e", "procRoete_par2"}}}}, {}, 4},
        {{{"prt", {{"e", "nonsense"}}}}, {}, 0},
        {{{"prt", tao::json::empty_object}}, {}, 0},
        {{{"procRouting", {{"e", "procRoute_ser3"}}}}, {}, 2},
        {{{"prt", {{"engine::Zone::ProcRoutingPath", "procRoute_ser2"}}}}, 0x20240803, 1},
        {{{"prt", {{"engine::Zone::ProcRoutingPath", "procRoute_ser2"}}}}, 0x20240804, 0},
        {{{"prt", {{"engine::Zone::ProcRoutingPath", "procRoute_ser2"}}}}, {}, 0},
    };
    for (const auto& c : cases)
    {
        std::optional<json::ScopedVersionedRead> read;
        if (c.version)
            read.emplace(*c.version);
        EXPECT_EQ(readOutput(c.stored).procRouting, c.expected) << tao::json::to_string(c.stored);
    }
}

TEST(ZoneOutputJson, FailedReadsLeaveTheRecordAsItWas)
{
    const value cases[] = {
        tao::json::null,
        {{"amp", 0.5}, {"prt", "procRoute_ser2"}},
        {{"amp", 0.5}, {"muted", 1}},
        {{"amp", 0.5}, {"to", "3"}},
        {{"amp", 0.5}, {"prt", {{"e", 3}}}},
    };
    for (const auto& doc : cases)
    {
        auto o = busyOutput();
        EXPECT_ANY_THROW(json::zoneOutputInfoFromJson(doc, o)) << tao::json::to_string(doc);
        EXPECT_EQ(members(o), members(busyOutput())) << tao::json::to_string(doc);
    }
    EXPECT_THROW(readOutput({{"prt", "procRoute_ser2"}}), std::bad_variant_access);
}

TEST(ZoneMappingAndOutputJson, NonFiniteLevelsReadAsDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto m =
        readMapping({{"amplitude", nan}, {"pan", inf}, {"pbUp", -inf}, {"tracking", nan}});
    EXPECT_EQ(m.amplitude, 0.f);
    EXPECT_EQ(m.pan, 0.f);
    EXPECT_EQ(m.pbUp, 2.f);
    EXPECT_EQ(m.tracking, 1.f);
    EXPECT_EQ(m.pitchOffset, busyMapping().pitchOffset);
    {
        json::ScopedVersionedRead read(0x20240603);
        EXPECT_EQ(readMapping({{"amplitude", nan}}).amplitude, -36.f);
    }
    const auto o = readOutput({{"amp", nan}, {"pan", inf}});
    EXPECT_EQ(o.amplitude, 1.f);
    EXPECT_EQ(o.pan, 0.f);
}
