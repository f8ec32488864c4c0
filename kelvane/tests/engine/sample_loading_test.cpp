// Loading sample files into zones, groups and parts: a loaded file plays at its pitch, new zones
// land in the group asked for (creating the groups up to it) and undo takes them back, stacking,
// mixed lists and variant-slot loads follow their rules, failures are reported and change
// nothing, and a load into a playing zone neither allocates nor frees on the audio thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "../support/audio_allocation_scope.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "render_test_support.h"
#include "sample_load_test_support.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "selection/SelectionManager.h"
#include "structure_edits/SampleLoading.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;

engine::KeyboardRange keys(int a, int b)
{
    engine::KeyboardRange r{static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), 0, 0};
    r.normalize();
    return r;
}
engine::VelocityRange velocities(int a, int b)
{
    engine::VelocityRange r{static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), 0, 0};
    r.normalize();
    return r;
}

TEST(SampleLoading, ALoadedWavPlaysAtItsPitchAcrossKeys)
{
    LoadRig rig;
    writeSineWav(rig.file("sine.wav"), 500.0, 48000);
    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("sine.wav"), 0, 0); });
    ASSERT_NE(rig.e.zoneAt(0, 0, 0), nullptr);
    auto& zone = rig.zone(0, 0, 0);
    ASSERT_NE(zone.samplePointers[0], nullptr);
    EXPECT_EQ(zone.variantData.variants[0].endSample, 48000);
    rig.part(0).configuration.active = true;

    for (const auto& [key, hz] : {std::pair{60, 500.0}, std::pair{72, 1000.0}, {55, 374.6}})
    {
        SCOPED_TRACE(key);
        auto* v = rig.play(zone, static_cast<std::int16_t>(key));
        ASSERT_NE(v, nullptr);
        std::vector<float> left;
        rig.render(200, &left);
        EXPECT_NEAR(frequencyOf(left, 512), hz, hz * 0.003);
        // A mono 0.5 sine plays -3 dB into each side.
        EXPECT_NEAR(rms(left, 512), 0.25, 0.01);
        rig.e.stopSounds(true);
        zone.terminateAllVoices();
        rig.render(20);
    }
}

TEST(SampleLoading, NewZonesCreateTheirGroupsAndUndoTakesThemBack)
{
    LoadRig rig;
    writeSineWav(rig.file("a.wav"), 300.0);
    rig.e.selectionManager->selectedPart = 2;
    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("a.wav"), 2, 0); });
    ASSERT_EQ(rig.part(2).groups.size(), 1u);
    EXPECT_EQ(rig.part(2).groups[0]->name, "New Group");
    const auto& z = rig.zone(2, 0, 0);
    EXPECT_EQ(z.mapping.rootKey, 60);
    EXPECT_EQ(z.mapping.keyboardRange.keyStart, 0);
    EXPECT_EQ(z.mapping.keyboardRange.keyEnd, 127);
    // The new zone is the lead zone of its part.
    EXPECT_EQ(rig.e.selectionManager->leadZone[2], (engine::ZoneAddress{2, 0, 0}));

    rig.call([&] { rig.e.undoHistory->undo(rig.e); });
    EXPECT_TRUE(rig.part(2).groups.empty()) << "the group the load created goes with it";

    // A load into group 3 of a part with one group makes groups 1 to 3; undo removes them all.
    rig.part(4).addGroup(std::make_unique<engine::Group>());
    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("a.wav"), 4, 3); });
    ASSERT_EQ(rig.part(4).groups.size(), 4u);
    EXPECT_EQ(rig.part(4).groups[3]->zones.size(), 1u);
    rig.call([&] { rig.e.undoHistory->undo(rig.e); });
    EXPECT_EQ(rig.part(4).groups.size(), 1u);
}

TEST(SampleLoading, AddressesOutsideTheTreeAreRefusedBeforeAnythingLoads)
{
    LoadRig rig;
    writeSineWav(rig.file("a.wav"), 300.0);
    for (const auto& [p, g] : {std::pair{16, 0}, std::pair{0, 5000}, std::pair{-3, 70000}})
    {
        SCOPED_TRACE(::testing::Message() << p << "/" << g);
        rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("a.wav"), p, g); });
    }
    rig.call([&] { rig.loads().loadSamplesIntoPartAndGroup({entry(rig.file("a.wav"))}, 99, 1); });
    for (const auto& part : rig.e.patch->parts)
        EXPECT_TRUE(part->groups.empty());
    EXPECT_EQ(rig.titles().size(), 4u);
    EXPECT_EQ(rig.e.undoHistory->undoStepCount(), 0u);
}

TEST(SampleLoading, StackingFillsSlotsInOrderAndRefusesMoreThanSixteen)
{
    LoadRig rig;
    writeSineWav(rig.file("one.wav"), 200.0, 1000);
    writeSineWav(rig.file("three.wav"), 300.0, 3000);
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoNewZoneAsVariants(
                {rig.file("one.wav"), rig.file("missing.wav"), rig.file("three.wav")}, 64,
                keys(60, 70), velocities(10, 100));
        });
    auto& z = rig.zone(0, 0, 0);
    EXPECT_EQ(z.mapping.rootKey, 64);
    EXPECT_EQ(z.mapping.keyboardRange.keyStart, 60);
    EXPECT_EQ(z.mapping.velocityRange.velEnd, 100);
    EXPECT_EQ(z.activeVariantCount(), 2);
    ASSERT_NE(z.samplePointers[1], nullptr);
    EXPECT_EQ(z.samplePointers[0]->frameCount, 1000u);
    EXPECT_EQ(z.samplePointers[1]->frameCount, 3000u);
    EXPECT_EQ(z.variantData.variants[1].endSample, 3000);
    const auto t = rig.titles();
    EXPECT_EQ(std::count(t.begin(), t.end(), "Unable to load Sample"), 1);

    rig.client.clear();
    std::vector<fs::path> seventeen(17, rig.file("one.wav"));
    rig.call(
        [&] {
            rig.loads().loadSamplesIntoNewZoneAsVariants(seventeen, 60, keys(0, 127),
                                                         velocities(0, 127));
        });
    EXPECT_EQ(rig.titles(), std::vector<std::string>{"Too many samples"});
    EXPECT_EQ(rig.messages().at(0),
              "Cannot stack 17 samples as variants; a zone holds at most 16.");
    EXPECT_EQ(rig.part(0).groups[0]->zones.size(), 1u);

    seventeen.pop_back();
    rig.call(
        [&] {
            rig.loads().loadSamplesIntoNewZoneAsVariants(seventeen, 60, keys(0, 127),
                                                         velocities(0, 127));
        });
    EXPECT_EQ(rig.zone(0, 0, 1).activeVariantCount(), 16);
}

TEST(SampleLoading, AListMakesOneHandOffInTheSelectedGroupAndReportsEachFailure)
{
    LoadRig rig;
    writeSineWav(rig.file("a.wav"), 300.0);
    writeSineWav(rig.file("b.WAV"), 400.0);
    std::ofstream(rig.file("noise.flac")) << "not audio";
    rig.e.selectionManager->selectedPart = 1;
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoPartAndGroup(
                {entry(rig.file("a.wav"), 50, 40, 55), entry(rig.file("noise.flac")),
                 entry(rig.file("b.WAV"), 70, 56, 80), entry(rig.file("kit.sfz"))},
                -1, 2);
        });
    // Part -1 lets the selection decide both: the selected part, group 0.
    ASSERT_EQ(rig.part(1).groups.size(), 1u);
    ASSERT_EQ(rig.part(1).groups[0]->zones.size(), 2u);
    EXPECT_EQ(rig.zone(1, 0, 0).mapping.rootKey, 50);
    EXPECT_EQ(rig.zone(1, 0, 1).mapping.rootKey, 70);
    EXPECT_EQ(rig.e.selectionManager->leadZone[1], (engine::ZoneAddress{1, 0, 1}));
    // The samples make one step; the SFZ file goes to its importer, which opens a step of its
    // own and reports that it could not import the missing file.
    EXPECT_EQ(rig.e.undoHistory->undoStepCount(), 2u);
    const auto t = rig.titles();
    EXPECT_EQ(std::count(t.begin(), t.end(), "Unable to load Sample"), 1) << "the FLAC";
    EXPECT_EQ(std::count(t.begin(), t.end(), "SFZ Import Failed"), 1);
}

TEST(SampleLoading, TheLastLoadedZoneLeadsAndTheEditorHearsOfItInTheOrderOfTheAudioState)
{
    // Two samples dropped on the map into an empty part. With audio stopped both halves of the
    // hand-off run at once, so the selection of the last new zone goes out before the structure
    // that the audio half asked for; with audio running the structure comes first, when the
    // serialization thread takes the audio thread's notice, and the selection after it.
    for (const bool audioRunning : {false, true})
    {
        SCOPED_TRACE(audioRunning ? "audio running" : "audio stopped");
        LoadRig rig;
        writeSineWav(rig.file("low.wav"), 300.0);
        writeSineWav(rig.file("high.wav"), 400.0);
        // The test plays the serialization thread, and with audio running the audio thread too.
        auto& controller = *rig.e.messageController;
        if (!audioRunning)
            controller.serializationThreadId = std::this_thread::get_id();
        controller.audioRunningSnapshot = audioRunning;
        rig.call(
            [&]
            {
                rig.loads().loadSamplesIntoPartAndGroup({entry(rig.file("low.wav"), 40, 40, 52),
                                                         entry(rig.file("high.wav"), 53, 53, 65)},
                                                        -1, -1);
            });
        if (audioRunning)
        {
            EXPECT_TRUE(rig.client.withId(8).empty()) << "nothing before the audio half ran";
            rig.render(1);
            controller.drainAudioToSerialRing();
        }
        EXPECT_EQ(rig.e.selectionManager->leadZone[0], (engine::ZoneAddress{0, 0, 1}));
        std::vector<std::string> order;
        for (const auto& m : rig.client.snapshot())
            if (m.id == 8)
                order.push_back("structure");
            else if (m.id == 29 &&
                     m.object.get_array().at(0) == tao::json::value{{"p", 0}, {"g", 0}, {"z", 1}})
                order.push_back("zone 1 leads");
        const std::vector<std::string> structureFirst{"structure", "zone 1 leads"};
        const std::vector<std::string> selectionFirst{"zone 1 leads", "structure"};
        EXPECT_EQ(order, audioRunning ? structureFirst : selectionFirst);
        controller.serializationThreadId = std::thread::id{};
    }
}

TEST(SampleLoading, VariantSlotLoadsSkipWhatTheyCannotTakeAndNeedALeadZone)
{
    LoadRig rig;
    writeSineWav(rig.file("a.wav"), 300.0, 500);
    writeSineWav(rig.file("b.wav"), 400.0, 700);
    rig.call([&] { rig.loads().loadSamplesIntoZone({{0, rig.file("a.wav"), {}}}, 0, 0, 0); });
    EXPECT_EQ(rig.messages(), std::vector<std::string>{"There is no currentLeadZone"});

    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("a.wav"), 0, 0); });
    rig.client.clear();
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoZone({{16, rig.file("b.wav"), {}},
                                             {-1, rig.file("b.wav"), {}},
                                             {3, rig.file("x.sfz"), {}},
                                             {5, rig.file("b.wav"), {}}},
                                            0, 0, 0);
        });
    EXPECT_TRUE(rig.titles().empty()) << ::testing::PrintToString(rig.messages());
    auto& z = rig.zone(0, 0, 0);
    EXPECT_TRUE(z.variantData.variants[5].active);
    ASSERT_NE(z.samplePointers[5], nullptr);
    EXPECT_EQ(z.samplePointers[5]->frameCount, 700u);
    EXPECT_EQ(z.variantData.variants[5].endSample, 700);
    // Slots 1 to 4 are empty, so slot 5 does not play yet.
    EXPECT_EQ(z.activeVariantCount(), 1);
    EXPECT_FALSE(z.variantData.variants[3].active);

    // An address that names no zone is refused, though a lead zone exists.
    rig.client.clear();
    rig.call([&] { rig.loads().loadSamplesIntoZone({{0, rig.file("b.wav"), {}}}, 0, 0, 9); });
    EXPECT_EQ(rig.titles(), std::vector<std::string>{"Unable to load Sample"});

    // Undo gives the zone its former samples back, with their references.
    rig.call([&] { rig.e.undoHistory->undo(rig.e); });
    EXPECT_FALSE(z.variantData.variants[5].active);
    EXPECT_EQ(z.samplePointers[5], nullptr);
    ASSERT_NE(z.samplePointers[0], nullptr);
    EXPECT_EQ(z.samplePointers[0]->frameCount, 500u);
}

TEST(SampleLoading, ALoadIntoAPlayingZoneAllocatesAndFreesNothingOnTheAudioThread)
{
    LoadRig rig;
    writeSineWav(rig.file("a.wav"), 300.0, 48000);
    writeSineWav(rig.file("b.wav"), 600.0, 48000);
    rig.call([&] { rig.loads().loadSampleIntoGroup(rig.file("a.wav"), 0, 0); });
    rig.part(0).configuration.active = true;
    auto& z = rig.zone(0, 0, 0);
    const auto* first = z.samplePointers[0].get();
    rig.e.messageController->audioRunningSnapshot = true;

    // A damaged file leaves the zone's sample playing.
    writeTruncatedWav(rig.file("cut.wav"), 30);
    std::ofstream(rig.file("junk.wav")) << "RIFF\xff\xff\xff\x7fWAVEfmt nonsense";
    for (const char* bad : {"cut.wav", "junk.wav"})
    {
        SCOPED_TRACE(bad);
        auto* v = rig.play(z);
        ASSERT_NE(v, nullptr);
        rig.client.clear();
        rig.call([&] { rig.loads().loadSamplesIntoZone({{0, rig.file(bad), {}}}, 0, 0, 0); });
        std::vector<float> left;
        rig.render(10, &left);
        rig.e.messageController->drainAudioToSerialRing();
        EXPECT_EQ(z.samplePointers[0].get(), first);
        EXPECT_TRUE(v->isVoiceAssigned);
        EXPECT_GT(rms(left, 64), 0.1);
        // The sample manager's own report, then the load's.
        EXPECT_EQ(rig.titles(),
                  (std::vector<std::string>{"Sample Load Failed", "Unable to load Sample"}));
        z.terminateAllVoices();
    }

    rig.play(z);
    rig.render(4);
    rig.call([&] { rig.loads().loadSamplesIntoZone({{0, rig.file("b.wav"), {}}}, 0, 0, 0); });
    EXPECT_EQ(z.samplePointers[0].get(), first) << "nothing changes before the block";
    int allocated{0};
    int freed{0};
    {
        AudioScope audio;
        const int a = audioAllocations.load();
        const int f = audioFrees.load();
        rig.e.renderBlock();
        allocated = audioAllocations.load() - a;
        freed = audioFrees.load() - f;
    }
    rig.e.messageController->drainAudioToSerialRing();
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(freed, 0);
    ASSERT_NE(z.samplePointers[0].get(), first);
    EXPECT_EQ(z.activeVoiceCount, 0) << "the zone's voices end with its old sample";

    // The new sample plays at its own pitch.
    rig.play(z);
    std::vector<float> left;
    rig.render(200, &left);
    EXPECT_NEAR(frequencyOf(left, 512), 600.0, 2.0);
}

TEST(SampleLoading, AutoLoadReplacesEveryVariantOfTheLeadZone)
{
    LoadRig rig;
    for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav", "new.wav"})
        writeSineWav(rig.file(n), 300.0, 900);
    EXPECT_FALSE(rig.loads().autoLoadSampleIntoLeadZone(rig.file("new.wav"))) << "no lead zone";
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoNewZoneAsVariants(
                {rig.file("a.wav"), rig.file("b.wav"), rig.file("c.wav"), rig.file("d.wav")}, 60,
                keys(0, 127), velocities(0, 127));
        });
    auto& z = rig.zone(0, 0, 0);
    ASSERT_EQ(z.activeVariantCount(), 4);
    z.variantData.variants[0].pitchOffset = 3.f;
    z.variantData.variants[0].loopActive = true;
    bool handed{false};
    rig.call([&] { handed = rig.loads().autoLoadSampleIntoLeadZone(rig.file("new.wav")); });
    EXPECT_TRUE(handed);
    EXPECT_EQ(z.activeVariantCount(), 1);
    EXPECT_EQ(z.samplePointers[0]->path, rig.file("new.wav"));
    EXPECT_EQ(z.variantData.variants[0].pitchOffset, 3.f) << "slot 0 keeps its settings";
    EXPECT_FALSE(z.variantData.variants[0].loopActive) << "the new file has no loop";
    for (std::size_t i = 1; i < 16; ++i)
        EXPECT_EQ(z.samplePointers[i], nullptr);
    EXPECT_FALSE(rig.loads().autoLoadSampleIntoLeadZone(rig.file("absent.wav")));
}
} // namespace
} // namespace klvn::test
