// A part's zone mapping summary (message 28): its items and their JSON form.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

#include "protocol/PayloadConversion.h"
#include "sample/Sample.h"
#include "json/ZoneMappingSummaryJson.h"

using namespace klvn;
using Item = engine::Part::ZoneMappingItem;
using tao::json::value;

namespace
{
// Group 0 with two zones, an empty group 1, group 2 (linked selection) with one zone.
std::unique_ptr<engine::Part> partWithZones()
{
    auto owned = std::make_unique<engine::Part>();
    auto& part = *owned;
    for (int g = 0; g < 3; ++g)
        part.groups.push_back(std::make_unique<engine::Group>());
    for (int z = 0; z < 2; ++z)
    {
        auto zone = std::make_unique<engine::Zone>();
        zone->name = "zone " + std::to_string(z);
        zone->mapping.keyboardRange = {int16_t(10 * z), int16_t(10 * z + 9), 1, 2};
        zone->mapping.velocityRange = {int16_t(z), 127, 3, 4};
        part.groups[0]->zones.push_back(std::move(zone));
    }
    part.groups[2]->linkZoneSelection = true;
    part.groups[2]->zones.push_back(std::make_unique<engine::Zone>());
    return owned;
}
} // namespace

TEST(ZoneMappingSummary, ListsZonesInGroupOrderWithTheirAddresses)
{
    const auto items = partWithZones()->getZoneMappingSummary(3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].address, (engine::ZoneAddress{3, 0, 0}));
    EXPECT_EQ(items[1].address, (engine::ZoneAddress{3, 0, 1}));
    EXPECT_EQ(items[2].address, (engine::ZoneAddress{3, 2, 0}));
    EXPECT_EQ(items[1].keyboardRange, (engine::KeyboardRange{10, 19, 1, 2}));
    EXPECT_EQ(items[1].velocityRange, (engine::VelocityRange{1, 127, 3, 4}));
    EXPECT_EQ(items[1].name, "zone 1");
    EXPECT_EQ(items[0].features, 0);
    EXPECT_EQ(items[2].features, engine::Part::zoneFeatureLinkedSelection);
    EXPECT_TRUE(engine::Part{}.getZoneMappingSummary(0).empty());
}

TEST(ZoneMappingSummary, AZoneWithoutAGivenNameIsNamedAfterItsFirstSample)
{
    // A zone made by dropping a sample has no given name; the map labels it with its sample's.
    auto part = partWithZones();
    auto tone = std::make_shared<sample::Sample>();
    tone->displayName = "tone";
    part->groups[2]->zones[0]->samplePointers[0] = tone;
    const auto items = part->getZoneMappingSummary(3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].name, "tone");
    EXPECT_EQ(items[0].name, "zone 0");
}

TEST(ZoneMappingSummary, JsonFormAndRoundTrip)
{
    const auto items = partWithZones()->getZoneMappingSummary(3);
    const auto v = messaging::client::payloadToJson(items);
    ASSERT_EQ(v.get_array().size(), 3u);
    EXPECT_EQ(v[1], (value{{"a", {{"p", 3}, {"g", 0}, {"z", 1}}},
                           {"kr", {{"ks", 10}, {"ke", 19}, {"fs", 1}, {"fe", 2}}},
                           {"vr", {{"vs", 1}, {"ve", 127}, {"fs", 3}, {"fe", 4}}},
                           {"name", "zone 1"},
                           {"features", 0}}));

    const auto back = messaging::client::payloadFromJson<std::vector<Item>>(
        tao::json::msgpack::from_string(tao::json::msgpack::to_string(v)));
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(back[i].address, items[i].address);
        EXPECT_EQ(back[i].keyboardRange, items[i].keyboardRange);
        EXPECT_EQ(back[i].velocityRange, items[i].velocityRange);
        EXPECT_EQ(back[i].name, items[i].name);
        EXPECT_EQ(back[i].features, items[i].features);
    }
    EXPECT_THROW(
        (void)messaging::client::payloadFromJson<std::vector<Item>>(value::array({{{"kr", 5}}})),
        std::bad_variant_access);
}
