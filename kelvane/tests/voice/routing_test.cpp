// The voice's processor routing measured on blocks through processors of known gain: every
// routing path with full and partly filled slots, switched-off slots, mono and stereo signals,
// the wet/dry mix ramp and the output level law.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "voice/ProcessorRouting.h"
#include "voice_test_processors.h"

using namespace klvn;
using test::GainProcessor;
using test::MonoPath;

namespace
{
constexpr float unityLevel{0.5011872f};

struct Rig
{
    voice::ProcessorSlots slots{};
    voice::ProcessorSlotTargets targets{};
    GainProcessor<MonoPath::none> stereo[4];
    GainProcessor<MonoPath::keepsMono> monoKeeping[4];
    GainProcessor<MonoPath::makesStereo> monoToStereo[4];

    /// Slot s holds `p` at gain `g`, fully wet at unity level, its ramps settled.
    void fill(int s, dsp::processor::Processor& p, float g, bool monoCapable = false)
    {
        auto& slot = slots[static_cast<std::size_t>(s)];
        slot.processor = &p;
        slot.canProcessMono = monoCapable;
        p.floatValues = slot.floatValues.data();
        auto& t = targets[static_cast<std::size_t>(s)];
        t.mix = 1.f;
        t.outputLevel = unityLevel;
        t.floatParams[0] = g;
        slot.mixRamp.snapTo(t.mix);
        slot.outputRamp.snapTo(voice::processorOutputGain(t.outputLevel));
    }

    /// A constant stereo (left, right) or mono signal through `path`; returns the last sample.
    voice::VoiceSignal run(int path, float left, float right, bool mono)
    {
        voice::VoiceSignal s;
        for (int k = 0; k < 16; ++k)
        {
            s.channel[0][k] = left;
            s.channel[1][k] = mono ? 99.f : right; // the right channel of a mono signal is unused
        }
        s.mono = mono;
        voice::routeProcessors<16>(path, slots, targets, s, -9.f);
        return s;
    }
};

TEST(VoiceRouting, EveryPathCombinesItsSlotsInItsOrder)
{
    struct Case
    {
        int path;
        std::array<float, 4> gains; // 0: empty slot, negative: switched off (bypassed)
        float expected;
    };
    // Gains 2, 3, 5 and 7 give each path its own product and average.
    const Case cases[] = {
        {0, {2, 3, 5, 7}, 210.f},      // 2 * 3 * 5 * 7
        {1, {2, 3, 5, 7}, 15.f},       // (2+3)/2 * (5+7)/2
        {2, {2, 3, 5, 7}, 56.f},       // 2 * (3+5)/2 * 7
        {3, {2, 3, 5, 7}, 4.25f},      // (2+3+5+7)/4
        {4, {2, 3, 5, 7}, 20.5f},      // (2*3 + 5*7)/2
        {5, {2, 3, 5, 7}, 70.f / 3.f}, // (2+3+5)/3 * 7
        {6, {2, 3, 5, 7}, 1.f},        // bypass
        {9, {2, 3, 5, 7}, 1.f},        // unknown paths bypass too
        {1, {0, 3, 0, 7}, 21.f},       // each alone in its pair at full weight
        {1, {-2, 3, 0, -7}, 3.f},      // switched off behaves as empty
        {3, {2, 3, 0, 0}, 2.5f},       // two in parallel
        {3, {2, 3, 5, 0}, 10.f / 3.f}, // three in parallel
        {4, {-2, -3, 5, 0}, 5.f},      // one branch only: neither halved nor dry
        {4, {-2, -3, -5, -7}, 1.f},    // nothing active: unchanged
        {5, {0, 0, 0, 7}, 7.f},        // only the last: as linear
        {5, {2, 0, 0, 7}, 14.f},       //
        {2, {0, 3, 0, 0}, 3.f},        //
        {0, {0, 0, 0, 0}, 1.f},        //
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "path " << c.path << " gains " << c.gains[0] << " "
                                          << c.gains[1] << " " << c.gains[2] << " " << c.gains[3]);
        Rig rig;
        for (int s = 0; s < 4; ++s)
        {
            const float g = c.gains[static_cast<std::size_t>(s)];
            if (g == 0.f)
                continue;
            rig.fill(s, rig.stereo[s], std::fabs(g));
            rig.stereo[s].bypassed = g < 0.f;
        }
        const auto out = rig.run(c.path, 1.f, -0.5f, false);
        EXPECT_NEAR(out.channel[0][15], c.expected, 1e-5f * std::max(1.f, c.expected));
        EXPECT_NEAR(out.channel[1][15], -0.5f * c.expected, 1e-5f * std::max(1.f, c.expected));
        EXPECT_FALSE(out.mono);
    }
}

TEST(VoiceRouting, AMonoSignalStaysMonoOnlyThroughProcessorsThatKeepIt)
{
    {
        Rig rig; // a mono path keeps the signal in the left channel
        rig.fill(0, rig.monoKeeping[0], 2.f, true);
        const auto out = rig.run(0, 0.5f, 0.f, true);
        EXPECT_TRUE(out.mono);
        EXPECT_NEAR(out.channel[0][15], 1.f, 1e-6f);
    }
    {
        Rig rig; // no mono path: fed as identical left and right, comes out stereo
        rig.fill(0, rig.stereo[0], 2.f, false);
        const auto out = rig.run(0, 0.5f, 0.f, true);
        EXPECT_FALSE(out.mono);
        EXPECT_NEAR(out.channel[0][15], 1.f, 1e-6f);
        EXPECT_NEAR(out.channel[1][15], 1.f, 1e-6f);
    }
    {
        Rig rig; // a mono path that makes stereo: the dry part comes from the mono input on both
        rig.fill(0, rig.monoToStereo[0], 2.f, true);
        rig.targets[0].mix = 0.25f;
        rig.slots[0].mixRamp.snapTo(0.25f);
        const auto out = rig.run(0, 1.f, 0.f, true);
        EXPECT_FALSE(out.mono);
        EXPECT_NEAR(out.channel[0][15], 0.25f * 2.f + 0.75f, 1e-6f);
        EXPECT_NEAR(out.channel[1][15], 0.25f * -2.f + 0.75f, 1e-6f);
    }
    {
        Rig rig; // a mono branch beside a stereo one is heard on both sides of the sum
        rig.fill(0, rig.monoKeeping[0], 2.f, true);
        rig.fill(1, rig.stereo[1], 3.f, false);
        rig.targets[1].floatParams[1] = 5.f;
        const auto out = rig.run(3, 1.f, 0.f, true);
        EXPECT_FALSE(out.mono);
        EXPECT_NEAR(out.channel[0][15], (2.f + 3.f) / 2.f, 1e-6f);
        EXPECT_NEAR(out.channel[1][15], (2.f + 5.f) / 2.f, 1e-6f);
    }
    {
        Rig rig; // two mono branches stay mono
        rig.fill(0, rig.monoKeeping[0], 2.f, true);
        rig.fill(1, rig.monoKeeping[1], 4.f, true);
        const auto out = rig.run(3, 1.f, 0.f, true);
        EXPECT_TRUE(out.mono);
        EXPECT_NEAR(out.channel[0][15], 3.f, 1e-6f);
    }
}

TEST(VoiceRouting, AMixJumpRampsTheWetShareAcrossTheBlockAndTheLevelFollowsACubeLaw)
{
    Rig rig;
    rig.fill(0, rig.stereo[0], 3.f);
    rig.slots[0].mixRamp.snapTo(0.f);
    auto out = rig.run(0, 1.f, 1.f, false);
    for (int k = 0; k < 16; ++k)
    {
        const float wet = static_cast<float>(k + 1) / 16.f;
        EXPECT_NEAR(out.channel[0][k], wet * 3.f + (1.f - wet), 1e-5f) << k;
    }
    // Mix 0 at unity level passes the signal; level 1 is +18 dB.
    rig.targets[0].mix = 0.f;
    rig.slots[0].mixRamp.snapTo(0.f);
    out = rig.run(0, 1.f, 1.f, false);
    EXPECT_NEAR(out.channel[0][15], 1.f, 1e-5f);
    rig.targets[0].outputLevel = 1.f;
    rig.slots[0].outputRamp.snapTo(voice::processorOutputGain(1.f));
    out = rig.run(0, 1.f, 1.f, false);
    EXPECT_NEAR(20.0 * std::log10(out.channel[0][15]), 18.0, 1e-4);
}

TEST(VoiceRouting, ASwitchedOffSlotKeepsItsRampsWhereTheyWere)
{
    Rig rig;
    rig.fill(0, rig.stereo[0], 2.f);
    rig.slots[0].mixRamp.snapTo(0.f);
    rig.stereo[0].bypassed = true;
    rig.run(0, 1.f, 1.f, false);
    EXPECT_EQ(rig.slots[0].mixRamp.previous, 0.f);
    rig.stereo[0].bypassed = false;
    const auto out = rig.run(0, 1.f, 1.f, false);
    EXPECT_NEAR(out.channel[0][0], 1.f + 1.f / 16.f, 1e-5f); // the ramp starts where it stopped
    EXPECT_EQ(rig.stereo[0].lastPitch, -9.f);
}

TEST(VoiceRouting, TheOversampledFormRunsThirtyTwoSamples)
{
    Rig rig;
    rig.fill(0, rig.stereo[0], 2.f);
    rig.fill(1, rig.stereo[1], 3.f);
    rig.stereo[0].blockSize = rig.stereo[1].blockSize = 32;
    voice::VoiceSignal s;
    for (int k = 0; k < 32; ++k)
        s.channel[0][k] = s.channel[1][k] = 1.f;
    voice::routeProcessors<32>(3, rig.slots, rig.targets, s, 0.f);
    for (int k = 0; k < 32; ++k)
        ASSERT_NEAR(s.channel[0][k], 2.5f, 1e-5f) << k;
}

TEST(VoiceRouting, AMixJumpInTheOversampledFormRampsAcrossAllThirtyTwoSamples)
{
    Rig rig;
    rig.fill(0, rig.stereo[0], 3.f);
    rig.stereo[0].blockSize = 32;
    rig.slots[0].mixRamp.snapTo(0.f);
    voice::VoiceSignal s;
    for (int k = 0; k < 32; ++k)
        s.channel[0][k] = s.channel[1][k] = 1.f;
    voice::routeProcessors<32>(0, rig.slots, rig.targets, s, 0.f);
    for (int k = 0; k < 32; ++k)
    {
        const float wet = static_cast<float>(k + 1) / 32.f;
        EXPECT_NEAR(s.channel[0][k], wet * 3.f + (1.f - wet), 1e-5f) << k;
    }
}
} // namespace
