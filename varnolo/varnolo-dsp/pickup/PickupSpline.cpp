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
constexpr std::array<double, N> natural_second_derivs(const std::array<double, N>& v, double step)
{
    std::array<double, N> m{};
    std::array<double, N> c{};
    std::array<double, N> r{};
    for (std::size_t i = 1; i + 1 < N; ++i)
    {
        const double rhs = 6.0 * (v[i + 1] - 2.0 * v[i] + v[i - 1]) / (step * step);
        const double denom = 4.0 - c[i - 1];
        c[i] = 1.0 / denom;
        r[i] = (rhs - r[i - 1]) / denom;
    }
    for (std::size_t i = N - 2; i > 0; --i)
        m[i] = r[i] - c[i] * m[i + 1];
    return m;
}

// values and second derivatives, interval by interval (see PickupSpline::intervals).
template <std::size_t N>
constexpr std::array<double, 4 * (N - 1)> by_interval(const std::array<double, N>& v, const std::array<double, N>& m)
{
    std::array<double, 4 * (N - 1)> out{};
    for (std::size_t k = 0; k + 1 < N; ++k)
    {
        out[4 * k] = v[k];
        out[4 * k + 1] = v[k + 1];
        out[4 * k + 2] = m[k];
        out[4 * k + 3] = m[k + 1];
    }
    return out;
}

namespace t = pickup_tables;

constexpr auto kASecond = natural_second_derivs(t::kAValues, t::kAStep);
constexpr auto kBSecond = natural_second_derivs(t::kBValues, t::kBStep);
constexpr auto kCSecond = natural_second_derivs(t::kCValues, t::kCStep);
constexpr auto kDSecond = natural_second_derivs(t::kDValues, t::kDStep);

alignas(32) constexpr auto kAIntervals = by_interval(t::kAValues, kASecond);
alignas(32) constexpr auto kBIntervals = by_interval(t::kBValues, kBSecond);
alignas(32) constexpr auto kCIntervals = by_interval(t::kCValues, kCSecond);
alignas(32) constexpr auto kDIntervals = by_interval(t::kDValues, kDSecond);

constexpr PickupSpline kTableA{t::kAValues, kASecond, t::kAOrigin, t::kAStep, kAIntervals.data()};
constexpr PickupSpline kTableB{t::kBValues, kBSecond, t::kBOrigin, t::kBStep, kBIntervals.data()};
constexpr PickupSpline kTableC{t::kCValues, kCSecond, t::kCOrigin, t::kCStep, kCIntervals.data()};
constexpr PickupSpline kTableD{t::kDValues, kDSecond, t::kDOrigin, t::kDStep, kDIntervals.data()};

} // namespace

const PickupSpline& pickup_table(uint8_t note)
{
    if (note <= 46)
        return kTableD;
    if (note <= 52)
        return kTableC;
    if (note <= 74)
        return kTableB;
    return kTableA;
}

const PickupSpline& pickup_table_a() { return kTableA; }
const PickupSpline& pickup_table_b() { return kTableB; }
const PickupSpline& pickup_table_c() { return kTableC; }
const PickupSpline& pickup_table_d() { return kTableD; }

} // namespace varnolo
