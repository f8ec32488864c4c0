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

namespace t = pickup_tables;

constexpr auto kASecond = natural_second_derivs(t::kAValues, t::kAStep);
constexpr auto kBSecond = natural_second_derivs(t::kBValues, t::kBStep);
constexpr auto kCSecond = natural_second_derivs(t::kCValues, t::kCStep);
constexpr auto kDSecond = natural_second_derivs(t::kDValues, t::kDStep);

constexpr PickupSpline kTableA{t::kAValues, kASecond, t::kAOrigin, t::kAStep};
constexpr PickupSpline kTableB{t::kBValues, kBSecond, t::kBOrigin, t::kBStep};
constexpr PickupSpline kTableC{t::kCValues, kCSecond, t::kCOrigin, t::kCStep};
constexpr PickupSpline kTableD{t::kDValues, kDSecond, t::kDOrigin, t::kDStep};

} // namespace

double PickupSpline::eval(double x) const
{
    const std::size_t n = values.size();
    double p = (x - origin) / step;
    if (std::isnan(p))
        return p;
    p = std::clamp(p, 0.0, double(n - 1));
    const std::size_t k = std::min(std::size_t(p), n - 2);
    const double t = p - double(k);
    const double u = 1.0 - t;
    return u * values[k] + t * values[k + 1] +
           (step * step / 6.0) * ((u * u * u - u) * second_derivs[k] + (t * t * t - t) * second_derivs[k + 1]);
}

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
