// Reverb 2 measured on what it renders: the decay time follows its control at every rate and
// room size, the pre-delay (free and tempo-synced), no DC left in the tail, a decorrelated
// stereo tail, and a settled Mix 0 that passes the input untouched.
#include "bus_effect_rig.h"

#include <cmath>
#include <string>

#include "../engine/engine_test_support.h"
#include "engine/Engine.h"

using namespace klvn;
using namespace klvn::test;

namespace reverb2_test
{
constexpr auto reverb2{engine::AvailableBusEffects::reverb2};
enum
{
    preDelay = 0,
    roomSize = 1,
    decayTime = 2,
    buildup = 4,
    lfDamping = 6,
    hfDamping = 7,
    mix = 9
};

// Wet only, the shortest pre-delay, the least damping, settled.
BusFxRig wetReverb2(double rate, float decay, float room, engine::Engine* owner = nullptr)
{
    BusFxRig rig{reverb2, rate, owner};
    rig.param(preDelay) = -8.f;
    rig.param(decayTime) = decay;
    rig.param(roomSize) = room;
    rig.param(lfDamping) = 0.f;
    rig.param(hfDamping) = 0.f;
    rig.param(mix) = 1.f;
    rig.settle(64); // the mix settles from 0
    return rig;
}

TEST(Reverb2, ChosenForASlotTakesItsTableDefaults)
{
    expectParamTable(reverb2, {{"Pre-Delay", -8, 1, -4},
                               {"Room Size", -1, 1, 0},
                               {"Decay Time", -4, 6, 0.75f},
                               {"Diffusion", 0, 1, 1},
                               {"Buildup", 0, 1, 1},
                               {"Modulation", 0, 1, 0.5f},
                               {"LF Damping", 0, 1, 0.2f},
                               {"HF Damping", 0, 1, 0.2f},
                               {"Width", -2, 2, 1},
                               {"Mix", 0, 1, 0.33f}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(reverb2, nullptr, storage);
    EXPECT_EQ(effect->paramAt(10).name, "ERROR 10");
    EXPECT_EQ(engine::BusEffect::displayNameOf(reverb2), "Reverb 2");
}

// The loop loses 60 dB per Decay Time over its four lines; the all-passes inside the blocks
// lengthen the loop by two thirds, so the energy decay curve's RT60 is about 1.67 x 2^Decay,
// whatever the rate and the room size (which scales the loop and its gain alike). The blocks'
// all-passes ring for about a second of their own at full Buildup, so the shortest decays are
// measured without them.
TEST(Reverb2, DecayTimeSetsTheMeasuredRT60)
{
    struct Case
    {
        double rate;
        float decay, room, buildup;
    };
    const Case cases[] = {{48000, -1, 0, 0}, {48000, 0, 0, 1},      {48000, 1, 0, 1},
                          {44100, 2, 0, 1},  {96000, 0, 0, 1},      {22050, 1, 1, 1},
                          {48000, 0, -1, 1}, {192000, -1, 0.5f, 0}, {48000, 1, 1, 0.5f}};
    for (const auto& c : cases)
    {
        auto rig = wetReverb2(c.rate, c.decay, c.room);
        rig.param(buildup) = c.buildup;
        const double nominal = std::exp2(c.decay);
        const auto out = sumOfSides(
            rig.render(impulse(static_cast<std::size_t>(c.rate * (nominal * 1.6 + 0.6)))));
        EXPECT_NEAR(rt60(out, c.rate), nominal * 1.67, nominal * 1.67 * 0.15)
            << c.rate << " Hz, decay " << c.decay << ", room " << c.room << ", buildup "
            << c.buildup;
    }
}

// The wet onset moves by 2^Pre-Delay seconds, divided by the tempo ratio under tempo sync
// (60 beats per minute doubles the time).
TEST(Reverb2, PreDelayIsMeasuredAndFollowsTheHostTempo)
{
    SandboxedEngine host;
    struct Case
    {
        float exponent;
        double tempo;
        bool synced;
        double seconds;
    };
    for (const auto& c : {Case{-2, 120, false, 0.25}, Case{0, 90, false, 1.0},
                          Case{-4, 60, true, 0.125}, Case{-4, 240, true, 0.03125}})
    {
        host.engine->transport.tempo = c.tempo;
        auto reference = wetReverb2(44100, 0, 0, host.engine.get());
        const auto first = onsetAt(reference.render(impulse(44100 * 2)).right, 1e-3f);
        auto rig = wetReverb2(44100, 0, 0, host.engine.get());
        rig.storage->temposync = c.synced;
        rig.param(preDelay) = c.exponent;
        const auto out = rig.render(impulse(44100 * 2));
        // The reference pre-delay is 172 samples (2^-8 s).
        EXPECT_NEAR(static_cast<double>(onsetAt(out.right, 1e-3f) - first) + 172.0,
                    44100 * c.seconds, 2.0)
            << c.exponent << " at " << c.tempo << (c.synced ? " synced" : " free");
    }
}

// A constant input leaves no constant in the wet output, at the least LF damping; the tail of a
// stereo impulse is decorrelated between the sides.
TEST(Reverb2, NoDcBuildsUpAndTheTailIsWide)
{
    auto rig = wetReverb2(48000, 2, 0);
    auto in = impulse(48000 * 6, false, false);
    std::fill(in.left.begin(), in.left.end(), 0.5f);
    std::fill(in.right.begin(), in.right.end(), 0.5f);
    const auto out = rig.render(in);
    double mean = 0;
    for (std::size_t i = out.left.size() - 48000; i < out.left.size(); ++i)
        mean += out.left[i];
    EXPECT_LT(std::fabs(mean / 48000), 5e-3) << "the last second's mean";
    EXPECT_LT(peakLevel(out.left, 0, out.left.size()), 2.f);

    auto wide = wetReverb2(48000, 1, 0);
    const auto tail = wide.render(impulse(48000 * 2));
    double lr = 0, ll = 0, rr = 0;
    for (std::size_t i = 4800; i < tail.left.size(); ++i)
    {
        lr += static_cast<double>(tail.left[i]) * tail.right[i];
        ll += static_cast<double>(tail.left[i]) * tail.left[i];
        rr += static_cast<double>(tail.right[i]) * tail.right[i];
    }
    EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.5);
}

// Mix 0, once the mix has settled from where it starts, passes the input unchanged; a change of
// Room Size re-lengthens the lines without cutting what rings in them.
TEST(Reverb2, SettledDryMixPassesTheInputAndSizeChangesKeepTheTail)
{
    BusFxRig dry{reverb2, 48000};
    dry.param(mix) = 0.f;
    dry.settle(400);
    StereoSignal in{std::vector<float>(4800), std::vector<float>(4800)};
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        in.left[i] = std::sin(0.05f * static_cast<float>(i));
        in.right[i] = std::cos(0.031f * static_cast<float>(i));
    }
    const auto out = dry.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1e-6f) << i;
    }

    auto rig = wetReverb2(48000, 1, 0);
    const auto before = rig.render(impulse(24000));
    const float ringing = peakLevel(before.left, 20000, 24000);
    ASSERT_GT(ringing, 1e-3f);
    rig.param(roomSize) = 0.5f;
    const auto after = rig.render(impulse(4800, false, false));
    EXPECT_GT(peakLevel(after.left, 2400, 4800), ringing * 0.3f);
}

} // namespace reverb2_test
