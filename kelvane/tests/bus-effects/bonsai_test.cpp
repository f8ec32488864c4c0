// The colouring chain measured on what it renders: its parameter table, the exact dry path at
// mix 0, the bass stage's low-frequency lift, harmonics that grow with the drive, the held
// "Distort" range, the rounding of the curve choice, DC removal and repeatable noise.
#include "bus_effect_rig.h"

#include <nxa/effects/bonsai/Bonsai.h>

#include "engine/BusEffectConfig.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

using namespace klvn;
using namespace klvn::test;

namespace bonsai_test
{
constexpr auto bonsai{engine::AvailableBusEffects::bonsai};
constexpr double rate{48000.0};
enum
{
    bassAmount = 1,
    bassDistort = 2,
    saturationType = 4,
    saturationAmount = 5,
    noiseSensitivity = 6,
    noiseGain = 7,
    mix = 10
};

StereoSignal sine(double hz, float level, std::size_t length)
{
    StereoSignal s{std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t i = 0; i < length; ++i)
        s.left[i] = s.right[i] =
            level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return s;
}

// The amplitude of the `hz` component of `x` over [from, from + length).
double toneLevel(const std::vector<float>& x, double hz, std::size_t from, std::size_t length)
{
    std::complex<double> sum;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = from; i < from + length; ++i)
        sum += static_cast<double>(x.at(i)) * std::polar(1.0, -w * static_cast<double>(i));
    return 2.0 * std::abs(sum) / static_cast<double>(length);
}

// A rig with the noise at its quietest, settled after a second of silence.
BusFxRig quietRig()
{
    BusFxRig rig{bonsai, rate};
    rig.param(noiseSensitivity) = 0.f;
    rig.param(noiseGain) = -24.f;
    return rig;
}

// One second of a 100 Hz sine at `level` after settling; the level of harmonic `k` over the
// fundamental's, measured over the last half second (a whole number of cycles).
double harmonicRatio(BusFxRig& rig, float level, int k)
{
    rig.settle(3000);
    const auto out = rig.render(sine(100.0, level, 48000));
    return toneLevel(out.left, 100.0 * k, 24000, 24000) / toneLevel(out.left, 100.0, 24000, 24000);
}

TEST(Bonsai, ChosenForASlotTakesItsTableDefaults)
{
    expectParamTable(bonsai, {{"Gain", -24, 24, 0},
                              {"Amount", -24, 24, 0},
                              {"Distort", 0, 1, 0.25f},
                              {"Bias Filter", 0, 1, 0},
                              {"Type", 0, 3, 0},
                              {"Amount", 0, 1, 0.25f},
                              {"Sensitivity", 0, 1, 0.25f},
                              {"Gain", -24, 24, -12},
                              {"Dull", 0, 1, 0},
                              {"Gain", -24, 24, 0},
                              {"Mix", 0, 1, 1}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(bonsai, nullptr, storage);
    EXPECT_THROW(effect->paramAt(11), std::logic_error);
    EXPECT_EQ(effect->paramAt(12).name, "Unknown 12");
    EXPECT_EQ(effect->paramAt(-3).name, "Unknown -3");
    EXPECT_TRUE(effect->paramAt(bassAmount).allowsExtension);
    EXPECT_EQ(effect->paramAt(bassDistort).snapMode, 0) << "a percentage without its snapping";
    EXPECT_EQ(effect->paramAt(saturationType).discreteLabels.at(3), "Harsh");
    EXPECT_EQ(effect->paramAt(3).discreteLabels.at(1), "Pull Mids");
    // The one-pole coefficients at 48 kHz for 20 Hz and 1 kHz.
    using Chain = nxa::effects::bonsai::Bonsai<engine::dtl::Config>;
    EXPECT_NEAR(Chain::coefficientOf(20.0, 48000.f), 0.0013073490f, 1e-9f);
    EXPECT_NEAR(Chain::coefficientOf(1000.0, 48000.f), 0.06151041f, 1e-7f);
}

// At mix 0 from a reset the mix never leaves 0: the output is the input, bit for bit, however
// hard the chain is driven.
TEST(Bonsai, MixZeroPassesTheInputUntouched)
{
    BusFxRig rig{bonsai, rate};
    rig.param(mix) = 0.f;
    rig.param(0) = 24.f;
    rig.param(bassAmount) = 24.f;
    rig.param(saturationAmount) = 1.f;
    rig.param(9) = 24.f;
    const auto in = sine(220.0, 0.9f, 4800);
    const auto out = rig.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_EQ(out.left[i], in.left[i]) << i;
}

// The bass stage adds its band below a few hundred hertz: "Amount" lifts a quiet 60 Hz tone by
// more than 15 dB and leaves 4 kHz where it was.
TEST(Bonsai, BassAmountLiftsTheLowsOnly)
{
    const auto levelAt = [](double hz, float amount)
    {
        auto rig = quietRig();
        rig.param(bassAmount) = amount;
        rig.settle(3000);
        const auto out = rig.render(sine(hz, 0.05f, 48000));
        return 20.0 * std::log10(toneLevel(out.left, hz, 24000, 24000));
    };
    const double lowLift = levelAt(60.0, 24.f) - levelAt(60.0, -24.f);
    const double highLift = levelAt(4000.0, 24.f) - levelAt(4000.0, -24.f);
    EXPECT_GT(lowLift, 15.0);
    EXPECT_NEAR(highLift, 0.0, 0.5);
}

// Within the valid range more drive gives more harmonics: the bass stage's "Distort" and the
// saturation stage's "Amount" each raise the third harmonic of a 100 Hz tone, and the chain's
// non-linearities are odd, so the second stays far below the third.
TEST(Bonsai, HarmonicsGrowWithTheDrive)
{
    struct Case
    {
        int param;
        float low, high;
        float level;
    };
    for (const auto& c :
         {Case{bassDistort, 0.f, 1.f, 0.5f}, Case{saturationAmount, 0.f, 1.f, 0.5f}})
    {
        SCOPED_TRACE(c.param);
        auto soft = quietRig(), hard = quietRig();
        soft.param(c.param) = c.low;
        hard.param(c.param) = c.high;
        const double third = harmonicRatio(hard, c.level, 3);
        EXPECT_GT(third, 2.0 * harmonicRatio(soft, c.level, 3));
        EXPECT_LT(harmonicRatio(hard, c.level, 2), 1e-3 * third);
    }
}

// "Distort" beyond its range acts as its nearest bound: 1.5 and 2 render what 1 renders (and
// stay finite: unheld, 1.5 puts the second clip level at zero and divides zero by zero), -1
// what 0 renders.
TEST(Bonsai, DistortIsHeldToItsRange)
{
    for (const auto& [outside, bound] :
         {std::pair{1.5f, 1.f}, std::pair{2.f, 1.f}, std::pair{-1.f, 0.f}, std::pair{100.f, 1.f}})
    {
        SCOPED_TRACE(outside);
        BusFxRig a{bonsai, rate}, b{bonsai, rate};
        a.param(bassDistort) = outside;
        b.param(bassDistort) = bound;
        const auto in = sine(80.0, 0.8f, 24000);
        const auto x = a.render(in), y = b.render(in);
        for (std::size_t i = 0; i < x.left.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(x.left[i])) << i;
            ASSERT_EQ(x.left[i], y.left[i]) << i;
        }
    }
}

// The curve choice is rounded with halves away from zero: 1.4 is "Normal", 2.5 is "Harsh".
TEST(Bonsai, CurveChoiceRoundsHalvesAwayFromZero)
{
    for (const auto& [stored, chosen] :
         {std::pair{1.4f, 1.f}, std::pair{2.5f, 3.f}, std::pair{5.f, 1.f}})
    {
        SCOPED_TRACE(stored);
        BusFxRig a{bonsai, rate}, b{bonsai, rate};
        a.param(saturationType) = stored;
        b.param(saturationType) = chosen;
        a.param(saturationAmount) = b.param(saturationAmount) = 1.f;
        const auto in = sine(300.0, 0.9f, 9600);
        EXPECT_EQ(a.render(in).left, b.render(in).left);
    }
    BusFxRig gentle{bonsai, rate}, harsh{bonsai, rate};
    harsh.param(saturationType) = 3.f;
    const auto in = sine(300.0, 0.9f, 9600);
    EXPECT_NE(gentle.render(in).left, harsh.render(in).left) << "the curves differ";
}

// Both DC blockers take a constant away: a held offset decays to nothing, and the output stays
// bounded on the way.
TEST(Bonsai, ConstantInputDecaysAway)
{
    BusFxRig rig{bonsai, rate};
    const std::size_t n = 96000;
    const auto out = rig.render({std::vector<float>(n, 0.5f), std::vector<float>(n, 0.5f)});
    EXPECT_LT(peakLevel(out.left, n - 4800, n), 1e-3f);
    EXPECT_LT(peakLevel(out.left, 0, n), 4.f);
}

// The noise generators restart from the same states at every reset: two effects fed the same
// input give the same output, and an initialised one repeats its first rendering.
TEST(Bonsai, NoiseRepeatsAfterEveryReset)
{
    BusFxRig a{bonsai, rate}, b{bonsai, rate};
    a.param(noiseSensitivity) = b.param(noiseSensitivity) = 1.f;
    a.param(noiseGain) = b.param(noiseGain) = 24.f;
    const auto in = sine(2000.0, 0.7f, 9600);
    const auto first = a.render(in);
    EXPECT_EQ(first.left, b.render(in).left);
    EXPECT_NE(first.left, first.right) << "the sides' noise differs";
    a.effect->initialize(false);
    EXPECT_EQ(a.render(in).left, first.left);
}

} // namespace bonsai_test
