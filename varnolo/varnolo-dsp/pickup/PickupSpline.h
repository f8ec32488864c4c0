#pragma once
// Static response of the electrostatic pickup to the reed displacement: a natural cubic spline
// through values on a uniform grid, one table per key range. Outside the grid the end values
// hold. Displacements are in the pickup coordinate (reed displacement times the key's
// displacement scale, shifted by the rest position -0.085); the response is dimensionless.
//
// The tables are compile-time constants shared by every voice: read-only, safe on any thread.

#include <cstdint>
#include <span>

namespace varnolo
{

struct PickupSpline
{
    std::span<const double> values;        // response at the grid points
    std::span<const double> second_derivs; // natural-spline second derivatives (0 at both ends)
    double origin = 0.0;                   // displacement of grid point 0
    double step = 1.0;                     // grid spacing

    // A not-a-number displacement gives not-a-number, so a broken voice stays detectable.
    double eval(double x) const;
};

// Rest position of the reed in the pickup coordinate.
inline constexpr double kPickupRestPosition = -0.085;

// Table D for notes up to 46, C for 47..52, B for 53..74, A from 75.
const PickupSpline& pickup_table(uint8_t note);

// The four tables by name, for tests and analysis.
const PickupSpline& pickup_table_a();
const PickupSpline& pickup_table_b();
const PickupSpline& pickup_table_c();
const PickupSpline& pickup_table_d();

} // namespace varnolo
