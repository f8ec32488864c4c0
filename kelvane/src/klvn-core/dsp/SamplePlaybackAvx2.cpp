// The AVX2 forms of the playback kernels: eight frames at a time at linear and sinc
// interpolation, and the block of a forward loop across its end. The portable kernels are in
// SamplePlayback.cpp; these run only on a processor that has AVX2.
#include "dsp/SamplePlaybackInternal.h"

#if KLVN_PLAYBACK_AVX2
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "dsp/SampleInterpolators.h"

namespace klvn::dsp
{
namespace
{
// Eight playhead positions side by side in 32-bit lanes: the frame and the 24-bit fraction of
// x, x + step, ... x + 7 step (x = pos + frac / 2^24), advanced eight steps at a time with the
// carry of the fractions, so every lane holds exactly what stepping one frame at a time gives.
// Frames stay below 2^31 and steps below 2^40 (the caller's limits).
struct Positions8
{
    __m256i frame;
    __m256i fraction;
    __m256i eightWhole;
    __m256i eightFraction;
};

// k x the whole frames and k x the fraction (without its carry) of `step` in lane k, and the
// whole frames and the fraction of eight steps.
struct LaneSteps8
{
    __m256i whole;
    __m256i fraction;
    std::int32_t eightWhole;
    std::int32_t eightFraction;
};
__attribute__((target("avx2"), always_inline)) inline LaneSteps8
laneSteps8(std::int64_t step) noexcept
{
    const auto whole = static_cast<std::int32_t>(step >> 24);
    const auto part = static_cast<std::int32_t>(step & playbackFractionMask);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return {_mm256_mullo_epi32(lane, _mm256_set1_epi32(whole)),
            _mm256_mullo_epi32(lane, _mm256_set1_epi32(part)), 8 * whole + ((8 * part) >> 24),
            (8 * part) & playbackFractionMask};
}

__attribute__((target("avx2"))) inline Positions8
startPositions8(std::int64_t pos, std::int32_t frac, const LaneSteps8& lanes) noexcept
{
    const __m256i f = _mm256_add_epi32(_mm256_set1_epi32(frac), lanes.fraction);
    Positions8 p;
    p.frame = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(pos)), lanes.whole),
        _mm256_srli_epi32(f, 24));
    p.fraction = _mm256_and_si256(f, _mm256_set1_epi32(playbackFractionMask));
    p.eightWhole = _mm256_set1_epi32(lanes.eightWhole);
    p.eightFraction = _mm256_set1_epi32(lanes.eightFraction);
    return p;
}
__attribute__((target("avx2"))) inline Positions8
startPositions8(std::int64_t pos, std::int32_t frac, std::int64_t step) noexcept
{
    return startPositions8(pos, frac, laneSteps8(step));
}

// The lane offsets the playhead keeps for its step (found with its plans).
__attribute__((target("avx2"))) inline LaneSteps8 keptLaneSteps8(const SamplePlayhead& ph) noexcept
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ph.laneWhole)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ph.laneFraction)),
            ph.laneEightWhole, ph.laneEightFraction};
}

// Keeps the lane offsets `lanes` of `step` in the playhead.
__attribute__((target("avx2"), always_inline)) inline void
keepLaneSteps8(SamplePlayhead& ph, const LaneSteps8& lanes, std::int64_t step) noexcept
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ph.laneWhole), lanes.whole);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ph.laneFraction), lanes.fraction);
    ph.laneEightWhole = lanes.eightWhole;
    ph.laneEightFraction = lanes.eightFraction;
    ph.laneStep = step;
}
} // namespace

__attribute__((target("avx2"))) void findLaneSteps8(SamplePlayhead& ph, std::int64_t step) noexcept
{
    keepLaneSteps8(ph, laneSteps8(step), step);
}

namespace
{
__attribute__((target("avx2"))) inline void advancePositions8(Positions8& p) noexcept
{
    const __m256i f = _mm256_add_epi32(p.fraction, p.eightFraction);
    p.frame = _mm256_add_epi32(p.frame, _mm256_add_epi32(p.eightWhole, _mm256_srli_epi32(f, 24)));
    p.fraction = _mm256_and_si256(f, _mm256_set1_epi32(playbackFractionMask));
}

// The 16-bit frames before and at eight positions (a: p - 1, b: p) as whole numbers times
// 2^16 in floats (exact: a 16-bit value in the upper half of a 32-bit one).
__attribute__((target("avx2"))) inline void framePairs8(const std::int16_t* d, __m256i frame,
                                                        __m256& a, __m256& b) noexcept
{
    // Each lane gathers the 32 bits at frame p - 1: frame p - 1 low, frame p high.
    const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(d - 1), frame, 2);
    a = _mm256_cvtepi32_ps(_mm256_slli_epi32(v, 16));
    b = _mm256_cvtepi32_ps(_mm256_blend_epi16(v, _mm256_setzero_si256(), 0x55));
}

// Linear interpolation of `count` 16-bit frames (a multiple of 8) from positions `p`, with the
// scalar form's result bit for bit: that form rounds (1 - t) x a / 2^15 and t x b / 2^15 and
// their sum; here the weights are the whole numbers 2^24 (1 - t) and 2^24 t and the frames
// a and b times 2^16, and the sum is scaled by 2^-55 at the end. Scaling by a power of two moves
// no rounding (every value stays far inside the normal range), so each product and the sum
// round exactly as in the scalar form. `CopyMono`: a one-channel run also stores its frames
// into outR.
template <typename T, bool Stereo, bool CopyMono = false>
__attribute__((target("avx2"), always_inline)) inline void
linearFrames8(const T* left, const T* right, float* outL, float* outR, int count,
              Positions8 p) noexcept
{
    const __m256 unity = _mm256_set1_ps(16777216.f);
    const __m256 scale =
        _mm256_set1_ps(interpolation::fractionScale * interpolation::int16Scale / 65536.f);
    // Unrolled for a block of 16 or 32 frames, a constant count (the stepping past the last
    // eight then drops out).
#pragma GCC unroll 4
    for (int k = 0; k < count; k += 8)
    {
        // Both weights are whole numbers up to 2^24, so the float difference is exact.
        const __m256 t = _mm256_cvtepi32_ps(p.fraction);
        const __m256 u = _mm256_sub_ps(unity, t);
        __m256 a, b;
        framePairs8(left, p.frame, a, b);
        const __m256 value =
            _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(u, a), _mm256_mul_ps(t, b)), scale);
        _mm256_storeu_ps(outL + k, value);
        if constexpr (!Stereo && CopyMono)
            _mm256_storeu_ps(outR + k, value);
        if constexpr (Stereo)
        {
            framePairs8(right, p.frame, a, b);
            _mm256_storeu_ps(
                outR + k,
                _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(u, a), _mm256_mul_ps(t, b)), scale));
        }
        advancePositions8(p);
    }
}
// The sums of eight frames' partial sums, in frame order, from their pairwise sums: pairs[j]
// holds frames 2j and 2j + 1 as hadd leaves them.
__attribute__((target("avx2"))) inline __m256i sum8(const __m256i* pairs) noexcept
{
    // Per 128-bit half: the sums of frames 0..3 (q0) and 4..7 (q1) over that half's lanes.
    const __m256i q0 = _mm256_hadd_epi32(pairs[0], pairs[1]);
    const __m256i q1 = _mm256_hadd_epi32(pairs[2], pairs[3]);
    return _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20),
                            _mm256_permute2x128_si256(q0, q1, 0x31));
}

// The 16-bit sinc of eight frames, frame by frame as the scalar form computes it: frame f reads
// its 16 frames from `windowOf(f, channel)`, its coefficients and deltas from the entry of
// `rows16` at byte offset row[f] (64 bytes: the taps, then the deltas) and the low 16 bits of its
// fraction from low[2 f] (the low half of a 32-bit fraction). The 16 coefficients c + ((d x s) >>
// 16) of each frame lie in one 256-bit vector (the same 16-bit values) and 16 products are summed
// pairwise by one multiply-add; the eight partial sums of four frames at a time are then added
// across by horizontal adds. Integer sums are exact, so this order gives the scalar form's
// result. `CopyMono`: a one-channel block also stores its frames into outR.
template <bool Stereo, bool CopyMono, typename WindowOf>
__attribute__((target("avx2"), always_inline)) inline void
sinc16Eight(const WindowOf& windowOf, const std::int32_t* row, const std::int16_t* low, float* outL,
            float* outR) noexcept
{
    const auto* rows = reinterpret_cast<const char*>(sincTable.rows16);
    const __m256 scale = _mm256_set1_ps(1.8626451e-9f);
    // Each frame's eight partial sums, two frames' pairwise added at once.
    __m256i pairsL[4], pairsR[4];
    for (int j = 0; j < 4; ++j)
    {
        __m256i accL[2], accR[2];
        for (int h = 0; h < 2; ++h)
        {
            const int f = 2 * j + h;
            const __m256i s = _mm256_set1_epi16(low[2 * f]);
            const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + row[f]));
            const __m256i d =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + row[f] + 32));
            const __m256i coefficient = _mm256_add_epi16(c, _mm256_mulhi_epi16(d, s));
            accL[h] = _mm256_madd_epi16(
                coefficient, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(windowOf(f, 0))));
            if constexpr (Stereo)
                accR[h] = _mm256_madd_epi16(
                    coefficient,
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(windowOf(f, 1))));
        }
        pairsL[j] = _mm256_hadd_epi32(accL[0], accL[1]);
        if constexpr (Stereo)
            pairsR[j] = _mm256_hadd_epi32(accR[0], accR[1]);
    }
    const __m256 value = _mm256_mul_ps(_mm256_cvtepi32_ps(sum8(pairsL)), scale);
    _mm256_storeu_ps(outL, value);
    if constexpr (!Stereo && CopyMono)
        _mm256_storeu_ps(outR, value);
    if constexpr (Stereo)
        _mm256_storeu_ps(outR, _mm256_mul_ps(_mm256_cvtepi32_ps(sum8(pairsR)), scale));
}

// The byte offsets into `rows16` of the entries of eight 24-bit fractions: bits 15..23 times 64,
// by two shifts (no mask to build).
__attribute__((target("avx2"))) inline __m256i rowOffsets8(__m256i fraction) noexcept
{
    return _mm256_slli_epi32(_mm256_srli_epi32(fraction, 15), 6);
}

// The 16-bit sinc of `count` frames (a multiple of 8) from positions `p`, eight at a time as
// above, each frame's window straight from the data.
template <bool Stereo, bool CopyMono = false>
__attribute__((target("avx2"), always_inline)) inline void
sinc16Frames8(const std::int16_t* left, const std::int16_t* right, float* outL, float* outR,
              int count, Positions8 p) noexcept
{
    // Windows start 8 frames before their position (the zero frames before the data).
    const std::int16_t* windowsL = left - 8;
    // A mono kernel has no right channel: its pointer is null and is never offset.
    const std::int16_t* windowsR = Stereo ? right - 8 : nullptr;
    // Unrolled for a block of 16 frames, a constant count (the stepping past the last eight then
    // drops out).
#pragma GCC unroll 2
    for (int k = 0; k < count; k += 8)
    {
        // Per frame: its frame, the byte offset of its entry of `rows16` and the low 16 bits of
        // its fraction, read back one frame at a time. The deltas are those of the phase, bits
        // 16..23 of the fraction; from s = 32768 on (bit 15) the signed multiply reads
        // s - 65536, which takes d off the coefficient, so the entry holds the taps of the next
        // phase (c + d in 16-bit arithmetic): the fraction rounded to its nearest phase.
        alignas(32) std::int32_t frame[8];
        alignas(32) std::int32_t row[8];
        alignas(32) std::int16_t low[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(frame), p.frame);
        _mm256_store_si256(reinterpret_cast<__m256i*>(row), rowOffsets8(p.fraction));
        _mm256_store_si256(reinterpret_cast<__m256i*>(low), p.fraction);
        // Read back from memory (one load or broadcast per frame) rather than extracted from
        // the vectors lane by lane, which takes two or three instructions a frame.
        __asm__("" : "+m"(frame), "+m"(row), "+m"(low));
        const auto windowOf = [&](int f, int channel) noexcept
        { return (channel == 0 ? windowsL : windowsR) + frame[f]; };
        sinc16Eight<Stereo, CopyMono>(windowOf, row, low, outL + k, outR + k);
        advancePositions8(p);
    }
}
// The sums of four frames' eight partial sums each, in frame order.
__attribute__((target("avx2"))) inline __m128 sum4(const __m256* acc) noexcept
{
    const __m256 q = _mm256_hadd_ps(_mm256_hadd_ps(acc[0], acc[1]), _mm256_hadd_ps(acc[2], acc[3]));
    return _mm_add_ps(_mm256_castps256_ps128(q), _mm256_extractf128_ps(q, 1));
}

// The float sinc of `count` frames (a multiple of 8): each frame's 16 coefficients c + d x s and
// their products with its window by fused multiply-adds, eight taps to a vector, and the eight
// partial sums of four frames at a time added across. The scalar form adds the 16 products in
// order with separate roundings, so the two differ by rounding only, some 140 dB below the
// signal. `CopyMono`: a one-channel run also stores its frames into outR.
template <bool Stereo, bool CopyMono = false>
__attribute__((target("avx2,fma"))) void sincFloatFrames8(const float* left, const float* right,
                                                          float* outL, float* outR, int count,
                                                          const Positions8& start) noexcept
{
    const auto& table = sincTable;
    Positions8 p = start;
    const auto* taps = reinterpret_cast<const char*>(table.taps);
    const auto* deltas = reinterpret_cast<const char*>(table.tapDeltas);
    for (int k = 0; k < count; k += 8)
    {
        // Per frame: the first frame of its window, the byte offset of its phase's rows (64
        // bytes a row) and the low 16 bits of its fraction as a float.
        alignas(32) std::int32_t first[8];
        alignas(32) std::int32_t row[8];
        alignas(32) float low[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(first),
                           _mm256_sub_epi32(p.frame, _mm256_set1_epi32(8)));
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(row),
            _mm256_slli_epi32(
                _mm256_and_si256(_mm256_srli_epi32(p.fraction, 16), _mm256_set1_epi32(255)), 6));
        _mm256_store_ps(
            low, _mm256_cvtepi32_ps(_mm256_and_si256(p.fraction, _mm256_set1_epi32(0xFFFF))));
        __asm__("" : "+m"(first), "+m"(row), "+m"(low));
        for (int h = 0; h < 8; h += 4)
        {
            __m256 accL[4], accR[4];
            for (int j = 0; j < 4; ++j)
            {
                const int f = h + j;
                const __m256 s = _mm256_broadcast_ss(low + f);
                const auto* c = reinterpret_cast<const float*>(taps + row[f]);
                const auto* d = reinterpret_cast<const float*>(deltas + row[f]);
                const __m256 c0 = _mm256_fmadd_ps(_mm256_loadu_ps(d), s, _mm256_loadu_ps(c));
                const __m256 c1 =
                    _mm256_fmadd_ps(_mm256_loadu_ps(d + 8), s, _mm256_loadu_ps(c + 8));
                const float* w = left + first[f];
                accL[j] = _mm256_fmadd_ps(c1, _mm256_loadu_ps(w + 8),
                                          _mm256_mul_ps(c0, _mm256_loadu_ps(w)));
                if constexpr (Stereo)
                {
                    const float* v = right + first[f];
                    accR[j] = _mm256_fmadd_ps(c1, _mm256_loadu_ps(v + 8),
                                              _mm256_mul_ps(c0, _mm256_loadu_ps(v)));
                }
            }
            const __m128 value = sum4(accL);
            _mm_storeu_ps(outL + k + h, value);
            if constexpr (!Stereo && CopyMono)
                _mm_storeu_ps(outR + k + h, value);
            if constexpr (Stereo)
                _mm_storeu_ps(outR + k + h, sum4(accR));
        }
        advancePositions8(p);
    }
}
// Asks for the line of a 16-bit channel that follows the line its block's last window ends in
// (the block from `x`, `advance` on, both 8.24 fixed point), before the block reads its own:
// the line the next block reads last at a step of up to 2. A voice renders one block and then
// every other voice renders theirs, so with many voices the processor's stream prefetchers lose
// track of a voice's stream and each of its lines would come from memory as the block reads
// it; asked for a block early, it arrives while the other voices render. A prefetch never
// faults, so a line past the sample's end is asked for harmlessly (the address is formed as a
// number, not a pointer into the data).
__attribute__((always_inline)) inline void
prefetchStreamAhead(const std::int16_t* channel, std::int64_t x, std::int64_t advance) noexcept
{
    const std::uintptr_t windowEnd = reinterpret_cast<std::uintptr_t>(channel) +
                                     2 * static_cast<std::uintptr_t>(((x + advance) >> 24) + 8);
    __builtin_prefetch(reinterpret_cast<const void*>(windowEnd + 64), 0, 3);
}
// The same for a multiple of eight frames with the 256-bit forms (`CopyMono`: a one-channel
// kernel's frames also into the right output), stepping by `lanes`, the lane offsets of the step
// that the playhead `ph`'s plan found.
template <typename T, bool Stereo, int Interp, bool CopyMono = false>
__attribute__((target("avx2"), always_inline)) inline void
renderPlannedFrames8(const SamplePlayhead& ph, const PlaybackBuffers& b, int count, std::int64_t x,
                     const LaneSteps8& lanes) noexcept
{
    const T* left = static_cast<const T*>(b.channel0);
    const T* right = static_cast<const T*>(b.channel1 ? b.channel1 : b.channel0);
    if constexpr (std::is_same_v<T, std::int16_t>)
    {
        prefetchStreamAhead(left, x, ph.planAdvance);
        if constexpr (Stereo)
            prefetchStreamAhead(right, x, ph.planAdvance);
    }
    const Positions8 p =
        startPositions8(x >> 24, static_cast<std::int32_t>(x & playbackFractionMask), lanes);
    if constexpr (Interp == interpolationLinear)
    {
        // A block of 16 frames, the most common, with its loop unrolled.
        if (count == 16)
            return linearFrames8<T, Stereo, CopyMono>(left, right, b.outputLeft, b.outputRight, 16,
                                                      p);
        linearFrames8<T, Stereo, CopyMono>(left, right, b.outputLeft, b.outputRight, count, p);
    }
    else if constexpr (std::is_same_v<T, std::int16_t>)
    {
        // A block of 16 frames, the most common, with its loop unrolled.
        if (count == 16)
            return sinc16Frames8<Stereo, CopyMono>(left, right, b.outputLeft, b.outputRight, 16, p);
        sinc16Frames8<Stereo, CopyMono>(left, right, b.outputLeft, b.outputRight, count, p);
    }
    else
        sincFloatFrames8<Stereo, CopyMono>(left, right, b.outputLeft, b.outputRight, count, p);
}
// The frames of a planned block of a multiple of eight frames with the 256-bit forms, into the
// buffers' outputs (a one-channel kernel's also into the right one where asked), stepping by
// `lanes` (by default those the playhead keeps).
template <typename T, bool Stereo, int Interp>
__attribute__((target("avx2"), always_inline)) inline void
renderPlannedBlock8(const SamplePlayhead& ph, const PlaybackBuffers& b, int n, std::int64_t x,
                    const LaneSteps8& lanes) noexcept
{
    if constexpr (!Stereo)
    {
        if (b.copyMonoToRight)
            return renderPlannedFrames8<T, false, Interp, true>(ph, b, n, x, lanes);
    }
    renderPlannedFrames8<T, Stereo, Interp>(ph, b, n, x, lanes);
}
template <typename T, bool Stereo, int Interp>
__attribute__((target("avx2"), always_inline)) inline void
renderPlannedBlock8(const SamplePlayhead& ph, const PlaybackBuffers& b, int n,
                    std::int64_t x) noexcept
{
    renderPlannedBlock8<T, Stereo, Interp>(ph, b, n, x, keptLaneSteps8(ph));
}
// The `count` frames from seamFirst of one channel as the copies across the seam of a loop that
// has wrapped read them, by runs of the loop's frames.
__attribute__((noinline)) void fillSeamWindowByFrames(std::int16_t* seam, const std::int16_t* data,
                                                      std::int64_t seamFirst, std::int64_t count,
                                                      std::int64_t loopStart, std::int64_t loopEnd,
                                                      std::int64_t frames) noexcept
{
    if (loopEnd <= loopStart)
    {
        for (std::int64_t j = 0; j < count; ++j)
            seam[j] = data[seamFrame(seamFirst + j, loopStart, loopEnd, 1, frames)];
        return;
    }
    // Before the loop's start, inside the loop and past its end alike, frame j reads the loop's
    // frame loopStart + (j - loopStart) mod its length (seamFrame's two cases and its identity):
    // the first one found so, each after it is the next frame of the loop, its end wrapping to
    // its start. A short loop wraps several times within the window.
    const std::int64_t wrap = loopEnd - loopStart;
    std::int64_t m = (seamFirst - loopStart) % wrap;
    m = loopStart + (m < 0 ? m + wrap : m);
    if (loopStart >= -8 && loopEnd <= frames + 8)
    {
        // Every frame of the loop lies where the window may read: runs from the frame found to
        // the loop's end, each after the first from the loop's start.
        for (std::int64_t j = 0; j < count; m = loopStart)
        {
            const std::int64_t run = std::min(count - j, loopEnd - m);
            std::memcpy(seam + j, data + m, sizeof(std::int16_t) * static_cast<std::size_t>(run));
            j += run;
        }
        return;
    }
    for (std::int64_t j = 0; j < count; ++j)
    {
        seam[j] = data[std::clamp<std::int64_t>(m, -8, frames + 7)];
        m = m + 1 == loopEnd ? loopStart : m + 1;
    }
}
// The frames seamFirst .. loopEnd + 7 (at most 32) of one channel as the copies across the seam
// of a loop that has wrapped read them: the loop's last frames, then its first. A loop that
// starts at or before seamFirst and is at least 8 frames long takes both as they lie in the data:
// its 8 to 24 last frames by three copies of eight that may overlap (each frame the same value
// wherever two write it), then its first eight, in line in the seam block; any other loop
// frame by frame, out of line.
__attribute__((always_inline)) inline void
fillSeamWindow(std::int16_t* seam, const std::int16_t* data, std::int64_t seamFirst,
               std::int64_t loopStart, std::int64_t loopEnd, std::int64_t frames) noexcept
{
    const std::int64_t before = loopEnd - seamFirst;
    if (loopStart <= seamFirst && loopEnd - loopStart >= 8 && before >= 8 && before <= 24)
    {
        const auto copy8 = [seam](std::int64_t to, const std::int16_t* from) noexcept
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(seam + to),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        };
        const std::int64_t middle = std::min<std::int64_t>(8, before - 8);
        copy8(0, data + seamFirst);
        copy8(middle, data + seamFirst + middle);
        copy8(before - 8, data + loopEnd - 8);
        copy8(before, data + loopStart);
        return;
    }
    fillSeamWindowByFrames(seam, data, seamFirst, loopEnd - seamFirst + 8, loopStart, loopEnd,
                           frames);
}

// Four of eight 32-bit lanes, the low ones (`half` 0) or the high ones, widened to 64 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i lanes4(__m256i v, int half) noexcept
{
    return _mm256_cvtepi32_epi64(half == 0 ? _mm256_castsi256_si128(v)
                                           : _mm256_extracti128_si256(v, 1));
}

// In four 64-bit lanes, the address a window of position p starts at, less 2 p: `offset`
// 16-bit frames before `frames` (as a number: the address of a copied window is taken off its
// own buffer, and only ever read plus 2 p).
__attribute__((target("avx2"))) inline __m256i windowBase(const std::int16_t* frames,
                                                          std::int64_t offset) noexcept
{
    return _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(frames) -
                                                     static_cast<std::uintptr_t>(2 * offset)));
}

// Decides whether the blocks of the playhead's present plain-block plan that are no plain ones
// may render through the seam block below, by what does not depend on the block's position: a
// loop that repeats (for a conditional loop, one the plan was found while repeating), without a
// crossfade, its markers inside the plan's sample and in order; a playhead that is not finished and
// steps forwards by at most the loop's length, in whole eights of frames. All of these are the
// plan's key or fields whose change drops the plan (`recomputeDerived`), so the decision stands
// while the plan does. Where the plan did not find the lane offsets of its step (a step above
// 2^40), finds them here.
template <bool ConditionalLoop>
__attribute__((target("avx2"), noinline)) void decideSeamPlan(SamplePlayhead& ph) noexcept
{
    const int n = ph.blockSize;
    const std::int64_t frames = ph.boundsFrames;
    const std::int64_t step = ph.increment;
    const std::int64_t playStart = ph.playStart, playEnd = ph.playEnd;
    const std::int64_t loopStart = ph.loopStart, loopEnd = ph.loopEnd;
    // Frames below 2^27 keep eight steps of lane positions inside 32 bits.
    const bool planned = n > 0 && (n & 7) == 0 && !ph.finished && ph.direction == 1 &&
                         (!ConditionalLoop || ph.keepLooping) &&
                         frames <= (std::int64_t{1} << 27) && playStart >= 0 &&
                         playStart <= playEnd && playEnd <= frames && loopStart >= 0 &&
                         loopStart < loopEnd && loopEnd <= frames && step > 0 &&
                         step <= (loopEnd - loopStart) * playbackUnity &&
                         std::min({static_cast<std::int64_t>(ph.loopFade), loopEnd - loopStart,
                                   loopStart - playStart}) <= 0;
    if (planned && ph.laneStep != step)
        findLaneSteps8(ph, step);
    ph.seamPlan = planned ? SamplePlayhead::seamPlanned : SamplePlayhead::seamNotPlanned;
}

// A block of a forward loop that repeats, without a crossfade, over 16-bit frames at sinc
// interpolation, that is no plain block (it crosses the loop's end, or reads near the sample's
// end), rendered as the full kernel renders it but eight frames at a time. The full kernel steps
// one frame at a time and takes a loop's length off a position past the loop's end; with the
// block starting inside the loop and a step of at most the loop's length, that leaves each
// frame at its position without the wraps less as many lengths as it lies past the loop's end,
// which is what the lanes below take off. Each frame reads the window the full kernel reads: a
// frame near the sample's end the copy across the seam (all such copies are taken from one
// window of the seam's frames, filled once for the block), any other frame straight from the
// data. A loop that starts within 8 frames of the sample's start has copies at that end too,
// once it has wrapped: a frame before frame 16 reads the loop's last frames before its start,
// from a second window of frames -8 .. 23 filled the same way. Called with the playhead's
// plain-block plan current; decides the plan's seam checks (above) on its first block. Returns
// false, touching nothing else, for a block it does not render so (one the plan's checks rule
// out, a sample other than the plan's or none, a position past the loop, a seam window within
// 24 frames of a loop's start, or a loop within 8 frames of the sample's start, before the loop
// has wrapped).
// `CopyMono`: a one-channel block also stores its frames into the right output.
template <bool Stereo, bool ConditionalLoop, bool CopyMono>
__attribute__((target("avx2"), noinline)) bool renderSeamBlock(SamplePlayhead& ph,
                                                               PlaybackBuffers& b) noexcept
{
    if (ph.seamPlan == SamplePlayhead::seamUndecided) [[unlikely]]
        decideSeamPlan<ConditionalLoop>(ph);
    const int n = ph.blockSize;
    const std::int64_t frames = b.sampleFrames;
    const std::int64_t step = ph.increment;
    const std::int64_t loopStart = ph.loopStart, loopEnd = ph.loopEnd;
    const std::int64_t pos0 = ph.position;
    if (ph.seamPlan != SamplePlayhead::seamPlanned || b.channel0 == nullptr ||
        frames != ph.boundsFrames || pos0 < 0 || pos0 > loopEnd)
        return false;
    // The copies read frames before the loop's start as its end only once it has wrapped: a
    // seam window within 24 frames of a loop's start waits for that.
    if (!ph.hasLooped && (loopStart > frames - 24 || loopStart < 8))
        return false;

    const auto* left = static_cast<const std::int16_t*>(b.channel0);
    const auto* right = static_cast<const std::int16_t*>(b.channel1 ? b.channel1 : b.channel0);
    const std::int64_t wrap = loopEnd - loopStart;
    // Positions from `copiedFrom` to the loop's end read copies; their windows cover frames
    // seamFirst .. loopEnd + 7, at most 32.
    const std::int64_t copiedFrom = frames - 16;
    const std::int64_t seamFirst = frames - 24;
    alignas(32) std::int16_t seam[2][32];
    // No frame lies past the loop's end, so a loop that ends before `copiedFrom` reads no copy.
    // One that ends at or past it fills the seam window here, ahead of the eights (its stores
    // have then left by the time a copy reads them), and takes every eight's windows by address,
    // a frame that reads no copy at its place in the data: an eight's test for a copy would go
    // either way from one eight to the next, this one is the same for all of the block's.
    const bool copiesAtEnd = loopEnd >= copiedFrom;
    // Positions before `lowCopiesTo` read the copies at the sample's start (where two windows
    // both hold a frame they hold it alike: both are filled by the same rule).
    const bool copiesAtStart = loopStart < 8;
    constexpr std::int64_t lowCopiesTo = 16, lowFirst = -8;
    alignas(32) std::int16_t lowSeam[2][32];
    const bool readsCopies = copiesAtEnd || copiesAtStart;
    if (copiesAtEnd)
    {
        fillSeamWindow(seam[0], left, seamFirst, loopStart, loopEnd, frames);
        if constexpr (Stereo)
            fillSeamWindow(seam[1], right, seamFirst, loopStart, loopEnd, frames);
    }
    if (copiesAtStart)
    {
        fillSeamWindowByFrames(lowSeam[0], left, lowFirst, 32, loopStart, loopEnd, frames);
        if constexpr (Stereo)
            fillSeamWindowByFrames(lowSeam[1], right, lowFirst, 32, loopStart, loopEnd, frames);
    }
    // Where each channel's windows lie: in the data, or in a seam window for a copied one.
    const __m256i bases[2][3]{{windowBase(left, 8), windowBase(seam[0], 8 + seamFirst),
                               windowBase(lowSeam[0], 8 + lowFirst)},
                              {windowBase(right, 8), windowBase(seam[1], 8 + seamFirst),
                               windowBase(lowSeam[1], 8 + lowFirst)}};
    const __m256i loopLast = _mm256_set1_epi32(static_cast<std::int32_t>(loopEnd));
    const __m256i loopLength = _mm256_set1_epi32(static_cast<std::int32_t>(wrap));
    // An end without copies: no frame's test for that end passes.
    const __m256i beforeCopies =
        _mm256_set1_epi32(static_cast<std::int32_t>(copiesAtEnd ? copiedFrom - 1 : INT32_MAX));
    const __m256i lowCopiesEnd =
        _mm256_set1_epi32(static_cast<std::int32_t>(copiesAtStart ? lowCopiesTo : INT32_MIN));

    std::int64_t pos = pos0;
    std::int32_t frac = ph.fraction & playbackFractionMask;
    std::int64_t passes{0};
    const LaneSteps8 lanes = keptLaneSteps8(ph);
    for (int k = 0; k < n; k += 8)
    {
        const Positions8 p = startPositions8(pos, frac, lanes);
        // One loop's length off every lane past the loop's end, without a branch: eight frames
        // span seven steps, so unless the loop is shorter than that one wrap is all they take,
        // and the test for a lane still past is one the branch predictor gets right. (A test
        // before the first wrap would go either way from one eight to the next.)
        __m256i frame = p.frame;
        __m256i past = _mm256_cmpgt_epi32(frame, loopLast);
        frame = _mm256_sub_epi32(frame, _mm256_and_si256(past, loopLength));
        for (past = _mm256_cmpgt_epi32(frame, loopLast); !_mm256_testz_si256(past, past);
             past = _mm256_cmpgt_epi32(frame, loopLast))
            frame = _mm256_sub_epi32(frame, _mm256_and_si256(past, loopLength));
        alignas(32) std::int32_t row[8];
        alignas(32) std::int16_t low[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(row), rowOffsets8(p.fraction));
        _mm256_store_si256(reinterpret_cast<__m256i*>(low), p.fraction);
        if (!readsCopies)
        {
            // Each window straight from the data, as the plain blocks read them.
            alignas(32) std::int32_t first[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(first), frame);
            __asm__("" : "+m"(first), "+m"(row), "+m"(low));
            const auto windowOf = [&](int f, int channel) noexcept
            { return (channel == 0 ? left : right) - 8 + first[f]; };
            sinc16Eight<Stereo, CopyMono>(windowOf, row, low, b.outputLeft + k, b.outputRight + k);
        }
        else
        {
            // Each frame's window address: in the data, or in the seam window for a copy.
            const __m256i copied = _mm256_cmpgt_epi32(frame, beforeCopies);
            const __m256i copiedLow = _mm256_cmpgt_epi32(lowCopiesEnd, frame);
            alignas(32) std::uintptr_t windows[2][8];
            for (int half = 0; half < 2; ++half)
            {
                const __m256i offsets = _mm256_slli_epi64(lanes4(frame, half), 1);
                const __m256i fromSeam = lanes4(copied, half);
                const __m256i fromLowSeam = lanes4(copiedLow, half);
                for (int c = 0; c < (Stereo ? 2 : 1); ++c)
                {
                    const __m256i base = _mm256_blendv_epi8(
                        _mm256_blendv_epi8(bases[c][0], bases[c][2], fromLowSeam), bases[c][1],
                        fromSeam);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(windows[c] + 4 * half),
                                       _mm256_add_epi64(base, offsets));
                }
            }
            __asm__("" : "+m"(windows), "+m"(row), "+m"(low));
            const auto windowOf = [&](int f, int channel) noexcept
            { return reinterpret_cast<const std::int16_t*>(windows[channel][f]); };
            sinc16Eight<Stereo, CopyMono>(windowOf, row, low, b.outputLeft + k, b.outputRight + k);
        }

        // The next eight frames start where eight steps lead, wrapped as often as they passed
        // the loop's end.
        const std::int64_t after = pos * playbackUnity + frac + 8 * step;
        pos = after >> 24;
        frac = static_cast<std::int32_t>(after & playbackFractionMask);
        // The same for the next eight's start: one wrap by selection, then any further ones.
        const std::int64_t wrapped = -static_cast<std::int64_t>(pos > loopEnd);
        pos -= wrapped & wrap;
        passes -= wrapped;
        while (pos > loopEnd)
        {
            pos -= wrap;
            ++passes;
        }
    }

    ph.lastDirection = 1;
    ph.position = static_cast<std::int32_t>(pos);
    ph.fraction = frac;
    if (passes > 0)
    {
        addLoopPasses(ph, passes);
        ph.hasLooped = true;
    }
    ph.inLoop = loopStart <= pos;
    if (ph.inLoop && ph.loopCount < 0)
        ph.loopCount = 0;
    return true;
}

// A block of the kernel below that is neither a plain one of the present plan nor a plain one of
// a new step (the block after this one renders those): the portable kernel where the vector runs do
// not apply, else the plan found again and the plain block rendered where it now applies, or the
// full kernel. The plan is found in line, and the lane offsets of a new step go to the block's
// positions from the registers they are found in (and to the playhead for the blocks after it).
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((target("avx2"), noinline)) void renderVectorBlockSlowly(SamplePlayhead& ph,
                                                                       PlaybackBuffers& b) noexcept
{
    using T = std::conditional_t<FloatData, float, std::int16_t>;
    const int n = ph.blockSize;
    if (!vectorRunsOn || ph.interpolation != Interp || (n & 7) != 0)
        return renderSampleBlockFor<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop,
                                    Interp>(ph, b);
    LaneSteps8 lanes;
    bool lanesFound{false};
    if (!plainPlanCurrent<Looping, ConditionalLoop, Interp>(ph) &&
        findPlainPlanButLanes(ph, plainKindOf<Looping, ConditionalLoop, Interp>(ph), Looping))
    {
        lanes = laneSteps8(ph.increment);
        keepLaneSteps8(ph, lanes, ph.increment);
        lanesFound = true;
    }
    const std::int64_t x = blockFirst(ph);
    if (!plainBlockFrom(ph, b, x))
    {
        if constexpr (Looping && ForwardLoop && !FloatData && Interp == interpolationSinc)
        {
            if constexpr (!Stereo)
            {
                if (b.copyMonoToRight)
                {
                    if (renderSeamBlock<false, ConditionalLoop, true>(ph, b))
                        return;
                    return renderFullBlock<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop,
                                           Interp>(ph, b);
                }
            }
            if (renderSeamBlock<Stereo, ConditionalLoop, false>(ph, b))
                return;
        }
        return renderFullBlock<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, Interp>(ph,
                                                                                                 b);
    }
    movePastPlainBlock<Looping, ConditionalLoop>(ph, x);
    renderPlannedBlock8<T, Stereo, Interp>(ph, b, n, x, lanesFound ? lanes : keptLaneSteps8(ph));
}
// A block of the kernel below that is no plain one of the present plan. A forward loop's block
// across its end, which a short loop takes in a third of its blocks or more, goes straight to
// the seam block, which wraps its frames in the vector lanes (and, where that block does not
// render it, to the full kernel, as the slow block would send it); any other through the slow
// block.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((target("avx2"), noinline)) void
renderVectorBlockOffPlain(SamplePlayhead& ph, PlaybackBuffers& b) noexcept
{
    if constexpr (Looping && ForwardLoop && !FloatData && Interp == interpolationSinc)
    {
        // The slow block's own tests of the vector forms, then its seam block: with the plan
        // current the slow block finds no plan and no plain block.
        if (ph.seamPlan != SamplePlayhead::seamNotPlanned && ph.interpolation == Interp &&
            (ph.blockSize & 7) == 0)
        {
            const bool rendered = !Stereo && b.copyMonoToRight
                                      ? renderSeamBlock<false, ConditionalLoop, true>(ph, b)
                                      : renderSeamBlock<Stereo, ConditionalLoop, false>(ph, b);
            if (!rendered)
                renderFullBlock<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, Interp>(
                    ph, b);
            return;
        }
    }
    renderVectorBlockSlowly<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, Interp>(ph,
                                                                                              b);
}
// A block of the kernel below that is not a plain one of the present plan. A pitch that moves
// brings a new step in every block: the last plan, of this kind key and block size, is found
// again for it here (that plan was one of this interpolation and of whole eights of frames), and
// the lane offsets of the new step go to the block's positions from the registers they are found
// in (and to the playhead for the blocks after it); a block of that plan that is no plain one
// goes on as such a block of an unchanged step does (the block above). Any other block goes
// through the slow block, which finds any other plan. Out of the kernel's line, so that the
// kernel's own code and frame are those of its plain block alone.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((target("avx2"), noinline)) void renderVectorBlockOffPlan(SamplePlayhead& ph,
                                                                        PlaybackBuffers& b) noexcept
{
    using T = std::conditional_t<FloatData, float, std::int16_t>;
    if (vectorRunsOn && ph.increment != ph.planIncrementKey &&
        findPlainPlanForStep(ph, plainKindOf<Looping, ConditionalLoop, Interp>(ph)))
    {
        const LaneSteps8 lanes = laneSteps8(ph.increment);
        keepLaneSteps8(ph, lanes, ph.increment);
        const std::int64_t x = blockFirst(ph);
        if (plainBlockFrom(ph, b, x))
        {
            movePastPlainBlock<Looping, ConditionalLoop>(ph, x);
            return renderPlannedBlock8<T, Stereo, Interp>(ph, b, ph.blockSize, x, lanes);
        }
        // A short loop under a moving pitch crosses its end here in a third of its blocks or
        // more; with the plan current the slow block would find no plain block and send such
        // a block on as the block above does.
        return renderVectorBlockOffPlain<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop,
                                         Interp>(ph, b);
    }
    renderVectorBlockSlowly<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, Interp>(ph,
                                                                                              b);
}
} // namespace

// The same from the position pos + frac / 2^24 and its step.
template <typename T, bool Stereo>
__attribute__((target("avx2"))) void linearRun8(const T* left, const T* right, float* outL,
                                                float* outR, int count, std::int64_t pos,
                                                std::int32_t frac, std::int64_t step) noexcept
{
    linearFrames8<T, Stereo>(left, right, outL, outR, count, startPositions8(pos, frac, step));
}
// The same from the position pos + frac / 2^24 and its step.
template <bool Stereo>
__attribute__((target("avx2"))) void
sinc16Run8(const std::int16_t* left, const std::int16_t* right, float* outL, float* outR, int count,
           std::int64_t pos, std::int32_t frac, std::int64_t step) noexcept
{
    sinc16Frames8<Stereo>(left, right, outL, outR, count, startPositions8(pos, frac, step));
}
template <bool Stereo>
__attribute__((target("avx2"))) void
sincFloatRun8(const float* left, const float* right, float* outL, float* outR, int count,
              std::int64_t pos, std::int32_t frac, std::int64_t step) noexcept
{
    sincFloatFrames8<Stereo>(left, right, outL, outR, count, startPositions8(pos, frac, step));
}
// The same as a call, for the portable kernels.
template <typename T, bool Stereo, int Interp>
__attribute__((target("avx2"), noinline)) void
renderPlannedFramesVector(const SamplePlayhead& ph, const PlaybackBuffers& b, int count,
                          std::int64_t x) noexcept
{
    renderPlannedFrames8<T, Stereo, Interp>(ph, b, count, x, keptLaneSteps8(ph));
}
// The same for a kernel that has plain blocks and an interpolation with a 256-bit form, on a
// processor with AVX2: with the vector runs on, a plain block of a multiple of eight frames of
// the present plan renders here in one call, with no call out; anything else goes through the
// block above.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((target("avx2"))) void renderSampleBlockVector(SamplePlayhead& ph,
                                                             PlaybackBuffers& b) noexcept
{
    using T = std::conditional_t<FloatData, float, std::int16_t>;
    const int n = ph.blockSize;
    const std::int64_t x = blockFirst(ph);
    // The plan of the vector forms is of whole eights of frames at their interpolation.
    if (!vectorRunsOn || !plainPlanCurrent<Looping, ConditionalLoop, Interp>(ph)) [[unlikely]]
        return renderVectorBlockOffPlan<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop,
                                        Interp>(ph, b);
    if (!plainBlockFrom(ph, b, x)) [[unlikely]]
        return renderVectorBlockOffPlain<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop,
                                         Interp>(ph, b);
    movePastPlainBlock<Looping, ConditionalLoop>(ph, x);
    renderPlannedBlock8<T, Stereo, Interp>(ph, b, n, x);
}
template void linearRun8<std::int16_t, false>(const std::int16_t*, const std::int16_t*, float*,
                                              float*, int, std::int64_t, std::int32_t,
                                              std::int64_t) noexcept;
template void linearRun8<std::int16_t, true>(const std::int16_t*, const std::int16_t*, float*,
                                             float*, int, std::int64_t, std::int32_t,
                                             std::int64_t) noexcept;
template void sinc16Run8<false>(const std::int16_t*, const std::int16_t*, float*, float*, int,
                                std::int64_t, std::int32_t, std::int64_t) noexcept;
template void sinc16Run8<true>(const std::int16_t*, const std::int16_t*, float*, float*, int,
                               std::int64_t, std::int32_t, std::int64_t) noexcept;
template void sincFloatRun8<false>(const float*, const float*, float*, float*, int, std::int64_t,
                                   std::int32_t, std::int64_t) noexcept;
template void sincFloatRun8<true>(const float*, const float*, float*, float*, int, std::int64_t,
                                  std::int32_t, std::int64_t) noexcept;

#define KLVN_PLAYBACK_INSTANTIATE(stereo, floatData, looping, forward, conditional, interp)        \
    template void renderSampleBlockVector<stereo, floatData, looping, forward, conditional,        \
                                          interp>(SamplePlayhead&, PlaybackBuffers&) noexcept;
KLVN_PLAYBACK_VECTOR_KERNELS(KLVN_PLAYBACK_INSTANTIATE)
#undef KLVN_PLAYBACK_INSTANTIATE
#define KLVN_PLAYBACK_INSTANTIATE(stereo, interp)                                                  \
    template void renderPlannedFramesVector<std::int16_t, stereo, interp>(                         \
        const SamplePlayhead&, const PlaybackBuffers&, int, std::int64_t) noexcept;
KLVN_PLAYBACK_INSTANTIATE(false, interpolationSinc)
KLVN_PLAYBACK_INSTANTIATE(false, interpolationLinear)
KLVN_PLAYBACK_INSTANTIATE(true, interpolationSinc)
KLVN_PLAYBACK_INSTANTIATE(true, interpolationLinear)
#undef KLVN_PLAYBACK_INSTANTIATE
template void renderPlannedFramesVector<float, false, interpolationSinc>(const SamplePlayhead&,
                                                                         const PlaybackBuffers&,
                                                                         int,
                                                                         std::int64_t) noexcept;
template void renderPlannedFramesVector<float, true, interpolationSinc>(const SamplePlayhead&,
                                                                        const PlaybackBuffers&, int,
                                                                        std::int64_t) noexcept;
} // namespace klvn::dsp
#endif
