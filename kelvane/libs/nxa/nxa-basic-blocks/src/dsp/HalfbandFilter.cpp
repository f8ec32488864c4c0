#include "nxa/basic_blocks/dsp/HalfbandFilter.h"

#include <algorithm>
#include <cstring>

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

// Four single-precision lanes as the compiler's SIMD vector type.
using Quad = float __attribute__((vector_size(16)));

Quad load(const HalfbandFilter::Lanes& l) noexcept
{
    Quad q;
    std::memcpy(&q, l.lane, sizeof q);
    return q;
}
} // namespace

void HalfbandFilter::setCoefficients() noexcept
{
    for (auto& c : coefficients)
        c = {};
    const std::uint32_t stages = std::min(stageCount, maxStages);
    const int order = static_cast<int>(2 * stages);
    const CoefficientSet* set = nullptr;
    for (const auto& s : steep ? steepSets : gentleSets)
        if (s.order == order)
            set = &s;
    for (std::uint32_t j = 0; j < stages; ++j)
    {
        const float a = set ? set->a[j] : fallbackA;
        const float b = set ? set->b[j] : fallbackB;
        coefficients[j] = {{a, b, a, b}};
    }
}

bool HalfbandFilter::restsInSilence() const noexcept
{
    const std::uint32_t stages = std::min(stageCount, maxStages);
    for (std::uint32_t j = 0; j < stages; ++j)
        for (int k = 0; k < 4; ++k)
            if (xEven[j].lane[k] != 0.f || yEven[j].lane[k] != 0.f || xOdd[j].lane[k] != 0.f ||
                yOdd[j].lane[k] != 0.f)
                return false;
    return true;
}

namespace
{
// A sample pair of each channel, [left 0, left 1, right 0, right 1], in two 64-bit loads.
__attribute__((always_inline)) inline Quad loadPairs(const float* left, const float* right) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    const __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(left)));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(right));
#else
    return Quad{left[0], left[1], right[0], right[1]};
#endif
}

// Runs the six-stage chain over `pairs` sample pairs with every stage's state in registers. In
// the chain, each stage's last input is the stage before it's last output, so only the first
// stage's input is kept besides the six outputs (the caller checks that the stored state holds
// that). The lanes run even phase then odd (lane 0 the left even sample through branch B, lane 1
// the left odd one through branch A, lanes 2 and 3 the same for the right), so a pair's inputs are
// one 64-bit load per channel and two pairs' outputs one horizontal add: each output is the same
// sum, branch B's value plus branch A's, halved, as the general chain forms it.
__attribute__((always_inline)) inline void runSixStages(const Quad* a, Quad& x0, Quad* y,
                                                        const float* left, const float* right,
                                                        float* outL, float* outR,
                                                        int pairs) noexcept
{
    Quad y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3], y4 = y[4], y5 = y[5], x = x0;
    const Quad a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
    // One pair through the six stages; returns the last stage's output.
    const auto step = [&](int i) noexcept
    {
        const Quad v = loadPairs(left + 2 * i, right + 2 * i);
        const Quad n0 = a0 * (v - y0) + x;
        const Quad n1 = a1 * (n0 - y1) + y0;
        const Quad n2 = a2 * (n1 - y2) + y1;
        const Quad n3 = a3 * (n2 - y3) + y2;
        const Quad n4 = a4 * (n3 - y4) + y3;
        const Quad n5 = a5 * (n4 - y5) + y4;
        x = v;
        y0 = n0, y1 = n1, y2 = n2, y3 = n3, y4 = n4, y5 = n5;
        return n5;
    };
    const Quad half = {0.5f, 0.5f, 0.5f, 0.5f};
    int i = 0;
    // Output i is written after inputs 2i and 2i + 1 were read, so working in place is safe.
    for (; i + 4 <= pairs; i += 4)
    {
        const Quad p = step(i), q = step(i + 1), r = step(i + 2), s = step(i + 3);
        // Each lane pair's sum: left and right of two pairs at a time.
        const Quad pq = Quad{p[0], p[2], q[0], q[2]} + Quad{p[1], p[3], q[1], q[3]};
        const Quad rs = Quad{r[0], r[2], s[0], s[2]} + Quad{r[1], r[3], s[1], s[3]};
        const Quad l = half * Quad{pq[0], pq[2], rs[0], rs[2]};
        const Quad rr = half * Quad{pq[1], pq[3], rs[1], rs[3]};
        std::memcpy(outL + i, &l, sizeof l);
        std::memcpy(outR + i, &rr, sizeof rr);
    }
    for (; i < pairs; ++i)
    {
        const Quad v = step(i);
        outL[i] = 0.5f * (v[0] + v[1]);
        outR[i] = 0.5f * (v[2] + v[3]);
    }
    y[0] = y0, y[1] = y1, y[2] = y2, y[3] = y3, y[4] = y4, y[5] = y5;
    x0 = x;
}

// The lanes of `q` with each channel's two phases swapped: (A, B, A, B) to (B, A, B, A) and back.
inline Quad swapPhases(Quad q) noexcept
{
    return Quad{q[1], q[0], q[3], q[2]};
}

// Whether every stage's last input is, bit for bit, the last output of the stage before it, as
// running the chain leaves them (and a cleared filter has them).
inline bool chainHolds(const Quad* x, const Quad* y) noexcept
{
    return std::memcmp(x + 1, y, sizeof(Quad) * (HalfbandFilter::maxStages - 1)) == 0;
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the three-operand (VEX) forms of the same instructions, on processors with
// AVX2: every lane's operations and their order are those above (no fused multiply-add), so the
// output is bit for bit the same.
__attribute__((target("avx2"))) void runSixStagesAvx2(const Quad* a, Quad& x0, Quad* y,
                                                      const float* left, const float* right,
                                                      float* outL, float* outR, int pairs) noexcept
{
    runSixStages(a, x0, y, left, right, outL, outR, pairs);
}

// Whether the processor runs AVX2, asked once when the library loads.
const bool sixStagesUseAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool sixStagesUseAvx2{false};
void runSixStagesAvx2(const Quad* a, Quad& x0, Quad* y, const float* left, const float* right,
                      float* outL, float* outR, int pairs) noexcept
{
    runSixStages(a, x0, y, left, right, outL, outR, pairs);
}
#endif

// The six-stage chain over `pairs` sample pairs from the chain's state in the lane order of
// processBlockDown2 (a, x and y: coefficients, last inputs and last outputs per stage), which it
// leaves as running the pairs one stage after the other would.
void runSixStagesOf(const Quad* a, Quad* x, Quad* y, const float* left, const float* right,
                    float* outL, float* outR, int pairs) noexcept
{
    constexpr std::uint32_t stages = HalfbandFilter::maxStages;
    Quad phaseA[stages], phaseY[stages];
    for (std::uint32_t j = 0; j < stages; ++j)
    {
        phaseA[j] = swapPhases(a[j]);
        phaseY[j] = swapPhases(y[j]);
    }
    Quad x0 = swapPhases(x[0]);
    if (sixStagesUseAvx2)
        runSixStagesAvx2(phaseA, x0, phaseY, left, right, outL, outR, pairs);
    else
        runSixStages(phaseA, x0, phaseY, left, right, outL, outR, pairs);
    x[0] = swapPhases(x0);
    for (std::uint32_t j = 0; j < stages; ++j)
        y[j] = swapPhases(phaseY[j]);
    for (std::uint32_t j = 1; j < stages; ++j)
        x[j] = y[j - 1];
}
} // namespace

void HalfbandFilter::processBlockDown2(float* left, float* right, int n, float* outLeft,
                                       float* outRight) noexcept
{
    n = std::clamp(n, 0, maxBlock) & ~1;
    const std::uint32_t stages = std::min(stageCount, maxStages);

    // Only branch B of the even samples and branch A of the odd ones reach the output, so one
    // chain carries both: lane 0 the odd left sample through branch A, lane 1 the even left one
    // through branch B, lanes 2 and 3 the same for the right. The coefficient lanes already
    // alternate A, B, A, B; each lane keeps the state of its own phase (odd lanes 0 and 2, even
    // lanes 1 and 3), and the lanes no output reads are left as they are.
    Quad a[maxStages], x[maxStages], y[maxStages];
    for (std::uint32_t j = 0; j < stages; ++j)
    {
        a[j] = load(coefficients[j]);
        x[j] = Quad{xOdd[j].lane[0], xEven[j].lane[1], xOdd[j].lane[2], xEven[j].lane[3]};
        y[j] = Quad{yOdd[j].lane[0], yEven[j].lane[1], yOdd[j].lane[2], yEven[j].lane[3]};
    }

    // Each sample pair runs through every stage in turn; the values are those of passing the
    // whole block through one stage after the other, but consecutive stages overlap in time.
    // Output i is written after inputs 2i and 2i + 1 were read, so working in place is safe.
    float* outL = outLeft ? outLeft : left;
    float* outR = outRight ? outRight : right;
    if (stages == maxStages && chainHolds(x, y))
        runSixStagesOf(a, x, y, left, right, outL, outR, n / 2);
    else
        for (int i = 0; i < n / 2; ++i)
        {
            Quad v = {left[2 * i + 1], left[2 * i], right[2 * i + 1], right[2 * i]};
            for (std::uint32_t j = 0; j < stages; ++j)
            {
                const Quad out = a[j] * (v - y[j]) + x[j];
                x[j] = v;
                y[j] = out;
                v = out;
            }
            // Branch B at the even sample and branch A at the odd one.
            outL[i] = 0.5f * (v[1] + v[0]);
            outR[i] = 0.5f * (v[3] + v[2]);
        }

    for (std::uint32_t j = 0; j < stages; ++j)
    {
        xOdd[j].lane[0] = x[j][0];
        xEven[j].lane[1] = x[j][1];
        xOdd[j].lane[2] = x[j][2];
        xEven[j].lane[3] = x[j][3];
        yOdd[j].lane[0] = y[j][0];
        yEven[j].lane[1] = y[j][1];
        yOdd[j].lane[2] = y[j][2];
        yEven[j].lane[3] = y[j][3];
    }
}
} // namespace nxa::basic_blocks::dsp
