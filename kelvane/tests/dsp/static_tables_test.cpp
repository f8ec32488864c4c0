/*
 * Checks the precomputed DSP tables against their formulas: Bessel and sinc kernel, decibel,
 * power-of-two, envelope time and pitch tables, then the elliptic BLEP tables. The fixed tables
 * are globals filled once in the suite setup, and the tests read them by the index offsets and
 * whole-plus-fraction split that the layout implies. The BLEP tables are looked up by sample rate
 * instead: ellipticBlepTablesFor returns a table for the rate asked, findEllipticBlepTables only
 * searches the existing ones, and addresses are compared to tell tables apart. Both kinds are also
 * requested from eight threads at once.
 */
#include "dsp/EllipticBlepTable.h"
#include "dsp/SincTable.h"
#include "dsp/StaticTables.h"

#include <boost/math/special_functions/bessel.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace static_tables_test
{
using namespace klvn::dsp;
constexpr double pi = std::numbers::pi;

class StaticTables : public ::testing::Test
{
  protected:
    // Runs once before the suite's first test, so no test depends on another having filled the
    // tables, and each can run alone.
    static void SetUpTestSuite()
    {
        prepareEngineStaticTables();
        secondEnvelopeTimeTable.initialize();
    }
};

TEST_F(StaticTables, BesselPolynomialMatchesTheReferenceWithinItsErrorBound)
{
    // The 1e-12 tolerance is far tighter than the approximation's own error, so this pins its
    // exact output. Changed coefficients fail here even if they stay within the 2e-7 checked
    // below.
    EXPECT_NEAR(besselI0Polynomial(5.0 * pi), 673451.068241614, 673451.068241614 * 1e-12);
    EXPECT_DOUBLE_EQ(besselI0Polynomial(0.0), 1.0);
    // Both branches of the approximation keep within the book's bounds (1.6e-7 and 1.9e-7
    // relative), including either side of the switch at 3.75 and up to the window's 5 pi.
    for (double x : {0.1, 1.0, 2.5, 3.7499, 3.75, 3.8, 6.0, 10.0, 5.0 * pi, 20.0})
    {
        const double ref = boost::math::cyl_bessel_i(0, x);
        EXPECT_NEAR(besselI0Polynomial(x) / ref, 1.0, 2e-7) << x;
        EXPECT_DOUBLE_EQ(besselI0Polynomial(-x), besselI0Polynomial(x));
    }
}

TEST_F(StaticTables, SincAnchors)
{
    ASSERT_TRUE(sincTable.built.load());
    // Phase 0, tap 7 is x = 0: the cutoff times window 1.
    EXPECT_EQ(sincTable.taps[0][7], 0.95f);
    // At the other whole positions the kernel is small: below 0.95 sinc(0.95) = sin(0.05 pi) / pi.
    for (int j = 0; j < 16; ++j)
        EXPECT_TRUE(j == 7 || std::fabs(sincTable.taps[0][j]) < 0.0498f) << j;
    // Phase 256 is phase 0 moved by one tap.
    for (int j = 1; j < 16; ++j)
        EXPECT_EQ(sincTable.taps[256][j], sincTable.taps[0][j - 1]) << j;
    // Tap j of phase i sits at x = j - 7 - i / 256, so the tap shifted in at phase 256 is at -8.
    // It equals the last tap of phase 0 because the kernel is even.
    EXPECT_EQ(sincTable.taps[256][0], sincTable.taps[0][15]); // x = 8 and x = -8

    // 16-bit copies truncate toward zero; deltas are the steps to the next phase.
    int negatives = 0;
    // The bound is inclusive: row 256 exists so that phase 255 also has a next phase to step to.
    for (int i = 0; i <= 256; ++i)
        for (int j = 0; j < 16; ++j)
        {
            const float scaled = sincTable.taps[i][j] * 16384.0f;
            const int v = sincTable.taps16[i][j];
            EXPECT_LE(std::fabs(static_cast<float>(v)), std::fabs(scaled));
            EXPECT_LT(std::fabs(scaled - static_cast<float>(v)), 1.0f);
            // Counts negative taps that moved up when converted, such as -1.5 becoming -1. Without
            // at least one, the truncation checks above would say nothing about negative values.
            negatives += scaled < -1.0f && static_cast<float>(v) > scaled ? 1 : 0;
        }
    EXPECT_GT(negatives, 0);
    EXPECT_EQ(sincTable.taps16[0][7], 15564); // 0.95 * 16384 = 15564.8
    // The float delta is stored divided by 65536, so multiplying it by a 16-bit fraction gives
    // that share of the step. The 16-bit delta below is unscaled, the difference of two truncated
    // taps, so tap plus delta lands exactly on the next tap.
    EXPECT_FLOAT_EQ(sincTable.tapDeltas[100][6] * 65536.0f,
                    sincTable.taps[101][6] - sincTable.taps[100][6]);
    EXPECT_EQ(sincTable.tapDeltas16[100][6], sincTable.taps16[101][6] - sincTable.taps16[100][6]);
}

TEST_F(StaticTables, SincInterpolatesLowFrequenciesAtEveryPhase)
{
    // Tap j weighs frame p - 8 + j for a read at p - 1 + i / 256.
    struct Case
    {
        double cyclesPerFrame, tolerance;
    };
    for (int i = 0; i <= 256; i += 8)
    {
        double dc = 0;
        for (int j = 0; j < 16; ++j)
            dc += sincTable.taps[i][j];
        EXPECT_NEAR(dc, 1.0, 1e-6) << "phase " << i;

        for (auto c : {Case{0.01, 1e-6}, Case{0.05, 1e-6}, Case{0.1, 1e-6}, Case{0.2, 1e-4}})
        {
            // Four neighbouring positions put the sine at different phases under the kernel, so a
            // zero crossing at one of them cannot hide a gain error.
            for (double at = 100.0; at < 104.0; at += 1.0)
            {
                double sum = 0;
                for (int j = 0; j < 16; ++j)
                    sum +=
                        sincTable.taps[i][j] * std::sin(2 * pi * c.cyclesPerFrame * (at - 8 + j));
                // For at = 100 and i = 128 the read is at 99.5, midway between frames 99 and 100,
                // which taps 7 and 8 weigh.
                const double expected =
                    std::sin(2 * pi * c.cyclesPerFrame * (at - 1.0 + i / 256.0));
                EXPECT_NEAR(sum, expected, c.tolerance)
                    << "phase " << i << " freq " << c.cyclesPerFrame;
            }
        }
    }
}

TEST_F(StaticTables, DecibelTableAnchors)
{
    // Entry i is 10^((i - 384) / 20), one decibel per entry: 404 is +20 dB, or 10, and entry 0 is
    // -384 dB.
    EXPECT_EQ(dbTable[384], 1.0f);
    EXPECT_NEAR(dbTable[404], 10.0f, 1e-4f);
    EXPECT_NEAR(dbTable[364], 0.1f, 1e-7f);
    // Compared as a ratio, since an absolute tolerance would accept almost any tiny value here,
    // even zero.
    EXPECT_NEAR(dbTable[0] / 6.309573e-20f, 1.0f, 1e-4f);
    EXPECT_NEAR(dbTable[511] / 2238721.1f, 1.0f, 1e-4f);
    for (int i = 1; i < dbTableSize; ++i)
        ASSERT_GT(dbTable[i], dbTable[i - 1]) << i;
    // Asking again leaves the values as they are.
    const float before = dbTable[300];
    initializeDbTable();
    EXPECT_EQ(dbTable[300], before);
}

TEST_F(StaticTables, PowerOfTwoTableGivesPowersAcrossItsRange)
{
    const auto& t = sharedPowerOfTwoTable;
    ASSERT_TRUE(t.built.load());
    // Entry k is 2^(k - 15) up to k = 31; the entries checked after that are zero.
    EXPECT_EQ(t.coarse[15], 1.0f);
    EXPECT_EQ(t.coarse[0], 1.0f / 32768.0f);
    EXPECT_EQ(t.coarse[31], 65536.0f);
    for (int k = 32; k < 35; ++k)
        EXPECT_EQ(t.coarse[k], 0.0f);
    EXPECT_EQ(t.fine[0], 1.0f);
    EXPECT_EQ(t.fine[1000], 2.0f);

    // Readers form 2^x from the whole and the interpolated fractional part of x + 15.
    for (double x = -15.0; x < 17.0; x += 0.0937)
    {
        // For x = -1.25, v is 13.75: coarse[13] = 0.25 times fine[750], about 1.6818, gives
        // 0.4204. As x stays below 17, the whole part never reaches the zero entries.
        const double v = x + 15.0;
        const int whole = static_cast<int>(v);
        const double u = (v - whole) * 1000.0;
        const int j = static_cast<int>(u);
        const double f = t.fine[j] + (u - j) * (t.fine[std::min(j + 1, 1000)] - t.fine[j]);
        EXPECT_NEAR(t.coarse[whole] * f / std::exp2(x), 1.0, 1e-6) << x;
    }
}

TEST_F(StaticTables, EnvelopeTimeTablesSpanTheirTimes)
{
    for (const EnvelopeTimeTable* t : {&firstEnvelopeTimeTable, &secondEnvelopeTimeTable})
    {
        ASSERT_TRUE(t->built.load());
        // Values are minus the base-2 logarithm of a time, so the last is about -4.64 for 25 and
        // the first about 37.9. That is why they fall as the index rises.
        EXPECT_NEAR(std::exp2(-t->values[1023]), 25.0, 1e-4);
        EXPECT_NEAR(std::exp2(-t->values[0]) / 3.8e-12, 1.0, 0.05);
        for (int i = 1; i < EnvelopeTimeTable::size; ++i)
            ASSERT_LT(t->values[i], t->values[i - 1]) << i;
    }
    for (int i = 0; i < EnvelopeTimeTable::size; ++i)
        ASSERT_EQ(firstEnvelopeTimeTable.values[i], secondEnvelopeTimeTable.values[i]);
}

TEST_F(StaticTables, PitchTablesAreOctavesAndReciprocal)
{
    const auto& p = pitchTables;
    ASSERT_TRUE(p.built.load());
    EXPECT_EQ(p.pitch[256], 1.0f);
    // Twelve entries make an octave around entry 256, and the 1000 steps of the fine table span
    // one semitone, so its end meets pitch[257].
    EXPECT_NEAR(p.pitch[268], 2.0f, 1e-6f);
    EXPECT_NEAR(p.pitch[244], 0.5f, 1e-6f);
    EXPECT_NEAR(p.pitch[257], 1.0594631f, 1e-6f);
    EXPECT_NEAR(p.fineUp[1000], 1.0594631f, 1e-6f);
    EXPECT_EQ(p.fineUp[0], 1.0f);
    for (int i = 0; i < PitchTables::semitoneSize; ++i)
        ASSERT_NEAR(p.pitch[i] * p.pitchInverse[i], 1.0f, 1e-6f) << i;
    for (int j = 0; j < PitchTables::fineSize; ++j)
        ASSERT_NEAR(p.fineUp[j] * p.fineDown[j], 1.0f, 1e-6f) << j;
}

TEST_F(StaticTables, ConcurrentFirstFillsGiveOneCompleteTable)
{
    // New tables are needed here: the global ones are already filled by the setup, so they could
    // not show a race for the first fill.
    auto tables = std::make_unique<PitchTables[]>(4);
    auto envelopes = std::make_unique<EnvelopeTimeTable[]>(4);
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n)
        threads.emplace_back(
            [&]
            {
                // Every thread visits the tables in the same order, which makes them meet on the
                // same unfilled one.
                for (int t = 0; t < 4; ++t)
                {
                    tables[t].initialize();
                    envelopes[t].initialize();
                    // A set flag means a complete table.
                    EXPECT_EQ(tables[t].fineDown[1000], pitchTables.fineDown[1000]);
                    EXPECT_EQ(envelopes[t].values[1023], firstEnvelopeTimeTable.values[1023]);
                }
            });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(0, std::memcmp(tables[t].pitch, pitchTables.pitch, sizeof pitchTables.pitch));
}

TEST(EllipticBlepTables, OneTablePerWholeRate)
{
    const EllipticBlepTable& a = ellipticBlepTablesFor(48000.0);
    // The rate is cut to a whole number, not rounded: 48000.99 still shares the table of 48000.
    EXPECT_EQ(&ellipticBlepTablesFor(48000.4), &a);
    EXPECT_EQ(&ellipticBlepTablesFor(48000.99), &a);
    EXPECT_NE(&ellipticBlepTablesFor(48001.0), &a);
    EXPECT_NE(&ellipticBlepTablesFor(44100.0), &a);
    // Comes after other rates were added, so it also shows that a table keeps its address as more
    // are built.
    EXPECT_EQ(findEllipticBlepTables(48000.7), &a);
}

TEST(EllipticBlepTables, TermsFollowFromPolesAndRate)
{
    const double rate = 96000.0;
    const EllipticBlepTable& t = ellipticBlepTablesFor(rate);
    const double omega = 2 * pi / rate;
    EXPECT_EQ(t.stepCount, 127u);
    const std::complex<double> p1{-6297.997, 0.0}, p7{-351.83633, 20192.238};
    const std::complex<double> a7{755.2458, -310.34326}, b7{754.6037, -311.82755};
    EXPECT_NEAR(t.scaledPoles[1].real(), omega * p1.real(), 1e-6);
    EXPECT_NEAR(std::abs(std::complex<double>(t.scaledPoles[7]) - omega * p7), 0.0, 1e-6);
    EXPECT_NEAR(std::abs(std::complex<double>(t.directTerms[7]) - omega * b7), 0.0, 1e-5);
    // The scale factor cancels in this quotient, so it does not depend on the rate; the next one
    // divides by the scaled pole twice more and does.
    const std::complex<double> r7 = omega * a7 / (omega * p7);
    EXPECT_NEAR(std::abs(std::complex<double>(t.residuesOverPole[7]) - r7), 0.0, 1e-6);
    EXPECT_NEAR(
        std::abs(std::complex<double>(t.residuesOverPole3[7]) - r7 / (omega * p7) / (omega * p7)) /
            std::abs(r7 / (omega * p7) / (omega * p7)),
        0.0, 1e-5);

    for (int k = 0; k < EllipticBlepTable::poleCount; ++k)
    {
        EXPECT_EQ(t.partialSteps[0][k], std::complex<float>(1.0f, 0.0f));
        // Row i holds exp(pole * i / 127), so row 0 is 1 and row 127 is the decay over one whole
        // sample.
        const std::complex<double> whole = std::exp(std::complex<double>(t.scaledPoles[k]));
        EXPECT_NEAR(std::abs(std::complex<double>(t.partialSteps[127][k]) - whole), 0.0, 1e-6) << k;
        for (int i = 1; i <= 127; ++i) // every pole decays
            ASSERT_LT(std::abs(t.partialSteps[i][k]), std::abs(t.partialSteps[i - 1][k])) << k;
    }
}

TEST(EllipticBlepTables, RateChangePreparesWhatProcessorsAskFor)
{
    prepareRateTables(88200.0);
    for (double rate : {44100.0, 88200.0, 176400.0})
    {
        // The search must come before ellipticBlepTablesFor, which would supply a missing table
        // and hide that the preparation at half, same and double rate had skipped it.
        const EllipticBlepTable* t = findEllipticBlepTables(rate);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t, &ellipticBlepTablesFor(rate));
        EXPECT_NEAR(t->scaledPoles[0].real(), -20.0 * 2 * pi / rate, 1e-9);
    }
    // A rate nobody prepared is answered with the nearest table, without building one.
    const EllipticBlepTable* near = findEllipticBlepTables(176399.0 + 0.5);
    // 176399.5 is cut to 176399, one away from the prepared 176400.
    EXPECT_EQ(near, findEllipticBlepTables(176400.0));
}

TEST(EllipticBlepTables, HostileRatesGiveATable)
{
    // NaN and 1e300 have no integer value to convert to, and 0.5 is cut to zero.
    for (double rate : {0.0, -48000.0, std::nan(""), 1e300, -1e300, 0.5})
    {
        const EllipticBlepTable& t = ellipticBlepTablesFor(rate);
        EXPECT_EQ(t.stepCount, 127u);
    }
    EXPECT_EQ(&ellipticBlepTablesFor(0.0), &ellipticBlepTablesFor(std::nan("")));
}

TEST(EllipticBlepTables, ConcurrentRequestsAgree)
{
    std::vector<std::thread> threads;
    // One slot per thread and rate, so the threads write without a lock; the joins below make the
    // slots readable.
    std::vector<const EllipticBlepTable*> seen(8 * 20);
    for (int n = 0; n < 8; ++n)
        threads.emplace_back(
            [n, &seen]
            {
                for (int r = 0; r < 20; ++r)
                {
                    const double rate =
                        30000.0 + 7.0 * r; // every thread asks for the same 20 rates
                    // The offset is at most 0.7, so each thread's rate is cut to the same whole
                    // number.
                    const EllipticBlepTable& t = ellipticBlepTablesFor(rate + 0.1 * n);
                    seen[n * 20 + r] = &t;
                    EXPECT_NEAR(t.scaledPoles[0].real(), -20.0 * 2 * pi / rate, 1e-6);
                    EXPECT_NE(findEllipticBlepTables(rate), nullptr);
                }
            });
    for (auto& t : threads)
        t.join();
    // Thread 0's row is the reference: equal addresses mean that no rate got two tables.
    for (int n = 1; n < 8; ++n)
        for (int r = 0; r < 20; ++r)
            EXPECT_EQ(seen[n * 20 + r], seen[r]);
}
} // namespace static_tables_test
