// The bus tree monster measured on what it renders: the tone follows the detected pitch and its
// transposition, the detector hears the input only through its high-pass and low-pass, the
// width stage places the wet signal, and the mix returns the dry signal.
#include "bus_effect_rig.h"

#include <cmath>

using namespace klvn;
using namespace klvn::test;

namespace tree_monster_bus_test
{
constexpr auto treeMonster{engine::AvailableBusEffects::treemonster};
enum
{
    threshold = 0,
    speed = 1,
    highCut = 2,
    lowCut = 3,
    pitch = 4,
    ringModulation = 5,
    width = 6,
    mix = 7
};
constexpr double monsterRate{48000.0};

// A tone-only monster (no ring modulation) that keeps the wet image, its detector open from
// 13.75 Hz up, quick to follow. A crossing counts when the detector's first sample above zero
// exceeds the threshold; the -60 dB threshold takes those of a smooth tone at 0.5.
BusFxRig toneMonster()
{
    BusFxRig rig{treeMonster, monsterRate};
    rig.param(threshold) = -60.f;
    rig.param(speed) = 1.f;
    rig.param(highCut) = -60.f;
    rig.param(lowCut) = 70.f;
    rig.param(ringModulation) = 0.f;
    rig.param(width) = 1.f;
    rig.effect->initialize(false);
    return rig;
}

StereoSignal monsterSine(double hz, float level, double seconds, bool right = true)
{
    const auto n = static_cast<std::size_t>(seconds * monsterRate);
    StereoSignal s{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i)
    {
        s.left[i] =
            level * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * i / monsterRate));
        s.right[i] = right ? s.left[i] : 0.f;
    }
    return s;
}

// The frequency of `x` over [from, end) from its upward zero crossings.
double crossingRate(const std::vector<float>& x, std::size_t from)
{
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            if (count == 0)
                first = i;
            last = i;
            ++count;
        }
    return count < 2
               ? 0.0
               : static_cast<double>(count - 1) * monsterRate / static_cast<double>(last - first);
}

double energyOf(const std::vector<float>& x, std::size_t from)
{
    double e = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

TEST(TreeMonsterBus, ChosenForASlotTakesItsTableDefaultsAndVersion)
{
    expectParamTable(treeMonster, {{"Threshold", -96, 0, -24},
                                   {"Speed", 0, 1, 0.5f},
                                   {"High Cut", -60, 70, 0},
                                   {"Low Cut", -60, 70, 0},
                                   {"Pitch", -60, 60, 0},
                                   {"Ring Modulation", 0, 1, 0.5f},
                                   {"Width", -1, 1, 0},
                                   {"Mix", 0, 1, 1}});
    engine::BusEffectStorage storage;
    const auto effect = engine::createBusEffect(treeMonster, nullptr, storage);
    EXPECT_EQ(effect->paramAt(8).name, "ERROR");
    EXPECT_TRUE(effect->paramAt(highCut).allowsDeactivation);
    EXPECT_EQ(effect->tailLength(), 16u);
    EXPECT_EQ(engine::BusEffect::displayNameOf(treeMonster), "Treemonster");
}

// A 200 Hz input drives the tone at 200 Hz times the transposition.
TEST(TreeMonsterBus, ToneFollowsTheDetectedPitch)
{
    for (const float p : {0.f, 12.f, -12.f})
    {
        auto rig = toneMonster();
        rig.param(pitch) = p;
        const auto out = rig.render(monsterSine(200, 0.5f, 1.0));
        const double expected = 200.0 * std::exp2(p / 12.0);
        EXPECT_NEAR(crossingRate(out.left, static_cast<std::size_t>(monsterRate / 2)), expected,
                    expected * 0.01)
            << p;
    }
}

// The detector hears the input through its filters: with the high-pass above the Nyquist
// frequency, or the low-pass at 13.75 Hz, no crossing of a 200 Hz input is taken and the tone
// stays at its start pitch, 100 samples (480 Hz at 48 kHz).
TEST(TreeMonsterBus, DetectorHearsOnlyItsBand)
{
    struct Case
    {
        float high, low;
        double hz;
    };
    for (const auto& c : {Case{-60, 70, 200}, Case{70, 70, 480}, Case{-60, -60, 480}})
    {
        auto rig = toneMonster();
        rig.param(highCut) = c.high;
        rig.param(lowCut) = c.low;
        rig.effect->initialize(false); // the filters start at these cuts, without a glide
        const auto out = rig.render(monsterSine(200, 0.5f, 1.0));
        EXPECT_NEAR(crossingRate(out.right, static_cast<std::size_t>(monsterRate / 2)), c.hz,
                    c.hz * 0.01)
            << c.high << " " << c.low;
    }
}

// The wet ring product of a left-only input stays left at Width 1, moves right at -1, and at
// the default 0 both sides carry the wet sum. Mix 0 returns the dry signal once settled.
TEST(TreeMonsterBus, WidthPlacesTheWetSignalAndMixReturnsTheDry)
{
    const auto from = static_cast<std::size_t>(monsterRate / 2);
    for (const float w : {1.f, -1.f, 0.f})
    {
        auto rig = toneMonster();
        rig.param(ringModulation) = 1.f;
        rig.param(width) = w;
        const auto out = rig.render(monsterSine(200, 0.5f, 1.0, false));
        const double l = energyOf(out.left, from), r = energyOf(out.right, from);
        if (w == 1.f)
            EXPECT_LT(r, 1e-9 * l);
        else if (w == -1.f)
            EXPECT_LT(l, 1e-9 * r);
        else
            EXPECT_EQ(out.left, out.right);
        EXPECT_GT(std::max(l, r), 1.0) << w;
    }
    auto dry = toneMonster();
    dry.param(mix) = 0.f;
    dry.settle();
    const auto in = monsterSine(200, 0.5f, 0.1);
    const auto out = dry.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
}

// Silence in, silence out: nothing is detected, the envelopes stay empty.
TEST(TreeMonsterBus, SilenceStaysSilent)
{
    BusFxRig rig{treeMonster, monsterRate};
    const auto out = rig.render(impulse(4800, false, false));
    EXPECT_EQ(peakLevel(out.left, 0, out.left.size()), 0.f);
    EXPECT_EQ(peakLevel(out.right, 0, out.right.size()), 0.f);
}

} // namespace tree_monster_bus_test
