// The lead data sent to the editor and the consistency flags carried in it.
#include <gtest/gtest.h>

#include <vector>

#include "json_records/ParamMetaDataJson.h"
#include "selection_test_support.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;
using Kind = selection::SelectionManager::ConsistencyKind;

namespace
{
// A flag the record writers leave out while it is true.
bool flagIn(const value& record, const char* key)
{
    const auto* v = record.find(key);
    return v == nullptr || v->get_boolean();
}

// Element `element` of the slot-`slot` message 23 sent for zones (or groups): 3 is the control
// description, 4 the storage.
value processorMessage(RecordingClient& client, bool forZone, int slot, std::size_t element = 4)
{
    for (const auto& msg : client.withId(23))
    {
        const auto& a = msg.object.get_array();
        if (a.at(0) == value(forZone) && a.at(1) == value(slot))
            return a.at(element);
    }
    ADD_FAILURE() << "no message 23 for slot " << slot;
    return {};
}
} // namespace

TEST_F(SelectionFixture, StaleLeadZoneSendsTheNoLeadZoneSequence)
{
    struct Case
    {
        Address lead;
        std::vector<std::int32_t> partStructure; // message 28 for a lead part 0..15 only
    };
    for (const auto& c :
         {Case{{0, 7, 0}, {28}}, Case{{0, 0, 5}, {28}}, Case{{16, 0, 0}, {}}, Case{{}, {}}})
    {
        client.clear();
        select({}, {{0, 2, -1}}, c.lead, {0, 2, -1});
        sm().sendSelectionStateToClient(e());
        EXPECT_EQ(sentIds(), concat({{27}, c.partStructure, leadGroupIds(), noLeadZoneIds()}))
            << c.lead.part << "," << c.lead.group << "," << c.lead.zone;
        // The zone matrix metadata is the empty record: flag false, no lists.
        const auto sent = client.withId(10);
        ASSERT_EQ(sent.size(), 1u);
        const auto& metadata = sent[0].object.get_array();
        EXPECT_EQ(metadata.at(0), value(false));
        EXPECT_TRUE(metadata.at(1).get_array().empty());
    }
}

TEST_F(SelectionFixture, SendsTheLeadsOwnRecords)
{
    zone(2, 1).egStorage[3].attack = 0.75f;
    zone(2, 1).variantData.variantPlaybackMode = 4;
    group(2).egStorage[1].attack = 0.25f;
    group(2).triggerConditions.releaseCountdown = 2.f;
    select({{0, 2, 1}}, {{0, 2, -1}}, {0, 2, 1}, {0, 2, -1});
    sm().sendSelectionStateToClient(e());

    const auto envelopes = client.withId(5);
    ASSERT_EQ(envelopes.size(), 10u);
    EXPECT_EQ(envelopes[1].object.get_array().at(3).at("a").as<float>(), 0.25f);
    EXPECT_EQ(envelopes[8].object.get_array().at(1), value(3));
    EXPECT_EQ(envelopes[8].object.get_array().at(3).at("a").as<float>(), 0.75f);
    const auto variants = client.withId(7).at(0).object.get_array();
    EXPECT_EQ(variants.at(0), value(true));
    EXPECT_EQ(variants.at(1).at("variantPlaybackMode").at("e"), value("unison"));
    // Message 20 is the trigger conditions object itself.
    EXPECT_EQ(client.withId(20).at(0).object.at("rcs").as<float>(), 2.f);
}

// The editor lays a slot's controls out from the description it is sent: every parameter the
// slot's processor has, with its name, whichever way the slot got its type.
TEST_F(SelectionFixture, ProcessorSlotsGoOutWithTheirWholeDescriptions)
{
    zone(2, 1).setProcessorType(0, 1);  // Fast SVF
    zone(2, 1).setProcessorType(3, 13); // Vintage Ladder
    group(2).setProcessorType(1, 16);   // Utility Filter
    select({{0, 2, 1}}, {{0, 2, -1}}, {0, 2, 1}, {0, 2, -1});
    sm().sendSelectionStateToClient(e());
    struct Case
    {
        bool forZone;
        int slot;
        const dsp::processor::ProcessorControlDescription& held;
    };
    for (const auto& c : {Case{true, 0, zone(2, 1).processorDescription[0]},
                          Case{true, 3, zone(2, 1).processorDescription[3]},
                          Case{false, 1, group(2).processorDescription[1]}})
    {
        SCOPED_TRACE(std::to_string(c.forZone) + " slot " + std::to_string(c.slot));
        ASSERT_GT(c.held.numFloatParams, 0);
        const auto sent = processorMessage(client, c.forZone, c.slot, 3);
        EXPECT_EQ(sent.at("type").as<int>(), c.held.type);
        EXPECT_EQ(sent.at("numFloatParams").as<int>(), c.held.numFloatParams);
        EXPECT_EQ(sent.at("numIntParams").as<int>(), c.held.numIntParams);
        nxa::basic_blocks::params::ParamMetaData first;
        json::paramMetaDataFromJson(sent.at("floatControlDescriptions").get_array().at(0), first);
        EXPECT_EQ(first.name, c.held.floatControlDescriptions[0].name);
    }
}

TEST_F(SelectionFixture, ProcessorTypeFlagFollowsTheSelection)
{
    zone(2, 1).processorStorage[1].type = 1;
    sm().applySelectionActions(
        e(), {{0, 2, 0, true, true, true, true}, {0, 2, 1, true, false, false, true}});
    EXPECT_FALSE(flagIn(processorMessage(client, true, 1), "procTypeConsistent"));
    EXPECT_TRUE(flagIn(processorMessage(client, true, 0), "procTypeConsistent"));
    EXPECT_TRUE(e().zoneAt(0, 2, 0)->processorStorage[1].procTypeConsistent)
        << "live record untouched";

    client.clear();
    sm().applySelectionActions(e(), {{0, 2, 1, false, false, false, true}});
    EXPECT_TRUE(flagIn(processorMessage(client, true, 1), "procTypeConsistent"));
}

TEST_F(SelectionFixture, ZoneConsistencyKinds)
{
    select({{0, 2, 0}, {0, 2, 1}, {0, 9, 9}}, {}, {0, 2, 0}, {});
    zone(2, 1).processorStorage[2].type = 3;
    zone(2, 1).outputInfo.routeTo = 4;
    zone(2, 1).modulatorStorage[1].modulatorShape =
        modulation::ModulatorStorage::ModulatorShape::ltri;
    zone(2, 1).processorStorage[0].mix = 0.9f; // not a compared member

    struct Case
    {
        int kind;
        int index;
        bool expected;
    };
    const Case cases[] = {
        {Kind::PROCESSOR_TYPE, 2, false},
        {Kind::PROCESSOR_TYPE, 0, true},
        {Kind::PROCESSOR_ROUTING, 0, true},
        {Kind::OUTPUT_ROUTING, 0, false},
        {Kind::MODULATOR_SHAPE, 1, false},
        {Kind::MODULATOR_SHAPE, 0, true},
        {Kind::TRIGGER_STRUCTURE, 0, true},
        {Kind::ROUTING_ROW, 3, true},
        {9, 0, true},
        {Kind::PROCESSOR_TYPE, 7, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sm().isConsistentAcrossSelection(e(), true, c.kind, c.index), c.expected)
            << "kind " << c.kind << " index " << c.index;

    // Only the lead selected, or no valid lead: everything agrees.
    select({{0, 2, 0}}, {}, {0, 2, 0}, {});
    EXPECT_TRUE(sm().isConsistentAcrossSelection(e(), true, Kind::PROCESSOR_TYPE, 2));
    select({{0, 2, 0}, {0, 2, 1}}, {}, {0, 5, 0}, {});
    EXPECT_TRUE(sm().isConsistentAcrossSelection(e(), true, Kind::OUTPUT_ROUTING, 0));
}

TEST_F(SelectionFixture, GroupTriggerStructureIgnoresValues)
{
    using engine::GroupTriggerID;
    group(0).triggerConditions.storage[0] = {GroupTriggerID::MACRO, {0.f, 1.f}};
    group(2).triggerConditions.storage[0] = {GroupTriggerID::MACRO, {0.5f, 0.7f}};
    select({}, {{0, 0, -1}, {0, 2, -1}}, {}, {0, 0, -1});
    EXPECT_TRUE(sm().isConsistentAcrossSelection(e(), false, Kind::TRIGGER_STRUCTURE, 0));

    group(2).triggerConditions.active[3] = false;
    EXPECT_FALSE(sm().isConsistentAcrossSelection(e(), false, Kind::TRIGGER_STRUCTURE, 0));
    group(2).triggerConditions.active[3] = true;
    group(2).triggerConditions.storage[0].id = GroupTriggerID::DICE;
    EXPECT_FALSE(sm().isConsistentAcrossSelection(e(), false, Kind::TRIGGER_STRUCTURE, 0));

    // The flag travels in message 20 ("sc" written only when false).
    sm().sendLeadGroupData(e(), 0, 0);
    EXPECT_EQ(client.withId(20).at(0).object.at("sc"), value(false));

    // A lead group naming no group, or with a zone index the group lacks: true.
    select({}, {{0, 0, -1}, {0, 2, -1}}, {}, {0, -1, -1});
    EXPECT_TRUE(sm().isConsistentAcrossSelection(e(), false, Kind::TRIGGER_STRUCTURE, 0));
    select({}, {{0, 0, -1}, {0, 2, -1}}, {}, {0, 0, 5});
    EXPECT_TRUE(sm().isConsistentAcrossSelection(e(), false, Kind::TRIGGER_STRUCTURE, 0));
}

TEST_F(SelectionFixture, ResendAfterEditSendsOnlyAValidLead)
{
    select({{0, 2, 1}}, {{0, 2, -1}}, {0, 2, 1}, {0, 2, -1});
    sm().resendLeadDataAfterEdit(e(), true);
    EXPECT_EQ(sentIds(), concat({leadZoneIds(), {28}}));
    client.clear();
    sm().resendLeadDataAfterEdit(e(), false);
    EXPECT_EQ(sentIds(), leadGroupIds());

    client.clear();
    select({}, {}, {0, 8, 0}, {0, 8, -1});
    sm().resendLeadDataAfterEdit(e(), true);
    sm().resendLeadDataAfterEdit(e(), false);
    EXPECT_EQ(sentIds(), std::vector<std::int32_t>{28}) << "the part's structure in every case";
}

TEST_F(SelectionFixture, SelectionRefreshFromTheEngineSendsTheStateAlone)
{
    select({{0, 0, 1}}, {{0, 0, -1}}, {0, 0, 1}, {0, 0, -1});
    e().sendSelectionStateToClient();
    EXPECT_EQ(sentIds(), concat({{27, 28}, leadGroupIds(), leadZoneIds()}));
}

TEST_F(SelectionFixture, MappingAndOutputRecordsCarryTheLeadAndItsRoutingFlags)
{
    zone(2, 1).mapping.rootKey = 72;
    zone(2, 1).outputInfo.procRouting = 6;
    zone(2, 0).outputInfo.routeTo = 3; // differs from the lead zone's bus only
    zone(2, 0).outputInfo.procRouting = 6;
    group(2).outputInfo.amplitude = 0.5f;
    group(0).outputInfo.procRouting = 1; // differs from the lead group's routing only
    select({{0, 2, 0}, {0, 2, 1}}, {{0, 0, -1}, {0, 2, -1}}, {0, 2, 1}, {0, 2, -1});
    sm().sendSelectionStateToClient(e());

    const auto mapping = client.withId(6).at(0).object.get_array();
    EXPECT_EQ(mapping.at(0), value(true));
    EXPECT_EQ(mapping.at(1).at("rootKey"), value(72));

    const auto output = client.withId(17).at(0).object.get_array();
    EXPECT_EQ(output.at(0), value(true));
    EXPECT_EQ(output.at(1).at("prt"), (value{{"e", "procRoute_bypass"}}));
    EXPECT_TRUE(flagIn(output.at(1), "prc"));
    EXPECT_FALSE(flagIn(output.at(1), "brc"));

    const auto groupOutput = client.withId(18).at(0).object.get_array();
    EXPECT_EQ(groupOutput.at(0), value(true));
    EXPECT_EQ(groupOutput.at(1).at("amplitude").as<float>(), 0.5f);
    EXPECT_EQ(groupOutput.at(1).at("prCon"), value(false));
    EXPECT_EQ(groupOutput.at(1).at("buCon"), value(true));
    EXPECT_EQ(zone(2, 1).outputInfo.procRoutingConsistent, true) << "flags go out on a copy";

    // The part's summary lists every zone; the linked group's zones carry feature 64.
    const auto summary = client.withId(28).at(0).object.get_array();
    ASSERT_EQ(summary.size(), 9u);
    EXPECT_EQ(summary.at(3).at("a"), (value{{"p", 0}, {"g", 2}, {"z", 1}}));
    EXPECT_EQ(summary.at(3).at("features"), value(0));
    EXPECT_EQ(summary.at(6).at("features"), value(64));

    client.clear();
    select({}, {}, {}, {});
    sm().sendSelectionStateToClient(e());
    for (const int id : {6, 17, 18})
        EXPECT_EQ(client.withId(id).at(0).object.get_array().at(0), value(false)) << id;
    EXPECT_EQ(client.withId(17).at(0).object.get_array().at(1),
              (value{{"amp", 1.0}, {"pan", 0.0}, {"to", -1}}));
}
