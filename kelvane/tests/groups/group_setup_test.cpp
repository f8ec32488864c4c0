// A group's set-up: its play mode and voice limit in the voice manager (and stealing through
// it), which edits reach the voice manager, rows naming unknown endpoints, the modulators the
// rows mark as used, and LFO slots waiting for a release.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "../engine/render_test_support.h"
#include "engine/GroupMatrixIds.h"
#include "utils/Logging.h"
#include "engine/EngineVoices.h"

using namespace klvn;
namespace ids = klvn::engine::group_matrix_ids;

namespace
{
// Members are built in declaration order: the rig first, then the zone made inside it, then the
// group found through that zone. Keep that order, since both references point into the rig and are
// initialised from the member before them.
struct SetupRig
{
    SetupRig() : zone(rig.addZone(0, test::makeSine(440.0, 0.25f, 2), 0)), group(*zone.parentGroup)
    {
        // Playable from the engine's note entry: every key and velocity.
        zone.mapping.keyboardRange = {0, 127, 0, 0};
        zone.mapping.velocityRange = {0, 127, 0, 0};
        // The mapping is written straight into the zone, so both notifications have to come after
        // it and before a test plays a note.
        rig.e.onPartConfigurationUpdated();
        rig.e.markTreeChanged();
    }
    const auto* info() const
    {
        // Looked up afresh by the group's id on each call, so a test sees the registration as it
        // stands after its latest edit. The result can be null, which is why the first test
        // asserts on it before reading.
        return rig.e.playback->manager.polyphonyGroupInfo(group.polyphonyGroupId());
    }
    test::RenderRig rig;
    engine::Zone& zone;
    engine::Group& group;
};
} // namespace

TEST(GroupVoiceManager, PlayModePriorityAndLimitAreRegistered)
{
    // The first fields are what the group stores; vmMode and those after it are what the voice
    // manager should then report. A row fills all the columns, but only one of monoPriority and
    // vmLimit is compared, depending on vmMode.
    struct Case
    {
        std::string what;
        int32_t playMode, notePriority;
        bool hasLimit;
        int32_t limit;
        int32_t vmMode;
        int64_t features;
        int32_t monoPriority, repeatedKeyMode, vmLimit;
    };
    // A limit counts only with its flag: 7 without the flag gives 512, while 0 and 10000 with it
    // are pulled into 1..512. Piano stays in manager mode 0 and differs by repeated-key mode 2.
    // The mono features add up from two parts: 1 for mono or 2 for legato, plus 4, 8 or 16 for
    // latest, highest or lowest, so legato lowest is 2 + 16 = 18. An unknown priority such as 7
    // adds nothing and reports priority 0.
    const Case cases[] = {
        {"poly", 0, 0, false, 7, 0, 0, 0, 0, 512},
        {"poly limited", 0, 0, true, 5, 0, 0, 0, 0, 5},
        {"limit 0 is 1", 0, 0, true, 0, 0, 0, 0, 0, 1},
        {"limit 10000 is 512", 0, 0, true, 10000, 0, 0, 0, 0, 512},
        {"piano", 3, 0, false, 0, 0, 0, 0, 2, 512},
        {"mono latest", 1, 0, false, 0, 1, 5, 0, 0, 512},
        {"mono highest", 1, 1, false, 0, 1, 9, 1, 0, 512},
        {"mono lowest", 1, 2, false, 0, 1, 17, 2, 0, 512},
        {"legato lowest", 2, 2, false, 0, 1, 18, 2, 0, 512},
        {"legato unknown priority", 2, 7, false, 0, 1, 2, 0, 0, 512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so no registration is left over from the case before.
        SetupRig r;
        auto& o = r.group.outputInfo;
        o.playMode = c.playMode;
        o.notePriority = c.notePriority;
        o.hasPolyLimit = c.hasLimit;
        o.polyLimit = c.limit;
        EXPECT_TRUE(r.group.applyPlayModeToVoiceManager(r.rig.e)) << "linked under its part";
        const auto* info = r.info();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->playMode, c.vmMode);
        EXPECT_EQ(info->monoFeatures, c.features);
        EXPECT_EQ(info->repeatedKeyMode(), c.repeatedKeyMode);
        // In mono mode the priority decides which key sounds, so it is compared in place of the
        // limit.
        if (c.vmMode == 1)
            EXPECT_EQ(info->monoPriority, c.monoPriority);
        else
            EXPECT_EQ(info->limit, c.vmLimit);
    }
}

// Two ways to go over a limit: a new note when the group is full, and a limit lowered under voices
// that already sound.
TEST(GroupVoiceManager, AGroupLimitStealsAndALoweredLimitEndsTheExcess)
{
    SetupRig r;
    auto& o = r.group.outputInfo;
    o.hasPolyLimit = true;
    o.polyLimit = 2;
    // The two numbers say which edit was made. Here 27, 5 follows a change to both limit fields,
    // 28, 4 below follows polyLimit alone, and 56, 4 follows playMode.
    engine::Group::onOutputInfoChanged(r.group, 27, 5);
    auto& e = r.rig.e;
    e.noteOn(0, 0, 60, -1, 0.8, 0.f);
    e.noteOn(0, 0, 62, -1, 0.8, 0.f);
    // Lets the first two voices start, so that the third note meets a full group.
    r.rig.render(2);
    e.noteOn(0, 0, 64, -1, 0.8, 0.f);
    r.rig.render(40); // the stolen voice fades out
    EXPECT_EQ(r.info()->used, 2);
    EXPECT_EQ(r.zone.activeVoiceCount, 2);
    // The oldest note went; the two latest still sound.
    for (int32_t i = 0; i < r.zone.activeVoiceCount; ++i)
        EXPECT_NE(r.zone.voiceWeakPointers[static_cast<std::size_t>(i)]->key, 60);

    // No note is played after this edit, so the drop from two voices to one comes from the changed
    // limit itself.
    o.polyLimit = 1;
    engine::Group::onOutputInfoChanged(r.group, 28, 4);
    r.rig.render(40);
    EXPECT_EQ(r.info()->used, 1);
    EXPECT_EQ(r.zone.activeVoiceCount, 1);

    // An edit elsewhere (the pan) does not reach the voice manager.
    o.playMode = 1;
    // The group already stores play mode 1 here, yet the manager still reports 0. The stored value
    // counts only once a call names the play mode, as the one with 56 does with no further write.
    engine::Group::onOutputInfoChanged(r.group, 4, 4);
    EXPECT_EQ(r.info()->playMode, 0);
    engine::Group::onOutputInfoChanged(r.group, 56, 4);
    EXPECT_EQ(r.info()->playMode, 1);
}

// One bad part condemns the whole row: source, target, depth and curve all go back to the
// defaults. Rows 0 and 3 must come through with their depths intact.
TEST(GroupModulationSetup, RowsNamingUnknownEndpointsAreResetWithOneWarning)
{
    SetupRig r;
    auto& rows = r.group.routingTable.routes;
    rows[0].source = ids::lfoOutput(2); // registered
    rows[0].target = ids::amplitude();
    rows[0].depth = 0.5f;
    // The target of this row is known, so the source alone causes the reset.
    rows[1].source = modulation::shared::SourceIdentifier{1, 2, 3}; // unknown
    rows[1].target = ids::pan();
    rows[1].depth = 0.7f;
    rows[2].source = ids::lfoOutput(0);
    rows[2].target = ids::amplitude();
    // Source and target are both known here; an unknown curve is enough to clear the row, and it
    // counts in the same total.
    rows[2].curve = modulation::shared::fourCharCode("nope"); // unknown curve
    rows[3].source = ids::envelope(1); // run by the group, not yet listed for the editor
    rows[3].target = ids::processorFloat(2, 4);
    rows[3].depth = 0.25f;
    r.group.clearModRowsWithUnknownEndpoints(r.rig.e);
    EXPECT_EQ(rows[3].depth, 0.25f) << "endpoints the group binds are known";
    EXPECT_EQ(rows[0].depth, 0.5f);
    EXPECT_TRUE(rows[0].source.has_value());
    EXPECT_EQ(rows[1], modulation::GroupRoutingTable::Routing{});
    EXPECT_EQ(rows[2], modulation::GroupRoutingTable::Routing{});
    // The log is searched for one message counting both rows, not for a message per row. The
    // group's name in it tells which group was affected.
    EXPECT_NE(
        getFullLog().find(r.group.name + " : Cleared 2 mod rows with unknown sources or targets"),
        std::string::npos);
}

TEST(GroupModulationSetup, RowsMarkTheModulatorsTheyRead)
{
    // The arrays list only their leading values. Elements left out are false, so an empty pair of
    // braces expects no modulator of that kind to be marked.
    struct Case
    {
        std::string what;
        modulation::shared::SourceIdentifier source;
        bool active;
        bool viaInstead;
        std::array<bool, 4> lfo;
        std::array<bool, 5> eg;
        std::array<bool, 2> follower;
        bool pitch;
    };
    const Case cases[] = {
        {"LFO 3 alone", ids::lfoOutput(2), true, false, {false, false, true, false}, {}, {}, false},
        {"an inactive row marks nothing", ids::lfoOutput(2), false, false, {}, {}, {}, false},
        {"envelope 2 as via", ids::envelope(1), true, true, {}, {false, true}, {}, false},
        {"follower 2", ids::follower(1), true, false, {}, {}, {false, true}, false},
        {"key and pitch", ids::keyPitch(ids::latestPitchCode), true, false, {}, {}, {}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A bare group will do: the marks are worked out from its own rows, without an engine or a
        // zone.
        engine::Group g;
        // Row 7 stands behind seven empty rows, so a scan that stopped at the first empty one
        // would miss it.
        auto& row = g.routingTable.routes[7];
        row.target = ids::pan();
        row.active = c.active;
        if (c.viaInstead)
        {
            // The main source is a random value, which sets none of the checked flags. A mark can
            // therefore only come from the via.
            row.source = ids::random(0);
            row.sourceVia = c.source;
        }
        else
        {
            row.source = c.source;
        }
        g.rebuildModulation();
        EXPECT_EQ(g.lfoUsed, c.lfo);
        EXPECT_EQ(g.egUsed, c.eg);
        EXPECT_EQ(g.followerUsed, c.follower);
        EXPECT_EQ(g.pitchRowsPresent, c.pitch);
    }
}

TEST(GroupModulationSetup, ZoneRowsOnGroupModulatorsMakeTheGroupRunThem)
{
    SetupRig r;
    // Cleared first, so that just the two entries set below ask anything of the group.
    r.zone.sourceUse.fill(false);
    // Group LFOs start at index 4 and group envelopes at index 8, both counted from zero: 4 + 2 is
    // the third LFO and 8 + 1 the second envelope.
    r.zone.sourceUse[4 + 2] = true; // group LFO 3
    r.zone.sourceUse[8 + 1] = true; // group envelope 2
    r.group.rebuildModulation();
    // The extra parentheses keep the commas of the array type and its list from being read as
    // separate macro arguments.
    EXPECT_EQ(r.group.lfoUsed, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(r.group.egUsed, (std::array<bool, 5>{false, true, false, false, false}));
}

TEST(GroupModulationSetup, AReleaseTriggeredSlotWaitsForTheRelease)
{
    SetupRig r;
    using Trigger = modulation::ModulatorStorage::TriggerMode;
    // The trigger mode must be stored before the call below, which reads it to decide whether the
    // slot runs at once or waits.
    r.group.modulatorStorage[1].triggerMode = Trigger::Release;
    r.group.initializeModulator(-1);
    EXPECT_TRUE(r.group.slots[1].waitingForRelease);
    EXPECT_FALSE(r.group.slots[1].running);
    // Slot 0 keeps its default trigger and is set up by the same call, which shows that waiting is
    // decided slot by slot.
    EXPECT_TRUE(r.group.slots[0].running);
    EXPECT_FALSE(r.group.slots[0].waitingForRelease);
}

TEST(GroupRoutingPaths, EachPathHasItsDisplayTextAndAnyOtherValueReadsError)
{
    // Values 0 to 6 have a text. The rest are the neighbours just outside that range and both ends
    // of the 16-bit type, so a lookup without a check at either end would fail here.
    const std::pair<std::int16_t, const char*> cases[]{
        {0, "Ser 1 : Linear"},
        {1, "Ser 2 : > { 1 | 2 } > { 3 | 4 } >"},
        {2, "Ser 3 : > 1 > { 2 | 3 } > 4 >"},
        {3, "Par 1 : > { 1 | 2 | 3 |4 } >"},
        {4, "Par 2 : > { { 1>2 } | { 3 > 4 } } >"},
        {5, "Par 3 : > { 1 | 2 | 3 } > 4 >"},
        {6, "Bypass"},
        {7, "ERROR"},
        {-1, "ERROR"},
        {INT16_MAX, "ERROR"},
        {INT16_MIN, "ERROR"},
    };
    // Compares the characters, not the pointers, so the function is free to return text from
    // anywhere.
    for (const auto& [path, text] : cases)
        EXPECT_STREQ(engine::Group::routingPathName(path), text) << path;
}
