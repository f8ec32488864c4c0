#include "nxa/basic_blocks/dsp/HalfbandFilter.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace nxa::basic_blocks::dsp
{
namespace
{
struct CoefficientSet
{
    int order;
    float a[6];
    float b[6];
};

// Allpass coefficients by filter order (2 * stages), branch A then branch B, stage 0 first.
constexpr CoefficientSet steepSets[] = {
    {4, {0.120732121f, 0.663202047f}, {0.390362173f, 0.890786827f}},
    {6, {0.127141416f, 0.652824581f, 0.917694271f}, {0.400567889f, 0.820416391f, 0.976311445f}},
    {8,
     {0.0771150813f, 0.482070625f, 0.796820462f, 0.941251457f},
     {0.265968531f, 0.665104151f, 0.88410151f, 0.982005417f}},
    {10,
     {0.0514576174f, 0.35978657f, 0.672547579f, 0.85908848f, 0.954020977f},
     {0.186219066f, 0.529951394f, 0.781025767f, 0.91418159f, 0.985475004f}},
    {12,
     {0.0366815031f, 0.274631768f, 0.561098993f, 0.769741833f, 0.89226079f, 0.962094545f},
     {0.136547625f, 0.423138618f, 0.677540064f, 0.839889646f, 0.931541979f, 0.987816393f}},
};
constexpr CoefficientSet gentleSets[] = {
    {4, {0.0798664242f, 0.545353651f}, {0.283829331f, 0.834411919f}},
    {6, {0.0602973923f, 0.412590712f, 0.772715628f}, {0.21597144f, 0.604358613f, 0.92388612f}},
    {8,
     {0.0358327888f, 0.272040129f, 0.572057188f, 0.827124774f},
     {0.13409014f, 0.42432487f, 0.706292152f, 0.941503108f}},
    {10,
     {0.0236683134f, 0.189894766f, 0.431573182f, 0.663202047f, 0.860015571f},
     {0.0905655622f, 0.307857573f, 0.55167824f, 0.765214682f, 0.952477276f}},
    {12,
     {0.0167746674f, 0.139021486f, 0.332501113f, 0.537661076f, 0.721418381f, 0.882185817f},
     {0.0650131926f, 0.230941296f, 0.436494231f, 0.632960975f, 0.803780854f, 0.959968746f}},
};
constexpr float fallbackA{0.236471027f};
constexpr float fallbackB{0.71454215f};

// One choice's coefficients for every stage, a line apart from the next choice's.
struct alignas(64) StageCoefficients
{
    HalfbandFilter::Lanes stage[HalfbandFilter::maxStages]{};
};

// The coefficients for `stages` stages (at most maxStages) of the `steep` or gentle sets: the
// set of order 2 * stages if there is one, else the fallback pair on each stage; stages from
// `stages` on hold 0.
constexpr StageCoefficients coefficientsFor(bool steep, std::uint32_t stages) noexcept
{
    const int order = static_cast<int>(2 * stages);
    const CoefficientSet* set = nullptr;
    for (const auto& s : steep ? steepSets : gentleSets)
        if (s.order == order)
            set = &s;
    StageCoefficients c{};
    for (std::uint32_t j = 0; j < stages; ++j)
    {
        const float a = set ? set->a[j] : fallbackA;
        const float b = set ? set->b[j] : fallbackB;
        c.stage[j] = {{a, b, a, b}};
    }
    return c;
}

// Every filter's table, by steepness (gentle, steep) and stage count 0 .. maxStages.
template <std::size_t... Stages>
constexpr std::array<std::array<StageCoefficients, sizeof...(Stages)>, 2>
makeCoefficientTables(std::index_sequence<Stages...>) noexcept
{
    return {{{coefficientsFor(false, Stages)...}, {coefficientsFor(true, Stages)...}}};
}
constexpr auto coefficientTables =
    makeCoefficientTables(std::make_index_sequence<HalfbandFilter::maxStages + 1>{});

// Four single-precision lanes as the compiler's SIMD vector type.
using Quad = float __attribute__((vector_size(16)));

Quad load(const HalfbandFilter::Lanes& l) noexcept
{
    Quad q;
    std::memcpy(&q, l.lane, sizeof q);
    return q;
}

void store(Quad q, HalfbandFilter::Lanes& l) noexcept
{
    std::memcpy(l.lane, &q, sizeof q);
}
} // namespace

void HalfbandFilter::setCoefficients() noexcept
{
    coefficients = coefficientTables[steep ? 1 : 0][std::min(stageCount, maxStages)].stage;
}

void HalfbandFilter::clearState() noexcept
{
    lastInput = {};
    for (auto& y : lastOutput)
        y = {};
    previousOutput = {};
}

bool HalfbandFilter::restsInSilence() const noexcept
{
    // Each later stage's last input is the stage before it's last output, so these are every
    // stage's state. A subnormal counts as 0: where denormals are flushed, as the audio thread
    // has them, no state holds one, and where they are not (an emulator that ignores the flag)
    // decimating silence keeps such state circling below the smallest normal float for ever.
    // A NaN is not silence.
    const auto holds = [](float x) { return !(std::fabs(x) < std::numeric_limits<float>::min()); };
    const std::uint32_t stages = std::min(stageCount, maxStages);
    for (int k = 0; k < 4; ++k)
        if (stages > 0 && holds(lastInput.lane[k]))
            return false;
    for (std::uint32_t j = 0; j < stages; ++j)
        for (int k = 0; k < 4; ++k)
            if (holds(lastOutput[j].lane[k]))
                return false;
    return true;
}

namespace
{
// A sample pair of each channel, [left 0, left 1, right 0, right 1], in two 64-bit loads.
__attribute__((always_inline)) inline Quad loadPairs(const float* left, const float* right) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    double low;
    std::memcpy(&low, left, sizeof low);
    return _mm_loadh_pi(_mm_castpd_ps(_mm_set_sd(low)), reinterpret_cast<const __m64*>(right));
#else
    return Quad{left[0], left[1], right[0], right[1]};
#endif
}

// A pair's inputs as the chain takes them: each channel's two samples swapped.
__attribute__((always_inline)) inline Quad swappedPairs(const float* left,
                                                        const float* right) noexcept
{
    const Quad pair = loadPairs(left, right);
    return __builtin_shufflevector(pair, pair, 1, 0, 3, 2);
}

// Two pairs' sums of branch B and branch A from the last stage's values p and q: [left, right]
// of p, then of q.
__attribute__((always_inline)) inline Quad joinPairs(Quad p, Quad q) noexcept
{
    return __builtin_shufflevector(p, q, 1, 3, 5, 7) + __builtin_shufflevector(p, q, 0, 2, 4, 6);
}

// Four pairs' outputs from the sums of two pairs at a time (joinPairs): their halves by channel.
__attribute__((always_inline)) inline void putFourJoined(float* outL, float* outR, Quad pq,
                                                         Quad rs) noexcept
{
    const Quad half = {0.5f, 0.5f, 0.5f, 0.5f};
    const Quad l = half * __builtin_shufflevector(pq, rs, 0, 2, 4, 6);
    const Quad rr = half * __builtin_shufflevector(pq, rs, 1, 3, 5, 7);
    std::memcpy(outL, &l, sizeof l);
    std::memcpy(outR, &rr, sizeof rr);
}

// Runs the six-stage chain over `pairs` (at least 1) sample pairs with every stage's state in
// registers: a pair's inputs are one 64-bit load per channel and a swap of each channel's two
// samples, and each output is the same sum as in the general chain, branch B's value plus
// branch A's, halved. Each stage after the first takes the stage before it's last output as its
// last input, so only the first stage's input is kept besides the six outputs.
__attribute__((always_inline)) inline void runSixStages(HalfbandFilter& f, const float* left,
                                                        const float* right, float* outL,
                                                        float* outR, int pairs) noexcept
{
    const Quad a0 = load(f.coefficients[0]), a1 = load(f.coefficients[1]),
               a2 = load(f.coefficients[2]), a3 = load(f.coefficients[3]),
               a4 = load(f.coefficients[4]), a5 = load(f.coefficients[5]);
    Quad y0 = load(f.lastOutput[0]), y1 = load(f.lastOutput[1]), y2 = load(f.lastOutput[2]),
         y3 = load(f.lastOutput[3]), y4 = load(f.lastOutput[4]), y5 = load(f.lastOutput[5]);
    Quad x = load(f.lastInput);
    // One pair through the six stages, stages 1 to 5 with last inputs x1 .. x5; returns the last
    // stage's output.
    const auto step = [&](int i, Quad x1, Quad x2, Quad x3, Quad x4, Quad x5) noexcept
    {
        const Quad v = swappedPairs(left + 2 * i, right + 2 * i);
        const Quad n0 = a0 * (v - y0) + x;
        const Quad n1 = a1 * (n0 - y1) + x1;
        const Quad n2 = a2 * (n1 - y2) + x2;
        const Quad n3 = a3 * (n2 - y3) + x3;
        const Quad n4 = a4 * (n3 - y4) + x4;
        const Quad n5 = a5 * (n4 - y5) + x5;
        x = v;
        y0 = n0, y1 = n1, y2 = n2, y3 = n3, y4 = n4, y5 = n5;
        return n5;
    };
    const auto next = [&](int i) noexcept { return step(i, y0, y1, y2, y3, y4); };
    // Branch B at the even sample and branch A at the odd one.
    const auto put = [&](int i, Quad v) noexcept
    {
        outL[i] = 0.5f * (v[1] + v[0]);
        outR[i] = 0.5f * (v[3] + v[2]);
    };

    const auto putFour = [&](int i, Quad p, Quad q, Quad r, Quad s) noexcept
    { putFourJoined(outL + i, outR + i, joinPairs(p, q), joinPairs(r, s)); };

    // Output i is written after inputs 2i and 2i + 1 were read, so working in place is safe.
    const Quad p = next(0);
    int i = 1;
    if (pairs >= 4)
    {
        const Quad q = next(1), r = next(2), s = next(3);
        putFour(0, p, q, r, s);
        for (i = 4; i + 4 <= pairs; i += 4)
        {
            const Quad p4 = next(i), q4 = next(i + 1), r4 = next(i + 2), s4 = next(i + 3);
            putFour(i, p4, q4, r4, s4);
        }
    }
    else
        put(0, p);
    for (; i < pairs; ++i)
        put(i, next(i));

    store(x, f.lastInput);
    const Quad y[HalfbandFilter::maxStages] = {y0, y1, y2, y3, y4, y5};
    for (std::uint32_t j = 0; j < HalfbandFilter::maxStages; ++j)
        store(y[j], f.lastOutput[j]);
}

#if defined(__x86_64__) || defined(__i386__)
// The pair count of a voice's block (32 high-rate frames), which the chains below run skewed.
constexpr int skewedPairs{16};

// Runs the six-stage chain over exactly skewedPairs sample pairs, stage j at pair d - j in step
// d, so that the steps of one diagonal are independent of each other and each depends only on
// the diagonal before: the order of the instructions is the order in which their inputs become
// ready, and the chain's wait on each stage's recursion overlaps that of the other stages
// without the operations of later pairs filling the scheduler first. Each stage step is the
// same operation on the same values as in the pair-by-pair chain (its input the stage before
// it's output at that pair, its last input the one before it, its last output its own), so the
// output and the state are bit for bit the same. `a` and `y` are the stages' coefficients and
// last outputs, `x` the first stage's last input; `input(i)` gives pair i's swapped input,
// `join(p, q)` combines the last stage's values of two pairs in a row (taken as soon as both
// are there, so that fewer values wait in registers) and `putFour(i, pq, rs)` writes the outputs
// of pairs i to i + 3 from two such joins.
template <typename V, typename Input, typename Join, typename PutFour>
__attribute__((target("avx2"), always_inline)) inline void
runSkewedStages(const V (&a)[HalfbandFilter::maxStages], V (&y)[HalfbandFilter::maxStages], V& x,
                Input input, Join join, PutFour putFour) noexcept
{
    constexpr int stages = HalfbandFilter::maxStages;
    // Each stage's last input: the first stage's the last pair's input, each later stage's the
    // stage before it's last output.
    V in[stages];
    in[0] = x;
    for (int j = 1; j < stages; ++j)
        in[j] = y[j - 1];
    V last{}, joined{};
#pragma GCC unroll 32
    for (int d = 0; d < skewedPairs + stages - 1; ++d)
    {
        // The later stages first, so that each reads the output the stage before it gave in
        // the last diagonal.
#pragma GCC unroll 8
        for (int j = stages - 1; j >= 0; --j)
        {
            const int i = d - j;
            if (i < 0 || i >= skewedPairs)
                continue;
            const V v = j == 0 ? input(i) : y[j - 1];
            const V out = a[j] * (v - y[j]) + in[j];
            in[j] = v;
            y[j] = out;
            if (j == stages - 1)
            {
                if (i % 2 == 0)
                    last = out;
                else if (i % 4 == 1)
                    joined = join(last, out);
                else
                    putFour(i - 3, joined, join(last, out));
            }
        }
    }
    x = in[0];
}

// The same with the three-operand (VEX) forms of the same instructions, on processors with
// AVX2, and skewed at a voice's block: every lane's operations and their order are those above
// (no fused multiply-add), so the output is bit for bit the same.
__attribute__((target("avx2"))) void runSixStagesAvx2(HalfbandFilter& f, const float* left,
                                                      const float* right, float* outL, float* outR,
                                                      int pairs) noexcept
{
    if (pairs != skewedPairs)
        return runSixStages(f, left, right, outL, outR, pairs);
    constexpr std::uint32_t stages = HalfbandFilter::maxStages;
    Quad a[stages], y[stages];
    for (std::uint32_t j = 0; j < stages; ++j)
    {
        a[j] = load(f.coefficients[j]);
        y[j] = load(f.lastOutput[j]);
    }
    Quad x = load(f.lastInput);
    // Output i is written after inputs 2i and 2i + 1 were read, so working in place is safe.
    runSkewedStages(
        a, y, x, [&](int i) noexcept { return swappedPairs(left + 2 * i, right + 2 * i); },
        joinPairs,
        [&](int i, Quad pq, Quad rs) noexcept { putFourJoined(outL + i, outR + i, pq, rs); });
    store(x, f.lastInput);
    for (std::uint32_t j = 0; j < stages; ++j)
        store(y[j], f.lastOutput[j]);
}

// Whether the processor runs AVX2, asked once when the library loads.
const bool sixStagesUseAvx2 = processorHasAvx2();

// Eight single-precision lanes: lanes 0 to 3 the first filter's chain, 4 to 7 the second's.
using Octet = float __attribute__((vector_size(32)));

// The six-stage tables' coefficients twice over, for two filters that share one table: eight
// lanes a stage that the two-filter chain reads as they are.
struct alignas(32) DoubledStageCoefficients
{
    Octet stage[HalfbandFilter::maxStages];
};
__attribute__((target("avx2"))) constexpr Octet
doubledLanes(const HalfbandFilter::Lanes& l) noexcept
{
    return Octet{l.lane[0], l.lane[1], l.lane[2], l.lane[3],
                 l.lane[0], l.lane[1], l.lane[2], l.lane[3]};
}
__attribute__((target("avx2"))) constexpr DoubledStageCoefficients
doubledSixStages(bool steep) noexcept
{
    const auto& c = coefficientTables[steep ? 1 : 0][HalfbandFilter::maxStages].stage;
    return {{doubledLanes(c[0]), doubledLanes(c[1]), doubledLanes(c[2]), doubledLanes(c[3]),
             doubledLanes(c[4]), doubledLanes(c[5])}};
}
constexpr DoubledStageCoefficients doubledSixStageTables[2] = {doubledSixStages(false),
                                                               doubledSixStages(true)};

// The doubled table of the six-stage table both `f` and `g` point at, or null.
__attribute__((target("avx2"))) inline const DoubledStageCoefficients*
sharedSixStageTable(const HalfbandFilter& f, const HalfbandFilter& g) noexcept
{
    if (f.coefficients != g.coefficients)
        return nullptr;
    for (int steep = 0; steep < 2; ++steep)
        if (f.coefficients == coefficientTables[steep][HalfbandFilter::maxStages].stage)
            return &doubledSixStageTables[steep];
    return nullptr;
}

// One sample pair of two filters (`v`, the two filters' swapped pairs side by side) through
// the six stages, stage j's last input `in[j]`; returns the last stage's output.
__attribute__((target("avx2"), always_inline)) inline Octet
pairStages(const Octet (&a)[HalfbandFilter::maxStages], Octet (&y)[HalfbandFilter::maxStages],
           Octet v, const Octet (&in)[HalfbandFilter::maxStages]) noexcept
{
    for (std::uint32_t j = 0; j < HalfbandFilter::maxStages; ++j)
    {
        const Octet out = a[j] * (v - y[j]) + in[j];
        y[j] = out;
        v = out;
    }
    return v;
}

// Both filters' next input pair, [first left 1, 0, first right 1, 0, second's the same].
__attribute__((target("avx2"), always_inline)) inline Octet
pairInputs(const float* fl, const float* fr, const float* gl, const float* gr, int i) noexcept
{
    const Quad p = loadPairs(fl + 2 * i, fr + 2 * i);
    const Quad q = loadPairs(gl + 2 * i, gr + 2 * i);
    return __builtin_shufflevector(p, q, 1, 0, 3, 2, 5, 4, 7, 6);
}

// Pair i after the first: stage 0's last input the last pair's input `x` (then `x` takes
// pair i's), each later stage's the stage before it's last output.
__attribute__((target("avx2"), always_inline)) inline Octet
pairStep(const Octet (&a)[HalfbandFilter::maxStages], Octet (&y)[HalfbandFilter::maxStages],
         Octet& x, const float* fl, const float* fr, const float* gl, const float* gr,
         int i) noexcept
{
    const Octet v = pairInputs(fl, fr, gl, gr, i);
    const Octet in[HalfbandFilter::maxStages] = {x, y[0], y[1], y[2], y[3], y[4]};
    x = v;
    return pairStages(a, y, v, in);
}

// Two steps' sums of branch B and branch A: [first left, first right, second left, second
// right] of step p, then of step q.
__attribute__((target("avx2"), always_inline)) inline Octet pairSums(Octet p, Octet q) noexcept
{
    return __builtin_shufflevector(p, q, 1, 3, 5, 7, 9, 11, 13, 15) +
           __builtin_shufflevector(p, q, 0, 2, 4, 6, 8, 10, 12, 14);
}

// The six-stage chain of runSixStages for two filters at once, each lane doing that chain's
// operations in the same order (the output each filter's branch B plus its branch A, halved),
// so that each filter's output and state are bit for bit those of its own call. The two
// filters' steps are independent, so each stage's step of the one overlaps that of the other,
// where two calls would wait for each chain in turn; a voice's block runs skewed.
__attribute__((target("avx2"))) void runSixStagesPairAvx2(HalfbandFilter& f, const float* fl,
                                                          const float* fr, HalfbandFilter& g,
                                                          const float* gl, const float* gr,
                                                          float* outFl, float* outFr, float* outGl,
                                                          float* outGr, int pairs) noexcept
{
    constexpr std::uint32_t stages = HalfbandFilter::maxStages;
    Octet y[stages];
    for (std::uint32_t j = 0; j < stages; ++j)
        y[j] = __builtin_shufflevector(load(f.lastOutput[j]), load(g.lastOutput[j]), 0, 1, 2, 3, 4,
                                       5, 6, 7);
    const Octet half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    // As in runSixStages, each stage after the first takes the stage before it's last output as
    // its last input. Output i is written after inputs 2i and 2i + 1 were read, so working in
    // place is safe.
    Octet x = __builtin_shufflevector(load(f.lastInput), load(g.lastInput), 0, 1, 2, 3, 4, 5, 6, 7);
    // Two pairs' halved sums of branch B and branch A, then four pairs' outputs from two such
    // sums: each filter's channel as one vector of four.
    const auto join = [&](Octet p, Octet q) noexcept __attribute__((target("avx2"), always_inline))
    {
        return half * pairSums(p, q);
    };
    const auto putJoined = [&](int i, Octet pq, Octet rs) noexcept
        __attribute__((target("avx2"), always_inline))
    {
        const Quad firstLeft = __builtin_shufflevector(pq, rs, 0, 4, 8, 12);
        const Quad firstRight = __builtin_shufflevector(pq, rs, 1, 5, 9, 13);
        const Quad secondLeft = __builtin_shufflevector(pq, rs, 2, 6, 10, 14);
        const Quad secondRight = __builtin_shufflevector(pq, rs, 3, 7, 11, 15);
        std::memcpy(outFl + i, &firstLeft, sizeof firstLeft);
        std::memcpy(outFr + i, &firstRight, sizeof firstRight);
        std::memcpy(outGl + i, &secondLeft, sizeof secondLeft);
        std::memcpy(outGr + i, &secondRight, sizeof secondRight);
    };
    const DoubledStageCoefficients* shared = sharedSixStageTable(f, g);
    if (pairs == skewedPairs && shared)
        runSkewedStages(
            shared->stage, y, x,
            [&](int k) noexcept __attribute__((target("avx2"), always_inline)) {
                return pairInputs(fl, fr, gl, gr, k);
            },
            join, putJoined);
    else
    {
        // Built only here, so that the skewed chain's start reads no coefficients.
        Octet a[stages];
        for (std::uint32_t j = 0; j < stages; ++j)
            a[j] = __builtin_shufflevector(load(f.coefficients[j]), load(g.coefficients[j]), 0, 1,
                                           2, 3, 4, 5, 6, 7);
        Octet last = pairStep(a, y, x, fl, fr, gl, gr, 0);
        int i = 0;
        // Four pairs at a time (the last one's step already run).
        for (; i + 4 <= pairs; i += 4)
        {
            const Octet p = last, q = pairStep(a, y, x, fl, fr, gl, gr, i + 1),
                        r = pairStep(a, y, x, fl, fr, gl, gr, i + 2),
                        s = pairStep(a, y, x, fl, fr, gl, gr, i + 3);
            if (i + 4 < pairs)
                last = pairStep(a, y, x, fl, fr, gl, gr, i + 4);
            putJoined(i, join(p, q), join(r, s));
        }
        for (; i < pairs; ++i)
        {
            const Octet halves = half * pairSums(last, last);
            outFl[i] = halves[0];
            outFr[i] = halves[1];
            outGl[i] = halves[2];
            outGr[i] = halves[3];
            if (i + 1 < pairs)
                last = pairStep(a, y, x, fl, fr, gl, gr, i + 1);
        }
    }
    store(__builtin_shufflevector(x, x, 0, 1, 2, 3), f.lastInput);
    store(__builtin_shufflevector(x, x, 4, 5, 6, 7), g.lastInput);
    for (std::uint32_t j = 0; j < stages; ++j)
    {
        store(__builtin_shufflevector(y[j], y[j], 0, 1, 2, 3), f.lastOutput[j]);
        store(__builtin_shufflevector(y[j], y[j], 4, 5, 6, 7), g.lastOutput[j]);
    }
}
#else
constexpr bool sixStagesUseAvx2{false};
void runSixStagesAvx2(HalfbandFilter& f, const float* left, const float* right, float* outL,
                      float* outR, int pairs) noexcept
{
    runSixStages(f, left, right, outL, outR, pairs);
}
#endif
} // namespace

void HalfbandFilter::processBlockDown2(float* left, float* right, int n, float* outLeft,
                                       float* outRight) noexcept
{
    n = std::clamp(n, 0, maxBlock) & ~1;
    const std::uint32_t stages = std::min(stageCount, maxStages);
    float* outL = outLeft ? outLeft : left;
    float* outR = outRight ? outRight : right;
    // Every owner in the program runs six stages: that chain keeps its state in registers.
    if (stages == maxStages && n > 0)
    {
        if (sixStagesUseAvx2)
            return runSixStagesAvx2(*this, left, right, outL, outR, n / 2);
        return runSixStages(*this, left, right, outL, outR, n / 2);
    }

    // Only branch B of the even samples and branch A of the odd ones reach the output, so one
    // chain carries both: lane 0 the odd left sample through branch A, lane 1 the even left one
    // through branch B, lanes 2 and 3 the same for the right. The coefficient lanes already
    // alternate A, B, A, B, and the state is kept in the same lanes.
    Quad a[maxStages], y[maxStages];
    for (std::uint32_t j = 0; j < stages; ++j)
    {
        a[j] = load(coefficients[j]);
        y[j] = load(lastOutput[j]);
    }
    Quad x = load(lastInput);

    // Each sample pair runs through every stage in turn; the values are those of passing the
    // whole block through one stage after the other, but consecutive stages overlap in time.
    // Output i is written after inputs 2i and 2i + 1 were read, so working in place is safe.
    for (int i = 0; i < n / 2; ++i)
    {
        Quad v = {left[2 * i + 1], left[2 * i], right[2 * i + 1], right[2 * i]};
        // Stage 0's last input is the last pair's input, each later stage's the stage before
        // it's last output (taken before this pair's step replaces it).
        Quad in = x;
        x = v;
        for (std::uint32_t j = 0; j < stages; ++j)
        {
            const Quad last = y[j];
            const Quad out = a[j] * (v - last) + in;
            in = last;
            y[j] = out;
            v = out;
        }
        // Branch B at the even sample and branch A at the odd one.
        outL[i] = 0.5f * (v[1] + v[0]);
        outR[i] = 0.5f * (v[3] + v[2]);
    }

    store(x, lastInput);
    for (std::uint32_t j = 0; j < stages; ++j)
        store(y[j], lastOutput[j]);
}

void HalfbandFilter::processPairDown2(HalfbandFilter& first, float* firstLeft, float* firstRight,
                                      HalfbandFilter& second, float* secondLeft, float* secondRight,
                                      int n) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    const int m = std::clamp(n, 0, maxBlock) & ~1;
    if (sixStagesUseAvx2 && m > 0 && std::min(first.stageCount, maxStages) == maxStages &&
        std::min(second.stageCount, maxStages) == maxStages)
        return runSixStagesPairAvx2(first, firstLeft, firstRight, second, secondLeft, secondRight,
                                    firstLeft, firstRight, secondLeft, secondRight, m / 2);
#endif
    first.processBlockDown2(firstLeft, firstRight, n);
    second.processBlockDown2(secondLeft, secondRight, n);
}
} // namespace nxa::basic_blocks::dsp
