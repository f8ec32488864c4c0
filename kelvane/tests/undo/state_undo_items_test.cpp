// Undo steps that hold whole parts, the whole engine or one group as stored text: a part load
// undone gives the part back with the file path it had, a multi load's snapshot taken while audio
// runs holds the edits still queued and the macros at the end of their glides, and a sample load
// into a group is undone by reloading the group (or removing the groups the load created).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <tao/json/value.hpp>

#include "../engine/sample_load_test_support.h"
#include "../messaging/messaging_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "json/EngineState.h"
#include "json/ZoneGroupJson.h"
#include "patch_io/PatchIO.h"
#include "structure_edits/SampleLoading.h"
#include "undo_manager/StructureUndoItems.h"
#include "undo_manager/UndoItems.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;
using tao::json::value;

// A loading rig whose operations and client messages run as the serialization thread runs them.
struct StateUndoRig : LoadRig
{
    void send(ClientId id, const value& payload)
    {
        call(
            [&] {
                messaging::client::dispatchClientMessage(envelope(id, payload), e,
                                                         *e.messageController);
            });
    }
    void undo() { send(ClientId::Undo, true); }
    void redo() { send(ClientId::Redo, true); }
    std::string describeNewest() { return e.undoHistory->newestUndoStep()->describe(); }
    std::string groupText(int p, int g)
    {
        return json::toText(json::groupToJson(*part(p).groups.at(static_cast<std::size_t>(g))),
                            false);
    }
    // Part `p`'s entry in the last patch-path record (message 26).
    value sentPartPath(int p)
    {
        const auto sent = client.withId(26);
        EXPECT_FALSE(sent.empty());
        return sent.empty()
                   ? value()
                   : sent.back().object.at("parts").get_array().at(static_cast<std::size_t>(p));
    }
};

TEST(PartStreamUndo, UndoingAPartLoadPutsBackThePartsFilePath)
{
    StateUndoRig rig;
    writeSineWav(rig.file("low.wav"), 220.0);
    const auto bass = rig.file("Bass.klp");
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoPartAndGroup({entry(rig.file("low.wav"))}, 1, 0);
            ASSERT_TRUE(patch_io::savePart(bass, rig.e, 1, patch_io::NO_SAMPLES));
        });
    auto& paths = rig.e.selectionManager->patchPaths;
    paths[4] = {"/songs/old.klp", true};

    rig.send(ClientId::LoadPartInto, value::array({bass.string(), 3}));
    ASSERT_EQ(rig.part(3).groups.size(), 1u);
    EXPECT_EQ(paths[4].path, bass.string());
    EXPECT_FALSE(paths[4].monolith);

    rig.client.clear();
    rig.undo();
    EXPECT_TRUE(rig.part(3).groups.empty());
    EXPECT_EQ(paths[4], (json::PatchPathEntry{"/songs/old.klp", true}));
    EXPECT_EQ(rig.sentPartPath(3), (value{{"p", "/songs/old.klp"}, {"mono", true}}));

    rig.redo();
    EXPECT_EQ(rig.part(3).groups.size(), 1u);
    EXPECT_EQ(paths[4], (json::PatchPathEntry{bass.string(), false}));
    EXPECT_EQ(rig.sentPartPath(3), (value{{"p", bass.string()}, {"mono", false}}));
}

TEST(PartStreamUndo, APartStepHoldsTheMacrosAtTheEndOfTheirGlides)
{
    StateUndoRig rig;
    // Macro 2 of part 5 glides from 0.2 towards 0.8, as a sounding part's macro does.
    auto& part = rig.part(5);
    auto& macro = rig.e.partMacros[5][2];
    macro.applyValue(0.2f);
    part.macroGlide.macroIndex = 2;
    part.macroGlide.current = 0.2f;
    part.macroGlide.target = 0.8f;
    part.macroGlide.step = 0.024f;
    part.macroGlide.active = true;
    rig.call([&] { undo::storePartStreamRestore(rig.e, 5, "Clear Part", 0); });
    EXPECT_FLOAT_EQ(macro.currentValue(), 0.8f) << "the glide landed before the part was stored";

    macro.applyValue(0.1f);
    rig.undo();
    EXPECT_FLOAT_EQ(macro.currentValue(), 0.8f);
}

// The engine's first part holds one group of two zones, both selected, the first leading.
struct LoadMultiUndo : ::testing::Test
{
    ManualEngine m;
    RecordingClient client;
    engine::Engine& e{*m.engine};
    messaging::MessageController& c{m.controller()};

    LoadMultiUndo()
    {
        addGroupsToFirstPart(e, {2});
        auto& sm = *e.selectionManager;
        sm.selectedPart = 0;
        sm.selectedZones[0] = {{0, 0, 0}, {0, 0, 1}};
        sm.leadZone[0] = {0, 0, 0};
        m.attach(client);
        // Audio runs: audio halves wait for the test to render a block.
        c.audioRunningSnapshot = true;
    }
    engine::Zone& zone(int z) { return *e.patch->parts[0]->groups[0]->zones.at(z); }
    void dispatch(ClientId id, const value& payload) { m.dispatch(envelope(id, payload)); }
    void renderBlocks(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            e.renderBlock();
            c.drainAudioToSerialRing();
        }
    }
};

TEST_F(LoadMultiUndo, TheSnapshotHoldsQueuedEditsAndMacrosAtTheirTargets)
{
    // An edit handled but not yet played by the audio thread, and a macro in mid-glide.
    const auto amplitude =
        static_cast<std::int64_t>(offsetof(engine::Zone::ZoneOutputInfo, amplitude));
    dispatch(ClientId::UpdateZoneOutputFloatValue, value::array({amplitude, 0.25}));
    ASSERT_EQ(zone(1).outputInfo.amplitude, 1.f) << "the edit waits for the audio thread";
    auto& part = *e.patch->parts[0];
    auto& macro = e.partMacros[0][3];
    macro.applyValue(0.2f);
    part.macroGlide = {0.8f, 0.2f, 0.024f, 0.04f, true, &part, 3};

    dispatch(ClientId::LoadMulti, value("/nowhere/song.klm"));
    ASSERT_NE(dynamic_cast<const undo::EngineStateRestoreItem*>(e.undoHistory->newestUndoStep()),
              nullptr);

    // The user goes on editing; undoing the (failed) load gives back the state it found.
    renderBlocks(2);
    zone(1).outputInfo.amplitude = 0.9f;
    macro.applyValue(0.1f);
    dispatch(ClientId::Undo, true);
    renderBlocks(4);
    EXPECT_EQ(e.audioPauseCount.load(), 0);
    EXPECT_EQ(zone(0).outputInfo.amplitude, 0.25f);
    EXPECT_EQ(zone(1).outputInfo.amplitude, 0.25f);
    EXPECT_FLOAT_EQ(e.partMacros[0][3].currentValue(), 0.8f);
}

TEST(GroupChangeUndo, ALoadIntoANewGroupIsUndoneWithTheGroupAndRedoneFromItsText)
{
    StateUndoRig rig;
    writeSineWav(rig.file("a.wav"), 300.0, 48000);
    rig.part(2).addGroup(std::make_unique<engine::Group>());
    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("a.wav"), 2, 1); });
    ASSERT_EQ(rig.part(2).groups.size(), 2u);
    EXPECT_EQ(rig.describeNewest(), "Group Change [part=2, group=1, delete-on-undo]");
    rig.part(2).configuration.active = true;
    rig.call([&] { rig.play(rig.zone(2, 1, 0), 60); });
    const auto loaded = rig.groupText(2, 1);

    rig.undo();
    EXPECT_EQ(rig.part(2).groups.size(), 1u);
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 0) << "the group's voice ends with it";
    rig.redo();
    ASSERT_EQ(rig.part(2).groups.size(), 2u);
    EXPECT_EQ(rig.groupText(2, 1), loaded);
    // The redo's own inverse was taken before the group came back: undoing removes it again.
    EXPECT_EQ(rig.describeNewest(), "Group Change [part=2, group=1, delete-on-undo]");
    rig.undo();
    EXPECT_EQ(rig.part(2).groups.size(), 1u);
}

TEST(GroupChangeUndo, ALoadIntoAnExistingGroupIsUndoneByReloadingTheGroupAsItWas)
{
    StateUndoRig rig;
    writeSineWav(rig.file("a.wav"), 300.0);
    writeSineWav(rig.file("b.wav"), 400.0);
    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("a.wav"), 0, 0); });
    rig.zone(0, 0, 0).name = "kept";
    const auto before = rig.groupText(0, 0);
    const auto* group = rig.part(0).groups[0].get();
    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("b.wav"), 0, 0); });
    EXPECT_EQ(rig.describeNewest(), "Group Change [part=0, group=0]");
    ASSERT_EQ(group->zones.size(), 2u);
    const auto after = rig.groupText(0, 0);

    rig.undo();
    EXPECT_EQ(rig.part(0).groups[0].get(), group) << "read back into the same group";
    EXPECT_EQ(rig.groupText(0, 0), before);
    EXPECT_EQ(rig.e.audioPauseCount.load(), 0);
    rig.redo();
    EXPECT_EQ(rig.groupText(0, 0), after);
}

TEST(GroupChangeUndo, ACreatedGroupThatIsGoneWhenUndoneTakesNothingWithIt)
{
    StateUndoRig rig;
    rig.part(0).addGroup(std::make_unique<engine::Group>());
    rig.call([&] { undo::storeGroupChangeUndoStep(rig.e, 0, 3); });
    ASSERT_EQ(rig.describeNewest(), "Group Change [part=0, group=3, delete-on-undo]");
    rig.undo();
    EXPECT_EQ(rig.part(0).groups.size(), 1u);
}
} // namespace
} // namespace klvn::test
