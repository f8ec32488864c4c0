// The rotary speaker measured on what it renders: the horn's delay from its distance to each
// listener (Doppler), the horn's tremolo period at its rate and under tempo sync, the drum's
// period at its multiple of the horn rate, and a settled Mix 0 that passes the input.
#include "bus_effect_rig.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "../engine/engine_test_support.h"
#include "engine/Engine.h"

using namespace klvn;
using namespace klvn::test;

namespace rotary_test
{
constexpr auto rotary{engine::AvailableBusEffects::rotaryspeaker};
enum
{
    hornRate = 0,
    doppler = 1,
    tremolo = 2,
    rotorRate = 3,
    model = 5,
    mix = 7
};

StereoSignal tone(double hz, std::size_t length, double rate)
{
    StereoSignal s{std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t i = 0; i < length; ++i)
        s.left[i] = s.right[i] =
            static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * hz * i / rate));
    return s;
}

// The peak of each 64-sample window.
std::vector<double> envelopeOf(const std::vector<float>& x)
{
    std::vector<double> e;
    for (std::size_t k = 0; k + 64 <= x.size(); k += 64)
        e.push_back(peakLevel(x, k, k + 64));
    return e;
}

BusFxRig wetRotary(engine::Engine* owner = nullptr)
{
    BusFxRig rig{rotary, 48000, owner};
    rig.param(mix) = 1.f;
    rig.settle(64);
    return rig;
}

TEST(RotarySpeaker, ChosenForASlotTakesItsTableDefaults)
{
    expectParamTable(rotary, {{"Horn Rate", -7, 9, 0},
                              {"Doppler", 0, 1, 0},
                              {"Tremolo", 0, 1, 0},
                              {"Rotor Rate", 0, 2, 0},
                              {"Drive", 0, 1, 0},
                              {"Model", 0, 7, 0},
                              {"Width", -2, 2, 1},
                              {"Mix", 0, 1, 0.33f}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(rotary, nullptr, storage);
    EXPECT_EQ(effect->paramAt(5).formatValueForDisplay(7.f), "Fuzz Soft Clip");
    EXPECT_EQ(effect->paramAt(8).name, "Unknown 8");
}

// A high click (above the 800 Hz split) reaches each side through the horn line: 16 whole
// samples plus the kernel's 6 without Doppler; with full Doppler and the horn barely turning
// from its start (0, -1), sqrt(2) x 0.0018 s more on both sides.
TEST(RotarySpeaker, HornDelayFollowsTheDistanceToEachListener)
{
    struct Case
    {
        float dopplerAmount;
        double samples;
    };
    for (const auto& c : {Case{0.f, 22.0}, Case{1.f, 6.0 + std::sqrt(2.0) * 0.0018 * 48000}})
    {
        BusFxRig rig{rotary, 48000};
        rig.param(mix) = 1.f;
        rig.param(hornRate) = -7.f; // from the start: the horn stays near (0, -1)
        rig.param(doppler) = c.dopplerAmount;
        rig.settle(64);
        // A short 6 kHz burst: all of it in the horn's band.
        auto in = impulse(4096, false, false);
        for (std::size_t i = 0; i < 16; ++i)
            in.left[i] = in.right[i] =
                static_cast<float>(std::sin(2 * std::numbers::pi * 6000 * i / 48000) *
                                   std::sin(std::numbers::pi * i / 16));
        const auto out = rig.render(in);
        for (const auto* side : {&out.left, &out.right})
        {
            // The burst's centre (sample 8) comes out delayed: find the envelope peak.
            const auto at = peakAt(*side, 0, 1000);
            EXPECT_NEAR(static_cast<double>(at) - 8.0, c.samples, 3.0) << c.dopplerAmount;
        }
    }
}

// The horn's tremolo on a tone in its band repeats once per turn: 1 / 2^Horn Rate seconds,
// and twice as often at 240 beats per minute under tempo sync.
TEST(RotarySpeaker, TremoloPeriodIsTheHornsTurn)
{
    SandboxedEngine host;
    struct Case
    {
        float exponent;
        double tempo;
        bool synced;
        double hz;
    };
    for (const auto& c : {Case{1, 120, false, 2}, Case{0, 120, false, 1}, Case{0, 240, true, 2}})
    {
        host.engine->transport.tempo = c.tempo;
        auto rig = wetRotary(host.engine.get());
        rig.storage->temposync = c.synced;
        rig.param(hornRate) = c.exponent;
        rig.param(tremolo) = 1.f;
        const auto out = rig.render(tone(5000, 48000 * 4, 48000));
        const double expected = 48000 / c.hz / 64;
        const auto period = periodOf(envelopeOf(out.left), static_cast<std::size_t>(expected * 0.6),
                                     static_cast<std::size_t>(expected * 1.4));
        EXPECT_NEAR(static_cast<double>(period), expected, expected * 0.03 + 1) << c.exponent;
    }
}

// The drum scales the band between 200 and 800 Hz by 0.3 + 0.6 cos: standing still at Rotor
// Rate 0 (a steady level), turning at Rotor Rate x the horn rate.
TEST(RotarySpeaker, DrumTurnsAtItsMultipleOfTheHornRate)
{
    {
        auto rig = wetRotary();
        const auto e = envelopeOf(rig.render(tone(400, 48000, 48000)).left);
        const auto [low, high] = std::minmax_element(e.begin() + 375, e.end());
        EXPECT_LT(*high / *low, 1.02) << "a drum standing still does not modulate";
    }
    for (const float multiple : {0.5f, 2.f})
    {
        auto rig = wetRotary();
        rig.param(hornRate) = 1.f; // 2 Hz
        rig.param(rotorRate) = multiple;
        const auto out = rig.render(tone(400, 48000 * 4, 48000));
        const double expected = 48000 / (2.0 * multiple) / 64;
        const auto period = periodOf(envelopeOf(out.left), static_cast<std::size_t>(expected * 0.6),
                                     static_cast<std::size_t>(expected * 1.4));
        EXPECT_NEAR(static_cast<double>(period), expected, expected * 0.03 + 1) << multiple;
    }
}

// With Mix 0, once settled, the input passes unchanged.
TEST(RotarySpeaker, SettledDryMixPassesTheInput)
{
    BusFxRig rig{rotary, 48000};
    rig.param(mix) = 0.f;
    rig.param(doppler) = 1.f;
    rig.param(model) = 3.f;
    rig.settle(400);
    const auto in = tone(1234, 4800, 48000);
    const auto out = rig.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
}

} // namespace rotary_test
