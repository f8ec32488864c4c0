// A decay towards a sustain of 100 % holds the full level from its first block, so a held note on
// it sounds as one whose decay is instant and holds steady as soon as its attack ends; a gate that
// closes at the sustain still waits for the whole decay.
#include <gtest/gtest.h>

#include <vector>

#include "../engine/render_test_support.h"

using namespace klvn;
using GateMode = modulation::modulators::AdsrStorage::GateMode;

namespace full_level_decay_test
{
struct Render
{
    std::vector<float> left;
    std::vector<float> right;
    bool heldSteady{false};
};

struct HeldNote
{
    std::int16_t oversample{0};
    int channels{1};
    float decay{0.9f};
    float decayShape{0.f};
    GateMode gate{GateMode::Gated};
};

// The held sine at a sustain of 1 after `s.decay`, rendered for `blocks` blocks; whether the
// voice held steady after `steadyAfter` blocks.
Render renderHeldNote(const HeldNote& s, bool steadyBlocks, int blocks = 400, int steadyAfter = 100)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        test::RenderRig rig;
        auto& zone = test::addHeldSine(rig, s.channels, s.oversample);
        auto& eg = zone.egStorage[0];
        eg.decay = s.decay;
        eg.sustain = 1.f;
        eg.dShape = s.decayShape;
        eg.gateMode = s.gate;
        auto* v = rig.play(zone);
        if (v)
        {
            v->velocity = 0.7f;
            rig.render(steadyAfter, &out.left, &out.right);
            out.heldSteady = v->steadyInputsKnown;
            rig.render(blocks - steadyAfter, &out.left, &out.right);
        }
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

TEST(FullLevelDecay, SoundsAsAnInstantDecayAndHoldsSteady)
{
    const HeldNote setups[] = {
        {0, 1},
        {0, 2},
        {1, 1},
        {1, 2},
        {0, 1, 0.9f, 0.6f},
        {0, 1, 0.9f, -1.f},
        {0, 2, 0.5f, 0.f, GateMode::SampleGated},
    };
    for (const auto& s : setups)
    {
        SCOPED_TRACE(::testing::Message()
                     << "oversample " << s.oversample << ", channels " << s.channels << ", shape "
                     << s.decayShape << ", gate " << static_cast<int>(s.gate));
        auto instant = s;
        instant.decay = 0.f;
        const auto steady = renderHeldNote(s, true);
        const auto full = renderHeldNote(s, false);
        const auto reference = renderHeldNote(instant, false);
        ASSERT_FALSE(steady.left.empty());
        EXPECT_GT(test::rms(steady.left), 0.1);
        EXPECT_EQ(test::firstDifferentFrame(steady.left, steady.right, full.left, full.right), -1);
        EXPECT_EQ(
            test::firstDifferentFrame(steady.left, steady.right, reference.left, reference.right),
            -1);
        EXPECT_TRUE(steady.heldSteady) << "a note decaying at the full level holds steady";
    }
}

TEST(FullLevelDecay, AGateClosingAtTheSustainWaitsForTheWholeDecay)
{
    // Gate modes that close at the sustain (semi-gated, one-shot) release only once the decay
    // (about 1.3 s at 0.7) has run: half a second in, the note still sounds at its full level.
    for (const auto gate : {GateMode::NoSustain, GateMode::OneShot})
    {
        SCOPED_TRACE(static_cast<int>(gate));
        const HeldNote s{0, 1, 0.7f, 0.f, gate};
        auto instant = s;
        instant.decay = 0.f;
        const int blocks = 1500; // half a second
        const auto slow = renderHeldNote(s, true, blocks);
        const auto fast = renderHeldNote(instant, true, blocks);
        const auto full = renderHeldNote(s, false, blocks);
        ASSERT_EQ(slow.left.size(), static_cast<std::size_t>(blocks * engine::blockSize));
        EXPECT_EQ(test::firstDifferentFrame(slow.left, slow.right, full.left, full.right), -1);
        const std::size_t tail = slow.left.size() - 4800;
        const double early =
            test::rms(std::vector<float>(slow.left.begin() + 4800, slow.left.begin() + 9600));
        EXPECT_NEAR(test::rms(slow.left, tail), early, early * 0.05);
        EXPECT_LT(test::rms(fast.left, tail), early * 0.01);
    }
}
} // namespace full_level_decay_test
