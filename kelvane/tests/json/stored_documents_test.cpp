// Whole zone, group and part documents: a record with every member set survives JSON text and
// msgpack to the same bytes; documents of each older stream version read into today's records;
// damaged documents are refused before the target loses anything.
#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "../messaging/messaging_test_support.h"
#include "../support/error_text.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/GroupMatrixIds.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "json_records/Macro.h"
#include "engine/MissingResolutionWorkItem.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartJson.h"
#include "json/PartNamesJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json/SelectionStateJson.h"
#include "json_records/StreamContext.h"
#include "json/ZoneGroupJson.h"
#include "selection/SelectionManager.h"

using namespace klvn;
using klvn::test::errorOf;
using tao::json::value;

namespace
{
using modulation::shared::fourCharCode;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

// The zero fill comes first because strncpy adds no terminator when the text uses up its limit.
// Copying at most size - 1 bytes leaves the last zero in place, and a shorter digest leaves
// nothing of the old one behind.
void setDigest(SampleID& id, const char* text)
{
    id.md5.fill('\0');
    std::strncpy(id.md5.data(), text, id.md5.size() - 1);
}

// A zone with a non-default value in every kind of record it stores.
std::unique_ptr<engine::Zone> richZone(int n, bool withRows)
{
    auto z = std::make_unique<engine::Zone>();
    // The number goes into the name and the root key (48 + n), so zones built with different
    // numbers can be told apart after a read: zone 1 is "Zone 1" with root key 49.
    z->name = "Zone " + std::to_string(n);
    for (int k = 0; k < 2; ++k)
    {
        auto& var = z->variantData.variants[static_cast<std::size_t>(k)];
        var.active = true;
        // One ordinary digest and one in the form a legacy identity number is turned into; both
        // have to pass through the current writer and reader as plain text.
        setDigest(var.sampleID, k == 0 ? "0123456789abcdef0123456789abcdef" : "lgcy(12)");
        // The top bit is set and 60 significant bits are in use, so the hash would come back
        // changed if it passed through a signed 64-bit number or a double on the way.
        var.sampleID.pathHash = 0xFEDCBA9876543210ull;
        var.sampleID.containerIndices = {k, 2, -1};
        var.startSample = 10;
        // Differs per variant: 44100 for the first, 44101 for the second. The round-trip test
        // looks for 44101 to see that the variants kept their order.
        var.endSample = 44100 + k;
        var.startLoop = 100;
        var.endLoop = 4000;
        var.loopActive = true;
        var.loopFade = 64;
        var.loopCurve = 0.3f;
        var.loopMode = 2;
        var.loopDirection = 1;
        var.loopCountWhenCounted = 3;
        var.interpolationType = 4;
        var.playMode = 1;
        var.playReverse = true;
        var.normalizationAmplitude = 0.8f;
        var.pitchOffset = -0.25f;
        var.amplitude = 0.7f;
        var.pan = 0.1f;
    }
    z->variantData.variantPlaybackMode = 2;
    z->mapping.rootKey = static_cast<std::int16_t>(48 + n);
    z->mapping.keyboardRange.keyStart = 40;
    z->mapping.keyboardRange.keyEnd = 70;
    z->mapping.velocityRange.velStart = 10;
    z->mapping.pbGrp = false;
    z->mapping.pbUp = 5.f;
    z->mapping.amplitude = -3.f;
    z->outputInfo.amplitude = 0.75f;
    z->outputInfo.routeTo = 3;
    z->outputInfo.procRouting = 2;
    // The records below sit in different slots (processor 1, route 3, modulator 2, phasor 1),
    // mostly not the first, so a reader that shifted or packed the elements would not give the
    // same document again.
    z->processorStorage[1].type = 18;
    z->processorStorage[1].streamingVersion = 1;
    z->processorStorage[1].floatParams[2] = 0.125f;
    z->processorStorage[1].intParams[1] = 2;
    z->processorStorage[1].mix = 0.5f;
    // The tests that put the group into a part of an engine leave this row out; those that read
    // into free-standing groups and zones ask for it.
    if (withRows)
    {
        auto& row = z->routingTable.routes[3];
        row.source = SourceIdentifier{fourCharCode("zlfo"), fourCharCode("outp"), 2};
        row.target = TargetIdentifier{fourCharCode("proc"), fourCharCode("mix "), 1};
        row.depth = 0.4f;
        row.sourceLagMS = 20;
    }
    z->modulatorStorage[2].modulatorShape = modulation::ModulatorStorage::ModulatorShape::step;
    z->modulatorStorage[2].rate = 2.5f;
    z->modulatorStorage[2].stepLfoStorage.data[5] = -0.5f;
    z->modulatorStorage[2].stepLfoStorage.repeat = 7;
    z->miscSourceStorage.phasors[1].numerator = 3;
    z->miscSourceStorage.randoms[2].style = modulation::modulators::RandomStorage::Style::ter;
    z->audioSourceStorage.followers[1].gain = 6.f;
    z->egStorage[0].attack = 0.05f;
    z->egStorage[0].aShape = -0.5f;
    z->egStorage[4].release = 2.f;
    z->egStorage[1].gateMode = modulation::modulators::AdsrStorage::GateMode::OneShot;
    return z;
}

// A group with two rich zones and a non-default value in each of its own records.
std::unique_ptr<engine::Group> richGroup(bool withZoneRows)
{
    auto g = std::make_unique<engine::Group>();
    g->name = "Strings";
    g->outputInfo.pan = -0.5f;
    g->outputInfo.playMode = 2;
    g->outputInfo.notePriority = 1;
    g->outputInfo.glideFrom = 1;
    g->outputInfo.pbDown = -7.f;
    g->outputInfo.hasPolyLimit = true;
    g->outputInfo.polyLimit = 5;
    g->outputInfo.exclusiveGroup = 2;
    g->egStorage[2].attack = 0.25f;
    g->modulatorStorage[1].rate = -1.5f;
    g->miscSourceStorage.phasors[0].numerator = 2;
    g->audioSourceStorage.followers[0].release = 0.3f;
    g->processorStorage[3].floatParams[1] = 0.125f;
    // The 40 is the key of the latch condition; the round-trip test asks latchKey() for it instead
    // of looking at the slot.
    g->triggerConditions.storage[1] = {engine::GroupTriggerID::KEYSWITCH_LATCH, {40.f, 0.f}};
    g->triggerConditions.conjunctions[0] = engine::GroupTriggerConditions::Conjunction::OR;
    auto& row = g->routingTable.routes[0];
    // Source and target come from the group's own identifier helpers, because the part-file test
    // expects this row to be kept by an engine that knows its endpoints.
    row.source = engine::group_matrix_ids::lfoOutput(0);
    row.target = engine::group_matrix_ids::amplitude();
    row.depth = -0.25f;
    g->linkZoneSelection = true;
    // Zones are added in the order of their number, which lets the tests take zones[1] as the one
    // built with n = 1.
    for (int i = 0; i < 2; ++i)
        g->addZone(richZone(i, withZoneRows));
    return g;
}

std::string text(const value& v)
{
    return tao::json::to_string(v);
}

std::string msgpack(const value& v)
{
    return tao::json::msgpack::to_string(v);
}

value msgpackRoundTrip(const value& v)
{
    return tao::json::msgpack::from_string(msgpack(v));
}

// Gives a reference into the document, so an assignment through it edits the document itself. A
// value that is not an array throws, but the index is not checked, and the reference is lost once
// the array grows or is replaced.
value& el(value& v, std::size_t i)
{
    return v.get_array()[i];
}

// The texts of the newer-stream warnings the client received.
std::vector<std::string> newerStreamWarnings(test::RecordingClient& client)
{
    std::vector<std::string> out;
    // The message is searched as JSON text, so the phrase is found wherever it stands in the
    // object. The full text is returned, which lets the caller look for the version numbers as
    // well.
    for (const auto& m : client.withId(0))
        if (const auto t = text(m.object); t.find("Saved by a newer Kelvane") != std::string::npos)
            out.push_back(t);
    return out;
}

// Both encodings a document travels in.
const struct Encoding
{
    const char* name;
    // The two functions of a row must undo each other. The tests decode, read, write and encode
    // again and then compare bytes, which needs no equality operator on the records.
    std::function<std::string(const value&)> encode;
    std::function<value(const std::string&)> decode;
} encodings[] = {
    {"text", text, [](const std::string& s) { return tao::json::from_string(s); }},
    {"msgpack", msgpack, [](const std::string& s) { return tao::json::msgpack::from_string(s); }},
};

} // namespace

TEST(StoredDocuments, ZonesAndGroupsSurviveBothEncodingsToTheSameBytes)
{
    const auto source = richGroup(true);
    const auto written = json::groupToJson(*source);
    for (const auto& e : encodings)
    {
        const auto bytes = e.encode(written);
        engine::Group group;
        group.addZone(std::make_unique<engine::Zone>()); // replaced by the document's zones
        json::groupFromJson(e.decode(bytes), group);
        // Equal bytes prove that writer and reader agree, yet a member that both of them left out
        // would go unnoticed. That is why single members are compared directly further down.
        EXPECT_EQ(e.encode(json::groupToJson(group)), bytes) << e.name;
        // Must stop the test here, since zones[1] is used next. Two zones rather than three also
        // shows that the zone added beforehand was replaced and not kept in front.
        ASSERT_EQ(group.zones.size(), 2u) << e.name;

        // The members that matter to playback arrive as they were, not just as bytes.
        const auto& z = *group.zones[1];
        const auto& want = *source->zones[1];
        EXPECT_EQ(z.variantData.variants[0].sampleID, want.variantData.variants[0].sampleID);
        EXPECT_EQ(z.variantData.variants[1].endSample, 44101) << e.name;
        // Exact comparison is right although 0.3 has no exact binary form: a float widened to a
        // double and narrowed again is the same float, so a difference means that digits were lost
        // in the encoding.
        EXPECT_EQ(z.variantData.variants[1].loopCurve, 0.3f) << e.name;
        EXPECT_EQ(z.routingTable.routes[3], want.routingTable.routes[3]) << e.name;
        EXPECT_EQ(z.processorStorage[1].type, 18) << e.name;
        EXPECT_EQ(z.modulatorStorage[2].stepLfoStorage.data[5], -0.5f) << e.name;
        EXPECT_EQ(z.egStorage[0].aShape, -0.5f) << e.name;
        EXPECT_EQ(group.routingTable.routes[0], source->routingTable.routes[0]) << e.name;
        EXPECT_EQ(group.outputInfo.pbDown, -7.f) << e.name;
        EXPECT_EQ(group.triggerConditions.latchKey(), 40) << e.name;

        // A single zone travels on its own the same way (clipboard, undo).
        engine::Zone zone;
        json::zoneFromJson(e.decode(e.encode(json::zoneToJson(want))), zone);
        EXPECT_EQ(e.encode(json::zoneToJson(zone)), e.encode(json::zoneToJson(want))) << e.name;
    }
}

TEST(StoredDocuments, AGroupInAnEngineKeepsItsRowsAndZonesThroughAPartFile)
{
    test::ManualEngine source;
    // The part is written from slot 3 and read into slot 5 further down. With equal slots, an
    // address that was copied without being moved to the new part would look correct.
    auto& from = *source.engine->patch->parts[3];
    from.configuration.channel = 4;
    from.configuration.level = 0.5f;
    std::snprintf(from.names.name.data(), from.names.name.size(), "%s", "Lead");
    from.addGroup(richGroup(false));
    auto& chosen = *source.engine->selectionManager;
    // Set directly on the selection manager, in the terms of slot 3. The read below has to turn
    // {3, 0, 1} into {5, 0, 1}.
    chosen.selectedZones[3] = {{3, 0, 1}};
    chosen.leadZone[3] = {3, 0, 1};
    chosen.collapsedGroups[3] = {0};
    value stored;
    {
        // The reason has to be in force while the part is written: it makes this a part file, with
        // its version, its mark and its sample list. The block ends the scope before the checks
        // run.
        json::ScopedStreamReason forPart(json::StreamReason::PART);
        stored = json::partToJson(from);
    }
    EXPECT_EQ(stored.at("streamingVersion"), value(json::currentStreamVersion));
    EXPECT_EQ(stored.at("streamedForPart"), value(true));
    ASSERT_TRUE(stored.at("samplesUsedByPart").is_array());

    test::ManualEngine target;
    auto& to = *target.engine->patch->parts[5];
    // Neither the default nor the 4 stored in the document, so the check below can tell a kept
    // channel from one that was read or reset.
    to.configuration.channel = 9;
    {
        json::ScopedStreamReason forPart(json::StreamReason::PART);
        // Goes through msgpack, so the target is read from decoded data and not from the value the
        // writer built in memory.
        json::partFromJson(tao::json::msgpack::from_string(msgpack(stored)), to);
    }
    EXPECT_EQ(to.configuration.channel, 9) << "a part file keeps the slot's channel";
    EXPECT_EQ(to.configuration.level, 0.5f);
    EXPECT_STREQ(to.names.name.data(), "Lead");
    ASSERT_EQ(to.groups.size(), 1u);
    EXPECT_EQ(to.groups[0]->routingTable.routes[0], from.groups[0]->routingTable.routes[0])
        << "a row naming endpoints the engine knows is kept";
    EXPECT_EQ(text(json::groupToJson(*to.groups[0])), text(json::groupToJson(*from.groups[0])));
    EXPECT_FALSE(json::streamContext().versionedRead) << "the part's own read is closed";
    const auto& selection = *target.engine->selectionManager;
    EXPECT_EQ(selection.selectedZones[5], (engine::AddressSet{{5, 0, 1}}));
    EXPECT_EQ(selection.leadZone[5], (engine::ZoneAddress{5, 0, 1}));
    // Collapsed groups are stored as plain indices without a part number, so they arrive unchanged
    // where the zone addresses are moved to slot 5.
    EXPECT_EQ(selection.collapsedGroups[5], (json::GroupIndexSet{0}));
    EXPECT_TRUE(selection.selectedZones[3].empty()) << "the stored slot's selection stays there";
}

TEST(StoredDocuments, SelectionRecordsAddToWhatTheyAreReadInto)
{
    json::SelectionState state;
    state.zones = {{1, 2, 3}, {1, 2, 4}};
    // The -1 in the last place marks an address that names a group and no zone; it has to survive
    // as a number and not be taken for an absent member.
    state.groups = {{1, 2, -1}};
    state.leadZone = {1, 2, 3};
    state.collapsedGroups = {4, 7};
    for (const auto& e : encodings)
    {
        json::SelectionState back;
        json::selectionStateFromJson(e.decode(e.encode(json::selectionStateToJson(state))), back);
        EXPECT_EQ(back, state) << e.name;
    }

    json::SelectionState into;
    // The target is filled beforehand to show what a read does to existing content: zones are
    // added to, a lead that is present is replaced, and a lead that is absent is kept.
    into.zones = {{0, 0, 0}};
    into.leadGroup = {0, 1, -1};
    into.leadZone = {0, 0, 0};
    // Both spellings of the keys, p/g/z and part/group/zone, name the address {1, 0, 2}, so the
    // set grows by one and ends with two. In collapsedGroups 1.7 is truncated to 1, which again
    // leaves one entry.
    json::selectionStateFromJson(
        tao::json::from_string(R"({"zones": [{"p": 1, "g": 0, "z": 2}, {"part": 1, "group": 0,
            "zone": 2}], "leadZone": {}, "collapsedGroups": [1, 1.7]})"),
        into);
    EXPECT_EQ(into.zones, (engine::AddressSet{{0, 0, 0}, {1, 0, 2}})) << "repeats collapse";
    EXPECT_EQ(into.leadZone, engine::ZoneAddress{}) << "an empty object names nothing";
    EXPECT_EQ(into.leadGroup, (engine::ZoneAddress{0, 1, -1})) << "an absent lead is kept";
    EXPECT_EQ(into.collapsedGroups, (json::GroupIndexSet{1}));

    // An object where a list is expected, a text where a group index is expected, and a document
    // that is no object at all. Any error text will do, as the comparison with "" shows.
    for (const char* bad : {R"({"zones": {}})", R"({"collapsedGroups": ["a"]})", "[]"})
        EXPECT_NE(errorOf(
                      [&]
                      {
                          json::SelectionState s;
                          json::selectionStateFromJson(tao::json::from_string(bad), s);
                      }),
                  "")
            << bad;

    // Works on the state built at the top, which the reads above did not change. The part number
    // of real addresses becomes 9 while group and zone stay, so {1, 2, 3} turns into {9, 2, 3}.
    json::repointSelectionToPart(state, 9);
    EXPECT_EQ(state.zones, (engine::AddressSet{{9, 2, 3}, {9, 2, 4}}));
    EXPECT_EQ(state.leadZone, (engine::ZoneAddress{9, 2, 3}));
    EXPECT_EQ(state.leadGroup, engine::ZoneAddress{}) << "no address stays no address";
}

TEST(StoredDocuments, APartFileNewerThanThisBuildWarnsAndIsReadOn)
{
    test::ManualEngine engine;
    test::RecordingClient client;
    // Attached before the first read, because the warning reaches the test as a message to a
    // client.
    engine.attach(client);
    auto& part = *engine.engine->patch->parts[0];
    auto doc = json::partToJson(part);
    // Set by hand because the part was written without the part reason in force; the mark makes
    // the reader treat the document as a part file and look at its own version.
    doc["streamedForPart"] = true;
    doc["names"]["nm"] = "Future";
    // The current version comes first, while the client has no warning yet. In the other order,
    // the warning for the newer document could still be among the recorded messages when none is
    // expected.
    for (const auto version : {json::currentStreamVersion, json::currentStreamVersion + 1})
    {
        doc["streamingVersion"] = version;
        json::partFromJson(doc, part);
        // Checked for both versions: the warning does not stop the read, and the name from the
        // newer document is stored.
        EXPECT_STREQ(part.names.name.data(), "Future");
        const auto warnings = newerStreamWarnings(client);
        if (version == json::currentStreamVersion)
            EXPECT_TRUE(warnings.empty());
        else
        {
            ASSERT_EQ(warnings.size(), 1u);
            // Versions are dates written as hexadecimal digits, so adding one to 0x20261014 gives
            // 0x20261015, shown as 2026-10-15. Both dates in this text have to follow when the
            // current version is raised.
            EXPECT_NE(warnings[0].find("(stream version 2026-10-15) than this one (2026-10-14)"),
                      std::string::npos)
                << warnings[0];
        }
    }
}

// Each older stream version a stand-alone part document may carry, read through the part's
// own versioned read: at the version the older form applies, one version later it does not.
TEST(StoredDocuments, OlderStreamsReadIntoTodaysRecords)
{
    using Check = std::function<void(const engine::Part&, bool older)>;
    const struct
    {
        std::uint64_t lastOlder; // the older form applies up to and including this version
        const char* what;
        // The three references lead into one document: the part is its root, the group is the
        // part's first, the zone is that group's first. Most edits put in a value that the two
        // versions read differently.
        std::function<void(value& part, value& group, value& zone)> edit;
        Check check;
    } rows[] = {
        {0x20240603, "zone amplitude stored as a linear gain",
         [](value&, value&, value& z) { z["mappingData"]["amplitude"] = 0.5; },
         [](const engine::Part& p, bool older)
         {
             // A linear gain of 0.5 is 20 * log10(0.5) = -6.0206 dB. One version later the same
             // number is already in decibels and is taken as it stands.
             const float a = p.groups[0]->zones[0]->mapping.amplitude;
             if (older)
                 EXPECT_NEAR(a, -6.0206f, 1e-3f);
             else
                 EXPECT_EQ(a, 0.5f);
         }},
        {0x20240803, "enumeration names under their qualified type names",
         [](value&, value& g, value&) {
             // Both forms are present and contradict each other. The older read follows the
             // qualified name and gets "off" (0), the next version follows "e" and gets "auto"
             // (1), so the result tells which key was used.
             g["outputInfo"]["osm"] =
                 value{{"engine::Group::OversampleMode", "off"}, {"e", "auto"}};
         },
         [](const engine::Part& p, bool older)
         { EXPECT_EQ(p.groups[0]->outputInfo.oversample, older ? 0 : 1); }},
        {0x20240805, "legacy sample identity number under \"id\"",
         [](value&, value&, value& z)
         {
             // The whole variant is replaced, leaving just the active flag and an identity. The
             // numbers under "id" and "i" differ, so the digest shows which key the version chose.
             el(z["variantData"]["variants"], 0) =
                 value{{"active", true}, {"id", value{{"id", 7}, {"i", 8}}}};
         },
         [](const engine::Part& p, bool older)
         {
             EXPECT_STREQ(p.groups[0]->zones[0]->variantData.variants[0].sampleID.md5.data(),
                          older ? "lgcy(7)" : "lgcy(8)");
         }},
        {0x20240817, "only the top-level MIDI channel",
         [](value& part, value&, value&)
         {
             // Two channels that disagree, plus a level. The older read takes channel 6 and passes
             // over the configuration, so the level stays at its default of 1; the next version
             // takes 2 and 0.25.
             part["channel"] = 6;
             part["config"]["c"] = 2;
             part["config"]["lv"] = 0.25;
         },
         [](const engine::Part& p, bool older)
         {
             EXPECT_EQ(p.configuration.channel, older ? 6 : 2);
             EXPECT_EQ(p.configuration.level, older ? 1.f : 0.25f);
         }},
        {0x20250618, "variant amplitudes below 0.001",
         [](value&, value&, value& z) {
             el(z["variantData"]["variants"], 0) = value{{"active", true}, {"amplitude", 0.0005}};
         },
         [](const engine::Part& p, bool older) {
             // In an older stream 0.0005 lies below the limit of 0.001 and is replaced by full
             // amplitude. From the next version on, a variant this quiet is taken at its word.
             EXPECT_EQ(p.groups[0]->zones[0]->variantData.variants[0].amplitude,
                       older ? 1.f : 0.0005f);
         }},
        {0x20251111, "zones repeating the group's bend ranges",
         [](value&, value& g, value& z)
         {
             g["outputInfo"]["pbu"] = 3.0;
             g["outputInfo"]["pbd"] = 3.0;
             z["mappingData"]["pbUp"] = 3.0;
             z["mappingData"]["pbDown"] = 3.0;
         },
         [](const engine::Part& p, bool older)
         {
             // Zone and group name the same ranges, which an older stream could express only by
             // repeating them, so the zone is set to follow the group. The ranges are stored
             // either way, and the positive 3.0 for the zone's downward bend becomes -3 in both
             // versions.
             const auto& m = p.groups[0]->zones[0]->mapping;
             EXPECT_EQ(m.pbGrp, older);
             EXPECT_EQ(m.pbUp, 3.f);
             EXPECT_EQ(m.pbDown, -3.f);
         }},
        {0x20260307, "legacy mono play mode texts",
         [](value&, value& g, value&)
         {
             g["outputInfo"]["vpm"] = "m";
             g["outputInfo"]["vpf"] = "|ml||rl|";
         },
         [](const engine::Part& p, bool older)
         {
             // An older read translates the two texts into play mode 2 and note priority 2. The
             // next version does not translate them, and both members end up at 0.
             EXPECT_EQ(p.groups[0]->outputInfo.playMode, older ? 2 : 0);
             EXPECT_EQ(p.groups[0]->outputInfo.notePriority, older ? 2 : 0);
         }},
        {0x20260723, "envelope attack shapes of the opposite sign",
         [](value&, value&, value& z) { el(z["egs"], 2)["aShape"] = 0.5; },
         [](const engine::Part& p, bool older)
         { EXPECT_EQ(p.groups[0]->zones[0]->egStorage[2].aShape, older ? -0.5f : 0.5f); }},
        {0x20260810, "a one-shot variant play mode",
         [](value&, value&, value& z)
         {
             el(z["variantData"]["variants"], 3) =
                 value{{"active", true}, {"playMode", value{{"e", "oneshot"}}}};
         },
         [](const engine::Part& p, bool older)
         {
             const auto& z = *p.groups[0]->zones[0];
             // The one-shot setting of a variant moves to another record: an older read drops it
             // from the variant and sets the gate mode of the zone's first envelope instead. The
             // variant's own play mode is 0 in both versions.
             EXPECT_EQ(z.egStorage[0].gateMode,
                       older ? modulation::modulators::AdsrStorage::GateMode::SampleGated
                             : modulation::modulators::AdsrStorage::GateMode::Gated);
             EXPECT_EQ(z.variantData.variants[3].playMode, 0);
         }},
        {0x20260916, "part names inside the configuration",
         [](value& part, value&, value&)
         {
             part["config"]["nm"] = "Old name";
             part["names"]["nm"] = "New name";
         },
         [](const engine::Part& p, bool older)
         { EXPECT_STREQ(p.names.name.data(), older ? "Old name" : "New name"); }},
        {0x20260927, "trigger conjunctions of the older meaning",
         [](value&, value& g, value&)
         {
             g["triggerConditions"]["conj"] =
                 value::array({value{{"e", "o"}}, value{{"e", "a!"}}, value{{"e", "o!"}}});
         },
         [](const engine::Part& p, bool older)
         {
             // The second entry is the one that changes sides: "a!" is read as AND in an older
             // stream and as AND_NOT from the next version on. The list keeps its full three
             // entries so that the index stays the same.
             EXPECT_EQ(p.groups[0]->triggerConditions.conjunctions[1],
                       older ? engine::GroupTriggerConditions::Conjunction::AND
                             : engine::GroupTriggerConditions::Conjunction::AND_NOT);
         }},
        {0x20261003, "no glide source: not fingered",
         [](value&, value& g, value&) { g["outputInfo"].get_object().erase("glf"); },
         [](const engine::Part& p, bool older)
         { EXPECT_EQ(p.groups[0]->outputInfo.glideFrom, older ? 1 : 0); }},
        {0x20261013, "the group's downward bend stored positive",
         [](value&, value& g, value&) { g["outputInfo"]["pbd"] = 4.0; },
         [](const engine::Part& p, bool older)
         { EXPECT_EQ(p.groups[0]->outputInfo.pbDown, older ? -4.f : 4.f); }},
    };

    test::ManualEngine engine;
    auto& part = *engine.engine->patch->parts[1];
    // The smallest part the edits can work on, with one group and one zone, both at their
    // defaults. A row then changes the document in a single respect, and the rest cannot influence
    // its check.
    engine::Part blank(1);
    blank.addGroup(std::make_unique<engine::Group>());
    blank.groups[0]->addZone(std::make_unique<engine::Zone>());
    const auto base = json::partToJson(blank);
    for (const auto& row : rows)
        for (const bool older : {true, false})
        {
            // A copy per read; without it, the edits of earlier rows would pile up in the
            // document.
            auto doc = base;
            auto& group = el(doc["groups"], 0);
            row.edit(doc, group, el(group["zones"], 0));
            doc["streamedForPart"] = true;
            // The last older version and the number right after it enclose the boundary from both
            // sides. A comparison that is off by one in the reader makes one of the two reads
            // fail.
            doc["streamingVersion"] = older ? row.lastOlder : row.lastOlder + 1;
            SCOPED_TRACE(std::string(row.what) + (older ? " (older stream)" : " (next version)"));
            json::partFromJson(doc, part);
            // The same part is read into throughout, so a single group also shows that a read
            // replaces the groups of the row before. The checks index group 0 and zone 0 and need
            // both to exist.
            ASSERT_EQ(part.groups.size(), 1u);
            ASSERT_EQ(part.groups[0]->zones.size(), 1u);
            row.check(part, older);
        }

    // A stand-alone part without a version is as old as can be.
    auto doc = base;
    doc["streamedForPart"] = true;
    // A channel at the top level is used by old streams alone, as the row for 0x20240817 shows. If
    // the missing version counted as the current one, 11 would not arrive.
    doc["channel"] = 11;
    json::partFromJson(doc, part);
    EXPECT_EQ(part.configuration.channel, 11);
}

TEST(StoredDocuments, SampleAddressesOfEveryEraAndTheirList)
{
    using Address = sample::Sample::SampleFileAddress;
    Address sf2;
    sf2.type = sample::Sample::SF2_FILE;
    // The non-ASCII letter checks that a path is stored as UTF-8 and turned back into the same
    // path, whatever narrow encoding the platform uses.
    sf2.path = std::filesystem::path(u8"/banks/pi\u00f1o/grand.sf2");
    sf2.md5sum = "abc";
    sf2.preset = 3;
    sf2.instrument = 4;
    sf2.region = 5;
    Address wav;
    wav.path = "/s/a.wav";
    wav.preset = 9; // not stored for a plain file
    json::SampleAddressPairs pairs{{SampleID{}, sf2}, {SampleID{}, wav}};
    setDigest(pairs[1].first, "feedface");

    const auto written = json::sampleAddressPairsToJson(pairs);
    // A pair is written as a two-element array, identity first, so this is the address of the
    // plain file. Its preset of 9 must be absent from the document and not merely ignored when it
    // is read.
    EXPECT_EQ(written.at(1).at(1).find("preset"), nullptr);
    for (const auto& e : encodings)
    {
        json::SampleAddressPairs back;
        json::sampleAddressPairsFromJson(e.decode(e.encode(written)), back);
        ASSERT_EQ(back.size(), 2u) << e.name;
        EXPECT_EQ(back[0].second, sf2) << e.name;
        EXPECT_EQ(back[1].second.path, wav.path);
        EXPECT_EQ(back[1].second.preset, 0) << "an absent preset reads as 0";
        EXPECT_EQ(back[1].second.instrument, -1);
        EXPECT_STREQ(back[1].first.md5.data(), "feedface");
    }

    // The file type: names, unknown names, and the object form of older streams.
    const struct
    {
        std::uint64_t version; // 0: outside a versioned read
        // From 0x20240816 on, and outside a versioned read, the type is a plain name. Up to
        // 0x20240815 it is an object with "sourceType". The wrong form for the version is an
        // error, while an unknown name in the right form is not.
        value type;
        std::int32_t expected; // -1: the error below
        const char* error;
    } types[] = {
        {0, value("sfz"), 2, nullptr},
        {0, value("ogg"), 6, nullptr}, // unknown: kept
        {0, value{{"sourceType", "flac_file"}}, -1, "Unstreamed non-string"},
        {0x20240816, value("flac"), 3, nullptr},
        {0x20240815, value{{"sourceType", "flac_file"}}, 3, nullptr},
        {0x20240815, value{{"sourceType", "sfz_file"}}, 6, nullptr},
        {0x20240815, value("flac"), -1, "bad_variant_access"},
    };
    for (const auto& t : types)
    {
        std::optional<json::ScopedVersionedRead> versioned;
        if (t.version)
            versioned.emplace(t.version);
        // Starts at a type that no row names. Where an unknown name such as "ogg" is read the
        // value stays at this one, which is the 6 those rows expect.
        std::int32_t type = sample::Sample::AIFF_FILE;
        const auto error = errorOf([&] { json::sampleFileTypeFromJson(t.type, type); });
        if (t.error)
        {
            EXPECT_NE(error.find(t.error), std::string::npos) << text(t.type) << ": " << error;
            EXPECT_EQ(type, sample::Sample::AIFF_FILE);
        }
        else
            EXPECT_EQ(type, t.expected) << text(t.type) << " at " << std::hex << t.version;
    }

    // A list element of another length is the tuple-size error; earlier pairs stay.
    json::SampleAddressPairs some;
    auto damaged = written;
    // Makes the second pair [identity, address, 1]. The first pair is intact and is read before
    // it, hence the one entry left in the list after the error.
    damaged.get_array()[1].get_array().push_back(1);
    EXPECT_EQ(errorOf([&] { json::sampleAddressPairsFromJson(damaged, some); }),
              "array size mismatch for type std::pair<klvn::SampleID, "
              "klvn::sample::Sample::SampleFileAddress> -- expected 2 received 3");
    EXPECT_EQ(some.size(), 1u);
}

TEST(StoredDocuments, DamagedDocumentsAreRefusedBeforeAnythingIsLost)
{
    // A group without "zones" keeps its zones; null elements (written for empty slots by older
    // writers) are passed over.
    auto group = richGroup(true);
    auto doc = json::groupToJson(*group);
    // A separate copy without the key; the complete document is needed again for the null element
    // further down.
    auto noZones = doc;
    noZones.get_object().erase("zones");
    EXPECT_EQ(errorOf([&] { json::groupFromJson(noZones, *group); }),
              "JSON object key \"zones\" not found");
    EXPECT_EQ(group->zones.size(), 2u);
    EXPECT_EQ(group->name, "Strings");
    // The list now has three elements, and the null stands in front, where mistaking it for a zone
    // would shift the others. Two zones afterwards also mean that the old ones were replaced, not
    // added to.
    doc["zones"].get_array().insert(doc["zones"].get_array().begin(), value(tao::json::null));
    json::groupFromJson(doc, *group);
    EXPECT_EQ(group->zones.size(), 2u);

    // A part without "groups" keeps its groups and configuration.
    test::ManualEngine engine;
    auto& part = *engine.engine->patch->parts[2];
    part.addGroup(richGroup(false));
    part.configuration.level = 0.5f;
    auto partDoc = json::partToJson(part);
    // Differs from the 0.5 the part holds. If the reader stored the configuration before it looked
    // at "groups", the level would be 0.25 after the error.
    partDoc["config"]["lv"] = 0.25;
    auto noGroups = partDoc;
    noGroups.get_object().erase("groups");
    EXPECT_EQ(errorOf([&] { json::partFromJson(noGroups, part); }),
              "JSON object key \"groups\" not found");
    auto groupsNotArray = partDoc;
    groupsNotArray["groups"] = 1;
    EXPECT_NE(errorOf([&] { json::partFromJson(groupsNotArray, part); }).find("bad_variant"),
              std::string::npos);
    EXPECT_EQ(part.groups.size(), 1u);
    EXPECT_EQ(part.configuration.level, 0.5f);

    // Hostile numbers and kinds deep in a zone fail with the rules' errors, and the stream
    // context a failing stand-alone part opened is closed again.
    const struct
    {
        const char* what;
        std::function<void(value& zone)> damage;
        const char* error;
    } cases[] = {
        {"a NaN sample point",
         [](value& z) { el(z["variantData"]["variants"], 0)["startSample"] = std::nan(""); },
         "out of range for conversion to number"},
        {"a huge sample point",
         [](value& z) { el(z["variantData"]["variants"], 0)["endSample"] = 1e300; },
         "out of range for conversion to number"},
        {"a text root key", [](value& z) { z["mappingData"]["rootKey"] = "C4"; },
         "invalid json type 'string' for conversion to number"},
        {"a numeric active flag",
         [](value& z) { el(z["variantData"]["variants"], 0)["active"] = 1; }, "bad_variant_access"},
        {"no processors", [](value& z) { z.get_object().erase("processorStorage"); },
         "JSON object key \"processorStorage\" not found"},
    };
    for (const auto& c : cases)
    {
        auto damaged = partDoc;
        // Makes the damaged part open a versioned read of its own, which then has to be closed
        // while the error passes through it.
        damaged["streamedForPart"] = true;
        c.damage(el(el(damaged["groups"], 0)["zones"], 0));
        // Damaged values travel through msgpack because JSON text has no way to write a NaN. The
        // error therefore comes from reading the zone and not from encoding the document.
        const auto msg = errorOf([&] { json::partFromJson(msgpackRoundTrip(damaged), part); });
        EXPECT_NE(msg.find(c.error), std::string::npos) << c.what << ": " << msg;
        // A versioned read left open would let the next document be read by the rules of this
        // one's version.
        EXPECT_FALSE(json::streamContext().versionedRead) << c.what;
    }
}

// The records that travel on their own (part settings, macros, bus slots, work items): written
// with members away from their defaults, each comes back to the same bytes in both encodings.
TEST(StoredDocuments, StandAloneRecordsSurviveBothEncodingsToTheSameBytes)
{
    engine::Part::PartConfiguration config;
    config.channel = 3;
    config.level = 0.25f;
    config.defaultKeyswitch = 36;
    config.route = 17;
    engine::Part::PartNames names;
    // The bytes C3 B1 are one letter in UTF-8, so the name has a two-byte character to carry. The
    // escape ends before the "o" because that is not a hexadecimal digit.
    std::snprintf(names.name.data(), names.name.size(), "%s", "Pi\xC3\xB1o");
    std::snprintf(names.blurb.data(), names.blurb.size(), "%s", "long text");
    engine::Macro macro;
    macro.value = -0.5f;
    macro.mode = engine::Macro::BIPOLAR;
    macro.steps = 5;
    macro.name = engine::MacroName("Cutoff");
    engine::BusEffectStorage effect;
    effect.type = engine::AvailableBusEffects::reverb2;
    effect.streamingVersion = 1;
    effect.params[11] = 0.75f;
    effect.deact[3] = true;
    effect.temposync = true;
    engine::Bus::BusSendStorage sends;
    sends.supportsSends = true;
    sends.auxLocation[2] = engine::Bus::BusSendStorage::pre_fx;
    sends.sendLevels[1] = 0.5f;
    sends.pan = -0.25f;
    sends.pluginOutputBus = 4;
    engine::MissingResolutionWorkItem item;
    setDigest(item.missingID, "00ff");
    item.path = std::filesystem::path(u8"/s/\u00e9t\u00e9.wav");
    item.isMultiUsed = true;

    using Rewrite = std::function<value(const value&)>;
    const struct
    {
        const char* what;
        value written;
        // Reads into a default record of its own and writes that one. Values can reach the second
        // document only by way of the first, so a member the reader misses falls back to its
        // default and changes the bytes.
        Rewrite readAndWriteAgain;
    } records[] = {
        {"part configuration", json::partConfigurationToJson(config),
         [](const value& v)
         {
             engine::Part::PartConfiguration c;
             json::partConfigurationFromJson(v, c);
             return json::partConfigurationToJson(c);
         }},
        {"part names", json::partNamesToJson(names),
         [](const value& v)
         {
             engine::Part::PartNames n;
             json::partNamesFromJson(v, n);
             return json::partNamesToJson(n);
         }},
        {"macro", json::macroToJson(macro),
         [](const value& v)
         {
             engine::Macro m;
             json::macroFromJson(v, m);
             return json::macroToJson(m);
         }},
        {"bus effect slot", json::busEffectStorageToJson(effect),
         [](const value& v)
         {
             engine::BusEffectStorage e;
             json::busEffectStorageFromJson(v, e);
             return json::busEffectStorageToJson(e);
         }},
        {"bus sends", json::busSendStorageToJson(sends),
         [](const value& v)
         {
             engine::Bus::BusSendStorage b;
             json::busSendStorageFromJson(v, b);
             return json::busSendStorageToJson(b);
         }},
        {"missing-sample work item", json::missingWorkItemToJson(item),
         [](const value& v)
         {
             engine::MissingResolutionWorkItem w;
             json::readMissingResolutionWorkItem(v, w);
             return json::missingWorkItemToJson(w);
         }},
    };
    for (const auto& r : records)
        for (const auto& e : encodings)
        {
            const auto bytes = e.encode(r.written);
            EXPECT_EQ(e.encode(r.readAndWriteAgain(e.decode(bytes))), bytes)
                << r.what << " as " << e.name;
        }
}

TEST(StoredDocuments, ListingAPartReadsItsSettingsOnly)
{
    test::ManualEngine engine;
    auto& source = *engine.engine->patch->parts[0];
    source.addGroup(richGroup(false));
    std::snprintf(source.names.name.data(), source.names.name.size(), "%s", "Listed");
    // Gives the document a selection to carry. The last check depends on it: if a listing applied
    // it, the lead zone of slot 4 would no longer be {4, 1, 1}.
    engine.engine->selectionManager->leadZone[0] = {0, 0, 0};
    value doc;
    {
        json::ScopedStreamReason forPart(json::StreamReason::PART);
        doc = json::partToJson(source);
    }
    // An ordinary read refuses a document without "groups", so getting through the listing proves
    // that the key is not looked up there.
    doc.get_object().erase("groups"); // a listing never needs them

    engine::Part scratch(0); // a part outside any engine, as the browser lists into
    // Something to lose: the group has to be gone after the listing, which shows that the part is
    // emptied and not just left without new groups.
    scratch.addGroup(std::make_unique<engine::Group>());
    {
        json::ScopedStreamReason listing(json::StreamReason::LISTING);
        json::partFromJson(doc, scratch);
    }
    EXPECT_TRUE(scratch.groups.empty());
    EXPECT_STREQ(scratch.names.name.data(), "Listed");

    // In an engine, listing touches neither the selection nor the part's effects.
    auto& live = *engine.engine->patch->parts[4];
    engine.engine->selectionManager->leadZone[4] = {4, 1, 1};
    {
        json::ScopedStreamReason listing(json::StreamReason::LISTING);
        json::partFromJson(doc, live);
    }
    EXPECT_EQ(engine.engine->selectionManager->leadZone[4], (engine::ZoneAddress{4, 1, 1}));
}
