// Client messages for edits of zones and their variants.
#include "client_message_cases.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <tao/json/to_string.hpp>

#include "../engine/render_test_support.h"

#include "client/ZoneEditMessages.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// RegionActionsAndMarkerShifts also uses this length as the limit of a loop end, so a change here
// moves that expectation along with the samples.
constexpr std::uint32_t sampleFrames = 48000;

// Variant 0 of each selected zone plays a sample of its own, known to the sample manager (so that
// an undo step binds it again): zone z holds a constant 0.25 * (z + 1) over 48,000 frames, with
// loop markers 1000..2000 in its file. The variants play frames 100..48000 without a loop.
void withSamples(MessageTree& f)
{
    // Numbers the selected zones in the order selectedZones() gives them. With three zones the
    // constants are 0.25, 0.5 and 0.75, and the lead, being first, gets 0.25.
    int z = 0;
    for (auto* zone : f.selectedZones())
    {
        auto s = std::make_shared<sample::Sample>();
        s->channels = 1;
        s->sampleRate = 48000;
        s->frameCount = sampleFrames;
        // The channel has to be allocated before getFloatChannelData can hand out memory for the
        // fill below.
        s->allocateFloatChannel(0, sampleFrames);
        std::fill_n(s->getFloatChannelData(0), sampleFrames, 0.25f * static_cast<float>(z + 1));
        // The loop exists only in the sample's own metadata. The variant's loop stays off, so a
        // test that later finds 1000..2000 in a variant knows that an action copied it there.
        s->meta.loopPresent = true;
        s->meta.loopStart = 1000;
        s->meta.loopEnd = 2000;
        auto& v = zone->variantData.variants[0];
        // The reset comes before the assignments: it drops whatever the tree had put in variant 0,
        // turns the loop off and sets both loop points back to -1. A caller that wants other
        // values in this variant must therefore write them after withSamples has run.
        v = {};
        v.active = true;
        // The first byte differs from zone to zone ('p', 'q', 'r'). The manager's map is keyed by
        // this ID, so equal IDs would leave just the last sample registered for all the zones.
        v.sampleID.md5[0] = static_cast<char>('p' + z);
        v.sampleID.md5[1] = 's';
        v.startSample = 100;
        v.endSample = sampleFrames;
        zone->samplePointers[0] = s;
        // The zone and the manager share one Sample object; the manager finds it by the ID written
        // into the variant, so both places must be filled with the same s.
        f.e().sampleManager->samples.insert_or_assign(v.sampleID, s);
        ++z;
    }
}

// Zones of the selected set with key range 48..60 and root key 120.
void withKeyRanges(MessageTree& f)
{
    // Only the mapping of selected zones is touched. An unselected zone keeps a key start of -1,
    // which the ApplyZoneDelta row uses to show that the edit went no further than the selection.
    for (auto* zone : f.selectedZones())
    {
        zone->mapping.keyboardRange = {48, 60, 0, 0};
        zone->mapping.rootKey = 120;
    }
}

// Each row gives a message, its payload and a check on the resulting tree; rows that need more
// than the plain tree name withSamples or withKeyRanges as their setup. Variant payloads for
// UpdateVariantField read as variant, all, byte offset, byte count, record. The offsets are
// literals here (144 and 4 reach pitchOffset), so a change to the layout of SingleVariant makes
// these rows write a different member.
std::vector<MessageCase> zoneEditMessageCases()
{
    using F = MessageTree;
    // Both lists are built by value, and the lambdas capture nothing, so the rows can outlive this
    // function.
    return messageTable(
        {
            {ClientId::UpdateVariantField,
             value::array({2, false, 144, 4, value{{"active", true}, {"pitchOffset", 3.5}}}),
             {},
             [](F& f)
             {
                 // The float 3.5 has an exact binary form, so the trip from the JSON double to the
                 // stored float loses nothing and plain equality holds.
                 EXPECT_EQ(f.zone(0, 0).variantData.variants[2].pitchOffset, 3.5f)
                     << "the lead zone's named variant, active or not";
                 EXPECT_EQ(f.zone(0, 1).variantData.variants[2].pitchOffset, 0.f)
                     << "an inactive variant of another zone";
                 // A single message makes a single step, however many variants it looks at.
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
             },
             true},
            // An active variant of the lead zone: a stored value, which undo gives back.
            {ClientId::UpdateVariantField,
             value::array({0, false, 144, 4, value{{"active", true}, {"pitchOffset", 3.5}}}),
             {},
             [](F& f) { EXPECT_EQ(f.zone(0, 0).variantData.variants[0].pitchOffset, 3.5f); },
             true,
             true,
             false,
             true},
            // The name changes on the serialization thread; the structure and the part's
            // mapping summary follow.
            {ClientId::RenameZone,
             arr({addr(0, 0, 1), "Kick"}),
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.zone(0, 1).name, "Kick");
                 // The whole list is compared, so a missing answer, an extra one or a swapped
                 // order all fail.
                 EXPECT_EQ(sentIds(f.client), (std::vector<std::int32_t>{8, 28}));
             },
             true,
             true,
             false,
             true},
            // The whole zone with its root key, by 12 keys: the root key stops at 127.
            {ClientId::ApplyZoneDelta,
             value::array({false, false, 0, 1 | 2, 12, 0}),
             {},
             [](F& f)
             {
                 for (auto* z : f.selectedZones())
                 {
                     // The member bits are 1 for the whole zone and 2 for the root key, and the
                     // delta is 12: 48 + 12 = 60 and 60 + 12 = 72.
                     EXPECT_EQ(z->mapping.keyboardRange, (engine::KeyboardRange{60, 72, 0, 0}));
                     // 120 + 12 would be 132, and the key is held at 127 instead of the edit being
                     // refused. ChangesFitEveryZoneOrNone shows the other behaviour: a range that
                     // would pass 127 is not moved at all, and an absolute root key of 128 is
                     // ignored.
                     EXPECT_EQ(z->mapping.rootKey, 127);
                 }
                 EXPECT_EQ(f.zone(1, 0).mapping.keyboardRange.keyStart, -1) << "not selected";
                 EXPECT_TRUE(f.client.snapshot().empty()) << "nothing is sent back";
             },
             true,
             true,
             false,
             true,
             withKeyRanges},
            // Peak normalisation of every variant of the lead zone, measured from its sample.
            {ClientId::NormalizeVariantAmplitude,
             value::array({-1, true}),
             {},
             [](F& f)
             {
                 // The lead's sample is a constant 0.25, so the gain that brings its peak to 1 is
                 // 1 / 0.25 = 4.
                 EXPECT_FLOAT_EQ(f.zone(0, 0).variantData.variants[0].normalizationAmplitude, 4.f);
                 // This zone's sample peaks at 0.5, so had it been measured too, the value would
                 // be 2.
                 EXPECT_EQ(f.zone(0, 1).variantData.variants[0].normalizationAmplitude, 1.f)
                     << "the lead zone only";
                 EXPECT_EQ(f.client.withId(statusId).size(), 1u) << "full refresh";
             },
             true,
             true,
             false,
             true,
             withSamples,
             true},
            {ClientId::ClearVariantAmplitudeNormalization,
             -1,
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.zone(0, 0).variantData.variants[0].normalizationAmplitude, 1.f);
                 // An amplitude of 1 is also what a variant that was never normalised holds, so
                 // the stored step and the refresh below are what show that the message was
                 // carried out.
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
                 EXPECT_EQ(f.client.withId(statusId).size(), 1u) << "full refresh";
             },
             false},
            // Loops from the samples' markers in every selected zone; the lead's variants follow.
            {ClientId::ApplyVariantRegionAction,
             value::array({0, 0, true}),
             {},
             [](F& f)
             {
                 for (auto* z : f.selectedZones())
                 {
                     const auto& v = z->variantData.variants[0];
                     // withSamples leaves the loop off, so the action must switch it on as well as
                     // copy the two markers.
                     EXPECT_TRUE(v.loopActive);
                     EXPECT_EQ(v.startLoop, 1000);
                     EXPECT_EQ(v.endLoop, 2000);
                 }
                 EXPECT_EQ(sentIds(f.client), std::vector<std::int32_t>{7});
             },
             true,
             true,
             false,
             true,
             withSamples},
            // The end of variant 0 far back: it stops 16 frames after the start.
            {ClientId::ShiftVariantMarker,
             value::array({1, -1000000, 0, false}),
             {},
             [](F& f)
             {
                 // The start is 100, so the nearest end allowed is 100 + 16 = 116. The plain sum,
                 // 48000 - 1000000, would be far below zero.
                 for (auto* z : f.selectedZones())
                     EXPECT_EQ(z->variantData.variants[0].endSample, 116);
                 EXPECT_EQ(sentIds(f.client), std::vector<std::int32_t>{7});
             },
             true,
             true,
             false,
             true,
             withSamples},
            {ClientId::DeleteVariant,
             0,
             {},
             [](F& f)
             {
                 // Before the message, the lead's variant 1 holds pan 0.7 and is inactive. Slot 0
                 // takes over the whole variant, which is why it ends up with that pan and, as
                 // checked next, no longer active.
                 EXPECT_EQ(f.zone(0, 0).variantData.variants[0].pan, 0.7f)
                     << "variant 1 moved down";
                 EXPECT_FALSE(f.zone(0, 0).variantData.variants[0].active);
                 EXPECT_EQ(f.client.withId(statusId).size(), 1u);
             },
             false},
            // The lead zone's variant 2 is not in use, and nothing is on the clipboard.
            {ClientId::CopyVariant,
             2,
             {},
             [](F& f) { EXPECT_TRUE(f.client.snapshot().empty()); },
             false},
            {ClientId::PasteVariant,
             2,
             {},
             [](F& f) { EXPECT_TRUE(f.client.snapshot().empty()); },
             false},
        },
        {
            {ClientId::ApplyZoneBatchOp,
             arr({arr({addr(0, 0, 0)}), 1}),
             {},
             [](F& f) { EXPECT_EQ(f.e().undoHistory->undoStepCount(), 0u) << "no such zone"; },
             true},
        });
}
} // namespace

// ValuesIn copies the rows into the generator, so the vectors made here may be temporaries.
INSTANTIATE_TEST_SUITE_P(
    ZoneEditMessages, EachClientMessage,
    ::testing::ValuesIn(withUndoableRows(
        zoneEditMessageCases(),
        {ClientId::ClearVariantAmplitudeNormalization, ClientId::DeleteVariant}, true)),
    caseName);

// The table probes the limits of each index: parts and variants end at 15, region actions at 7,
// and marker 5 does not exist. A shift by 0 is dropped as well. The meaning of -1 depends on the
// message: the normalisation messages take it as every variant, while DeleteVariant ignores it.
TEST_F(ClientMessageTree, IgnoredIndicesChangeNothingAndSendNothing)
{
    const struct
    {
        MessageId id;
        value payload;
    } cases[] = {{ClientId::SelectPart, 16},
                 {ClientId::SelectPart, -1},
                 {ClientId::ApplyZoneDelta, value::array({false, false, 16, 1, 1, 0})},
                 {ClientId::ApplyZoneDelta, value::array({false, false, -1, 1, 1, 0})},
                 {ClientId::RequestPartStructure, -1},
                 {ClientId::RequestPartStructure, 16},
                 {ClientId::NormalizeVariantAmplitude, value::array({16, true})},
                 {ClientId::ClearVariantAmplitudeNormalization, 16},
                 {ClientId::ApplyVariantRegionAction, value::array({8, 0, true})},
                 {ClientId::ApplyVariantRegionAction, value::array({-1, 0, true})},
                 {ClientId::ApplyVariantRegionAction, value::array({0, 16, true})},
                 {ClientId::ShiftVariantMarker, value::array({0, 0, 0, true})},
                 {ClientId::ShiftVariantMarker, value::array({5, 10, 0, true})},
                 {ClientId::ShiftVariantMarker, value::array({0, 10, 16, false})},
                 {ClientId::DeleteVariant, -1},
                 {ClientId::DeleteVariant, 16},
                 {ClientId::BeginEdit, value::array({0, true, 0})},
                 {ClientId::BeginEdit, value::array({16, true, 0})}};
    for (const auto& c : cases)
    {
        // Taken again for each row, so that a row which does change something is blamed alone and
        // the rows after it still give a useful result.
        const auto before = state();
        dispatch(c.id, c.payload);
        EXPECT_EQ(state(), before) << "id " << c.id << " " << tao::json::to_string(c.payload);
    }
    // The client is not cleared between rows, so this one check covers everything sent during the
    // loop.
    EXPECT_TRUE(client.snapshot().empty());
}

// The lead addresses point at group 5 of part 0, where no zone or group can be found. Every
// message here is otherwise well formed, with indices that would be accepted if the lead existed.
TEST_F(ClientMessageTree, WithoutAValidLeadVariantAndLeadRequestsDoNothing)
{
    e().selectionManager->leadZone[0] = {0, 5, 0};
    e().selectionManager->leadGroup[0] = {0, 5, -1};
    // The snapshot follows the two writes to the selection; taken earlier, it could differ from
    // the final state through the test's own changes.
    const auto before = state();
    // Message 31 takes an array, with -1 for every variant, while 32 and 35 take a bare variant
    // index.
    for (const auto id : {31, 32, 35})
        dispatch(id, id == 31 ? value::array({-1, true}) : value(0));
    dispatch(ClientId::ApplyVariantRegionAction, value::array({0, 0, true}));
    dispatch(ClientId::ShiftVariantMarker, value::array({0, 10, 0, true}));
    dispatch(ClientId::CopyGroupTriggerStructureLeadToAll, true);
    dispatch(ClientId::RequestLeadZoneData, true);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(client.snapshot().empty());
}

// Message 27: which variants of which zones take the written bytes. Every selected zone has
// variants 0 and 3 active; variant 2 is inactive everywhere and variant 1 of the lead holds pan
// 0.7.
TEST_F(ClientMessageTree, VariantFieldReachesTheEligibleVariantsOnly)
{
    using V = engine::Zone::SingleVariant;
    // offsetof gives an unsigned size, but the message carries a signed offset:
    // VariantFieldOutsideTheRecordLogsAndChangesNothing sends -1. The cast keeps the table's type
    // the same as the wire's.
    const auto at = [](auto member) { return static_cast<std::int64_t>(member); };
    // In each row the flag after the variant asks for every active variant, but the member decides
    // whether that is honoured: amplitude spreads, while sample start and sample identity stay in
    // the one variant named. In the row with an inactive record, the lead's variant 1 starts with
    // pan 0.7 and receives 0.3, yet ends at 0, because the default is written in place of the sent
    // value.
    const struct
    {
        const char* what;
        std::uint64_t variant;
        bool all;
        std::int64_t offset;
        std::uint64_t length;
        value variantValue;
        std::function<void(MessageTree&)> check;
    } cases[] = {
        {"amplitude to every active variant", 2, true, at(offsetof(V, amplitude)), 4,
         value{{"active", true}, {"amplitude", 0.25}},
         [](MessageTree& f)
         {
             // The lead's named variant is written even though it is inactive. The others need to
             // be active, so slot 3 changes and slot 1 keeps its 1.
             const auto& lead = f.zone(0, 0).variantData.variants;
             EXPECT_EQ(lead[2].amplitude, 0.25f) << "the lead's named variant";
             EXPECT_EQ(lead[3].amplitude, 0.25f);
             EXPECT_EQ(lead[1].amplitude, 1.f) << "inactive";
             const auto& other = f.zone(0, 1).variantData.variants;
             EXPECT_EQ(other[0].amplitude, 0.25f);
             EXPECT_EQ(other[3].amplitude, 0.25f);
             // Being named helps only in the lead zone; elsewhere the active flag decides.
             EXPECT_EQ(other[2].amplitude, 1.f) << "named but inactive outside the lead";
         }},
        {"sample start stays in the lead's named variant", 3, true, at(offsetof(V, startSample)), 8,
         value{{"active", true}, {"startSample", 100}},
         [](MessageTree& f)
         {
             EXPECT_EQ(f.zone(0, 0).variantData.variants[3].startSample, 100);
             // Slot 0 of the lead and slot 3 of the other zone are both active, so they would have
             // taken the value if this member could spread. -1 is their untouched start.
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].startSample, -1);
             EXPECT_EQ(f.zone(0, 1).variantData.variants[3].startSample, -1);
         }},
        {"a run that clips the sample identity stays in the lead's named variant", 0, true,
         at(offsetof(V, sampleID)) + 4, 8,
         value{{"active", true}, {"id", value{{"m", "0123456789abcdef"}}}},
         [](MessageTree& f)
         {
             // The run starts 4 bytes into the identity, and byte 4 of the sent text
             // "0123456789abcdef" is '4'. It begins inside the member and not at its first byte,
             // so a rule that compared only the starting offset would let it spread.
             EXPECT_EQ(f.zone(0, 0).variantData.variants[0].sampleID.md5[4], '4');
             EXPECT_EQ(f.zone(0, 0).variantData.variants[3].sampleID.md5[4], '\0');
             EXPECT_EQ(f.zone(0, 1).variantData.variants[0].sampleID.md5[4], '\0');
         }},
        {"an inactive value writes the member's default", 1, false, at(offsetof(V, pan)), 4,
         value{{"active", false}, {"pan", 0.3}},
         [](MessageTree& f) { EXPECT_EQ(f.zone(0, 0).variantData.variants[1].pan, 0.f); }},
        {"variant 16 names no slot", 16, false, at(offsetof(V, pan)), 4,
         value{{"active", true}, {"pan", 0.3}},
         [](MessageTree& f)
         {
             // Slots run from 0 to 15. All of them are searched in all selected zones, so a write
             // that landed in a neighbouring slot would be found too.
             for (auto* z : f.selectedZones())
                 for (const auto& v : z->variantData.variants)
                     EXPECT_NE(v.pan, 0.3f);
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u) << "the step is still stored";
         }},
    };
    for (const auto& c : cases)
    {
        // A new tree for each row, since a value written by one row would otherwise still be there
        // when the next row checks for untouched defaults.
        MessageTree f;
        for (auto* z : f.selectedZones())
        {
            z->variantData.variants[0].active = true;
            z->variantData.variants[3].active = true;
        }
        // The two unsigned members are wrapped in value explicitly; the bool, the signed offset
        // and the record convert by themselves.
        f.dispatch(
            27, value::array({value(c.variant), c.all, c.offset, value(c.length), c.variantValue}));
        SCOPED_TRACE(c.what);
        // With no report, the record was read without error, so an unchanged variant in the check
        // comes from the rules on eligibility and not from a failed parse.
        EXPECT_TRUE(f.reports().empty());
        c.check(f);
    }
}

// The offset and length must describe bytes inside one variant record. A bad run is only logged
// and the client hears nothing, unlike a record that cannot be read, which is reported to it.
TEST_F(ClientMessageTree, VariantFieldOutsideTheRecordLogsAndChangesNothing)
{
    // The rows cover a negative offset, a length one run too long from 0, and an end past the
    // record (152 + 16 = 168). In the last one, 8 plus the largest 64-bit value wraps round to 7,
    // so a test on the plain sum would accept it.
    const struct
    {
        std::int64_t offset;
        std::uint64_t length;
        const char* logged;
    } cases[] = {{-1, 4, "Invalid field offset/size in doUpdateVariantField: -1/4"},
                 {0, 161, "Invalid field offset/size in doUpdateVariantField: 0/161"},
                 {152, 16, "Invalid field offset/size in doUpdateVariantField: 152/16"},
                 {8, std::numeric_limits<std::uint64_t>::max(),
                  "Invalid field offset/size in doUpdateVariantField: 8/18446744073709551615"}};
    for (const auto& c : cases)
    {
        const auto before = state();
        dispatch(ClientId::UpdateVariantField,
                 value::array({0, true, c.offset, value(c.length), value{{"active", true}}}));
        EXPECT_EQ(state(), before) << c.logged;
        // No expected text is contained in another, so a line logged by an earlier row cannot
        // satisfy a later one.
        EXPECT_NE(getFullLog().find(c.logged), std::string::npos) << c.logged;
    }
    EXPECT_TRUE(client.snapshot().empty());
}

// A record that fails its reader is reported and nothing is recorded or written.
TEST_F(ClientMessageTree, MalformedVariantOrProcessorRecordIsReportedAndChangesNothing)
{
    // Each row breaks one thing: a number for a bool, text for a number, an array for the record,
    // a missing key, a number for a string. The last row also lacks floatParams, yet its report is
    // about the string, which shows that the type is converted before the parameters are looked
    // up.
    const struct
    {
        MessageId id;
        value payload;
        const char* report; // null: a type error, whose text is the library's own
    } cases[] = {
        {ClientId::UpdateVariantField, value::array({0, false, 152, 4, value{{"active", 1}}}),
         nullptr},
        {ClientId::UpdateVariantField,
         value::array({0, false, 152, 4, value{{"active", true}, {"pan", "left"}}}),
         "invalid json type 'string' for conversion to number"},
        {ClientId::UpdateVariantField, value::array({0, false, 152, 4, value::array({})}), nullptr},
        {ClientId::SetFullProcessorStorage, value::array({true, 0, value{{"type", "tremolo"}}}),
         "JSON object key \"floatParams\" not found"},
        {ClientId::SetFullProcessorStorage, value::array({true, 0, value{{"type", 3}}}),
         "for conversion to std::string"},
    };
    for (const auto& c : cases)
    {
        // Reports of the previous row are removed first, because exactly one is expected below.
        client.clear();
        const auto before = state();
        dispatch(c.id, c.payload);
        const auto texts = reports();
        // A fatal assertion, since texts[0] is read next and would be out of range if nothing had
        // been reported.
        ASSERT_EQ(texts.size(), 1u) << tao::json::to_string(c.payload);
        if (c.report)
        {
            EXPECT_NE(texts[0].find(c.report), std::string::npos) << texts[0];
        }
        EXPECT_EQ(state(), before) << tao::json::to_string(c.payload);
    }
}

// Message 29 on the three selected zones (the first is the lead): deltas and values land on all
// of them or on none, and the step is stored either way.
TEST(ZoneDelta, ChangesFitEveryZoneOrNone)
{
    // The rows fill this by position, so the order of the members must stay as it is.
    struct M
    {
        std::int16_t keyStart, keyEnd, keyFadeStart, velStart, velEnd, root;
    };
    const M a{60, 64, 0, 0, 127, 60};
    // Only two keys lie between start and end here, so a delta of 2 lands the start on the end
    // (62, accepted) and a delta of 3 passes it (63, refused).
    const M narrow{60, 62, 0, 0, 127, 60};
    const auto all = [](const M& m) { return std::array<M, 3>{m, m, m}; };
    const struct
    {
        const char* what;
        std::array<M, 3> before;
        // The member bits used here are 1 whole zone, 2 root key, 4 key start, 8 key end, 16
        // velocity start and 64 key fade start. With the first flag set the numbers are new values
        // rather than deltas, and then just one bit may be given: 4 | 8 changes nothing.
        value payload; // [absolute, lead only, part, members, key, velocity]
        // Equal to before where the edit is refused. For example, 126 + 2 = 128 in the second zone
        // holds back all three; a velocity start of 126 comes closer than 2 to the end 127, while
        // 125 is taken; a fade of 3 - 5 would be -2.
        std::array<M, 3> after;
    } cases[] = {
        {"one zone would pass key 127",
         {a, {120, 126, 0, 0, 127, 60}, a},
         value::array({false, false, 0, 1, 2, 0}),
         {a, {120, 126, 0, 0, 127, 60}, a}},
        {"the whole zone by deltas", all(a), value::array({false, false, 0, 1, -2, 0}),
         all(M{58, 62, 0, 0, 127, 60})},
        {"a key start may not pass its end", all(narrow), value::array({false, false, 0, 4, 3, 0}),
         all(narrow)},
        {"a key start may reach its end", all(narrow), value::array({false, false, 0, 4, 2, 0}),
         all(M{62, 62, 0, 0, 127, 60})},
        {"a velocity start stays 2 below its end", all(a),
         value::array({false, false, 0, 16, 0, 126}), all(a)},
        {"a velocity start by deltas", all(a), value::array({false, false, 0, 16, 0, 125}),
         all(M{60, 64, 0, 125, 127, 60})},
        {"a fade may not go below 0",
         {M{60, 64, 3, 0, 127, 60}, a, a},
         value::array({false, false, 0, 64, -5, 0}),
         {M{60, 64, 3, 0, 127, 60}, a, a}},
        {"a root key value", all(a), value::array({true, false, 0, 2, 72, 0}),
         all(M{60, 64, 0, 0, 127, 72})},
        {"a root key outside 0..127", all(a), value::array({true, false, 0, 2, 128, 0}), all(a)},
        {"a key end value", all(a), value::array({true, false, 0, 8, 70, 0}),
         all(M{60, 70, 0, 0, 127, 60})},
        {"a value names one member only", all(a), value::array({true, false, 0, 4 | 8, 62, 0}),
         all(a)},
        {"the lead zone alone",
         all(a),
         value::array({false, true, 0, 8, -1, 0}),
         {M{60, 63, 0, 0, 127, 60}, a, a}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MessageTree f;
        const auto zones = f.selectedZones();
        // Used for the starting zones and for the expected ones, so the fades that M does not name
        // are 0 on both sides and take part in the comparison.
        const auto set = [](engine::Zone& z, const M& m)
        {
            z.mapping.keyboardRange = {m.keyStart, m.keyEnd, m.keyFadeStart, 0};
            z.mapping.velocityRange = {m.velStart, m.velEnd, 0, 0};
            z.mapping.rootKey = m.root;
        };
        // The index runs over the tree's selected zones but reads arrays of three, so the tree
        // must not select more than three zones. Entry 0 belongs to the lead.
        for (std::size_t i = 0; i < zones.size(); ++i)
            set(*zones[i], c.before[i]);
        f.dispatch(ClientId::ApplyZoneDelta, c.payload);
        // Expected for refused rows too.
        EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
        for (std::size_t i = 0; i < zones.size(); ++i)
        {
            engine::Zone expected;
            set(expected, c.after[i]);
            EXPECT_EQ(zones[i]->mapping.keyboardRange, expected.mapping.keyboardRange) << i;
            EXPECT_EQ(zones[i]->mapping.velocityRange, expected.mapping.velocityRange) << i;
            EXPECT_EQ(zones[i]->mapping.rootKey, expected.mapping.rootKey) << i;
        }
    }
}

// A message naming a part other than the selected one edits that part's selected zones; its
// undo step holds those zones, so undo gives them back.
TEST_F(ClientMessageTree, ZoneDeltaOfAnotherPartIsUndoneWhereItLanded)
{
    withKeyRanges(*this);
    auto& sm = *e().selectionManager;
    // The payloads below name part 0, so the selected part and the edited part differ; an undo
    // step that recorded the zones of the selected part would miss the change.
    sm.selectedPart = 1;
    // Taken after the ranges and the selected part are set, so the two undo messages have to lead
    // back to exactly this point.
    const auto before = tree();
    dispatch(ClientId::ApplyZoneDelta, value::array({false, false, 0, 4, 2, 0}));
    // The key start moves from 48 by 2, within its end of 60.
    EXPECT_EQ(zone(0, 1).mapping.keyboardRange.keyStart, 50);
    dispatch(ClientId::ApplyZoneDelta, value::array({false, true, 0, 4, 2, 0}));
    EXPECT_EQ(zone(0, 0).mapping.keyboardRange.keyStart, 50) << "the lead is part 0's";
    // One undo for each of the two edits, the later edit first.
    dispatch(ClientId::Undo, true);
    dispatch(ClientId::Undo, true);
    EXPECT_EQ(tree(), before);
}

// Message 33 reads the lead zone's variant as it is when the half runs, and every selected zone
// takes the loop settings clamped to its own sample; actions that find nothing to do leave the
// zone's voices alone but still answer with the lead's variants.
TEST_F(ClientMessageTree, RegionActionsAndMarkerShifts)
{
    const struct
    {
        const char* what;
        MessageId id;
        value payload;
        // May be empty, and then the row starts from what withSamples set: start 100, end 48000,
        // no loop. The start shift counts on this, with 100 + 400 = 500, and so does the loop end
        // shift, which finds no loop and leaves -1.
        std::function<void(engine::Zone::SingleVariant&)> leadBefore;
        // The flag tells the lead from the other zones, for actions whose result depends on each
        // zone's own state.
        std::function<void(const engine::Zone::SingleVariant&, bool lead)> check;
    } cases[] = {
        {"loop settings from the lead", 33, value::array({1, 0, true}),
         [](auto& v)
         {
             v.loopActive = true;
             v.startLoop = 500;
             // Each zone limits the copied value to its own sample, so 60000 becomes 48000, while
             // 500 and the fade of 200 fit and pass unchanged.
             v.endLoop = 60000; // past the end of every sample
             v.loopFade = 200;
         },
         [](const auto& v, bool)
         {
             EXPECT_TRUE(v.loopActive);
             EXPECT_EQ(v.startLoop, 500);
             EXPECT_EQ(v.endLoop, sampleFrames);
             EXPECT_EQ(v.loopFade, 200);
         }},
        {"start from the lead", 33, value::array({2, 0, false}),
         [](auto& v) { v.startSample = 300; },
         [](const auto& v, bool) { EXPECT_EQ(v.startSample, 300); }},
        {"loop starts move only where the loop is on", 33, value::array({5, 0, true}),
         [](auto& v)
         {
             // Only the lead's loop is switched on. Its start goes from 1000 to 1001, and the
             // other zones, with their loops off, keep -1.
             v.loopActive = true;
             v.startLoop = 1000;
             v.endLoop = 2000;
         },
         [](const auto& v, bool lead) { EXPECT_EQ(v.startLoop, lead ? 1001 : -1); }},
        {"a loop end shift with every loop off",
         34,
         value::array({3, 100, 0, true}),
         {},
         [](const auto& v, bool) { EXPECT_EQ(v.endLoop, -1); }},
        {"a start shift",
         34,
         value::array({0, 400, 0, true}),
         {},
         [](const auto& v, bool) { EXPECT_EQ(v.startSample, 500); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MessageTree f;
        // Has to come before leadBefore, because it resets variant 0 and would wipe out the row's
        // own preparation.
        withSamples(f);
        // Calling an empty std::function throws, so rows without a preparation are skipped here.
        if (c.leadBefore)
            c.leadBefore(f.zone(0, 0).variantData.variants[0]);
        f.dispatch(c.id, c.payload);
        for (auto* z : f.selectedZones())
            c.check(z->variantData.variants[0], z == &f.zone(0, 0));
        EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
        // Fatal on a mismatch, as sent.front() below needs at least one message with ID 7.
        ASSERT_EQ(sentIds(f.client), std::vector<std::int32_t>{7});
        const auto sent = f.client.withId(7);
        EXPECT_EQ(sent.front().object.get_array().at(0), value(true)) << "the lead zone's";
    }
}

// A variant's end written through message 27 reaches a voice already playing the zone: it stops
// at the new end, not at the one it started with.
TEST(VariantFieldEdit, PlayingVoicesTakeAMovedEnd)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 48000));
    // The message carries no zone address, so the rig's zone must be made both selected and lead
    // before the edit can find it.
    auto& sm = *rig.e.selectionManager;
    sm.selectedPart = 0;
    sm.selectedZones[0] = {{0, 0, 0}};
    sm.leadZone[0] = {0, 0, 0};
    auto* v = rig.play(zone);
    // 64 frames in 4 blocks makes 16 frames a block, the step on which the counts below rest.
    rig.render(4); // 64 frames played
    {
        // The lock is held for the dispatch alone; the braces release it before the queue is
        // drained and the rig renders again.
        std::lock_guard guard(rig.e.engineMutex);
        messaging::client::dispatchClientMessage(
            envelope(ClientId::UpdateVariantField,
                     value::array({0, false,
                                   static_cast<std::int64_t>(
                                       offsetof(engine::Zone::SingleVariant, endSample)),
                                   8, value{{"active", true}, {"endSample", 100}}})),
            rig.e, *rig.e.messageController);
    }
    rig.e.messageController->drainAudioToSerialRing();
    EXPECT_EQ(zone.variantData.variants[0].endSample, 100);
    // Two more blocks bring the voice to 64 + 32 = 96 frames, still short of the new end at 100.
    rig.render(2);
    EXPECT_TRUE(v->isVoiceAssigned);
    // This block runs from frame 96 to 112 and so crosses 100. With the old end of 48000 the voice
    // would still be assigned afterwards.
    rig.render(1); // frame 100 is reached in the third block
    EXPECT_FALSE(v->isVoiceAssigned);
}
