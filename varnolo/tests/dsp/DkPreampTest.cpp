/*
 * Drives the DkPreamp circuit model sample by sample and compares its output, node and port
 * voltages and device currents with known figures or with a second preamp. The usual sequence is
 * to construct for a rate, call setLdr, then process; dcOperatingPoint gives the rest state for a
 * resistance without changing the preamp. Checks of circuit behaviour allow a tolerance, while
 * checks of a reset ask for exact equality.
 */
#include "dk_preamp_legacy/DkPreamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

namespace varnolo
{
namespace
{

// Copying a preamp copies plain bytes: a member that owns heap memory, such as a vector, would
// stop the build here.
static_assert(std::is_trivially_copyable_v<DkPreamp>);

// Small-signal gain at `freq` for an LDR resistance, measured by correlating 200 periods after the
// start-up transient.
double gainAt(double fs, double ldr, double freq)
{
    constexpr double amplitude = 1e-3;
    DkPreamp preamp(fs);
    preamp.setLdr(ldr);
    const int skip = static_cast<int>(0.1 * fs);
    // At 96 kHz and 1 kHz this is 96 * 200 = 19200 samples, whole periods, over which a constant
    // offset sums to zero.
    const int n = static_cast<int>(fs / freq) * 200;
    const double w = 2.0 * std::numbers::pi * freq / fs;
    double s = 0.0, c = 0.0;
    for (int i = 0; i < skip + n; ++i)
    {
        const double y = preamp.process(amplitude * std::sin(w * i));
        if (i >= skip)
        {
            s += y * std::sin(w * i);
            c += y * std::cos(w * i);
        }
    }
    // Taking the sine and cosine sums together makes the result independent of the phase shift;
    // sin squared averages 1/2, hence the factor 2 over n.
    return 2.0 * std::hypot(s, c) / n / amplitude;
}

TEST(DkPreamp, OperatingPointAtConstruction)
{
    const DkPreamp preamp(88200.0);
    const auto& v = preamp.getNodeV();
    const double expected[DkPreamp::kNodes] = {2.65, 2.09, 4.27, 3.60, 2.71, 8.56, 0.0, 0.0, 0.0};
    for (int n = 0; n < DkPreamp::kNodes; ++n)
        EXPECT_NEAR(v[n], expected[n], 0.01) << "node " << n;
    // Port 0 lies between nodes 0 and 1 (2.65 - 2.09 = 0.56) and port 1 between nodes 2 and 3
    // (4.27 - 3.60 = 0.67).
    EXPECT_NEAR(preamp.getPortV()[0], 0.561, 0.001);
    EXPECT_NEAR(preamp.getPortV()[1], 0.670, 0.001);
    EXPECT_NEAR(preamp.getDevI()[0], 63e-6, 1e-6);
    EXPECT_NEAR(preamp.getDevI()[2], 3.3e-3, 0.02e-3);
    // The port voltages and the node voltages agree.
    EXPECT_NEAR(preamp.getPortV()[0], v[0] - v[1], 1e-12);
    EXPECT_NEAR(preamp.getPortV()[1], v[2] - v[3], 1e-12);
    EXPECT_EQ(preamp.getLdrR(), 1e6);
    EXPECT_EQ(preamp.getLdrG(), 1e-6);

    // With the capacitors open nothing drives the output side, whatever the LDR.
    DkPreamp::OperatingPoint lit;
    ASSERT_TRUE(preamp.dcOperatingPoint(3000.0, lit));
    for (int n = 0; n < DkPreamp::kNodes; ++n)
        EXPECT_NEAR(lit.nodeV[n], v[n], 1e-9);
}

TEST(DkPreamp, ZeroInputStaysAtRest)
{
    // The Newton tolerance of 1e-9 V on the junctions leaves an idle floor in the 1e-7 V range; a
    // wrong operating point or input-branch history would show as millivolts.
    for (double fs : {88200.0, 96000.0})
        for (double ldr : {1e6, 1e4})
        {
            DkPreamp preamp(fs);
            preamp.setLdr(ldr);
            const auto rest = preamp.getNodeV();
            double worst = 0.0;
            for (int i = 0; i < static_cast<int>(fs); ++i)
                worst = std::max(worst, std::fabs(preamp.process(0.0)));
            EXPECT_LT(worst, 1e-6) << fs << " Hz, LDR " << ldr;
            for (int n = 0; n < DkPreamp::kNodes; ++n)
                EXPECT_NEAR(preamp.getNodeV()[n], rest[n], 1e-6);
        }
}

TEST(DkPreamp, GainRisesAsTheLdrResistanceFalls)
{
    // Gains at 1 kHz relative to a dark LDR (1 MOhm).
    struct Case
    {
        double ldr, ratio;
    };
    const double fs = 96000.0;
    const double dark = gainAt(fs, 1e6, 1000.0);
    EXPECT_GT(dark, 0.5);
    double previous = dark;
    // Resistances must fall from case to case, because each gain is also compared with the one
    // before; the 5% band around 2.98 is 2.83 to 3.13.
    for (const Case& c : {Case{1e5, 1.18}, Case{1e4, 2.98}, Case{3e3, 7.7}})
    {
        const double g = gainAt(fs, c.ldr, 1000.0);
        EXPECT_NEAR(g / dark, c.ratio, 0.05 * c.ratio) << "LDR " << c.ldr;
        EXPECT_GT(g, previous);
        previous = g;
    }
    // The gain does not depend on the model rate.
    EXPECT_NEAR(gainAt(88200.0, 1e4, 1000.0), gainAt(fs, 1e4, 1000.0), 0.01);
}

TEST(DkPreamp, NonFiniteInputResetsToTheOperatingPointAndYieldsZero)
{
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
    {
        DkPreamp preamp(88200.0);
        preamp.setLdr(20000.0);
        // Moves the state away from rest, so that a skipped reset would show in the node voltages.
        for (int i = 0; i < 500; ++i)
            preamp.process(0.05 * std::sin(0.07 * i));
        EXPECT_EQ(preamp.process(bad), 0.0);

        DkPreamp::OperatingPoint rest;
        ASSERT_TRUE(preamp.dcOperatingPoint(20000.0, rest));
        for (int n = 0; n < DkPreamp::kNodes; ++n)
            EXPECT_EQ(preamp.getNodeV()[n], rest.nodeV[n]);
        EXPECT_EQ(preamp.getLdrR(), 20000.0);

        // It continues from rest exactly like a freshly reset preamp.
        DkPreamp reference(88200.0);
        // reset comes after setLdr so that the reference rests at 20 kOhm, not at the 1 MOhm it
        // was constructed with.
        reference.setLdr(20000.0);
        reference.reset();
        for (int i = 0; i < 200; ++i)
        {
            const double x = 0.05 * std::sin(0.07 * i);
            ASSERT_EQ(preamp.process(x), reference.process(x));
        }
    }
}

// A resistance of 0 has no finite conductance, and NaN has none either. Each sample then yields
// exactly zero despite the 0.1 input, and the nodes stay where construction put them.
TEST(DkPreamp, ZeroOrNonNumericLdrIsSilencedAtRest)
{
    const DkPreamp fresh(96000.0);
    for (double ldr : {0.0, std::numeric_limits<double>::quiet_NaN()})
    {
        DkPreamp preamp(96000.0);
        preamp.setLdr(ldr);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(preamp.process(0.1), 0.0);
        for (int n = 0; n < DkPreamp::kNodes; ++n)
            EXPECT_EQ(preamp.getNodeV()[n], fresh.getNodeV()[n]);
    }
}

TEST(DkPreamp, ResetReturnsToRestFromAnyState)
{
    DkPreamp preamp(96000.0);
    const DkPreamp fresh = preamp;
    for (int i = 0; i < 2000; ++i)
        preamp.process(0.3 * std::sin(0.05 * i));
    preamp.reset();
    for (int n = 0; n < DkPreamp::kNodes; ++n)
        EXPECT_EQ(preamp.getNodeV()[n], fresh.getNodeV()[n]);
    EXPECT_EQ(preamp.getPortV(), fresh.getPortV());
    EXPECT_EQ(preamp.getDevI(), fresh.getDevI());
}

TEST(DkPreamp, GaussJordanInverse)
{
    // The eight off-diagonal entries of a row sum to at most 8 in magnitude against a diagonal of
    // at least 9, so the matrix is invertible before its first entry is cleared.
    DkPreamp::Matrix9 a{};
    for (int r = 0; r < DkPreamp::kNodes; ++r)
        for (int c = 0; c < DkPreamp::kNodes; ++c)
            a[r][c] = (r == c ? 10.0 : 0.0) + std::sin(1.0 + r * 3.0 + c * 7.0);
    a[0][0] = 0.0; // forces a row swap at the first column
    DkPreamp::Matrix9 inv{};
    ASSERT_TRUE(DkPreamp::gaussJordanInverse(a, inv));
    for (int r = 0; r < DkPreamp::kNodes; ++r)
        for (int c = 0; c < DkPreamp::kNodes; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < DkPreamp::kNodes; ++k)
                sum += a[r][k] * inv[k][c];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-12);
        }

    // An empty column leaves no pivot at that step, and the return value is what reports it.
    DkPreamp::Matrix9 singular = a;
    for (auto& row : singular)
        row[5] = 0.0;
    EXPECT_FALSE(DkPreamp::gaussJordanInverse(singular, inv));
    EXPECT_FALSE(DkPreamp::gaussJordanInverse(DkPreamp::Matrix9{}, inv));
}

} // namespace
} // namespace varnolo
