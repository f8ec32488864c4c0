/*
 * Runs a tremolo circuit and checks each stage between LED current and output resistance: the
 * light table, smoothing with separate attack and release, the LDR law and the depth network. The
 * stages are also called directly, so that a wrong step result can be traced to one of them.
 * Construction and reset() are compared bit by bit with an oscillator settled at the same rate,
 * because every later step builds on that state.
 */
#include "tremolo/TremoloCircuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace varnolo
{
namespace
{

// The engine keeps the circuit by value and may snapshot it by copy.
static_assert(std::is_trivially_copyable_v<TremoloCircuit>);

template <typename T> bool sameBits(const T& a, const T& b)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Covers the moving state and both matrix sets; xDc and the device parameters q1, q2 and led are
// not compared.
bool sameState(const TremoloOscillator& a, const TremoloOscillator& b)
{
    return sameBits(a.x, b.x) && sameBits(a.iPorts, b.iPorts) &&
           sameBits(a.iPortsPrev, b.iPortsPrev) && a.iterations == b.iterations &&
           sameBits(a.primary, b.primary) && sameBits(a.fallback, b.fallback);
}

struct Swing
{
    double lowMa, highMa, hz;
};

// LED current range and oscillation frequency over `seconds` of steps.
Swing measureSwing(TremoloCircuit& circuit, double seconds)
{
    const double fs = circuit.getSampleRate();
    const int n = static_cast<int>(seconds * fs);
    Swing s{1e9, -1e9, 0.0};
    double prev = 0.0, first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 0; i < n; ++i)
    {
        circuit.step();
        const double ma = circuit.oscillator().iPorts[4] * 1000.0;
        s.lowMa = std::min(s.lowMa, ma);
        s.highMa = std::max(s.highMa, ma);
        const double v = ma - 1.3; // upward crossings of a level inside the swing
        if (i > 0 && prev < 0.0 && v >= 0.0)
        {
            // Linear interpolation finds the crossing to a fraction of a step: prev = -0.1 and v =
            // 0.3 put it a quarter of the way from sample i - 1 to i. The divisor is positive
            // because prev is below 0 and v is not.
            const double t = (i - 1 + (-prev) / (v - prev)) / fs;
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
        prev = v;
    }
    // N crossings enclose N - 1 periods: six crossings whose first and last lie 0.9 s apart give 5
    // / 0.9 = 5.56 Hz. One crossing alone would give 0 / 0.
    if (crossings > 1)
        s.hz = (crossings - 1) / (last - first);
    return s;
}

TEST(TremoloCircuit, LightTableAndSmoothingCoefficients)
{
    const TremoloCircuit c(0.5, 48000.0);
    const auto& t = c.getLightTable();
    EXPECT_EQ(t[0], 0.0);
    EXPECT_NEAR(t[255], 1.0, 1e-12);
    EXPECT_LE(t[255], 1.0);
    EXPECT_NEAR(t[11], 0.015613, 1e-6);
    EXPECT_NEAR(t[112], 0.366494, 1e-6);
    EXPECT_NEAR(t[200], 0.743494, 1e-6);
    for (int k = 1; k < TremoloCircuit::kLightTableSize; ++k)
        EXPECT_GT(t[k], t[k - 1]) << k;

    // These values follow exp(-1 / (tau * rate)) with tau 2.5 ms for the attack and 35 ms for the
    // release, so the coefficients move closer to 1 at 88.2 kHz.
    EXPECT_NEAR(c.getAttackCoeff(), 0.991701292638876, 1e-15);
    EXPECT_NEAR(c.getReleaseCoeff(), 0.9994049390238126, 1e-15);
    EXPECT_EQ(c.getLdrResistance(), TremoloCircuit::rDark);
    EXPECT_EQ(c.getLightLevel(), 0.0);
    EXPECT_EQ(c.depth, 0.5);

    const TremoloCircuit c88(0.5, 88200.0);
    EXPECT_NEAR(c88.getAttackCoeff(), 0.9954751208601006, 1e-15);
    EXPECT_NEAR(c88.getReleaseCoeff(), 0.9996761133631558, 1e-15);
}

TEST(TremoloCircuit, RatesNear48kKeepThePrecomputedMatrices)
{
    const DkSystem s48 = TremoloOscillator::buildSystem(48000.0);
    struct Case
    {
        double rate;
        bool rebuilt;
    };
    // Above 48000 the switch lies between 0.4 and 0.6 Hz away: 48000.4 still uses the 48 kHz
    // matrices, while 48000.6 gets its own.
    for (const Case& k : {Case{48000.0, false}, Case{48000.4, false}, Case{47999.6, false},
                          Case{48000.6, true}, Case{48001.0, true}})
    {
        const TremoloCircuit c(0.5, k.rate);
        const DkSystem& p = c.oscillator().primary;
        EXPECT_EQ(p.hist[0][0], (k.rebuilt ? k.rate : 48000.0) * 120.001e-9) << k.rate;
        EXPECT_EQ(sameBits(p, s48), !k.rebuilt) << k.rate;
        EXPECT_TRUE(sameBits(p, c.oscillator().fallback));
    }
}

TEST(TremoloCircuit, RateThatIsNotAPositiveNumberGivesTheUnsettledDefault)
{
    const TremoloOscillator reference = TremoloOscillator::default48k();
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()})
    {
        const TremoloCircuit c(0.5, rate);
        EXPECT_TRUE(sameState(c.oscillator(), reference)) << rate;
    }
}

TEST(TremoloCircuit, SettledCircuitSwingsAtItsOwnRateAtEveryModelRate)
{
    for (double fs : {48000.0, 88200.0, 96000.0})
    {
        TremoloCircuit c(1.0, fs);
        const Swing s = measureSwing(c, 1.0);
        EXPECT_NEAR(s.lowMa, 0.37, 0.02) << fs;
        EXPECT_NEAR(s.highMa, 2.28, 0.02) << fs;
        EXPECT_NEAR(s.hz, 5.56, 0.02 * 5.56) << fs;
    }

    // Without the settle the oscillation has hardly started in the first quarter second.
    TremoloOscillator raw = TremoloOscillator::default48k();
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 12000; ++i)
    {
        raw.solve();
        low = std::min(low, raw.iPorts[4]);
        high = std::max(high, raw.iPorts[4]);
    }
    EXPECT_LT((high - low) * 1000.0, 0.1);
}

TEST(TremoloCircuit, ResetCopiesTheSettledOscillatorBitForBit)
{
    const double fs = 88200.0;
    TremoloCircuit used(0.5, fs);
    EXPECT_TRUE(sameState(used.settledOscillator(), TremoloOscillator::settled(fs)));

    for (int i = 0; i < 7000; ++i)
    {
        used.depth = (i % 1000) / 1000.0;
        used.step();
    }
    used.depth = 0.8;
    used.reset();
    EXPECT_EQ(used.getLdrResistance(), TremoloCircuit::rDark);
    EXPECT_EQ(used.getLightLevel(), 0.0);
    EXPECT_EQ(used.depth, 0.8);

    // A circuit settled from scratch produces exactly the same resistances.
    TremoloCircuit fresh(0.8, fs);
    EXPECT_TRUE(sameState(used.oscillator(), fresh.oscillator()));
    // Stepping both side by side also exposes a difference in state that sameState() does not look
    // at.
    for (int i = 0; i < 20000; ++i)
    {
        const double a = used.step();
        const double b = fresh.step();
        ASSERT_TRUE(sameBits(a, b)) << "sample " << i;
    }
}

TEST(TremoloCircuit, DepthNetwork)
{
    struct Case
    {
        double depth, ldr, ohms;
    };
    for (const Case& c : {Case{0.0, 1e6, 13235.294}, Case{0.0, 9000.0, 13235.294},
                          Case{1.0, 1e6, 47619.048}, Case{1.0, 9000.0, 7627.119},
                          Case{0.5, 1e6, 25000.0 * 1e6 / 1025000.0 + 18000.0 * 25000.0 / 43000.0}})
        EXPECT_NEAR(TremoloCircuit::depthNetwork(c.depth, c.ldr), c.ohms, 1e-3)
            << c.depth << " " << c.ldr;
    // A depth beyond the ends drops the part of the pot that would be negative.
    EXPECT_NEAR(TremoloCircuit::depthNetwork(1.2, 1e6), 1e6 * 60000.0 / 1060000.0, 1e-6);
}

// Resistance is 1e6 * 0.009^(light^0.9), so full light gives 9000 ohms and 0.3 gives about 203
// kOhm. Light above 1 counts as 1, and light just under 1e-6 already returns rDark.
TEST(TremoloCircuit, LdrLaw)
{
    EXPECT_EQ(TremoloCircuit::ldrResistanceFor(0.0), TremoloCircuit::rDark);
    EXPECT_EQ(TremoloCircuit::ldrResistanceFor(0.99e-6), TremoloCircuit::rDark);
    EXPECT_NEAR(TremoloCircuit::ldrResistanceFor(1.0), 9000.0, 1e-9);
    EXPECT_NEAR(TremoloCircuit::ldrResistanceFor(2.0), 9000.0, 1e-9);
    EXPECT_NEAR(TremoloCircuit::ldrResistanceFor(0.3), 1e6 * std::pow(0.009, std::pow(0.3, 0.9)),
                1e-6);
}

TEST(TremoloCircuit, LightLookupClampsToTheTable)
{
    const TremoloCircuit c(0.5, 48000.0);
    const auto& t = c.getLightTable();
    struct Case
    {
        double milliamps, light;
    };
    // The table position is milliamps / 2.279 * 255, limited to 0..255 and interpolated: the last
    // case lands on 100.5, midway between two entries. NaN must land on entry 0 rather than become
    // an index.
    for (const Case& k : {Case{0.0, t[0]}, Case{-3.0, t[0]},
                          Case{std::numeric_limits<double>::quiet_NaN(), t[0]}, Case{2.279, t[255]},
                          Case{40.0, t[255]}, Case{2.279 * 100.5 / 255.0, 0.5 * (t[100] + t[101])}})
        EXPECT_NEAR(c.lightForLedCurrent(k.milliamps), k.light, 1e-12) << k.milliamps;

    // The DC LED current after a restore sits at table position 178.749...
    const double dcMa = (14.5 - TremoloOscillator::kDcLedAnode) / 680.0 * 1000.0;
    const double f = 178.74944054925646 - 178.0;
    EXPECT_NEAR(c.lightForLedCurrent(dcMa), (1.0 - f) * t[178] + f * t[179], 1e-9);
}

TEST(TremoloCircuit, LightRisesFastAndFallsSlowly)
{
    TremoloCircuit c(1.0, 48000.0);
    const double fullVa = 14.5 - 2.279e-3 * 680.0; // 2.279 mA: full light
    const double darkVa = 14.5;                    // no current

    double r = c.applyLedVoltage(fullVa);
    // One step covers 1 - coefficient of the distance to the target: from 0 towards 1 that is
    // about 0.0083. The next step has target 0, so it just multiplies the level by the release
    // coefficient.
    double level = 1.0 - c.getAttackCoeff();
    EXPECT_DOUBLE_EQ(c.getLightLevel(), level);
    EXPECT_DOUBLE_EQ(c.getLdrResistance(), TremoloCircuit::ldrResistanceFor(level));
    EXPECT_DOUBLE_EQ(r, TremoloCircuit::depthNetwork(1.0, c.getLdrResistance()));

    c.applyLedVoltage(darkVa);
    level *= c.getReleaseCoeff();
    EXPECT_DOUBLE_EQ(c.getLightLevel(), level);
}

TEST(TremoloCircuit, StepAfterARestoreLightsFromTheDcCurrent)
{
    TremoloCircuit c(0.7, 48000.0);
    for (int i = 0; i < 300; ++i)
        c.step();
    // Copied before the damage, so it has the same light level and depth; only the light stage is
    // run on it, with the anode voltage that a restore returns.
    TremoloCircuit expected = c;
    c.oscillator().x[2] = std::numeric_limits<double>::quiet_NaN();
    const double r = c.step();
    EXPECT_EQ(c.oscillator().x, c.oscillator().xDc);
    EXPECT_EQ(r, expected.applyLedVoltage(TremoloOscillator::kDcLedAnode));
    EXPECT_EQ(c.getLightLevel(), expected.getLightLevel());
}

TEST(TremoloCircuit, ResistanceFollowsTheLedAtFullDepthAndIgnoresItAtZero)
{
    TremoloCircuit c(1.0, 48000.0);
    double low = 1e9, high = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const double r = c.step();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    // At full depth the output is the LDR in parallel with 50000, so these limits need an LDR that
    // falls below about 10976 ohms and rises above 200000 ohms within the one second.
    EXPECT_LT(low, 9000.0);
    EXPECT_GT(high, 40000.0);

    c.depth = 0.0;
    for (int i = 0; i < 2000; ++i)
        EXPECT_NEAR(c.step(), 13235.294, 1e-3);
}

} // namespace
} // namespace varnolo
