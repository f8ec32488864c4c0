#include "dk_preamp_legacy/DkPreamp.h"

#include "dispatch/TargetClones.h"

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

// Both junctions at once, one per lane: the same operations, lane by lane, as one junction alone.
using Pair = double __attribute__((vector_size(16)));

struct JunctionPair
{
    Pair ic, ib, dic, dib; // currents and their derivatives, Q1 in lane 0, Q2 in lane 1
};

[[gnu::always_inline]] inline JunctionPair junctions(Pair v)
{
    Pair vc = v < -1.0 ? Pair{-1.0, -1.0} : v; // std::min(std::max(v, -1.0), 0.85), lane by lane
    vc = 0.85 < vc ? Pair{0.85, 0.85} : vc;
    const Pair a = vc / kVt;
    const Pair e = {std::exp(a[0]), std::exp(a[1])};
    const Pair f = kIs * (e - 1.0);
    const Pair df = kIs * e / kVt;
    const Pair radicand = 1.0 + 4.0 * kHighInjection * e;
    const Pair root = {std::sqrt(radicand[0]), std::sqrt(radicand[1])};
    const Pair qb = (1.0 + root) / 2.0;
    const Pair dqb = kHighInjection * e / (kVt * root);
    const Pair b = vc / kVtRecomb;
    const Pair er = {std::exp(b[0]), std::exp(b[1])};
    JunctionPair j;
    j.ic = f / qb;
    j.dic = (df * qb - f * dqb) / (qb * qb);
    j.ib = f / kBeta + kIsRecomb * (er - 1.0);
    j.dib = df / kBeta + kIsRecomb * er / kVtRecomb;
    return j;
}

[[gnu::always_inline]] inline void deviceCurrents(const Ports& v, Currents& i, Currents& di)
{
    const JunctionPair q = junctions(Pair{v[0], v[1]});
    i = {q.ic[0], q.ib[0], q.ic[1], q.ib[1]};
    di = {q.dic[0], q.dib[0], q.dic[1], q.dib[1]};
}

// The history entries the circuit's stamps can make nonzero, row by row (the others are zero
// for every rate).
constexpr int kHistoryRowLength[DkPreamp::kNodes] = {3, 2, 3, 2, 3, 3, 4, 2, 3};
constexpr int kHistoryColumns[DkPreamp::kNodes][4] = {
    {0, 2, 4}, {1, 8}, {0, 2, 5}, {3, 4}, {0, 3, 4}, {2, 5, 6}, {5, 6, 7, 8}, {6, 7}, {1, 6, 8}};

constexpr bool stamped(int r, int c)
{
    for (int t = 0; t < kHistoryRowLength[r]; ++t)
        if (kHistoryColumns[r][t] == c)
            return true;
    return false;
}

// Four rows of a padded column at once.
using Quad = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void load4(Quad& q, const double* p)
{
    __builtin_memcpy(&q, p, sizeof q);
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
    for (double v : op.nodeV)
        if (!std::isfinite(v))
            return false;
    for (double v : op.portV)
        if (!std::isfinite(v))
            return false;
    for (double v : op.devI)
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

bool DkPreamp::gaussJordanInverse(const Matrix9& a, Matrix9& inverse)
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

bool DkPreamp::dcOperatingPoint(double ldrResistance, OperatingPoint& out) const
{
    Matrix9 gdc = staticConductance();
    gdc[8][8] += 1.0 / ldrResistance;
    Matrix9 sdc{};
    if (!gaussJordanInverse(gdc, sdc))
        return false;

    const Vector9 base = multiply(sdc, supplyCurrents());
    const auto dcSn = timesInjection(sdc);
    const Ports pbase = portsOf(base);
    const auto dcPsn = portRows(dcSn);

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
                sum += dcPsn[p][d] * i[d];
            r[p] = v[p] - sum;
        }
        if (std::fabs(r[0]) < 1e-13 && std::fabs(r[1]) < 1e-13)
            break;
        // Jacobian I - K dI/dv, where Q1's currents depend on port 0 only and Q2's on port 1 only.
        const double j00 = 1.0 - (dcPsn[0][0] * di[0] + dcPsn[0][1] * di[1]);
        const double j01 = -(dcPsn[0][2] * di[2] + dcPsn[0][3] * di[3]);
        const double j10 = -(dcPsn[1][0] * di[0] + dcPsn[1][1] * di[1]);
        const double j11 = 1.0 - (dcPsn[1][2] * di[2] + dcPsn[1][3] * di[3]);
        const double det = j00 * j11 - j01 * j10;
        if (!(std::fabs(det) >= 1e-30))
            break;
        const double d0 = (j11 * r[0] - j01 * r[1]) / det;
        const double d1 = (j00 * r[1] - j10 * r[0]) / det;
        v[0] += std::clamp(-d0, -0.052, 0.052);
        v[1] += std::clamp(-d1, -0.052, 0.052);
    }
    deviceCurrents(v, i, di);

    out.portV = v;
    out.devI = i;
    for (int r = 0; r < kNodes; ++r)
    {
        double sum = base[r];
        for (int d = 0; d < 4; ++d)
            sum += dcSn[r][d] * i[d];
        out.nodeV[r] = sum;
    }
    return true;
}

DkPreamp::DkPreamp(double sampleRate) : fs(sampleRate)
{
    const double o = kInputOPerHz * fs;
    inY = kInputTwoC * fs / (1.0 + o);
    inU = (1.0 - o) / (1.0 + o);

    gMatrix = staticConductance();
    gMatrix[0][0] += inY;
    cMatrix = capacitance();

    Matrix9 a{};
    for (int r = 0; r < kNodes; ++r)
        for (int c = 0; c < kNodes; ++c)
        {
            a[r][c] = gMatrix[r][c] + 2.0 * fs * cMatrix[r][c];
            history[r][c] = 2.0 * fs * cMatrix[r][c] - gMatrix[r][c];
        }
    if (!gaussJordanInverse(a, sMatrix))
        throw std::runtime_error(kSingularMatrixMessage);

    sn = timesInjection(sMatrix);
    psn = portRows(sn);
    for (int r = 0; r < kNodes; ++r)
        sCol8[r] = sMatrix[r][8];
    pCol8 = portsOf(sCol8);
    s88 = sMatrix[8][8];
    bool sparse = true;
    for (int r = 0; r < kNodes; ++r)
    {
        for (int c = 0; c < kNodes; ++c)
        {
            sparse = sparse && (stamped(r, c) || history[r][c] == 0.0);
            sColumns[c][r] = sMatrix[r][c];
        }
        for (int d = 0; d < 4; ++d)
            snColumns[d][r] = sn[r][d];
        sCol8Padded[r] = sCol8[r];
    }
    historySparse = sparse ? 1 : 0;

    ldrR = 1e6;
    ldrG = 1e-6;
    ldrGPrev = 1e-6;
    if (!dcOperatingPoint(ldrR, rest))
        throw std::runtime_error(kSingularMatrixMessage);
    applyOperatingPoint(rest);
}

void DkPreamp::applyOperatingPoint(const OperatingPoint& op)
{
    nodeV = op.nodeV;
    portV = op.portV;
    devI = op.devI;
    // At rest no current flows through the input capacitor.
    inHist = inY * nodeV[0];
    inPrev = inHist;
}

void DkPreamp::setLdr(double resistance)
{
    ldrR = resistance;
    ldrG = 1.0 / resistance;
}

void DkPreamp::reset()
{
    OperatingPoint op;
    // The DC point does not depend on the LDR (no source reaches node 8 with the capacitors open),
    // so the construction-time point is the right fallback if the solve cannot run or gives no
    // number.
    if (!dcOperatingPoint(ldrR, op) || !isFinite(op))
        op = rest;
    applyOperatingPoint(op);
    ldrGPrev = ldrG;
}

// Built for AVX2 and for plain x86-64 (dispatch/TargetClones.h).
VARNOLO_TARGET_CLONES double DkPreamp::process(double input)
{
    const double xs = kInputDivider * input;
    const double j = inY * xs + inHist;

    // Trapezoidal right-hand side: history of the linear network, both supply halves, both input
    // source halves and both halves of the device currents (the new ones are added after the
    // solve).
    // A zero entry of the history matrix adds a zero product, which leaves a sum that started at
    // +0 unchanged, as long as the node voltages are finite numbers.
    Vector9 rhs;
    bool finite = true;
    for (double v : nodeV)
        finite &= std::isfinite(v);
    if (finite && historySparse)
    {
#pragma GCC unroll 9
        for (int r = 0; r < kNodes; ++r)
        {
            double sum = 0.0;
#pragma GCC unroll 4
            for (int t = 0; t < kHistoryRowLength[r]; ++t)
                sum += history[r][kHistoryColumns[r][t]] * nodeV[kHistoryColumns[r][t]];
            rhs[r] = sum;
        }
    }
    else
        rhs = multiply(history, nodeV);
    rhs[8] -= ldrGPrev * nodeV[8];
    rhs[2] += 2.0 * kSupply / kSupplyR2;
    rhs[5] += 2.0 * kSupply / kSupplyR5;
    rhs[0] += j + inPrev;
    addInjections(rhs, devI);

    // S' = S - k (S e8)(e8' S): the LDR enters as a rank-one update.
    const double k = ldrG / (1.0 + ldrG * s88);
    // x = S rhs, four rows at a time down the columns (rows 9..11 are padding).
    Quad xq[3] = {};
    for (int c = 0; c < kNodes; ++c)
    {
        const double rc = rhs[c];
        for (int q = 0; q < 3; ++q)
        {
            Quad column;
            load4(column, &sColumns[c][4 * q]);
            xq[q] += column * rc;
        }
    }
    const double x8 = xq[2][0];
    Quad col8[3];
    for (int q = 0; q < 3; ++q)
    {
        load4(col8[q], &sCol8Padded[4 * q]);
        xq[q] -= k * col8[q] * x8;
    }
    Vector9 x;
    for (int r = 0; r < kNodes; ++r)
        x[r] = xq[r / 4][r % 4];
    const Ports p = portsOf(x);

    const Currents& sn8 = sn[8];
    std::array<Currents, 2> kk{};
    for (int q = 0; q < 2; ++q)
        for (int d = 0; d < 4; ++d)
            kk[q][d] = psn[q][d] - k * pCol8[q] * sn8[d];

    Ports v = portV;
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
    Quad sum[3] = {};
    for (int d = 0; d < 4; ++d)
        for (int q = 0; q < 3; ++q)
        {
            Quad column;
            load4(column, &snColumns[d][4 * q]);
            sum[q] += column * i[d];
        }
    for (int q = 0; q < 3; ++q)
        sum[q] = xq[q] + sum[q] - k * col8[q] * inj8;
    for (int r = 0; r < kNodes; ++r)
        nodeV[r] = sum[r / 4][r % 4];

    portV = v;
    devI = i;
    inHist = -inY * (1.0 + inU) * (xs - nodeV[0]) - inU * inHist;
    inPrev = j;
    ldrGPrev = ldrG;

    const double out = nodeV[7];
    if (!std::isfinite(out))
    {
        reset();
        return 0.0;
    }
    return out;
}

} // namespace varnolo
