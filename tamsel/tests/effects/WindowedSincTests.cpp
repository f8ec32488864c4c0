// Windowed-sinc tables: their shape at the centre and the ends, and what they do as an
// interpolation kernel, measured on signals.
#include "tamsel/dsp/WindowedSinc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using sfz::FixedWindowedSinc;

namespace
{
constexpr int allPoints[] = {8, 12, 16, 24, 36, 48, 60, 72};

/// The kernel at `distance` sample periods from the centre, read from the table with linear
/// interpolation between entries (0 outside −N/2..N/2).
double kernel(const FixedWindowedSinc& table, double distance)
{
    const double n = table.points();
    const double position = (distance + n / 2.0) * (FixedWindowedSinc::tableSize - 1) / n;
    if (position < 0.0 || position > FixedWindowedSinc::tableSize - 1)
        return 0.0;
    const auto j = static_cast<std::size_t>(position);
    const double fraction = position - static_cast<double>(j);
    const float* data = table.data();
    return data[j] + fraction * (data[j + 1] - data[j]);
}

/// A signal interpolated at `time` from its samples at whole periods.
template <class Signal>
double interpolate(const FixedWindowedSinc& table, Signal signal, double time)
{
    const int half = table.points() / 2;
    const auto base = static_cast<long>(std::floor(time));
    double sum = 0.0;
    for (long k = base - half; k <= base + half + 1; ++k)
        sum += signal(k) * kernel(table, time - static_cast<double>(k));
    return sum;
}
} // namespace

TEST(WindowedSinc, CentreIsOneEndsAreZeroAndExtrasRepeatTheLastValue)
{
    for (int points : allPoints)
    {
        SCOPED_TRACE(points);
        const FixedWindowedSinc* table = FixedWindowedSinc::forPoints(points);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table, FixedWindowedSinc::forPoints(points)); // built once
        const float* data = table->data();
        EXPECT_NEAR(data[32767], 1.0f, 1e-6f);
        EXPECT_NEAR(data[32768], 1.0f, 1e-6f);
        EXPECT_NEAR(data[0], 0.0f, 1e-6f);
        EXPECT_NEAR(data[65535], 0.0f, 1e-6f);
        for (std::size_t k = 0; k < FixedWindowedSinc::extraFilled; ++k)
            EXPECT_EQ(data[65536 + k], data[65535]);
        EXPECT_EQ(table->beta(), FixedWindowedSinc::betaFor(points));
    }
    EXPECT_EQ(FixedWindowedSinc::forPoints(10), nullptr);
    EXPECT_EQ(FixedWindowedSinc::betaFor(8), 6.0);
    EXPECT_EQ(FixedWindowedSinc::betaFor(72), 10.0);
}

TEST(WindowedSinc, InterleavedCopyGivesEveryValueAndItsSuccessor)
{
    for (int points : allPoints)
    {
        SCOPED_TRACE(points);
        const FixedWindowedSinc& table = *FixedWindowedSinc::forPoints(points);
        if (FixedWindowedSinc::tableSize % static_cast<std::size_t>(points) != 0)
        {
            EXPECT_EQ(table.interleaved(), nullptr);
            continue;
        }
        ASSERT_NE(table.interleaved(), nullptr);
        const float* data = table.data();
        std::size_t wrong = 0;
        for (std::size_t i = 0; i <= FixedWindowedSinc::tableSize; ++i)
        {
            float value = 0.0f, next = 0.0f;
            table.valuePair(i, value, next);
            wrong += value != data[i] || next != data[i + 1];
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(WindowedSinc, InterpolatesConstantsAndLowSinesBetweenSamples)
{
    for (int points : allPoints)
    {
        SCOPED_TRACE(points);
        const FixedWindowedSinc& table = *FixedWindowedSinc::forPoints(points);
        // Whole sample positions return the samples themselves (the kernel's zero crossings).
        auto ramp = [](long k) { return 0.25 * static_cast<double>(k); };
        EXPECT_NEAR(interpolate(table, ramp, 7.0), 1.75, 1e-4);

        double worstDc = 0.0;
        double worstSine = 0.0;
        for (double fraction = 0.05; fraction < 1.0; fraction += 0.1)
        {
            const double time = 100.0 + fraction;
            worstDc = std::max(worstDc, std::abs(interpolate(
                                                     table, [](long) { return 1.0; }, time) -
                                                 1.0));
            // A sine at a tenth of the sample rate.
            auto sine = [](long k) { return std::sin(2.0 * std::numbers::pi * 0.1 * k); };
            worstSine =
                std::max(worstSine, std::abs(interpolate(table, sine, time) -
                                             std::sin(2.0 * std::numbers::pi * 0.1 * time)));
        }
        // Longer kernels are more accurate (measured: about 3e-4 at 8 points, 3e-6 at 72).
        const double bound = points <= 24 ? 1e-3 : 1e-4;
        EXPECT_LT(worstDc, bound);
        EXPECT_LT(worstSine, bound);
    }
}
