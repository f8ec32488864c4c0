#pragma once
// Static response of the electrostatic pickup to the reed displacement: a natural cubic spline
// through values on a uniform grid, one table per key range. Outside the grid the end values
// hold. Displacements are in the pickup coordinate (reed displacement times the key's
// displacement scale, shifted by the rest position -0.085); the response is dimensionless.
//
// The tables are compile-time constants shared by every voice: read-only, safe on any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnolo
{

struct PickupSpline
{
    std::span<const double> values;       // response at the grid points
    std::span<const double> secondDerivs; // natural-spline second derivatives (0 at both ends)
    double origin = 0.0;                  // displacement of grid point 0
    double step = 1.0;                    // grid spacing
    // The same numbers by interval, four to an interval k: values[k], values[k + 1],
    // secondDerivs[k], secondDerivs[k + 1]; one load fetches all an evaluation reads. 32-byte
    // aligned; null for a table without them (eval does not read it).
    const double* intervals = nullptr;

    // A not-a-number displacement gives not-a-number, so a broken voice stays detectable.
    // Inline: every voice calls it once per sample.
    double eval(double x) const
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
               (step * step / 6.0) *
                   ((u * u * u - u) * secondDerivs[k] + (t * t * t - t) * secondDerivs[k + 1]);
    }
};

// Rest position of the reed in the pickup coordinate.
inline constexpr double kPickupRestPosition = -0.085;

// Table D for notes up to 46, C for 47..52, B for 53..74, A from 75.
const PickupSpline& pickupTable(uint8_t note);

// The four tables by name, for tests and analysis.
const PickupSpline& pickupTableA();
const PickupSpline& pickupTableB();
const PickupSpline& pickupTableC();
const PickupSpline& pickupTableD();

} // namespace varnolo
