#!/usr/bin/env python3
"""Generates the four electrostatic pickup response tables (PickupResponseTables.h).

Each table is the pickup's static response to the reed displacement, sampled on a uniform grid.
Only a few points of every curve are fixed (measured points plus the position and height of its
single peak); the rest of the curve is a monotone piecewise-cubic Hermite fit (Fritsch-Carlson
derivatives) through those points, which rises to the peak and falls after it without overshoot.

The voice evaluates the table as a natural cubic spline through the grid values, so after
sampling the fit the script nudges the two grid values around every knot that falls between grid
points until the spline itself passes through the knot, then checks every knot and the single
peak against that spline.

Usage:  python3 generate_response_tables.py [output.h]
        (default output: ../PickupResponseTables.h next to this folder)
"""

import math
import os
import sys

REST = -0.085

# name, notes, points, origin, step, peak position, peak value, fixed points (x, value)
TABLES = [
    ("A", "75 and above", 241, -3.0, 0.025, 1.050, 1.4295, [
        (-3.0, -0.0128), (-2.0, 0.0666), (-1.0, 0.2133), (-0.5, 0.3593), (REST, 0.6135),
        (0.0, 0.6973), (0.5, 1.2259), (1.0, 1.4287), (1.5, 1.2952), (2.0, 0.7910),
        (3.0, 0.2335)]),
    ("B", "53 to 74", 241, -3.0, 0.025, 0.625, 1.0000, [
        (-3.0, 0.0000), (-2.0, 0.0800), (-1.0, 0.2223), (-0.5, 0.3561), (REST, 0.5685),
        (0.0, 0.6321), (0.5, 0.9751), (1.0, 0.8373), (1.5, 0.4722), (2.0, 0.2842),
        (3.0, 0.1105)]),
    ("C", "47 to 52", 361, -4.5, 0.025, 0.900, 1.0973, [
        (-4.5, -0.0724), (-3.0, 0.0023), (-2.0, 0.0830), (-1.0, 0.2280), (-0.5, 0.3657),
        (REST, 0.5843), (0.0, 0.6498), (0.5, 1.0182), (1.0, 1.0926), (1.5, 0.8841),
        (2.0, 0.4999), (3.0, 0.1894), (4.5, 0.0232)]),
    ("D", "up to 46", 361, -4.5, 0.025, 0.900, 0.9927, [
        (-4.5, -0.0647), (-3.0, 0.0123), (-2.0, 0.0961), (-1.0, 0.2407), (-0.5, 0.3723),
        (REST, 0.5678), (0.0, 0.6226), (0.5, 0.9239), (1.0, 0.9884), (1.5, 0.8143),
        (2.0, 0.4947), (3.0, 0.2023), (4.5, 0.0349)]),
]

TOLERANCE = 2e-6  # how closely the spline must meet each fixed point after the correction


def pchip_slopes(xs, ys):
    """Fritsch-Carlson slopes: zero at local extrema, harmonic mean elsewhere."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    delta = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    d = [0.0] * n
    for i in range(1, n - 1):
        if delta[i - 1] * delta[i] <= 0.0:
            d[i] = 0.0
        else:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])

    def end_slope(h0, h1, d0, d1):
        s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
        if s * d0 <= 0.0:
            return 0.0
        if d0 * d1 < 0.0 and abs(s) > abs(3 * d0):
            return 3 * d0
        return s

    d[0] = end_slope(h[0], h[1], delta[0], delta[1])
    d[-1] = end_slope(h[-1], h[-2], delta[-1], delta[-2])
    return d


def hermite(xs, ys, ds, x):
    k = 0
    while k < len(xs) - 2 and x > xs[k + 1]:
        k += 1
    h = xs[k + 1] - xs[k]
    t = (x - xs[k]) / h
    h00 = 2 * t ** 3 - 3 * t ** 2 + 1
    h10 = t ** 3 - 2 * t ** 2 + t
    h01 = -2 * t ** 3 + 3 * t ** 2
    h11 = t ** 3 - t ** 2
    return h00 * ys[k] + h10 * h * ds[k] + h01 * ys[k + 1] + h11 * h * ds[k + 1]


def natural_second_derivs(values, step):
    """Second derivatives of the natural cubic spline through equally spaced values."""
    n = len(values)
    m = [0.0] * n
    c = [0.0] * n  # modified super-diagonal of the tridiagonal system (Thomas algorithm)
    r = [0.0] * n
    for i in range(1, n - 1):
        rhs = 6.0 * (values[i + 1] - 2.0 * values[i] + values[i - 1]) / (step * step)
        denom = 4.0 - c[i - 1]
        c[i] = 1.0 / denom
        r[i] = (rhs - r[i - 1]) / denom
    for i in range(n - 2, 0, -1):
        m[i] = r[i] - c[i] * m[i + 1]
    return m


def spline_eval(values, m, origin, step, x):
    n = len(values)
    p = min(max((x - origin) / step, 0.0), n - 1.0)
    k = min(int(math.floor(p)), n - 2)
    t = p - k
    return ((1 - t) * values[k] + t * values[k + 1]
            + (step * step / 6.0) * (((1 - t) ** 3 - (1 - t)) * m[k] + (t ** 3 - t) * m[k + 1]))


def build_table(n, origin, step, peak_x, peak_y, points):
    knots = sorted(points + [(peak_x, peak_y)])
    xs = [p[0] for p in knots]
    ys = [p[1] for p in knots]
    ds = pchip_slopes(xs, ys)
    values = [hermite(xs, ys, ds, origin + i * step) for i in range(n)]
    # Knots on the grid are met exactly; knots between grid points are met by the spline after
    # moving the two neighbouring grid values together (the spline is nearly linear in them).
    off_grid = [(x, y) for x, y in points if abs((x - origin) / step - round((x - origin) / step)) > 1e-9]
    for _ in range(50):
        m = natural_second_derivs(values, step)
        worst = 0.0
        for x, y in off_grid:
            err = y - spline_eval(values, m, origin, step, x)
            worst = max(worst, abs(err))
            k = int(math.floor((x - origin) / step))
            values[k] += err
            values[k + 1] += err
        if worst < 1e-12:
            break
    return values


def check_table(name, values, origin, step, peak_x, peak_y, points):
    m = natural_second_derivs(values, step)
    for x, y in points + [(peak_x, peak_y)]:
        err = abs(spline_eval(values, m, origin, step, x) - y)
        if err > TOLERANCE:
            sys.exit(f"table {name}: misses ({x}, {y}) by {err}")
    # One peak: the fine-sampled spline rises to the stated position and falls after it.
    fine = 40
    samples = [origin + i * step / fine for i in range((len(values) - 1) * fine + 1)]
    ev = [spline_eval(values, m, origin, step, x) for x in samples]
    top = max(range(len(ev)), key=lambda i: ev[i])
    if abs(samples[top] - peak_x) > step / 2 or abs(ev[top] - peak_y) > 1e-4:
        sys.exit(f"table {name}: peak at {samples[top]} value {ev[top]}")
    for i in range(1, len(ev)):
        rising = i <= top
        if (rising and ev[i] < ev[i - 1]) or (not rising and ev[i] > ev[i - 1]):
            sys.exit(f"table {name}: not single-peaked near x = {samples[i]}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "PickupResponseTables.h")
    out = []
    out.append("#pragma once")
    out.append("// GENERATED FILE - do not edit by hand.")
    out.append("// Written by varnolo/varnolo-dsp/pickup/tools/generate_response_tables.py; regenerate with")
    out.append("//     python3 varnolo/varnolo-dsp/pickup/tools/generate_response_tables.py")
    out.append("// Static pickup response (dimensionless) to the reed displacement (pickup coordinate),")
    out.append("// sampled on a uniform grid; evaluated as natural cubic splines by PickupSpline.")
    out.append("")
    out.append("#include <array>")
    out.append("")
    out.append("namespace varnolo::pickup_tables")
    out.append("{")
    for name, notes, n, origin, step, peak_x, peak_y, points in TABLES:
        values = build_table(n, origin, step, peak_x, peak_y, points)
        check_table(name, values, origin, step, peak_x, peak_y, points)
        out.append("")
        out.append(f"// Table {name}: notes {notes}; {n} points from {origin} in steps of {step};"
                   f" peak {peak_y} at {peak_x}.")
        out.append(f"inline constexpr double k{name}Origin = {origin!r};")
        out.append(f"inline constexpr double k{name}Step = {step!r};")
        out.append(f"inline constexpr std::array<double, {n}> k{name}Values = {{")
        for i in range(0, n, 4):
            out.append("    " + " ".join(f"{v!r}," for v in values[i:i + 4]))
        out.append("};")
    out.append("")
    out.append("} // namespace varnolo::pickup_tables")
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
