/*
 * Fills one shared set of Kaiser-windowed sinc taps, as floats and as 16-bit integers, with the
 * differences between neighbouring phases for interpolating. The first initialize() call does the
 * work under a lock; later calls return on the flag alone.
 */
#include "dsp/SincTable.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace klvn::dsp
{
SampleSincTable sincTable;

// Approximates the modified Bessel function I0, even in x, with one polynomial below 3.75 and a
// scaled exponential above.
double besselI0Polynomial(double x) noexcept
{
    const double ax = std::fabs(x);
    if (ax < 3.75)
    {
        double t = ax / 3.75;
        t *= t;
        return 1.0 +
               t * (3.5156229 +
                    t * (3.0899424 +
                         t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / ax;
    const double p =
        0.39894228 +
        t * (0.01328592 +
             t * (0.00225319 +
                  t * (-0.00157565 +
                       t * (0.00916281 +
                            t * (-0.02057706 +
                                 t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return std::exp(ax) / std::sqrt(ax) * p;
}

void SampleSincTable::initialize()
{
    if (built.load(std::memory_order_acquire))
        return;
    static std::mutex fillMutex;
    const std::lock_guard lock{fillMutex};
    // Another thread may have filled the tables while this one waited; the mutex already orders
    // this read.
    if (built.load(std::memory_order_relaxed))
        return;

    constexpr double pi = std::numbers::pi;
    const double cutoff = static_cast<double>(0.95f);
    const double windowNorm = besselI0Polynomial(5.0 * pi);
    // Runs one row past the last phase, because the delta loop reads row i + 1.
    for (int i = 0; i <= phases; ++i)
    {
        for (int j = 0; j < tapCount; ++j)
        {
            const double x = 7.0 - j + i / 256.0;
            // Keeps the square root's argument from going negative.
            const double u = std::clamp(x / 8.0, -1.0, 1.0);
            const double window =
                besselI0Polynomial(5.0 * pi * std::sqrt(1.0 - u * u)) / windowNorm;
            const double y = cutoff * x;
            const double sinc = y == 0.0 ? 1.0 : std::sin(pi * y) / (pi * y);
            taps[i][j] = static_cast<float>(cutoff * sinc * window);
            // Truncates towards zero: the centre tap at phase 0, 0.95, becomes 15564.
            taps16[i][j] = static_cast<std::int16_t>(taps[i][j] * 16384.0f);
        }
    }
    for (int i = 0; i < phases; ++i)
    {
        for (int j = 0; j < tapCount; ++j)
        {
            // Scaled per 1/65536 of a phase, so a remainder of 32768 lands halfway to the next
            // row.
            tapDeltas[i][j] = (taps[i + 1][j] - taps[i][j]) * (1.0f / 65536.0f);
            tapDeltas16[i][j] = static_cast<std::int16_t>(taps16[i + 1][j] - taps16[i][j]);
            rows16[2 * i].taps[j] = taps16[i][j];
            rows16[2 * i].deltas[j] = tapDeltas16[i][j];
            rows16[2 * i + 1].taps[j] = taps16[i + 1][j];
            rows16[2 * i + 1].deltas[j] = tapDeltas16[i][j];
        }
    }
    // Set last, so a thread that sees it also sees full tables.
    built.store(true, std::memory_order_release);
}
} // namespace klvn::dsp
