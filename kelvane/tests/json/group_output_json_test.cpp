// The group's "outputInfo" object and the payload of message 18.
#include <gtest/gtest.h>

#include <functional>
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
#include "json/GroupOutputJson.h"
#include "json_records/StreamContext.h"

using namespace klvn;
using GroupOutput = engine::Group::GroupOutputInfo;
using messaging::client::payloadFromJson;
using messaging::client::payloadToJson;
using tao::json::value;

namespace
{
// Ties the members by reference instead of copying them, so one EXPECT_EQ compares whole records.
// The record must outlive the tuple: a temporary passed in the same expression does, but a tuple
// stored from one would dangle. A member left out here goes unchecked in the tests that compare
// whole records.
auto groupOutputMembers(const GroupOutput& o)
{
    return std::tie(o.amplitude, o.pan, o.velocitySensitivity, o.tuning, o.muted, o.soloed,
                    o.oversample, o.procRouting, o.prCon, o.routeTo, o.buCon, o.hasPolyLimit,
                    o.polyLimit, o.pbUp, o.pbDown, o.midiChannel, o.glideTime, o.glideRateMode,
                    o.glideFrom, o.playMode, o.notePriority, o.exclusiveGroup);
}

// The record most reads start from. Its values have to differ from what a read should produce, or
// a member that was kept could not be told from one that was reset: amplitude is 0.5 where the
// default is 1, pbDown -7 where it is -2, glideFrom 1 where it is 0.
GroupOutput busyGroupOutput()
{
    GroupOutput o;
    o.amplitude = 0.5f;
    o.pan = 0.25f;
    o.velocitySensitivity = 0.125f;
    o.tuning = -3.f;
    o.muted = true;
    o.soloed = true;
    o.oversample = 0;
    o.procRouting = 3;
    o.prCon = false;
    o.routeTo = 20;
    o.buCon = false;
    o.hasPolyLimit = true;
    o.polyLimit = 8;
    o.pbUp = 12.f;
    o.pbDown = -7.f;
    o.midiChannel = 4;
    o.glideTime = 0.3f;
    o.glideRateMode = 1;
    o.glideFrom = 1;
    o.playMode = 3;
    o.notePriority = 2;
    o.exclusiveGroup = 5;
    return o;
}

// Takes the starting record by value and reads over it, so the result shows which members the
// document set, which fell back to a default and which stayed as they were. When the read throws,
// the copy is lost with it.
GroupOutput readGroupOutput(const value& v, GroupOutput start = busyGroupOutput())
{
    json::groupOutputInfoFromJson(v, start);
    return start;
}

value writtenGroupOutput(const GroupOutput& o)
{
    value v;
    json::groupOutputInfoToJson(o, v);
    return v;
}

// Puts a read under a stream version for as long as the object lives, or under none when the
// optional is empty. It must be a named local that is still alive when the reader is called.
struct Versioned
{
    explicit Versioned(std::optional<uint64_t> version)
    {
        // Version 0 counts as given: an absent "glf" reads as 1 under version 0 but as 0 without a
        // version.
        if (version)
            read.emplace(*version);
    }
    std::optional<json::ScopedVersionedRead> read;
};
} // namespace

TEST(GroupOutputJson, WritesEveryKeyButSoloedAndReadsItBack)
{
    const auto v = writtenGroupOutput(GroupOutput{});
    // The 22 members in groupOutputMembers less soloed, which is written only when it is set.
    EXPECT_EQ(v.get_object().size(), 21u);
    EXPECT_EQ(v.find("soloed"), nullptr);
    EXPECT_EQ(v.at("osm"), (value{{"e", "on"}}));
    EXPECT_EQ(v.at("procRouting"), (value{{"e", "procRoute_linear"}}));
    EXPECT_EQ(v.at("pm"), (value{{"e", "p"}}));
    EXPECT_EQ(v.at("np"), (value{{"e", "lat"}}));
    EXPECT_EQ(v.at("grm"), (value{{"e", "time"}}));
    EXPECT_EQ(v.at("glf"), (value{{"e", "g"}}));
    EXPECT_EQ(v.at("pbd"), -2.0);
    // The read starts from the busy record, so a default that was not written and not reset either
    // would come back as the busy value.
    EXPECT_EQ(groupOutputMembers(readGroupOutput(v)), groupOutputMembers(GroupOutput{}));

    const auto busy = writtenGroupOutput(busyGroupOutput());
    EXPECT_EQ(busy.at("soloed"), true);
    EXPECT_EQ(busy.at("osm"), (value{{"e", "off"}}));
    EXPECT_EQ(busy.at("pm"), (value{{"e", "pn"}}));

    const auto [present, back] =
        payloadFromJson<std::pair<bool, GroupOutput>>(tao::json::msgpack::from_string(
            tao::json::msgpack::to_string(payloadToJson(std::make_pair(true, busyGroupOutput())))));
    EXPECT_TRUE(present);
    EXPECT_EQ(groupOutputMembers(back), groupOutputMembers(busyGroupOutput()));
}

TEST(GroupOutputJson, ValuesOutsideTheEnumerationsAreWrittenAsTheirFallback)
{
    auto o = GroupOutput{};
    o.oversample = 9;
    o.procRouting = -1;
    // One above 3, which is still written as "pn".
    o.playMode = 4;
    o.notePriority = -3;
    const auto v = writtenGroupOutput(o);
    EXPECT_EQ(v.at("osm"), (value{{"e", "on"}}));
    EXPECT_EQ(v.at("procRouting"), (value{{"e", "procRoute_linear"}}));
    EXPECT_EQ(v.at("pm"), (value{{"e", "p"}}));
    EXPECT_EQ(v.at("np"), (value{{"e", "lat"}}));
}

TEST(GroupOutputJson, AbsentKeysGiveDefaultsOrKeepTheRecord)
{
    auto expected = GroupOutput{};
    const auto busy = busyGroupOutput();
    // Kept when absent.
    expected.amplitude = busy.amplitude;
    expected.pan = busy.pan;
    expected.velocitySensitivity = busy.velocitySensitivity;
    expected.muted = busy.muted;
    expected.procRouting = busy.procRouting;
    expected.hasPolyLimit = busy.hasPolyLimit;
    expected.polyLimit = busy.polyLimit;
    expected.glideRateMode = busy.glideRateMode;
    // An empty object read over the busy record: amplitude stays 0.5, while tuning goes from -3 to
    // 0 and playMode from 3 to 0.
    EXPECT_EQ(groupOutputMembers(readGroupOutput(tao::json::empty_object)),
              groupOutputMembers(expected));
}

TEST(GroupOutputJson, EnumerationNames)
{
    struct Case
    {
        value doc;
        std::optional<uint64_t> version;
        std::function<int32_t(const GroupOutput&)> member;
        int32_t expected;
    };
    // The braces widen the narrower member to the common return type and would not compile if that
    // could lose a value.
    const auto osm = [](const GroupOutput& o) { return int32_t{o.oversample}; };
    const auto routing = [](const GroupOutput& o) { return int32_t{o.procRouting}; };
    const auto pm = [](const GroupOutput& o) { return o.playMode; };
    const auto np = [](const GroupOutput& o) { return o.notePriority; };
    const auto grm = [](const GroupOutput& o) { return o.glideRateMode; };
    // A key that is present with a name the reader does not take gives a fallback, unlike an
    // absent key: "grm" ends as 0 though the record starts with 1. Each version pair sits on a
    // boundary: the long type name is read for "grm" at 0x20240803 and no longer at 0x20240804.
    const Case cases[] = {
        {{{"oversample", false}}, {}, osm, 1},
        {{{"oversample", true}}, {}, osm, 2},
        {{{"osm", {{"e", "auto"}}}, {"oversample", false}}, {}, osm, 1},
        {{{"osm", {{"e", "twice"}}}}, {}, osm, 2},
        {{{"procRouting", {{"e", "procRoete_par2"}}}}, {}, routing, 4},
        {{{"procRouting", {{"e", "sideways"}}}}, {}, routing, 0},
        {{{"pm", {{"e", "l"}}}, {"np", {{"e", "hi"}}}}, {}, pm, 2},
        {{{"pm", {{"engine::Group::PlayMode", "m"}}}}, 0x20260308, pm, 0},
        {{{"np", {{"e", "lo"}}}}, 0x20260308, np, 2},
        // Streams this old kept the play mode in "vpm", so the legacy key is shown on "grm".
        {{{"grm", {{"engine::Group::GlideRateMode", "rate"}}}}, 0x20240803, grm, 1},
        {{{"grm", {{"engine::Group::GlideRateMode", "rate"}}}}, 0x20240804, grm, 0},
        {{{"grm", {{"e", "rate"}}}}, 0x20240803, grm, 0},
    };
    for (const auto& c : cases)
    {
        Versioned v(c.version);
        EXPECT_EQ(c.member(readGroupOutput(c.doc)), c.expected) << tao::json::to_string(c.doc);
    }
}

TEST(GroupOutputJson, OlderStreamRules)
{
    struct Case
    {
        value doc;
        std::optional<uint64_t> version;
        float pbDown;
        int32_t glideFrom;
    };
    // Up to 0x20261013 "pbd" is read with its sign turned, so 3 becomes -3, but an absent key
    // still gives -2. Up to 0x20261003 an absent "glf" means 1, and a "glf" that is present wins
    // over that rule.
    const Case cases[] = {
        {{{"pbd", 3}}, 0x20261013, -3.f, 0},
        {tao::json::empty_object, 0x20261013, -2.f, 0},
        {{{"pbd", 3}}, 0x20261014, 3.f, 0},
        {{{"pbd", 3}}, {}, 3.f, 0},
        {tao::json::empty_object, 0x20261003, -2.f, 1},
        {tao::json::empty_object, 0, -2.f, 1},
        {tao::json::empty_object, 0x20261004, -2.f, 0},
        {{{"glf", {{"e", "g"}}}}, 0x20261003, -2.f, 0},
    };
    for (const auto& c : cases)
    {
        // Made anew for each case, so that one without a version is not read under the version of
        // the case before.
        Versioned v(c.version);
        const auto o = readGroupOutput(c.doc);
        EXPECT_EQ(o.pbDown, c.pbDown)
            << tao::json::to_string(c.doc) << " " << c.version.value_or(~0ull);
        EXPECT_EQ(o.glideFrom, c.glideFrom)
            << tao::json::to_string(c.doc) << " " << c.version.value_or(~0ull);
    }
}

TEST(GroupOutputJson, RetiredPlayModeTexts)
{
    struct Case
    {
        std::string vpm, vpf;
        uint64_t version;
        int32_t playMode, notePriority;
    };
    // Up to 0x20260307 the two old texts win over "pm" and "np". With "m", "|ml|" gives play mode
    // 2 instead of 1, "|rl|" gives priority 2, and "|rh|" gives 1 even beside "|rl|". A flag
    // without its closing bar does not count, and "p" ignores the flags. From 0x20260308 "pn" and
    // "hi" are read instead, giving 3 and 1.
    const Case cases[] = {
        {"m", "|ml||rl|", 0x20260307, 2, 2}, {"m", "|rh||rl|", 0x20260307, 1, 1},
        {"m", "|ml", 0x20260307, 1, 0},      {"p", "|ml||rh|", 0x20260307, 0, 0},
        {"m", "|ml||rl|", 0x20260308, 3, 1},
    };
    for (const auto& c : cases)
    {
        json::ScopedVersionedRead v(c.version);
        const auto o = readGroupOutput(
            {{"vpm", c.vpm}, {"vpf", c.vpf}, {"pm", {{"e", "pn"}}}, {"np", {{"e", "hi"}}}});
        EXPECT_EQ(o.playMode, c.playMode) << c.vpm << " " << c.vpf << " " << c.version;
        EXPECT_EQ(o.notePriority, c.notePriority) << c.vpm << " " << c.vpf << " " << c.version;
    }
    // Without the old texts such a stream gives 0 for both, not the 3 and 2 the record started
    // with.
    json::ScopedVersionedRead v(0x20260307);
    const auto o = readGroupOutput(tao::json::empty_object);
    EXPECT_EQ(o.playMode, 0);
    EXPECT_EQ(o.notePriority, 0);
}

TEST(GroupOutputJson, DestinationOutsideTheBusesGoesThroughThePart)
{
    // 20 and 21 are taken and 22 is the first one too high. 65536 + 3 would wrap to 3 in 16 bits,
    // so the range has to be checked before the number is narrowed.
    const std::pair<value, int16_t> cases[] = {
        {{{"routeTo", 20}}, 20}, {{{"routeTo", 21}}, 21},        {{{"routeTo", -2}}, -2},
        {{{"routeTo", 22}}, -1}, {{{"routeTo", 65536 + 3}}, -1}, {{{"routeTo", -40}}, -1},
    };
    for (const auto& [doc, expected] : cases)
        EXPECT_EQ(readGroupOutput(doc).routeTo, expected) << tao::json::to_string(doc);
}

TEST(GroupOutputJson, FailedReadsLeaveTheRecordAsItWas)
{
    // Four of the documents also carry a readable amplitude, so a reader that stored members as it
    // went could leave 0.1 in place of 0.5.
    const value cases[] = {
        value::array({}),
        {{"amplitude", 0.1}, {"muted", 0}},
        {{"amplitude", 0.1}, {"osm", "on"}},
        {{"amplitude", 0.1}, {"pl", "many"}},
        {{"amplitude", 0.1}, {"vpm", 1}},
    };
    for (const auto& doc : cases)
    {
        auto o = busyGroupOutput();
        // "vpm" is looked at only up to this version, so the last document would not fail under a
        // newer one.
        json::ScopedVersionedRead v(0x20260307);
        // Calls the reader directly because the record has to be inspected after the throw.
        EXPECT_ANY_THROW(json::groupOutputInfoFromJson(doc, o)) << tao::json::to_string(doc);
        EXPECT_EQ(groupOutputMembers(o), groupOutputMembers(busyGroupOutput()))
            << tao::json::to_string(doc);
    }
    try
    {
        (void)payloadFromJson<std::pair<bool, GroupOutput>>(value::array({true}));
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "array size mismatch for type "
                               "std::pair<bool, klvn::voice::GroupContext::GroupOutputInfo> "
                               "-- expected 2 received 1");
    }
}

TEST(GroupOutputJson, NonFiniteNumbersReadAsDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A non-finite number counts as present but unusable: amplitude becomes 1, where an absent key
    // would have kept 0.5, as pan keeps its value here.
    const auto o = readGroupOutput({{"amplitude", nan}, {"tn", inf}, {"pbd", -inf}, {"glt", nan}});
    EXPECT_EQ(o.amplitude, 1.f);
    EXPECT_EQ(o.tuning, 0.f);
    EXPECT_EQ(o.pbDown, -2.f);
    EXPECT_EQ(o.glideTime, 0.f);
    EXPECT_EQ(o.pan, busyGroupOutput().pan);
}
