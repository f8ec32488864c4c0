// Voices whose filter slot runs on a stereo signal (a mono sample panned ahead of the filter by a
// row, or a stereo sample) run the filter's two channels as two lanes of the group's lane batch,
// beside mono voices on one lane each. Mixed in one group, with batches that fill (a stereo voice
// that finds one lane left runs the batch first), cutoffs that hold, are edited mid-note or move
// under a controller, a split filter, a mix and level between or edited mid-note, a pan that moves,
// a pan that leaves the centre mid-note and comes back (the voices turn from one lane to two and
// back), a pan row let go mid-note with a filter switch edited and put back (the filters set up
// again, the voices turn from two lanes to one and back), an output pan, oversampled or not and
// released into their tails, every sample must be the same as when each voice runs its own filter.
#include <gtest/gtest.h>

#include <nxa/filters/FilterUnit.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "../engine/render_test_support.h"
#include "modulation/ModulationShared.h"

using namespace klvn;
using modulation::shared::fourCharCode;

namespace stereo_slot_batch_test
{
constexpr std::int32_t fastSvf{1};

void setRow(engine::Zone& z, std::size_t row, std::uint32_t controller, const char* targetGroup,
            const char* target, float depth)
{
    auto& r = z.routingTable.routes[row];
    r.source = {fourCharCode("zncc"), fourCharCode("m1cc"), controller};
    r.target = {fourCharCode(targetGroup), fourCharCode(target), 0};
    r.depth = depth;
}

// The zone through a Fast SVF lowpass at `cutoff`, resonance 0.5.
engine::Zone& filtered(engine::Zone& zone, std::int16_t low, std::int16_t high, float cutoff)
{
    zone.mapping.keyboardRange = {low, high, 0, 0};
    zone.setProcessorType(0, fastSvf);
    auto& filter = zone.processorStorage[0];
    filter.floatParams[0] = cutoff;
    filter.floatParams[2] = 0.5f;
    return zone;
}

// A mono sample the pan row (controller 10) places ahead of the filter, as an imported SoundFont
// preset's: the voice runs stereo through its filter.
engine::Zone& pannedByRow(engine::Zone& zone, float depth)
{
    setRow(zone, 0, 10, "zmap", "pan ", depth);
    zone.onRoutingChanged();
    return zone;
}

// The first sample whose bits differ (-1: none).
long firstDifferentSample(const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return static_cast<long>(i);
    return -1;
}

enum class PanRowEdit
{
    none,
    depthToZero,
    cleared,
};

struct Setting
{
    const char* name;
    std::int16_t oversample;
    /// The zones' slot mix and output level.
    float mix{1.f};
    float outputLevel{0.5011872f};
    /// The stereo sample's filter runs its channels at two cutoffs.
    bool split{false};
    /// Controller 1 drives the panned zone's cutoff, and moves while the notes are held.
    bool cutoffRow{false};
    /// An edit of the zones' cutoffs while the notes are held, and its undoing later.
    bool cutoffEdit{false};
    /// Controller 10 moves while the notes are held.
    bool panMoves{false};
    /// The stereo zones come first, so that their voices fill batches of their own; otherwise
    /// the mono voices take three lanes first, and a stereo voice that finds one lane left runs
    /// the batch before it joins.
    bool stereoFirst{false};
    /// The zones' output pan.
    float outputPan{0.f};
    /// The zones' slot mix and output level are edited while the notes are held, and put back
    /// later.
    bool mixEdit{false};
    /// Controller 10 starts at the centre (the panned zone's voices run mono through their
    /// filter, on one lane each), moves off it while the notes are held (they run stereo, on two
    /// lanes) and comes back.
    bool panFromCentre{false};
    /// The mono zone pans its voices (its mapping pan), which then run their filter mono and
    /// take the pan after it; an edit of the zones' output pan while the notes are held sends
    /// them through the filter stereo (on two lanes), and its undoing mono again.
    bool outputPanEdit{false};
    /// The panned zone's pan row is let go while the notes are held (its depth edited to 0, or
    /// the row cleared) and put back later: the panned voices' signal turns mono within the
    /// note, with the pan exactly at the centre, and stereo again.
    PanRowEdit panRowEdit{PanRowEdit::none};
    /// With the pan row let go, a switch of the panned zone's filter that selects nothing of
    /// this model (its sub-model) is edited, and put back with the row: the filter is set up
    /// again, its lanes clear, and its mono blocks join the batch on one lane (a filter that ran
    /// stereo in the note otherwise runs its mono blocks on its whole state, alone).
    bool switchEdit{false};
};

// Three zones of one group: a mono filtered zone (three voices), a panned mono one (five voices)
// and a stereo sample's (two voices), in that order or the stereo sample's first, every key
// struck together, held through the setting's
// edits and moves, then released into the filters' tails, with the filter batches on or off.
// Left and right in turn.
std::vector<float> renderMixedVoices(const Setting& s, bool batches)
{
    return test::renderBothChannels(
        batches,
        [&](test::RenderRig& rig, std::vector<float>& left, std::vector<float>& right)
        {
            // The zones in their order in the group, each over its keys.
            auto& first = test::addHeldSine(rig, s.stereoFirst ? 2 : 1, s.oversample);
            engine::Group* group = first.parentGroup;
            auto& second = test::addHeldSineTo(rig, *group, 1);
            auto& third = test::addHeldSineTo(rig, *group, s.stereoFirst ? 1 : 2);
            auto& mono = filtered(s.stereoFirst ? third : first, 0, 47, -10.f);
            auto& panned = pannedByRow(filtered(second, 48, 71, -4.f), 0.6f);
            auto& stereo = filtered(s.stereoFirst ? first : third, 72, 127, 2.f);
            if (s.split)
            {
                stereo.processorStorage[0].intParams[0] = 1;
                stereo.processorStorage[0].floatParams[1] = -12.f;
            }
            if (s.cutoffRow)
            {
                setRow(panned, 1, 1, "proc", "fp 0", 0.4f);
                panned.onRoutingChanged();
            }
            const auto setMixAndLevel = [&](float mix, float level)
            {
                for (auto* z : {&mono, &panned, &stereo})
                {
                    z->processorStorage[0].mix = mix;
                    z->processorStorage[0].outputLevel = level;
                }
            };
            setMixAndLevel(s.mix, s.outputLevel);
            const auto setOutputPan = [&](float pan)
            {
                for (auto* z : {&mono, &panned, &stereo})
                    z->outputInfo.pan = pan;
                rig.e.markTreeChanged();
            };
            if (s.outputPanEdit)
                mono.mapping.pan = -0.5f;
            setOutputPan(s.outputPan);
            rig.e.processMIDI1Message(0, 0xB0, 1, 30);
            rig.e.processMIDI1Message(0, 0xB0, 10, s.panFromCentre ? 64 : 90);
            const std::int16_t keys[]{40, 44, 45, 50, 55, 60, 62, 66, 76, 80};
            for (const auto key : keys)
                rig.e.noteOn(0, 0, key, -1, 0.8, 0.f);
            rig.render(1, &left, &right);
            EXPECT_EQ(mono.activeVoiceCount, 3);
            EXPECT_EQ(panned.activeVoiceCount, 5);
            EXPECT_EQ(stereo.activeVoiceCount, 2);
            rig.render(250, &left, &right);
            const auto editCutoffs = [&](float by)
            {
                for (auto* z : {&mono, &panned, &stereo})
                    z->processorStorage[0].floatParams[0] += by;
                rig.e.markTreeChanged();
            };
            if (s.cutoffEdit)
                editCutoffs(9.f);
            if (s.mixEdit)
            {
                setMixAndLevel(0.3f, 0.7f);
                rig.e.markTreeChanged();
            }
            if (s.cutoffRow)
                rig.e.processMIDI1Message(0, 0xB0, 1, 100);
            if (s.panMoves)
                rig.e.processMIDI1Message(0, 0xB0, 10, 20);
            if (s.panFromCentre)
                rig.e.processMIDI1Message(0, 0xB0, 10, 90);
            if (s.outputPanEdit)
                setOutputPan(0.3f);
            const auto editPanRow = [&](bool letGo)
            {
                if (s.panRowEdit == PanRowEdit::none)
                    return;
                if (s.switchEdit)
                    panned.processorStorage[0].intParams[4] = letGo ? 1 : 0;
                if (!letGo)
                    setRow(panned, 0, 10, "zmap", "pan ", 0.6f);
                else if (s.panRowEdit == PanRowEdit::depthToZero)
                    panned.routingTable.routes[0].depth = 0.f;
                else
                    panned.routingTable.routes[0] = {};
                panned.onRoutingChanged();
                rig.e.markTreeChanged();
            };
            editPanRow(true);
            rig.render(100, &left, &right);
            editPanRow(false);
            if (s.panFromCentre)
                rig.e.processMIDI1Message(0, 0xB0, 10, 64);
            if (s.outputPanEdit)
                setOutputPan(s.outputPan);
            if (s.cutoffEdit)
                editCutoffs(-9.f);
            if (s.mixEdit)
            {
                setMixAndLevel(s.mix, s.outputLevel);
                rig.e.markTreeChanged();
            }
            rig.render(100, &left, &right);
            for (const auto key : keys)
            {
                rig.e.noteOff(0, 0, key, -1, 0.0);
                rig.render(10, &left, &right);
            }
            rig.render(200, &left, &right);
        });
}

TEST(StereoSlotBatch, StereoAndMonoVoicesInOneBatchSoundAsEachVoiceAlone)
{
    std::vector<Setting> settings;
    // Oversampling 1 renders the voices above the root key at twice the rate, whose blocks
    // pause in the batch before their decimation.
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}, std::int16_t{1}})
    {
        settings.push_back({"the cutoffs held", oversample});
        settings.push_back({"the cutoffs held, the stereo voices first", oversample, 1.f,
                            0.5011872f, false, false, false, false, true});
        settings.push_back({"the cutoffs edited mid-note and back", oversample, 1.f, 0.5011872f,
                            false, false, true});
        settings.push_back({"the cutoffs edited mid-note and back, the stereo voices first",
                            oversample, 1.f, 0.5011872f, false, false, true, false, true});
        settings.push_back({"a split filter, a cutoff under a moving controller", oversample, 1.f,
                            0.5011872f, true, true});
        settings.push_back({"a split filter, a moving cutoff, the stereo voices first", oversample,
                            1.f, 0.5011872f, true, true, false, false, true});
        settings.push_back({"a mix and level between, the pan moving", oversample, 0.6f, 0.4f,
                            false, false, false, true});
        settings.push_back({"the output panned, the mix and level edited mid-note and back",
                            oversample, 1.f, 0.5011872f, false, false, false, false, false, -0.4f,
                            true});
        settings.push_back({"the output panned, the stereo voices first, the mix edited",
                            oversample, 0.8f, 0.6f, false, false, false, false, true, 0.5f, true});
        settings.push_back({"the pan leaving the centre mid-note and coming back", oversample, 1.f,
                            0.5011872f, false, false, false, false, false, 0.f, false, true});
        settings.push_back({"the pan leaving the centre mid-note, the stereo voices first",
                            oversample, 0.7f, 0.5f, false, false, false, false, true, 0.f, false,
                            true});
        settings.push_back({"the mono voices panned, the output pan edited mid-note and back",
                            oversample, 1.f, 0.5011872f, false, false, false, false, false, 0.f,
                            false, false, true});
        settings.push_back({"the mono voices panned, the output pan edited, the stereo first",
                            oversample, 0.8f, 0.6f, false, false, false, false, true, 0.f, false,
                            false, true});
        const struct
        {
            const char* name;
            PanRowEdit edit;
            bool stereoFirst;
            bool switchEdit;
        } panRowEdits[]{
            {"the pan row's depth edited to 0 and a filter switch edited, mid-note and back",
             PanRowEdit::depthToZero, false, true},
            {"the pan row's depth edited to 0 and a filter switch edited, the stereo voices first",
             PanRowEdit::depthToZero, true, true},
            {"the pan row cleared and a filter switch edited, mid-note and back",
             PanRowEdit::cleared, false, true},
            {"the pan row cleared and a filter switch edited, the stereo voices first",
             PanRowEdit::cleared, true, true},
            // Without the switch edit the filters, which ran stereo in the note, run their mono
            // blocks on the whole state alone, and their stereo blocks again after the row is
            // put back: the right channel's lane must hold what its last stereo block left.
            {"the pan row's depth edited to 0 mid-note and back", PanRowEdit::depthToZero, false,
             false},
            {"the pan row's depth edited to 0 mid-note and back, the stereo voices first",
             PanRowEdit::depthToZero, true, false},
            {"the pan row cleared mid-note and put back", PanRowEdit::cleared, false, false},
            {"the pan row cleared mid-note and put back, the stereo voices first",
             PanRowEdit::cleared, true, false},
        };
        for (const auto& e : panRowEdits)
        {
            Setting s{e.name, oversample};
            s.stereoFirst = e.stereoFirst;
            s.panRowEdit = e.edit;
            s.switchEdit = e.switchEdit;
            settings.push_back(s);
        }
    }
    for (const auto& s : settings)
    {
        SCOPED_TRACE(::testing::Message() << s.name << ", oversample " << s.oversample);
        const auto alone = renderMixedVoices(s, false);
        const auto batched = renderMixedVoices(s, true);
        ASSERT_GT(test::rms(alone), 1e-3);
        ASSERT_EQ(alone.size(), batched.size());
        EXPECT_EQ(firstDifferentSample(alone, batched), -1);
    }
}

// A panned voice's filter takes two lanes of a batch, where a mono voice's takes one: after
// seven mono voices' blocks the panned voice's block runs the batch (the seven lanes' outputs
// then wait for their voices' ends) and joins the emptied batch, and every voice's block sounds
// as when each runs its own filter.
TEST(StereoSlotBatch, APannedVoiceTakesTwoLanes)
{
    test::RenderRig rig;
    auto& mono = filtered(test::addHeldSine(rig, 1, 0), 0, 59, -4.f);
    engine::Group* group = mono.parentGroup;
    auto& panned = pannedByRow(filtered(test::addHeldSineTo(rig, *group, 1), 60, 127, -4.f), 0.6f);
    rig.e.markTreeChanged();
    rig.e.processMIDI1Message(0, 0xB0, 10, 90);
    for (const std::int16_t key : {50, 51, 52, 53, 54, 55, 56, 72})
        rig.e.noteOn(0, 0, key, -1, 0.8, 0.f);
    rig.render(20);
    ASSERT_EQ(mono.activeVoiceCount, 7);
    ASSERT_EQ(panned.activeVoiceCount, 1);
    auto* stereoVoice = panned.voiceWeakPointers[0];
    for (const int monoBefore : {0, 7})
    {
        SCOPED_TRACE(::testing::Message() << monoBefore << " mono voices first");
        nxa::filters::LaneBlockBatch batch;
        bool mixed{false};
        for (int k = 0; k < monoBefore; ++k)
        {
            auto* v = mono.voiceWeakPointers[static_cast<std::size_t>(k)];
            ASSERT_TRUE(v->processBlock(nullptr, nullptr, engine::blockSize, mixed, &batch));
            ASSERT_TRUE(v->waitsForBatch());
            ASSERT_EQ(batch.count, k + 1);
        }
        ASSERT_TRUE(stereoVoice->processBlock(nullptr, nullptr, engine::blockSize, mixed, &batch));
        EXPECT_TRUE(stereoVoice->waitsForBatch());
        EXPECT_EQ(batch.count, 2);
        batch.run();
        for (int k = 0; k < monoBefore; ++k)
            mono.voiceWeakPointers[static_cast<std::size_t>(k)]->finishBatchedBlock();
        if (stereoVoice->waitsForBatch())
            stereoVoice->finishBatchedBlock();
        EXPECT_FALSE(stereoVoice->waitsForBatch());
    }
}
} // namespace stereo_slot_batch_test
