/*
 * Turns a driven input into a distorted output through one function per shaper type, picked from
 * shaperTable by number. Formula shapers ignore the state, while the DC-blocked and anti-aliased
 * ones carry the previous sample in its registers, whose meaning differs between families, so a
 * state must be reset before another type uses it. Fold curves and unit tables are function-local
 * statics built on first call. buildShaperTables forces those builds by running every shaper once,
 * and a static initialiser at the end triggers it during loading.
 */
#include "nxa/waveshapers/Waveshapers.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

#include "nxa/waveshapers/ShaperTables.h"

namespace nxa::waveshapers
{
using namespace nxa::basic_blocks::dsp;

// The index is the type number, so this order must match shaperTable, where type t sits at t - 1.
const char shaperTypeNames[shaperTypeCount][32] = {
    "Off",
    "Soft",
    "Hard",
    "Asymmetric",
    "Sine",
    "Digital",
    "Soft Harmonic 2",
    "Soft Harmonic 3",
    "Soft Harmonic 4",
    "Soft Harmonic 5",
    "Full Wave",
    "Half Wave Positive",
    "Half Wave Negative",
    "Soft Rectifier",
    "Single Fold",
    "Double Fold",
    "West Coast Fold",
    "Additive 1+2",
    "Additive 1+3",
    "Additive 1+4",
    "Additive 1+5",
    "Additive 12345",
    "Additive Saw 3",
    "Additive Square 3",
    "Fuzz",
    "Fuzz Soft Clip",
    "Heavy Fuzz",
    "Fuzz Center",
    "Fuzz Soft Edge",
    "Sin+x",
    "Sin 2x + x",
    "Sin 3x + x",
    "Sin 7x + x",
    "Sin 10x + x",
    "2 Cycle",
    "7 Cycle",
    "10 Cycle",
    "2 Cycle Bound",
    "7 Cycle Bound",
    "10 Cycle Bound",
    "Medium",
    "OJD",
    "Soft Single Fold",
    "Linear Fold",
    "Sine Fold",
};

void ShaperState::reset() noexcept
{
    r0 = r1 = r2 = r3 = _mm_setzero_ps();
    // -1 sets all 32 bits of a lane, the form in which selectLanes and the bitwise operations take
    // a true lane.
    mask = _mm_castsi128_ps(_mm_set1_epi32(-1));
}

namespace
{
FourLane reciprocal(FourLane v) noexcept
{
    // This is the fast SSE estimate, good to roughly 12 bits, so results built on it differ
    // slightly from a true division.
    return _mm_rcp_ps(v);
}

FourLane clampUnit(FourLane v) noexcept
{
    return clampLanes(v, lanes(-1.0f), lanes(1.0f));
}

const FourLane allClear = _mm_setzero_ps();

/// q := 0.9999 q + (v - p); p := v; returns the new q.
FourLane dcBlock(FourLane v, FourLane& p, FourLane& q) noexcept
{
    // A steady offset fades away: after a reset, a constant input of 1 gives 1, 0.9999, 0.9998 and
    // so on, down to about 0.37 after 10,000 samples. The difference needs the old p, so p is
    // overwritten afterwards.
    q = _mm_add_ps(_mm_mul_ps(lanes(0.9999f), q), _mm_sub_ps(v, p));
    p = v;
    return q;
}

/// First-order antiderivative anti-aliasing over r0 (previous argument) and r1 (previous
/// antiderivative); lanes with no usable difference take the curve value itself.
FourLane antialiased(ShaperState& s, FourLane u, FourLane f, FourLane F) noexcept
{
    // The output is the curve's mean between the previous and current argument, (F(u) -
    // F(previous)) / (u - previous). For fullWave going from -0.5 to 0.5, F goes from -0.125 to
    // 0.125, so the result is about 0.25 instead of the 0.5 the curve gives at that point.
    FourLane delta = _mm_sub_ps(u, s.r0);
    const FourLane near = _mm_or_ps(s.mask, _mm_and_ps(_mm_cmpgt_ps(delta, lanes(-0.0001f)),
                                                       _mm_cmplt_ps(delta, lanes(0.0001f))));
    // Near-zero differences are replaced before the reciprocal so that it never divides by zero;
    // the quotient of those lanes is discarded by the final select.
    delta = selectLanes(near, lanes(0.0001f), delta);
    const FourLane difference = _mm_mul_ps(_mm_sub_ps(F, s.r1), reciprocal(delta));
    // The history is stored for all lanes, including those that took the plain curve value, so the
    // next sample has a valid predecessor and the mask can be cleared.
    s.r0 = u;
    s.r1 = F;
    s.mask = allClear;
    return selectLanes(near, f, difference);
}

FourLane driven(const FourLane& x, const FourLane& d) noexcept
{
    return _mm_mul_ps(x, d);
}

// ---- direct shapers ----

FourLane soft(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    return softClip(driven(x, d));
}

FourLane hard(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    return clampUnit(driven(x, d));
}

FourLane medium(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane a = clampUnit(driven(x, d));
    // 2a - a|a| has slope 2 at zero and slope 0 at the limits, so it meets the clamp without a
    // corner; a = 0.5 gives 0.75.
    return _mm_sub_ps(_mm_mul_ps(lanes(2.0f), a), _mm_mul_ps(a, absLanes(a)));
}

FourLane ojd(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane u = driven(x, d);
    const FourLane low = _mm_add_ps(u, lanes(0.3f));
    const FourLane lowCurve = _mm_sub_ps(
        _mm_add_ps(low, _mm_mul_ps(lanes(0.357142866f), _mm_mul_ps(low, low))), lanes(0.3f));
    const FourLane high = _mm_sub_ps(u, lanes(0.9f));
    const FourLane highCurve = _mm_add_ps(
        _mm_sub_ps(high, _mm_mul_ps(lanes(2.49999952f), _mm_mul_ps(high, high))), lanes(0.9f));
    FourLane out = u;
    // The selects run from wide to narrow ranges on each side and later ones override earlier
    // ones: u = -2 matches both lower tests and must end at -1. The parabolas join smoothly, since
    // lowCurve reaches -1 at u = -1.7 and highCurve reaches 1 at u = 1.1, both with slope zero.
    out = selectLanes(_mm_cmplt_ps(u, lanes(-0.3f)), lowCurve, out);
    out = selectLanes(_mm_cmple_ps(u, lanes(-1.7f)), lanes(-1.0f), out);
    out = selectLanes(_mm_cmpgt_ps(u, lanes(0.9f)), highCurve, out);
    out = selectLanes(_mm_cmpge_ps(u, lanes(1.1f)), lanes(1.0f), out);
    return out;
}

FourLane digital(ShaperState&, const FourLane& x, const FourLane& drive) noexcept
{
    // The input is divided by the drive: a zero drive is held at a tiny one.
    const FourLane d = _mm_max_ps(drive, lanes(1e-6f));
    // Levels are d / 16 apart and lie at odd multiples of d / 32, so no level is zero. With d = 1,
    // x = 0.1 gives 1.6 + 0.5, rounded to 2, and an output of 1.5 / 16 = 0.09375. A larger drive
    // makes the steps coarser.
    const FourLane steps =
        roundLanes(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(lanes(16.0f), x), reciprocal(d)), lanes(0.5f)));
    return _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(steps, lanes(0.5f)), lanes(0.0625f)), d);
}

FourLane softSingleFold(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane u = driven(x, d);
    // The slope is 2.5 at zero, the peak is about 0.945 near u = 0.756, and larger inputs fall
    // back towards zero. The denominator is at least 0.4, so the reciprocal stays finite.
    return _mm_mul_ps(
        u, reciprocal(_mm_add_ps(_mm_mul_ps(lanes(0.7f), _mm_mul_ps(u, u)), lanes(0.4f))));
}

FourLane linearFold(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    // Builds a triangle wave of period 4 that passes u unchanged between -1 and 1. The position in
    // the period is the fractional part of a, made non-negative two lines below: u = 0 gives 0.75
    // and output 0, u = 1 gives 0 and output 1, u = 3 gives 0.5 and output -1.
    FourLane a = _mm_add_ps(_mm_mul_ps(lanes(0.25f), driven(x, d)), lanes(0.75f));
    a = _mm_sub_ps(a, roundLanes(a));
    a = _mm_add_ps(a, _mm_and_ps(_mm_cmplt_ps(a, _mm_setzero_ps()), lanes(1.0f)));
    return _mm_sub_ps(absLanes(_mm_sub_ps(lanes(2.0f), _mm_mul_ps(lanes(4.0f), a))), lanes(1.0f));
}

// ---- start-up table shapers ----

FourLane asymmetric(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    // The scale must match the spacing of the row, 32 entries per unit, so the row covers u from
    // -16 to just under 16.
    return readRowClamped(startupTables().row[3], 32.0f, driven(x, d));
}

FourLane sine(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    // At 256 entries per unit the row spans u from -2 to 2, giving sin(pi u / 2) with its peak at
    // u = 1. Beyond that range the index holds at the row's ends, where the sine is near zero.
    return readRowClamped(startupTables().row[4], 256.0f, driven(x, d));
}

FourLane sineFold(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    // Same scale as sine, but wrapping repeats the period every 4 units of u, so a louder input
    // keeps folding.
    return readRowWrapped(startupTables().row[4], 256.0f, driven(x, d));
}

// ---- harmonic family ----

template <int N> FourLane chebyshev(FourLane c) noexcept
{
    // Chebyshev polynomials: for c = cos(t) the result is cos(N t), so a full-scale sinusoid
    // becomes its Nth harmonic. Inputs must lie in [-1, 1], outside which the polynomials grow
    // quickly. The final branch is order 5 and would be taken by any other N.
    const FourLane c2 = _mm_mul_ps(c, c);
    if constexpr (N == 2)
        return _mm_sub_ps(_mm_mul_ps(lanes(2.0f), c2), lanes(1.0f));
    else if constexpr (N == 3)
        return _mm_mul_ps(c, _mm_sub_ps(_mm_mul_ps(lanes(4.0f), c2), lanes(3.0f)));
    else if constexpr (N == 4)
        return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(lanes(8.0f), c2), _mm_sub_ps(c2, lanes(1.0f))),
                          lanes(1.0f));
    else
    {
        const FourLane c3 = _mm_mul_ps(c2, c);
        const FourLane c5 = _mm_mul_ps(c3, c2);
        return _mm_add_ps(_mm_sub_ps(_mm_mul_ps(lanes(5.0f), c), _mm_mul_ps(lanes(20.0f), c3)),
                          _mm_mul_ps(lanes(16.0f), c5));
    }
}

template <int N>
FourLane softHarmonic(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    // The undriven input is clamped here, so the drive acts as a gain into the final soft clip and
    // does not change the harmonic mix. Even orders are not zero at silence (order 2 gives -1,
    // order 4 gives 1), which is why the DC blocker follows.
    const FourLane v = chebyshev<N>(clampUnit(x));
    dcBlock(v, s.r0, s.r1);
    s.mask = allClear;
    return softClip(_mm_mul_ps(d, s.r1));
}

// ---- additive family ----

struct AdditiveWeights
{
    // Gain ahead of the soft clip. A negative value flips the odd orders and leaves the even ones
    // alone, which is how additiveSaw3 changes their relative sign.
    float k;
    // w[i] weighs the Chebyshev polynomial of order i + 1.
    float w[5];
    // Set for the mixes that contain an even order, as those have an offset at silence.
    bool dcBlocked;
};

constexpr AdditiveWeights additive12{0.66f, {0.5f, 0.5f, 0, 0, 0}, true};
constexpr AdditiveWeights additive13{0.66f, {0.5f, 0, 0.5f, 0, 0}, false};
constexpr AdditiveWeights additive14{0.66f, {0.5f, 0, 0, 0.5f, 0}, true};
constexpr AdditiveWeights additive15{0.66f, {0.5f, 0, 0, 0, 0.5f}, false};
constexpr AdditiveWeights additive12345{0.66f, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, true};
constexpr AdditiveWeights additiveSaw3{
    -0.66f, {-0.514285684f, 0.257142842f, -0.128571421f, 0, 0}, true};
constexpr AdditiveWeights additiveSquare3{
    0.66f, {1.10769224f, 0, -0.27692306f, 0, 0.0692307651f}, false};

template <const AdditiveWeights& W>
FourLane additive(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    // The soft clip bounds c to [-1, 1], the range in which the polynomials stay within [-1, 1]
    // too.
    const FourLane c = softClip(_mm_mul_ps(_mm_mul_ps(lanes(W.k), x), d));
    const FourLane twoC = _mm_mul_ps(lanes(2.0f), c);
    FourLane previous = c;
    FourLane current = _mm_sub_ps(_mm_mul_ps(twoC, c), lanes(1.0f));
    FourLane v = _mm_mul_ps(lanes(W.w[0]), c);
    // On entry current holds order k + 1 and previous order k; the recurrence T(n+1) = 2c T(n) -
    // T(n-1) yields the next. For c = 0.5 the orders 1, 2 and 3 are 0.5, -0.5 and -1.
    for (int k = 1; k < 5; ++k)
    {
        v = _mm_add_ps(v, _mm_mul_ps(lanes(W.w[k]), current));
        const FourLane next = _mm_sub_ps(_mm_mul_ps(twoC, current), previous);
        previous = current;
        current = next;
    }
    if constexpr (!W.dcBlocked)
        return v;
    dcBlock(v, s.r0, s.r1);
    s.mask = allClear;
    return s.r1;
}

// ---- anti-aliased rectifiers and folders ----

FourLane fullWave(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane u = clampUnit(driven(x, d));
    const FourLane f = absLanes(u);
    // u|u| / 2 is the antiderivative of |u|. Any shaper calling antialiased must pass a matching
    // pair, computed from the same argument.
    return antialiased(s, u, f, _mm_mul_ps(lanes(0.5f), _mm_mul_ps(u, f)));
}

FourLane halfWavePositive(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane u = clampUnit(driven(x, d));
    const FourLane f = _mm_max_ps(u, _mm_setzero_ps());
    // f^2 / 2 stays at zero for negative u, so the antiderivative has no jump where the curve
    // bends.
    return antialiased(s, u, f, _mm_mul_ps(lanes(0.5f), _mm_mul_ps(f, f)));
}

FourLane halfWaveNegative(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane u = clampUnit(driven(x, d));
    const FourLane f = _mm_min_ps(u, _mm_setzero_ps());
    return antialiased(s, u, f, _mm_mul_ps(lanes(0.5f), _mm_mul_ps(f, f)));
}

FourLane softRectifier(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane u = x;
    const FourLane sign = selectLanes(_mm_cmpge_ps(u, _mm_setzero_ps()), lanes(1.0f), lanes(-1.0f));
    const FourLane su = _mm_mul_ps(sign, u);
    const FourLane f = _mm_sub_ps(_mm_mul_ps(lanes(2.0f), su), lanes(1.0f));
    // The curve is 2|u| - 1 and this is its antiderivative, |u|u - u. The drive is left out of
    // both and applied after the DC blocker.
    const FourLane F = _mm_sub_ps(_mm_mul_ps(su, u), u);
    const FourLane v = antialiased(s, u, f, F);
    // Registers r2 and r3 are used because antialiased already occupies r0 and r1. Without this
    // stage silence would come out as a steady offset, as the curve is -1 at zero.
    dcBlock(v, s.r2, s.r3);
    s.mask = allClear;
    return softClip(_mm_mul_ps(d, s.r3));
}

struct FolderPoints
{
    // Number of points in use; x must increase strictly, as build divides by the gaps. The three
    // sets below are odd-symmetric and reach from -10 to 10.
    int count;
    float x[14];
    float y[14];
};

constexpr FolderPoints singleFoldPoints{4, {-10, -0.7f, 0.7f, 10}, {-1, 1, -1, 1}};
constexpr FolderPoints doubleFoldPoints{
    8, {-10, -3, -1, -0.3f, 0.3f, 1, 3, 10}, {-1, -0.9f, 1, -1, 1, -1, 0.9f, 1}};
constexpr FolderPoints westCoastFoldPoints{
    14,
    {-10, -2, -1.09190917f, -0.81588161f, -0.598659873f, -0.359835982f, -0.119811982f, 0.119811982f,
     0.359835982f, 0.598659873f, 0.81588161f, 1.09190917f, 2, 10},
    {1, 0.9f, -0.679765642f, 0.530965984f, -0.625550687f, 0.599179924f, -0.59905988f, 0.59905988f,
     -0.599179924f, 0.625550687f, -0.530965984f, 0.679765642f, -0.9f, -1}};

template <const FolderPoints& P> const PiecewiseLinearCurve& folderCurve() noexcept
{
    // Each point set is its own template instance and so gets its own curve, built once under the
    // language's thread-safe static initialisation.
    static const PiecewiseLinearCurve curve = []
    {
        PiecewiseLinearCurve c;
        c.build(P.x, P.y, P.count);
        return c;
    }();
    return curve;
}

template <const FolderPoints& P>
FourLane folder(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    const FourLane u = driven(x, d);
    FourLane f;
    FourLane F;
    folderCurve<P>().evaluate(u, f, F);
    return antialiased(s, u, f, F);
}

// ---- first-use tables ----

enum class Argument
{
    Clamped,
    SoftClipped
};

template <int Intervals> struct UnitTable
{
    // The extra entry holds the point x = 1, which readUnitTable reaches as index + 1.
    alignas(16) float entry[Intervals + 1]{};

    template <typename Curve> void fill(Curve curve) noexcept
    {
        // Entries are filled in ascending x with one curve call each, so noise curves consume
        // their draws in a fixed order.
        const float step = 2.0f / Intervals;
        for (int i = 0; i <= Intervals; ++i)
            entry[i] = curve(static_cast<float>(i) * step - 1.0f);
    }
};

// "Fuzz" and "Fuzz Soft Clip" draw on one source: their builds never overlap.
std::mutex& fuzzSourceAGuard()
{
    static std::mutex m;
    return m;
}

FuzzNoise& fuzzSource(int which) noexcept
{
    // All four sources start from the same state, so they produce the same underlying sequence,
    // scaled to different ranges. Keeping them apart makes a table independent of the order in
    // which the types are built, except for types 24 and 25.
    static FuzzNoise sources[4];
    return sources[which];
}

template <int Intervals> void fillFuzz(UnitTable<Intervals>& t, int type) noexcept
{
    switch (type)
    {
    case 24:
    case 25:
    {
        // Types 24 and 25 have separate statics, whose initialisation does not exclude one
        // another, yet both advance source 0. The lock keeps their draws from interleaving; the
        // table built first takes the first 1,025.
        std::lock_guard lock(fuzzSourceAGuard());
        t.fill([](float x) { return 0.9f * x + fuzzSource(0).draw(-0.1f, 0.1f); });
        break;
    }
    case 26:
        t.fill([](float x) { return 0.7f * x + fuzzSource(1).draw(-0.3f, 0.3f); });
        break;
    case 27:
        // The noise is strongest at the centre, where its weight is 1, and almost gone at x = 0.5,
        // where it is e^-5, about 0.007.
        t.fill([](float x)
               { return x + std::exp(-20.0f * x * x) * fuzzSource(2).draw(-1.0f, 1.0f); });
        break;
    default: // 28
        t.fill(
            [](float x)
            {
                // The opposite weighting: no noise at the centre and up to 0.15 at the ends, where
                // it adds to 0.85 and stays within one.
                const float x4 = x * x * x * x;
                const double n = fuzzSource(3).draw(-1.0f, 1.0f);
                return static_cast<float>(0.85 * x + n * (0.15 * x4));
            });
        break;
    }
}

template <int Type, int Intervals> const UnitTable<Intervals>& fuzzTable() noexcept
{
    static const UnitTable<Intervals> table = []
    {
        UnitTable<Intervals> t;
        fillFuzz(t, Type);
        return t;
    }();
    return table;
}

template <int Type, int Intervals, Argument A>
FourLane fuzz(ShaperState& s, const FourLane& x, const FourLane& d) noexcept
{
    // Either way u lies in [-1, 1], as readUnitTable requires.
    const FourLane u = A == Argument::Clamped ? clampUnit(driven(x, d)) : softClip(driven(x, d));
    const FourLane v = readUnitTable(fuzzTable<Type, Intervals>().entry, Intervals, u);
    // For types 24 to 27 the entry at x = 0 is a bare noise draw, so silence would otherwise give
    // a constant offset.
    dcBlock(v, s.r0, s.r1);
    s.mask = allClear;
    return s.r1;
}

enum class Trig
{
    XMinusSine,
    XPlusBoundSine,
    Sine,
    BoundSine
};

template <Trig Kind, int Multiple, int Intervals> const UnitTable<Intervals>& trigTable() noexcept
{
    static const UnitTable<Intervals> table = []
    {
        UnitTable<Intervals> t;
        t.fill(
            [](float x)
            {
                // Multiple counts the full sine cycles across [-1, 1]; at 10 cycles, 2,048
                // intervals leave about 205 per cycle.
                const double s = std::sin(static_cast<double>(x) * std::numbers::pi * Multiple);
                // Fades the sine to zero at both ends, so x + bound * s still ends at -1 and 1.
                const float bound = 1.0f - std::abs(x);
                switch (Kind)
                {
                case Trig::XMinusSine:
                    return static_cast<float>(x - s);
                case Trig::XPlusBoundSine:
                    return static_cast<float>(x + bound * s);
                case Trig::Sine:
                    return static_cast<float>(s);
                default:
                    return static_cast<float>(bound * s);
                }
            });
        return t;
    }();
    return table;
}

template <Trig Kind, int Multiple, int Intervals>
FourLane trigonometric(ShaperState&, const FourLane& x, const FourLane& d) noexcept
{
    return readUnitTable(trigTable<Kind, Multiple, Intervals>().entry, Intervals,
                         clampUnit(driven(x, d)));
}

// Entry i serves type i + 1. The first argument of each fuzz entry must equal that type number,
// because fillFuzz selects the noise recipe by it.
const ShaperFunction shaperTable[shaperTypeCount - 1] = {
    soft,
    hard,
    asymmetric,
    sine,
    digital,
    softHarmonic<2>,
    softHarmonic<3>,
    softHarmonic<4>,
    softHarmonic<5>,
    fullWave,
    halfWavePositive,
    halfWaveNegative,
    softRectifier,
    folder<singleFoldPoints>,
    folder<doubleFoldPoints>,
    folder<westCoastFoldPoints>,
    additive<additive12>,
    additive<additive13>,
    additive<additive14>,
    additive<additive15>,
    additive<additive12345>,
    additive<additiveSaw3>,
    additive<additiveSquare3>,
    fuzz<24, 1024, Argument::Clamped>,
    fuzz<25, 1024, Argument::SoftClipped>,
    fuzz<26, 1024, Argument::Clamped>,
    fuzz<27, 2048, Argument::SoftClipped>,
    fuzz<28, 2048, Argument::SoftClipped>,
    trigonometric<Trig::XMinusSine, 1, 1024>,
    trigonometric<Trig::XPlusBoundSine, 2, 2048>,
    trigonometric<Trig::XPlusBoundSine, 3, 2048>,
    trigonometric<Trig::XPlusBoundSine, 7, 2048>,
    trigonometric<Trig::XPlusBoundSine, 10, 2048>,
    trigonometric<Trig::Sine, 2, 2048>,
    trigonometric<Trig::Sine, 7, 2048>,
    trigonometric<Trig::Sine, 10, 2048>,
    trigonometric<Trig::BoundSine, 2, 2048>,
    trigonometric<Trig::BoundSine, 7, 2048>,
    trigonometric<Trig::BoundSine, 10, 2048>,
    medium,
    ojd,
    softSingleFold,
    linearFold,
    sineFold,
};
} // namespace

FourLane softClip(FourLane u) noexcept
{
    const FourLane u2 = _mm_mul_ps(u, u);
    const FourLane numerator = _mm_mul_ps(u, _mm_add_ps(lanes(27.0f), u2));
    const FourLane denominator = _mm_add_ps(lanes(27.0f), _mm_mul_ps(lanes(9.0f), u2));
    // The ratio reaches exactly 1 at u = 3 (108 / 108) and then grows roughly as u / 9, so the
    // clamp forms the flat part; it also trims any overshoot of the reciprocal estimate.
    return clampUnit(_mm_mul_ps(numerator, reciprocal(denominator)));
}

namespace
{
// Constant-initialised, so it is valid even when another static initialiser calls
// buildShaperTables first.
std::atomic<bool> tablesBuilt{false};
} // namespace

void buildShaperTables() noexcept
{
    // Pairs with the release store below: a thread that reads true also sees the finished tables.
    // Threads that read false together may all run the loop, and the one-time initialisation of
    // each static makes the later ones wait.
    if (tablesBuilt.load(std::memory_order_acquire))
        return;
    // One call of every shaper touches every table, fold curve and noise source it reads.
    ShaperState state;
    const FourLane zero = _mm_setzero_ps(), unit = _mm_set1_ps(1.0f);
    for (const ShaperFunction f : shaperTable)
    {
        // The registers mean different things to different shapers, so nothing may carry over from
        // one call to the next. The input value does not matter, since a table is built before it
        // is read.
        state.reset();
        (void)f(state, zero, unit);
    }
    tablesBuilt.store(true, std::memory_order_release);
}

bool shaperTablesBuilt() noexcept
{
    return tablesBuilt.load(std::memory_order_acquire);
}

namespace
{
// Built while the library loads, so no audio thread pays for it.
[[maybe_unused]] const bool shaperTablesAtLoad = []
{
    // Objects at namespace scope in one source file are initialised in order of definition, so
    // shaperTable is ready by now.
    buildShaperTables();
    return true;
}();
} // namespace

ShaperFunction shaperForType(ShaperType type) noexcept
{
    if (type < 1 || type >= shaperTypeCount)
        return nullptr;
    return shaperTable[type - 1];
}

void PiecewiseLinearCurve::build(const float* xs, const float* ys, int count) noexcept
{
    // Fewer than two points give no segment and a curve that is zero everywhere; points beyond
    // maxPoints are dropped.
    count = count < 2 ? 0 : (count > maxPoints ? maxPoints : count);
    segments = count > 0 ? count - 1 : 0;
    for (int i = 0; i < count; ++i)
    {
        x[i] = xs[i];
        y[i] = ys[i];
    }
    if (count == 0)
        return;
    // Makes the antiderivative zero at the first point, in line with the zero returned below it.
    constant[0] = -x[0] * y[0];
    for (int i = 0; i < segments; ++i)
    {
        const float width = x[i + 1] - x[i];
        slope[i] = (y[i + 1] - y[i]) / width;
        // Chosen so that both neighbouring segments give the same antiderivative at their shared
        // point; a jump there would appear as a spike in antialiased. For singleFoldPoints,
        // constant[0] is -10 and constant[1] is 0.7, and both sides give 0 at x = -0.7.
        constant[i + 1] =
            constant[i] + y[i] * x[i + 1] + 0.5f * slope[i] * width * width - y[i + 1] * x[i + 1];
    }
}

void PiecewiseLinearCurve::evaluate(FourLane u, FourLane& value,
                                    FourLane& antiderivative) const noexcept
{
    value = _mm_setzero_ps();
    antiderivative = _mm_setzero_ps();
    for (int i = 0; i < segments; ++i)
    {
        // Segments include their left end and exclude their right one, so a lane matches at most
        // one and the masked sums below pick that segment's result. A lane that matches none, NaN
        // included, keeps zero.
        const FourLane inSegment =
            _mm_and_ps(_mm_cmpge_ps(u, lanes(x[i])), _mm_cmplt_ps(u, lanes(x[i + 1])));
        const FourLane offset = _mm_sub_ps(u, lanes(x[i]));
        const FourLane f = _mm_add_ps(lanes(y[i]), _mm_mul_ps(lanes(slope[i]), offset));
        const FourLane F =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(lanes(y[i]), u), lanes(constant[i])),
                       _mm_mul_ps(lanes(0.5f * slope[i]), _mm_mul_ps(offset, offset)));
        value = _mm_add_ps(value, _mm_and_ps(inSegment, f));
        antiderivative = _mm_add_ps(antiderivative, _mm_and_ps(inSegment, F));
    }
}
} // namespace nxa::waveshapers
