// Pickup response tables, the pickup stage and the per-note level.

#include "pickup/Pickup.h"
#include "pickup/PickupSpline.h"
#include "voice/ReedParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace varnolo
{
namespace
{

// Tests the pickup from the inside out: first the response curves as data and as splines, then the
// stage that sends a displacement through a curve and a high-pass, and last the level derived for
// a note and velocity. One list of expected values describes the four curves, and the spline tests
// on their shape walk through it, while the later tests reach a curve through the key number. The
// stage remembers earlier samples, so every gain measurement starts a new one.
struct TableSpec
{
    const char* name;
    // A reference to the shared table, so the checks run on the very object that the voices use
    // and the table must outlive this entry.
    const PickupSpline& table;
    // The point count and the origin fix the range together with the 0.025 step: 241 points from
    // -3 end at -3 + 240 * 0.025 = 3, and 361 points from -4.5 end at 4.5.
    std::size_t points;
    double origin;
    double peakX, peakY;
    std::vector<std::pair<double, double>> fixed; // (displacement, response)
};

const std::vector<TableSpec>& tableSpecs()
{
    // Built on the first call and shared by every test after that.
    static const std::vector<TableSpec> specs = {
        {"A",
         pickupTableA(),
         241,
         -3.0,
         1.050,
         1.4295,
         {{-3.0, -0.0128},
          {-2.0, 0.0666},
          {-1.0, 0.2133},
          {-0.5, 0.3593},
          {-0.085, 0.6135},
          {0.0, 0.6973},
          {0.5, 1.2259},
          {1.0, 1.4287},
          {1.5, 1.2952},
          {2.0, 0.7910},
          {3.0, 0.2335}}},
        {"B",
         pickupTableB(),
         241,
         -3.0,
         0.625,
         1.0000,
         {{-3.0, 0.0000},
          {-2.0, 0.0800},
          {-1.0, 0.2223},
          {-0.5, 0.3561},
          {-0.085, 0.5685},
          {0.0, 0.6321},
          {0.5, 0.9751},
          {1.0, 0.8373},
          {1.5, 0.4722},
          {2.0, 0.2842},
          {3.0, 0.1105}}},
        {"C",
         pickupTableC(),
         361,
         -4.5,
         0.900,
         1.0973,
         {{-4.5, -0.0724},
          {-3.0, 0.0023},
          {-2.0, 0.0830},
          {-1.0, 0.2280},
          {-0.5, 0.3657},
          {-0.085, 0.5843},
          {0.0, 0.6498},
          {0.5, 1.0182},
          {1.0, 1.0926},
          {1.5, 0.8841},
          {2.0, 0.4999},
          {3.0, 0.1894},
          {4.5, 0.0232}}},
        {"D",
         pickupTableD(),
         361,
         -4.5,
         0.900,
         0.9927,
         {{-4.5, -0.0647},
          {-3.0, 0.0123},
          {-2.0, 0.0961},
          {-1.0, 0.2407},
          {-0.5, 0.3723},
          {-0.085, 0.5678},
          {0.0, 0.6226},
          {0.5, 0.9239},
          {1.0, 0.9884},
          {1.5, 0.8143},
          {2.0, 0.4947},
          {3.0, 0.2023},
          {4.5, 0.0349}}},
    };
    return specs;
}

TEST(PickupSpline, TablesPassTheirFixedPointsAndPeakOnce)
{
    for (const TableSpec& spec : tableSpecs())
    {
        SCOPED_TRACE(spec.name);
        const PickupSpline& t = spec.table;
        // These size checks are assertions because the loops below index the arrays and must not
        // go on with a wrong length.
        ASSERT_EQ(t.values.size(), spec.points);
        ASSERT_EQ(t.secondDerivs.size(), spec.points);
        EXPECT_EQ(t.origin, spec.origin);
        EXPECT_EQ(t.step, 0.025);

        // Most of these points lie on the grid, but -0.085 falls between two grid points (index
        // 116.6 in a table starting at -3), so it checks the interpolation as well as the stored
        // values.
        for (auto [x, y] : spec.fixed)
            EXPECT_NEAR(t.eval(x), y, 1e-4) << "x = " << x;

        // The grid's largest value sits on the stated peak.
        std::size_t top = 0;
        for (std::size_t i = 1; i < t.values.size(); ++i)
            if (t.values[i] > t.values[top])
                top = i;
        EXPECT_NEAR(t.origin + double(top) * t.step, spec.peakX, 1e-9);
        EXPECT_NEAR(t.values[top], spec.peakY, 1e-4);

        // Finely sampled, the spline rises to one peak at that place and falls after it.
        constexpr int fine = 20;
        // Each grid interval is cut into 20 parts, so 241 points give 4800 steps of 0.00125.
        const int samples = int(spec.points - 1) * fine;
        double prev = t.eval(t.origin);
        double best = prev, bestX = t.origin;
        bool falling = false;
        for (int i = 1; i <= samples; ++i)
        {
            const double x = t.origin + i * t.step / fine;
            const double y = t.eval(x);
            if (y > best)
            {
                best = y;
                bestX = x;
            }
            // The first drop marks the curve as falling for good, and any later rise then fails
            // the test. Equal neighbours are accepted on both sides of the peak.
            if (y < prev)
            {
                falling = true;
            }
            else
            {
                ASSERT_FALSE(falling && y > prev) << "second rise at x = " << x;
            }
            prev = y;
        }
        // The spline's true maximum may lie between grid points, so it may be up to half a step,
        // 0.0125, away from the stated grid peak.
        EXPECT_NEAR(bestX, spec.peakX, t.step / 2.0);
        EXPECT_NEAR(best, spec.peakY, 1e-4);
    }
}

TEST(PickupSpline, IsANaturalCubicSplineThroughTheGrid)
{
    for (const TableSpec& spec : tableSpecs())
    {
        SCOPED_TRACE(spec.name);
        const PickupSpline& t = spec.table;
        const std::size_t n = t.values.size();
        // Zero curvature at both ends is what makes the spline a natural one; it supplies the two
        // conditions that the interior equations leave open.
        EXPECT_EQ(t.secondDerivs[0], 0.0);
        EXPECT_EQ(t.secondDerivs[n - 1], 0.0);
        for (std::size_t i = 1; i + 1 < n; ++i)
        {
            // On an even grid, a slope that is continuous at each inner point requires M[i-1] + 4
            // M[i] + M[i+1] to equal six times the second difference over the squared step.
            // Changing a value therefore means solving all second derivatives again.
            const double lhs =
                t.secondDerivs[i - 1] + 4.0 * t.secondDerivs[i] + t.secondDerivs[i + 1];
            const double rhs =
                6.0 * (t.values[i + 1] - 2.0 * t.values[i] + t.values[i - 1]) / (t.step * t.step);
            ASSERT_NEAR(lhs, rhs, 1e-9) << i;
            ASSERT_NEAR(t.eval(t.origin + double(i) * t.step), t.values[i], 1e-12) << i;
        }
    }
}

TEST(PickupSpline, EndValuesHoldOutsideTheRange)
{
    for (const TableSpec& spec : tableSpecs())
    {
        SCOPED_TRACE(spec.name);
        const PickupSpline& t = spec.table;
        EXPECT_EQ(t.eval(t.origin - 1.0), t.values.front());
        EXPECT_EQ(t.eval(-1e300), t.values.front());
        // The ranges are symmetric around zero, so -origin is the upper end and this point lies
        // 0.3 beyond it.
        EXPECT_EQ(t.eval(-t.origin + 0.3), t.values.back());
        // Infinity and NaN have no valid grid index, so eval has to settle them before converting
        // a position to an integer. Infinity gives the end value, while NaN must come out as NaN.
        EXPECT_EQ(t.eval(std::numeric_limits<double>::infinity()), t.values.back());
        EXPECT_TRUE(std::isnan(t.eval(std::numeric_limits<double>::quiet_NaN())));
    }
}

TEST(PickupSpline, TableByKeyRange)
{
    struct Case
    {
        uint8_t note;
        const PickupSpline* table;
    };
    // The notes sit on both sides of each change, 46/47, 52/53 and 74/75, and at the two ends of
    // the note range.
    const Case cases[] = {
        {0, &pickupTableD()},  {46, &pickupTableD()}, {47, &pickupTableC()}, {52, &pickupTableC()},
        {53, &pickupTableB()}, {74, &pickupTableB()}, {75, &pickupTableA()}, {127, &pickupTableA()},
    };
    // Addresses are compared, so an equal copy of a table would not pass.
    for (const Case& c : cases)
        EXPECT_EQ(&pickupTable(c.note), c.table) << int(c.note);
}

TEST(Pickup, RestIsSilentAndAConstantDisplacementDecays)
{
    Pickup p = Pickup::start(60, 44100.0, 1.11);
    // Exact zeros from the very first sample mean that a resting reed causes no start-up transient
    // in the high-pass.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p.process(0.0), 0.0);

    const double first = p.process(0.2);
    EXPECT_NE(first, 0.0);
    double last = first;
    for (int i = 0; i < 441; ++i) // 10 ms, about 55 time constants of the high-pass
        last = p.process(0.2);
    EXPECT_LT(std::abs(last), 1e-9 * std::abs(first));
}

TEST(Pickup, PolarityFlipsBetweenNotes52And53)
{
    // The high-pass inverts: a step up in the response gives a negative first output.
    Pickup low = Pickup::start(52, 44100.0, 1.98);
    // The two notes also differ in table and scale, so just the sign of the first output is
    // compared.
    Pickup high = Pickup::start(53, 44100.0, 1.16);
    EXPECT_LT(low.process(0.05), 0.0);
    EXPECT_GT(high.process(0.05), 0.0);
}

TEST(Pickup, HighPassCornerAt880Hz)
{
    // Small displacements see the slope of the response at rest and the high-pass alone.
    constexpr double fs = 96000.0;
    const PickupSpline& t = pickupTable(60);
    const double amp = 1e-5;
    const double slope =
        (t.eval(kPickupRestPosition + 1e-6) - t.eval(kPickupRestPosition - 1e-6)) / 2e-6;
    // Dividing by the input amplitude, the slope at rest and the output gain leaves the high-pass
    // response alone. The scale of 1.0 keeps the displacement as given, and the first half of the
    // run is discarded as settling.
    auto gainAt = [&](double f)
    {
        Pickup p = Pickup::start(60, fs, 1.0);
        double peak = 0.0;
        for (int n = 0; n < 20000; ++n)
        {
            const double y = p.process(amp * std::sin(2.0 * std::numbers::pi * f * n / fs));
            if (n > 10000)
                peak = std::max(peak, std::abs(y));
        }
        return peak / (amp * slope * Pickup::kOutputGain);
    };
    // A first-order high-pass at r times its corner has the gain r / sqrt(1 + r^2): 0.707 at the
    // corner, 0.995 ten times above it and 0.0995 ten times below it.
    EXPECT_NEAR(gainAt(880.5), std::sqrt(0.5), 0.005);
    EXPECT_NEAR(gainAt(8805.0), 1.0 / std::sqrt(1.01), 0.01);
    EXPECT_NEAR(gainAt(88.05), 0.1 / std::sqrt(1.01), 0.002);
}

TEST(Pickup, LevelAnalysisOfASmallSineIsTheLinearGain)
{
    const PickupSpline& t = pickupTable(60);
    const double slope =
        (t.eval(kPickupRestPosition + 1e-6) - t.eval(kPickupRestPosition - 1e-6)) / 2e-6;
    const double a = 1e-5, f = 300.0, corner = 880.5;
    // The level is a peak amplitude without the stage's output gain. At 300 Hz the high-pass
    // factor is 300 / 930.2, about 0.32.
    EXPECT_NEAR(pickupLevel(60, a, f, corner), slope * a * f / std::hypot(f, corner),
                1e-4 * slope * a);
    // A swing across the whole curve, beyond both ends of the table, stays finite.
    EXPECT_TRUE(std::isfinite(pickupLevel(90, 5.0, 1500.0, corner)));
}

TEST(Pickup, Note60LevelIsFixedAtEveryVelocity)
{
    const double expected = std::pow(10.0, -29.55 / 20.0);
    EXPECT_NEAR(expected, 0.0333043, 1e-7);
    // Velocity 0 is included on purpose: there is no swing to analyse, yet the same level must
    // come back.
    for (double v : {0.0, 0.1, 0.5, 0.8, 1.0})
        EXPECT_NEAR(noteLevel(60, v), expected, 1e-9) << v;
}

TEST(Pickup, LevelsAreFiniteAcrossTheKeyboard)
{
    // An int counter covers the keys 33 to 96 and is narrowed just for the call.
    for (int note = 33; note <= 96; ++note)
    {
        for (double v : {0.0, 0.5, 1.0})
        {
            const double level = noteLevel(uint8_t(note), v);
            ASSERT_TRUE(std::isfinite(level)) << note << " " << v;
            // The level must stay above zero even at velocity 0; silence there has to come from
            // the signal, not from the level.
            ASSERT_GT(level, 0.0) << note << " " << v;
        }
    }
}

} // namespace
} // namespace varnolo
