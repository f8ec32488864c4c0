// A held voice whose pitch or cutoff keeps moving renders its sustained blocks through the steady
// block: a vibrato (an LFO on the zone's pitch offset) takes the moved pitch and its increments
// there, a gliding cutoff (the second envelope decaying on the filter's cutoff) its envelope's
// block and the filter's settings. Each must sound sample for sample as through the full block, in
// plain and oversampled groups (voice blocks of 16 and 32 frames), mono and stereo, at several
// engine rates, with the filter in the zone's batch and out of it. Under an amplitude envelope
// that still decays the voice cannot hold steady: its vibrato (with or without the gliding
// cutoff) then runs in moving-target blocks, the LFO alone beside the followed slots, and must
// sound as through the full block too. So must a vibrato beside a tremolo (two LFOs) over a
// decaying note with a gliding cutoff, whose moving-target blocks run both LFOs, through an
// edit, a release or a controller that moves another row in the middle of the decay.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../engine/render_test_support.h"
#include "modulation/ModulationShared.h"

using namespace klvn;
using modulation::shared::fourCharCode;

namespace moving_voice_paths_test
{
constexpr int blocksHeld{400};

enum class Moves
{
    pitch,
    cutoff,
    both,
};

struct Render
{
    std::vector<float> left, right;
    // Blocks, from the 100th on, that found the voice steady with its pitch's slot, or its
    // cutoff's envelope, moving.
    int steadyPitchBlocks{0};
    int steadyGlideBlocks{0};
    // Of those, blocks whose LFO ran alone with its slot (and the cutoff's, when both move),
    // the matrix's other inputs kept: no whole modulation block.
    int keptLfoBlocks{0};
    // Blocks, from the 100th on, that ran as moving-target blocks with the LFO running alone.
    int movingKeptLfoBlocks{0};
};

using test::setRow;

// The held sine through a lowpass, its amplitude envelope at its sustain soon after the start;
// the first LFO (about 0.7 Hz) on the pitch offset and, with `moves`, the second envelope
// decaying slowly on the cutoff, each for 400 blocks. `decaying`: the amplitude envelope decays
// slowly all through them.
Render renderMovingVoice(bool steadyBlocks, bool batches, Moves moves, std::int16_t oversample,
                         int channels, double rate, bool decaying = false)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    engine::ZoneBatchRender::batchesAllowed = batches;
    Render out;
    {
        test::RenderRig rig(rate);
        auto& zone = test::addLowpassedHeldSine(rig, channels, oversample);
        if (moves != Moves::cutoff)
        {
            setRow(zone, 0, "znlf", "outp", "zmap", "ptof", 0.01f);
            zone.modulatorStorage[0].rate = -0.5f;
        }
        if (moves != Moves::pitch)
        {
            auto& eg2 = zone.egStorage[1];
            eg2.attack = 0.f;
            eg2.decay = 0.95f;
            eg2.sustain = 0.f;
            setRow(zone, 1, "zneg", "eg2 ", "proc", "fp 0", 0.3f);
        }
        if (decaying)
        {
            zone.egStorage[0].decay = 0.95f;
            zone.egStorage[0].sustain = 0.3f;
        }
        zone.onRoutingChanged();
        rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
        auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
        if (!v)
            return out;
        for (int block = 0; block < blocksHeld; ++block)
        {
            rig.render(1, &out.left, &out.right);
            if (block < 100 || !v->isVoiceAssigned)
                continue;
            out.movingKeptLfoBlocks +=
                v->movingTargetValuesKept && v->movingTargetInputsKept && v->movingTargetLfo >= 0;
            if (!v->steadyInputsKnown)
                continue;
            out.steadyPitchBlocks += v->steadyPitchSlot >= 0;
            out.steadyGlideBlocks += v->steadyMovingEnvelope >= 0;
            out.keptLfoBlocks += v->keptPitchLfo >= 0;
        }
    }
    voice::Voice::steadyBlocksAllowed = true;
    engine::ZoneBatchRender::batchesAllowed = true;
    return out;
}

TEST(MovingVoicePaths, AVibratoAndAGlidingCutoffSoundThroughTheSteadyBlockAsThroughTheFullBlock)
{
    for (const Moves moves : {Moves::pitch, Moves::cutoff, Moves::both})
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
            for (const int channels : {1, 2})
                for (const double rate : {44100.0, 48000.0, 96000.0})
                    for (const bool batches : {true, false})
                    {
                        SCOPED_TRACE(::testing::Message()
                                     << "moves " << static_cast<int>(moves) << ", oversample "
                                     << oversample << ", channels " << channels << ", rate " << rate
                                     << ", batches " << batches);
                        const auto steady =
                            renderMovingVoice(true, batches, moves, oversample, channels, rate);
                        const auto full =
                            renderMovingVoice(false, batches, moves, oversample, channels, rate);
                        ASSERT_GT(test::rms(steady.left), 1e-3);
                        EXPECT_EQ(test::firstDifferentFrame(steady.left, steady.right, full.left,
                                                            full.right),
                                  -1);
                        // Most held blocks took the steady block with what moves followed.
                        if (moves != Moves::cutoff)
                        {
                            EXPECT_GT(steady.steadyPitchBlocks, 250);
                            EXPECT_GT(steady.keptLfoBlocks, 250);
                        }
                        if (moves != Moves::pitch)
                            EXPECT_GT(steady.steadyGlideBlocks, 250);
                    }
}

TEST(MovingVoicePaths,
     AVibratoOverADecayingNoteSoundsThroughTheMovingTargetBlockAsThroughTheFullBlock)
{
    for (const Moves moves : {Moves::pitch, Moves::both})
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
            for (const int channels : {1, 2})
                for (const double rate : {44100.0, 48000.0})
                    for (const bool batches : {true, false})
                    {
                        SCOPED_TRACE(::testing::Message()
                                     << "moves " << static_cast<int>(moves) << ", oversample "
                                     << oversample << ", channels " << channels << ", rate " << rate
                                     << ", batches " << batches);
                        const auto moving = renderMovingVoice(true, batches, moves, oversample,
                                                              channels, rate, true);
                        const auto full = renderMovingVoice(false, batches, moves, oversample,
                                                            channels, rate, true);
                        ASSERT_GT(test::rms(moving.left), 1e-3);
                        EXPECT_EQ(test::firstDifferentFrame(moving.left, moving.right, full.left,
                                                            full.right),
                                  -1);
                        // The note never held steady, and most held blocks ran the LFO alone.
                        EXPECT_EQ(moving.steadyPitchBlocks, 0);
                        EXPECT_GT(moving.movingKeptLfoBlocks, 250);
                    }
}
struct TwoLfoRender
{
    std::vector<float> left, right;
    // Blocks before the edit that ran as moving-target blocks with both LFOs running alone.
    int keptTwoLfoBlocks{0};
};

using Edit = std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)>;

// The held sine through a lowpass under a slowly decaying amplitude envelope: the first LFO on
// the pitch offset, the second (delayed by `lfoDelay`, through its envelope) on the zone's level
// and the pitch offset, the second envelope decaying on the cutoff, and controller 1 on the
// pitch offset; `edit` after 150 blocks, then 250 more.
TwoLfoRender renderTwoLfoDecay(bool steadyBlocks, bool batches, std::int16_t oversample,
                               int channels, float lfoDelay, const Edit& edit)
{
    constexpr int blocksBeforeEdit{150};
    constexpr int blocksAfterEdit{250};
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    engine::ZoneBatchRender::batchesAllowed = batches;
    TwoLfoRender out;
    {
        test::RenderRig rig;
        auto& zone = test::addLowpassedHeldSine(rig, channels, oversample);
        zone.egStorage[0].decay = 0.95f;
        zone.egStorage[0].sustain = 0.3f;
        auto& eg2 = zone.egStorage[1];
        eg2.attack = 0.f;
        eg2.decay = 0.95f;
        eg2.sustain = 0.f;
        setRow(zone, 0, "znlf", "outp", "zmap", "ptof", 0.01f);
        setRow(zone, 1, "znlf", "outp", "zmap", "ampl", 0.05f);
        zone.routingTable.routes[1].source->index = 1;
        setRow(zone, 2, "znlf", "outp", "zmap", "ptof", 0.02f);
        zone.routingTable.routes[2].source->index = 1;
        setRow(zone, 3, "zneg", "eg2 ", "proc", "fp 0", 0.3f);
        setRow(zone, 4, "zncc", "m1cc", "zmap", "ptof", 0.02f);
        zone.routingTable.routes[4].source->index = 1;
        zone.modulatorStorage[0].rate = -0.5f;
        zone.modulatorStorage[1].rate = 0.3f;
        if (lfoDelay > 0.f)
        {
            zone.modulatorStorage[1].curveLfoStorage.useenv = true;
            zone.modulatorStorage[1].curveLfoStorage.delay = lfoDelay;
        }
        zone.onRoutingChanged();
        rig.e.processMIDI1Message(0, 0xB0, 1, 20);
        rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
        auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
        if (!v)
            return out;
        for (int block = 0; block < blocksBeforeEdit; ++block)
        {
            rig.render(1, &out.left, &out.right);
            out.keptTwoLfoBlocks += v->isVoiceAssigned && v->movingTargetValuesKept &&
                                    v->movingTargetInputsKept && v->movingTargetSecondLfo >= 0;
        }
        if (edit)
            edit(rig, zone, *v);
        rig.render(blocksAfterEdit, &out.left, &out.right);
    }
    voice::Voice::steadyBlocksAllowed = true;
    engine::ZoneBatchRender::batchesAllowed = true;
    return out;
}

TEST(MovingVoicePaths, AVibratoAndATremoloOverADecayingNoteSoundAsThroughTheFullBlock)
{
    struct Case
    {
        const char* name;
        Edit edit;
    };
    const Case cases[] = {
        {"none", nullptr},
        {"controller moved",
         [](auto& r, auto&, auto&) { r.e.processMIDI1Message(0, 0xB0, 1, 90); }},
        {"release", [](auto& r, auto&, auto&) { r.e.noteOff(0, 0, 60, -1, 0.f); }},
        {"decay edited", test::settingEdit([](auto&, auto& z) { z.egStorage[0].decay = 0.5f; })},
        {"sustain edited",
         test::settingEdit([](auto&, auto& z) { z.egStorage[0].sustain = 0.6f; })},
        {"tremolo's rate edited",
         test::settingEdit([](auto&, auto& z) { z.modulatorStorage[1].rate = 1.f; })},
        {"tremolo in tempo sync",
         test::settingEdit([](auto&, auto& z) { z.modulatorStorage[1].temposync = true; })},
    };
    for (const float lfoDelay : {0.f, 0.3f})
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
            for (const int channels : {1, 2})
                for (const bool batches : {true, false})
                    for (const auto& c : cases)
                    {
                        SCOPED_TRACE(::testing::Message()
                                     << c.name << ", delay " << lfoDelay << ", oversample "
                                     << oversample << ", channels " << channels << ", batches "
                                     << batches);
                        const auto moving = renderTwoLfoDecay(true, batches, oversample, channels,
                                                              lfoDelay, c.edit);
                        const auto full = renderTwoLfoDecay(false, batches, oversample, channels,
                                                            lfoDelay, c.edit);
                        ASSERT_GT(test::rms(moving.left), 1e-3);
                        EXPECT_EQ(test::firstDifferentFrame(moving.left, moving.right, full.left,
                                                            full.right),
                                  -1);
                        // Before the edit nearly every block ran both LFOs alone.
                        EXPECT_GT(moving.keptTwoLfoBlocks, 130);
                        EXPECT_EQ(full.keptTwoLfoBlocks, 0);
                    }
}
} // namespace moving_voice_paths_test
