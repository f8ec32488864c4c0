// Client messages 0 to 61: every id decodes its payload and reaches its operation; malformed
// payloads and client values outside the records are reported and change nothing; and the
// value-update rules (mapping gate, gesture coalescing, value lag, whole-record replacement).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/RoutingTableJson.h"
#include "messaging/client/PersistenceMessages.h"
#include "messaging/client/SelectionMessages.h"
#include "messaging/client/UndoMessages.h"
#include "messaging/client/ZoneEditMessages.h"
#include "messaging/client/RequestMessages.h"
#include "messaging/client/ModulationMessages.h"
#include "messaging/client/GroupEditMessages.h"
#include "messaging/client/ProcessorMessages.h"
#include "messaging/client/BusMessages.h"
#include "messaging/client/SampleLoadingMessages.h"
#include "messaging/client/StructureMessages.h"
#include "messaging/client/PartMessages.h"
#include "messaging/client/TuningMessages.h"
#include "messaging/client/NoteMessages.h"
#include "messaging/client/BrowserMessages.h"
#include "messaging/client/DebugMessages.h"
#include "messaging/client/MacroMessages.h"
#include "messaging/client/MissingSampleMessages.h"

#include "messaging_test_support.h"
#include "utils/Logging.h"

using namespace klvn;
using namespace klvn::test;
using tao::json::value;
using Address = engine::ZoneAddress;

namespace
{
// These two ids number the messages sent to the client, which are counted separately from the
// client's own: 0 is a report here, while row 0 of the table below is a message arriving from the
// client.
constexpr std::int32_t reportId = 0;
// The tests take one message with this id as the sign that a full refresh went out, and its
// absence as the sign that a refused message triggered none.
constexpr std::int32_t statusId = 4;

// Part 0: group 0 with three zones, group 1 with one zone. The three zones of group 0 and both
// groups are selected; zone 0/0/0 and group 0/0 lead.
struct Tree0to61
{
    ManualEngine m;
    RecordingClient client;

    Tree0to61()
    {
        // One entry per group, holding its number of zones: three in group 0 and one in group 1.
        addGroupsToFirstPart(e(), {3, 1});
        auto& lead = zone(0, 0);
        auto& v0 = lead.variantData.variants[0];
        // These values are chosen to be visible when they change. Row 32 expects the 0.5 to return
        // to 1, and row 35 expects the pan of 0.7 to arrive in variant 0 after the active variant
        // 0 is removed.
        v0.active = true;
        v0.sampleID.md5[0] = 'a';
        v0.normalizationAmplitude = 0.5f;
        lead.variantData.variants[1].pan = 0.7f;

        auto& sm = *e().selectionManager;
        sm.selectedPart = 0;
        // Zone 0/1/0 is left out on purpose: rows that write to the selected zones use it to show
        // that an unselected zone keeps its values.
        sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
        // A group is addressed with zone -1.
        sm.selectedGroups[0] = {{0, 0, -1}, {0, 1, -1}};
        sm.leadZone[0] = {0, 0, 0};
        sm.leadGroup[0] = {0, 0, -1};
        m.attach(client);
    }

    engine::Engine& e() { return *m.engine; }
    // Neither index is checked here, so callers must stay within the tree built above: zones 0 to
    // 2 in group 0, zone 0 in group 1.
    engine::Zone& zone(int g, int z)
    {
        return *e().parts[0]
                    .groups[static_cast<std::size_t>(g)]
                    ->zones[static_cast<std::size_t>(z)];
    }
    engine::Group& group(int g) { return *e().parts[0].groups[static_cast<std::size_t>(g)]; }
    std::vector<engine::Zone*> selectedZones() { return {&zone(0, 0), &zone(0, 1), &zone(0, 2)}; }
    std::vector<engine::Group*> groups() { return {&group(0), &group(1)}; }

    // Everything a message may change: every record of every zone and group, the selection and
    // the undo history.
    std::string state()
    {
        std::string s;
        // This appends the raw bytes of a record, padding included. Strings made this way are
        // meant for comparing one tree with itself before and after a message, not for comparing
        // two trees.
        auto add = [&s](const auto& r) { s.append(reinterpret_cast<const char*>(&r), sizeof r); };
        for (auto& g : e().parts[0].groups)
        {
            add(g->outputInfo), add(g->egStorage), add(g->modulatorStorage),
                add(g->miscSourceStorage);
            add(g->audioSourceStorage), add(g->processorStorage);
            // Routing tables are compared through their JSON form rather than by their bytes,
            // unlike the plain records around them.
            s += tao::json::to_string(json::routingTableToJson(g->routingTable));
            for (auto& z : g->zones)
            {
                add(z->mapping), add(z->variantData), add(z->outputInfo), add(z->egStorage);
                add(z->modulatorStorage), add(z->miscSourceStorage), add(z->audioSourceStorage);
                add(z->processorStorage), add(z->valueLag);
                s += tao::json::to_string(json::routingTableToJson(z->routingTable));
            }
        }
        s += std::to_string(e().selectionManager->selectedPart);
        // The coalescing key is part of the string as well as the step count, so a message that
        // opens or closes a gesture without storing a step still shows up as a change.
        s += std::to_string(e().undoHistory->undoStepCount()) +
             e().undoHistory->currentCoalescingKey();
        return s;
    }

    // The message goes in encoded, so decoding and error reporting run as well as the handler.
    // That is why a malformed payload ends as a report and not as an exception in the test.
    void dispatch(std::int32_t id, const value& payload) { m.dispatch(envelope(id, payload)); }

    // Element 2 of a report's array is its text, and the tests match on that.
    std::vector<std::string> reports()
    {
        std::vector<std::string> texts;
        for (const auto& r : client.withId(reportId))
            texts.push_back(r.object.get_array().at(2).get_string());
        return texts;
    }
};

struct Messages0to61 : Tree0to61, ::testing::Test
{
};

// One row per id: a valid payload, what it must do, and the report it must raise (empty: none).
struct MessageCase
{
    std::int32_t id;
    value valid;
    // The text is matched as a substring, so a row may give just the start of a long message. It
    // must not be null, because the test reads its first character to tell whether a report is
    // expected.
    const char* report;
    std::function<void(Tree0to61&)> check;
    // When set, malformedForms also tries the payload with its last element removed. Row 10
    // carries a list of selection actions and leaves this false.
    bool tuple{false}; // the payload is a fixed-length array
};

// The test calls check for every row without looking whether it is set, and calling an empty
// std::function throws, so rows with nothing to check use this.
const auto none = [](Tree0to61&) {};

// A routing row as the editor sends it: endpoints, a curve and the extra payload it was shown
// with.
value routingRowPayload()
{
    // Identifiers travel as decimal numbers: the curve 1970170224 is the value of
    // fourCharCode("unip"), as the decoding test at the end of the file confirms. Depth 0.5 and
    // lag 20 differ from the defaults, so rows 41 and 43 can tell a written row from an untouched
    // one.
    return tao::json::from_string(
        R"({"active":true,"source":{"g":2053924463,"t":1869968496,"i":1},"sourceVia":null,)"
        R"("target":{"g":1935764848,"t":1953852005,"i":0},"curve":1970170224,"depth":0.5,)"
        R"("srcLMS":20,"srVLMS":0,"appm":1,"srcLE":false,"srVLE":true,)"
        R"("extraPayload":{"selC":true,"targetBaseValue":0.25}})");
}

std::vector<MessageCase> messageCases()
{
    using F = Tree0to61;
    // The position in an update message is a byte offset into the stored record. Taking it from
    // offsetof keeps these rows right when members of ProcessorStorage move.
    const auto isActive =
        static_cast<std::int64_t>(offsetof(dsp::processor::ProcessorStorage, isActive));
    // Eight bytes past the start of the array is the third four-byte integer, so row 54 checks
    // intParams[2].
    const auto intParam2 =
        static_cast<std::int64_t>(offsetof(dsp::processor::ProcessorStorage, intParams) + 8);
    // A row whose report ends in "is not yet available" shows that its payload was decoded and got
    // as far as the operation. Once that operation is built the report no longer comes, so the row
    // needs an empty report and a check of the effect instead.
    return {
        {0, true, "", [](F& f) { EXPECT_EQ(f.client.withId(statusId).size(), 1u); }},
        {1, "InitSampler.dat", "Loading a built-in init state is not yet available", none},
        {2, true, "", [](F& f) { EXPECT_EQ(f.client.withId(statusId).size(), 1u); }},
        {6, "/patches/a.multi", "Loading a multi is not yet available", none},
        {7, "Evening", "Renaming the multi is not yet available", none},
        {8, value::array({"/p/a.part", 3}), "Streaming one part for undo is not yet available",
         none, true},
        {9, value::array({"/p/a.multi", 2, 3}), "Streaming one part for undo is not yet available",
         none, true},
        {10, value::array({value{{"p", 0}, {"g", 1}}}), "",
         [](F& f)
         {
             // The action gives no zone, so z keeps its default of -1 and the whole of group 1 is
             // meant. Its one zone becomes both the selection and the lead zone, and the group
             // becomes the lead group.
             const auto& sm = *f.e().selectionManager;
             EXPECT_EQ(sm.selectedZones[0], (engine::AddressSet{{0, 1, 0}}));
             EXPECT_EQ(sm.leadZone[0], (Address{0, 1, 0}));
             EXPECT_EQ(sm.leadGroup[0], (Address{0, 1, -1}));
             EXPECT_EQ(f.client.withId(29).size(), 1u);
         }},
        {11, 3, "",
         [](F& f)
         {
             EXPECT_EQ(f.e().selectionManager->selectedPart, 3);
             const auto sent = f.client.withId(27);
             ASSERT_EQ(sent.size(), 1u);
             EXPECT_EQ(sent[0].object.as<int>(), 3);
         }},
        {12, value::array({4, true, 1}), "",
         [](F& f)
         {
             // Opening the gesture stores the undo step at once, before any value arrives. The key
             // is built from the kind of record and the index, here envelope 1, and later updates
             // with the same key join this step.
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             EXPECT_EQ(f.e().undoHistory->currentCoalescingKey(), "Zone Envelope/1");
         },
         true},
        {13, true, "",
         [](F& f)
         {
             // Ending the gesture drops the key, so the next update starts a step of its own.
             EXPECT_FALSE(f.e().undoHistory->holdsCoalescingKey());
             std::vector<std::int32_t> ids;
             for (const auto& msg : f.client.snapshot())
                 ids.push_back(msg.id);
             EXPECT_EQ(ids, (std::vector<std::int32_t>{11, 13})) << "the leads' routing tables";
         }},
        {14, value::array({true, 0, 4, 0.25}), "",
         [](F& f)
         {
             // The payload reads: zones rather than groups, envelope 0, the float at byte 4, the
             // new value. Byte 4 of an envelope is its attack.
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->egStorage[0].attack, 0.25f);
             EXPECT_EQ(f.zone(1, 0).egStorage[0].attack, 0.f) << "not selected";
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
         },
         true},
        {15, value::array({false, 2, 41, true}), "",
         [](F& f)
         {
             // A first element of false sends the write to the selected groups. Byte 41 of
             // envelope 2 is the tsync flag, so a boolean is the value that fits.
             for (auto* g : f.groups())
                 EXPECT_TRUE(g->egStorage[2].tsync);
         },
         true},
        {16, value::array({true, 3, 4, 0.5}), "",
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->modulatorStorage[3].rate, 0.5f);
         },
         true},
        {17, value::array({false, 1, 180, true}), "",
         [](F& f)
         {
             // Byte 180 lies inside the curve LFO part nested in the modulator record; a position
             // may name a member of a nested record as well as a direct one.
             for (auto* g : f.groups())
                 EXPECT_TRUE(g->modulatorStorage[1].curveLfoStorage.unipolar);
         },
         true},
        {18, value::array({false, 2, 0, 3}), "",
         [](F& f)
         {
             // Changing the shape does more than write a byte: value 3 becomes ltri, and each
             // group then sets up its modulators and rebuilds its modulation once. A count of 2
             // would mean that the follow-up work ran twice.
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->modulatorStorage[2].modulatorShape,
                           modulation::ModulatorStorage::ModulatorShape::ltri);
                 EXPECT_EQ(g->modulatorInitializations, 1u);
                 EXPECT_EQ(g->modulationRebuilds, 1u);
             }
         },
         true},
        {19, value::array({true, 4, value{{"a", 0.3}}}), "",
         [](F& f)
         {
             // This message carries a whole envelope in its JSON form, where the attack is stored
             // under the short key "a".
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->egStorage[4].attack, 0.3f);
         },
         true},
        {20, value::array({false, 3, value{{"rate", 0.125}}}), "",
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->modulatorStorage[3].rate, 0.125f);
                 EXPECT_EQ(g->modulatorInitializations, 1u);
             }
             // The flag was false, so the selected zones must keep their own modulator records
             // even though they are selected at the same time as the groups.
             EXPECT_EQ(f.zone(0, 0).modulatorStorage[3].rate, 0.f);
         },
         true},
        {21, value::array({false, value{{"ps", value::array({value{{"nu", 3}}})}}}),
         "Building the matrix metadata is not yet available",
         [](F& f)
         {
             // The value is in place although the row also expects a report: the write comes first
             // and the reply that follows it fails. Moving the reply ahead of the write would
             // break this check.
             for (auto* g : f.groups())
                 EXPECT_EQ(g->miscSourceStorage.phasors[0].numerator, 3);
         },
         true},
        {22,
         value::array(
             {true, value{{"ffs", value::array({value{{"g", -3.0}}, value{{"sl", true}}})}}}),
         "",
         [](F& f)
         {
             // The list fills the followers by position: its first object sets the gain of
             // follower 0 and its second the stereo link of follower 1.
             for (auto* z : f.selectedZones())
             {
                 EXPECT_EQ(z->audioSourceStorage.followers[0].gain, -3.f);
                 EXPECT_TRUE(z->audioSourceStorage.followers[1].stereoLink);
             }
         },
         true},
        {23, value::array({false, 16, 0.4}), "",
         [](F& f)
         {
             // Byte 16 of the audio source record already belongs to the second follower, so this
             // row would catch a position that is counted from the wrong follower.
             for (auto* g : f.groups())
                 EXPECT_EQ(g->audioSourceStorage.followers[1].attack, 0.4f);
         },
         true},
        {24, value::array({36, -6.0}), "",
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->mapping.amplitude, -6.f) << "past the ranges: every selected zone";
         },
         true},
        {25, value::array({2, 40}), "",
         [](F& f)
         {
             // Position 2 is the start of the key range, which lies in the first 18 bytes of the
             // mapping, the part that is written to the lead zone alone. In row 24, position 36
             // lies past that part and reaches all three selected zones.
             EXPECT_EQ(f.zone(0, 0).mapping.keyboardRange.keyStart, 40);
             EXPECT_EQ(f.zone(0, 1).mapping.keyboardRange.keyStart, -1)
                 << "ranges: the lead zone only";
             EXPECT_EQ(f.zone(0, 2).mapping.keyboardRange.keyStart, -1);
             const auto summary = f.client.withId(28);
             ASSERT_EQ(summary.size(), 1u) << "the selected part's mapping summary follows";
             // The lead zone comes first in the summary, and the summary already holds the new key
             // start of 40, so it is built after the write.
             EXPECT_EQ(summary[0].object[0].at("kr").at("ks"), 40);
         },
         true},
        {26, value::array({28, false}), "",
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_FALSE(z->mapping.pbGrp);
         },
         true},
        {27, value::array({2, false, 144, 4, value{{"active", true}, {"pitchOffset", 3.5}}}), "",
         [](F& f)
         {
             // The payload reads: variant 2, not all variants, four bytes from position 144 of a
             // variant, and a complete variant to take those bytes from. Position 144 is the pitch
             // offset.
             EXPECT_EQ(f.zone(0, 0).variantData.variants[2].pitchOffset, 3.5f)
                 << "the lead zone's named variant, active or not";
             EXPECT_EQ(f.zone(0, 1).variantData.variants[2].pitchOffset, 0.f)
                 << "an inactive variant of another zone";
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
         },
         true},
        {28, value::array({2560, 3}), "",
         [](F& f)
         {
             // A position of 2560 is 16 variants of 160 bytes each, so it is the first byte after
             // the variant array. Positions inside the array are refused for this message, as the
             // out-of-record cases below show.
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->variantData.variantPlaybackMode, 3);
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
         },
         true},
        {29, value::array({true, false, 1, 2, 3, 4}), "Shifting zone ranges is not yet available",
         none, true},
        {30, 0, "",
         [](F& f)
         {
             const auto summary = f.client.withId(28);
             ASSERT_EQ(summary.size(), 1u);
             ASSERT_EQ(summary[0].object.get_array().size(), 4u) << "every zone of part 0";
             // Zones are listed group by group, so the fourth entry is the one zone of group 1,
             // with its full address.
             EXPECT_EQ(summary[0].object[3].at("a"), (value{{"p", 0}, {"g", 1}, {"z", 0}}));
         }},
        {31, value::array({0, true}), "Normalizing variant amplitudes is not yet available", none,
         true},
        {32, -1, "",
         [](F& f)
         {
             // The payload is -1 and not a variant index. The 0.5 set up in the lead zone goes
             // back to 1, the whole edit counts as one undo step, and the client is sent
             // everything again.
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].normalizationAmplitude, 1.f);
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             EXPECT_EQ(f.client.withId(statusId).size(), 1u) << "full refresh";
         }},
        {33, value::array({1, 0, true}), "Applying a variant region action is not yet available",
         none, true},
        {34, value::array({0, 100, 0, false}), "Shifting a variant marker is not yet available",
         none, true},
        {35, 0, "",
         [](F& f)
         {
             // The pan of 0.7 identifies the variant that used to be at index 1. That variant was
             // inactive, so after the move slot 0 is inactive too.
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].pan, 0.7f) << "variant 1 moved down";
             EXPECT_FALSE(f.zone(0, 0).variantData.variants[0].active);
             EXPECT_EQ(f.client.withId(statusId).size(), 1u);
         }},
        {36, 2, "Copying a variant is not yet available", none},
        {37, 2, "Pasting a variant is not yet available", none},
        {38, value::array({4, 0.3}), "",
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->outputInfo.pan, 0.3f);
         },
         true},
        {39, value::array({10, 3}), "",
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->outputInfo.procRouting, 3);
         },
         true},
        {40, value::array({10, 2}), "",
         [](F& f) { EXPECT_EQ(f.zone(0, 2).outputInfo.procRouting, 2); }, true},
        {41, value::array({17, routingRowPayload(), true}), "",
         [](F& f)
         {
             for (auto* z : f.selectedZones())
             {
                 // Row 17 is the last one a zone has; 18 is turned away in the test for rows
                 // outside the table. Checking that row 16 is still at its default shows that the
                 // write did not spill into its neighbour.
                 const auto& row = z->routingTable.routes[17];
                 EXPECT_EQ(row.depth, 0.5f);
                 EXPECT_EQ(row.sourceLagMS, 20);
                 EXPECT_EQ(row.applicationMode, 1);
                 EXPECT_TRUE(row.source && row.target && row.curve && !row.sourceVia);
                 EXPECT_FALSE(row.extraPayload) << "never stored in a zone";
                 EXPECT_EQ(z->routingTable.routes[16], json::VoiceRouting{});
             }
             EXPECT_EQ(f.zone(1, 0).routingTable.routes[17], json::VoiceRouting{})
                 << "not selected";
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             // The third element of the payload was true, which asks for the lead zone's routing
             // data to be sent back. Row 43 passes false and expects silence.
             EXPECT_EQ(f.client.withId(11).size(), 1u) << "the lead zone's data";
         },
         true},
        {42, value::array({true, 0, 1, false}), "Reordering matrix rows is not yet available", none,
         true},
        {43, value::array({0, routingRowPayload(), false}), "",
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->routingTable.routes[0].depth, 0.5f);
                 EXPECT_EQ(g->routingTable.routes[0].applicationMode, 1);
                 EXPECT_FALSE(g->routingTable.routes[0].extraPayload);
                 EXPECT_EQ(g->modulationRebuilds, 0u) << "a depth change only writes the row";
             }
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             EXPECT_TRUE(f.client.snapshot().empty()) << "no send-back asked";
         },
         true},
        {44, value::array({32, 5.0}), "",
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 // Rows 44 to 46 separate three kinds of group output edit. The pitch bend range
                 // needs no refresh, the MIDI channel refreshes the channel object, and the
                 // polyphony limit refreshes the voice settings. The counters are unsigned, so a
                 // sum of 0 means that both are 0.
                 EXPECT_EQ(g->outputInfo.pbUp, 5.f);
                 EXPECT_EQ(g->voiceSettingRefreshes + g->channelObjectRefreshes, 0u);
             }
         },
         true},
        {45, value::array({40, 3}), "",
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 // The other counter is checked as well, so a handler that refreshed both to be on
                 // the safe side would fail.
                 EXPECT_EQ(g->outputInfo.midiChannel, 3);
                 EXPECT_EQ(g->channelObjectRefreshes, 1u);
                 EXPECT_EQ(g->voiceSettingRefreshes, 0u);
             }
         },
         true},
        {46, value::array({28, 8}), "",
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->outputInfo.polyLimit, 8);
                 EXPECT_EQ(g->voiceSettingRefreshes, 1u);
             }
         },
         true},
        {47, value::array({16, true}), "",
         [](F& f)
         {
             for (auto* g : f.groups())
                 EXPECT_TRUE(g->outputInfo.muted);
         },
         true},
        {48,
         tao::json::from_string(R"({"st":[{"id":{"e":"ksL"},"args":[24,0.5]}],"ac":[false],)"
                                R"("rcs":2.5,"vcm":{"e":"off"}})"),
         "Updating group trigger conditions to {\"ac\":[false,true,true,true],",
         [](F& f)
         {
             // The record reaches the operation decoded, defaults filled in.
             const auto texts = f.reports();
             ASSERT_EQ(texts.size(), 1u);
             // The payload gave one condition and one flag. The reported record is filled up to
             // full length, for example "ac" from [false] to [false,true,true,true], which shows
             // that defaults were added during decoding.
             for (const char* part :
                  {R"("st":[{"args":[24.0,0.5],"id":{"e":"ksL"}},{"args")", R"("rcs":2.5)",
                   R"("vcm":{"e":"off"})", R"("conj":[{"e":"a"},{"e":"a"},{"e":"a"}])"})
                 EXPECT_NE(texts[0].find(part), std::string::npos) << part << " in " << texts[0];
             // The operation only reports the record it was given, so the first stored condition
             // still has no id.
             EXPECT_EQ(f.group(0).triggerConditions.storage[0].id, engine::GroupTriggerID::NONE);
         }},
        {49, true, "Copying the lead group's trigger conditions is not yet available", none},
        {50, true, "", [](F& f) { EXPECT_EQ(f.client.withId(7).size(), 1u); }},
        {51, 0, "The engine structure is not yet available", none},
        {52, value::array({true, 1, 8, 0.25}), "",
         [](F& f)
         {
             // Byte 8 of a processor record is its mix, here in slot 1 of each selected zone.
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->processorStorage[1].mix, 0.25f);
         },
         true},
        {53, value::array({false, 3, isActive, false}), "",
         [](F& f)
         {
             for (auto* g : f.groups())
                 EXPECT_FALSE(g->processorStorage[3].isActive);
         },
         true},
        {54, value::array({true, 0, intParam2, 7}), "",
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->processorStorage[0].intParams[2], 7);
         },
         true},
        {55, value::array({true, 1, 5}), "Setting a processor type is not yet available", none,
         true},
        {56, value::array({false, 2}), "Copying the lead processor is not yet available", none,
         true},
        {57, value::array({0, 1, false}), "Swapping zone processors is not yet available", none,
         true},
        {58, value::array({0, 1, false}), "Swapping group processors is not yet available", none,
         true},
        {59,
         value::array({true, 0,
                       value{{"type", "tremolo"},
                             {"floatParams", value::array({0.5})},
                             {"intParams", value::array({1})}}}),
         "Replacing a processor storage is not yet available", none, true},
        {60, value::array({0, 0, 0, 1, 0}), "Swapping part effects is not yet available", none,
         true},
        {61, value::array({1, 0, 2, 0, 0}), "Swapping bus effects is not yet available", none,
         true},
    };
}

// Google Test builds a new fixture for each row, so every row starts from the freshly built tree
// and rows cannot influence each other.
struct EachMessage0to61 : Tree0to61, ::testing::TestWithParam<MessageCase>
{
};

// The malformed forms of a case's payload: a value of the wrong type, the tuple one element
// short, and the message's bytes cut short.
std::vector<std::pair<std::string, std::string>> malformedForms(const MessageCase& c)
{
    std::vector<std::pair<std::string, std::string>> forms;
    // "x" has the wrong type for every payload that is not a string. For the rows that take a
    // string, such as a path, it would be a valid value, so those get a number.
    const value wrongType = c.valid.is_string() ? value(5) : value("x");
    forms.emplace_back("wrong type", envelope(c.id, wrongType));
    if (c.tuple)
    {
        // This is a copy, because the row itself is const and is still needed to build the next
        // form. Removing the last element requires a payload that is not empty, which holds for
        // each row marked as a tuple.
        auto shorter = c.valid.get_array();
        shorter.pop_back();
        forms.emplace_back("one element short", envelope(c.id, value(shorter)));
    }
    // The payload is valid and the encoding is cut by one byte, so this form tests the decoder
    // itself and not the check of the payload's type.
    auto bytes = envelope(c.id, c.valid);
    bytes.pop_back();
    forms.emplace_back("garbage bytes", bytes);
    return forms;
}
} // namespace

TEST_P(EachMessage0to61, ValidPayloadReachesItsOperation)
{
    const auto& c = GetParam();
    dispatch(c.id, c.valid);
    const auto texts = reports();
    // An empty text means that any report at all is a failure. Otherwise exactly one report must
    // arrive, and the ASSERT ends the test before texts[0] could be read from an empty list.
    if (*c.report)
    {
        ASSERT_EQ(texts.size(), 1u) << "id " << c.id;
        EXPECT_NE(texts[0].find(c.report), std::string::npos) << "id " << c.id << ": " << texts[0];
    }
    else
    {
        EXPECT_TRUE(texts.empty()) << "id " << c.id << ": " << (texts.empty() ? "" : texts[0]);
    }
    // The check runs for rows that expect a report too, since some of them, such as row 21, still
    // change the tree.
    c.check(*this);
}

TEST_P(EachMessage0to61, MalformedPayloadIsReportedAndChangesNothing)
{
    const auto& c = GetParam();
    for (const auto& [form, bytes] : malformedForms(c))
    {
        // Clearing the client first makes the count of one report apply to this form alone. The
        // tree is shared by all forms of a row, which works because none of them may change it.
        client.clear();
        const auto before = state();
        m.dispatch(bytes);
        EXPECT_EQ(reports().size(), 1u) << "id " << c.id << ", " << form;
        EXPECT_EQ(state(), before) << "id " << c.id << ", " << form;
        // A refused message must not set off a full refresh either.
        EXPECT_TRUE(client.withId(statusId).empty()) << "id " << c.id << ", " << form;
    }
}

// The test name comes from the id alone, and Google Test requires names within a suite to be
// unique. A second row for an id would therefore need a different naming scheme.
INSTANTIATE_TEST_SUITE_P(ClientMessages0to61, EachMessage0to61, ::testing::ValuesIn(messageCases()),
                         [](const auto& info) { return "id" + std::to_string(info.param.id); });

// Client values that name no member, the wrong kind of member, an entry outside the record
// arrays, or a value the member does not accept: refused before undo or any write.
// A trigger-conditions record that is not what the reader accepts is reported and reaches no
// group.
TEST_F(Messages0to61, MalformedTriggerConditionsAreReportedAndChangeNothing)
{
    const struct
    {
        const char* payload;
        // An empty text is found in any string, so those cases rest on the other checks: a single
        // report, and no mention of an operation that is not yet available.
        const char* report;
    } cases[] = {
        {R"({"ac":[1]})", ""},
        {R"({"st":[{"args":["x",1]}]})", "invalid json type 'string' for conversion to number"},
        {R"({"st":[{"id":"ksL"}]})", ""},
        {R"({"rcs":null})", "invalid json type 'null' for conversion to number"},
    };
    for (const auto& c : cases)
    {
        client.clear();
        const auto before = state();
        dispatch(48, tao::json::from_string(c.payload));
        const auto texts = reports();
        ASSERT_EQ(texts.size(), 1u) << c.payload;
        EXPECT_NE(texts[0].find(c.report), std::string::npos) << c.payload << ": " << texts[0];
        // Row 48 shows that a well-formed record is answered with "not yet available". Finding
        // those words here would mean that the malformed record had been accepted and had reached
        // the operation.
        EXPECT_EQ(texts[0].find("not yet available"), std::string::npos) << c.payload;
        EXPECT_EQ(state(), before) << c.payload;
        // Trigger conditions are not among the records that state() collects, so they are checked
        // on their own.
        EXPECT_EQ(group(0).triggerConditions.storage[0].id, engine::GroupTriggerID::NONE);
    }
}

TEST_F(Messages0to61, OutOfRecordRequestsAreRefusedAndChangeNothing)
{
    // The index with all bits set does not fit a signed index, where a plain conversion could turn
    // it into -1. It has to be refused like any other index outside the array.
    const std::uint64_t allOnes = std::numeric_limits<std::uint64_t>::max();
    // Many cases lie one step past the last value accepted elsewhere in this file: row 19 writes
    // envelope 4 and 5 is refused here, row 53 writes processor slot 3 and 4 is refused. Others
    // have a valid position but a value of the wrong kind, such as a flag written to the float at
    // byte 4.
    const struct
    {
        const char* what;
        std::int32_t id;
        value payload;
    } cases[] = {
        {"misaligned position", 14, value::array({true, 0, 2, 0.5})},
        {"position beyond the record", 14, value::array({true, 0, 48, 0.5})},
        {"negative position", 44, value::array({-4, 0.5})},
        {"envelope index 5", 14, value::array({true, 5, 4, 0.5})},
        {"index all ones", 16, value::array({false, value(allOnes), 4, 0.5})},
        {"float member written as a flag", 15, value::array({true, 0, 4, true})},
        {"value not finite", 14, value::array({true, 0, 4, std::nan("")})},
        {"modulator shape 200", 18, value::array({true, 0, 0, 200})},
        {"routing path 7", 39, value::array({10, 7})},
        {"root key 128", 25, value::array({0, 128})},
        {"processor type is not a plain member", 54, value::array({true, 0, 4, 3})},
        {"processor slot 4", 52, value::array({true, 4, 8, 0.5})},
        {"whole envelope index 5", 19, value::array({true, 5, value::object({})})},
        {"whole modulator index -1", 20, value::array({false, -1, value::object({})})},
        {"follower tap 2", 22,
         value::array({true, value{{"ffs", value::array({value{{"pp", 2}}})}}})},
        {"processor type 54", 55, value::array({true, 0, 54})},
        {"processor slot -1", 56, value::array({false, -1})},
        {"variant 16", 36, 16},
        {"variant playback mode 5", 28, value::array({2560, 5})},
        {"inside a variant, not a variant-wide setting", 28, value::array({0, 1})},
        {"part 16", 8, value::array({"/a.part", 16})},
        {"routing row flag not a boolean", 41, value::array({0, value{{"active", 1}}, true})},
        {"routing row depth not a number", 43, value::array({0, value{{"depth", "x"}}, true})},
        {"routing row target not an object", 41,
         value::array({0, value{{"target", value::array({1, 2, 3})}}, true})},
    };
    for (const auto& c : cases)
    {
        client.clear();
        const auto before = state();
        dispatch(c.id, c.payload);
        EXPECT_EQ(reports().size(), 1u) << c.what;
        // The state string includes the undo step count, so this also proves that the refusal came
        // before a step was stored.
        EXPECT_EQ(state(), before) << c.what;
    }
}

TEST_F(Messages0to61, RoutingRowOutsideTheTableIsLoggedAndChangesNothing)
{
    const auto before = state();
    // Zones have rows 0 to 17, which makes 18 the first index past the end. The group message is
    // given -1 to cover the other side.
    dispatch(41, value::array({18, routingRowPayload(), true}));
    dispatch(43, value::array({-1, routingRowPayload(), true}));
    EXPECT_EQ(state(), before);
    // A row index outside the table ends in the log and sends the client nothing, unlike the
    // requests in the previous test, which are answered with a report.
    EXPECT_TRUE(client.snapshot().empty());
    const auto log = getFullLog();
    EXPECT_NE(log.find("Invalid row in doUpdateZoneRoutingRow: 18"), std::string::npos);
    EXPECT_NE(log.find("Invalid row in doUpdateGroupRoutingRow: -1"), std::string::npos);
}

TEST_F(Messages0to61, IgnoredIndicesChangeNothingAndSendNothing)
{
    // These indices have the right type but name no part, variant or kind of record that exists.
    // They are dropped silently: no report, no undo step and no reply.
    const struct
    {
        std::int32_t id;
        value payload;
    } cases[] = {{11, 16},
                 {11, -1},
                 {30, -1},
                 {30, 16},
                 {31, value::array({16, true})},
                 {32, 16},
                 {35, -1},
                 {35, 16},
                 {12, value::array({0, true, 0})},
                 {12, value::array({16, true, 0})}};
    for (const auto& c : cases)
    {
        const auto before = state();
        dispatch(c.id, c.payload);
        EXPECT_EQ(state(), before) << "id " << c.id << " " << tao::json::to_string(c.payload);
    }
    // The client is not cleared between the cases, so this one check after the loop covers all ten
    // of them.
    EXPECT_TRUE(client.snapshot().empty());
}

TEST_F(Messages0to61, WithoutAValidLeadVariantAndLeadRequestsDoNothing)
{
    // The tree has groups 0 and 1, so both leads now point at a group that does not exist, as a
    // stale selection would.
    e().selectionManager->leadZone[0] = {0, 5, 0};
    e().selectionManager->leadGroup[0] = {0, 5, -1};
    const auto before = state();
    for (const auto id : {31, 32, 35})
        dispatch(id, id == 31 ? value::array({-1, true}) : value(0));
    dispatch(49, true);
    dispatch(50, true);
    EXPECT_EQ(state(), before);
    // Messages 31 and 49 normally answer that their operation is not yet available. The empty
    // client shows that they stop at the missing lead before getting that far.
    EXPECT_TRUE(client.snapshot().empty());
}

TEST_F(Messages0to61, EmptySelectionStoresNoUndoAndWritesNothing)
{
    auto& sm = *e().selectionManager;
    sm.selectedZones[0].clear();
    sm.selectedGroups[0].clear();
    const auto before = state();
    // Every payload from here on is valid; the empty selection is the one reason why nothing
    // happens.
    dispatch(14, value::array({true, 0, 4, 0.5}));
    dispatch(17, value::array({false, 0, 16, true}));
    dispatch(20, value::array({true, 1, value::object({})}));
    dispatch(21, value::array({false, value::object({})}));
    dispatch(38, value::array({4, 0.5}));
    dispatch(41, value::array({0, routingRowPayload(), true}));
    dispatch(43, value::array({0, routingRowPayload(), true}));
    EXPECT_EQ(state(), before);
    // With groups selected, message 21 raises a report from its reply, as its table row shows.
    // Without them the handler returns before the reply.
    EXPECT_TRUE(reports().empty()) << "no reply runs";
}

TEST_F(Messages0to61, OneGestureGivesOneUndoStep)
{
    auto& history = *e().undoHistory;
    // This opens a gesture on envelope 1 and stores its step. The ten updates that follow have the
    // same key and join it, and message 13 closes the gesture.
    dispatch(12, value::array({4, true, 1}));
    for (int i = 0; i < 10; ++i)
        dispatch(14, value::array({true, 1, 4, 0.05 * i}));
    dispatch(13, true);
    EXPECT_EQ(history.undoStepCount(), 1u);
    // The cast gives null when the newest step is of another type, so the ASSERT has to come
    // before the step is used.
    const auto* step =
        dynamic_cast<const undo::PayloadUndoableItem<undo::ZoneEgSpec>*>(history.newestUndoStep());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->index, 1);
    // One address and one payload are kept for each of the three selected zones, because undo has
    // to put back each zone's own envelope.
    ASSERT_EQ(step->addresses.size(), 3u);
    ASSERT_EQ(step->payloads.size(), 3u);
    for (const auto& eg : step->payloads)
        EXPECT_EQ(eg.attack, 0.f) << "the envelope as it was before the gesture";

    // After the gesture every update is a step of its own; so is an update of another envelope
    // inside a gesture.
    for (int i = 0; i < 10; ++i)
        dispatch(14, value::array({true, 1, 4, 0.5}));
    // One step from the gesture plus ten single updates makes 11. The updates all write the same
    // 0.5, so a step is stored even when the value does not change.
    EXPECT_EQ(history.undoStepCount(), 11u);
    dispatch(12, value::array({4, true, 2}));
    dispatch(19, value::array({true, 2, value::object({})}));
    dispatch(19, value::array({true, 3, value::object({})}));
    // Opening the gesture on envelope 2 adds step 12, and the update of envelope 2 joins it. The
    // update of envelope 3 has another key and becomes step 13.
    EXPECT_EQ(history.undoStepCount(), 13u);
}

TEST_F(Messages0to61, SoundingZonesRampFloatWritesThroughTheValueLag)
{
    auto& sounding = zone(0, 1);
    // A zone counts as sounding as long as it has active voices, and setting the count by hand
    // saves playing a note. The other two selected zones stay silent for comparison.
    sounding.activeVoiceCount = 1;
    dispatch(14, value::array({true, 0, 4, 0.2}));
    EXPECT_EQ(zone(0, 0).egStorage[0].attack, 0.2f) << "silent zones take the value at once";
    EXPECT_EQ(sounding.egStorage[0].attack, 0.f);

    int blocks = 0;
    float last = 0.f;
    // The limit of 100 blocks ends the loop if the ramp never finishes; the check on the number of
    // blocks then fails instead of the test hanging.
    while (sounding.valueLag.active && blocks < 100)
    {
        sounding.advanceValueLag();
        const float now = sounding.egStorage[0].attack;
        EXPECT_GT(now, last);
        last = now;
        ++blocks;
    }
    // The comparison is exact, so the ramp has to finish on the target itself and not on a sum of
    // small steps close to it.
    EXPECT_EQ(sounding.egStorage[0].attack, 0.2f);
    // At 0.05 per block the ramp takes 1 / 0.05 = 20 blocks. One block either way is allowed for
    // rounding.
    EXPECT_NEAR(blocks, 20, 1) << "rate 0.05: about twenty blocks";

    // A second member starting to ramp lands the first on its target.
    dispatch(14, value::array({true, 0, 8, 0.6}));
    // After a single block the hold time is still on its way to 0.6. The zone has one value lag,
    // so the write to the next member has to finish this ramp before taking it over; otherwise the
    // hold would stay at a value in between.
    sounding.advanceValueLag();
    dispatch(14, value::array({true, 0, 12, 0.4}));
    EXPECT_EQ(sounding.egStorage[0].hold, 0.6f);
    // The last voice ending lands the running ramp too.
    sounding.activeVoiceCount = 0;
    // No block is played after the decay write, so the 0.4 can only come from this call, which
    // ends the ramp at its target when there is nothing left to smooth.
    sounding.onAllVoicesEnded();
    EXPECT_EQ(sounding.egStorage[0].decay, 0.4f);
    EXPECT_FALSE(sounding.valueLag.active);
}

TEST_F(Messages0to61, MiscSourceUpdateOfGroupsWarnsOncePerGroup)
{
    const auto countWarnings = []
    {
        const auto log = getFullLog();
        std::size_t n = 0;
        for (auto at = log.find("Probably need to restart something here"); at != std::string::npos;
             at = log.find("Probably need to restart something here", at + 1))
            ++n;
        return n;
    };
    // The log may already hold this warning from earlier tests in the same process, so the test
    // compares the counts before and after the message.
    const auto before = countWarnings();
    dispatch(21, value::array({false, value::object({})}));
    // Two groups are selected, and each of them logs the warning once.
    EXPECT_EQ(countWarnings() - before, 2u);
}

// Message 27: which variants of which zones take the written bytes. Every selected zone has
// variants 0 and 3 active; variant 2 is inactive everywhere and variant 1 of the lead holds pan
// 0.7.
TEST_F(Messages0to61, VariantFieldReachesTheEligibleVariantsOnly)
{
    using V = engine::Zone::SingleVariant;
    const auto at = [](auto member) { return static_cast<std::int64_t>(member); };
    const struct
    {
        const char* what;
        std::uint64_t variant;
        // This asks for the write to reach all active variants of the selected zones. The cases
        // below show that members tied to one sample stay in the lead's named variant even when it
        // is true.
        bool all;
        std::int64_t offset;
        std::uint64_t length;
        value variantValue;
        std::function<void(Tree0to61&)> check;
    } cases[] = {
        {"amplitude to every active variant", 2, true, at(offsetof(V, amplitude)), 4,
         value{{"active", true}, {"amplitude", 0.25}},
         [](Tree0to61& f)
         {
             const auto& lead = f.zone(0, 0).variantData.variants;
             // Variant 2 is inactive but still written, because it is the named one in the lead
             // zone. In the other zones being active is what counts, so there variant 2 keeps its
             // 1.
             EXPECT_EQ(lead[2].amplitude, 0.25f) << "the lead's named variant";
             EXPECT_EQ(lead[3].amplitude, 0.25f);
             EXPECT_EQ(lead[1].amplitude, 1.f) << "inactive";
             const auto& other = f.zone(0, 1).variantData.variants;
             EXPECT_EQ(other[0].amplitude, 0.25f);
             EXPECT_EQ(other[3].amplitude, 0.25f);
             EXPECT_EQ(other[2].amplitude, 1.f) << "named but inactive outside the lead";
         }},
        {"sample start stays in the lead's named variant", 3, true, at(offsetof(V, startSample)), 8,
         value{{"active", true}, {"startSample", 100}},
         [](Tree0to61& f)
         {
             // The payload asks for all variants, yet variant 0 of the lead and variant 3 of the
             // other zone keep -1. A start position belongs to one particular sample and makes no
             // sense in another.
             EXPECT_EQ(f.zone(0, 0).variantData.variants[3].startSample, 100);
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].startSample, -1);
             EXPECT_EQ(f.zone(0, 1).variantData.variants[3].startSample, -1);
         }},
        {"a run that clips the sample identity stays in the lead's named variant", 0, true,
         at(offsetof(V, sampleID)) + 4, 8,
         value{{"active", true}, {"id", value{{"m", "0123456789abcdef"}}}},
         [](Tree0to61& f)
         {
             // The run starts four bytes into the sample identity and covers eight, so character 4
             // of the id is the first one written. Even a partial overlap with the identity must
             // keep the write out of all other variants.
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].sampleID.md5[4], '4');
             EXPECT_EQ(f.zone(0, 0).variantData.variants[3].sampleID.md5[4], '\0');
             EXPECT_EQ(f.zone(0, 1).variantData.variants[0].sampleID.md5[4], '\0');
         }},
        {"an inactive value writes the member's default", 1, false, at(offsetof(V, pan)), 4,
         value{{"active", false}, {"pan", 0.3}},
         [](Tree0to61& f) { EXPECT_EQ(f.zone(0, 0).variantData.variants[1].pan, 0.f); }},
        {"variant 16 names no slot", 16, false, at(offsetof(V, pan)), 4,
         value{{"active", true}, {"pan", 0.3}},
         [](Tree0to61& f)
         {
             // Index 16 is one past the last variant. No variant of any selected zone may pick up
             // the 0.3.
             for (auto* z : f.selectedZones())
                 for (const auto& v : z->variantData.variants)
                     EXPECT_NE(v.pan, 0.3f);
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u) << "the step is still stored";
         }},
    };
    for (const auto& c : cases)
    {
        // Each case gets its own tree, since a value written by one case would otherwise be there
        // when the next case checks for defaults.
        Tree0to61 f;
        for (auto* z : f.selectedZones())
        {
            z->variantData.variants[0].active = true;
            z->variantData.variants[3].active = true;
        }
        f.dispatch(
            27, value::array({value(c.variant), c.all, c.offset, value(c.length), c.variantValue}));
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(f.reports().empty());
        c.check(f);
    }
}

TEST_F(Messages0to61, VariantFieldOutsideTheRecordLogsAndChangesNothing)
{
    const struct
    {
        std::int64_t offset;
        std::uint64_t length;
        // A variant is 160 bytes long: 161 from position 0 is one byte too many, and 152 + 16 =
        // 168 runs over the end. In the last case 8 plus the largest 64-bit number wraps round to
        // 7, so a check that simply adds the two would let it pass.
        const char* logged;
    } cases[] = {{-1, 4, "Invalid field offset/size in doUpdateVariantField: -1/4"},
                 {0, 161, "Invalid field offset/size in doUpdateVariantField: 0/161"},
                 {152, 16, "Invalid field offset/size in doUpdateVariantField: 152/16"},
                 {8, std::numeric_limits<std::uint64_t>::max(),
                  "Invalid field offset/size in doUpdateVariantField: 8/18446744073709551615"}};
    for (const auto& c : cases)
    {
        const auto before = state();
        dispatch(27, value::array({0, true, c.offset, value(c.length), value{{"active", true}}}));
        EXPECT_EQ(state(), before) << c.logged;
        EXPECT_NE(getFullLog().find(c.logged), std::string::npos) << c.logged;
    }
    // These fields are turned away with a log line alone; the client receives no report.
    EXPECT_TRUE(client.snapshot().empty());
}

// A record that fails its reader is reported and nothing is recorded or written.
TEST_F(Messages0to61, MalformedVariantOrProcessorRecordIsReportedAndChangesNothing)
{
    const struct
    {
        std::int32_t id;
        value payload;
        const char* report; // null: a type error, whose text is the library's own
    } cases[] = {
        {27, value::array({0, false, 152, 4, value{{"active", 1}}}), nullptr},
        {27, value::array({0, false, 152, 4, value{{"active", true}, {"pan", "left"}}}),
         "invalid json type 'string' for conversion to number"},
        {27, value::array({0, false, 152, 4, value::array({})}), nullptr},
        {59, value::array({true, 0, value{{"type", "tremolo"}}}),
         "JSON object key \"floatParams\" not found"},
        {59, value::array({true, 0, value{{"type", 3}}}), "for conversion to std::string"},
    };
    for (const auto& c : cases)
    {
        client.clear();
        const auto before = state();
        dispatch(c.id, c.payload);
        const auto texts = reports();
        ASSERT_EQ(texts.size(), 1u) << tao::json::to_string(c.payload);
        // A null text must not be passed to find, which would read through the pointer.
        if (c.report)
        {
            EXPECT_NE(texts[0].find(c.report), std::string::npos) << texts[0];
        }
        EXPECT_EQ(state(), before) << tao::json::to_string(c.payload);
    }
}

TEST(SelectionActionPayload, AbsentMembersKeepTheirDefaults)
{
    using messaging::client::SelectionAction;
    const auto read = [](const value& v)
    { return messaging::client::payloadFromJson<SelectionAction>(v); };
    // Absent address parts become -1 and absent flags become true, so an empty action names
    // nothing in particular and has all its options on.
    EXPECT_EQ(read(value::object({})), (SelectionAction{-1, -1, -1, true, true, true, true}));
    EXPECT_EQ(read(value{{"p", 2},
                         {"g", 3},
                         {"z", 4},
                         {"s", false},
                         {"d", false},
                         {"sl", false},
                         {"fz", false}}),
              (SelectionAction{2, 3, 4, false, false, false, false}));
    // The number 1 is not converted to true; reading it as a boolean throws.
    EXPECT_THROW(read(value{{"s", 1}}), std::bad_variant_access) << "a flag must be a boolean";
}

TEST(MappingGate, OnlyTheRootKeyAndRangesAreHeldBack)
{
    using messaging::client::mappingGate;
    // The arguments are a byte position and a size. The answer is false for the first 18 bytes of
    // the mapping, up to the single byte at 17, and true from 18 on. False confines the write to
    // the lead zone, which is what rows 24 and 25 show from outside.
    EXPECT_FALSE(mappingGate(0, 2));
    EXPECT_FALSE(mappingGate(16, 2));
    EXPECT_FALSE(mappingGate(17, 1));
    EXPECT_TRUE(mappingGate(18, 2));
    EXPECT_TRUE(mappingGate(36, 4));
}

TEST(RoutingRowPayload, RowsDecodeThroughTheRowReaderOfTheirMatrix)
{
    using namespace messaging::client;
    const auto zone = payloadFromJson<UpdateZoneRoutingRow::payload_t>(
        value::array({3, routingRowPayload(), true}));
    const auto& row = std::get<1>(zone);
    EXPECT_EQ(std::get<0>(zone), 3);
    EXPECT_TRUE(std::get<2>(zone));
    // These are the numbers of the JSON row written in hexadecimal: 0x7A6C666F is 2053924463 and
    // 0x6F757470 is 1869968496.
    EXPECT_EQ(row.source, (modulation::shared::SourceIdentifier{0x7A6C666F, 0x6F757470, 1}));
    EXPECT_FALSE(row.sourceVia);
    EXPECT_EQ(row.curve, modulation::shared::fourCharCode("unip"));
    EXPECT_EQ(row.depth, 0.5f);
    EXPECT_EQ(row.sourceLagMS, 20);
    EXPECT_EQ(row.applicationMode, 1);
    EXPECT_FALSE(row.sourceLagExp);
    // Decoding keeps the extra payload. It is dropped later, when the row is stored, as rows 41
    // and 43 check.
    ASSERT_TRUE(row.extraPayload);
    EXPECT_TRUE(row.extraPayload->selC);

    // The group row is decoded from an empty object and has to equal a row that was never touched.
    const auto group = payloadFromJson<UpdateGroupRoutingRow::payload_t>(
        value::array({0, value::object({}), false}));
    EXPECT_EQ(std::get<1>(group), json::GroupRouting{}) << "absent members keep their defaults";

    // The expected text contains the full name of the payload type, so renaming or moving a
    // routing type, or changing the tuple, also means changing these strings.
    const struct
    {
        std::int32_t id;
        const char* type;
    } names[] = {{41, "std::tuple<int, nxa::basic_blocks::mod_matrix::RoutingTable<"
                      "klvn::voice::modulation::MatrixConfig>::Routing, bool>"},
                 {43, "std::tuple<int, nxa::basic_blocks::mod_matrix::RoutingTable<"
                      "klvn::modulation::GroupMatrixConfig>::Routing, bool>"}};
    for (const auto& [id, type] : names)
    {
        // Two elements are given where three are expected, and both numbers appear at the end of
        // the error text.
        const auto shortPayload = value::array({0, value::object({})});
        try
        {
            if (id == 41)
                payloadFromJson<UpdateZoneRoutingRow::payload_t>(shortPayload);
            else
                payloadFromJson<UpdateGroupRoutingRow::payload_t>(shortPayload);
            // This line is reached only when the short payload was accepted without an exception.
            ADD_FAILURE() << id;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), std::string("array size mismatch for type ") + type +
                                                 " -- expected 3 received 2");
        }
    }
}
