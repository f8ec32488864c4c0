// What the engine sends the editor about parts and the engine as a whole, as a recording client
// receives it: the full refresh in its fixed order, the structure of all parts with its names and
// feature bits, and the per-part sends that refuse parts outside 0..15.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tao/json/value.hpp>

#include "engine/Group.h"
#include "json_records/GroupTriggerConditions.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "selection/EngineSelection.h"
#include "selection/SelectionPayloads.h"
#include "sample/Sample.h"
#include "engine_test_support.h"
#include "selection/SelectionManager.h"

namespace klvn::test
{
namespace
{
using tao::json::value;

struct Refresh : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;

    Refresh() { m.attach(client); }
    engine::Engine& e() { return *m.engine; }
    engine::Part& part(int p) { return *e().patch->parts[static_cast<std::size_t>(p)]; }

    std::vector<std::int32_t> ids()
    {
        std::vector<std::int32_t> out;
        for (const auto& r : client.snapshot())
            out.push_back(r.id);
        return out;
    }
    template <typename F> void serial(F f)
    {
        std::lock_guard guard(e().engineMutex);
        f();
    }
    // The entries of the last structure message (8).
    std::vector<value> structure()
    {
        const auto sent = client.withId(8);
        EXPECT_FALSE(sent.empty());
        return sent.empty() ? std::vector<value>{} : sent.back().object.get_array();
    }
};

std::vector<std::int32_t> repeated(std::int32_t id, int n)
{
    return std::vector<std::int32_t>(static_cast<std::size_t>(n), id);
}

void append(std::vector<std::int32_t>& to, const std::vector<std::int32_t>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// What every full refresh sends before the structure: the engine's flags, the processor list,
// the engine status, each bus's four slots and sends, then the four slots of each part.
std::vector<std::int32_t> leadingIds()
{
    std::vector<std::int32_t> ids{43, 41, 42, 9, 4};
    for (int bus = 0; bus < 21; ++bus)
    {
        append(ids, repeated(31, 4));
        ids.push_back(32);
    }
    append(ids, repeated(31, 64));
    return ids;
}

TEST_F(Refresh, FullRefreshOfAFreshEngineFollowsTheFixedOrder)
{
    serial([&] { e().sendFullRefreshToClient(); });
    const auto got = ids();

    auto head = leadingIds();
    head.push_back(8);
    for (int p = 0; p < 16; ++p)
    {
        append(head, {24, 25, 21});
        append(head, repeated(35, 16));
    }
    head.push_back(28);
    ASSERT_GE(got.size(), head.size());
    EXPECT_EQ(std::vector<std::int32_t>(got.begin(), got.begin() + head.size()), head);

    // Then the selection state, whose records depend on the lead, and the fixed tail.
    std::vector<std::int32_t> tail{29};
    append(tail, repeated(35, 16));
    append(tail, {30, 26, 37, 39, 44, 40});
    ASSERT_GE(got.size(), head.size() + tail.size());
    EXPECT_EQ(
        std::vector<std::int32_t>(got.end() - static_cast<std::ptrdiff_t>(tail.size()), got.end()),
        tail);

    const auto entries = structure();
    ASSERT_EQ(entries.size(), 16u) << "16 parts and no groups";
    for (std::size_t p = 0; p < entries.size(); ++p)
    {
        EXPECT_EQ(entries[p].at("address"),
                  (value{{"p", static_cast<int>(p)}, {"g", -1}, {"z", -1}}));
        EXPECT_EQ(entries[p].at("name").get_string(), "Part ch=" + std::to_string(p + 1));
        EXPECT_EQ(entries[p].at("features"), value(0));
    }
}

// With a zone leading in the selected part, the refresh re-selects it right after the structure
// (its replies: the selection state, the lead data and 29) and sends the selection again after
// the parts, this time with the selected part's structure first and its macros after 29.
TEST_F(Refresh, FullRefreshWithALeadZoneReselectsItAndSendsTheSelectionAfterTheParts)
{
    auto g = std::make_unique<engine::Group>();
    g->addZone(std::make_unique<engine::Zone>());
    part(0).addGroup(std::move(g));
    e().selectionManager->leadZone[0] = {0, 0, 0};

    serial([&] { e().sendFullRefreshToClient(); });

    std::vector<std::int32_t> leadGroup{18};
    append(leadGroup, repeated(5, 5));
    append(leadGroup, repeated(14, 4));
    append(leadGroup, {15, 16});
    append(leadGroup, repeated(23, 4));
    append(leadGroup, {12, 13, 20, 21});
    std::vector<std::int32_t> leadZone{6, 7};
    append(leadZone, repeated(5, 5));
    append(leadZone, repeated(14, 4));
    append(leadZone, {15, 16});
    append(leadZone, repeated(23, 4));
    append(leadZone, {10, 11, 17});
    std::vector<std::int32_t> selectionState{27, 28};
    append(selectionState, leadGroup);
    append(selectionState, leadZone);

    auto expected = leadingIds();
    expected.push_back(8);
    append(expected, selectionState);
    expected.push_back(29);
    for (int p = 0; p < 16; ++p)
    {
        append(expected, {24, 25, 21});
        append(expected, repeated(35, 16));
    }
    expected.push_back(28);
    append(expected, selectionState);
    expected.push_back(29);
    append(expected, repeated(35, 16));
    append(expected, {30, 26, 37, 39, 44, 40});
    EXPECT_EQ(ids(), expected);

    // The re-selection made the lead zone and its group selected and leading in the engine.
    const auto& selection = *e().selectionManager;
    EXPECT_EQ(selection.selectedZones[0], (engine::AddressSet{{0, 0, 0}}));
    EXPECT_EQ(selection.leadGroup[0], (engine::ZoneAddress{0, 0, -1}));
    const auto sets = client.withId(29);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].object, sets[1].object);
}

TEST_F(Refresh, StructureNamesPartsGroupsAndZonesWithTheirFeatures)
{
    part(0).configuration.channel = -1;
    part(1).configuration.channel = 0;
    using Trigger = engine::GroupTriggerID;
    const struct
    {
        bool soloed, muted, collapsed, linked, mutedByLatch;
        Trigger trigger;
        std::int64_t features;
    } groups[] = {
        {true, false, true, false, false, Trigger::KEYSWITCH_LATCH, 44},
        {true, false, true, false, true, Trigger::KEYSWITCH_LATCH, 60},
        {false, false, false, false, false, Trigger::KEYSWITCH_MOMENTARY, 48},
        {false, true, false, true, false, Trigger::NONE, 66},
        {false, false, false, false, true, Trigger::NONE, 0},
    };
    for (const auto& c : groups)
    {
        auto g = std::make_unique<engine::Group>();
        g->name = "G" + std::to_string(part(2).groups.size());
        g->outputInfo.soloed = c.soloed;
        g->outputInfo.muted = c.muted;
        g->linkZoneSelection = c.linked;
        g->mutedByLatch = c.mutedByLatch;
        g->triggerConditions.storage[0].id = c.trigger;
        g->triggerConditions.storage[0].args = {36.f, 0.f};
        if (c.collapsed)
            e().selectionManager->collapsedGroups[2].insert(
                static_cast<std::int32_t>(part(2).groups.size()));
        part(2).addGroup(std::move(g));
    }
    auto& first = *part(2).groups[0];
    first.addZone(std::make_unique<engine::Zone>()); // no name, no variant
    first.addZone(std::make_unique<engine::Zone>()); // variant 0 active, no sample attached
    first.zones[1]->variantData.variants[0].active = true;
    first.addZone(std::make_unique<engine::Zone>()); // variant 0 plays a missing sample
    first.zones[2]->name = "Kick";
    first.zones[2]->variantData.variants[0].active = true;
    first.zones[2]->samplePointers[0] =
        sample::Sample::createMissingPlaceholder(sample::Sample::SampleFileAddress{});

    serial([&] { e().sendAllPartsStructureToClient(); });
    const auto entries = structure();
    ASSERT_EQ(entries.size(), 16u + 5u + 3u);
    EXPECT_EQ(entries[0].at("name").get_string(), "Part ch=OMNI");
    EXPECT_EQ(entries[1].at("name").get_string(), "Part ch=1");
    EXPECT_EQ(entries[2].at("address"), (value{{"p", 2}, {"g", -1}, {"z", -1}}));

    // Part 2's lines: the part, then each group followed by its zones.
    std::vector<std::int64_t> features;
    std::vector<std::string> names;
    for (std::size_t i = 3; i < 3 + 8; ++i)
    {
        features.push_back(entries[i].at("features").get_signed());
        names.push_back(entries[i].at("name").get_string());
    }
    EXPECT_EQ(features, (std::vector<std::int64_t>{44, 0, 0, 1, 60, 48, 66, 0}));
    const auto zoneId = [&](int z) { return std::to_string(first.zones[z]->id.index); };
    EXPECT_EQ(names, (std::vector<std::string>{"G0", "Zone::" + zoneId(0),
                                               "Zone::" + zoneId(1) + "/BadVariant", "Kick", "G1",
                                               "G2", "G3", "G4"}));
    EXPECT_EQ(entries[5].at("address"), (value{{"p", 2}, {"g", 0}, {"z", 1}}));

    // The part's zone mapping summary (28) marks the same zone as missing its sample.
    serial([&] { messaging::client::sendPartZoneMappingToClient(e(), 2); });
    const auto summary = client.withId(28);
    ASSERT_EQ(summary.size(), 1u);
    std::vector<std::int64_t> zoneFeatures;
    for (const auto& item : summary[0].object.get_array())
        zoneFeatures.push_back(item.at("features").get_signed());
    EXPECT_EQ(zoneFeatures, (std::vector<std::int64_t>{0, 0, 1}));
}

TEST_F(Refresh, PerPartSendsCarryThePartAndRefuseOtherNumbers)
{
    std::snprintf(part(3).names.name.data(), part(3).names.name.size(), "Strings");
    auto g = std::make_unique<engine::Group>();
    g->triggerConditions.storage[0] = {engine::GroupTriggerID::KEYSWITCH_LATCH, {40.f, 0.f}};
    part(3).addGroup(std::move(g));

    for (const std::int16_t bad : {std::int16_t{16}, std::int16_t{-1}})
    {
        serial(
            [&]
            {
                selection::EngineSelection(e()).sendPartNamesToClient(bad);
                e().sendPartKeyswitchStateToClient(bad);
            });
        EXPECT_TRUE(client.snapshot().empty()) << bad;
    }

    serial([&] { selection::EngineSelection(e()).sendPartNamesToClient(3); });
    ASSERT_EQ(ids(), std::vector<std::int32_t>{25});
    const auto names = client.snapshot()[0].object;
    EXPECT_EQ(names.at(0), value(3));
    EXPECT_EQ(names.at(1).at("nm"), value("Strings"));

    client.clear();
    serial([&] { e().sendPartKeyswitchStateToClient(3); });
    ASSERT_EQ(ids(), (std::vector<std::int32_t>{21, 8}));
    const auto table = client.snapshot()[0].object;
    EXPECT_EQ(table.at(0), value(3));
    ASSERT_EQ(table.at(1).get_array().size(), 128u);
    EXPECT_EQ(table.at(1).at(40), value(engine::Part::keyswitchLatchSelected));
    EXPECT_EQ(table.at(1).at(41), value(engine::Part::keyswitchNone));
}
} // namespace
} // namespace klvn::test
