// Reverb 1 measured on what it renders: the decay time follows its control at every rate and
// room size (Size 0 included), the pre-delay (free and tempo-synced), and what a shape or a
// size change does to a ringing tail.
#include "bus_effect_rig.h"

#include <cmath>
#include <string>

#include "../engine/engine_test_support.h"
#include "engine/Engine.h"

using namespace klvn;
using namespace klvn::test;

namespace reverb1_test
{
constexpr auto reverb1{engine::AvailableBusEffects::reverb1};
enum
{
    preDelay = 0,
    roomShape = 1,
    size = 2,
    decayTime = 3,
    hfDamping = 4,
    lowCut = 5,
    mix = 9
};

// Wet only, the shortest pre-delay, no damping, and the low cut at its lowest, settled.
BusFxRig wetReverb(double rate, float decay, float roomSize, engine::Engine* owner = nullptr)
{
    BusFxRig rig{reverb1, rate, owner};
    rig.param(preDelay) = -8.f;
    rig.param(decayTime) = decay;
    rig.param(size) = roomSize;
    rig.param(hfDamping) = 0.f;
    rig.param(lowCut) = -60.f;
    rig.param(mix) = 1.f;
    rig.effect->initialize(false);
    rig.settle(64); // the filters are designed and the mix settles
    return rig;
}

TEST(Reverb1, ChosenForASlotTakesItsTableDefaults)
{
    const auto storage = expectParamTable(reverb1, {{"Pre-Delay", -8, 5, -4},
                                                    {"Room Shape", 0, 3, 0},
                                                    {"Size", 0, 1, 0.5f},
                                                    {"Decay Time", -4, 6, 1},
                                                    {"HF Damping", 0, 1, 0.2f},
                                                    {"Low Cut", -60, 70, -24},
                                                    {"Peak Freq", -60, 70, 0},
                                                    {"Peak Gain", -48, 48, 0},
                                                    {"High Cut", -60, 70, 70},
                                                    {"Mix", 0, 1, 0.5f},
                                                    {"Width", -2, 2, 1}});
    EXPECT_EQ(storage.params[11], 9.f) << "the twelfth value is not the effect's";
    engine::BusEffectStorage fresh;
    const auto effect = engine::createBusEffect(reverb1, nullptr, fresh);
    EXPECT_EQ(effect->paramAt(11).name, "Unknown 11");
    EXPECT_EQ(effect->paramAt(1).formatValueForDisplay(2.f), "Type 3");
}

// RT60 from the energy decay curve of an impulse response is 2^Decay Time seconds, at every
// rate and room size.
TEST(Reverb1, DecayTimeSetsTheMeasuredRT60)
{
    struct Case
    {
        double rate;
        float decay, roomSize;
    };
    const Case cases[] = {{48000, -1, 0.5f}, {48000, 0, 0.5f}, {48000, 1, 0.5f},   {44100, 2, 0.5f},
                          {96000, 0, 0.5f},  {22050, 1, 1.f},  {192000, -1, 0.25f}};
    for (const auto& c : cases)
    {
        auto rig = wetReverb(c.rate, c.decay, c.roomSize);
        const double expected = std::exp2(c.decay);
        const auto out = sumOfSides(
            rig.render(impulse(static_cast<std::size_t>(c.rate * (expected * 0.8 + 0.3)))));
        EXPECT_NEAR(rt60(out, c.rate), expected, expected * 0.15)
            << c.rate << " Hz, decay " << c.decay << ", size " << c.roomSize;
    }
}

// At Size 0 every line is one sample long. A tail that rang in a larger room and is then shrunk
// to Size 0 must still die away, 90 dB down within four decay times, so that a silent bus
// holding it goes to sleep; a constant input leaves nothing behind either.
TEST(Reverb1, SizeZeroStillRingsOut)
{
    auto rig = wetReverb(48000, -1, 0.5f);
    const auto rang = rig.render(impulse(12000));
    const float level = peakLevel(rang.left, 9600, 12000);
    ASSERT_GT(level, 1e-3f);
    rig.param(size) = 0.f;
    const auto later = rig.render(impulse(48000 * 2, false, false));
    EXPECT_LT(peakLevel(later.left, later.left.size() - 4800, later.left.size()), level * 3e-5f);

    auto constant = wetReverb(48000, 1, 0.f);
    auto in = impulse(48000 * 10, false, false);
    std::fill(in.left.begin(), in.left.begin() + 48000, 0.5f);
    std::fill(in.right.begin(), in.right.begin() + 48000, 0.5f);
    const auto out = constant.render(in);
    EXPECT_LT(peakLevel(out.left, 0, 48000), 20.f);
    EXPECT_LT(peakLevel(out.left, out.left.size() - 4800, out.left.size()), 1e-6f);
}

// The wet signal starts 2^Pre-Delay seconds after the impulse (a room of Size 0 adds nothing);
// under tempo sync that is the time at 120 beats per minute, and it stretches as the tempo slows
// (twice as long at 60, half at 240), like the delays' and the second reverb's synced times.
TEST(Reverb1, PreDelayIsMeasuredAndFollowsTheHostTempo)
{
    SandboxedEngine host;
    struct Case
    {
        float exponent;
        double tempo;
        bool synced;
        double seconds;
    };
    for (const auto& c :
         {Case{-4, 120, false, 0.0625}, Case{-2, 90, false, 0.25}, Case{-4, 60, true, 0.125},
          Case{-4, 120, true, 0.0625}, Case{-4, 240, true, 0.03125}})
    {
        host.engine->transport.tempo = c.tempo;
        auto rig = wetReverb(48000, 0, 0.f, host.engine.get());
        rig.storage->temposync = c.synced;
        rig.param(preDelay) = c.exponent;
        const auto out = rig.render(impulse(48000));
        EXPECT_NEAR(static_cast<double>(onsetAt(out.left, 1e-3f)), 48000 * c.seconds, 48.0)
            << c.exponent << " at " << c.tempo << (c.synced ? " synced" : " free");
    }
}

// A change of Room Shape stops a ringing tail at once; a change of Size lets it ring on.
TEST(Reverb1, ShapeChangeCutsTheTailSizeChangeDoesNot)
{
    struct Case
    {
        int parameter;
        float value;
        bool tailGoes;
    };
    for (const auto& c : {Case{roomShape, 1.f, true}, Case{size, 0.6f, false}})
    {
        auto rig = wetReverb(48000, 1, 0.5f);
        const auto before = rig.render(impulse(24000));
        const float ringing = peakLevel(before.left, 20000, 24000);
        ASSERT_GT(ringing, 1e-3f);
        rig.param(c.parameter) = c.value;
        const auto after = rig.render(impulse(4800, false, false));
        const float later = peakLevel(after.left, 2400, 4800);
        if (c.tailGoes)
            EXPECT_LT(later, ringing * 1e-3f) << "shape change";
        else
            EXPECT_GT(later, ringing * 0.3f) << "size change";
    }
}

} // namespace reverb1_test
