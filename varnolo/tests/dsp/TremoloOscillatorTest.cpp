/*
 * Checks the nine-unknown oscillator solver from its parts up: the fast exponential, the matrices
 * built for a rate, their inversion, and then solve() itself. Each solve() starts from the state
 * the previous one left behind, so the tests either run long sequences or damage x once and watch
 * the next call. An iteration count of 100 marks a solve that did not converge.
 */
#include "tremolo/TremoloOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace varnolo
{
namespace
{

static_assert(std::is_trivially_copyable_v<TremoloOscillator>);

TEST(FastExp, MatchesTheExponentialOverItsRange)
{
    EXPECT_EQ(fastExp(-40.0), 4.248353912799298e-18);
    EXPECT_EQ(fastExp(0.0), 1.0);
    double worst = 0.0;
    for (int k = -40000; k <= 40000; ++k)
    {
        // The k % 7 term shifts points off the even 0.001 grid; its sign follows k, so the end
        // points reach 40.0006 on either side of zero.
        const double u = k * 1e-3 + 0.0003 * (k % 7);
        worst = std::max(worst, std::fabs(fastExp(u) / std::exp(u) - 1.0));
    }
    EXPECT_LT(worst, 3.3e-6);
}

TEST(TremoloOscillator, SystemMatricesAt48kAnd96k)
{
    const DkSystem s48 = TremoloOscillator::buildSystem(48000.0);
    EXPECT_EQ(s48.hist[0][0], 48000.0 * 120.001e-9);
    EXPECT_NEAR(s48.a[0][0], 0.005974384546682102, 1e-17);
    EXPECT_NEAR(s48.aInv[0][0], 24202.367, 1e-3);
    EXPECT_NEAR(s48.aInv[8][8], -2e-12, 1e-15);
    EXPECT_NEAR(s48.k[0][0], -34023.290, 1e-3);
    EXPECT_NEAR(s48.k[4][4], -29582.367, 1e-3);
    EXPECT_EQ(s48.k[2][2], 0.0);

    const DkSystem s96 = TremoloOscillator::buildSystem(96000.0);
    EXPECT_NEAR(s96.hist[0][0], 0.011520096, 1e-15);
    EXPECT_NEAR(s96.hist[1][1], 0.02304, 1e-15);
    EXPECT_EQ(s96.a[4][4], 1.00000001e-4);
    // Only the first four unknowns carry history from one step to the next; the rest of hist must
    // be exactly zero.
    for (int r = 0; r < kTremoloUnknowns; ++r)
        for (int c = 0; c < kTremoloUnknowns; ++c)
            EXPECT_TRUE((r <= 3 && c <= 3) || s96.hist[r][c] == 0.0) << r << "," << c;

    // aInv really inverts a.
    for (int r = 0; r < kTremoloUnknowns; ++r)
        for (int c = 0; c < kTremoloUnknowns; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < kTremoloUnknowns; ++k)
                sum += s96.a[r][k] * s96.aInv[k][c];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-9);
        }

    // Changing the rate must replace both matrix sets, since fallback would otherwise solve for
    // the old rate.
    TremoloOscillator osc = TremoloOscillator::default48k();
    osc.setSampleRate(96000.0);
    EXPECT_EQ(osc.primary.a, s96.a);
    EXPECT_EQ(osc.primary.aInv, s96.aInv);
    EXPECT_EQ(osc.fallback.aInv, osc.primary.aInv);
    EXPECT_EQ(osc.fallback.k, osc.primary.k);
    EXPECT_EQ(osc.fallback.z, osc.primary.z);
}

TEST(TremoloOscillator, PredictionByUsedColumnsEqualsTheFullProduct)
{
    // The column-by-column form is taken only while aInv's other columns are finite; the full
    // product must give the same bits, solve after solve.
    TremoloOscillator fast = TremoloOscillator::settled(88200.0);
    ASSERT_EQ(fast.primary.aInvRestFinite, 1.0);
    TremoloOscillator full = fast;
    // Clearing the flag only in the copy forces the full product there. Finiteness matters because
    // 0 times a finite entry adds nothing, while 0 times an infinity or NaN gives NaN.
    full.primary.aInvRestFinite = 0.0;
    for (int s = 0; s < 20000; ++s)
    {
        const double a = fast.solve();
        const double b = full.solve();
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "solve " << s;
        ASSERT_EQ(std::memcmp(&fast.x, &full.x, sizeof fast.x), 0) << "solve " << s;
    }
}

TEST(TremoloOscillator, InversionRefusesASingularMatrix)
{
    TremoloMatrix m = TremoloOscillator::buildSystem(48000.0).a;
    // A column of zeros stays exactly zero through elimination, so no usable pivot can turn up in
    // it and the result has to be empty.
    for (auto& row : m)
        row[3] = 0.0;
    EXPECT_FALSE(invert9x9(m).has_value());
}

TEST(TremoloOscillator, DefaultStartsNearTheDcPointAndSolvesConverge)
{
    TremoloOscillator osc = TremoloOscillator::default48k();
    EXPECT_EQ(osc.xDc, TremoloOscillator::kDcPoint);
    EXPECT_EQ(osc.q1.betaF, 155.0);
    EXPECT_EQ(osc.q2.betaR, 3.0);
    EXPECT_EQ(osc.led.is, 2.2324e-29);
    // 50 warm-up solves from the DC point barely move it.
    for (int n = 0; n < kTremoloUnknowns; ++n)
        EXPECT_NEAR(osc.x[n], TremoloOscillator::kDcPoint[n], 1e-3) << n;
    for (int s = 0; s < 1000; ++s)
    {
        osc.solve();
        ASSERT_LT(osc.iterations, 100u);
    }
}

TEST(TremoloOscillator, NumericalFailureRestoresTheDcPoint)
{
    struct Case
    {
        int entry;
        double value;
    };
    for (const Case& c : {Case{0, 1e7}, Case{3, std::numeric_limits<double>::quiet_NaN()},
                          Case{1, std::numeric_limits<double>::infinity()}})
    {
        TremoloOscillator osc = TremoloOscillator::default48k();
        // Entries 0, 1 and 3 lie in the part of x that hist can feed into the next solve. The 1e7
        // case shows that a finite but absurd value is rejected too, not just NaN and infinity.
        osc.x[c.entry] = c.value;
        EXPECT_EQ(osc.solve(), TremoloOscillator::kDcLedAnode) << c.entry;
        EXPECT_EQ(osc.x, osc.xDc);
        EXPECT_EQ(osc.iPorts, TremoloOscillator::kDcCurrents);
        EXPECT_EQ(osc.iPortsPrev, TremoloOscillator::kDcCurrents);
        // It oscillates on from there.
        const double next = osc.solve();
        EXPECT_TRUE(std::isfinite(next));
        EXPECT_LT(osc.iterations, 100u);
    }

    // A state from which neither Newton variant can converge leaves the iteration count at 100.
    TremoloOscillator osc = TremoloOscillator::default48k();
    osc.x[3] = std::numeric_limits<double>::quiet_NaN();
    osc.solve();
    // The restore puts back voltages and currents but leaves the count, so 100 still shows that
    // this call failed.
    EXPECT_EQ(osc.iterations, 100u);
}

} // namespace
} // namespace varnolo
