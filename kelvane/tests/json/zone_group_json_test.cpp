// The stored forms of whole zones and groups: what the writers always write, what the readers
// require, the legacy envelope keys, and that a group read back equals the one written.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <tao/json/value.hpp>

#include "engine/Group.h"
#include "engine/Zone.h"
#include "json_records/StreamContext.h"
#include "json/ZoneGroupJson.h"

using namespace klvn;
using tao::json::value;

namespace
{
// A group with a non-default value in each kind of record, holding two zones.
std::unique_ptr<engine::Group> busyGroup()
{
    auto g = std::make_unique<engine::Group>();
    g->name = "Strings";
    g->outputInfo.pan = -0.5f;
    g->egStorage[2].attack = 0.25f;
    g->processorStorage[3].floatParams[1] = 0.125f;
    g->triggerConditions.storage[1] = {engine::GroupTriggerID::KEYSWITCH_LATCH, {40.f, 0.f}};
    g->linkZoneSelection = true;
    for (int i = 0; i < 2; ++i)
    {
        auto z = std::make_unique<engine::Zone>();
        z->name = "Zone " + std::to_string(i);
        z->mapping.rootKey = static_cast<std::int16_t>(50 + i);
        z->egStorage[4].release = 2.f;
        z->outputInfo.amplitude = 0.75f;
        g->addZone(std::move(z));
    }
    return g;
}

TEST(GroupDocument, ReadsBackToTheGroupItWasWrittenFrom)
{
    const auto source = busyGroup();
    const auto written = json::groupToJson(*source);
    for (const char* key : {"name", "zones", "outputInfo", "routingTable", "gegStorage",
                            "modulatorStorage", "miscSourceStorage", "audioSourceStorage",
                            "processorStorage", "triggerConditions", "mbl", "lzs"})
        EXPECT_NE(written.find(key), nullptr) << key;
    ASSERT_EQ(written.at("zones").get_array().size(), 2u);
    EXPECT_EQ(written.at("zones").at(1).at("givenName"), value("Zone 1"));

    engine::Group copy;
    copy.addZone(std::make_unique<engine::Zone>()); // replaced by the document's zones
    json::groupFromJson(written, copy);
    EXPECT_EQ(json::groupToJson(copy), written);
    ASSERT_EQ(copy.zones.size(), 2u);
    EXPECT_EQ(copy.zones[0]->parentGroup, &copy);
    EXPECT_NE(copy.zones[0]->id, source->zones[0]->id) << "identities are never stored";
    EXPECT_EQ(copy.triggerConditions.latchKey(), 40) << "derived trigger state is rebuilt";

    // "lzs" only when set; "mbl" always.
    copy.linkZoneSelection = false;
    const auto plain = json::groupToJson(copy);
    EXPECT_EQ(plain.find("lzs"), nullptr);
    EXPECT_EQ(plain.at("mbl"), value(false));
}

TEST(GroupDocument, RequiredKeysAndWrongKindsAreErrors)
{
    const auto good = json::groupToJson(*busyGroup());
    const struct
    {
        const char* what;
        std::function<void(value&)> damage;
    } cases[] = {
        {"no zones", [](value& v) { v.get_object().erase("zones"); }},
        {"zones not an array", [](value& v) { v["zones"] = 3; }},
        {"a zone without processors",
         [](value& v) { v["zones"].get_array()[0].get_object().erase("processorStorage"); }},
        {"mbl not a boolean", [](value& v) { v["mbl"] = 1; }},
        {"not an object", [](value& v) { v = value::array({1}); }},
    };
    for (const auto& c : cases)
    {
        auto damaged = good;
        c.damage(damaged);
        engine::Group g;
        EXPECT_ANY_THROW(json::groupFromJson(damaged, g)) << c.what;
    }
}

TEST(ZoneDocument, LegacyEnvelopesAndAbsentNames)
{
    engine::Zone source;
    source.egStorage[0].attack = 0.5f;
    source.egStorage[1].attack = 0.75f;
    source.name = "Kick";
    auto v = json::zoneToJson(source);
    ASSERT_EQ(v.at("egs").get_array().size(), 5u);

    // The older form: the amplitude envelope under "aegStorage", no second one given.
    auto legacy = v;
    legacy["aegStorage"] = v.at("egs").at(0);
    legacy.get_object().erase("givenName");
    engine::Zone read;
    read.name = "stale";
    read.egStorage[1].attack = 0.9f;
    json::zoneFromJson(legacy, read);
    EXPECT_FLOAT_EQ(read.egStorage[0].attack, 0.5f);
    EXPECT_FLOAT_EQ(read.egStorage[1].attack, 0.f) << "the second envelope resets";
    EXPECT_FLOAT_EQ(read.egStorage[1].sustain, 1.f);
    EXPECT_TRUE(read.name.empty()) << "an absent name clears the given one";

    // A zone without a given name and without an active first variant stores the name it shows.
    engine::Zone unnamed;
    EXPECT_EQ(json::zoneToJson(unnamed).at("givenName").get_string(), unnamed.getName());
    unnamed.variantData.variants[0].active = true;
    EXPECT_EQ(json::zoneToJson(unnamed).at("givenName").get_string(), "");
}
} // namespace

namespace
{
TEST(ZoneDocument, OneShotVariantsOfOlderStreamsGateTheAmplitudeEnvelopeBySample)
{
    engine::Zone source;
    auto v = json::zoneToJson(source);
    v["variantData"]["variants"].get_array()[1] =
        value{{"active", true}, {"playMode", value{{"e", "oneshot"}}}};
    const struct
    {
        std::uint64_t version;
        bool versioned;
        bool sampleGated;
    } cases[] = {{0x20260810, true, true}, {0x20260811, true, false}, {0, false, false}};
    for (const auto& c : cases)
    {
        engine::Zone z;
        std::optional<json::ScopedVersionedRead> read;
        if (c.versioned)
            read.emplace(c.version);
        json::zoneFromJson(v, z);
        EXPECT_EQ(z.egStorage[0].gateMode ==
                      modulation::modulators::AdsrStorage::GateMode::SampleGated,
                  c.sampleGated)
            << std::hex << c.version;
    }
}

TEST(GroupDocument, OlderStreamsMigrateZoneBendRangesToDirectionsAndTheGroupFlag)
{
    engine::Group source;
    source.addZone(std::make_unique<engine::Zone>());
    source.addZone(std::make_unique<engine::Zone>());
    auto v = json::groupToJson(source);
    v["outputInfo"]["pbu"] = 3.0;
    v["outputInfo"]["pbd"] = 2.0; // a magnitude in these streams
    auto& zones = v["zones"].get_array();
    zones[0]["mappingData"]["pbUp"] = 3.0; // repeats the group's ranges
    zones[0]["mappingData"]["pbDown"] = 2.0;
    zones[1]["mappingData"]["pbUp"] = 5.0;
    zones[1]["mappingData"]["pbDown"] = 1.0;

    engine::Group g;
    {
        json::ScopedVersionedRead read(0x20251111);
        json::groupFromJson(v, g);
    }
    ASSERT_EQ(g.zones.size(), 2u);
    EXPECT_FLOAT_EQ(g.outputInfo.pbDown, -2.f);
    const auto& follows = g.zones[0]->mapping;
    EXPECT_TRUE(follows.pbGrp);
    EXPECT_FLOAT_EQ(follows.pbUp, 3.f);
    EXPECT_FLOAT_EQ(follows.pbDown, -2.f);
    const auto& own = g.zones[1]->mapping;
    EXPECT_FALSE(own.pbGrp);
    EXPECT_FLOAT_EQ(own.pbUp, 5.f);
    EXPECT_FLOAT_EQ(own.pbDown, -1.f);

    // The current stream stores directions already: nothing moves.
    engine::Group current;
    {
        json::ScopedVersionedRead read(json::currentStreamVersion);
        json::groupFromJson(json::groupToJson(g), current);
    }
    EXPECT_FLOAT_EQ(current.zones[1]->mapping.pbDown, -1.f);
    EXPECT_FALSE(current.zones[1]->mapping.pbGrp);
}
} // namespace
