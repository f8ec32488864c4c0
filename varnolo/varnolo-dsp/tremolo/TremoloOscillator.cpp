/*
 * Simulates a two-transistor oscillator with an LED, one sample per solve(). The circuit is split
 * into a linear part, solved through a matrix inverted once per rate, and five nonlinear port
 * currents found by Newton iteration. solve() predicts the node voltages from the previous sample,
 * iterates on the ports, adds their effect to the prediction and returns the LED anode voltage.
 * The voltages and the last two sets of port currents carry over between calls, so device
 * parameters and matrices must be in place before the first solve. When the first Newton variant
 * fails a second one with other damping rules runs, and an unusable result puts the circuit back
 * at its DC point.
 */
#include "tremolo/TremoloOscillator.h"

#include "dispatch/TargetClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnolo
{

namespace
{

constexpr int kN = kTremoloUnknowns;
constexpr int kP = kTremoloPorts;

constexpr double kSupplyVolts = 14.5;
constexpr double kExpClamp = 40.0;
constexpr double kJunctionCritical =
    0.721213101001093;                                // vt ln(vt / (sqrt 2 is)) of the transistors
constexpr double kLedCritical = 1.6020465691671875;   // the same for the LED
constexpr double kLnCeilingFloor = 6.907755278982137; // ln 1000
constexpr int kNewtonIterations = 100;
constexpr double kSingularPivot = 1e-15;
constexpr double kLimitThreshold = 1e-4;
constexpr double kMaxJunctionStep = 3.5;
constexpr double kRelTol = 0.001;
constexpr double kAbsTol = 1e-6;
constexpr double kValidBound = 1e6;
constexpr double kDenormalGuard = 1e-25;
constexpr int kWarmUpSolves = 50;
constexpr double kDefaultRate = 48000.0;

// Static conductances (S) of the circuit, including the 1e-12 S leak at every node and the supply's
// voltage-source stamp at [5][8] and [8][5].
TremoloMatrix conductance()
{
    // A resistor between two nodes adds 1/R to both diagonal entries and -1/R to both cross
    // entries, like the 4700 ohms between 0 and 7. One to ground appears on its diagonal alone,
    // like the 27 kOhm at node 1.
    TremoloMatrix g{};
    g[0][0] = 1.0 / 4700.0 + 1.0 / 680000.0 + 1e-7 + 1e-12;
    g[0][3] = g[3][0] = -1.0 / 680000.0;
    g[0][7] = g[7][0] = -1.0 / 4700.0;
    g[1][1] = 1.0 / 27000.0 + 1e-12;
    g[2][2] = 2.0 / 680000.0 + 1e-12;
    g[2][3] = g[3][2] = -1.0 / 680000.0;
    g[3][3] = 2.0 / 680000.0 + 1e-12;
    g[4][4] = 1.0 / 10000.0 + 1e-12;
    g[5][5] = g[6][6] = 1.0 / 680.0 + 1e-12;
    g[5][6] = g[6][5] = -1.0 / 680.0;
    g[7][7] = 1.0 / 4700.0 + 1e-12;
    // Row 8 makes node 5 equal the supply voltage placed in r[8]; column 8 feeds the supply's
    // current, unknown 8, into node 5.
    g[5][8] = g[8][5] = 1.0;
    return g;
}

TremoloMatrix capacitance()
{
    // Stamped like the resistors: 120 nF between 0 and 1, between 1 and 2, and from 3 to ground.
    // Rows 4..8 stay zero, which solve() and primaryPrediction() rely on to skip work.
    TremoloMatrix c{};
    c[0][0] = 120.001e-9;
    c[0][1] = c[1][0] = -120e-9;
    c[1][1] = 240e-9;
    c[1][2] = c[2][1] = -120e-9;
    c[2][2] = 120e-9;
    c[3][3] = 120e-9;
    return c;
}

// z = aInv n_i, column by port; each port current leaves one node and enters another (or ground).
NodePortMatrix portInjection(const TremoloMatrix& aInv)
{
    NodePortMatrix z{};
    for (int r = 0; r < kN; ++r)
    {
        const auto& row = aInv[r];
        z[r][0] = row[4] - row[0]; // q1 collector: 0 -> 4
        z[r][1] = row[4] - row[2]; // q1 base: 2 -> 4
        z[r][2] = -row[0];         // q2 collector: 0 -> ground
        z[r][3] = -row[4];         // q2 base: 4 -> ground
        z[r][4] = row[7] - row[6]; // LED: 6 -> 7
    }
    return z;
}

// Controlling voltages n_v x of the five ports.
[[gnu::always_inline]] inline PortVector portVoltages(const TremoloVector& x)
{
    return {x[2] - x[4], x[2] - x[0], x[4], x[4] - x[0], x[6] - x[7]};
}

PortMatrix portByCurrent(const NodePortMatrix& z)
{
    // Applies the differences of portVoltages() to the columns of z, so that k times the port
    // currents is their contribution to the port voltages. The two functions must keep the same
    // port order and signs.
    PortMatrix k{};
    for (int c = 0; c < kP; ++c)
    {
        k[0][c] = z[2][c] - z[4][c];
        k[1][c] = z[2][c] - z[0][c];
        k[2][c] = z[4][c];
        k[3][c] = z[4][c] - z[0][c];
        k[4][c] = z[6][c] - z[7][c];
    }
    return k;
}

void applyRate(DkSystem& sys, double fs)
{
    const TremoloMatrix g = conductance();
    const TremoloMatrix c = capacitance();
    for (int r = 0; r < kN; ++r)
        for (int col = 0; col < kN; ++col)
        {
            // Backward Euler: (G + fs C) x = fs C x_previous + sources. A 120 nF capacitor at 48
            // kHz counts as 0.00576 S, and hist holds the factor of the previous voltages.
            sys.a[r][col] = g[r][col] + fs * c[r][col];
            sys.hist[r][col] = fs * c[r][col];
        }
    if (const auto inv = invert9x9(sys.a))
    {
        sys.aInv = *inv;
        sys.z = portInjection(sys.aInv);
        sys.k = portByCurrent(sys.z);
        // The history vector can be nonzero in rows 0..3 (capacitors) and 8 (supply).
        // primaryPrediction() repeats this list and must match it.
        constexpr int used[5] = {0, 1, 2, 3, 8};
        bool restFinite = true;
        for (int r = 0; r < kN; ++r)
        {
            // Column-wise copies let the loops in solve() add whole columns from contiguous
            // memory.
            for (int u = 0; u < 5; ++u)
                sys.aInvUsed[u][r] = sys.aInv[r][used[u]];
            // Skipping a column is only equivalent while its entries are finite, since infinity or
            // NaN times zero is NaN.
            for (int col = 4; col < 8; ++col)
                restFinite = restFinite && std::isfinite(sys.aInv[r][col]);
            for (int p = 0; p < kP; ++p)
                sys.zColumns[p][r] = sys.z[r][p];
        }
        for (int r = 0; r < kP; ++r)
            for (int p = 0; p < kP; ++p)
                sys.kColumns[p][r] = sys.k[r][p];
        sys.aInvRestFinite = restFinite ? 1.0 : 0.0;
    }
}

// Gaussian elimination with partial pivoting (the first of equal magnitudes) for j d = f, written
// out over compile-time indices so that the whole system stays in registers: a row swap is a
// branch among constant rows rather than an indexed copy. Below-diagonal entries of a pivot's
// column are not updated, since nothing reads them again.
template <int Col, int R = Col + 1>
[[gnu::always_inline]] inline void findPivot(const PortMatrix& j, int& pivot, double& best)
{
    if constexpr (R < kP)
    {
        const double m = std::fabs(j[R][Col]);
        if (m > best)
        {
            best = m;
            pivot = R;
        }
        findPivot<Col, R + 1>(j, pivot, best);
    }
}

template <int Col, int R = Col + 1>
[[gnu::always_inline]] inline void swapRows(PortMatrix& j, PortVector& f, int pivot)
{
    if constexpr (R < kP)
    {
        // Ends at the first match: one swap per column is enough. The right-hand side moves along
        // with its row.
        if (pivot == R)
        {
            std::swap(j[R], j[Col]);
            std::swap(f[R], f[Col]);
        }
        else
            swapRows<Col, R + 1>(j, f, pivot);
    }
}

template <int Col, int R = Col + 1>
[[gnu::always_inline]] inline void eliminateRows(PortMatrix& j, PortVector& f)
{
    if constexpr (R < kP)
    {
        const double factor = j[R][Col] / j[Col][Col];
        for (int c = Col + 1; c < kP; ++c)
            j[R][c] -= factor * j[Col][c];
        f[R] -= factor * f[Col];
        eliminateRows<Col, R + 1>(j, f);
    }
}

template <int Col = 0> [[gnu::always_inline]] inline bool eliminate(PortMatrix& j, PortVector& f)
{
    if constexpr (Col == kP)
        return true;
    else
    {
        int pivot = Col;
        double best = std::fabs(j[Col][Col]);
        findPivot<Col>(j, pivot, best);
        // Negated so that a NaN pivot also counts as singular.
        if (!(best >= kSingularPivot))
            return false;
        if (pivot != Col)
            swapRows<Col>(j, f, pivot);
        eliminateRows<Col>(j, f);
        return eliminate<Col + 1>(j, f);
    }
}

template <int R = kP - 1>
[[gnu::always_inline]] inline bool backSubstitute(const PortMatrix& j, const PortVector& f,
                                                  PortVector& d)
{
    if constexpr (R < 0)
        return true;
    else
    {
        if (!(std::fabs(j[R][R]) >= kSingularPivot))
            return false;
        double sum = f[R];
        for (int c = R + 1; c < kP; ++c)
            sum -= j[R][c] * d[c];
        d[R] = sum / j[R][R];
        return backSubstitute<R - 1>(j, f, d);
    }
}

// Solves j d = f; j and f are worked on in place. False when singular.
[[gnu::always_inline]] inline bool solve5(PortMatrix& j, PortVector& f, PortVector& d)
{
    return eliminate(j, f) && backSubstitute(j, f, d);
}

// The body of fastExp, inlined into the device laws.
[[gnu::always_inline]] inline double expApprox(double u)
{
    // Adding 1.5 * 2^52 rounds to the nearest integer (ties to even) and leaves it in the low
    // mantissa bits.
    const double shifted = u * 1.4426950408889634 + 6755399441055744.0;
    // The low 32 bits hold the rounded integer in two's complement, so negative results come out
    // right too.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    const auto k = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    const double kd = static_cast<double>(k);
    // ln 2 is subtracted in two parts to keep r accurate; r stays within about 0.347 of zero. For
    // u = 1, k is 1, r is 0.30685, p is 1.35914, and doubling gives 2.71828.
    const double r = u - kd * 0.6931471803691238 - kd * 1.9082149292705877e-10;
    const double p =
        1.0 + r * (1.0 + r * (0.5 + r * (0.16666666666666607 +
                                         r * (0.04166666666665876 + r * 0.008333333333492336))));
    // Writes k + 1023 into the exponent field, which makes the double 2^k. This holds for k from
    // -1022 to 1023; the device laws pass at most 40 in magnitude, so k stays within 58 of zero.
    const std::uint64_t exponent = static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023)
                                   << 52;
    double scale = 0.0;
    std::memcpy(&scale, &exponent, sizeof scale);
    return p * scale;
}

// Constants of the LED's current ceiling; they depend on the LED's saturation current alone.
struct LedCeiling
{
    // lnIs is the log of the saturation current, l the log of the current at which the exponential
    // ends, and iMax = exp(l) the current there.
    double lnIs;
    double l;
    double iMax;
};

// Port currents f(v) and the conductance blocks of the device laws.
struct DeviceEval
{
    PortVector f;
    double gQ1[2][2]; // rows Ic1, Ib1; columns v_be1, v_bc1
    double gQ2[2][2];
    double gLed;
};

[[gnu::always_inline]] inline void bjt(const BjtParams& q, double vBe, double vBc, double& ic,
                                       double& ib, double g[2][2])
{
    // The clamp at 40 thermal voltages, about 1.03 V, keeps currents and conductances finite when
    // Newton tries a wild voltage.
    const double eBe = expApprox(std::clamp(vBe / q.vt, -kExpClamp, kExpClamp));
    const double eBc = expApprox(std::clamp(vBc / q.vt, -kExpClamp, kExpClamp));
    // With both junctions at 0 V the exponentials are 1 and both currents vanish.
    ic = q.is * (eBe - eBc) - (q.is / q.betaR) * (eBc - 1.0);
    ib = (q.is / q.betaF) * (eBe - 1.0) + (q.is / q.betaR) * (eBc - 1.0);
    // Partial derivatives of the two currents above; newton() builds its Jacobian from them, so
    // they must change with the formulas.
    g[0][0] = (q.is / q.vt) * eBe;
    g[0][1] = -(q.is / q.vt) * eBc - (q.is / (q.betaR * q.vt)) * eBc;
    g[1][0] = (q.is / (q.betaF * q.vt)) * eBe;
    g[1][1] = (q.is / (q.betaR * q.vt)) * eBc;
}

[[gnu::always_inline]] inline void led(const LedParams& d, const LedCeiling& ceiling, double v,
                                       double& i, double& g)
{
    const double u = v / d.nVt;
    if (u < -kExpClamp)
    {
        // Far in reverse the current follows a straight line with the slope found at the clamp, so
        // the conductance does not reach zero.
        const double e = expApprox(-kExpClamp);
        i = (v + kExpClamp * d.nVt) * (d.is / d.nVt) * e - d.is;
        g = (d.is / d.nVt) * e;
    }
    else if (u <= kExpClamp)
    {
        const double e = expApprox(u);
        i = d.is * (e - 1.0);
        g = (d.is / d.nVt) * e;
    }
    else
    {
        // t is the logarithm of is * e^u. Adding the logs first avoids an overflow of e^u before
        // the tiny saturation current scales it down.
        const double t = ceiling.lnIs + u;
        if (t <= ceiling.l)
        {
            const double et = std::exp(t);
            i = et - d.is;
            g = et / d.nVt;
        }
        else
        {
            // Continues as a straight line in t that meets the exponential at t = l in both value
            // and slope. With the LED set in default48k() this begins near 1.88 V.
            i = (t - ceiling.l) * ceiling.iMax + (ceiling.iMax - d.is);
            g = ceiling.iMax / d.nVt;
        }
    }
}

[[gnu::always_inline]] inline DeviceEval evaluate(const TremoloOscillator& osc,
                                                  const LedCeiling& ceiling, const PortVector& v)
{
    DeviceEval e{};
    bjt(osc.q1, v[0], v[1], e.f[0], e.f[1], e.gQ1);
    bjt(osc.q2, v[2], v[3], e.f[2], e.f[3], e.gQ2);
    led(osc.led, ceiling, v[4], e.f[4], e.gLed);
    return e;
}

// Limited value of a junction voltage v moving by delta; false when the port is not limited.
[[gnu::always_inline]] inline bool limitJunction(double v, double delta, double vt, double vCrit,
                                                 double& limited)
{
    const double w = v + delta;
    // Limits only a large move that ends above the critical voltage, where the exponential is
    // steep. A NaN delta fails the test and is not limited.
    if (!(std::fabs(delta) > kLimitThreshold && std::fabs(delta) > 2.0 * vt && w > vCrit))
        return false;
    if (v >= 0.0)
    {
        // Compresses the move logarithmically: from 0.7 V with delta 0.5 V and vt 0.02585 V, the
        // result is about 0.778 V instead of 1.2 V. A drop larger than vt makes arg negative and
        // lands on the critical voltage.
        const double arg = 1.0 + delta / vt;
        limited = arg > 0.0 ? v + vt * std::log(arg) : vCrit;
    }
    else
    {
        // w exceeds the positive critical voltage here, so the logarithm is defined.
        limited = vt * std::log(w / vt);
    }
    return true;
}

enum class Variant
{
    Primary,
    Fallback
};

// Newton on the port currents for F(i) = i - f(p + K i) = 0, starting from i. True when converged.
[[gnu::always_inline]] inline bool newton(TremoloOscillator& osc, const LedCeiling& ceiling,
                                          const DkSystem& sys, const PortVector& p, PortVector& i,
                                          Variant variant)
{
    const PortMatrix& k = sys.k;
    const bool primary = variant == Variant::Primary;
    const double thermal[kP] = {osc.q1.vt, osc.q1.vt, osc.q2.vt, osc.q2.vt, osc.led.nVt};
    const double critical[kP] = {kJunctionCritical, kJunctionCritical, kJunctionCritical,
                                 kJunctionCritical, kLedCritical};

    for (int n = 0; n < kNewtonIterations; ++n)
    {
        // v = p + k i, column by column.
        PortVector v = p;
        for (int c = 0; c < kP; ++c)
            for (int r = 0; r < kP; ++r)
                v[r] += sys.kColumns[c][r] * i[c];

        const DeviceEval e = evaluate(osc, ceiling, v);
        PortVector f{};
        for (int r = 0; r < kP; ++r)
            f[r] = i[r] - e.f[r];

        // J = I - G K with G block diagonal: q1 on ports 0-1, q2 on ports 2-3, the LED on port 4.
        PortMatrix jac{};
        for (int c = 0; c < kP; ++c)
        {
            jac[0][c] = -(e.gQ1[0][0] * k[0][c] + e.gQ1[0][1] * k[1][c]);
            jac[1][c] = -(e.gQ1[1][0] * k[0][c] + e.gQ1[1][1] * k[1][c]);
            jac[2][c] = -(e.gQ2[0][0] * k[2][c] + e.gQ2[0][1] * k[3][c]);
            jac[3][c] = -(e.gQ2[1][0] * k[2][c] + e.gQ2[1][1] * k[3][c]);
            jac[4][c] = -(e.gLed * k[4][c]);
            jac[c][c] += 1.0;
        }

        PortVector deltaI{};
        PortVector rhs = f; // f itself is needed for the plain step
        if (!solve5(jac, rhs, deltaI))
        {
            // Damped plain step when the Jacobian is singular; no convergence test this iteration.
            for (int r = 0; r < kP; ++r)
            {
                // The primary variant lets a large current move by up to 10 percent, such as 0.05
                // for 0.5; the fallback holds to 0.01 whatever the size.
                const double m = primary ? std::max(0.1 * std::fabs(i[r]), 0.01) : 0.01;
                i[r] -= std::clamp(0.5 * f[r], -m, m);
            }
            continue;
        }

        PortVector sum{};
        for (int c = 0; c < kP; ++c)
            for (int r = 0; r < kP; ++r)
                sum[r] += sys.kColumns[c][r] * deltaI[c];
        PortVector dv;
        // The currents are updated by subtracting deltaI, so the voltages move by -K deltaI.
        for (int r = 0; r < kP; ++r)
            dv[r] = -sum[r];

        double alpha = 1.0;
        bool limitedFlag = false;
        for (int r = 0; r < kP; ++r)
        {
            double ratio = 1.0;
            double lim = 0.0;
            if (limitJunction(v[r], dv[r], thermal[r], critical[r], lim))
            {
                // The share of the full step that reaches the limited voltage; 0.778 V in place of
                // 1.2 V from 0.7 V gives about 0.156.
                const double raw = (lim - v[r]) / dv[r];
                if (primary)
                    ratio = raw > 0.0 ? std::min(raw, 1.0) : 0.0; // opposite signs give 0
                else
                    ratio = raw >= 1.0 ? 1.0 : (raw > 0.01 ? raw : 0.01);
            }
            if (ratio < 1.0)
                limitedFlag = true;
            // One common factor, the smallest of the ports, shortens the step without changing its
            // direction.
            alpha = std::min(alpha, ratio);
        }

        double biggest = 0.0;
        for (int r = 0; r < kP; ++r)
        {
            const double m = std::fabs(alpha * dv[r]);
            if (m > biggest)
                biggest = m;
        }
        // Caps the largest voltage move at 3.5 V: a 7 V step is halved. The fallback scales by no
        // less than 0.1, so its move can stay above the cap.
        if (biggest > kMaxJunctionStep)
            alpha *=
                primary ? kMaxJunctionStep / biggest : std::max(kMaxJunctionStep / biggest, 0.1);

        for (int r = 0; r < kP; ++r)
            i[r] -= alpha * deltaI[r];

        // A step cut short by limiting is small for that reason alone and says nothing about
        // convergence, so it is not tested.
        const bool test = primary ? (biggest <= kMaxJunctionStep && !limitedFlag) : !limitedFlag;
        if (test)
        {
            bool converged = true;
            for (int r = 0; r < kP; ++r)
            {
                const double step = alpha * dv[r];
                // At 0.7 V the tolerance is about 0.0007 V. The negated comparison makes a NaN
                // step count as not converged.
                if (!(std::fabs(step) <=
                      kRelTol * std::max(std::fabs(v[r]), std::fabs(v[r] + step)) + kAbsTol))
                {
                    converged = false;
                    break;
                }
            }
            if (converged)
            {
                // Zero-based: success in the first pass stores 0. The currents already include the
                // last step.
                osc.iterations = static_cast<std::uint32_t>(n);
                return true;
            }
        }
    }
    return false;
}

[[gnu::always_inline]] inline TremoloVector linearPrediction(const DkSystem& sys,
                                                             const TremoloVector& r)
{
    TremoloVector x{};
    for (int row = 0; row < kN; ++row)
    {
        double sum = 0.0;
        for (int c = 0; c < kN; ++c)
            sum += sys.aInv[row][c] * r[c];
        x[row] = sum;
    }
    return x;
}

// linearPrediction for a history vector that is zero at 4..7, when those columns of aInv are
// finite: their products are zeros, and adding a zero leaves a sum that started at +0 unchanged.
[[gnu::always_inline]] inline TremoloVector primaryPrediction(const DkSystem& sys,
                                                              const TremoloVector& r)
{
    if (sys.aInvRestFinite != 1.0)
        return linearPrediction(sys, r);
    TremoloVector x{};
    constexpr int used[5] = {0, 1, 2, 3, 8};
    for (int u = 0; u < 5; ++u)
        for (int row = 0; row < kN; ++row)
            x[row] += sys.aInvUsed[u][row] * r[used[u]];
    return x;
}

[[gnu::always_inline]] inline TremoloVector
addPortResponse(const DkSystem& sys, const TremoloVector& xLin, const PortVector& i)
{
    // Adds z times the port currents to the linear solution, giving the full set of node voltages
    // without another matrix solve.
    TremoloVector x = xLin;
    for (int c = 0; c < kP; ++c)
        for (int row = 0; row < kN; ++row)
            x[row] += sys.zColumns[c][row] * i[c];
    return x;
}

} // namespace

// Meant for moderate arguments: outside the exponent range of a double the bit-built scale is no
// longer a power of two.
double fastExp(double u)
{
    return expApprox(u);
}

std::optional<TremoloMatrix> invert9x9(const TremoloMatrix& a)
{
    TremoloMatrix lu = a;
    std::array<int, kN> perm{};
    for (int r = 0; r < kN; ++r)
        perm[r] = r;
    for (int col = 0; col < kN; ++col)
    {
        int pivot = col;
        // Takes the largest entry in the column. In this circuit column 5 has about 0.0015 on the
        // diagonal against 1 in the supply row, so rows 5 and 8 swap.
        double best = std::fabs(lu[col][col]);
        for (int r = col + 1; r < kN; ++r)
        {
            const double m = std::fabs(lu[r][col]);
            if (m > best)
            {
                best = m;
                pivot = r;
            }
        }
        if (!(best >= 1e-30))
            return std::nullopt;
        if (pivot != col)
        {
            std::swap(lu[pivot], lu[col]);
            std::swap(perm[pivot], perm[col]);
        }
        for (int r = col + 1; r < kN; ++r)
        {
            const double factor = lu[r][col] / lu[col][col];
            // The multiplier is kept in the place it has just cleared, so lu holds both triangular
            // factors; later row swaps move it along.
            lu[r][col] = factor;
            for (int c = col + 1; c < kN; ++c)
                lu[r][c] -= factor * lu[col][c];
        }
    }
    TremoloMatrix inv{};
    for (int e = 0; e < kN; ++e)
    {
        TremoloVector y{};
        for (int r = 0; r < kN; ++r)
        {
            // Column e of the inverse solves A x = unit vector e. perm places the 1 in the row to
            // which the swaps moved it.
            double sum = perm[r] == e ? 1.0 : 0.0;
            for (int c = 0; c < r; ++c)
                sum -= lu[r][c] * y[c];
            y[r] = sum;
        }
        for (int r = kN - 1; r >= 0; --r)
        {
            double sum = y[r];
            for (int c = r + 1; c < kN; ++c)
                sum -= lu[r][c] * inv[c][e];
            inv[r][e] = sum / lu[r][r];
        }
    }
    return inv;
}

DkSystem TremoloOscillator::buildSystem(double fs)
{
    DkSystem sys{};
    applyRate(sys, fs);
    return sys;
}

TremoloOscillator TremoloOscillator::default48k()
{
    TremoloOscillator osc{};
    osc.x = kDcPoint;
    osc.xDc = kDcPoint;
    osc.iPorts = kDcCurrents;
    osc.iPortsPrev = kDcCurrents;
    osc.primary = buildSystem(kDefaultRate);
    // Both systems start with identical matrices, so the fallback differs in its damping rules and
    // not in the circuit.
    osc.fallback = osc.primary;
    osc.q1 = {1.4e-14, 0.025851991, 155.0, 3.0};
    osc.q2 = osc.q1;
    osc.led = {2.2324e-29, 0.025851991};
    osc.iterations = 0;
    // Must come last, because solve() reads the matrices, device parameters and start state set
    // above.
    osc.warmUp();
    return osc;
}

TremoloOscillator TremoloOscillator::settled(double sampleRate)
{
    TremoloOscillator osc = default48k();
    // The comparison leaves the 48 kHz matrices in place for nearly equal rates. For others the
    // rate changes after the warm-up, which has run at 48 kHz.
    if (std::isfinite(sampleRate) && sampleRate > 0.0 && std::fabs(sampleRate - kDefaultRate) > 0.5)
        osc.setSampleRate(sampleRate);

    // Two seconds of model time; a rate that is not a positive number runs none.
    const double count = 2.0 * sampleRate;
    std::uint64_t n = 0;
    // Converting a double beyond the integer range is undefined, so the count saturates. A NaN
    // fails both comparisons and leaves n at 0; a rate of 44100 gives 88200 solves.
    if (count >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        n = std::numeric_limits<std::uint64_t>::max();
    else if (count > 0.0)
        n = static_cast<std::uint64_t>(count);
    for (std::uint64_t s = 0; s < n; ++s)
        osc.solve();
    return osc;
}

void TremoloOscillator::warmUp()
{
    for (int s = 0; s < kWarmUpSolves; ++s)
        solve();
}

void TremoloOscillator::setSampleRate(double fs)
{
    // Replaces matrices only: node voltages and port currents stay, so the oscillation carries on
    // from where it was.
    applyRate(primary, fs);
    applyRate(fallback, fs);
}

// Built for AVX2 and for plain x86-64 (dispatch/TargetClones.h).
VARNOLO_TARGET_CLONES double TremoloOscillator::solve()
{
    // Adding and subtracting 1e-25 rounds vanishingly small values to zero, which avoids slow
    // denormal arithmetic, and leaves ordinary voltages unchanged. It works only if the compiler
    // does not reorder the two operations.
    for (double& v : x)
        v = (v + kDenormalGuard) - kDenormalGuard;
    for (double& v : iPorts)
        v = (v + kDenormalGuard) - kDenormalGuard;

    PortVector guess{};
    // Extends the last two samples in a straight line: currents of 3 and then 4 give a guess of 5.
    // A close start saves Newton iterations.
    for (int r = 0; r < kP; ++r)
        guess[r] = 2.0 * iPorts[r] - iPortsPrev[r];

    // Preset to the maximum; newton() overwrites it only on convergence, so 100 means that neither
    // variant converged.
    iterations = kNewtonIterations;

    // Recomputes the logarithm and exponential only after the saturation current has changed.
    if (!(led.is == ceilingIs))
    {
        ceilingLnIs = std::log(led.is);
        // For the LED of default48k() the first term is about -26, so the floor wins and the
        // ceiling current is 1000 A.
        ceilingL = std::max(ceilingLnIs + kExpClamp, kLnCeilingFloor);
        ceilingIMax = std::exp(ceilingL);
        ceilingIs = led.is;
    }
    const LedCeiling ceiling{ceilingLnIs, ceilingL, ceilingIMax};

    // Primary prediction: only rows 0..3 of the history matrix hold capacitor entries.
    const TremoloMatrix& h = primary.hist;
    TremoloVector r{};
    r[0] = h[0][0] * x[0] + h[0][1] * x[1];
    r[1] = h[1][0] * x[0] + h[1][1] * x[1] + h[1][2] * x[2];
    r[2] = h[2][1] * x[1] + h[2][2] * x[2];
    r[3] = h[3][3] * x[3];
    r[8] = kSupplyVolts;

    TremoloVector xLin = primaryPrediction(primary, r);
    PortVector i = guess;
    TremoloVector xNew{};
    if (newton(*this, ceiling, primary, portVoltages(xLin), i, Variant::Primary))
    {
        xNew = addPortResponse(primary, xLin, i);
    }
    else
    {
        TremoloVector rf{};
        for (int row = 0; row < kN; ++row)
        {
            double sum = 0.0;
            for (int c = 0; c < kN; ++c)
                sum += fallback.hist[row][c] * x[c];
            rf[row] = sum;
        }
        rf[8] += kSupplyVolts;
        xLin = linearPrediction(fallback, rf);
        // Starts again from the extrapolated guess, since the failed primary run has left its last
        // iterate in i.
        i = guess;
        // The return value is not needed: even an unconverged result is taken if it passes the
        // range check below.
        newton(*this, ceiling, fallback, portVoltages(xLin), i, Variant::Fallback);
        xNew = addPortResponse(fallback, xLin, i);
    }

    bool valid = true;
    for (double v : xNew)
        if (!std::isfinite(v) || std::fabs(v) > kValidBound)
            valid = false;
    if (valid)
    {
        x = xNew;
        // The old currents must move to iPortsPrev before iPorts is overwritten, or the next guess
        // loses its slope.
        iPortsPrev = iPorts;
        iPorts = i;
        return xNew[6];
    }

    // Back to the DC point, so one bad sample cannot spoil the following ones. Equal current
    // histories make the next guess the DC currents themselves.
    x = xDc;
    iPorts = kDcCurrents;
    iPortsPrev = kDcCurrents;
    return kDcLedAnode;
}

} // namespace varnolo
