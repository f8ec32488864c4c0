// Zone, group and voice rendering measured on engine blocks: level and pitch of a known sample,
// pitch edits under a held note, the end of a voice and its zone leaving the group, direct zone
// routing, instant termination, release, the quick fade, legato parking, variant normalisation,
// group mute and solo, and the length of a group's sleep fade at each rate.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "modulation/ModulationShared.h"
#include "render_test_support.h"
#include "tuning/TuningProvider.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace
{
TEST(ZoneRender, AKnownSampleRendersAtItsLevelAndPitch)
{
    struct Case
    {
        int channels;
        std::int16_t oversample;
        std::int16_t key;
        double expectedHz;
        double expectedRms; // per output channel
    };
    // A 0.5 sine has RMS 0.35355; a mono sample plays -3 dB into each channel.
    const Case cases[] = {
        {2, 0, 60, 1000.0, 0.35355}, {2, 2, 60, 1000.0, 0.35355}, {1, 0, 60, 1000.0, 0.25},
        {1, 2, 72, 2000.0, 0.25},    {2, 0, 48, 500.0, 0.35355},  {2, 1, 67, 1498.3, 0.35355},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "channels " << c.channels << " oversample "
                                          << c.oversample << " key " << c.key);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeSine(1000.0, 0.5f, c.channels), c.oversample);
        ASSERT_NE(rig.play(zone, c.key), nullptr);
        std::vector<float> left;
        std::vector<float> right;
        rig.render(300, &left, &right);
        ASSERT_TRUE(test::allFinite(left) && test::allFinite(right));
        // Skip the first blocks (gain ramp, decimator settling).
        EXPECT_NEAR(test::rms(left, 512), c.expectedRms, 0.004);
        EXPECT_NEAR(test::rms(right, 512), c.expectedRms, 0.004);
        EXPECT_NEAR(test::frequencyOf(left, 512), c.expectedHz, c.expectedHz * 0.002);
    }
}

TEST(ZoneRender, AVoiceThatEndsIsCleanedUpAndItsZoneAndGroupGoQuiet)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 100));
    auto& group = *zone.parentGroup;
    auto& part = *rig.e.patch->parts[0];
    auto* v = rig.play(zone);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(zone.activeVoiceCount, 1);
    EXPECT_EQ(group.activeZoneCount, 1);
    EXPECT_EQ(part.activeGroupCount, 1);
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 1);

    // 100 frames: the sample ends in the seventh block, and the voice goes in that block.
    std::vector<float> first;
    rig.render(6, &first);
    EXPECT_EQ(zone.activeVoiceCount, 1);
    rig.render(1);
    EXPECT_FALSE(v->isVoiceAssigned);
    EXPECT_EQ(zone.activeVoiceCount, 0);
    EXPECT_EQ(zone.voiceWeakPointers[0], nullptr);
    EXPECT_EQ(group.activeZoneCount, 0);
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 0);

    // The group fades for 16 blocks at 48 kHz, then leaves its part's count; the part stops.
    EXPECT_EQ(part.activeGroupCount, 1);
    rig.render(17);
    EXPECT_EQ(part.activeGroupCount, 0);
    EXPECT_FALSE(part.isSounding());
    std::vector<float> left;
    rig.render(4, &left);
    for (float x : left)
        EXPECT_EQ(x, 0.f);

    // A part that went quiet sounds again from the next note's block, as the first note did.
    ASSERT_NE(rig.play(zone), nullptr);
    EXPECT_TRUE(part.isSounding());
    std::vector<float> again;
    rig.render(6, &again);
    EXPECT_EQ(again, first);
}

TEST(ZoneRender, PlayingVoicesTakeNewMarkersWhenRefreshed)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 48000));
    auto* v = rig.play(zone);
    rig.render(4); // 64 frames played
    zone.variantData.variants[0].endSample = 100;
    zone.refreshPlayingVoices();
    rig.render(2);
    EXPECT_TRUE(v->isVoiceAssigned);
    rig.render(1); // frame 100 is reached in the third block
    EXPECT_FALSE(v->isVoiceAssigned);
}

TEST(ZoneRender, TheVoiceListStaysCompactAndInOrder)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.1f, 1, 48000));
    std::vector<voice::Voice*> v;
    for (int i = 0; i < 4; ++i)
        v.push_back(rig.play(zone, static_cast<std::int16_t>(60 + i)));
    zone.removeVoice(v[1]);
    zone.removeVoice(v[1]); // not held any more: ignored
    EXPECT_EQ(zone.activeVoiceCount, 3);
    EXPECT_EQ(zone.voiceWeakPointers[0], v[0]);
    EXPECT_EQ(zone.voiceWeakPointers[1], v[2]);
    EXPECT_EQ(zone.voiceWeakPointers[2], v[3]);
    EXPECT_EQ(zone.voiceWeakPointers[3], nullptr);
    EXPECT_EQ(zone.parentGroup->activeZoneCount, 1);
}

TEST(ZoneRender, AZoneRoutedToABusFeedsItDirectlyAndLeavesItsGroupSilent)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 48000), 2);
    zone.outputInfo.routeTo = 17; // aux bus 1
    rig.play(zone);
    rig.render(20);
    auto& busses = rig.e.patch->busses;
    EXPECT_EQ(test::peakOf(zone.output[0], 32), 0.f);
    EXPECT_EQ(test::peakOf(zone.parentGroup->output[0], 16), 0.f);
    EXPECT_TRUE(busses.busUsed[17]);
    // The aux bus (into the main bus) carries the zone's level; the part bus nothing.
    EXPECT_NEAR(busses.auxBusses[0].output[0][15], 0.5f, 1e-3f);
    EXPECT_NEAR(busses.mainBus.output[1][15], 0.5f, 1e-3f);
    EXPECT_EQ(test::peakOf(busses.partBusses[0].output[0], 16), 0.f);
}

TEST(ZoneRender, TerminateAllSilencesTheZoneInTheNextBlockWithoutFade)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 48000));
    rig.play(zone);
    rig.play(zone, 64);
    rig.render(4);
    ASSERT_GT(test::peakOf(zone.output[0], 16), 0.9f);
    zone.terminateAll = true;
    rig.render(1);
    EXPECT_FALSE(zone.terminateAll);
    EXPECT_EQ(zone.activeVoiceCount, 0);
    EXPECT_EQ(rig.e.activeVoiceCount.load(), 0);
    // The group summed a cleared zone output, not the previous block again.
    EXPECT_EQ(test::peakOf(zone.output[0], 32), 0.f);
    EXPECT_EQ(test::peakOf(zone.parentGroup->output[0], 16), 0.f);
}

TEST(ZoneRender, AHeldNoteTakesEachPitchEditInTheBlockAfterIt)
{
    // The voice keeps its pitch from block to block while nothing it depends on changes; each
    // edit below, made while the note sounds, must move it at once.
    struct Case
    {
        const char* what;
        std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)> edit;
        double expectedHz;
    };
    const Case cases[] = {
        {"zone pitch offset",
         test::settingEdit([](auto&, auto& z) { z.mapping.pitchOffset = 12.f; }), 4000.0},
        {"root key", test::settingEdit([](auto&, auto& z) { z.mapping.rootKey = 67; }),
         1000.0 * std::pow(2.0, 5.0 / 12.0)},
        {"key tracking", test::settingEdit([](auto&, auto& z) { z.mapping.tracking = 0.f; }),
         1000.0},
        {"group tuning",
         test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.tuning = -12.f; }),
         1000.0},
        {"channel bend",
         [](auto& r, auto&, auto&) { r.e.playback->monoResponder.applyChannelPitchBend(0, 16383); },
         2000.0 * std::pow(2.0, 2.0 * 8191.0 / 8192.0 / 12.0)},
        {"group bend range",
         test::settingEdit(
             [](auto& r, auto& z)
             {
                 r.e.playback->monoResponder.applyChannelPitchBend(0, 0);
                 r.render(40);
                 z.parentGroup->outputInfo.pbDown = -12.f;
             }),
         1000.0},
        {"zone bend range",
         test::settingEdit(
             [](auto& r, auto& z)
             {
                 r.e.playback->monoResponder.applyChannelPitchBend(0, 0);
                 r.render(40);
                 z.mapping.pbGrp = false;
                 z.mapping.pbDown = -12.f;
             }),
         1000.0},
        {"note expression tuning",
         [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionTuning, -12.f); },
         1000.0},
        {"tuning table",
         [](auto& r, auto&, auto&)
         {
             tuning::StaticTuningTable table;
             table.offsets.fill(-12.f);
             r.e.tuning.provider->setStaticTable(table);
             r.e.tuning.provider->setMode(tuning::TuningProvider::Mode::STATIC_TABLE);
         },
         1000.0},
        {"tuning table replaced",
         [](auto& r, auto&, auto&)
         {
             tuning::StaticTuningTable table;
             r.e.tuning.provider->setStaticTable(table);
             r.e.tuning.provider->setMode(tuning::TuningProvider::Mode::STATIC_TABLE);
             r.render(40);
             table.offsets.fill(7.f);
             r.e.tuning.provider->setStaticTable(table);
         },
         2000.0 * 1.4983},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeSine(1000.0, 0.5f, 1));
        auto* v = rig.play(zone, 72);
        ASSERT_NE(v, nullptr);
        std::vector<float> before;
        rig.render(100, &before);
        EXPECT_NEAR(test::frequencyOf(before, 512), 2000.0, 4.0);
        c.edit(rig, zone, *v);
        // The channel bend reaches its target through the part's lag within a few blocks.
        rig.render(4);
        std::vector<float> after;
        rig.render(100, &after);
        EXPECT_NEAR(test::frequencyOf(after), c.expectedHz, c.expectedHz * 0.002);
    }
}

// A zone of a 1 kHz sine over every key with one row, from controller 7 onto `target`
// ("zmap/ptof": the zone's pitch offset), at a depth of 0.05.
engine::Zone& addControllerRowZone(test::RenderRig& rig, const std::string& target)
{
    auto& zone = rig.addZone(0, test::makeSine(1000.0, 0.5f, 1));
    zone.mapping.keyboardRange = {0, 127, 0, 0};
    auto& row = zone.routingTable.routes[0];
    row.source = {modulation::shared::fourCharCode("zncc"),
                  modulation::shared::fourCharCode("m1cc"), 7};
    row.target = {modulation::shared::fourCharCode(target.substr(0, 4).c_str()),
                  modulation::shared::fourCharCode(target.substr(5).c_str()), 0};
    row.depth = 0.05f;
    zone.onRoutingChanged();
    return zone;
}

TEST(ZoneRender, AHeldNoteFollowsAControllerThroughARowOnItsPitch)
{
    // A row from controller 7 onto the zone's pitch offset or the sample's tuning: moving the
    // controller while the note sounds changes no setting, only the row's slot, and the note
    // must sound as one struck with the controller already there.
    for (const char* target : {"zmap/ptof", "samp/tune"})
    {
        SCOPED_TRACE(target);
        const auto heard = [&](bool movedWhileHeld)
        {
            test::RenderRig rig;
            addControllerRowZone(rig, target);
            rig.e.markTreeChanged();
            rig.e.processMIDI1Message(0, 0xB0, 7, movedWhileHeld ? 0 : 127);
            rig.e.noteOn(0, 0, 72, -1, 0.8, 0.f);
            std::vector<float> before;
            rig.render(100, &before);
            if (movedWhileHeld)
                rig.e.processMIDI1Message(0, 0xB0, 7, 127);
            // The controller reaches its value through its lag within a few blocks.
            rig.render(40);
            std::vector<float> after;
            rig.render(100, &after);
            return std::pair{test::frequencyOf(before, 512), test::frequencyOf(after)};
        };
        const auto [unmoved, struckThere] = heard(false);
        const auto [atZero, moved] = heard(true);
        EXPECT_NEAR(unmoved, struckThere, 0.5);
        EXPECT_NEAR(atZero, 2000.0, 4.0);
        EXPECT_GT(std::fabs(1200.0 * std::log2(struckThere / atZero)), 50.0)
            << "the row moves the pitch";
        EXPECT_NEAR(moved, struckThere, struckThere * 0.002);
    }
}

TEST(ZoneRender, AHeldNoteWhosePitchARowMovesFollowsARetune)
{
    // Under a tuning table a row from controller 7 moves the zone's pitch offset while the note
    // sounds, which leaves the tuning's question the same; a table replaced after it must still
    // move the note at once.
    test::RenderRig rig;
    addControllerRowZone(rig, "zmap/ptof");
    tuning::StaticTuningTable table;
    rig.e.tuning.provider->setStaticTable(table);
    rig.e.tuning.provider->setMode(tuning::TuningProvider::Mode::STATIC_TABLE);
    rig.e.markTreeChanged();
    rig.e.processMIDI1Message(0, 0xB0, 7, 0);
    rig.e.noteOn(0, 0, 72, -1, 0.8, 0.f);
    std::vector<float> before;
    rig.render(100, &before);
    EXPECT_NEAR(test::frequencyOf(before, 512), 2000.0, 4.0);
    rig.e.processMIDI1Message(0, 0xB0, 7, 127);
    rig.render(40);
    std::vector<float> moved;
    rig.render(100, &moved);
    const double movedHz = test::frequencyOf(moved);
    EXPECT_GT(std::fabs(1200.0 * std::log2(movedHz / 2000.0)), 50.0) << "the row moves the pitch";
    table.offsets.fill(7.f);
    rig.e.tuning.provider->setStaticTable(table);
    rig.render(4);
    std::vector<float> retuned;
    rig.render(100, &retuned);
    EXPECT_NEAR(test::frequencyOf(retuned), movedHz * 1.4983, movedHz * 1.4983 * 0.002);
}

TEST(ZoneRender, AHeldPannedNoteFollowsEveryInputOfItsPan)
{
    // The voice keeps its output pan's gains while the pan holds. Each input of the pan moved
    // while a panned note sounds must leave the note's balance (right over left) that of a note
    // struck with the input already there, and so must a new note on the same voice.
    using Edit = std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)>;
    // A mono sine panned right, under a row from controller 7 (at 0 until an edit moves it)
    // onto its output pan; the note is struck, and `edit` made after `editAfter` blocks (at once
    // for the note struck with it in place).
    const auto balance = [](const Edit& edit, int editAfter)
    {
        test::RenderRig rig;
        auto& zone = addControllerRowZone(rig, "zout/pan ");
        zone.routingTable.routes[0].depth = -0.5f;
        zone.onRoutingChanged();
        zone.outputInfo.pan = 0.6f;
        rig.e.markTreeChanged();
        rig.e.processMIDI1Message(0, 0xB0, 7, 0);
        rig.e.noteOn(0, 0, 72, -1, 0.8, 0.f);
        auto* v = zone.voiceWeakPointers[0];
        EXPECT_NE(v, nullptr);
        if (!v)
            return std::pair{0.0, 0.0};
        std::vector<float> left;
        std::vector<float> right;
        rig.render(editAfter, &left, &right);
        const double before = test::rms(right, 512) / test::rms(left, 512);
        edit(rig, zone, *v);
        // A controller reaches its value through its lag within a few blocks.
        rig.render(40);
        left.clear();
        right.clear();
        rig.render(100, &left, &right);
        return std::pair{before, test::rms(right) / test::rms(left)};
    };
    struct Case
    {
        const char* what;
        Edit edit;
    };
    const Case cases[] = {
        {"output pan", test::settingEdit([](auto&, auto& z) { z.outputInfo.pan = -0.7f; })},
        {"a row from a controller",
         [](auto& r, auto&, auto&) { r.e.processMIDI1Message(0, 0xB0, 7, 127); }},
        {"note expression pan",
         [](auto&, auto&, auto& v) { v.setNoteExpression(voice::Voice::noteExpressionPan, 0.1f); }},
        {"group pan",
         test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.pan = -0.5f; })},
        {"part pan", test::settingEdit([](auto&, auto& z)
                                       { z.parentGroup->parentPart->configuration.pan = -0.5f; })},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto [before, moved] = balance(c.edit, 100);
        const double struckMoved = balance(c.edit, 0).second;
        EXPECT_GT(std::fabs(moved / before - 1.0), 0.05) << "the edit moves the balance";
        EXPECT_NEAR(moved, struckMoved, struckMoved * 1e-4);
    }

    // A note on another zone, panned the other way, that takes the same voice once the first
    // note ended.
    const auto secondNote = [](bool afterFirst)
    {
        test::RenderRig rig;
        auto& first = rig.addZone(0, test::makeSine(1000.0, 0.5f, 1));
        first.mapping.keyboardRange = {0, 63, 0, 0};
        first.outputInfo.pan = 0.6f;
        auto& second = rig.addZoneTo(*first.parentGroup, test::makeSine(1000.0, 0.5f, 1));
        second.mapping.keyboardRange = {64, 127, 0, 0};
        second.outputInfo.pan = -0.4f;
        rig.e.markTreeChanged();
        voice::Voice* firstVoice{nullptr};
        if (afterFirst)
        {
            rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
            firstVoice = first.voiceWeakPointers[0];
            rig.render(100);
            first.terminateAll = true;
            rig.render(40);
        }
        rig.e.noteOn(0, 0, 72, -1, 0.8, 0.f);
        if (afterFirst)
        {
            EXPECT_EQ(second.voiceWeakPointers[0], firstVoice) << "the second note takes the voice";
        }
        std::vector<float> left;
        std::vector<float> right;
        rig.render(100, &left, &right);
        return test::rms(right, 512) / test::rms(left, 512);
    };
    const double reused = secondNote(true);
    EXPECT_NEAR(reused, secondNote(false), reused * 1e-4);
    EXPECT_LT(reused, 0.7) << "the second note is panned left";
}

TEST(ZoneRender, AHeldNoteWhosePitchAnEnvelopeMovesFollowsEveryOtherPitchInput)
{
    // A decaying envelope moves the zone's pitch offset through a row in every block, as a
    // drum's pitch envelope does, so the note's blocks take only the moved offset again while
    // every other input holds. Each edit of another input the pitch reads, made while the note
    // sounds, must leave it at the pitch of a note struck with the edit in place (the envelope
    // at the same point in both).
    using Edit = std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)>;
    // A table of alternating offsets (`even` on the even keys, the note's among them), so that
    // the fraction the tuning is asked at matters.
    const auto alternatingTable = [](float even)
    {
        tuning::StaticTuningTable table;
        for (std::size_t k = 0; k < table.offsets.size(); ++k)
            table.offsets[k] = k % 2 == 0 ? even : 0.f;
        return table;
    };
    const auto tuned = [&](test::RenderRig& r, float even)
    {
        r.e.tuning.provider->setStaticTable(alternatingTable(even));
        r.e.tuning.provider->setMode(tuning::TuningProvider::Mode::STATIC_TABLE);
    };
    struct Case
    {
        const char* what;
        Edit setup; // as the note is struck, in both renders
        Edit edit;
    };
    const auto none = [](auto&, auto&, auto&) {};
    const Case cases[] = {
        {"root key", none, test::settingEdit([](auto&, auto& z) { z.mapping.rootKey = 55; })},
        {"key tracking", none,
         test::settingEdit([](auto&, auto& z) { z.mapping.tracking = 0.5f; })},
        {"group tuning", none,
         test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.tuning = 3.f; })},
        {"channel bend", none,
         [](auto&, auto& z, auto&) { z.parentGroup->parentPart->setPitchBendValue(12000); }},
        {"bend range under a held bend",
         [](auto&, auto& z, auto&) { z.parentGroup->parentPart->setPitchBendValue(12000); },
         test::settingEdit(
             [](auto&, auto& z)
             {
                 z.mapping.pbUp = 7.f;
                 z.parentGroup->outputInfo.pbUp = 7.f;
             })},
        {"per-note bend", none, [](auto&, auto&, auto& v) { v.mpeBend = 1.5f; }},
        {"expression tuning", none,
         [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionTuning, 2.f); }},
        {"tuning table replaced", [&](auto& r, auto&, auto&) { tuned(r, 0.f); },
         [&](auto& r, auto&, auto&) { tuned(r, 4.f); }},
        {"per-note bend's tuning awareness",
         [&](auto& r, auto&, auto& v)
         {
             tuned(r, 4.f);
             v.mpeBend = 0.5f;
         },
         [](auto& r, auto&, auto&) { r.e.tuning.setMpeTuningAwareness(false); }},
        {"channel bend's tuning awareness",
         [&](auto& r, auto& z, auto&)
         {
             tuned(r, 4.f);
             z.parentGroup->parentPart->setPitchBendValue(10240);
         },
         [](auto& r, auto&, auto&) { r.e.tuning.setPitchBendTuningAwareness(false); }},
        {"tuning skipped by the part", [&](auto& r, auto&, auto&) { tuned(r, 4.f); },
         test::settingEdit([](auto&, auto& z)
                           { z.parentGroup->parentPart->configuration.skipTuning = true; })},
    };
    constexpr int blocksBeforeEdit{60};
    // Returns the frequency after the edit (made after `blocksBeforeEdit` blocks, or with
    // `inPlace` as the note is struck) and whether the blocks before it followed the moving
    // offset alone.
    const auto heard = [&](const Case& c, const Edit& edit, bool inPlace)
    {
        test::RenderRig rig;
        auto& zone = addControllerRowZone(rig, "zmap/ptof");
        auto& row = zone.routingTable.routes[0];
        row.source = {modulation::shared::fourCharCode("zneg"),
                      modulation::shared::fourCharCode("eg2 "), 0};
        row.depth = 0.005f;
        auto& eg2 = zone.egStorage[1];
        eg2.attack = 0.f;
        eg2.decay = 0.9f;
        eg2.sustain = 0.f;
        zone.onRoutingChanged();
        rig.e.markTreeChanged();
        rig.e.noteOn(0, 0, 72, -1, 0.8, 0.f);
        auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
        EXPECT_NE(v, nullptr);
        if (!v)
            return std::pair{0.0, false};
        c.setup(rig, zone, *v);
        if (inPlace)
            edit(rig, zone, *v);
        rig.render(blocksBeforeEdit);
        const bool movingBlocks = v->movingTargetValuesKept;
        if (!inPlace)
            edit(rig, zone, *v);
        // The bends and the expression reach their targets through their lags.
        rig.render(40);
        std::vector<float> after;
        rig.render(100, &after);
        return std::pair{test::frequencyOf(after), movingBlocks};
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto [untouched, movingBlocks] = heard(c, none, false);
        EXPECT_TRUE(movingBlocks) << "the note's blocks follow the moving offset alone";
        const double edited = heard(c, c.edit, false).first;
        const double struckEdited = heard(c, c.edit, true).first;
        EXPECT_GT(std::fabs(1200.0 * std::log2(edited / untouched)), 20.0) << "the edit is heard";
        EXPECT_NEAR(edited, struckEdited, struckEdited * 0.001);
    }
}

TEST(ZoneRender, AHeldNoteWhoseCutoffAnEnvelopeMovesFollowsTheBendAndTheTuning)
{
    // A decaying envelope moves a filter's cutoff through a row in every block, as a piano's
    // does, so the note's blocks take the cutoff's slot again while the pitch holds as long as
    // the part's bend and the tuning do. Each of those moved while the note sounds must leave
    // it at the pitch of a note struck with the change already in place.
    using Edit = std::function<void(test::RenderRig&, engine::Zone&)>;
    const auto tuned = [](test::RenderRig& r, float offset)
    {
        tuning::StaticTuningTable table;
        table.offsets.fill(offset);
        r.e.tuning.provider->setStaticTable(table);
        r.e.tuning.provider->setMode(tuning::TuningProvider::Mode::STATIC_TABLE);
    };
    struct Case
    {
        const char* what;
        Edit setup; // before the note is struck, in every render
        Edit edit;
    };
    const auto none = [](auto&, auto&) {};
    const Case cases[] = {
        {"channel bend", none,
         [](auto&, auto& z) { z.parentGroup->parentPart->setPitchBendValue(12000); }},
        {"tuning table taken", none, [&](auto& r, auto&) { tuned(r, 3.f); }},
        {"tuning table replaced", [&](auto& r, auto&) { tuned(r, 0.f); },
         [&](auto& r, auto&) { tuned(r, 4.f); }},
        {"tuning table left", [&](auto& r, auto&) { tuned(r, 4.f); },
         [](auto& r, auto&)
         { r.e.tuning.provider->setMode(tuning::TuningProvider::Mode::EQUAL_TEMPERAMENT); }},
    };
    // The frequency after the edit (made after 60 blocks, or with `inPlace` as the note is
    // struck), and whether the blocks before it followed the cutoff alone.
    const auto heard = [](const Case& c, const Edit& edit, bool inPlace)
    {
        test::RenderRig rig;
        auto& zone = test::addHeldSine(rig, 1, 0);
        zone.mapping.keyboardRange = {0, 127, 0, 0};
        zone.egStorage[0].decay = 0.9f;
        zone.egStorage[0].sustain = 0.1f;
        auto& eg2 = zone.egStorage[1];
        eg2.attack = 0.f;
        eg2.decay = 0.9f;
        eg2.sustain = 0.1f;
        zone.setProcessorType(0, 1); // the fast state-variable filter, a lowpass
        auto& filter = zone.processorStorage[0];
        filter.mix = 1.f;
        filter.floatParams[0] = 3.f;
        filter.floatParams[2] = 0.4f;
        auto& row = zone.routingTable.routes[0];
        row.source = {modulation::shared::fourCharCode("zneg"),
                      modulation::shared::fourCharCode("eg2 "), 0};
        row.target = {modulation::shared::fourCharCode("proc"),
                      modulation::shared::fourCharCode("fp 0"), 0};
        row.depth = 0.1f;
        zone.onRoutingChanged();
        rig.e.markTreeChanged();
        c.setup(rig, zone);
        rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
        auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
        EXPECT_NE(v, nullptr);
        if (!v)
            return std::pair{0.0, false};
        if (inPlace)
            edit(rig, zone);
        rig.render(60);
        const bool cutoffAlone = v->movingTargetValuesKept && v->movingTargetSlots.processorsAlone;
        if (!inPlace)
            edit(rig, zone);
        // The bend reaches its target through the part's lag.
        rig.render(40);
        std::vector<float> after;
        rig.render(100, &after);
        return std::pair{test::frequencyOf(after), cutoffAlone};
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto [untouched, cutoffAlone] = heard(c, none, false);
        EXPECT_TRUE(cutoffAlone) << "the note's blocks follow the moving cutoff alone";
        const double edited = heard(c, c.edit, false).first;
        const double struckEdited = heard(c, c.edit, true).first;
        EXPECT_GT(std::fabs(1200.0 * std::log2(edited / untouched)), 20.0) << "the edit is heard";
        EXPECT_NEAR(edited, struckEdited, struckEdited * 0.001);
    }
}

TEST(ZoneRender, ReleaseDecaysToSilenceAndEndsTheVoice)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 480000));
    zone.egStorage[0].release = 0.3f; // 2 * 12501^0.3 - 2 ms = 33.6 ms
    auto* v = rig.play(zone);
    rig.render(10);
    EXPECT_NEAR(rig.e.patch->busses.mainBus.output[0][15], 0.5f, 1e-4f);
    v->isGated = false;
    std::vector<float> left;
    rig.render(200, &left);
    const double releaseSeconds = 2.0 * std::pow(12501.0, 0.3) * 1e-3 - 2e-3;
    const auto half = static_cast<std::size_t>(releaseSeconds * 0.5 * 48000.0);
    EXPECT_NEAR(left[half], 0.25f, 0.01f); // straight segment: half way down at half time
    EXPECT_FALSE(v->isVoiceAssigned);
    EXPECT_EQ(left.back(), 0.f);
}

TEST(ZoneRender, AQuickFadeScalesEachBlockByWhatIsLeftCubedAndEndsTheVoice)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(1.f, 2, 480000));
    auto* v = rig.play(zone);
    rig.render(4);
    v->startFade(8);
    rig.e.voiceDisplayDirty = false;
    for (int left = 7; left >= 0; --left)
    {
        rig.render(1);
        const float f = static_cast<float>(left) / 8.f;
        // The block ramps to the new gain; its last sample has reached it.
        EXPECT_NEAR(rig.e.patch->busses.mainBus.output[0][15], f * f * f, 1e-5f) << left;
    }
    EXPECT_FALSE(v->isVoiceAssigned);
    EXPECT_TRUE(rig.e.voiceDisplayDirty);
}

TEST(ZoneRender, ALegatoGroupParksAVoiceWhoseSampleEndedUntilItsPartnersAreGone)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 40));
    zone.parentGroup->outputInfo.playMode = 2;
    auto& longZone = rig.addZoneTo(*zone.parentGroup, test::makeDC(0.5f, 2, 48000));
    auto* shortVoice = rig.play(zone);
    auto* longVoice = rig.play(longZone);
    rig.render(5);
    EXPECT_TRUE(shortVoice->isVoiceAssigned);
    EXPECT_TRUE(shortVoice->isDormant);
    EXPECT_EQ(zone.parkedVoiceCount, 1);
    EXPECT_EQ(test::peakOf(zone.output[0], 16), 0.f);
    longVoice->isGated = false;
    longVoice->fadeBlocksLeft = -1;
    longZone.egStorage[0].release = 0.f;
    rig.render(2);
    // With no other voice playing, the parked voice is cleaned up.
    EXPECT_FALSE(shortVoice->isVoiceAssigned);
    EXPECT_FALSE(longVoice->isVoiceAssigned);
}

TEST(ZoneRender, NormalisationTakesPeakOrRmsAndLeavesASilentSampleAlone)
{
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 1000));
    auto& silent = rig.addZone(1, test::makeDC(0.f, 1, 1000));
    EXPECT_EQ(zone.normalizeVariants(true, -1), 0);
    EXPECT_FLOAT_EQ(zone.variantData.variants[0].normalizationAmplitude, 4.f);
    zone.resetVariantNormalization(0);
    EXPECT_FLOAT_EQ(zone.variantData.variants[0].normalizationAmplitude, 1.f);

    EXPECT_EQ(silent.normalizeVariants(false, 0), 1);
    EXPECT_EQ(silent.variantData.variants[0].normalizationAmplitude, 1.f);

    // The normalised gain reaches the output: 0.25 plays at 1.0.
    zone.normalizeVariants(true, 0);
    rig.play(zone);
    rig.render(4);
    EXPECT_NEAR(rig.e.patch->busses.mainBus.output[0][15], 1.f, 1e-4f);
}

TEST(GroupMuteAndSolo, AMutedGroupIsSilentUnlessSoloedAndASoloSilencesTheOtherGroups)
{
    struct Case
    {
        bool mutedA, soloedA, soloedB;
        float expected; // A plays 0.25, B 0.5
    };
    for (const Case c : {Case{false, false, false, 0.75f}, Case{true, false, false, 0.5f},
                         Case{true, true, false, 0.25f}, Case{false, false, true, 0.5f},
                         Case{false, true, true, 0.75f}})
    {
        SCOPED_TRACE(::testing::Message() << "muted A " << c.mutedA << ", soloed A " << c.soloedA
                                          << ", soloed B " << c.soloedB);
        test::RenderRig rig;
        auto& a = rig.addZone(0, test::makeDC(0.25f, 2, 48000));
        auto& b = rig.addZone(0, test::makeDC(0.5f, 2, 48000));
        a.parentGroup->outputInfo.muted = c.mutedA;
        a.parentGroup->outputInfo.soloed = c.soloedA;
        b.parentGroup->outputInfo.soloed = c.soloedB;
        ASSERT_NE(rig.play(a), nullptr);
        ASSERT_NE(rig.play(b), nullptr);
        std::vector<float> left;
        rig.render(10, &left);
        EXPECT_NEAR(left.back(), c.expected, 1e-5f);
    }
}

TEST(ZoneRender, AGroupSleepsAfterAFadeOfSixteenBlocksAt48kHzScaledByTheRate)
{
    // The fade lasts ceil(rate x 16 / 48000) blocks after the group's last voice ends.
    for (const auto& [rate, fadeBlocks] : {std::pair{44100.0, 15}, std::pair{48000.0, 16},
                                           std::pair{96000.0, 32}, std::pair{192000.0, 64}})
    {
        SCOPED_TRACE(rate);
        test::RenderRig rig(rate);
        auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 100));
        auto& part = *rig.e.patch->parts[0];
        ASSERT_NE(rig.play(zone), nullptr);
        int blocks = 0;
        while (zone.activeVoiceCount > 0 && blocks < 1000)
        {
            rig.render(1);
            ++blocks;
        }
        ASSERT_EQ(zone.activeVoiceCount, 0);
        int fading = 0;
        while (part.activeGroupCount > 0 && fading < 1000)
        {
            rig.render(1);
            ++fading;
        }
        EXPECT_EQ(fading, fadeBlocks);
    }
}
} // namespace
