// Routing rows and tables of the voice and group matrices, and a row's extra payload.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json/RoutingTableJson.h"
#include "json_records/StreamContext.h"

namespace
{
using namespace klvn::json;
using klvn::modulation::GroupRoutingTable;
using klvn::modulation::shared::fourCharCode;
using klvn::modulation::shared::RoutingExtraPayload;
using klvn::modulation::shared::SourceIdentifier;
using klvn::modulation::shared::TargetIdentifier;
using klvn::voice::modulation::VoiceRoutingTable;
using tao::json::value;

// Packs four characters into one number with the first in the highest byte, so "unip" is
// 0x756E6970, or 1970170224 as it appears in the JSON below. Shorter codes are padded with blanks,
// as in "mix " and "x3  ".
constexpr uint32_t code(const char* c)
{
    return fourCharCode(c);
}

// Parses the text and reads it over a default voice row. An exception from the reader passes
// through to the test.
VoiceRouting zoneRow(const std::string& json)
{
    VoiceRouting r;
    routingFromJson(tao::json::from_string(json), r);
    return r;
}

// The row type selects the overload. Voice and group rows need separate helpers because their
// readers differ: each has its own row-depth code, and only voice rows get the tune rescaling.
GroupRouting groupRow(const std::string& json)
{
    GroupRouting r;
    routingFromJson(tao::json::from_string(json), r);
    return r;
}

/// A row with every member away from its default, and an extra payload.
template <typename Row> Row busyRow()
{
    // It serves two purposes: as the source of a round trip it reveals a member that is not
    // written, and as the destination of a read it reveals one that is not reset.
    Row r;
    r.active = false;
    r.source = SourceIdentifier{code("zlfo"), code("outp"), 2};
    r.sourceVia = SourceIdentifier{code("zmac"), code("mcro"), 15};
    r.target = TargetIdentifier{code("proc"), code("mix "), 3};
    r.curve = code("x3  ");
    r.sourceLagMS = -40;
    r.sourceViaLagMS = 1200;
    r.sourceLagExp = false;
    r.sourceViaLagExp = false;
    r.applicationMode = 1;
    r.depth = -0.3f;
    RoutingExtraPayload p;
    p.selC = true;
    p.targetMetadata = p.targetMetadata.withName("Mix").asPercent();
    p.targetBaseValue = 0.75f;
    // One flag is switched on and the other off, because `mc` is the target flag that defaults to
    // true.
    p.targetFS.ts = true;
    p.targetFS.mc = false;
    r.extraPayload = p;
    return r;
}

TEST(RoutingTableJson, FreshTableWritesEighteenEmptyRowsAndReadsBackDefault)
{
    // The first row is part of the opening text, so the loop adds the other seventeen.
    std::string expected = R"({"routes":[{})";
    for (int i = 1; i < 18; ++i)
        expected += ",{}";
    expected += "]}";
    EXPECT_EQ(tao::json::to_string(routingTableToJson(VoiceRoutingTable{})), expected);
    EXPECT_EQ(tao::json::to_string(routingTableToJson(GroupRoutingTable{})), expected);

    VoiceRoutingTable t;
    // Without this change the comparison would also pass if the reader skipped empty rows; now row
    // 4 has to be put back to its default.
    t.routes[4].depth = 0.5f;
    routingTableFromJson(tao::json::from_string(expected), t);
    EXPECT_EQ(t, VoiceRoutingTable{});
}

TEST(RoutingTableJson, NonEmptyRowsAreWrittenInFull)
{
    // A single changed member is enough for the whole row to be written, with null for endpoints
    // that are not set.
    VoiceRouting inactive;
    inactive.active = false;
    // The closing brace is missing on purpose: it is added at the comparison. This text is the
    // form without "extraPayload", which a PART stream leaves out altogether and does not write as
    // null.
    const char* full = R"({"active":false,"appm":0,"curve":null,"depth":0.0,"source":null,)"
                       R"("sourceVia":null,"srVLE":true,"srVLMS":0,"srcLE":true,"srcLMS":0,)"
                       R"("target":null)";
    // Key order of the value model is sorted, so "extraPayload" comes after "depth".
    EXPECT_EQ(tao::json::to_string(routingToJson(inactive)),
              R"({"active":false,"appm":0,"curve":null,"depth":0.0,"extraPayload":null,)"
              R"("source":null,"sourceVia":null,"srVLE":true,"srVLMS":0,"srcLE":true,)"
              R"("srcLMS":0,"target":null})");
    {
        // The inner block ends the stream reason. If it lasted longer, the row written below would
        // lack its twelfth key.
        ScopedStreamReason part(StreamReason::PART);
        EXPECT_EQ(tao::json::to_string(routingToJson(inactive)), full + std::string("}"));
    }

    // Settings made before any endpoint is picked are not lost on a save.
    VoiceRouting lagOnly;
    lagOnly.sourceLagExp = false;
    lagOnly.sourceViaLagMS = 30;
    lagOnly.applicationMode = 1;
    const auto v = routingToJson(lagOnly);
    EXPECT_EQ(v.get_object().size(), 12u);
    VoiceRouting back;
    routingFromJson(v, back);
    EXPECT_EQ(back, lagOnly);
}

TEST(RoutingTableJson, ExtraPayloadTravelsOnlyInProcess)
{
    // No stream reason is set here, and that counts as an in-process stream, the only kind in this
    // test that carries the payload.
    const auto row = busyRow<VoiceRouting>();
    VoiceRouting back;
    routingFromJson(routingToJson(row), back);
    EXPECT_EQ(back, row) << "in process every member survives";

    for (const auto reason : {StreamReason::MULTI, StreamReason::PART, StreamReason::DAW})
    {
        ScopedStreamReason scope(reason);
        const auto v = routingToJson(row);
        EXPECT_EQ(v.find("extraPayload"), nullptr);
        // On the first pass `back` still holds the payload from the in-process read, so equality
        // also proves that a document without the key clears it.
        routingFromJson(v, back);
        auto expected = row;
        expected.extraPayload.reset();
        EXPECT_EQ(back, expected);
    }

    // A row that only carries an extra payload is not empty.
    VoiceRouting onlyPayload;
    // What counts is that a payload is present, not what it holds: this one is all defaults and
    // the row is still written.
    onlyPayload.extraPayload = RoutingExtraPayload{};
    EXPECT_NE(routingToJson(onlyPayload).find("extraPayload"), nullptr);
}

TEST(RoutingTableJson, RowReaderStartsFromTheDefaultRow)
{
    const VoiceRouting dflt;
    EXPECT_EQ(zoneRow("{}"), dflt);
    // Null means the same as an absent key for these four. That is not general: a null "appm" is
    // refused in the next test.
    EXPECT_EQ(zoneRow(R"({"source":null,"target":null,"curve":null,"extraPayload":null})"), dflt);

    // An empty object is not null: the target below exists and has all three parts at 0. Only null
    // or a missing key leaves an endpoint unset.
    auto r = zoneRow(R"({"source":{"g":1,"t":2,"i":3},"sourceVia":{"t":7},"target":{},)"
                     R"("curve":1970170224,"depth":0.25,"srcLMS":12.9,"srVLMS":-3,"appm":2,)"
                     R"("srcLE":false,"srVLE":false,"active":false})");
    EXPECT_EQ(r.source, (SourceIdentifier{1, 2, 3}));
    EXPECT_EQ(r.sourceVia, (SourceIdentifier{0, 7, 0})) << "absent identifier keys read as 0";
    EXPECT_EQ(r.target, (TargetIdentifier{0, 0, 0}));
    EXPECT_EQ(r.curve, code("unip"));
    EXPECT_EQ(r.depth, 0.25f);
    EXPECT_EQ(r.sourceLagMS, 12) << "floating numbers are truncated";
    EXPECT_EQ(r.sourceViaLagMS, -3);
    EXPECT_EQ(r.applicationMode, 2);
    EXPECT_FALSE(r.sourceLagExp);
    EXPECT_FALSE(r.sourceViaLagExp);
    EXPECT_FALSE(r.active);

    // Reading into a busy row resets what the value leaves out.
    auto busy = busyRow<VoiceRouting>();
    routingFromJson(tao::json::from_string(R"({"depth":0.5})"), busy);
    VoiceRouting expected;
    expected.depth = 0.5f;
    EXPECT_EQ(busy, expected);

    // Integers keep their low bits.
    EXPECT_EQ(zoneRow(R"({"srcLMS":70000})").sourceLagMS, 4464);
    // The lag above is 16 bits wide, so 70000 becomes 70000 - 65536 = 4464. An identifier part is
    // unsigned with 32 bits, so -1 becomes its largest value.
    EXPECT_EQ(zoneRow(R"({"source":{"g":-1}})").source->gid, 0xFFFFFFFFu);
}

TEST(RoutingTableJson, WrongKindsRaiseAndLeaveTheRowAlone)
{
    struct Case
    {
        const char* json;
        // TYPE is a value accessed as the wrong kind, NUMBER a failed conversion whose message
        // names the JSON type, and RANGE a number too large for its target. NUMBER also covers the
        // metadata name, which is converted to a string.
        enum
        {
            TYPE,
            NUMBER,
            RANGE
        } error;
    };
    const Case cases[] = {
        {"[]", Case::TYPE},
        {R"({"active":1})", Case::TYPE},
        {R"({"srcLE":"yes"})", Case::TYPE},
        {R"({"source":5})", Case::TYPE},
        {R"({"target":[1,2,3]})", Case::TYPE},
        {R"({"extraPayload":true})", Case::TYPE},
        {R"({"extraPayload":{"targetFS":[]}})", Case::TYPE},
        {R"({"extraPayload":{"targetFS":{"mc":0}}})", Case::TYPE},
        {R"({"extraPayload":{"targetMetadata":{"n":3}}})", Case::NUMBER},
        {R"({"depth":"0.5"})", Case::NUMBER},
        {R"({"curve":true})", Case::NUMBER},
        {R"({"appm":null})", Case::NUMBER},
        {R"({"source":{"i":"x"}})", Case::NUMBER},
        {R"({"depth":1e300})", Case::RANGE},
        {R"({"target":{"i":1e300}})", Case::RANGE},
    };
    for (const auto& c : cases)
    {
        // The row starts busy, so both a partial write and a reset to defaults would show in the
        // comparison after the failure.
        auto row = busyRow<VoiceRouting>();
        const auto before = row;
        const auto v = tao::json::from_string(c.json);
        switch (c.error)
        {
        case Case::TYPE:
            EXPECT_THROW(routingFromJson(v, row), std::bad_variant_access) << c.json;
            break;
        case Case::NUMBER:
            // EXPECT_THROW cannot look at the message, so the exception is caught by hand. A
            // std::bad_variant_access is no std::logic_error and would escape this handler, which
            // keeps the kinds apart.
            try
            {
                routingFromJson(v, row);
                ADD_FAILURE() << c.json;
            }
            catch (const std::logic_error& e)
            {
                const std::string text = e.what();
                EXPECT_EQ(text.rfind("invalid json type '", 0), 0u) << c.json << ": " << text;
            }
            break;
        case Case::RANGE:
            EXPECT_THROW(routingFromJson(v, row), std::logic_error) << c.json;
            break;
        }
        EXPECT_EQ(row, before) << c.json;
    }
}

TEST(RoutingTableJson, HostileValuesAreMadeHarmless)
{
    // These values reach the reader only through values built in memory, as JSON text cannot
    // express them. They read as 0 and do not raise, whereas 1e300, which is finite but too large
    // for a float, is refused above.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double d : {nan, inf, -inf})
    {
        VoiceRouting r;
        routingFromJson(value{{"depth", d}}, r);
        EXPECT_EQ(r.depth, 0.f) << d;
        RoutingExtraPayload p;
        routingExtraPayloadFromJson(value{{"targetBaseValue", d}}, p);
        EXPECT_EQ(p.targetBaseValue, 0.f) << d;
    }

    // A row-depth target names the row whose depth it modulates; one naming no row is dropped.
    EXPECT_EQ(zoneRow(R"({"target":{"g":1936026726,"t":1685091432,"i":17}})").target->index, 17u);
    // A table has eighteen rows, so 17 is the last valid index and 18 the first to be dropped.
    // Only the target goes; the row itself is still read without an error.
    EXPECT_FALSE(zoneRow(R"({"target":{"g":1936026726,"t":1685091432,"i":18}})").target);
    // The index wraps to the largest unsigned number, which is well above 17. The missing "t"
    // shows that the group code alone triggers the check.
    EXPECT_FALSE(zoneRow(R"({"target":{"g":1936026726,"i":-1}})").target);
    EXPECT_FALSE(groupRow(R"({"target":{"g":1734700134,"i":400}})").target) << "'gelf'";
    EXPECT_EQ(groupRow(R"({"target":{"g":1936026726,"i":400}})").target->index, 400u)
        << "'self' is no row-depth code of the group matrix; the group drops unknown targets";
}

TEST(RoutingTableJson, TableReaderFillsAtMostEighteenRows)
{
    // Each row gets its own depth, 0.01 for the first and 0.02 for the second, so a row that lands
    // in the wrong place is noticed.
    const auto rowWithDepth = [](int i) { return value{{"depth", 0.01 * (i + 1)}}; };
    const auto tableOf = [&](int n)
    {
        value routes = tao::json::empty_array;
        for (int i = 0; i < n; ++i)
            routes.push_back(rowWithDepth(i));
        return value{{"routes", routes}};
    };

    // Rows 18 and 19 have no place in the table and are ignored without an error.
    GroupRoutingTable t;
    routingTableFromJson(tableOf(20), t);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(t.routes[static_cast<std::size_t>(i)].depth, static_cast<float>(0.01 * (i + 1)));

    // The table is still full from the previous read, so the rows after the third must be reset,
    // not merely left alone.
    routingTableFromJson(tableOf(3), t);
    EXPECT_EQ(t.routes[2].depth, 0.03f);
    for (std::size_t i = 3; i < 18; ++i)
        EXPECT_EQ(t.routes[i], GroupRouting{}) << i;

    // The refill gives the next read something to clear: a document without "routes" resets the
    // whole table and is not an error.
    routingTableFromJson(tableOf(3), t);
    routingTableFromJson(value::object({}), t);
    EXPECT_EQ(t, GroupRoutingTable{});

    // Failures: nothing of the table changes, also when the bad row comes late.
    routingTableFromJson(tableOf(5), t);
    const auto before = t;
    // The eight rows before the bad one are valid. A reader that stored rows as it went would have
    // changed them by the time it fails, so rows may reach the table only after all have been
    // read.
    auto late = tableOf(10);
    late.at("routes").get_array()[8] = value{{"active", "no"}};
    EXPECT_THROW(routingTableFromJson(late, t), std::bad_variant_access);
    EXPECT_THROW(routingTableFromJson(value::array({}), t), std::bad_variant_access);
    EXPECT_THROW(routingTableFromJson(value{{"routes", value::object({})}}, t),
                 std::bad_variant_access);
    EXPECT_EQ(t, before);
}

TEST(RoutingTableJson, TableRoundTripsEveryRow)
{
    // The first and last rows are used, so an error at either end of the loop shows. The row-depth
    // target points at row 0, which is in range and therefore survives the read.
    VoiceRoutingTable t;
    t.routes[0] = busyRow<VoiceRouting>();
    t.routes[17].target = TargetIdentifier{code("self"), code("dpth"), 0};
    t.routes[17].depth = 1.f;
    VoiceRoutingTable back;
    routingTableFromJson(tao::json::from_string(tao::json::to_string(routingTableToJson(t))), back);
    EXPECT_EQ(back, t);
    // The traits must agree with the named functions, because code that converts through `value`
    // uses them instead.
    EXPECT_EQ(value(t), routingTableToJson(t)) << "the value traits give the same form";
    EXPECT_EQ(value(t).as<VoiceRoutingTable>(), t);
}

TEST(RoutingTableJson, OldZoneStreamsRescaleTuneRows)
{
    const auto pbrt = [](double depth)
    {
        return value{{"target", value{{"g", code("zmap")}, {"t", code("pbrt")}, {"i", 0}}},
                     {"depth", depth}};
    };
    // A tune depth from an old stream is doubled and limited to 1: -0.2 becomes -0.4, and 0.7
    // would be 1.4 but ends at 1.
    const auto tune = [](double depth)
    {
        return value{{"target", value{{"g", code("samp")}, {"t", code("tune")}, {"i", 0}}},
                     {"depth", depth}};
    };
    const TargetIdentifier tuneTarget{code("samp"), code("tune"), 0};
    const TargetIdentifier pbrtTarget{code("zmap"), code("pbrt"), 0};

    struct Case
    {
        // Version 0 is a real version and the oldest, so "none" needs its own state; it leaves the
        // row as it is.
        std::optional<uint64_t> version; // none: not a versioned read
        value row;
        TargetIdentifier target;
        float depth;
    };
    // An old "pbrt" row becomes a tune row with depth 12 * log2(1 + 2 * |d|) / 96, keeping the
    // sign. A depth of 0.5 gives 12 * log2(2) / 96 = 0.125, and -3 uses log2(7), about -0.351. For
    // 1000 the formula gives about 1.37, which is limited to 1. From the higher of the two
    // neighbouring versions on, both kinds of row are left alone.
    const Case cases[] = {
        {0x20260912, pbrt(0.5), tuneTarget, 0.125f},
        {0x20260912, pbrt(-3.0), tuneTarget, static_cast<float>(-12.0 * std::log2(7.0) / 96.0)},
        {0, pbrt(1000.0), tuneTarget, 1.f},
        {0, pbrt(-10.0), tuneTarget, static_cast<float>(-12.0 * std::log2(21.0) / 96.0)},
        {0x20260912, tune(0.7), tuneTarget, 1.f},
        {0x20260912, tune(-0.2), tuneTarget, -0.4f},
        {0x20260913, pbrt(0.5), pbrtTarget, 0.5f},
        {0x20260913, tune(0.7), tuneTarget, 0.7f},
        {std::nullopt, pbrt(0.5), pbrtTarget, 0.5f},
    };
    for (const auto& c : cases)
    {
        // The scope lasts to the end of the loop body, so the voice read and the group read below
        // both happen under the same version.
        std::optional<ScopedVersionedRead> read;
        if (c.version)
            read.emplace(*c.version);
        VoiceRouting zone;
        routingFromJson(c.row, zone);
        EXPECT_EQ(zone.target, c.target) << tao::json::to_string(c.row);
        EXPECT_NEAR(zone.depth, c.depth, 1e-6) << tao::json::to_string(c.row);

        GroupRouting group;
        routingFromJson(c.row, group);
        EXPECT_EQ(group.depth, static_cast<float>(c.row.at("depth").get_double()))
            << "group rows are left as read";
    }
}

TEST(RoutingTableJson, ExtraPayloadReaderKeepsAbsentKeysAtTheirDefaults)
{
    // A flag that is absent must not simply read as false, since `mc` defaults to true.
    RoutingExtraPayload p;
    routingExtraPayloadFromJson(value::object({}), p);
    EXPECT_EQ(p, RoutingExtraPayload{});
    EXPECT_TRUE(p.targetFS.mc);

    // Every flag is given the opposite of its default, so none of them can pass by being ignored.
    // The base value is written as an integer and still reads as a float.
    routingExtraPayloadFromJson(
        tao::json::from_string(R"({"targetFS":{"hp":true,"ex":true,"ab":true,"ts":true,"nu":true,)"
                               R"("mc":false},"selC":true,"targetBaseValue":2})"),
        p);
    EXPECT_TRUE(p.selC);
    EXPECT_EQ(p.targetBaseValue, 2.f);
    EXPECT_TRUE(p.targetFS.hp && p.targetFS.ex && p.targetFS.ab && p.targetFS.ts && p.targetFS.nu);
    EXPECT_FALSE(p.targetFS.mc);

    // The payload writer has no short form: even a default payload writes its four keys and all
    // six flags, which is how a false `mc` stays distinct from an absent one.
    const auto v = routingExtraPayloadToJson(RoutingExtraPayload{});
    EXPECT_EQ(tao::json::to_string(v.at("targetFS")),
              R"({"ab":false,"ex":false,"hp":false,"mc":true,"nu":false,"ts":false})");
    EXPECT_EQ(v.get_object().size(), 4u);
}
} // namespace
