/*
 * Builds the four pickup response splines at compile time and maps each note to one of them. Each
 * table's grid values first yield second derivatives, then both are packed by interval, and a
 * PickupSpline ties the arrays together through spans and a pointer. Those views own nothing; they
 * stay valid because the arrays are namespace-scope constants. The lookup functions return
 * references to the same constants, so callers may keep the address.
 */
#include "pickup/PickupSpline.h"

#include "pickup/PickupResponseTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace varnolo
{

namespace
{

// Second derivatives of the natural cubic spline through equally spaced values (Thomas
// algorithm on the tridiagonal system), evaluated at compile time.
template <std::size_t N>
constexpr std::array<double, N> naturalSecondDerivs(const std::array<double, N>& v, double step)
{
    std::array<double, N> m{};
    std::array<double, N> c{};
    std::array<double, N> r{};
    // The end entries of m stay zero, which is the natural boundary condition. Each inner row
    // reads m[i-1] + 4 m[i] + m[i+1] = rhs.
    for (std::size_t i = 1; i + 1 < N; ++i)
    {
        const double rhs = 6.0 * (v[i + 1] - 2.0 * v[i] + v[i - 1]) / (step * step);
        // With c[0] = 0 the first row needs no special case: denom is 4, then 3.75, and it stays
        // above 3.7, so no pivoting is needed.
        const double denom = 4.0 - c[i - 1];
        c[i] = 1.0 / denom;
        r[i] = (rhs - r[i - 1]) / denom;
    }
    // Runs backwards since m[i] depends on m[i + 1]. N must be at least 2, or N - 2 wraps around.
    for (std::size_t i = N - 2; i > 0; --i)
        m[i] = r[i] - c[i] * m[i + 1];
    return m;
}

// values and second derivatives, interval by interval (see PickupSpline::intervals).
template <std::size_t N>
constexpr std::array<double, 4 * (N - 1)> byInterval(const std::array<double, N>& v,
                                                     const std::array<double, N>& m)
{
    std::array<double, 4 * (N - 1)> out{};
    for (std::size_t k = 0; k + 1 < N; ++k)
    {
        // Inner grid points are stored twice, as the right end of one interval and the left end of
        // the next.
        out[4 * k] = v[k];
        out[4 * k + 1] = v[k + 1];
        out[4 * k + 2] = m[k];
        out[4 * k + 3] = m[k + 1];
    }
    return out;
}

namespace t = pickup_tables;

constexpr auto kASecond = naturalSecondDerivs(t::kAValues, t::kAStep);
constexpr auto kBSecond = naturalSecondDerivs(t::kBValues, t::kBStep);
constexpr auto kCSecond = naturalSecondDerivs(t::kCValues, t::kCStep);
constexpr auto kDSecond = naturalSecondDerivs(t::kDValues, t::kDStep);

// Four doubles take 32 bytes, so with this alignment every interval's group starts on a 32-byte
// boundary.
alignas(32) constexpr auto kAIntervals = byInterval(t::kAValues, kASecond);
alignas(32) constexpr auto kBIntervals = byInterval(t::kBValues, kBSecond);
alignas(32) constexpr auto kCIntervals = byInterval(t::kCValues, kCSecond);
alignas(32) constexpr auto kDIntervals = byInterval(t::kDValues, kDSecond);

constexpr PickupSpline kTableA{t::kAValues, kASecond, t::kAOrigin, t::kAStep, kAIntervals.data()};
constexpr PickupSpline kTableB{t::kBValues, kBSecond, t::kBOrigin, t::kBStep, kBIntervals.data()};
constexpr PickupSpline kTableC{t::kCValues, kCSecond, t::kCOrigin, t::kCStep, kCIntervals.data()};
constexpr PickupSpline kTableD{t::kDValues, kDSecond, t::kDOrigin, t::kDStep, kDIntervals.data()};

} // namespace

const PickupSpline& pickupTable(uint8_t note)
{
    if (note <= 46)
        return kTableD;
    // The step from table C to B after note 52 coincides with the polarity change in
    // Pickup::start(); move both together.
    if (note <= 52)
        return kTableC;
    if (note <= 74)
        return kTableB;
    return kTableA;
}

const PickupSpline& pickupTableA()
{
    return kTableA;
}
const PickupSpline& pickupTableB()
{
    return kTableB;
}
const PickupSpline& pickupTableC()
{
    return kTableC;
}
const PickupSpline& pickupTableD()
{
    return kTableD;
}

} // namespace varnolo
