#include "dk_preamp_legacy/DkPreamp.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varnolo
{

namespace
{

using Vector9 = DkPreamp::Vector9;
using Matrix9 = DkPreamp::Matrix9;
using Currents = std::array<double, 4>; // Ic1, Ib1, Ic2, Ib2
using Ports = std::array<double, 2>;    // vbe1 = V0 - V1, vbe2 = V2 - V3

constexpr double kSupply = 14.5;
constexpr double kSupplyR2 = 150e3; // supply to node 2
constexpr double kSupplyR5 = 1.8e3; // supply to node 5

// Input source divider 1 MOhm / (22 kOhm + 1 MOhm) and the series RC branch behind it.
constexpr double kInputDivider = 0.9784735812133072;
constexpr double kInputOPerHz = 0.0009471624266144814; // 2 R C with R = 22k || 1M, C = 22 nF
constexpr double kInputTwoC = 4.4e-8;                  // 2 C

// Junction model shared by both transistors (base-emitter junction only).
constexpr double kVt = 0.026129999999999997;
constexpr double kIs = 3.03e-14;
constexpr double kHighInjection = 2.2312223858615612e-12; // Is / Ikf
constexpr double kBeta = 1434.0;
constexpr double kIsRecomb = 2.88e-15;
constexpr double kVtRecomb = 0.032812;

// Currents and their derivatives for one base-emitter voltage.
struct Junction
{
    double ic, ib, dic, dib;
};

Junction junction(double v)
{
    const double vc = std::min(std::max(v, -1.0), 0.85);
    const double e = std::exp(vc / kVt);
    const double f = kIs * (e - 1.0);
    const double df = kIs * e / kVt;
    const double root = std::sqrt(1.0 + 4.0 * kHighInjection * e);
    const double qb = (1.0 + root) / 2.0;
    const double dqb = kHighInjection * e / (kVt * root);
    const double er = std::exp(vc / kVtRecomb);
    Junction j;
    j.ic = f / qb;
    j.dic = (df * qb - f * dqb) / (qb * qb);
    j.ib = f / kBeta + kIsRecomb * (er - 1.0);
    j.dib = df / kBeta + kIsRecomb * er / kVtRecomb;
    return j;
}

void deviceCurrents(const Ports& v, Currents& i, Currents& di)
{
    const Junction q1 = junction(v[0]);
    const Junction q2 = junction(v[1]);
    i = {q1.ic, q1.ib, q2.ic, q2.ib};
    di = {q1.dic, q1.dib, q2.dic, q2.dib};
}

// Where each device current leaves (-1) and enters (+1): Ic1 2->1, Ib1 0->1, Ic2 5->3, Ib2 2->3.
constexpr int kLeave[4] = {2, 0, 5, 2};
constexpr int kEnter[4] = {1, 1, 3, 3};

void addInjections(Vector9& rhs, const Currents& i)
{
    for (int d = 0; d < 4; ++d)
    {
        rhs[kLeave[d]] -= i[d];
        rhs[kEnter[d]] += i[d];
    }
}

void stampBetween(Matrix9& m, int p, int q, double value)
{
    m[p][p] += value;
    m[q][q] += value;
    m[p][q] -= value;
    m[q][p] -= value;
}

// Resistors and the supply resistors as conductances; no input branch, no LDR.
Matrix9 staticConductance()
{
    Matrix9 g{};
    stampBetween(g, 0, 4, 1.0 / 470e3);
    g[1][1] += 1.0 / 33e3;
    g[2][2] += 1.0 / kSupplyR2;
    stampBetween(g, 3, 4, 1.0 / 270.0);
    g[4][4] += 1.0 / 820.0;
    g[5][5] += 1.0 / kSupplyR5;
    stampBetween(g, 6, 7, 1.0 / 6.8e3);
    stampBetween(g, 6, 8, 1.0 / 56e3);
    g[7][7] += 1.0 / 100e3;
    return g;
}

Matrix9 capacitance()
{
    Matrix9 c{};
    c[0][0] += 220e-12;
    stampBetween(c, 0, 2, 100e-12);
    stampBetween(c, 2, 5, 100e-12);
    stampBetween(c, 1, 8, 4.7e-6);
    c[3][3] += 22e-6;
    stampBetween(c, 5, 6, 4.7e-6);
    return c;
}

Vector9 supplyCurrents()
{
    Vector9 b{};
    b[2] = kSupply / kSupplyR2;
    b[5] = kSupply / kSupplyR5;
    return b;
}

Vector9 multiply(const Matrix9& m, const Vector9& v)
{
    Vector9 out{};
    for (int r = 0; r < DkPreamp::kNodes; ++r)
    {
        double sum = 0.0;
        for (int c = 0; c < DkPreamp::kNodes; ++c)
            sum += m[r][c] * v[c];
        out[r] = sum;
    }
    return out;
}

// m N: the node response to each unit device current.
std::array<Currents, DkPreamp::kNodes> timesInjection(const Matrix9& m)
{
    std::array<Currents, DkPreamp::kNodes> out{};
    for (int r = 0; r < DkPreamp::kNodes; ++r)
        for (int d = 0; d < 4; ++d)
            out[r][d] = m[r][kEnter[d]] - m[r][kLeave[d]];
    return out;
}

Ports portsOf(const Vector9& v)
{
    return {v[0] - v[1], v[2] - v[3]};
}

bool isFinite(const DkPreamp::OperatingPoint& op)
{
    for (double v : op.node_v)
        if (!std::isfinite(v))
            return false;
    for (double v : op.port_v)
        if (!std::isfinite(v))
            return false;
    for (double v : op.dev_i)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Port voltages of a node-response matrix: rows (0 - 1) and (2 - 3).
std::array<Currents, 2> portRows(const std::array<Currents, DkPreamp::kNodes>& m)
{
    std::array<Currents, 2> out{};
    for (int d = 0; d < 4; ++d)
    {
        out[0][d] = m[0][d] - m[1][d];
        out[1][d] = m[2][d] - m[3][d];
    }
    return out;
}

} // namespace

bool DkPreamp::gauss_jordan_inverse(const Matrix9& a, Matrix9& inverse)
{
    constexpr int n = kNodes;
    std::array<std::array<double, 2 * n>, n> aug{};
    for (int r = 0; r < n; ++r)
    {
        for (int c = 0; c < n; ++c)
            aug[r][c] = a[r][c];
        aug[r][n + r] = 1.0;
    }
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        double best = std::fabs(aug[col][col]);
        for (int r = col + 1; r < n; ++r)
        {
            const double m = std::fabs(aug[r][col]);
            if (m > best)
            {
                best = m;
                pivot = r;
            }
        }
        if (!(best > 1e-30))
            return false;
        if (pivot != col)
            std::swap(aug[pivot], aug[col]);
        const double inv = 1.0 / aug[col][col];
        for (int c = 0; c < 2 * n; ++c)
            aug[col][c] *= inv;
        for (int r = 0; r < n; ++r)
        {
            if (r == col)
                continue;
            const double factor = aug[r][col];
            if (factor == 0.0)
                continue;
            for (int c = 0; c < 2 * n; ++c)
                aug[r][c] -= factor * aug[col][c];
        }
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            inverse[r][c] = aug[r][n + c];
    return true;
}

bool DkPreamp::dc_operating_point(double ldr_resistance, OperatingPoint& out) const
{
    Matrix9 gdc = staticConductance();
    gdc[8][8] += 1.0 / ldr_resistance;
    Matrix9 sdc{};
    if (!gauss_jordan_inverse(gdc, sdc))
        return false;

    const Vector9 base = multiply(sdc, supplyCurrents());
    const auto sn = timesInjection(sdc);
    const Ports pbase = portsOf(base);
    const auto psn = portRows(sn);

    Ports v{0.56, 0.66};
    Currents i{};
    Currents di{};
    for (int iter = 0; iter < 200; ++iter)
    {
        deviceCurrents(v, i, di);
        Ports r{};
        for (int p = 0; p < 2; ++p)
        {
            double sum = pbase[p];
            for (int d = 0; d < 4; ++d)
                sum += psn[p][d] * i[d];
            r[p] = v[p] - sum;
        }
        if (std::fabs(r[0]) < 1e-13 && std::fabs(r[1]) < 1e-13)
            break;
        // Jacobian I - K dI/dv, where Q1's currents depend on port 0 only and Q2's on port 1 only.
        const double j00 = 1.0 - (psn[0][0] * di[0] + psn[0][1] * di[1]);
        const double j01 = -(psn[0][2] * di[2] + psn[0][3] * di[3]);
        const double j10 = -(psn[1][0] * di[0] + psn[1][1] * di[1]);
        const double j11 = 1.0 - (psn[1][2] * di[2] + psn[1][3] * di[3]);
        const double det = j00 * j11 - j01 * j10;
        if (!(std::fabs(det) >= 1e-30))
            break;
        const double d0 = (j11 * r[0] - j01 * r[1]) / det;
        const double d1 = (j00 * r[1] - j10 * r[0]) / det;
        v[0] += std::clamp(-d0, -0.052, 0.052);
        v[1] += std::clamp(-d1, -0.052, 0.052);
    }
    deviceCurrents(v, i, di);

    out.port_v = v;
    out.dev_i = i;
    for (int r = 0; r < kNodes; ++r)
    {
        double sum = base[r];
        for (int d = 0; d < 4; ++d)
            sum += sn[r][d] * i[d];
        out.node_v[r] = sum;
    }
    return true;
}

DkPreamp::DkPreamp(double sample_rate) : fs_(sample_rate)
{
    const double o = kInputOPerHz * fs_;
    in_y_ = kInputTwoC * fs_ / (1.0 + o);
    in_u_ = (1.0 - o) / (1.0 + o);

    g_ = staticConductance();
    g_[0][0] += in_y_;
    c_ = capacitance();

    Matrix9 a{};
    for (int r = 0; r < kNodes; ++r)
        for (int c = 0; c < kNodes; ++c)
        {
            a[r][c] = g_[r][c] + 2.0 * fs_ * c_[r][c];
            history_[r][c] = 2.0 * fs_ * c_[r][c] - g_[r][c];
        }
    if (!gauss_jordan_inverse(a, s_))
        throw std::runtime_error(kSingularMatrixMessage);

    sn_ = timesInjection(s_);
    psn_ = portRows(sn_);
    for (int r = 0; r < kNodes; ++r)
        s_col8_[r] = s_[r][8];
    p_col8_ = portsOf(s_col8_);
    s88_ = s_[8][8];

    ldr_r_ = 1e6;
    ldr_g_ = 1e-6;
    ldr_g_prev_ = 1e-6;
    if (!dc_operating_point(ldr_r_, rest_))
        throw std::runtime_error(kSingularMatrixMessage);
    applyOperatingPoint(rest_);
}

void DkPreamp::applyOperatingPoint(const OperatingPoint& op)
{
    node_v_ = op.node_v;
    port_v_ = op.port_v;
    dev_i_ = op.dev_i;
    // At rest no current flows through the input capacitor.
    in_hist_ = in_y_ * node_v_[0];
    in_prev_ = in_hist_;
}

void DkPreamp::set_ldr(double resistance)
{
    ldr_r_ = resistance;
    ldr_g_ = 1.0 / resistance;
}

void DkPreamp::reset()
{
    OperatingPoint op;
    // The DC point does not depend on the LDR (no source reaches node 8 with the capacitors open),
    // so the construction-time point is the right fallback if the solve cannot run or gives no
    // number.
    if (!dc_operating_point(ldr_r_, op) || !isFinite(op))
        op = rest_;
    applyOperatingPoint(op);
    ldr_g_prev_ = ldr_g_;
}

double DkPreamp::process(double input)
{
    const double xs = kInputDivider * input;
    const double j = in_y_ * xs + in_hist_;

    // Trapezoidal right-hand side: history of the linear network, both supply halves, both input
    // source halves and both halves of the device currents (the new ones are added after the
    // solve).
    Vector9 rhs = multiply(history_, node_v_);
    rhs[8] -= ldr_g_prev_ * node_v_[8];
    rhs[2] += 2.0 * kSupply / kSupplyR2;
    rhs[5] += 2.0 * kSupply / kSupplyR5;
    rhs[0] += j + in_prev_;
    addInjections(rhs, dev_i_);

    // S' = S - k (S e8)(e8' S): the LDR enters as a rank-one update.
    const double k = ldr_g_ / (1.0 + ldr_g_ * s88_);
    Vector9 x = multiply(s_, rhs);
    const double x8 = x[8];
    for (int r = 0; r < kNodes; ++r)
        x[r] -= k * s_col8_[r] * x8;
    const Ports p = portsOf(x);

    const Currents& sn8 = sn_[8];
    std::array<Currents, 2> kk{};
    for (int q = 0; q < 2; ++q)
        for (int d = 0; d < 4; ++d)
            kk[q][d] = psn_[q][d] - k * p_col8_[q] * sn8[d];

    Ports v = port_v_;
    Currents i{};
    Currents di{};
    bool fresh = false; // i holds the currents at v
    for (int update = 0; update < 6; ++update)
    {
        deviceCurrents(v, i, di);
        fresh = true;
        const double r0 =
            v[0] - p[0] - (kk[0][0] * i[0] + kk[0][1] * i[1] + kk[0][2] * i[2] + kk[0][3] * i[3]);
        const double r1 =
            v[1] - p[1] - (kk[1][0] * i[0] + kk[1][1] * i[1] + kk[1][2] * i[2] + kk[1][3] * i[3]);
        if (std::fabs(r0) < 1e-9 && std::fabs(r1) < 1e-9)
            break;
        const double j00 = 1.0 - (kk[0][0] * di[0] + kk[0][1] * di[1]);
        const double j01 = -(kk[0][2] * di[2] + kk[0][3] * di[3]);
        const double j10 = -(kk[1][0] * di[0] + kk[1][1] * di[1]);
        const double j11 = 1.0 - (kk[1][2] * di[2] + kk[1][3] * di[3]);
        const double det = j00 * j11 - j01 * j10;
        if (!(std::fabs(det) >= 1e-30))
            break;
        v[0] -= (j11 * r0 - j01 * r1) / det;
        v[1] -= (j00 * r1 - j10 * r0) / det;
        fresh = false;
    }
    if (!fresh)
        deviceCurrents(v, i, di);

    double inj8 = 0.0;
    for (int d = 0; d < 4; ++d)
        inj8 += sn8[d] * i[d];
    for (int r = 0; r < kNodes; ++r)
    {
        double sum = 0.0;
        for (int d = 0; d < 4; ++d)
            sum += sn_[r][d] * i[d];
        node_v_[r] = x[r] + sum - k * s_col8_[r] * inj8;
    }

    port_v_ = v;
    dev_i_ = i;
    in_hist_ = -in_y_ * (1.0 + in_u_) * (xs - node_v_[0]) - in_u_ * in_hist_;
    in_prev_ = j;
    ldr_g_prev_ = ldr_g_;

    const double out = node_v_[7];
    if (!std::isfinite(out))
    {
        reset();
        return 0.0;
    }
    return out;
}

} // namespace varnolo
