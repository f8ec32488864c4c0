// Client messages for writes of single values and whole records into the selected zones and groups:
// the mapping gate, gesture coalescing, the value lag and whole-record replacement.
#include "client_message_cases.h"

#include "client/ValueUpdateMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> valueUpdateMessageCases()
{
    using F = MessageTree;
    // The position of a member is its byte offset in the record. Taking it from offsetof keeps the
    // processor rows right when the layout of ProcessorStorage changes.
    const auto isActive =
        static_cast<std::int64_t>(offsetof(dsp::processor::ProcessorStorage, isActive));
    // The elements are four bytes wide, so 8 bytes past the start of intParams is element 2, the
    // one the Int32 row below checks.
    const auto intParam2 =
        static_cast<std::int64_t>(offsetof(dsp::processor::ProcessorStorage, intParams) + 8);
    // Payloads for indexed records read {zones or groups, index, byte position, value}; true picks
    // the selected zones, false the groups. Records that exist once leave out the index, and
    // messages that can only mean zones or only groups leave out the flag too. The literal
    // positions depend on the record layout: adding, moving or resizing a member ahead of one of
    // them means changing the number here.
    return messageTable({
        {ClientId::EndEdit,
         true,
         {},
         [](F& f)
         {
             // Ending the gesture drops the coalescing key, so the next edit can't join the step
             // of the gesture that just closed.
             EXPECT_FALSE(f.e().undoHistory->holdsCoalescingKey());
             std::vector<std::int32_t> ids;
             for (const auto& msg : f.client.snapshot())
                 ids.push_back(msg.id);
             // The vectors are compared whole, so the order counts and an extra message fails the
             // row as well. 10 and 12 are the matrix metadata of the lead zone and the lead group;
             // 11 and 13 are the routing tables that follow them.
             EXPECT_EQ(ids, (std::vector<std::int32_t>{10, 11, 12, 13}))
                 << "the leads' routing tables, each after its matrix metadata";
         },
         false},
        {ClientId::UpdateZoneOrGroupEGFloatValue,
         value::array({true, 0, 4, 0.25}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->egStorage[0].attack, 0.25f);
             // This zone lies outside the selection and must keep its old value, which a write to
             // all zones would change.
             EXPECT_EQ(f.zone(1, 0).egStorage[0].attack, 0.f) << "not selected";
             // One message stores one undo step, however many zones it writes.
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
         },
         true},
        {ClientId::UpdateZoneOrGroupEGBoolValue,
         value::array({false, 2, 41, true}),
         {},
         [](F& f)
         {
             // Position 41 is fine for a flag, which is one byte wide. A float needs a position
             // that is a multiple of four, as the refused requests further down show.
             for (auto* g : f.groups())
                 EXPECT_TRUE(g->egStorage[2].tsync);
         },
         true},
        {ClientId::UpdateZoneOrGroupModStorageFloatValue,
         value::array({true, 3, 4, 0.5}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->modulatorStorage[3].rate, 0.5f);
         },
         true},
        {ClientId::UpdateZoneOrGroupModStorageBoolValue,
         value::array({false, 1, 180, true}),
         {},
         [](F& f)
         {
             // Position 180 lies inside the nested curveLfoStorage: positions count from the start
             // of the outer record and reach members of nested records directly.
             for (auto* g : f.groups())
                 EXPECT_TRUE(g->modulatorStorage[1].curveLfoStorage.unipolar);
         },
         true},
        {ClientId::UpdateZoneOrGroupModStorageInt16TValue,
         value::array({false, 2, 0, 3}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 // The shape travels as a plain number, here 3 for ltri, so renumbering the
                 // enumerators changes what this message means.
                 EXPECT_EQ(g->modulatorStorage[2].modulatorShape,
                           modulation::ModulatorStorage::ModulatorShape::ltri);
                 // A new shape needs more than the stored number: each group sets up its modulator
                 // again and rebuilds its modulation, once for the one message.
                 EXPECT_EQ(g->modulatorInitializations, 1u);
                 EXPECT_EQ(g->modulationRebuilds, 1u);
             }
         },
         true},
        {ClientId::DoFullAdsrStorageUpdateForGroupsOrZones,
         value::array({true, 4, value{{"a", 0.3}}}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->egStorage[4].attack, 0.3f);
         },
         true},
        {ClientId::DoFullModStorageUpdateForGroupsOrZones,
         value::array({false, 3, value{{"rate", 0.125}}}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->modulatorStorage[3].rate, 0.125f);
                 // Replacing the whole record may change the shape too, so the modulator is set up
                 // again here as it is for a write of the shape alone.
                 EXPECT_EQ(g->modulatorInitializations, 1u);
             }
             // The false flag sends the record to the groups only; the zone's modulator with the
             // same index stays as it was.
             EXPECT_EQ(f.zone(0, 0).modulatorStorage[3].rate, 0.f);
         },
         true},
        {ClientId::DoMiscmodUpdate,
         value::array({false, value{{"ps", value::array({value{{"nu", 3}}})}}}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
                 EXPECT_EQ(g->miscSourceStorage.phasors[0].numerator, 3);
             EXPECT_EQ(f.client.withId(12).size(), 1u) << "the lead group's matrix metadata";
         },
         true},
        {ClientId::DoAudioModUpdate,
         value::array(
             {true, value{{"ffs", value::array({value{{"g", -3.0}}, value{{"sl", true}}})}}}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
             {
                 // Entries of the "ffs" array go to the followers by place: the first sets the
                 // gain of follower 0, the second the stereo link of follower 1.
                 EXPECT_EQ(z->audioSourceStorage.followers[0].gain, -3.f);
                 EXPECT_TRUE(z->audioSourceStorage.followers[1].stereoLink);
             }
         },
         true},
        {ClientId::UpdateAudiomodStorageElement,
         value::array({false, 16, 0.4}),
         {},
         [](F& f)
         {
             // The audio source record has no index in its payload, so the position alone picks
             // the follower as well as the member: 16 is the attack of follower 1, while 8, used
             // in the edit ramp test, is the gain of follower 0.
             for (auto* g : f.groups())
                 EXPECT_EQ(g->audioSourceStorage.followers[1].attack, 0.4f);
         },
         true},
        {ClientId::UpdateZoneMappingFloatValue,
         value::array({36, -6.0}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->mapping.amplitude, -6.f) << "past the ranges: every selected zone";
         },
         true},
        {ClientId::UpdateZoneMappingInt16TValue,
         value::array({2, 40}),
         {},
         [](F& f)
         {
             // Position 2 is inside the key and velocity ranges that the mapping gate holds back,
             // so the write stops at the lead zone. Spreading it would give every selected zone
             // the same start key.
             EXPECT_EQ(f.zone(0, 0).mapping.keyboardRange.keyStart, 40);
             EXPECT_EQ(f.zone(0, 1).mapping.keyboardRange.keyStart, -1)
                 << "ranges: the lead zone only";
             EXPECT_EQ(f.zone(0, 2).mapping.keyboardRange.keyStart, -1);
             const auto summary = f.client.withId(28);
             ASSERT_EQ(summary.size(), 1u) << "the selected part's mapping summary follows";
             // The summary is built after the write, so its first entry already carries the new
             // start key 40.
             EXPECT_EQ(summary[0].object[0].at("kr").at("ks"), 40);
         },
         true},
        {ClientId::UpdateZoneMappingBoolValue,
         value::array({28, false}),
         {},
         [](F& f)
         {
             // Position 28 is past the gated bytes, so unlike the start key this flag reaches
             // every selected zone.
             for (auto* z : f.selectedZones())
                 EXPECT_FALSE(z->mapping.pbGrp);
         },
         true},
        {ClientId::UpdateZoneVariantsInt16TValue,
         value::array({2560, 3}),
         {},
         [](F& f)
         {
             // Position 2560 lies behind the array of variants, among the settings shared by all
             // of them. A position inside a single variant is refused, as the request at position
             // 0 shows further down.
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->variantData.variantPlaybackMode, 3);
             EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
         },
         true},
        {ClientId::UpdateZoneOutputFloatValue,
         value::array({4, 0.3}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->outputInfo.pan, 0.3f);
         },
         true},
        {ClientId::UpdateZoneOutputInt16TValue,
         value::array({10, 3}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->outputInfo.procRouting, 3);
         },
         true},
        {ClientId::UpdateZoneOutputInt16TValueThenRefresh,
         value::array({10, 2}),
         {},
         [](F& f) { EXPECT_EQ(f.zone(0, 2).outputInfo.procRouting, 2); },
         true},
        {ClientId::UpdateGroupOutputFloatValue,
         value::array({32, 5.0}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->outputInfo.pbUp, 5.f);
                 // Both counters are unsigned, so a sum of 0 means that neither refresh ran: the
                 // bend range is simply stored.
                 EXPECT_EQ(g->voiceSettingRefreshes + g->channelObjectRefreshes, 0u);
             }
         },
         true},
        {ClientId::UpdateGroupOutputInt16TValue,
         value::array({40, 3}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->outputInfo.midiChannel, 3);
                 // A change of MIDI channel makes each group refresh its channel object once and
                 // leaves the voice settings alone. The polyphony limit in the next row takes the
                 // other path.
                 EXPECT_EQ(g->channelObjectRefreshes, 1u);
                 EXPECT_EQ(g->voiceSettingRefreshes, 0u);
             }
         },
         true},
        {ClientId::UpdateGroupOutputInt32TValue,
         value::array({28, 8}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
             {
                 EXPECT_EQ(g->outputInfo.polyLimit, 8);
                 // The limit is enforced outside the stored record, so storing 8 is not enough:
                 // the voice settings have to be refreshed for it to count.
                 EXPECT_EQ(g->voiceSettingRefreshes, 1u);
             }
         },
         true},
        {ClientId::UpdateGroupOutputBoolValue,
         value::array({16, true}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
                 EXPECT_TRUE(g->outputInfo.muted);
         },
         true},
        {ClientId::UpdateZoneOrGroupProcessorFloatValue,
         value::array({true, 1, 8, 0.25}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->processorStorage[1].mix, 0.25f);
         },
         true},
        {ClientId::UpdateZoneOrGroupProcessorBoolValue,
         value::array({false, 3, isActive, false}),
         {},
         [](F& f)
         {
             for (auto* g : f.groups())
                 EXPECT_FALSE(g->processorStorage[3].isActive);
         },
         true},
        {ClientId::UpdateZoneOrGroupProcessorInt32TValue,
         value::array({true, 0, intParam2, 7}),
         {},
         [](F& f)
         {
             for (auto* z : f.selectedZones())
                 EXPECT_EQ(z->processorStorage[0].intParams[2], 7);
         },
         true},
    });
}
} // namespace

// EndEdit and the three processor rows are in the table but not in this list of undoable ids. The
// list is kept by hand, so a new row whose message stores an undo step has to be named here as
// well.
INSTANTIATE_TEST_SUITE_P(
    ValueUpdateMessages, EachClientMessage,
    ::testing::ValuesIn(withUndoableRows(valueUpdateMessageCases(),
                                         {ClientId::UpdateZoneOrGroupEGFloatValue,
                                          ClientId::UpdateZoneOrGroupEGBoolValue,
                                          ClientId::UpdateZoneOrGroupModStorageFloatValue,
                                          ClientId::UpdateZoneOrGroupModStorageBoolValue,
                                          ClientId::UpdateZoneOrGroupModStorageInt16TValue,
                                          ClientId::DoFullAdsrStorageUpdateForGroupsOrZones,
                                          ClientId::DoFullModStorageUpdateForGroupsOrZones,
                                          ClientId::DoMiscmodUpdate,
                                          ClientId::DoAudioModUpdate,
                                          ClientId::UpdateAudiomodStorageElement,
                                          ClientId::UpdateZoneMappingFloatValue,
                                          ClientId::UpdateZoneMappingInt16TValue,
                                          ClientId::UpdateZoneMappingBoolValue,
                                          ClientId::UpdateZoneVariantsInt16TValue,
                                          ClientId::UpdateZoneOutputFloatValue,
                                          ClientId::UpdateZoneOutputInt16TValue,
                                          ClientId::UpdateZoneOutputInt16TValueThenRefresh,
                                          ClientId::UpdateGroupOutputFloatValue,
                                          ClientId::UpdateGroupOutputInt16TValue,
                                          ClientId::UpdateGroupOutputInt32TValue,
                                          ClientId::UpdateGroupOutputBoolValue})),
    caseName);

// Several refused values sit right beside accepted ones. The table above writes envelope 4 and
// processor slot 3, and here envelope 5 and slot 4 are turned away. Each payload has one thing
// wrong with it, so a failure points to the check that let it through.
TEST_F(ClientMessageTree, OutOfRecordRequestsAreRefusedAndChangeNothing)
{
    // As a signed number this value would read as -1, so an index must be checked before it is
    // narrowed or converted.
    const std::uint64_t allOnes = std::numeric_limits<std::uint64_t>::max();
    const struct
    {
        const char* what;
        MessageId id;
        value payload;
    } cases[] = {
        {"misaligned position", ClientId::UpdateZoneOrGroupEGFloatValue,
         value::array({true, 0, 2, 0.5})},
        {"position beyond the record", ClientId::UpdateZoneOrGroupEGFloatValue,
         value::array({true, 0, 48, 0.5})},
        {"negative position", ClientId::UpdateGroupOutputFloatValue, value::array({-4, 0.5})},
        {"envelope index 5", ClientId::UpdateZoneOrGroupEGFloatValue,
         value::array({true, 5, 4, 0.5})},
        {"index all ones", ClientId::UpdateZoneOrGroupModStorageFloatValue,
         value::array({false, value(allOnes), 4, 0.5})},
        {"float member written as a flag", ClientId::UpdateZoneOrGroupEGBoolValue,
         value::array({true, 0, 4, true})},
        {"value not finite", ClientId::UpdateZoneOrGroupEGFloatValue,
         value::array({true, 0, 4, std::nan("")})},
        {"modulator shape 200", ClientId::UpdateZoneOrGroupModStorageInt16TValue,
         value::array({true, 0, 0, 200})},
        {"routing path 7", ClientId::UpdateZoneOutputInt16TValue, value::array({10, 7})},
        {"root key 128", ClientId::UpdateZoneMappingInt16TValue, value::array({0, 128})},
        {"processor type is not a plain member", ClientId::UpdateZoneOrGroupProcessorInt32TValue,
         value::array({true, 0, 4, 3})},
        {"processor slot 4", ClientId::UpdateZoneOrGroupProcessorFloatValue,
         value::array({true, 4, 8, 0.5})},
        {"whole envelope index 5", ClientId::DoFullAdsrStorageUpdateForGroupsOrZones,
         value::array({true, 5, value::object({})})},
        {"whole modulator index -1", ClientId::DoFullModStorageUpdateForGroupsOrZones,
         value::array({false, -1, value::object({})})},
        {"follower tap 2", ClientId::DoAudioModUpdate,
         value::array({true, value{{"ffs", value::array({value{{"pp", 2}}})}}})},
        {"processor type 54", ClientId::SetProcessorType, value::array({true, 0, 54})},
        {"processor slot -1", ClientId::CopyZoneOrGroupProcessorLeadToAll,
         value::array({false, -1})},
        {"variant playback mode 5", ClientId::UpdateZoneVariantsInt16TValue,
         value::array({2560, 5})},
        {"inside a variant, not a variant-wide setting", ClientId::UpdateZoneVariantsInt16TValue,
         value::array({0, 1})},
        {"part 16", ClientId::LoadPartInto, value::array({"/a.part", 16})},
        {"routing row flag not a boolean", ClientId::UpdateZoneRoutingRow,
         value::array({0, value{{"active", 1}}, true})},
        {"routing row depth not a number", ClientId::UpdateGroupRoutingRow,
         value::array({0, value{{"depth", "x"}}, true})},
        {"routing row target not an object", ClientId::UpdateZoneRoutingRow,
         value::array({0, value{{"target", value::array({1, 2, 3})}}, true})},
    };
    for (const auto& c : cases)
    {
        // Reports pile up in the client, so it is emptied for each case; otherwise the count of 1
        // below would include the refusals before it.
        client.clear();
        // The state is taken afresh for each case, so one request that does change something
        // doesn't make all later ones fail too.
        const auto before = state();
        dispatch(c.id, c.payload);
        // A refusal is not silent: the client gets exactly one report for it.
        EXPECT_EQ(reports().size(), 1u) << c.what;
        EXPECT_EQ(state(), before) << c.what;
    }
}

TEST_F(ClientMessageTree, EmptySelectionStoresNoUndoAndWritesNothing)
{
    auto& sm = *e().selectionManager;
    // Both selections are emptied because the messages below are aimed partly at zones and partly
    // at groups.
    sm.selectedZones[0].clear();
    sm.selectedGroups[0].clear();
    // The snapshot comes after the clearing, so the emptied selections themselves don't count as a
    // change.
    const auto before = state();
    // These payloads name valid positions and indices, so the empty selection is the only thing
    // that can keep them from writing.
    dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 0, 4, 0.5}));
    dispatch(ClientId::UpdateZoneOrGroupModStorageBoolValue, value::array({false, 0, 16, true}));
    dispatch(ClientId::DoFullModStorageUpdateForGroupsOrZones,
             value::array({true, 1, value::object({})}));
    dispatch(ClientId::DoMiscmodUpdate, value::array({false, value::object({})}));
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.5}));
    dispatch(ClientId::UpdateZoneRoutingRow, value::array({0, routingRowPayload(), true}));
    dispatch(ClientId::UpdateGroupRoutingRow, value::array({0, routingRowPayload(), true}));
    EXPECT_EQ(state(), before);
    // Having nothing selected is not an error. Unlike a request outside the record, it is dropped
    // without a report.
    EXPECT_TRUE(reports().empty()) << "no reply runs";
}

TEST_F(ClientMessageTree, OneGestureGivesOneUndoStep)
{
    auto& history = *e().undoHistory;
    // The payload names the zones' envelope 1, the same record the loop writes. Only updates of
    // that record share the step of the gesture.
    dispatch(ClientId::BeginEdit, value::array({4, true, 1}));
    for (int i = 0; i < 10; ++i)
        dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 1, 4, 0.05 * i}));
    dispatch(ClientId::EndEdit, true);
    // BeginEdit alone already stores a step, so the ten writes, 0 to 0.45, add none of their own.
    EXPECT_EQ(history.undoStepCount(), 1u);
    // The cast gives null when the newest step is of another kind, so the assertion after it must
    // come before any use of step.
    const auto* step =
        dynamic_cast<const undo::PayloadUndoableItem<undo::ZoneEgSpec>*>(history.newestUndoStep());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->index, 1);
    // Addresses and payloads run in parallel, one pair for each of the three selected zones; undo
    // relies on both having the same length.
    ASSERT_EQ(step->addresses.size(), 3u);
    ASSERT_EQ(step->payloads.size(), 3u);
    // The step was captured before the first write, so it holds 0 and not the 0.45 the gesture
    // ended on. Undo therefore goes back over the whole gesture at once.
    for (const auto& eg : step->payloads)
        EXPECT_EQ(eg.attack, 0.f) << "the envelope as it was before the gesture";

    // After the gesture every update is a step of its own; so is an update of another envelope
    // inside a gesture.
    for (int i = 0; i < 10; ++i)
        dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 1, 4, 0.5}));
    // 1 step from the gesture and 10 from the loop make 11. The loop sends the same value each
    // time, so a write that changes nothing still counts as a step.
    EXPECT_EQ(history.undoStepCount(), 11u);
    dispatch(ClientId::BeginEdit, value::array({4, true, 2}));
    dispatch(ClientId::DoFullAdsrStorageUpdateForGroupsOrZones,
             value::array({true, 2, value::object({})}));
    dispatch(ClientId::DoFullAdsrStorageUpdateForGroupsOrZones,
             value::array({true, 3, value::object({})}));
    // BeginEdit brings the count to 12, the update of envelope 2 joins that step, and envelope 3
    // doesn't match the gesture and adds the 13th.
    EXPECT_EQ(history.undoStepCount(), 13u);
}

TEST_F(ClientMessageTree, SoundingZonesRampFloatWritesThroughTheValueLag)
{
    auto& sounding = zone(0, 1);
    // A voice count above zero is what makes the zone count as sounding; no voice has to be
    // started for this test.
    sounding.activeVoiceCount = 1;
    dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 0, 4, 0.2}));
    EXPECT_EQ(zone(0, 0).egStorage[0].attack, 0.2f) << "silent zones take the value at once";
    // The write has only set the target so far. The stored value doesn't move until the lag is
    // advanced.
    EXPECT_EQ(sounding.egStorage[0].attack, 0.f);

    int blocks = 0;
    float last = 0.f;
    // The limit of 100 blocks turns a lag that never finishes into a failure instead of an endless
    // loop.
    while (sounding.valueLag.active && blocks < 100)
    {
        sounding.advanceValueLag();
        const float now = sounding.egStorage[0].attack;
        // Each block must bring the value closer. From 0 to 0.2 in about twenty blocks is roughly
        // 0.01 a block.
        EXPECT_GT(now, last);
        last = now;
        ++blocks;
    }
    // The comparison is exact: the lag has to end on the target itself, without a remainder from
    // adding up small steps.
    EXPECT_EQ(sounding.egStorage[0].attack, 0.2f);
    EXPECT_NEAR(blocks, 20, 1) << "rate 0.05: about twenty blocks";

    // A second member starting to ramp lands the first on its target.
    dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 0, 8, 0.6}));
    // One block leaves hold well short of 0.6, so finding 0.6 after the next message can only come
    // from the ramp being cut short.
    sounding.advanceValueLag();
    dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({true, 0, 12, 0.4}));
    // A zone has a single value lag. Before it takes on decay it must put hold on its target, or
    // hold would stay stuck partway.
    EXPECT_EQ(sounding.egStorage[0].hold, 0.6f);
    // The last voice ending lands the running ramp too.
    sounding.activeVoiceCount = 0;
    // The count is set to 0 first, as it would be once the last voice is gone. With no voices left
    // nothing advances the lag, so the target is written at once.
    sounding.onAllVoicesEnded();
    EXPECT_EQ(sounding.egStorage[0].decay, 0.4f);
    EXPECT_FALSE(sounding.valueLag.active);
}

// An active group glides a float of its single records (output, audio sources) over its edit
// ramp, 20 blocks at every rate, where a silent group takes it at once; the entries of its
// indexed records take floats at once. A whole record replacing the one a ramp moves stops the
// ramp, so the new record stands.
TEST_F(ClientMessageTree, ActiveGroupsRampSingleRecordFloatsThroughTheEditRamp)
{
    auto& sounding = group(0);
    // For a group it is the active flag, not a voice count, that decides between a ramp and a
    // write at once.
    sounding.active = true;
    const auto amplitude =
        static_cast<std::int64_t>(offsetof(engine::Group::GroupOutputInfo, amplitude));
    dispatch(ClientId::UpdateGroupOutputFloatValue, value::array({amplitude, 0.5}));
    EXPECT_EQ(group(1).outputInfo.amplitude, 0.5f) << "a silent group takes the value at once";
    EXPECT_EQ(sounding.outputInfo.amplitude, 1.f);
    int blocks = 0;
    float last = 1.f;
    while (sounding.editRamp.active && blocks < 100)
    {
        sounding.advanceEditRamp();
        // The ramp runs downward here, from 1 to 0.5, about 0.025 a block, and must fall in every
        // one.
        EXPECT_LT(sounding.outputInfo.amplitude, last);
        last = sounding.outputInfo.amplitude;
        ++blocks;
    }
    EXPECT_EQ(sounding.outputInfo.amplitude, 0.5f);
    EXPECT_NEAR(blocks, 20, 1) << "rate 0.05";

    dispatch(ClientId::UpdateZoneOrGroupEGFloatValue, value::array({false, 0, 4, 0.2}));
    EXPECT_EQ(sounding.egStorage[0].attack, 0.2f) << "an envelope of the group: at once";
    // The envelope write hasn't started a ramp either, so the one seen after the next message
    // belongs to that message alone.
    EXPECT_FALSE(sounding.editRamp.active);

    // Follower 1's gain (dB) ramps; the whole record replaced meanwhile stands.
    dispatch(ClientId::UpdateAudiomodStorageElement, value::array({false, 8, -6.0}));
    EXPECT_TRUE(sounding.editRamp.active);
    EXPECT_EQ(group(1).audioSourceStorage.followers[0].gain, -6.f);
    // One block puts the ramp toward -6 under way before the whole record arrives.
    sounding.advanceEditRamp();
    dispatch(ClientId::DoAudioModUpdate,
             value::array(
                 {false, value{{"ffs", value::array({value{{"g", -3.0}}, value{{"g", 0.0}}})}}}));
    // 25 blocks are more than the 20 a ramp takes. Had it kept running, it would have reached its
    // own target and left -6 in place of the -3 from the new record.
    for (int i = 0; i < 25; ++i)
        sounding.advanceEditRamp();
    EXPECT_EQ(sounding.audioSourceStorage.followers[0].gain, -3.f);
}

TEST_F(ClientMessageTree, MiscSourceUpdateOfZonesSendsTheLeadZonesMatrixMetadata)
{
    client.clear();
    dispatch(ClientId::DoMiscmodUpdate,
             value::array({true, value{{"ps", value::array({value{{"nu", 2}}})}}}));
    EXPECT_TRUE(reports().empty());
    for (auto* z : selectedZones())
        EXPECT_EQ(z->miscSourceStorage.phasors[0].numerator, 2);
    EXPECT_EQ(client.withId(10).size(), 1u) << "the lead zone's matrix metadata";
    // Only the kind of record that was written is reported: message 12 belongs to groups and stays
    // away when zones change.
    EXPECT_TRUE(client.withId(12).empty());
}

TEST_F(ClientMessageTree, MiscSourceUpdateOfGroupsWarnsOncePerGroup)
{
    // The count searches the log for the exact wording, so changing the text of the warning means
    // changing it in both searches here.
    const auto countWarnings = []
    {
        const auto log = getFullLog();
        std::size_t n = 0;
        // Each search starts one character past the last match, so no match is counted twice, and
        // the loop ends when find returns npos.
        for (auto at = log.find("Probably need to restart something here"); at != std::string::npos;
             at = log.find("Probably need to restart something here", at + 1))
            ++n;
        return n;
    };
    const auto before = countWarnings();
    dispatch(ClientId::DoMiscmodUpdate, value::array({false, value::object({})}));
    // The log keeps earlier warnings, so only the difference counts: one message to two selected
    // groups adds 2, even with an empty record.
    EXPECT_EQ(countWarnings() - before, 2u);
}

TEST(MappingGate, OnlyTheRootKeyAndRangesAreHeldBack)
{
    using messaging::client::mappingGate;
    // The arguments are a byte position and a size. False holds a write to the lead zone, true
    // lets it go to every selected zone.
    EXPECT_FALSE(mappingGate(0, 2));
    // The ranges end at byte 18: a two-byte write at 16 fills 16 and 17 and is still held back,
    // and so is a single byte at 17.
    EXPECT_FALSE(mappingGate(16, 2));
    EXPECT_FALSE(mappingGate(17, 1));
    // Byte 18 is the first one past the ranges. A new member placed ahead of it would move this
    // border, and the gate has to move along.
    EXPECT_TRUE(mappingGate(18, 2));
    EXPECT_TRUE(mappingGate(36, 4));
}
