// The "config" and "names" objects of part documents and of messages 24, 25, 121 and 122.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "protocol/PayloadConversion.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json_records/StreamContext.h"

using namespace klvn;
using Configuration = engine::Part::PartConfiguration;
using Names = engine::Part::PartNames;
using tao::json::value;

namespace
{
Configuration busyConfiguration()
{
    Configuration c;
    c.mpeBendRange = 48;
    c.mpePitchSmoothing = 25;
    c.active = false;
    c.channel = 9;
    c.mute = true;
    c.solo = true;
    c.polyphonyLimit = 64;
    c.exclusiveGroupCount = 3;
    c.defaultKeyswitch = 36;
    c.route = 17;
    c.level = 0.5f;
    c.pan = -0.25f;
    c.transpose = -12;
    c.tuning = 0.125f;
    c.skipTuning = true;
    return c;
}

bool sameStreamed(const Configuration& a, const Configuration& b)
{
    return a.mpeBendRange == b.mpeBendRange && a.mpePitchSmoothing == b.mpePitchSmoothing &&
           a.active == b.active && a.channel == b.channel && a.mute == b.mute && a.solo == b.solo &&
           a.polyphonyLimit == b.polyphonyLimit && a.exclusiveGroupCount == b.exclusiveGroupCount &&
           a.defaultKeyswitch == b.defaultKeyswitch && a.route == b.route && a.level == b.level &&
           a.pan == b.pan && a.transpose == b.transpose && a.tuning == b.tuning &&
           a.skipTuning == b.skipTuning;
}

Configuration readConfig(const value& v, Configuration start = busyConfiguration())
{
    json::partConfigurationFromJson(v, start);
    return start;
}

Names namesWith(const std::string& name, const std::string& blurb)
{
    Names n;
    n.name.fill('\0');
    std::memcpy(n.name.data(), name.data(), std::min(name.size(), n.name.size() - 1));
    std::memcpy(n.blurb.data(), blurb.data(), std::min(blurb.size(), n.blurb.size() - 1));
    return n;
}
} // namespace

TEST(PartConfigurationJson, WritesEveryKeyButDefaultKeyswitchAndSkipTuning)
{
    Configuration c;
    c.active = true;
    EXPECT_EQ(tao::json::to_string(json::partConfigurationToJson(c)),
              R"({"a":true,"c":-1,"lv":1.0,"m":false,"mbr":24,"mps":0,"nexg":0,"pan":0.0,)"
              R"("pv":0,"rt":-1,"s":false,"tun":0.0,"xps":0})");
    const auto busy = json::partConfigurationToJson(busyConfiguration());
    EXPECT_EQ(busy.at("dks"), value(36));
    EXPECT_EQ(busy.at("f12"), value(true));
}

TEST(PartConfigurationJson, AbsentKeysTakeTheirStoredDefaults)
{
    const auto r = readConfig(value::object({}));
    Configuration expected;
    expected.active = true; // a stored part without "a" is active
    EXPECT_TRUE(sameStreamed(r, expected));
}

TEST(PartConfigurationJson, RoundTripsThroughTextAndMsgpack)
{
    const auto doc = json::partConfigurationToJson(busyConfiguration());
    EXPECT_TRUE(sameStreamed(readConfig(tao::json::from_string(tao::json::to_string(doc)), {}),
                             busyConfiguration()));
    EXPECT_TRUE(sameStreamed(
        readConfig(tao::json::msgpack::from_string(tao::json::msgpack::to_string(doc)), {}),
        busyConfiguration()));
}

TEST(PartConfigurationJson, PartReasonKeepsTheSlotsChannel)
{
    const value doc{{"c", 4}, {"pv", 8}};
    {
        const json::ScopedStreamReason reason(json::StreamReason::PART);
        const auto r = readConfig(doc);
        EXPECT_EQ(r.channel, 9);
        EXPECT_EQ(r.polyphonyLimit, 8);
    }
    for (const auto reason :
         {json::StreamReason::IN_PROCESS, json::StreamReason::MULTI, json::StreamReason::DAW})
    {
        const json::ScopedStreamReason scoped(reason);
        EXPECT_EQ(readConfig(doc).channel, 4);
    }
}

// Channel, keyswitch and route pick tables and buses on the audio thread; level, pan and tuning
// feed gains and pitches. A stale or hostile document must not carry values they cannot take.
TEST(PartConfigurationJson, OutOfRangeValuesReadAsTheirDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* key;
        value stored;
        std::int64_t channel, keyswitch, route;
    } cases[] = {
        {"c", 15, 15, -1, -1},       {"c", 16, -1, -1, -1},         {"c", -2, -1, -1, -1},
        {"c", 65536 + 3, 3, -1, -1}, {"dks", 127, -1, 127, -1},     {"dks", 128, -1, -1, -1},
        {"dks", -7, -1, -1, -1},     {"rt", 20, -1, -1, 20},        {"rt", 21, -1, -1, -1},
        {"rt", -2, -1, -1, -1},      {"rt", 65536 + 2, -1, -1, -1}, {"rt", 0, -1, -1, 0},
        {"rt", 3.7, -1, -1, 3},
    };
    for (const auto& c : cases)
    {
        const auto r = readConfig(value{{c.key, c.stored}});
        EXPECT_EQ(r.channel, c.channel) << c.key << " " << tao::json::to_string(c.stored);
        EXPECT_EQ(r.defaultKeyswitch, c.keyswitch)
            << c.key << " " << tao::json::to_string(c.stored);
        EXPECT_EQ(r.route, c.route) << c.key << " " << tao::json::to_string(c.stored);
    }

    const value floats{{"lv", nan}, {"pan", std::numeric_limits<double>::infinity()}, {"tun", nan}};
    const auto r =
        readConfig(tao::json::msgpack::from_string(tao::json::msgpack::to_string(floats)));
    EXPECT_EQ(r.level, 1.f);
    EXPECT_EQ(r.pan, 0.f);
    EXPECT_EQ(r.tuning, 0.f);
}

// Old engine states keep -2 and -3 as the omni flavour's channel marks until the engine reader
// has converted them; everywhere else they are out of range.
TEST(PartConfigurationJson, ChannelSentinelsSurviveOnlyInOldStreams)
{
    for (const int sentinel : {-2, -3})
    {
        {
            const json::ScopedVersionedRead v(0x20260520);
            EXPECT_EQ(readConfig(value{{"c", sentinel}}).channel, sentinel);
        }
        {
            const json::ScopedVersionedRead v(0x20260521);
            EXPECT_EQ(readConfig(value{{"c", sentinel}}).channel, -1);
        }
        EXPECT_EQ(readConfig(value{{"c", sentinel}}).channel, -1);
    }
    const json::ScopedVersionedRead v(0x20260520);
    EXPECT_EQ(readConfig(value{{"c", -4}}).channel, -1);
}

TEST(PartConfigurationJson, WrongKindsRaiseAndChangeNothing)
{
    const struct
    {
        value doc;
        bool numberError;
    } cases[] = {
        {value::array({}), false},       {value{{"a", 1}}, false},
        {value{{"f12", "true"}}, false}, {value{{"m", tao::json::null}}, false},
        {value{{"pv", "8"}}, true},      {value{{"lv", value::array({1})}}, true},
        {value{{"c", true}}, true},      {value{{"mbr", 12}, {"tun", tao::json::null}}, true},
    };
    for (const auto& c : cases)
    {
        auto r = busyConfiguration();
        if (c.numberError)
        {
            EXPECT_THROW(json::partConfigurationFromJson(c.doc, r), std::logic_error)
                << tao::json::to_string(c.doc);
        }
        else
        {
            EXPECT_THROW(json::partConfigurationFromJson(c.doc, r), std::bad_variant_access)
                << tao::json::to_string(c.doc);
        }
        EXPECT_TRUE(sameStreamed(r, busyConfiguration())) << tao::json::to_string(c.doc);
    }
}

TEST(PartNamesJson, WritesBothTextsAndReadsThemBack)
{
    const auto n = namesWith("Strings", "Long text");
    const auto doc = json::partNamesToJson(n);
    EXPECT_EQ(tao::json::to_string(doc), R"({"bl":"Long text","nm":"Strings"})");
    Names back;
    json::partNamesFromJson(tao::json::from_string(tao::json::to_string(doc)), back);
    EXPECT_EQ(json::fieldText(back.name), "Strings");
    EXPECT_EQ(json::fieldText(back.blurb), "Long text");
    EXPECT_EQ(json::fieldText(Names{}.name), "Default Part");
}

TEST(PartNamesJson, EmptyNameKeepsTheNameAndMissingTextClearsTheOther)
{
    const struct
    {
        const char* doc;
        const char* name;
        const char* blurb;
    } cases[] = {
        {R"({})", "Old", ""},
        {R"({"nm":""})", "Old", ""},
        {R"({"nm":"New"})", "New", ""},
        {R"({"bl":"B"})", "Old", "B"},
        {R"({"nm":"New","bl":"B"})", "New", "B"},
    };
    for (const auto& c : cases)
    {
        auto n = namesWith("Old", "Older text");
        json::partNamesFromJson(tao::json::from_string(c.doc), n);
        EXPECT_EQ(json::fieldText(n.name), c.name) << c.doc;
        EXPECT_EQ(json::fieldText(n.blurb), c.blurb) << c.doc;
    }
}

// Cuts must not split a character: the names are written to JSON text again, which must stay
// valid UTF-8 for the state to load.
TEST(PartNamesJson, LongTextsAreCutToTheirFieldsAtCharacterBoundaries)
{
    Names n;
    json::partNamesFromJson(value{{"nm", std::string(300, 'x')}, {"bl", std::string(3000, 'y')}},
                            n);
    EXPECT_EQ(json::fieldText(n.name), std::string(255, 'x'));
    EXPECT_EQ(json::fieldText(n.blurb), std::string(2047, 'y'));

    // 254 ASCII bytes, then a two-byte character that would end one byte past the field.
    json::partNamesFromJson(value{{"nm", std::string(254, 'a') + "\xC3\xA9" + "z"}}, n);
    EXPECT_EQ(json::fieldText(n.name), std::string(254, 'a'));
    // A three-byte character that fits exactly is kept.
    json::partNamesFromJson(value{{"nm", std::string(252, 'a') + "\xE2\x82\xAC" + "z"}}, n);
    EXPECT_EQ(json::fieldText(n.name), std::string(252, 'a') + "\xE2\x82\xAC");
    EXPECT_NO_THROW(tao::json::from_string(tao::json::to_string(json::partNamesToJson(n))));

    // Bytes that are no UTF-8 (a name taken from a file name, say) are written as U+FFFD.
    const auto bad = namesWith("ab\xFF"
                               "c",
                               "\xC3");
    EXPECT_EQ(json::partNamesToJson(bad).at("nm").get_string(), "ab\xEF\xBF\xBD"
                                                                "c");
    EXPECT_EQ(json::partNamesToJson(bad).at("bl").get_string(), "\xEF\xBF\xBD");
}

TEST(PartNamesJson, WrongKindsRaiseAndChangeNothing)
{
    for (const auto& doc :
         {value::array({}), value{{"nm", 5}}, value{{"nm", "ok"}, {"bl", tao::json::null}}})
    {
        auto n = namesWith("Old", "Older text");
        EXPECT_ANY_THROW(json::partNamesFromJson(doc, n)) << tao::json::to_string(doc);
        EXPECT_EQ(json::fieldText(n.name), "Old");
        EXPECT_EQ(json::fieldText(n.blurb), "Older text");
    }
    Names n;
    try
    {
        json::partNamesFromJson(value{{"bl", 5}}, n);
        ADD_FAILURE() << "a number was read as text";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "invalid json type 'signed' for conversion to std::string");
    }
}

TEST(PartConfigurationJson, MessagePayloadsArePartIndexAndRecord)
{
    using messaging::client::EngineToClientMessageId;
    using ConfigPayload =
        messaging::client::EngineToClientPayload_t<EngineToClientMessageId::partConfiguration>;
    using NamesPayload =
        messaging::client::EngineToClientPayload_t<EngineToClientMessageId::partNames>;

    const auto config = messaging::client::payloadToJson(ConfigPayload{3, busyConfiguration()});
    ASSERT_EQ(config.get_array().size(), 2u);
    EXPECT_EQ(config.get_array()[0], value(3));
    EXPECT_EQ(config.get_array()[1], json::partConfigurationToJson(busyConfiguration()));
    const auto back = messaging::client::payloadFromJson<ConfigPayload>(config);
    EXPECT_EQ(back.first, 3);
    EXPECT_TRUE(sameStreamed(back.second, busyConfiguration()));

    const auto names = messaging::client::payloadToJson(NamesPayload{15, namesWith("Pad", "")});
    EXPECT_EQ(tao::json::to_string(names), R"([15,{"bl":"","nm":"Pad"}])");
    EXPECT_THROW(messaging::client::payloadFromJson<NamesPayload>(value::array({15})),
                 std::runtime_error);
}
