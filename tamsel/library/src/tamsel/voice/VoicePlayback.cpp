// The voice's sample playback: the head, then the streamed rest once it is ready, read at the
// playback speed through nearest, linear or windowed-sinc interpolation, with the loop and end
// rules. Runs of frames that meet no loop, end or unready frame take a plain loop fixed per
// kernel, channel count and speed. Audio thread; allocation-free.
#include "tamsel/voice/Voice.h"

#include "tamsel/concurrency/CpuFeatures.h"
#include "tamsel/dsp/WindowedSinc.h"
#include "tamsel/region/Region.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#endif

namespace sfz
{
namespace
{
/// Exponent of the lowest set bit of a finite, non-negative double (a large value for zero).
int lowestBitExponent(double x) noexcept
{
    if (x == 0.0)
        return 1 << 12;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0)
        return -1074 + std::countr_zero(mantissa);
    return biased - 1075 + std::countr_zero(mantissa | (std::uint64_t{1} << 52));
}

/// 2^e for -1022 <= e <= 1023, built from its bits (std::ldexp is a library call, too slow
/// for the per-block and per-frame uses here).
inline double powerOfTwo(int e) noexcept
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + e) << 52);
}

/// 2^e for -126 <= e <= 127.
inline float powerOfTwoFloat(int e) noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(127 + e) << 23);
}

/// Positions start + k * step in units of 2^-fractionBits.
struct FixedPointRun
{
    int fractionBits{0};
    std::int64_t start{0};
    std::int64_t step{0};
};

/// The positions of a steady run below `end` as integers, when the running sums position + step
/// of the double playback position are all exact: each then equals start + k * step, and the
/// integer form gives the same indices and fractions without the chain of floating-point
/// additions. Empty when a sum could round.
std::optional<FixedPointRun> exactFixedPoint(double start, double step, double end) noexcept
{
    if (!(start >= 0.0) || !(step > 0.0) || !(end <= 4294967296.0))
        return std::nullopt;
    // Every sum is a multiple of 2^low; below 2^(53 + low) it has at most 53 significant bits.
    const int low = std::min(lowestBitExponent(start), lowestBitExponent(step));
    if (low < -40 || !(end < powerOfTwo(std::min(53 + low, 1023))))
        return std::nullopt;
    const int bits = std::max(0, -low);
    const double scale = powerOfTwo(bits);
    return FixedPointRun{bits, static_cast<std::int64_t>(start * scale),
                         static_cast<std::int64_t>(step * scale)};
}

/// How many positions start + k * step of an exact run lie below `end` (at least one, as the
/// run starts below it), when `end` is a whole number of the run's units and the position after
/// them, start + count * step, is exact as a double (below 2^53 units); 0 otherwise.
std::size_t framesBefore(const FixedPointRun& run, double end) noexcept
{
    if (run.fractionBits > 30 || !(end < 2147483648.0))
        return 0;
    const double scaled = end * powerOfTwo(run.fractionBits);
    const auto units = static_cast<std::int64_t>(scaled);
    if (static_cast<double>(units) != scaled || units <= run.start)
        return 0;
    const std::int64_t count = (units - run.start + run.step - 1) / run.step;
    if (run.start + count * run.step >= (std::int64_t{1} << 53))
        return 0;
    return static_cast<std::size_t>(count);
}

#if defined(__SSE2__)
/// The next four frames of an 8-point run at integer positions `at` (advanced by `step`, in
/// units of 2^-bits with bits <= 30): each frame's sample index, and its row of the polyphase
/// table with the blend towards the next row, worked out as a frame alone works them out.
inline void sinc8Positions(std::int64_t& at, std::int64_t step, int bits, std::int64_t index[4],
                           std::int32_t phaseOf[4], float blendOf[4]) noexcept
{
    const std::int64_t mask = (std::int64_t{1} << bits) - 1;
    std::int32_t fractions[4];
    for (int f = 0; f < 4; ++f)
    {
        index[f] = at >> bits;
        fractions[f] = static_cast<std::int32_t>(at & mask);
        at += step;
    }
    // Built in registers: four narrow stores read back as one vector would stall.
    const __m128 fraction = _mm_mul_ps(
        _mm_cvtepi32_ps(_mm_set_epi32(fractions[3], fractions[2], fractions[1], fractions[0])),
        _mm_set1_ps(powerOfTwoFloat(-bits)));
    const __m128 scaled =
        _mm_mul_ps(fraction, _mm_set1_ps(static_cast<float>(PolyphaseSinc::phases)));
    __m128i phase = _mm_cvttps_epi32(scaled);
    // A fraction that rounds up to 1 takes the last row: phase 512 becomes 511.
    phase = _mm_sub_epi32(phase, _mm_srli_epi32(phase, 9));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(phaseOf), phase);
    _mm_storeu_ps(blendOf, _mm_sub_ps(scaled, _mm_cvtepi32_ps(phase)));
}

/// The 8-point kernel over frames [first, last) four at a time, at integer positions `at`
/// (see sinc8Positions). Each frame gets the same weights, products and sums in the same order
/// as one frame alone: a transpose gives each frame's pairwise lane sum
/// (lane 0 + lane 1) + (lane 2 + lane 3) in one vector. Returns the next frame.
template <int channels>
std::size_t renderSinc8Frames(float* const outputs[2], const float* const sources[2],
                              const PolyphaseSinc* polyphase, std::size_t first, std::size_t last,
                              std::int64_t& at, std::int64_t step, int bits) noexcept
{
    const float* const rows = polyphase->row(0);
    constexpr std::size_t stride = PolyphaseSinc::strideFor(8);
    std::size_t i = first;
    for (; i + 4 <= last; i += 4)
    {
        std::int64_t index[4];
        std::int32_t phaseOf[4];
        float blendOf[4];
        sinc8Positions(at, step, bits, index, phaseOf, blendOf);

        __m128 lanes[channels][4];
        for (int f = 0; f < 4; ++f)
        {
            // Row phase and the next one lie side by side.
            const float* below = rows + static_cast<std::size_t>(phaseOf[f]) * stride;
            const __m128 b = _mm_set1_ps(blendOf[f]);
            const __m128 low = _mm_load_ps(below);
            const __m128 high = _mm_load_ps(below + 4);
            const __m128 w0 =
                _mm_add_ps(low, _mm_mul_ps(b, _mm_sub_ps(_mm_load_ps(below + 8), low)));
            const __m128 w1 =
                _mm_add_ps(high, _mm_mul_ps(b, _mm_sub_ps(_mm_load_ps(below + 12), high)));
            for (int c = 0; c < channels; ++c)
            {
                const float* taps = sources[c] + index[f] - 3;
                lanes[c][f] = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(taps)),
                                         _mm_mul_ps(w1, _mm_loadu_ps(taps + 4)));
            }
        }
        for (int c = 0; c < channels; ++c)
        {
            __m128 r0 = lanes[c][0], r1 = lanes[c][1], r2 = lanes[c][2], r3 = lanes[c][3];
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(outputs[c] + i, _mm_add_ps(_mm_add_ps(r0, r1), _mm_add_ps(r2, r3)));
        }
    }
    return i;
}
#endif

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TAMSEL_AVX_KERNELS 1
/// Packs the low 32 bits of the 64-bit lanes of `a` then `b` into eight 32-bit lanes, in order.
__attribute__((target("avx2"))) inline __m256i lowHalves(__m256i a, __m256i b) noexcept
{
    const __m256 halves =
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_castpd_si256(
        _mm256_permute4x64_pd(_mm256_castps_pd(halves), _MM_SHUFFLE(3, 1, 2, 0)));
}

/// Eight fixed-point positions at a time, in 256-bit integer lanes (positions below 2^31
/// frames), for the 8-point and the linear kernels. A run keeps its next four positions in one
/// vector (`startPositions8`), which stays in a register while the run lasts.
struct Stepper8
{
    __m256i lanes;
    __m256i fourSteps;
    __m256i eightSteps;
    __m256i mask;
    __m128i shift;
    __m256 unit;
};

__attribute__((target("avx2"))) inline Stepper8 makeStepper8(std::int64_t step, int bits) noexcept
{
    return {_mm256_setr_epi64x(0, step, 2 * step, 3 * step),
            _mm256_set1_epi64x(4 * step),
            _mm256_set1_epi64x(8 * step),
            _mm256_set1_epi64x((std::int64_t{1} << bits) - 1),
            _mm_cvtsi32_si128(bits),
            _mm256_set1_ps(powerOfTwoFloat(-bits))};
}

/// The positions at, at + step, at + 2 step and at + 3 step.
__attribute__((target("avx2"))) inline __m256i startPositions8(const Stepper8& stepper,
                                                               std::int64_t at) noexcept
{
    return _mm256_add_epi64(_mm256_set1_epi64x(at), stepper.lanes);
}

/// The first of the positions: where the run has come to.
__attribute__((target("avx2"))) inline std::int64_t firstPosition8(__m256i positions) noexcept
{
    return _mm_cvtsi128_si64(_mm256_castsi256_si128(positions));
}

/// The source frames of the next eight positions into `index` (32-byte aligned); returns their
/// fractions, and moves `positions` on by eight steps.
__attribute__((target("avx2"))) inline __m256
positions8(const Stepper8& stepper, __m256i& positions, std::uint32_t index[8]) noexcept
{
    const __m256i low = positions;
    const __m256i high = _mm256_add_epi64(low, stepper.fourSteps);
    positions = _mm256_add_epi64(low, stepper.eightSteps);
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(index),
        lowHalves(_mm256_srl_epi64(low, stepper.shift), _mm256_srl_epi64(high, stepper.shift)));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(lowHalves(_mm256_and_si256(low, stepper.mask),
                                                      _mm256_and_si256(high, stepper.mask))),
                         stepper.unit);
}

/// sinc8Positions for eight frames at once: the same indices, rows and blends, each worked out
/// by the same operations; each row is given as its offset in the table in floats. Indices and
/// offsets are unsigned: a 32-bit lane read into a register is zero-extended as it is read, so
/// an address built from it needs no sign extension.
__attribute__((target("avx2"))) inline void sinc8RowsAvx2(__m256 fraction, std::uint32_t rowOf[8],
                                                          float blendOf[8]) noexcept
{
    const __m256 scaled =
        _mm256_mul_ps(fraction, _mm256_set1_ps(static_cast<float>(PolyphaseSinc::phases)));
    __m256i phase = _mm256_cvttps_epi32(scaled);
    // A fraction that rounds up to 1 takes the last row: phase 512 becomes 511.
    phase = _mm256_sub_epi32(phase, _mm256_srli_epi32(phase, 9));
    static_assert(PolyphaseSinc::strideFor(8) == 8);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rowOf), _mm256_slli_epi32(phase, 3));
    _mm256_store_ps(blendOf, _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(phase)));
}

__attribute__((target("avx2"))) inline void
sinc8PositionsAvx2(const Stepper8& stepper, __m256i& positions, std::uint32_t index[8],
                   std::uint32_t rowOf[8], float blendOf[8]) noexcept
{
    sinc8RowsAvx2(positions8(stepper, positions, index), rowOf, blendOf);
}

/// The source frames, rows and blends of eight frames at the double positions `p` (each at
/// least 0 and below 2^31), as one frame alone works them out: the index truncated, the
/// fraction the exact difference rounded to single precision.
__attribute__((target("avx2"))) inline void sinc8AtPositionsAvx2(const double p[8],
                                                                 std::uint32_t index[8],
                                                                 std::uint32_t rowOf[8],
                                                                 float blendOf[8]) noexcept
{
    const __m256d low = _mm256_loadu_pd(p);
    const __m256d high = _mm256_loadu_pd(p + 4);
    const __m128i lowIndex = _mm256_cvttpd_epi32(low);
    const __m128i highIndex = _mm256_cvttpd_epi32(high);
    const __m128 lowFraction = _mm256_cvtpd_ps(_mm256_sub_pd(low, _mm256_cvtepi32_pd(lowIndex)));
    const __m128 highFraction = _mm256_cvtpd_ps(_mm256_sub_pd(high, _mm256_cvtepi32_pd(highIndex)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_set_m128i(highIndex, lowIndex));
    sinc8RowsAvx2(_mm256_set_m128(highFraction, lowFraction), rowOf, blendOf);
}

/// Eight frames of the 8-point kernel from frame `i` on, at the sources' frames `index`
/// (taps[c] being the source less three frames) with the table rows and blends of each.
template <int channels>
__attribute__((target("avx2"))) inline void
sinc8EightFramesAvx2(float* const outputs[2], const float* const taps[], const float* rows,
                     std::size_t i, const std::uint32_t index[8], const std::uint32_t rowOf[8],
                     const float blendOf[8]) noexcept
{
    __m256 pairs[channels][4];
    for (int k = 0; k < 4; ++k)
    {
        __m256 products[channels][2];
        for (int h = 0; h < 2; ++h)
        {
            const int f = 2 * k + h;
            // Row phase, then the next row. row - b (row - next) is row + b (next - row) to the
            // bit (each step negated, and rounding is symmetric), with the next row read by
            // the subtraction itself.
            const __m256 row = _mm256_load_ps(rows + rowOf[f]);
            const __m256 next = _mm256_load_ps(rows + rowOf[f] + PolyphaseSinc::strideFor(8));
            const __m256 w = _mm256_sub_ps(
                row, _mm256_mul_ps(_mm256_broadcast_ss(blendOf + f), _mm256_sub_ps(row, next)));
            for (int c = 0; c < channels; ++c)
                products[c][h] = _mm256_mul_ps(w, _mm256_loadu_ps(taps[c] + index[f]));
        }
        // Lane j of a frame: product j + product j + 4.
        for (int c = 0; c < channels; ++c)
            pairs[c][k] =
                _mm256_add_ps(_mm256_permute2f128_ps(products[c][0], products[c][1], 0x20),
                              _mm256_permute2f128_ps(products[c][0], products[c][1], 0x31));
    }
    for (int c = 0; c < channels; ++c)
    {
        const __m256 t0 = _mm256_unpacklo_ps(pairs[c][0], pairs[c][1]);
        const __m256 t1 = _mm256_unpackhi_ps(pairs[c][0], pairs[c][1]);
        const __m256 t2 = _mm256_unpacklo_ps(pairs[c][2], pairs[c][3]);
        const __m256 t3 = _mm256_unpackhi_ps(pairs[c][2], pairs[c][3]);
        const __m256 r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        // Frames 0, 2, 4, 6 in the low half, 1, 3, 5, 7 in the high half.
        const __m256 sums = _mm256_add_ps(_mm256_add_ps(r0, r1), _mm256_add_ps(r2, r3));
        const __m128 even = _mm256_castps256_ps128(sums);
        const __m128 odd = _mm256_extractf128_ps(sums, 1);
        _mm_storeu_ps(outputs[c] + i, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(outputs[c] + i + 4, _mm_unpackhi_ps(even, odd));
    }
}

/// renderSinc8Frames eight frames at a time with 256-bit vectors (no fused multiply-adds, so
/// every product and sum rounds as in the four-frame form; positions below 2^31 frames): a
/// frame's 8 weights and taps fill one vector; two frames' lanes are summed across the halves,
/// and an in-lane transpose of four such pairs gives the pairwise lane sums of eight frames.
template <int channels>
__attribute__((target("avx2"))) std::size_t
renderSinc8FramesAvx2(float* const outputs[2], const float* const sources[2],
                      const PolyphaseSinc* polyphase, std::size_t first, std::size_t last,
                      std::int64_t& at, std::int64_t step, int bits) noexcept
{
    const float* const rows = polyphase->row(0);
    const Stepper8 stepper = makeStepper8(step, bits);
    // Kept in registers while the run lasts (the output stores could otherwise alias them).
    __m256i positions = startPositions8(stepper, at);
    const float* taps[channels];
    float* out[channels];
    for (int c = 0; c < channels; ++c)
    {
        taps[c] = sources[c] - 3;
        out[c] = outputs[c];
    }
    std::size_t i = first;
    for (; i + 8 <= last; i += 8)
    {
        alignas(32) std::uint32_t index[8];
        alignas(32) std::uint32_t rowOf[8];
        alignas(32) float blendOf[8];
        sinc8PositionsAvx2(stepper, positions, index, rowOf, blendOf);
        sinc8EightFramesAvx2<channels>(out, taps, rows, i, index, rowOf, blendOf);
    }
    at = firstPosition8(positions);
    return i;
}

/// The 8-point kernel at a speed per frame, eight frames at a time while the eighth of them is
/// below `safeEnd` (itself below 2^31) and the next eight stay within `frames`: the positions are
/// summed one frame after the other as a frame at a time sums them, then the eight frames are
/// rendered side by side. Stops early once the position reaches safeEnd. Returns the next
/// frame and leaves `position` after the frames rendered.
template <int channels>
__attribute__((target("avx2"))) std::size_t
renderSinc8VaryingAvx2(float* const outputs[2], const float* const sources[2],
                       const PolyphaseSinc* polyphase, const float* speeds, std::size_t first,
                       std::size_t frames, double& position, double safeEnd) noexcept
{
    const float* const rows = polyphase->row(0);
    // Kept in registers while the run lasts (the output stores could otherwise alias them).
    const float* taps[channels];
    float* out[channels];
    for (int c = 0; c < channels; ++c)
    {
        taps[c] = sources[c] - 3;
        out[c] = outputs[c];
    }
    double at = position;
    std::size_t i = first;
    while (i + 8 <= frames)
    {
        alignas(32) double positions[8];
        double next = at;
        for (int k = 0; k < 8; ++k)
        {
            positions[k] = next;
            next += static_cast<double>(speeds[i + static_cast<std::size_t>(k)]);
        }
        if (!(positions[7] < safeEnd))
            break;
        alignas(32) std::uint32_t index[8];
        alignas(32) std::uint32_t rowOf[8];
        alignas(32) float blendOf[8];
        sinc8AtPositionsAvx2(positions, index, rowOf, blendOf);
        sinc8EightFramesAvx2<channels>(out, taps, rows, i, index, rowOf, blendOf);
        at = next;
        i += 8;
        if (at >= safeEnd)
            break;
    }
    position = at;
    return i;
}

/// Linear interpolation over frames [first, last) eight at a time, at integer positions `at`
/// (advanced by `step`, in units of 2^-bits with bits <= 30, below 2^31 frames): the indices
/// and fractions of eight frames side by side, each frame's two neighbouring source frames read
/// in one 64-bit load. The same products and sums as one frame alone. Returns the next frame.
template <int channels>
__attribute__((target("avx2"))) std::size_t
renderLinearFramesAvx2(float* const outputs[2], const float* const sources[2], std::size_t first,
                       std::size_t last, std::int64_t& at, std::int64_t step, int bits) noexcept
{
    const Stepper8 stepper = makeStepper8(step, bits);
    __m256i positions = startPositions8(stepper, at);
    std::size_t i = first;
    for (; i + 8 <= last; i += 8)
    {
        alignas(32) std::uint32_t index[8];
        const __m256 fraction = positions8(stepper, positions, index);
        for (int c = 0; c < channels; ++c)
        {
            const float* x = sources[c];
            // Two floats in one unaligned 64-bit load: a frame pair starts at any float.
            auto pair = [&](int f) noexcept
            { return _mm_castsi128_ps(_mm_loadu_si64(x + index[f])); };
            // [frame 0 pair, frame 1 pair | frame 4 pair, frame 5 pair] and the same for 2, 3,
            // 6, 7; then the first and second of each pair in frame order.
            const __m256 a =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movelh_ps(pair(0), pair(1))),
                                     _mm_movelh_ps(pair(4), pair(5)), 1);
            const __m256 b =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movelh_ps(pair(2), pair(3))),
                                     _mm_movelh_ps(pair(6), pair(7)), 1);
            const __m256 current = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 next = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            _mm256_storeu_ps(
                outputs[c] + i,
                _mm256_add_ps(current, _mm256_mul_ps(fraction, _mm256_sub_ps(next, current))));
        }
    }
    at = firstPosition8(positions);
    return i;
}

/// The eight weights of a frame from the 8-point table's interleaved copy, as the loop over the
/// taps works them out one at a time: tap k's place start + k * scale in the table, truncated,
/// and the value there blended towards the next one.
__attribute__((target("avx2"))) inline __m256 tableWeights8(const FixedWindowedSinc& sinc,
                                                            float start, float scale) noexcept
{
    const __m256 t =
        _mm256_add_ps(_mm256_set1_ps(start),
                      _mm256_mul_ps(_mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f),
                                    _mm256_set1_ps(scale)));
    const __m256i index = _mm256_cvttps_epi32(t);
    const __m256 fraction = _mm256_sub_ps(t, _mm256_cvtepi32_ps(index));
    const auto span = static_cast<int>(sinc.interleavedSpan());
    const auto stride = static_cast<int>(sinc.interleavedStride());
    const float* values = sinc.interleaved();
    // The stride of the 8-point table, the only one read here (points + 1), as a constant so
    // that a row's place is one address step.
    constexpr std::ptrdiff_t eightPointStride = 8 + 1;
    // Row index % span, column index / span (the span a power of two).
    const __m256i row = _mm256_and_si256(index, _mm256_set1_epi32(span - 1));
    // Tap k's place is k spans on from tap 0's place r, less k eighths of a place: for r from
    // 1 to span - 1 it lies in column k, at row r or r - 1 (the places' rounding cannot move
    // it out). Its value and the next then lie in the first eight columns of rows r - 1, r and
    // r + 1, three plain reads; a gather of the same values stalls the frame several times as
    // long. Other places (a fraction at 1, or outside 0..1) take the gathers.
    if (const int r = _mm_cvtsi128_si32(_mm256_castsi256_si128(index));
        static_cast<unsigned>(r - 1) < static_cast<unsigned>(span - 1))
    {
        const __m256 before = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(r), row));
        const float* at = values + static_cast<std::ptrdiff_t>(r) * eightPointStride;
        const __m256 rowR = _mm256_loadu_ps(at);
        // Row r - 1 is read only when a tap lies there (else row r again, already read).
        const float* rowBefore = _mm256_movemask_ps(before) != 0 ? at - eightPointStride : at;
        const __m256 value = _mm256_blendv_ps(rowR, _mm256_loadu_ps(rowBefore), before);
        const __m256 next = _mm256_blendv_ps(_mm256_loadu_ps(at + eightPointStride), rowR, before);
        return _mm256_add_ps(value, _mm256_mul_ps(fraction, _mm256_sub_ps(next, value)));
    }
    const __m256i column =
        _mm256_srl_epi32(index, _mm_cvtsi32_si128(std::countr_zero(static_cast<unsigned>(span))));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(stride)), column);
    const __m256 value = _mm256_i32gather_ps(values, at, 4);
    const __m256 next = _mm256_i32gather_ps(values + stride, at, 4);
    return _mm256_add_ps(value, _mm256_mul_ps(fraction, _mm256_sub_ps(next, value)));
}

__attribute__((target("avx2"))) void tableWeights8Avx2(const FixedWindowedSinc& sinc, float start,
                                                       float scale, float weights[8]) noexcept
{
    _mm256_storeu_ps(weights, tableWeights8(sinc, start, scale));
}

/// The 8-point frames whose taps cross the loop end (renderSource's loop-end frames) from frame
/// `i` on, while the position stays in [safeEnd, loopEndNext): each frame's weights as
/// tableWeights8Avx2 works them out, its taps from each channel's window `windows[c]` (whose
/// first value is source frame `windowStart`), its products side by side and their sum taken
/// tap after tap from zero, as the frame-by-frame loop adds them. The
/// speeds are `perFrame`, or `constant` when there are none. Returns the last frame rendered,
/// its step taken.
template <int channels>
__attribute__((target("avx2"))) std::size_t
renderLoopEndFrames8Avx2(float* const outputs[2], const float* const windows[2],
                         std::int64_t windowStart, const FixedWindowedSinc& sinc, float tableScale,
                         const float* perFrame, float constant, std::size_t i, std::size_t frames,
                         double& position, double safeEnd, double loopEndNext) noexcept
{
    double at = position;
    for (;;)
    {
        const auto index = static_cast<std::int64_t>(at);
        const auto fraction = static_cast<float>(at - static_cast<double>(index));
        const __m256 weights = tableWeights8(sinc, (1.0f - fraction) * tableScale, tableScale);
        const auto offset = static_cast<std::size_t>(index - windowStart - 3);
        for (int c = 0; c < channels; ++c)
        {
            alignas(32) float products[8];
            _mm256_store_ps(products, _mm256_mul_ps(weights, _mm256_loadu_ps(windows[c] + offset)));
            float value = 0.0f;
            for (int k = 0; k < 8; ++k)
                value += products[k];
            outputs[c][i] = value;
        }
        at += static_cast<double>(perFrame != nullptr ? perFrame[i] : constant);
        if (i + 1 >= frames || !(at >= safeEnd && at < loopEndNext))
        {
            position = at;
            return i;
        }
        ++i;
    }
}

/// Whether the processor runs the 256-bit kernels; found once, when the library loads.
const std::unique_ptr<CpuFeatures> cpuFeatures = CpuFeatures::detect();
const bool avx2Kernels = cpuFeatures->hasAVX() && cpuFeatures->has(CpuFeatures::AVX2);
#endif
} // namespace

template <int kind, int channels, int fixedPoints, bool constantSpeed>
std::size_t Voice::renderPlainRun(const AudioSpan<float>& out, Speeds speeds, std::size_t first,
                                  double safeEnd, const float* const sources[2]) noexcept
{
    const std::size_t frames = out.getNumFrames();
    float* const outputs[2] = {out.getChannel(0), out.getChannel(1)};
    const int n = fixedPoints > 0 ? fixedPoints : quality_;
    const int half = n / 2;
    const PolyphaseSinc* polyphase = kind == 2 ? PolyphaseSinc::forPoints(n) : nullptr;
#if !defined(__SSE2__)
    std::array<float, maxInterpolationPoints> weights{};
#endif
    const double step = speeds.constant;
    // The position lives in a register while the run lasts (the stores to the output would
    // otherwise make the compiler write it back every frame).
    double position = position_;

    auto renderFrame = [&](std::size_t i, std::int64_t index, float fraction) noexcept
    {
        if constexpr (kind == 0)
        {
            for (int c = 0; c < channels; ++c)
                outputs[c][i] = sources[c][index];
        }
        else if constexpr (kind == 1)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float* x = sources[c];
                outputs[c][i] = x[index] + fraction * (x[index + 1] - x[index]);
            }
        }
        else
        {
            // The weights at this fraction, blended from the two nearest rows; the taps are
            // summed in four lanes side by side, then the lanes pairwise.
            const float scaled = fraction * static_cast<float>(PolyphaseSinc::phases);
            const int phase = std::min(static_cast<int>(scaled), PolyphaseSinc::phases - 1);
            const float blend = scaled - static_cast<float>(phase);
            const float* below = polyphase->row(phase);
            const float* above = polyphase->row(phase + 1);
#if defined(__SSE2__)
            if constexpr (fixedPoints == 8)
            {
                const __m128 b = _mm_set1_ps(blend);
                const __m128 low = _mm_load_ps(below);
                const __m128 high = _mm_load_ps(below + 4);
                const __m128 w0 =
                    _mm_add_ps(low, _mm_mul_ps(b, _mm_sub_ps(_mm_load_ps(above), low)));
                const __m128 w1 =
                    _mm_add_ps(high, _mm_mul_ps(b, _mm_sub_ps(_mm_load_ps(above + 4), high)));
                for (int c = 0; c < channels; ++c)
                {
                    const float* taps = sources[c] + index + 1 - half;
                    __m128 lanes = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(w0, _mm_loadu_ps(taps)));
                    lanes = _mm_add_ps(lanes, _mm_mul_ps(w1, _mm_loadu_ps(taps + 4)));
                    const __m128 pairs =
                        _mm_add_ps(lanes, _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)));
                    outputs[c][i] = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
                }
            }
            else
            {
                // The same sums four lanes at a time: each lane adds its taps in the order of
                // the loop below, so the result is the same to the bit. Every kernel size is a
                // multiple of 4.
                const __m128 b = _mm_set1_ps(blend);
                const float* taps[channels];
                __m128 lanes[channels];
                for (int c = 0; c < channels; ++c)
                {
                    taps[c] = sources[c] + index + 1 - half;
                    lanes[c] = _mm_setzero_ps();
                }
                for (int k = 0; k < n; k += 4)
                {
                    const __m128 row = _mm_loadu_ps(below + k);
                    const __m128 w =
                        _mm_add_ps(row, _mm_mul_ps(b, _mm_sub_ps(_mm_loadu_ps(above + k), row)));
                    for (int c = 0; c < channels; ++c)
                        lanes[c] = _mm_add_ps(lanes[c], _mm_mul_ps(w, _mm_loadu_ps(taps[c] + k)));
                }
                for (int c = 0; c < channels; ++c)
                {
                    const __m128 pairs = _mm_add_ps(
                        lanes[c], _mm_shuffle_ps(lanes[c], lanes[c], _MM_SHUFFLE(2, 3, 0, 1)));
                    outputs[c][i] = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
                }
            }
#else
            {
                // Every kernel size is a multiple of 4.
                for (int k = 0; k < n; k += 4)
                    for (int j = 0; j < 4; ++j)
                        weights[k + j] = below[k + j] + blend * (above[k + j] - below[k + j]);
                for (int c = 0; c < channels; ++c)
                {
                    const float* taps = sources[c] + index + 1 - half;
                    std::array<float, 4> lanes{};
                    for (int k = 0; k < n; k += 4)
                        for (int j = 0; j < 4; ++j)
                            lanes[j] += weights[k + j] * taps[k + j];
                    outputs[c][i] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
                }
            }
#endif
        }
    };
    auto renderAtPosition = [&](std::size_t i) noexcept
    {
        const auto index = static_cast<std::int64_t>(position);
        renderFrame(i, index, static_cast<float>(position - static_cast<double>(index)));
        if constexpr (constantSpeed)
            position += step;
        else
            position += static_cast<double>(speeds.perFrame[i]);
    };

    std::size_t i = first;
    if constexpr (constantSpeed)
    {
        // At a steady speed the frames that cannot reach safeEnd are known ahead: they run
        // without the test. Two steps of margin cover the rounding of the running sum.
        if (step >= 0.01)
        {
            const double room = (safeEnd - position) / step - 2.0;
            if (room >= 1.0)
            {
                std::size_t last =
                    i + static_cast<std::size_t>(std::min(room, static_cast<double>(frames - i)));
                if (const auto fixed = exactFixedPoint(position, step, safeEnd))
                {
                    const int bits = fixed->fractionBits;
                    const std::int64_t mask = (std::int64_t{1} << bits) - 1;
                    const float unit = powerOfTwoFloat(-bits);
                    std::int64_t at = fixed->start;
                    // The frames before safeEnd counted exactly, when the position after the
                    // last of them is exact too: the run then takes them all here.
                    const std::size_t counted = framesBefore(*fixed, safeEnd);
                    const bool whole = counted > 0 && counted <= frames - i;
                    if (counted > 0)
                        last = i + std::min(counted, frames - i);
#if defined(TAMSEL_AVX_KERNELS)
                    if constexpr (kind == 1)
                        if (bits <= 30 && avx2Kernels && safeEnd < 2147483648.0)
                            i = renderLinearFramesAvx2<channels>(outputs, sources, i, last, at,
                                                                 fixed->step, bits);
#endif
#if defined(__SSE2__)
                    if constexpr (kind == 2 && fixedPoints == 8)
                    {
                        if (bits <= 30)
                        {
#if defined(TAMSEL_AVX_KERNELS)
                            if (avx2Kernels && safeEnd < 2147483648.0)
                                i = renderSinc8FramesAvx2<channels>(outputs, sources, polyphase, i,
                                                                    last, at, fixed->step, bits);
#endif
                            i = renderSinc8Frames<channels>(outputs, sources, polyphase, i, last,
                                                            at, fixed->step, bits);
                        }
                    }
#endif
#pragma GCC unroll 4
                    for (; i < last; ++i)
                    {
                        renderFrame(i, at >> bits, static_cast<float>(at & mask) * unit);
                        at += fixed->step;
                    }
                    position = static_cast<double>(at) * powerOfTwo(-bits);
                    if (whole)
                    {
                        position_ = position;
                        return i;
                    }
                }
                else
                {
#pragma GCC unroll 4
                    for (; i < last; ++i)
                        renderAtPosition(i);
                }
            }
        }
    }
#if defined(TAMSEL_AVX_KERNELS)
    if constexpr (kind == 2 && fixedPoints == 8 && !constantSpeed)
        if (avx2Kernels && safeEnd < 2147483648.0 && position >= 0.0)
        {
            i = renderSinc8VaryingAvx2<channels>(
                outputs, sources, polyphase, speeds.perFrame.data(), i, frames, position, safeEnd);
            if (position >= safeEnd)
            {
                position_ = position;
                return i;
            }
        }
#endif
    while (i < frames)
    {
        renderAtPosition(i);
        ++i;
        if (position >= safeEnd)
            break;
    }
    position_ = position;
    return i;
}

void Voice::renderSource(const AudioSpan<float>& out, Speeds speeds) noexcept
{
    const std::size_t frames = out.getNumFrames();
    float* left = out.getChannel(0);
    float* right = out.getChannel(1);

    const FileData& data = *fileData_.get();
    const auto headFrames = static_cast<std::int64_t>(data.preloadedData.getNumFrames());
    std::int64_t available = headFrames;
    const float* sources[2] = {nullptr, nullptr};
    {
        const std::int32_t state = data.state.load(std::memory_order_acquire);
        const auto ready =
            static_cast<std::int64_t>(data.framesReady.load(std::memory_order_acquire));
        // Interpolation reads up to half the kernel ahead: while the loader still writes, only
        // frames that far behind the published ones are read.
        const std::int64_t margin = maxInterpolationPoints / 2 + 1;
        const std::int64_t readable = state == FileData::Complete    ? ready
                                      : state == FileData::Streaming ? ready - margin
                                                                     : 0;
        const bool streamed = readable > headFrames && data.streamedData.getNumChannels() >=
                                                           static_cast<std::size_t>(numChannels_);
        for (int c = 0; c < numChannels_; ++c)
        {
            const auto channel = static_cast<std::size_t>(c);
            sources[c] = streamed ? data.streamedData.getChannel(channel)
                                  : data.preloadedData.getChannel(channel);
        }
        if (streamed)
            available = readable;
    }
    if (data.preloadedData.getNumChannels() == 0)
    {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        setCleanUp();
        return;
    }

    const int points = quality_;
    const int half = points / 2;
    const FixedWindowedSinc* sinc = points > 2 ? FixedWindowedSinc::forPoints(points) : nullptr;
    const float* table = sinc ? sinc->data() : nullptr;
    const float tableScale =
        static_cast<float>(FixedWindowedSinc::tableSize - 1) / static_cast<float>(points);
    const std::int64_t loopLength = loopEnd_ - loopStart_ + 1;
    // Not cleared: kernelWeights writes the `points` weights a frame reads before it reads them
    // (clearing all 72 cost every voice's block five cache lines of stores).
    std::array<float, maxInterpolationPoints> weights;

    // Index of a tap, folded back into the loop while the loop plays.
    auto tapIndex = [&](std::int64_t index) noexcept
    {
        if (looping_ && index > loopEnd_)
            index = loopStart_ + (index - loopStart_) % loopLength;
        return index;
    };

    // After a step of the position: folds it back into the loop, or starts the next play or
    // ends the voice at the sample end; true when the voice has played out.
    auto advancePastEnds = [&]() noexcept
    {
        if (looping_ && position_ >= static_cast<double>(loopEnd_ + 1))
        {
            position_ -= static_cast<double>(loopLength);
            if (countedLoops_ && --loopsLeft_ == 0)
                looping_ = false;
        }
        else if (position_ >= static_cast<double>(sampleEnd_ + 1))
        {
            if (playsLeft_ <= 1)
                return true;
            --playsLeft_;
            position_ =
                static_cast<double>(std::clamp<std::int64_t>(region_->offset, 0, sampleEnd_));
        }
        return false;
    };

    // The kernel's weights at a frame's fraction into `weights`, shared by the channels
    // (points > 2).
    auto kernelWeights = [&](float fraction) noexcept
    {
        const float start = (static_cast<float>(1 - half + half) - fraction) * tableScale;
#if defined(TAMSEL_AVX_KERNELS)
        if (points == 8 && avx2Kernels && sinc->interleaved() != nullptr)
            tableWeights8Avx2(*sinc, start, tableScale, weights.data());
        else
#endif
            if (sinc->interleaved() != nullptr)
        {
            // The same values from the interleaved copy: a few cache lines in place of
            // one line per tap.
            for (int k = 0; k < points; ++k)
            {
                const float t = start + static_cast<float>(k) * tableScale;
                const auto ti = static_cast<int>(t);
                const float tf = t - static_cast<float>(ti);
                float value, next;
                sinc->valuePair(static_cast<std::size_t>(ti), value, next);
                weights[k] = value + tf * (next - value);
            }
        }
        else
            for (int k = 0; k < points; ++k)
            {
                const float t = start + static_cast<float>(k) * tableScale;
                const auto ti = static_cast<int>(t);
                const float tf = t - static_cast<float>(ti);
                weights[k] = table[ti] + tf * (table[ti + 1] - table[ti]);
            }
    };

    // Below this position a frame needs no loop fold, reads no frame that is not ready yet and
    // passes no loop or sample end, so runs of such frames take the plain loop of
    // renderPlainRun.
    double safeEnd = 0.0;
    auto updateSafeEnd = [&]() noexcept
    {
        safeEnd = static_cast<double>(std::min(available, sampleEnd_ + 1));
        if (looping_)
            safeEnd = std::min(safeEnd, static_cast<double>(loopEnd_ - half));
    };
    updateSafeEnd();
    // After a frame or a run that took the position to safeEnd or beyond: the loop and end
    // rules, then the next safeEnd; true when the voice has played out.
    auto passEnds = [&]() noexcept
    {
        if (advancePastEnds())
            return true;
        updateSafeEnd();
        return false;
    };

    // The plain loop for this kernel, channel count and speed, each fixed per instance so the
    // loop has no choices inside.
    auto bySpeed = [&]<int kind, int channels, int fixedPoints>(std::size_t i) noexcept
    {
        return speeds.isConstant()
                   ? renderPlainRun<kind, channels, fixedPoints, true>(out, speeds, i, safeEnd,
                                                                       sources)
                   : renderPlainRun<kind, channels, fixedPoints, false>(out, speeds, i, safeEnd,
                                                                        sources);
    };
    auto byChannels = [&]<int kind, int fixedPoints>(std::size_t i) noexcept
    {
        return numChannels_ == 1 ? bySpeed.template operator()<kind, 1, fixedPoints>(i)
                                 : bySpeed.template operator()<kind, 2, fixedPoints>(i);
    };
    auto plainRun = [&](std::size_t i) noexcept
    {
        if (points <= 1)
            return byChannels.template operator()<0, 0>(i);
        if (points == 2)
            return byChannels.template operator()<1, 0>(i);
        if (points == 8)
            return byChannels.template operator()<2, 8>(i);
        return byChannels.template operator()<2, 0>(i);
    };

    // The frames whose kernel crosses the loop end while the loop plays, their taps folded back
    // to the loop's start: a window holds the source frames those folds read (the loop's last
    // frames, then its first ones, each read as tapIndex reads it), so that such frames take
    // their taps in a row. It is filled the first time one of them plays in the block, and
    // only where the window lies within frames the loop's end frames would read anyway.
    const std::int64_t windowStart = loopEnd_ - 2 * half + 1;
    const bool windowFits =
        points > 2 && windowStart >= 0 && loopEnd_ < available && loopEnd_ <= sampleEnd_;
    std::array<std::array<float, maxInterpolationPoints + maxInterpolationPoints / 2>, 2> window;
    bool windowFilled = false;
    auto crossesLoopEnd = [&](std::int64_t index) noexcept
    { return looping_ && windowFits && index >= loopEnd_ - half && index <= loopEnd_; };
    // Renders such frames from frame i on while the position stays among them, each as the
    // frame-by-frame path below renders it (the same weights, products and sums in the same
    // order); returns the last frame rendered, its step taken.
    auto renderLoopEndFrames = [&](std::size_t i) noexcept
    {
        if (!windowFilled)
        {
            for (int c = 0; c < numChannels_; ++c)
                for (int j = 0; j < points + half; ++j)
                    window[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] =
                        sources[c][tapIndex(windowStart + j)];
            windowFilled = true;
        }
        // Past it the position folds back; below safeEnd (loopEnd_ - half here) it plays plain.
        const auto loopEndNext = static_cast<double>(loopEnd_ + 1);
#if defined(TAMSEL_AVX_KERNELS)
        if (points == 8 && avx2Kernels && sinc->interleaved() != nullptr)
        {
            float* const outputs[2] = {left, right};
            const float* const windows[2] = {window[0].data(), window[1].data()};
            const float* perFrame = speeds.isConstant() ? nullptr : speeds.perFrame.data();
            return numChannels_ == 1
                       ? renderLoopEndFrames8Avx2<1>(outputs, windows, windowStart, *sinc,
                                                     tableScale, perFrame, speeds.constant, i,
                                                     frames, position_, safeEnd, loopEndNext)
                       : renderLoopEndFrames8Avx2<2>(outputs, windows, windowStart, *sinc,
                                                     tableScale, perFrame, speeds.constant, i,
                                                     frames, position_, safeEnd, loopEndNext);
        }
#endif
        for (;;)
        {
            const auto index = static_cast<std::int64_t>(position_);
            kernelWeights(static_cast<float>(position_ - static_cast<double>(index)));
            const auto offset = static_cast<std::size_t>(index - windowStart + 1 - half);
            for (int c = 0; c < numChannels_; ++c)
            {
                const float* taps = window[static_cast<std::size_t>(c)].data() + offset;
                float value = 0.0f;
                for (int k = 0; k < points; ++k)
                    value += weights[k] * taps[k];
                (c == 0 ? left : right)[i] = value;
            }
            position_ += static_cast<double>(speeds.at(i));
            if (i + 1 >= frames || !(position_ >= safeEnd && position_ < loopEndNext))
                return i;
            ++i;
        }
    };

    bool finished = false;
    std::size_t i = 0;
    for (; i < frames; ++i)
    {
        if (initialDelay_ > 0)
        {
            --initialDelay_;
            left[i] = 0.0f;
            right[i] = 0.0f;
            continue;
        }
        if (position_ >= 0.0 && position_ < safeEnd)
        {
            // The frame that took the position to safeEnd or beyond: its loop and end rules.
            i = plainRun(i) - 1;
            if (position_ < safeEnd)
                continue;
            if ((finished = passEnds()))
            {
                ++i;
                break;
            }
            continue;
        }
        const auto index = static_cast<std::int64_t>(position_);
        if (crossesLoopEnd(index))
        {
            i = renderLoopEndFrames(i);
            if ((finished = passEnds()))
            {
                ++i;
                break;
            }
            continue;
        }
        const auto fraction = static_cast<float>(position_ - static_cast<double>(index));
        if (index >= available)
        {
            // Not read yet: silence, and time goes on.
            left[i] = 0.0f;
            right[i] = 0.0f;
        }
        else
        {
            const bool wraps = looping_ && index + half + 1 > loopEnd_;
            if (points > 2)
                kernelWeights(fraction);
            for (int c = 0; c < numChannels_; ++c)
            {
                const float* x = sources[c];
                float value;
                if (points <= 1)
                    value = x[index];
                else if (points == 2)
                {
                    const std::int64_t next = wraps ? tapIndex(index + 1) : index + 1;
                    value = x[index] + fraction * (x[next] - x[index]);
                }
                else if (!wraps)
                {
                    const float* taps = x + index + 1 - half;
                    value = 0.0f;
                    for (int k = 0; k < points; ++k)
                        value += weights[k] * taps[k];
                }
                else
                {
                    value = 0.0f;
                    for (int k = 0; k < points; ++k)
                        value += weights[k] * x[tapIndex(index + 1 - half + k)];
                }
                (c == 0 ? left : right)[i] = value;
            }
        }

        position_ += static_cast<double>(speeds.at(i));
        if ((finished = passEnds()))
        {
            ++i;
            break;
        }
    }
    for (; i < frames; ++i)
    {
        left[i] = 0.0f;
        right[i] = 0.0f;
    }
    if (finished)
        setCleanUp();
}
} // namespace sfz
