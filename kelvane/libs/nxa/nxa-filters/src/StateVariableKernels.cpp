#include "nxa/filters/StateVariableKernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "KernelMath.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"
#include "nxa/filters/BasicKernels.h"

namespace nxa::filters
{
using namespace kernel_math;

namespace
{
enum class CascadeResponse
{
    Lowpass,
    Highpass,
    Bandpass,
    Notch,
    Peak,
    Allpass
};
} // namespace

FourLane ojdSaturate(FourLane y) noexcept
{
    const FourLane low = add(y, lanes(0.3f));
    const FourLane lowCurve = sub(add(mul(lanes(0.357142866f), square(low)), low), lanes(0.3f));
    const FourLane high = sub(y, lanes(0.9f));
    const FourLane highCurve = add(add(mul(lanes(-2.49999952f), square(high)), high), lanes(0.9f));
    FourLane out = y;
    out = selectLanes(_mm_cmplt_ps(y, lanes(-0.3f)), lowCurve, out);
    out = selectLanes(_mm_cmple_ps(y, lanes(-1.7f)), lanes(-1.0f), out);
    out = selectLanes(_mm_cmpgt_ps(y, lanes(0.9f)), highCurve, out);
    out = selectLanes(_mm_cmpge_ps(y, lanes(1.1f)), lanes(1.0f), out);
    return out;
}

template <int Stages, bool Tanh> FourLane resonanceWarpKernel(FourLaneFilterState& st, FourLane x)
{
    const auto* c = st.coefficients;
    auto* R = st.registers;
    auto saturate = [](FourLane v) { return Tanh ? rationalTanh(v) : cubicSoftClip(v); };
    FourLane u = x;
    for (int j = 0; j < Stages; ++j)
    {
        FourLane& a = R[2 * j];
        FourLane& b = R[2 * j + 1];
        const FourLane y = add(mul(c[2], u), a);
        a = saturate(add(sub(mul(c[3], u), mul(c[0], y)), b));
        b = saturate(sub(mul(c[4], u), mul(c[1], y)));
        u = y;
    }
    step<0, 1, 2, 3, 4>(st);
    return u;
}

namespace
{
/// v / sqrt(v^2 + c) with the fast reciprocal square root.
FourLane saturation(FourLane v, float c) noexcept
{
    return mul(v, _mm_rsqrt_ps(add(square(v), lanes(c))));
}

FourLane oneMinusSquare(FourLane v) noexcept
{
    return sub(lanes(1.0f), square(v));
}

/// The feedback shaper's exponential branch: 0.099 (8.2 - E(-0.15064093 |v + 0.222161|)).
FourLane exponentialBranch(FourLane v) noexcept
{
    return rationalExp(mul(lanes(-0.15064093f), absLanes(add(v, lanes(0.222161f)))));
}
} // namespace

template <int Passband, int Output> FourLane tripoleKernel(FourLaneFilterState& st, FourLane x)
{
    constexpr bool lowFirst = Passband == 0 || Passband == 1;  // stages 1 and 3
    constexpr bool lowSecond = Passband == 0 || Passband == 2; // stage 2
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane u = mul(lanes(4.0f), x);
    FourLane H = R[6];
    const FourLane H0 = H;
    const FourLane in = lowFirst ? saturation(u, 0.88f) : _mm_setzero_ps();
    const FourLane hp = lowFirst ? _mm_setzero_ps() : add(sub(u, R[1]), R[0]);
    FourLane o1{}, o2{}, o3{}, J{};
    for (int pass = 0; pass < 3; ++pass)
    {
        FourLane s{}, m1{}, q{};
        if constexpr (lowFirst)
        {
            // The loop enters stage 1 as the change of H since the previous sample. That sample's H
            // is H0: taking it from R7, which holds the H of the sample before, makes the loop
            // unstable at every resonance.
            const FourLane base = add(sub(R[0], H), H0);
            o1 = mul(add(mul(c[0], in), base), c[1]);
            const FourLane y1 = saturation(o1, 1.0f);
            o1 = sub(o1, div(sub(add(mul(c[0], sub(in, y1)), base), o1),
                             sub(mul(mul(lanes(-1.0f), c[0]), oneMinusSquare(y1)), lanes(1.0f))));
        }
        else
        {
            s = saturation(H, 0.88f);
            o1 = mul(add(mul(c[0], s), hp), c[1]);
            const FourLane y1 = saturation(o1, 1.0f);
            o1 = sub(o1, div(sub(add(mul(c[0], sub(s, y1)), hp), o1),
                             sub(mul(mul(lanes(-1.0f), c[0]), oneMinusSquare(y1)), lanes(1.0f))));
        }
        if constexpr (lowSecond)
        {
            m1 = saturation(o1, 0.9f);
            o2 = mul(add(mul(c[2], m1), R[2]), c[3]);
            const FourLane y2 = saturation(o2, 0.97f);
            o2 = sub(o2, div(sub(add(mul(c[2], sub(m1, y2)), R[2]), o2),
                             sub(mul(mul(lanes(-1.0f), c[2]), oneMinusSquare(y2)), lanes(1.0f))));
        }
        else
        {
            const FourLane h2 = add(sub(o1, R[3]), R[2]);
            o2 = mul(c[3], h2);
            const FourLane y2 = saturation(o2, 0.97f);
            o2 = sub(o2, div(sub(sub(h2, mul(c[2], y2)), o2),
                             sub(mul(mul(lanes(-1.0f), c[2]), oneMinusSquare(y2)), lanes(1.0f))));
        }
        // The feedback shaper and the slope of its exponential branch.
        const FourLane j = mul(mul(lanes(15.0f), c[6]), o2);
        const FourLane jLinear = _mm_cmplt_ps(absLanes(j), lanes(7.5f));
        const FourLane signOfJ = _mm_or_ps(_mm_and_ps(j, lanes(-0.0f)), lanes(1.0f));
        const FourLane jCurve =
            mul(signOfJ, mul(lanes(0.099f), sub(lanes(8.2f), exponentialBranch(j))));
        J = mul(lanes(0.6666667f), selectLanes(jLinear, mul(lanes(0.099f), j), jCurve));
        const FourLane t = mul(mul(lanes(10.0f), c[6]), o2);
        const FourLane d = selectLanes(_mm_cmplt_ps(absLanes(t), lanes(7.5f)), lanes(0.99f),
                                       add(exponentialBranch(t), lanes(0.015064093f)));
        if constexpr (lowFirst)
        {
            q = saturation(J, 0.95f);
            o3 = mul(add(mul(c[4], q), R[4]), c[5]);
            const FourLane y3 = saturation(o3, 1.025f);
            o3 = sub(o3, div(sub(add(mul(c[4], sub(q, y3)), R[4]), o3),
                             sub(mul(mul(lanes(-1.0f), c[4]), oneMinusSquare(y3)), lanes(1.0f))));
        }
        else
        {
            const FourLane h3 = add(sub(J, R[5]), R[4]);
            o3 = mul(c[5], h3);
            const FourLane y3 = saturation(o3, 1.025f);
            o3 = sub(o3, div(sub(sub(h3, mul(c[4], y3)), o3),
                             sub(mul(mul(lanes(-1.0f), c[4]), oneMinusSquare(y3)), lanes(1.0f))));
        }
        FourLane P;
        if constexpr (Passband == 0)
            P = mul(mul(mul(mul(lanes(2.0f), oneMinusSquare(q)), c[4]), oneMinusSquare(m1)), c[2]);
        else if constexpr (Passband == 1)
            P = mul(mul(lanes(4.0f), oneMinusSquare(q)), c[4]);
        else if constexpr (Passband == 2)
            P = mul(mul(mul(mul(lanes(2.0f), oneMinusSquare(m1)), c[2]), oneMinusSquare(s)), c[0]);
        else
            P = mul(mul(lanes(4.0f), oneMinusSquare(s)), c[0]);
        H = sub(H, div(sub(H, o3), sub(lanes(1.0f), mul(mul(P, d), c[6]))));
    }
    R[0] = o1;
    R[1] = u;
    R[2] = o2;
    R[3] = o1;
    R[4] = o3;
    R[5] = J;
    R[6] = H;
    R[7] = H0;
    step<0, 1, 2, 3, 4, 5, 6>(st);
    if constexpr (Output == 1)
        return mul(lanes(0.25f), o1);
    else if constexpr (Output == 2)
        return mul(lanes(0.25f), o2);
    else
        return mul(lanes(0.25f), H);
}

namespace
{
template <bool General> FourLane fastSvf(FourLaneFilterState& st, FourLane x) noexcept
{
    if constexpr (General)
        step<0, 1, 2, 3, 4, 5>(st);
    else
        step<0, 1, 2>(st);
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane u3 = sub(x, R[1]);
    const FourLane u1 = add(mul(c[0], R[0]), mul(c[1], u3));
    const FourLane u2 = add(add(R[1], mul(c[1], R[0])), mul(c[2], u3));
    R[0] = sub(mul(lanes(2.0f), u1), R[0]);
    R[1] = sub(mul(lanes(2.0f), u2), R[1]);
    if constexpr (General)
        return add(add(mul(c[3], x), mul(c[4], u1)), mul(c[5], u2));
    else
        return u2;
}
} // namespace

FourLane fastSvfLowpassKernel(FourLaneFilterState& st, FourLane x)
{
    return fastSvf<false>(st, x);
}
FourLane fastSvfKernel(FourLaneFilterState& st, FourLane x)
{
    return fastSvf<true>(st, x);
}

#if defined(__x86_64__) || defined(__i386__)
const bool blockKernelsUseAvx2 = basic_blocks::dsp::processorHasAvx2();
#endif

namespace
{
// fastSvf over `n` samples with the coefficients and registers it uses held in locals: lane for
// lane the same operations in the same order as `n` calls of the kernel, so the output and the
// state it leaves are bit for bit theirs. Stereo: lanes 0 and 1 from and to the two channels,
// lanes 2 and 3 given 0; mono: every lane takes the input, lane 0 is the output. `N` > 0 fixes
// the count at compile time (the block lengths of the voice effects, 16 and 32): the loop is
// unrolled, a stereo block's channels are read and written four samples at a time (interleaved
// into the lanes and back by shuffles rather than by an insert and an extract each sample), and
// the coefficient steps are left out when no step would move any coefficient (fastSvfLaneBody).
template <bool General, bool Stereo, int N, bool Gliding>
[[gnu::always_inline]] inline void
fastSvfBlockLoop(FourLane (&c)[General ? 6 : 3], const FourLane (&d)[General ? 6 : 3], FourLane& r0,
                 FourLane& r1, const float* inL, const float* inR, float* outL, float* outR,
                 int n) noexcept
{
    constexpr int used = General ? 6 : 3;
    const auto sample = [&](FourLane x) noexcept __attribute__((always_inline))
    {
        if constexpr (Gliding)
            for (int k = 0; k < used; ++k)
                c[k] = add(c[k], d[k]);
        const FourLane u3 = sub(x, r1);
        const FourLane u1 = add(mul(c[0], r0), mul(c[1], u3));
        const FourLane u2 = add(add(r1, mul(c[1], r0)), mul(c[2], u3));
        r0 = sub(mul(lanes(2.0f), u1), r0);
        r1 = sub(mul(lanes(2.0f), u2), r1);
        FourLane y = u2;
        if constexpr (General)
            y = add(add(mul(c[3], x), mul(c[4], u1)), mul(c[5], u2));
        return y;
    };
    if constexpr (N > 0 && Stereo)
    {
        static_assert(N % 4 == 0);
        const FourLane zero = _mm_setzero_ps();
        // Lanes 0 and 1 kept, 2 and 3 cleared, by a mask the compiler does not see through:
        // it would otherwise clear them with a register-to-register move whose encoding not
        // every instruction-set emulator (the benchmarks' instruction counter) decodes.
        FourLane lowPair = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
        asm("" : "+x"(lowPair));
        // Each four samples' inputs are read, and then their outputs written, together, so
        // that a block done in place reads every input before its output takes its place.
#pragma GCC unroll 8
        for (int i = 0; i < N; i += 4)
        {
            const FourLane l = _mm_loadu_ps(inL + i);
            const FourLane r = _mm_loadu_ps(inR + i);
            const FourLane first = _mm_unpacklo_ps(l, r);  // left 0, right 0, left 1, right 1
            const FourLane second = _mm_unpackhi_ps(l, r); // the same of samples 2 and 3
            const FourLane y0 = sample(_mm_and_ps(first, lowPair));
            const FourLane y1 = sample(_mm_movehl_ps(zero, first));
            const FourLane y2 = sample(_mm_and_ps(second, lowPair));
            const FourLane y3 = sample(_mm_movehl_ps(zero, second));
            const FourLane y01 = _mm_unpacklo_ps(y0, y1); // left 0, left 1, right 0, right 1
            const FourLane y23 = _mm_unpacklo_ps(y2, y3);
            _mm_storeu_ps(outL + i, _mm_movelh_ps(y01, y23));
            _mm_storeu_ps(outR + i, _mm_movehl_ps(y23, y01));
        }
    }
    else if constexpr (N > 0)
    {
#pragma GCC unroll 32
        for (int i = 0; i < N; ++i)
            outL[i] = _mm_cvtss_f32(sample(_mm_set1_ps(inL[i])));
    }
    else
        for (int i = 0; i < n; ++i)
        {
            const FourLane y =
                sample(Stereo ? _mm_setr_ps(inL[i], inR[i], 0.f, 0.f) : _mm_set1_ps(inL[i]));
            outL[i] = _mm_cvtss_f32(y);
            if constexpr (Stereo)
                outR[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        }
}

template <bool General, bool Stereo, int N>
[[gnu::always_inline]] inline void fastSvfBlockBody(FourLaneFilterState& st, const float* inL,
                                                    const float* inR, float* outL, float* outR,
                                                    int n) noexcept
{
    constexpr int used = General ? 6 : 3;
    FourLane c[used];
    FourLane d[used];
    // Whether a step leaves every lane of every coefficient bit for bit as it is (c + d is c):
    // then every step does, and the block runs without them to the same bits.
    __m128i moves = _mm_setzero_si128();
    for (int k = 0; k < used; ++k)
    {
        c[k] = st.coefficients[k];
        d[k] = st.coefficientDeltas[k];
        moves = _mm_or_si128(
            moves, _mm_xor_si128(_mm_castps_si128(add(c[k], d[k])), _mm_castps_si128(c[k])));
    }
    FourLane r0 = st.registers[0];
    FourLane r1 = st.registers[1];
    if (N > 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(moves, _mm_setzero_si128())) == 0xffff)
        fastSvfBlockLoop<General, Stereo, N, false>(c, d, r0, r1, inL, inR, outL, outR, n);
    else
    {
        fastSvfBlockLoop<General, Stereo, N, true>(c, d, r0, r1, inL, inR, outL, outR, n);
        for (int k = 0; k < used; ++k)
            st.coefficients[k] = c[k];
    }
    st.registers[0] = r0;
    st.registers[1] = r1;
}

// fastSvfBlockBody with the count fixed for the voice effects' block lengths.
template <bool General, bool Stereo>
[[gnu::always_inline]] inline void fastSvfBlockOfLength(FourLaneFilterState& st, const float* inL,
                                                        const float* inR, float* outL, float* outR,
                                                        int n) noexcept
{
    if (n == 16)
        fastSvfBlockBody<General, Stereo, 16>(st, inL, inR, outL, outR, n);
    else if (n == 32)
        fastSvfBlockBody<General, Stereo, 32>(st, inL, inR, outL, outR, n);
    else
        fastSvfBlockBody<General, Stereo, 0>(st, inL, inR, outL, outR, n);
}

template <bool General, bool Stereo>
void fastSvfBlock(FourLaneFilterState& st, const float* inL, const float* inR, float* outL,
                  float* outR, int n) noexcept
{
    fastSvfBlockOfLength<General, Stereo>(st, inL, inR, outL, outR, n);
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the three-operand (VEX) forms of the same instructions, on processors with
// AVX2: every lane's operations and their order are those above (no fused multiply-add), so the
// output is bit for bit the same.
template <bool General, bool Stereo>
__attribute__((target("avx2"))) void fastSvfBlockAvx2(FourLaneFilterState& st, const float* inL,
                                                      const float* inR, float* outL, float* outR,
                                                      int n) noexcept
{
    fastSvfBlockOfLength<General, Stereo>(st, inL, inR, outL, outR, n);
}
#else
template <bool General, bool Stereo>
void fastSvfBlockAvx2(FourLaneFilterState& st, const float* inL, const float* inR, float* outL,
                      float* outR, int n) noexcept
{
    fastSvfBlock<General, Stereo>(st, inL, inR, outL, outR, n);
}
#endif

template <bool General>
void fastSvfMonoBlock(FourLaneFilterState& st, const float* in, float* out, int n) noexcept
{
    fastSvfBlock<General, false>(st, in, in, out, out, n);
}

template <bool General>
void fastSvfStereoBlock(FourLaneFilterState& st, const float* inL, const float* inR, float* outL,
                        float* outR, int n) noexcept
{
    fastSvfBlock<General, true>(st, inL, inR, outL, outR, n);
}

template <bool General>
void fastSvfMonoBlockAvx2(FourLaneFilterState& st, const float* in, float* out, int n) noexcept
{
    fastSvfBlockAvx2<General, false>(st, in, in, out, out, n);
}

template <bool General>
void fastSvfStereoBlockAvx2(FourLaneFilterState& st, const float* inL, const float* inR,
                            float* outL, float* outR, int n) noexcept
{
    fastSvfBlockAvx2<General, true>(st, inL, inR, outL, outR, n);
}

// The sample loop of fastSvfLaneBody, its coefficients stepped by their increments while
// `Gliding`.
template <bool General, int N, bool Gliding>
[[gnu::always_inline]] inline void
fastSvfLaneLoop(float (&c)[General ? 6 : 3], const float (&d)[General ? 6 : 3], float& r0,
                float& r1, const float* in, float* out, int n) noexcept
{
    constexpr int used = General ? 6 : 3;
    const auto sample = [&](int i) noexcept
    {
        const float x = in[i];
        if constexpr (Gliding)
            for (int k = 0; k < used; ++k)
                c[k] = c[k] + d[k];
        const float u3 = x - r1;
        const float u1 = c[0] * r0 + c[1] * u3;
        const float u2 = (r1 + c[1] * r0) + c[2] * u3;
        r0 = 2.0f * u1 - r0;
        r1 = 2.0f * u2 - r1;
        float y = u2;
        if constexpr (General)
            y = (c[3] * x + c[4] * u1) + c[5] * u2;
        out[i] = y;
    };
    if constexpr (N > 0)
    {
        // Unrolled over a block of 16 or 32 samples: the loop's own counting and branch would
        // add three instructions to the thirteen of each sample.
#pragma GCC unroll 32
        for (int i = 0; i < N; ++i)
            sample(i);
    }
    else
        for (int i = 0; i < n; ++i)
            sample(i);
}

// fastSvfBlockBody's mono form on lane 0 alone: each sample the same operations in the same
// order on single floats, so lane 0's results are bit for bit the vector's. The coefficients
// and increments are the maker's (which copyToUnitState would put in lane 0), and the
// coefficients go back to it (as copyCoefficientsBackToMakers would take them); lanes 1 to 3 of
// the registers are left as they are. A coefficient that one step leaves bit for bit as it is
// (c + d is c) stays so at every step, and one that a step moves ends the block elsewhere (the
// steps go one way): so a block whose coefficients all stay runs without the steps, to the same
// bits, and says so (true).
template <bool General, int N>
[[gnu::always_inline]] inline bool fastSvfLaneBody(FourLaneFilterState& st, LaneCoefficients& m,
                                                   const float* in, float* out, int n) noexcept
{
    constexpr int used = General ? 6 : 3;
    float c[used];
    float d[used];
    std::uint32_t moves{0};
    for (int k = 0; k < used; ++k)
    {
        c[k] = m.coefficients[k];
        d[k] = m.coefficientDeltas[k];
        moves |= std::bit_cast<std::uint32_t>(c[k] + d[k]) ^ std::bit_cast<std::uint32_t>(c[k]);
    }
    float r0 = _mm_cvtss_f32(st.registers[0]);
    float r1 = _mm_cvtss_f32(st.registers[1]);
    if (moves == 0)
        fastSvfLaneLoop<General, N, false>(c, d, r0, r1, in, out, n);
    else
    {
        fastSvfLaneLoop<General, N, true>(c, d, r0, r1, in, out, n);
        for (int k = 0; k < used; ++k)
            m.coefficients[k] = c[k];
    }
    st.registers[0] = _mm_move_ss(st.registers[0], _mm_set_ss(r0));
    st.registers[1] = _mm_move_ss(st.registers[1], _mm_set_ss(r1));
    return moves == 0;
}

template <bool General>
[[gnu::always_inline]] inline bool fastSvfLaneBlockOfLength(FourLaneFilterState& st,
                                                            LaneCoefficients& lane, const float* in,
                                                            float* out, int n) noexcept
{
    if (n == 16)
        return fastSvfLaneBody<General, 16>(st, lane, in, out, n);
    if (n == 32)
        return fastSvfLaneBody<General, 32>(st, lane, in, out, n);
    return fastSvfLaneBody<General, 0>(st, lane, in, out, n);
}

template <bool General>
bool fastSvfLaneBlock(FourLaneFilterState& st, LaneCoefficients& lane, const float* in, float* out,
                      int n) noexcept
{
    return fastSvfLaneBlockOfLength<General>(st, lane, in, out, n);
}

#if defined(__x86_64__) || defined(__i386__)
// The same in the three-operand (VEX) forms of the same scalar instructions, which spare the
// register copies of the two-operand forms (no fused multiply-add: the same results).
template <bool General>
__attribute__((target("avx2"))) bool fastSvfLaneBlockAvx2(FourLaneFilterState& st,
                                                          LaneCoefficients& lane, const float* in,
                                                          float* out, int n) noexcept
{
    return fastSvfLaneBlockOfLength<General>(st, lane, in, out, n);
}
#else
template <bool General>
bool fastSvfLaneBlockAvx2(FourLaneFilterState& st, LaneCoefficients& lane, const float* in,
                          float* out, int n) noexcept
{
    return fastSvfLaneBlock<General>(st, lane, in, out, n);
}
#endif

// fastSvfLaneBody for up to four units at once, unit j in lane j: each lane does the scalar
// body's operations in its order, so every unit's output, registers and maker are bit for bit
// those of its own lane block. Lanes past `count` run on zeros and are dropped. The inputs and
// outputs are turned between four blocks of samples and four samples of lanes, four at a time.
// The state and maker of the lanes past a batch's count: zeros, which the body reads and never
// writes.
alignas(64) const FourLaneFilterState idleLaneState{};
const float* const idleLaneRegisters = reinterpret_cast<const float*>(idleLaneState.registers);
const LaneCoefficients idleLaneMaker{};
alignas(16) constexpr float idleLaneInput[32]{};

// Where each lane of a `Width`-lane body reads and writes: its job's, or the idle lanes' zeros
// and a scratch output (`N` frames) for the lanes past `count`.
template <int Width> struct LaneJobPlaces
{
    const float* in[Width];
    float* out[Width];
    const LaneCoefficients* maker[Width];
    const float* registers[Width];

    [[gnu::always_inline]] LaneJobPlaces(const LaneBlockJob* jobs, int count,
                                         float* scratch) noexcept
    {
        for (int j = 0; j < Width; ++j)
        {
            const bool idle = j >= count;
            in[j] = idle ? idleLaneInput : jobs[j].in;
            out[j] = idle ? scratch : jobs[j].out;
            maker[j] = idle ? &idleLaneMaker : jobs[j].lane;
            registers[j] = idle ? idleLaneRegisters : jobs[j].registers;
        }
    }
};

// Register `r` of four units' lanes (each job's lane of its state), one unit per lane.
[[gnu::always_inline]] inline FourLane firstLanes(const float* const* registers, int r) noexcept
{
    return _mm_setr_ps(registers[0][4 * r], registers[1][4 * r], registers[2][4 * r],
                       registers[3][4 * r]);
}

// Each job's answer (bit j of `kept`) and its lane of its first two registers (`r0[j]`, `r1[j]`).
[[gnu::always_inline]] inline void leaveLaneResults(const LaneBlockJob* jobs, int count, int kept,
                                                    const float* r0, const float* r1) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const auto& job = jobs[j];
        if (job.coefficientsKept)
            *job.coefficientsKept = ((kept >> j) & 1) != 0;
        job.registers[0] = r0[j];
        job.registers[4] = r1[j];
    }
}

// The sample loop of fastSvfLanesBody, the coefficients stepped by their increments while
// `Gliding`: four samples of the four units' inputs at a time, turned into four samples of lanes
// and back.
template <bool General, int N, bool Gliding>
[[gnu::always_inline]] inline void
fastSvfLanesLoop(FourLane (&cv)[General ? 8 : 4], const FourLane (&dv)[General ? 8 : 4],
                 FourLane& r0, FourLane& r1, const float* const (&in)[4],
                 float* const (&out)[4]) noexcept
{
    constexpr int used = General ? 6 : 3;
    for (int i = 0; i < N; i += 4)
    {
        FourLane x[4] = {_mm_loadu_ps(in[0] + i), _mm_loadu_ps(in[1] + i), _mm_loadu_ps(in[2] + i),
                         _mm_loadu_ps(in[3] + i)};
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
        FourLane y[4];
        for (int s = 0; s < 4; ++s)
        {
            if constexpr (Gliding)
                for (int k = 0; k < used; ++k)
                    cv[k] = add(cv[k], dv[k]);
            const FourLane u3 = sub(x[s], r1);
            const FourLane u1 = add(mul(cv[0], r0), mul(cv[1], u3));
            const FourLane u2 = add(add(r1, mul(cv[1], r0)), mul(cv[2], u3));
            r0 = sub(mul(lanes(2.0f), u1), r0);
            r1 = sub(mul(lanes(2.0f), u2), r1);
            y[s] = u2;
            if constexpr (General)
                y[s] = add(add(mul(cv[3], x[s]), mul(cv[4], u1)), mul(cv[5], u2));
        }
        _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
        for (int j = 0; j < 4; ++j)
            _mm_storeu_ps(out[j] + i, y[j]);
    }
}

// Four units' runs of four coefficients (or increments), vector j holding unit j's, turned into
// one vector per coefficient, unit j in lane j; the same turn takes them back.
[[gnu::always_inline]] inline void turnFour(FourLane* v) noexcept
{
    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
}

template <bool General, int N>
[[gnu::always_inline]] inline void fastSvfLanesBody(const LaneBlockJob* jobs, int count) noexcept
{
    constexpr int used = General ? 6 : 3;
    // The coefficients read and written four at a time: the form's own, and those after them up
    // to the next four, which the block carries unchanged.
    constexpr int carried = General ? 8 : 4;
    alignas(16) float scratch[N];
    const LaneJobPlaces<4> at(jobs, count, scratch);
    const auto& m = at.maker;
    FourLane cv[carried];
    FourLane dv[carried];
    for (int h = 0; h < carried; h += 4)
    {
        for (int j = 0; j < 4; ++j)
        {
            cv[h + j] = _mm_loadu_ps(m[j]->coefficients + h);
            dv[h + j] = _mm_loadu_ps(m[j]->coefficientDeltas + h);
        }
        turnFour(cv + h);
        turnFour(dv + h);
    }
    // Bit j: unit j's coefficients stay bit for bit through the block (one step leaves each as
    // it is, so every step does; see fastSvfLaneBody).
    __m128i stays = _mm_set1_epi32(-1);
    for (int k = 0; k < used; ++k)
        stays = _mm_and_si128(
            stays, _mm_cmpeq_epi32(_mm_castps_si128(add(cv[k], dv[k])), _mm_castps_si128(cv[k])));
    const int kept = _mm_movemask_ps(_mm_castsi128_ps(stays));
    // Lane 0 of each unit's first two registers, one unit per lane.
    FourLane r0 = firstLanes(at.registers, 0);
    FourLane r1 = firstLanes(at.registers, 1);
    // Every unit's coefficients staying (idle lanes' zeros do), the steps leave them bit for bit
    // as they are: the block runs without them, to the same bits, and the makers keep theirs.
    if (kept == 15)
        fastSvfLanesLoop<General, N, false>(cv, dv, r0, r1, at.in, at.out);
    else
    {
        fastSvfLanesLoop<General, N, true>(cv, dv, r0, r1, at.in, at.out);
        // Each unit's coefficients back into its maker, four at a time; the carried ones go
        // back as they were read, and a unit whose coefficients stayed writes its own again.
        for (int h = 0; h < carried; h += 4)
        {
            turnFour(cv + h);
            for (int j = 0; j < count; ++j)
                _mm_storeu_ps(jobs[j].lane->coefficients + h, cv[h + j]);
        }
    }
    alignas(16) float r[2][4];
    _mm_store_ps(r[0], r0);
    _mm_store_ps(r[1], r1);
    leaveLaneResults(jobs, count, kept, r[0], r[1]);
}

template <bool General>
[[gnu::always_inline]] inline void fastSvfLanesOfLength(const LaneBlockJob* jobs, int count,
                                                        int n) noexcept
{
    if (n == 16)
        fastSvfLanesBody<General, 16>(jobs, count);
    else
        fastSvfLanesBody<General, 32>(jobs, count);
}

// Without 256-bit vectors, a batch of more than four units runs as its first four together,
// then the others.
template <bool General> void fastSvfLanes(const LaneBlockJob* jobs, int count, int n) noexcept
{
    fastSvfLanesOfLength<General>(jobs, std::min(count, 4), n);
    if (count > 4)
        fastSvfLanesOfLength<General>(jobs + 4, count - 4, n);
}

#if defined(__x86_64__) || defined(__i386__)
// fastSvfLanesBody for five to eight units in 256-bit vectors, unit j in lane j: units 0 to 3
// in the low half, 4 to 7 in the high half. Each lane does the same operations in the same
// order as in the four-lane body, so every unit's output, registers and maker are again bit
// for bit those of its own lane block; one chain of dependent steps carries eight units.
using EightLane = __m256;

// Four samples (or coefficients) of unit j in the low half and of unit j + 4 in the high half.
__attribute__((target("avx2"))) [[gnu::always_inline]] inline EightLane
loadPair(const float* low, const float* high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

__attribute__((target("avx2"))) [[gnu::always_inline]] inline void
storePair(float* low, float* high, EightLane v) noexcept
{
    _mm_storeu_ps(low, _mm256_castps256_ps128(v));
    _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
}

// turnFour in each half on its own: four vectors of two units' runs of four, vector j holding
// units j and j + 4, turned into one vector per item, unit j in lane j; the same turn takes
// them back.
__attribute__((target("avx2"))) [[gnu::always_inline]] inline void
turnFourPairs(EightLane* v) noexcept
{
    const EightLane t0 = _mm256_unpacklo_ps(v[0], v[1]);
    const EightLane t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const EightLane t2 = _mm256_unpacklo_ps(v[2], v[3]);
    const EightLane t3 = _mm256_unpackhi_ps(v[2], v[3]);
    v[0] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    v[1] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    v[2] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
    v[3] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
}

// The sample loop of fastSvfEightLanesBody, as fastSvfLanesLoop's.
template <bool General, int N, bool Gliding>
__attribute__((target("avx2"))) [[gnu::always_inline]] inline void
fastSvfEightLanesLoop(EightLane (&cv)[General ? 8 : 4], const EightLane (&dv)[General ? 8 : 4],
                      EightLane& r0, EightLane& r1, const float* const (&in)[8],
                      float* const (&out)[8]) noexcept
{
    constexpr int used = General ? 6 : 3;
    const EightLane two = _mm256_set1_ps(2.0f);
    for (int i = 0; i < N; i += 4)
    {
        EightLane x[4];
        for (int j = 0; j < 4; ++j)
            x[j] = loadPair(in[j] + i, in[j + 4] + i);
        turnFourPairs(x);
        EightLane y[4];
        for (int s = 0; s < 4; ++s)
        {
            if constexpr (Gliding)
                for (int k = 0; k < used; ++k)
                    cv[k] = _mm256_add_ps(cv[k], dv[k]);
            const EightLane u3 = _mm256_sub_ps(x[s], r1);
            const EightLane u1 = _mm256_add_ps(_mm256_mul_ps(cv[0], r0), _mm256_mul_ps(cv[1], u3));
            const EightLane u2 = _mm256_add_ps(_mm256_add_ps(r1, _mm256_mul_ps(cv[1], r0)),
                                               _mm256_mul_ps(cv[2], u3));
            r0 = _mm256_sub_ps(_mm256_mul_ps(two, u1), r0);
            r1 = _mm256_sub_ps(_mm256_mul_ps(two, u2), r1);
            y[s] = u2;
            if constexpr (General)
                y[s] = _mm256_add_ps(
                    _mm256_add_ps(_mm256_mul_ps(cv[3], x[s]), _mm256_mul_ps(cv[4], u1)),
                    _mm256_mul_ps(cv[5], u2));
        }
        turnFourPairs(y);
        for (int j = 0; j < 4; ++j)
            storePair(out[j] + i, out[j + 4] + i, y[j]);
    }
}

template <bool General, int N>
__attribute__((target("avx2"))) [[gnu::always_inline]] inline void
fastSvfEightLanesBody(const LaneBlockJob* jobs, int count) noexcept
{
    constexpr int used = General ? 6 : 3;
    constexpr int carried = General ? 8 : 4;
    alignas(16) float scratch[N];
    const LaneJobPlaces<8> at(jobs, count, scratch);
    const auto& m = at.maker;
    EightLane cv[carried];
    EightLane dv[carried];
    for (int h = 0; h < carried; h += 4)
    {
        for (int j = 0; j < 4; ++j)
        {
            cv[h + j] = loadPair(m[j]->coefficients + h, m[j + 4]->coefficients + h);
            dv[h + j] = loadPair(m[j]->coefficientDeltas + h, m[j + 4]->coefficientDeltas + h);
        }
        turnFourPairs(cv + h);
        turnFourPairs(dv + h);
    }
    // Bit j: unit j's coefficients stay bit for bit through the block (see fastSvfLanesBody).
    __m256i stays = _mm256_set1_epi32(-1);
    for (int k = 0; k < used; ++k)
        stays = _mm256_and_si256(
            stays, _mm256_cmpeq_epi32(_mm256_castps_si256(_mm256_add_ps(cv[k], dv[k])),
                                      _mm256_castps_si256(cv[k])));
    const int kept = _mm256_movemask_ps(_mm256_castsi256_ps(stays));
    EightLane r0 = _mm256_set_m128(firstLanes(at.registers + 4, 0), firstLanes(at.registers, 0));
    EightLane r1 = _mm256_set_m128(firstLanes(at.registers + 4, 1), firstLanes(at.registers, 1));
    if (kept == 255)
        fastSvfEightLanesLoop<General, N, false>(cv, dv, r0, r1, at.in, at.out);
    else
    {
        fastSvfEightLanesLoop<General, N, true>(cv, dv, r0, r1, at.in, at.out);
        for (int h = 0; h < carried; h += 4)
        {
            turnFourPairs(cv + h);
            for (int j = 0; j < count; ++j)
            {
                const EightLane pair = cv[h + (j & 3)];
                _mm_storeu_ps(jobs[j].lane->coefficients + h, j < 4
                                                                  ? _mm256_castps256_ps128(pair)
                                                                  : _mm256_extractf128_ps(pair, 1));
            }
        }
    }
    alignas(32) float r[2][8];
    _mm256_store_ps(r[0], r0);
    _mm256_store_ps(r[1], r1);
    leaveLaneResults(jobs, count, kept, r[0], r[1]);
}

// Four units or fewer run in four lanes (the 128-bit body in the VEX forms), five to eight in
// eight.
template <bool General>
__attribute__((target("avx2"))) void fastSvfLanesAvx2(const LaneBlockJob* jobs, int count,
                                                      int n) noexcept
{
    if (count <= 4)
        fastSvfLanesOfLength<General>(jobs, count, n);
    else if (n == 16)
        fastSvfEightLanesBody<General, 16>(jobs, count);
    else
        fastSvfEightLanesBody<General, 32>(jobs, count);
}
#else
template <bool General> void fastSvfLanesAvx2(const LaneBlockJob* jobs, int count, int n) noexcept
{
    fastSvfLanes<General>(jobs, count, n);
}
#endif

template <bool General> FilterUnitBlockKernels fastSvfBlockKernels() noexcept
{
    if (blockKernelsUseAvx2)
        return {fastSvfLaneBlockAvx2<General>, fastSvfLanesAvx2<General>,
                fastSvfMonoBlockAvx2<General>, fastSvfStereoBlockAvx2<General>};
    return {fastSvfLaneBlock<General>, fastSvfLanes<General>, fastSvfMonoBlock<General>,
            fastSvfStereoBlock<General>};
}
} // namespace

FilterUnitBlockKernels blockKernelsFor(FilterUnitKernel kernel) noexcept
{
    if (kernel == fastSvfLowpassKernel)
        return fastSvfBlockKernels<false>();
    if (kernel == fastSvfKernel)
        return fastSvfBlockKernels<true>();
    return {};
}

bool kernelIsLinear(FilterUnitKernel kernel) noexcept
{
    return kernel == fastSvfLowpassKernel || kernel == fastSvfKernel;
}

template <CascadeResponse Response, bool Driven, bool Compensated>
FourLane cascadeSvfKernel(FourLaneFilterState& st, FourLane x)
{
    step<0, 1, 2, 3>(st);
    const auto* c = st.coefficients;
    auto* R = st.registers;
    const FourLane G = c[0];
    const FourLane k = c[1];
    const FourLane G2 = square(G);
    const FourLane G4 = square(G2);
    const FourLane oneMinusG = sub(lanes(1.0f), G);
    const FourLane P = mul(G, oneMinusG);
    const FourLane Q = sub(lanes(1.0f), G2);
    const FourLane r = add(mul(P, R[0]), mul(Q, R[2]));
    const FourLane t = add(mul(P, R[1]), mul(Q, R[3]));
    const FourLane y0 = add(mul(G2, r), t);

    constexpr bool gainOnInput = Response == CascadeResponse::Lowpass && Driven && Compensated;
    const FourLane w = gainOnInput ? mul(c[3], x) : x;
    FourLane v = mul(c[2], sub(w, mul(k, y0)));
    if constexpr (Driven)
        for (int i = 0; i < 2; ++i)
        {
            const FourLane A = rationalTanh(add(mul(G4, v), y0));
            v = sub(v, div(sub(add(mul(k, A), v), w),
                           add(mul(mul(oneMinusSquare(A), G4), k), lanes(1.0f))));
        }

    const FourLane squaredOneMinusG = square(oneMinusG);
    const FourLane b1 = add(mul(squaredOneMinusG, R[0]), mul(sub(v, R[2]), P));
    const FourLane l1 = add(mul(G2, v), r);
    R[0] = sub(mul(lanes(2.0f), b1), R[0]);
    R[2] = sub(mul(lanes(2.0f), l1), R[2]);
    const FourLane b2 = add(mul(squaredOneMinusG, R[1]), mul(sub(l1, R[3]), P));
    const FourLane l2 = add(mul(G2, l1), t);
    R[1] = sub(mul(lanes(2.0f), b2), R[1]);
    R[3] = sub(mul(lanes(2.0f), l2), R[3]);

    const FourLane p = sub(sub(l1, mul(lanes(2.0f), b2)), l2);
    const FourLane fourMinusK = sub(lanes(4.0f), k);
    const FourLane f = Driven ? _mm_max_ps(fourMinusK, _mm_setzero_ps()) : fourMinusK;
    const FourLane notched = sub(x, mul(add(mul(lanes(0.5f), p), mul(lanes(0.25f), b1)), f));
    switch (Response)
    {
    case CascadeResponse::Lowpass:
        return (Compensated && !Driven) ? mul(c[3], l2) : l2;
    case CascadeResponse::Highpass:
        return add(sub(sub(v, mul(lanes(4.0f), b1)), l2), mul(lanes(2.0f), p));
    case CascadeResponse::Bandpass:
        return mul(lanes(4.0f), p);
    case CascadeResponse::Notch:
        return notched;
    case CascadeResponse::Peak:
        return sub(notched, mul(mul(lanes(2.0f), c[3]), l2));
    default:
        return add(sub(x, mul(lanes(8.0f), b1)), mul(lanes(16.0f), p));
    }
}

namespace
{
template <CascadeResponse R> FilterUnitKernel cascadeMember(std::uint32_t subType) noexcept
{
    if (subType == 0)
        return cascadeSvfKernel<R, false, false>;
    if (subType == 1)
        return cascadeSvfKernel<R, true, false>;
    return nullptr;
}
} // namespace

FilterUnitKernel resonanceWarpKernelFor(std::uint32_t subType) noexcept
{
    static constexpr FilterUnitKernel table[] = {
        resonanceWarpKernel<1, true>,  resonanceWarpKernel<2, true>,  resonanceWarpKernel<3, true>,
        resonanceWarpKernel<4, true>,  resonanceWarpKernel<1, false>, resonanceWarpKernel<2, false>,
        resonanceWarpKernel<3, false>, resonanceWarpKernel<4, false>};
    return subType < 8 ? table[subType] : nullptr;
}

FilterUnitKernel tripoleKernelFor(std::uint32_t subType) noexcept
{
    // sub-type = passband + 4 (output - 1)
    static constexpr FilterUnitKernel table[] = {
        tripoleKernel<0, 1>, tripoleKernel<1, 1>, tripoleKernel<2, 1>, tripoleKernel<3, 1>,
        tripoleKernel<0, 2>, tripoleKernel<1, 2>, tripoleKernel<2, 2>, tripoleKernel<3, 2>,
        tripoleKernel<0, 3>, tripoleKernel<1, 3>, tripoleKernel<2, 3>, tripoleKernel<3, 3>};
    return subType < 12 ? table[subType] : nullptr;
}

FilterUnitKernel cascadeSvfKernelFor(std::uint32_t type, std::uint32_t subType) noexcept
{
    switch (type)
    {
    case CascadeSVFLowpass:
    {
        static constexpr FilterUnitKernel lowpass[] = {
            cascadeSvfKernel<CascadeResponse::Lowpass, false, false>,
            cascadeSvfKernel<CascadeResponse::Lowpass, true, false>,
            cascadeSvfKernel<CascadeResponse::Lowpass, false, true>,
            cascadeSvfKernel<CascadeResponse::Lowpass, true, true>};
        return subType < 4 ? lowpass[subType] : nullptr;
    }
    case CascadeSVFHighpass:
        return cascadeMember<CascadeResponse::Highpass>(subType);
    case CascadeSVFBandpass:
        return cascadeMember<CascadeResponse::Bandpass>(subType);
    case CascadeSVFNotch:
        return cascadeMember<CascadeResponse::Notch>(subType);
    case CascadeSVFPeak:
        return cascadeMember<CascadeResponse::Peak>(subType);
    case CascadeSVFAllpass:
        return cascadeMember<CascadeResponse::Allpass>(subType);
    default:
        return nullptr;
    }
}
} // namespace nxa::filters
