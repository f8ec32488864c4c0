// A held voice that the steady block cannot follow, because a controller sweeps its filter's
// cutoff beside what the steady block does follow (a tremolo, a vibrato, or nothing), takes the
// moving-target blocks while the sweep lasts rather than a failed steady block and a full block
// each time, and holds steady again once the controller rests. Through the sweep and after it, the
// voice must sound sample for sample as through the full block, in plain and oversampled groups,
// mono and stereo.
#include <gtest/gtest.h>

#include <vector>

#include "../engine/render_test_support.h"

using namespace klvn;

namespace failed_steady_block_test
{
constexpr int blocksBeforeSweep{60};
constexpr int blocksSwept{300};
constexpr int blocksAfterSweep{200};

enum class Follows
{
    nothing,
    level,
    pitch,
};

struct Render
{
    std::vector<float> left, right;
    // Blocks of the sweep's second half that were moving-target blocks.
    int movingTargetBlocks{0};
    bool heldSteadyBeforeSweep{false};
    bool heldSteadyAtEnd{false};
};

using test::setRow;

// The held sine through a lowpass, its amplitude envelope at its sustain soon after the start,
// controller 1 on the cutoff and, as `follows` asks, the first LFO on the zone's level or pitch
// offset. The controller moves in every block of the sweep.
Render renderSweptVoice(bool steadyBlocks, Follows follows, std::int16_t oversample, int channels)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        test::RenderRig rig;
        auto& zone = test::addLowpassedHeldSine(rig, channels, oversample);
        setRow(zone, 0, "zncc", "m1cc", "proc", "fp 0", 0.3f);
        zone.routingTable.routes[0].source->index = 1;
        if (follows == Follows::level)
            setRow(zone, 1, "znlf", "outp", "zmap", "ampl", 0.05f);
        if (follows == Follows::pitch)
            setRow(zone, 1, "znlf", "outp", "zmap", "ptof", 0.01f);
        zone.modulatorStorage[0].rate = -0.5f;
        zone.onRoutingChanged();
        rig.e.processMIDI1Message(0, 0xB0, 1, 20);
        rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
        auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
        if (!v)
            return out;
        rig.render(blocksBeforeSweep, &out.left, &out.right);
        out.heldSteadyBeforeSweep = v->steadyInputsKnown;
        for (int block = 0; block < blocksSwept; ++block)
        {
            rig.e.processMIDI1Message(0, 0xB0, 1, 20 + block % 80);
            rig.render(1, &out.left, &out.right);
            if (block >= blocksSwept / 2 && v->isVoiceAssigned)
                out.movingTargetBlocks += v->movingTargetValuesKept;
        }
        rig.render(blocksAfterSweep, &out.left, &out.right);
        out.heldSteadyAtEnd = v->isVoiceAssigned && v->steadyInputsKnown;
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

TEST(FailedSteadyBlock, ASweptCutoffTakesTheMovingTargetBlocksAndSoundsAsThroughTheFullBlock)
{
    for (const Follows follows : {Follows::nothing, Follows::level, Follows::pitch})
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
            for (const int channels : {1, 2})
            {
                SCOPED_TRACE(::testing::Message()
                             << "follows " << static_cast<int>(follows) << ", oversample "
                             << oversample << ", channels " << channels);
                const auto steady = renderSweptVoice(true, follows, oversample, channels);
                const auto full = renderSweptVoice(false, follows, oversample, channels);
                ASSERT_GT(test::rms(steady.left), 1e-3);
                EXPECT_EQ(
                    test::firstDifferentFrame(steady.left, steady.right, full.left, full.right),
                    -1);
                EXPECT_TRUE(steady.heldSteadyBeforeSweep);
                // Tries of the steady block are few while the sweep goes on.
                EXPECT_GT(steady.movingTargetBlocks, blocksSwept / 2 * 9 / 10);
                EXPECT_TRUE(steady.heldSteadyAtEnd) << "the voice holds steady once the sweep ends";
            }
}
} // namespace failed_steady_block_test
