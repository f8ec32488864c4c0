// The portable playback kernels: one function template over the channel count, the data type
// and the loop mode, instantiated twenty times and chosen through a table of 32 entries, with the
// plain-block plans. The AVX2 forms are in SamplePlaybackAvx2.cpp.
#include "dsp/SamplePlayback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "dsp/SampleInterpolators.h"
#include "dsp/SamplePlaybackInternal.h"
#include "nxa/basic_blocks/dsp/ProcessorFeatures.h"

namespace klvn::dsp
{
namespace interpolation
{
WarpParameters warpForStep(std::int64_t step) noexcept
{
    const double r = step > 0 ? static_cast<double>(step) / static_cast<double>(playbackUnity)
                              : 1.0 / static_cast<double>(playbackUnity);
    double k = std::max(r * 0.5 + 0.5 / r, 1.0);
    int n{0};
    while (k >= 2.0)
    {
        k *= 0.5;
        ++n;
    }
    const double a = std::pow(1.0 / 3.0, k);
    const double b = std::pow(2.0 / 3.0, k);
    WarpParameters p;
    p.m = static_cast<float>(std::min(4.5 * b - 9.0 * a, 1.0));
    p.l = static_cast<float>(13.5 * a + 4.5 - 13.5 * b);
    p.squarings = n;
    return p;
}
} // namespace interpolation

namespace
{
// Rates beyond 2^28 frames per output frame are held there, so position arithmetic never
// overflows whatever a caller stores.
constexpr std::int64_t maxPlaybackStep{std::int64_t{1} << 52};

constexpr float playbackLengthInverse(std::int64_t length) noexcept
{
    return length < 2 ? 1.f : 1.f / static_cast<float>(length);
}

template <typename T> struct KernelChannel
{
    const T* data{nullptr};
    // Written in full before every read.
    alignas(16) T copy[16];
};

// The frames before and at each of four positions (a: p - 1, b: p), each pair read with one load.
inline void framePairQuad(const float* d, const std::int64_t* p, __m128& a, __m128& b) noexcept
{
    const __m128 z = _mm_setzero_ps();
    const __m128 lo = _mm_loadh_pi(_mm_loadl_pi(z, reinterpret_cast<const __m64*>(d + p[0] - 1)),
                                   reinterpret_cast<const __m64*>(d + p[1] - 1));
    const __m128 hi = _mm_loadh_pi(_mm_loadl_pi(z, reinterpret_cast<const __m64*>(d + p[2] - 1)),
                                   reinterpret_cast<const __m64*>(d + p[3] - 1));
    a = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    b = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void framePairQuad(const std::int16_t* d, const std::int64_t* p, __m128& a,
                          __m128& b) noexcept
{
    std::int32_t pair[4];
    for (int k = 0; k < 4; ++k)
        std::memcpy(&pair[k], d + p[k] - 1, sizeof(std::int32_t));
    // Little-endian: frame p - 1 in the low half, frame p in the high half.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
    const __m128 scale = _mm_set1_ps(interpolation::int16Scale);
    a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16)), scale);
    b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(v, 16)), scale);
}

// Linear interpolation of one channel at four positions, lane by lane as the scalar form
// computes it: (1 - t) x frame p - 1 + t x frame p.
template <typename T> inline __m128 linearQuad(const T* d, const std::int64_t* p, __m128 t) noexcept
{
    __m128 a, b;
    framePairQuad(d, p, a, b);
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.f), t), a), _mm_mul_ps(t, b));
}

// Four frames at a time of a plain forward run at linear interpolation, while every position
// read stays within [readFloor, readLimit] and every step within stepLimit; the rest of the run
// is left to the frame-by-frame form.
template <typename T, bool Stereo>
inline void renderLinearQuads(const T* left, const T* right, float* outL, float* outR, int n,
                              int& i, std::int64_t& pos, std::int32_t& frac, std::int64_t step,
                              std::int64_t readLimit, std::int64_t readFloor,
                              std::int64_t stepLimit) noexcept
{
    while (i + 4 <= n && pos >= readFloor)
    {
        std::int64_t p[5];
        std::int32_t f[5];
        p[0] = pos;
        f[0] = frac;
        for (int k = 0; k < 4; ++k)
        {
            const std::int64_t acc = static_cast<std::int64_t>(f[k]) + step;
            p[k + 1] = p[k] + (acc >> 24);
            f[k + 1] = static_cast<std::int32_t>(acc & playbackFractionMask);
        }
        if (p[3] > readLimit || p[4] > stepLimit)
            return;
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(f[0], f[1], f[2], f[3])),
                                    _mm_set1_ps(interpolation::fractionScale));
        _mm_storeu_ps(outL + i, linearQuad(left, p, t));
        if constexpr (Stereo)
            _mm_storeu_ps(outR + i, linearQuad(right, p, t));
        pos = p[4];
        frac = f[4];
        i += 4;
    }
}

#if KLVN_PLAYBACK_AVX2
// Whether the processor runs AVX2 and fused multiply-adds, asked once when the library loads.
const bool avx2Available = nxa::basic_blocks::dsp::processorHasAvx2AndFma();
#endif
} // namespace

#if KLVN_PLAYBACK_AVX2
bool vectorRunsOn = avx2Available;
#endif

namespace
{
bool plainBlocksOn{true};

// The lane offsets of `step` kept in the playhead for the 256-bit forms.
void findLaneSteps(SamplePlayhead& ph, std::int64_t step) noexcept
{
    const auto whole = static_cast<std::int32_t>(step >> 24);
    const auto part = static_cast<std::int32_t>(step & playbackFractionMask);
    for (int k = 0; k < 8; ++k)
    {
        ph.laneWhole[k] = k * whole;
        ph.laneFraction[k] = k * part;
    }
    ph.laneEightWhole = 8 * whole + ((8 * part) >> 24);
    ph.laneEightFraction = (8 * part) & playbackFractionMask;
    ph.laneStep = step;
}

// Whether interpolation `Interp` over frames of type T has a 256-bit form: sinc, and linear over
// 16-bit frames (float frame pairs gathered eight at a time took longer than the four-frame
// form's pair loads).
template <typename T, int Interp>
inline constexpr bool hasVectorRun = Interp == interpolationSinc ||
                                     (Interp == interpolationLinear &&
                                      std::is_same_v<T, std::int16_t>);

// Renders frames [i, i + count) of a plain run (count a multiple of 8) with AVX2 when the
// vector runs are on and the interpolation has a 256-bit form, and moves i, pos and frac past
// them; else leaves everything to the other forms.
template <typename T, bool Stereo, int Interp>
inline void renderVectorFrames(const T* left, const T* right, float* outL, float* outR, int count,
                               int& i, std::int64_t& pos, std::int32_t& frac,
                               std::int64_t step) noexcept
{
#if KLVN_PLAYBACK_AVX2
    if constexpr (hasVectorRun<T, Interp>)
    {
        if (!vectorRunsOn || count <= 0)
            return;
        if constexpr (Interp == interpolationLinear)
            linearRun8<T, Stereo>(left, right, outL + i, outR + i, count, pos, frac, step);
        else if constexpr (std::is_same_v<T, std::int16_t>)
            sinc16Run8<Stereo>(left, right, outL + i, outR + i, count, pos, frac, step);
        else
            sincFloatRun8<Stereo>(left, right, outL + i, outR + i, count, pos, frac, step);
        const std::int64_t after = pos * playbackUnity + frac + count * step;
        pos = after >> 24;
        frac = static_cast<std::int32_t>(after & playbackFractionMask);
        i += count;
    }
#else
    (void)left, (void)right, (void)outL, (void)outR, (void)count, (void)i, (void)pos, (void)frac;
    (void)step;
#endif
}

// The frames of a plain forward run that the 256-bit forms take: as many whole eights as the
// run has left where every position read stays within [readFloor, readLimit] and every step
// within stepLimit (steps up to 2^40). The rest is left to the other forms.
template <typename T, bool Stereo, int Interp>
inline void renderVectorRun(const T* left, const T* right, float* outL, float* outR, int n, int& i,
                            std::int64_t& pos, std::int32_t& frac, std::int64_t step,
                            std::int64_t readLimit, std::int64_t readFloor,
                            std::int64_t stepLimit) noexcept
{
    if constexpr (hasVectorRun<T, Interp>)
    {
        const int count = (n - i) & ~7;
        if (count == 0 || pos < readFloor || step > (std::int64_t{1} << 40))
            return;
        const std::int64_t last = pos * playbackUnity + frac + (count - 1) * step;
        if (last >= (readLimit + 1) * playbackUnity ||
            last + step >= (stepLimit + 1) * playbackUnity)
            return;
        renderVectorFrames<T, Stereo, Interp>(left, right, outL, outR, count, i, pos, frac, step);
    }
}

// `count` frames read plainly from the data at positions pos + frac / 2^24 + k x step: eight at
// a time with AVX2 at linear and 16-bit sinc interpolation, else four at a time at linear and
// frame by frame. Every frame renders as the frame-by-frame form renders it.
template <typename T, bool Stereo, int Interp>
inline void renderPlainFrames(const T* left, const T* right, float* outL, float* outR, int count,
                              std::int64_t pos, std::int32_t frac, std::int64_t step,
                              const interpolation::WarpParameters& warp) noexcept
{
    int i{0};
    renderVectorFrames<T, Stereo, Interp>(left, right, outL, outR, count & ~7, i, pos, frac, step);
    if constexpr (Interp == interpolationLinear)
        renderLinearQuads<T, Stereo>(left, right, outL, outR, count, i, pos, frac, step, INT64_MAX,
                                     INT64_MIN, INT64_MAX);
    for (; i < count; ++i)
    {
        outL[i] = interpolation::interpolateAs<Interp>(left + pos - 8, frac, warp);
        if constexpr (Stereo)
            outR[i] = interpolation::interpolateAs<Interp>(right + pos - 8, frac, warp);
        const std::int64_t acc = static_cast<std::int64_t>(frac) + step;
        pos += acc >> 24;
        frac = static_cast<std::int32_t>(acc & playbackFractionMask);
    }
}
// Drops the plan: no key matches it (every block size but 0 differs from its own) and no first
// position lies in its range.
inline void dropPlainPlan(SamplePlayhead& ph) noexcept
{
    ph.planBlockSizeKey = 0;
    ph.planFirstHigh = INT64_MIN;
    ph.seamPlan = SamplePlayhead::seamUndecided;
}
} // namespace

__attribute__((noinline)) void findPlainPlan(SamplePlayhead& ph, int kind, bool looping) noexcept
{
    if (!findPlainPlanButLanes(ph, kind, looping))
        return;
        // The 256-bit form multiplies all eight lanes at once where the portable one builds each
        // product from 16-bit halves.
#if KLVN_PLAYBACK_AVX2
    if (vectorRunsOn)
        return findLaneSteps8(ph, ph.increment);
#endif
    findLaneSteps(ph, ph.increment);
}
namespace
{
// Renders the `count` plain frames of a planned block from position x (8.24 fixed point) into
// the buffers' outputs, in the portable forms.
template <typename T, bool Stereo, int Interp>
void renderPlannedFrames(const PlaybackBuffers& b, int count, std::int64_t x,
                         std::int64_t step) noexcept
{
    const T* left = static_cast<const T*>(b.channel0);
    const T* right = static_cast<const T*>(b.channel1 ? b.channel1 : b.channel0);
    const interpolation::WarpParameters warp = Interp == interpolationAntiAliasedHold
                                                   ? interpolation::warpForStep(step)
                                                   : interpolation::WarpParameters{};
    renderPlainFrames<T, Stereo, Interp>(left, right, b.outputLeft, b.outputRight, count, x >> 24,
                                         static_cast<std::int32_t>(x & playbackFractionMask), step,
                                         warp);
}
// One call of a kernel with its interpolation fixed, so the frame loop carries no switch.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((noinline)) void renderSampleBlockWith(SamplePlayhead& ph,
                                                     PlaybackBuffers& b) noexcept
{
    using T = std::conditional_t<FloatData, float, std::int16_t>;
    const int n = ph.blockSize;
    float* outL = b.outputLeft;
    float* outR = b.outputRight;

    const std::int64_t frames = std::max<std::int32_t>(b.sampleFrames, 0);
    const int sign = ph.increment < 0 ? -1 : 1;
    int travel = ph.direction * sign;
    const std::int64_t step =
        std::min(ph.increment < 0 ? (ph.increment == INT64_MIN ? maxPlaybackStep : -ph.increment)
                                  : ph.increment,
                 maxPlaybackStep);

    // The markers as the kernel uses them: inside the sample and in order.
    const std::int64_t playStart = std::clamp<std::int64_t>(ph.playStart, 0, frames);
    const std::int64_t playEnd = std::clamp<std::int64_t>(ph.playEnd, playStart, frames);
    const std::int64_t loopStart = std::clamp<std::int64_t>(ph.loopStart, 0, frames);
    const std::int64_t loopEnd = std::clamp<std::int64_t>(ph.loopEnd, loopStart, frames);
    const std::int64_t wrap = std::max<std::int64_t>(loopEnd - loopStart, 1);
    const std::int64_t fadeLength =
        std::max<std::int64_t>(std::min({std::max<std::int64_t>(ph.loopFade, 0),
                                         loopEnd - loopStart, loopStart - playStart}),
                               0);
    const std::int16_t directionAtEntry = ph.direction;

    // Alternate loops play the loop shifted back by half the fade.
    const std::int64_t half = fadeLength / 2;
    const std::int64_t lo = loopStart - half;
    const std::int64_t hi = loopEnd - half;
    const std::int64_t altLength = std::max<std::int64_t>(hi - lo, 1);
    const std::int64_t LO = lo * playbackUnity;
    const std::int64_t HI = (lo + altLength) * playbackUnity;
    const std::int64_t P = altLength * playbackUnity;
    const float halfInv = half > 0 ? 1.f / static_cast<float>(half) : 0.f;

    // Forward crossfade gains.
    const std::int64_t fadeStart = loopEnd - fadeLength;
    const float fadeInv = fadeLength > 0 ? 1.f / static_cast<float>(fadeLength) : 0.f;
    const float curve = std::max(ph.loopCurve, 0.f);
    const float kappa = curve > 1.5f ? 1.8639611f : curve * 1.2426407f;

    const interpolation::WarpParameters warp = Interp == interpolationAntiAliasedHold
                                                   ? interpolation::warpForStep(step)
                                                   : interpolation::WarpParameters{};

    KernelChannel<T> ch[2];
    ch[0].data = static_cast<const T*>(b.channel0);
    if constexpr (Stereo)
        ch[1].data = static_cast<const T*>(b.channel1 ? b.channel1 : b.channel0);
    constexpr int channelCount = Stereo ? 2 : 1;

    std::int64_t pos = std::clamp<std::int64_t>(ph.position, 0, frames);
    std::int32_t frac = ph.fraction & playbackFractionMask;
    bool finished = ph.finished != 0 || ch[0].data == nullptr || frames == 0;

    // Whether the loop still repeats at this moment.
    auto repeating = [&]() noexcept
    {
        if constexpr (!ConditionalLoop)
            return true;
        else if constexpr (ForwardLoop)
            return ph.keepLooping != 0;
        else
            return ph.keepLooping != 0 || travel * sign != ph.startDirection;
    };

    auto readAt = [&](int c, std::int64_t p, std::int32_t f) noexcept
    { return interpolation::interpolateAs<Interp>(ch[c].data + p - 8, f, warp); };

    ph.inLoop = false;
    int i{0};
    if (!finished && n > 0)
    {
        for (; i < n; ++i)
        {
            // A plain run forwards: frames read straight from the data, where no seam copy,
            // crossfade, wrap or end is within reach, go without the per-frame tests below.
            // Each of them renders and steps exactly as the full frame would.
            if constexpr (!Looping || ForwardLoop)
            {
                if (travel > 0)
                {
                    const bool wraps = Looping && repeating();
                    // The last position a step may reach and the last one read plainly.
                    const std::int64_t stepLimit = wraps ? loopEnd : playEnd;
                    std::int64_t readLimit = stepLimit;
                    std::int64_t readFloor = INT64_MIN;
                    if constexpr (Looping)
                    {
                        readLimit = std::min(readLimit, frames - 17);
                        if (fadeLength > 0)
                            readLimit = std::min(readLimit, fadeStart);
                        if (loopStart < 8 && ph.hasLooped)
                            readFloor = 16;
                    }
                    renderVectorRun<T, Stereo, Interp>(ch[0].data, ch[1].data, outL, outR, n, i,
                                                       pos, frac, step, readLimit, readFloor,
                                                       stepLimit);
                    if constexpr (Interp == interpolationLinear)
                        renderLinearQuads<T, Stereo>(ch[0].data, ch[1].data, outL, outR, n, i, pos,
                                                     frac, step, readLimit, readFloor, stepLimit);
                    while (i < n && pos <= readLimit && pos >= readFloor)
                    {
                        const std::int64_t acc = static_cast<std::int64_t>(frac) + step;
                        const std::int64_t next = pos + (acc >> 24);
                        if (next > stepLimit)
                            break;
                        outL[i] = readAt(0, pos, frac);
                        if constexpr (Stereo)
                            outR[i] = readAt(1, pos, frac);
                        pos = next;
                        frac = static_cast<std::int32_t>(acc & playbackFractionMask);
                        ++i;
                    }
                    if (i >= n)
                        break;
                }
            }
            // The window: straight from the data, or near the sample end a copy that continues
            // the loop across the seam.
            bool useCopy{false};
            if constexpr (Looping)
            {
                useCopy = pos <= loopEnd && pos >= frames - 16;
                if constexpr (ForwardLoop)
                    useCopy = useCopy || (loopStart < 8 && pos < 16 && ph.hasLooped);
            }
            float value[2]{};
            if (useCopy)
            {
                const std::int64_t upper = std::min(frames, loopEnd);
                const std::int64_t lower = (ForwardLoop && ph.hasLooped) ? loopStart : -8;
                std::int64_t idx[16];
                for (int j = 0; j < 16; ++j)
                    idx[j] = seamFrame(pos - 8 + j, lower, upper, wrap, frames);
                for (int c = 0; c < channelCount; ++c)
                {
                    for (int j = 0; j < 16; ++j)
                        ch[c].copy[j] = ch[c].data[idx[j]];
                    value[c] = interpolation::interpolateAs<Interp>(ch[c].copy, frac, warp);
                }
            }
            else
            {
                for (int c = 0; c < channelCount; ++c)
                    value[c] = readAt(c, pos, frac);
            }

            if constexpr (Looping && ForwardLoop)
            {
                bool fade = fadeLength > 0 && pos > fadeStart && pos <= loopEnd &&
                            (travel >= 0 || ph.hasLooped);
                if constexpr (ConditionalLoop)
                    fade = fade && (ph.keepLooping || directionAtEntry != ph.startDirection);
                if (fade)
                {
                    const float x = static_cast<float>(pos - fadeStart) * fadeInv;
                    const float gOut = (2.f * kappa / (2.f - x) + 1.f - kappa) * (1.f - x);
                    const float gIn = (2.f * kappa / (1.f + x) + 1.f - kappa) * x;
                    const std::int64_t crossPos =
                        std::clamp<std::int64_t>(pos - (loopEnd - loopStart), 0, frames);
                    for (int c = 0; c < channelCount; ++c)
                        value[c] = gOut * value[c] + gIn * readAt(c, crossPos, frac);
                }
            }
            if constexpr (Looping && !ForwardLoop)
            {
                if (half >= 1)
                {
                    std::int64_t boundary{0};
                    bool nearBoundary{true};
                    if (std::abs(pos - hi) <= half)
                        boundary = hi;
                    else if (std::abs(pos - lo) <= half)
                        boundary = lo;
                    else
                        nearBoundary = false;
                    if (nearBoundary)
                    {
                        const std::int64_t d = pos - boundary;
                        bool fade = ph.hasLooped || (d * travel <= 0 && lo <= pos && pos <= hi);
                        if constexpr (ConditionalLoop)
                            fade = fade && repeating();
                        if (fade)
                        {
                            const float w =
                                std::clamp((1.f - static_cast<float>(std::abs(d)) * halfInv) * 0.5f,
                                           0.f, 0.5f);
                            std::int64_t mirrorPos = 2 * boundary - pos;
                            std::int32_t mirrorFrac{0};
                            if (frac != 0)
                            {
                                mirrorPos -= 1;
                                mirrorFrac = static_cast<std::int32_t>(playbackUnity) - frac;
                            }
                            // The mirror of a point just below a boundary at frame 0 would
                            // read before the zero frames; its weight is nil there.
                            mirrorPos = std::clamp<std::int64_t>(mirrorPos, 0, frames);
                            for (int c = 0; c < channelCount; ++c)
                                value[c] =
                                    (1.f - w) * value[c] + w * readAt(c, mirrorPos, mirrorFrac);
                        }
                    }
                }
            }

            outL[i] = value[0];
            if constexpr (Stereo)
                outR[i] = value[1];

            // Step.
            const std::int64_t acc = static_cast<std::int64_t>(frac) + travel * step;
            pos += acc >> 24;
            frac = static_cast<std::int32_t>(acc & playbackFractionMask);

            // Boundaries.
            bool oneShotRule = true;
            if constexpr (Looping && ForwardLoop)
            {
                if (repeating())
                {
                    oneShotRule = false;
                    if (travel > 0 && pos > loopEnd)
                    {
                        pos -= wrap;
                        addLoopPasses(ph, 1);
                        ph.hasLooped = true;
                    }
                    else if (travel < 0 && pos < loopStart)
                    {
                        pos += wrap;
                        addLoopPasses(ph, 1);
                        ph.hasLooped = true;
                    }
                    if (pos < 0 || pos > frames)
                        pos = loopEnd;
                }
            }
            if constexpr (Looping && !ForwardLoop)
            {
                if (repeating())
                {
                    oneShotRule = false;
                    const std::int64_t X = pos * playbackUnity + frac;
                    const std::int64_t over = travel > 0 ? X - HI : LO - X;
                    if (over >= 0 && travel != 0)
                    {
                        ph.hasLooped = true;
                        if (over > step)
                        {
                            travel = -travel;
                        }
                        else
                        {
                            const auto uover = static_cast<std::uint64_t>(over);
                            const auto twoP = static_cast<std::uint64_t>(2 * P);
                            const auto K = static_cast<std::int64_t>(uover % twoP);
                            const auto M = static_cast<std::int64_t>(uover / twoP);
                            std::int64_t next{0};
                            std::int64_t count = M;
                            if (travel * sign != ph.startDirection || K >= P)
                                ++count;
                            if (K < P)
                            {
                                next = travel > 0 ? HI - K : LO + K;
                                travel = -travel;
                            }
                            else
                            {
                                next = travel > 0 ? LO - P + K : HI + P - K;
                            }
                            addLoopPasses(ph, count);
                            pos = next >> 24;
                            frac = static_cast<std::int32_t>(next & playbackFractionMask);
                        }
                    }
                    if (pos < 0)
                    {
                        pos = 0;
                        frac = 0;
                    }
                    else if (pos > frames)
                    {
                        pos = frames;
                        frac = 0;
                    }
                }
            }
            if (oneShotRule)
            {
                if (travel < 0 && pos < playStart)
                {
                    pos = playStart;
                    frac = 0;
                    finished = true;
                }
                else if (travel > 0 && pos > playEnd)
                {
                    pos = playEnd;
                    frac = 0;
                    finished = true;
                }
                // A position outside the sample (a playhead stepped past the markers the caller
                // moved) is held inside it.
                if (pos < 0 || pos > frames)
                {
                    pos = std::clamp<std::int64_t>(pos, 0, frames);
                    frac = 0;
                }
                if (finished)
                {
                    ++i;
                    break;
                }
            }
        }
    }
    for (; i < n; ++i)
    {
        outL[i] = 0.f;
        if constexpr (Stereo)
            outR[i] = 0.f;
    }

    ph.lastDirection = static_cast<std::int16_t>(travel);
    ph.position = static_cast<std::int32_t>(pos);
    ph.fraction = frac;
    ph.finished = finished;
    if (finished)
        dropPlainPlan(ph);
    if constexpr (Looping)
    {
        if constexpr (ForwardLoop)
        {
            bool in = loopStart <= pos && pos <= loopEnd;
            if constexpr (ConditionalLoop)
                in = in && (ph.keepLooping || directionAtEntry != ph.startDirection);
            ph.inLoop = in;
        }
        else
        {
            ph.direction = static_cast<std::int16_t>(travel * sign);
            bool in = lo <= pos && pos <= hi;
            if constexpr (ConditionalLoop)
                in = in && repeating();
            ph.inLoop = in;
        }
        if (ph.inLoop && ph.loopCount < 0)
            ph.loopCount = 0;
    }
}
// A block at one interpolation: the plain forward block where it applies, else the full kernel
// (kept out of line, so the plain block pays none of its set-up).
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
inline void renderBlockAs(SamplePlayhead& ph, PlaybackBuffers& b) noexcept
{
    using T = std::conditional_t<FloatData, float, std::int16_t>;
    if constexpr (!Looping || ForwardLoop)
    {
        // The frames render after the playhead has moved on, as the last call, so that
        // nothing lives across it.
        std::int64_t step{0}; // at most 2^40, as planned
        const std::int64_t x =
            plainBlocksOn ? planPlainBlock<Looping, ConditionalLoop>(ph, b, step) : -1;
        if (x >= 0)
        {
            const int n = ph.blockSize;
#if KLVN_PLAYBACK_AVX2
            if constexpr (hasVectorRun<T, Interp>)
            {
                if (vectorRunsOn && (n & 7) == 0)
                {
                    renderPlannedFramesVector<T, Stereo, Interp>(ph, b, n, x);
                    return copyMonoOutput<Stereo>(ph, b);
                }
            }
#endif
            renderPlannedFrames<T, Stereo, Interp>(b, n, x, step);
            return copyMonoOutput<Stereo>(ph, b);
        }
    }
    renderSampleBlockWith<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, Interp>(ph, b);
    copyMonoOutput<Stereo>(ph, b);
}

// The general kernel: the interpolation is chosen on every call.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop>
void renderSampleBlock(SamplePlayhead& ph, PlaybackBuffers& b) noexcept
{
    switch (ph.interpolation)
    {
    case interpolationLinear:
        renderBlockAs<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 1>(ph, b);
        break;
    case interpolationAntiAliasedHold:
        renderBlockAs<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 2>(ph, b);
        break;
    case interpolationHold:
        renderBlockAs<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 3>(ph, b);
        break;
    case interpolationCubic:
        renderBlockAs<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 4>(ph, b);
        break;
    default: // sinc, and any value that is no interpolation type
        renderBlockAs<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 0>(ph, b);
        break;
    }
}
template <bool Stereo, bool FloatData>
constexpr std::array<PlaybackKernel, 8> kernelsOf{
    &renderSampleBlock<Stereo, FloatData, false, false, false>,
    &renderSampleBlock<Stereo, FloatData, false, false, false>,
    &renderSampleBlock<Stereo, FloatData, false, false, false>,
    &renderSampleBlock<Stereo, FloatData, false, false, false>,
    &renderSampleBlock<Stereo, FloatData, true, false, false>,
    &renderSampleBlock<Stereo, FloatData, true, false, true>,
    &renderSampleBlock<Stereo, FloatData, true, true, false>,
    &renderSampleBlock<Stereo, FloatData, true, true, true>,
};

constexpr std::array<PlaybackKernel, 32> kernelTable = []
{
    std::array<PlaybackKernel, 32> t{};
    for (int k = 0; k < 8; ++k)
    {
        t[static_cast<std::size_t>(k)] = kernelsOf<false, false>[static_cast<std::size_t>(k)];
        t[static_cast<std::size_t>(8 + k)] = kernelsOf<false, true>[static_cast<std::size_t>(k)];
        t[static_cast<std::size_t>(16 + k)] = kernelsOf<true, false>[static_cast<std::size_t>(k)];
        t[static_cast<std::size_t>(24 + k)] = kernelsOf<true, true>[static_cast<std::size_t>(k)];
    }
    return t;
}();

// The kernel of table index `Index` made for interpolation `Interp`: the AVX2 form where it has
// one and `vector` asks for it.
template <int Index, int Interp> constexpr PlaybackKernel kernelFor(bool vector) noexcept
{
    constexpr bool stereo = (Index & 16) != 0;
    constexpr bool floatData = (Index & 8) != 0;
    constexpr bool looping = (Index & 4) != 0;
    constexpr bool forward = looping && (Index & 2) != 0;
    constexpr bool conditional = looping && (Index & 1) != 0;
#if KLVN_PLAYBACK_AVX2
    using T = std::conditional_t<floatData, float, std::int16_t>;
    if constexpr ((!looping || forward) && hasVectorRun<T, Interp>)
    {
        if (vector)
            return &renderSampleBlockVector<stereo, floatData, looping, forward, conditional,
                                            Interp>;
    }
#endif
    (void)vector;
    return &renderSampleBlockFor<stereo, floatData, looping, forward, conditional, Interp>;
}

constexpr int interpolationCount{5};

template <std::size_t... I>
constexpr std::array<PlaybackKernel, sizeof...(I)> kernelsFor(bool vector,
                                                              std::index_sequence<I...>) noexcept
{
    return {kernelFor<static_cast<int>(I) / interpolationCount,
                      static_cast<int>(I) % interpolationCount>(vector)...};
}

// By index x 5 + interpolation: the portable kernels and those with the AVX2 forms.
constexpr auto portableKernelsFor =
    kernelsFor(false, std::make_index_sequence<32 * interpolationCount>{});
constexpr auto vectorKernelsFor =
    kernelsFor(true, std::make_index_sequence<32 * interpolationCount>{});
} // namespace
// The full kernel and the copy of a one-channel output, as one call.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
__attribute__((noinline)) void renderFullBlock(SamplePlayhead& ph, PlaybackBuffers& b) noexcept
{
    renderSampleBlockWith<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, Interp>(ph, b);
    copyMonoOutput<Stereo>(ph, b);
}
// A kernel made for interpolation `Interp`; another interpolation goes to the general kernel.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
void renderSampleBlockFor(SamplePlayhead& ph, PlaybackBuffers& b) noexcept
{
    if (ph.interpolation != Interp) [[unlikely]]
        return renderSampleBlock<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop>(ph, b);
    renderBlockAs<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, Interp>(ph, b);
}
#if KLVN_PLAYBACK_AVX2
#define KLVN_PLAYBACK_INSTANTIATE(stereo, floatData, looping, forward, conditional, interp)        \
    template void renderFullBlock<stereo, floatData, looping, forward, conditional, interp>(       \
        SamplePlayhead&, PlaybackBuffers&) noexcept;                                               \
    template void renderSampleBlockFor<stereo, floatData, looping, forward, conditional, interp>(  \
        SamplePlayhead&, PlaybackBuffers&) noexcept;
KLVN_PLAYBACK_VECTOR_KERNELS(KLVN_PLAYBACK_INSTANTIATE)
#undef KLVN_PLAYBACK_INSTANTIATE
#endif

void SamplePlayhead::recomputeDerived() noexcept
{
    playLengthInv = playbackLengthInverse(static_cast<std::int64_t>(playEnd) - playStart);
    loopLengthInv = playbackLengthInverse(static_cast<std::int64_t>(loopEnd) - loopStart);
    const double lengths[2]{static_cast<double>(loopEnd) - loopStart,
                            static_cast<double>(playEnd) - playStart};
    readoutStarts[0] = loopStart;
    readoutStarts[1] = playStart;
    for (int k = 0; k < 2; ++k)
    {
        readoutLengths[k] = lengths[k] > 0.0 ? lengths[k] : 1.0;
        readoutMasks[k] = lengths[k] > 0.0 ? 0xFFFFFFFFu : 0u;
    }

    // The bounds of plain blocks, as the full kernel finds its plain runs: every read at most
    // the read limit, every step at most the step limit, 8.24 fixed point and exclusive. Markers
    // outside the sample or out of order leave them 0 (no plain blocks): the full kernel clamps
    // such markers itself.
    for (int k = 0; k < 3; ++k)
        plainReadBound[k] = plainStepBound[k] = 0;
    dropPlainPlan(*this);
    plainFloorLooped = loopStart < 8 ? 16 : 0;
    const std::int64_t frames = boundsFrames;
    const std::int64_t start = playStart, end = playEnd;
    if (frames <= 0 || start < 0 || start > end || end > frames)
        return;
    const auto bound = [](std::int64_t limit) noexcept { return (limit + 1) * playbackUnity; };
    plainReadBound[plainOneShot] = plainStepBound[plainOneShot] = bound(end);
    if (loopStart < 0 || loopStart > loopEnd || loopEnd > frames)
        return;
    // Loop kernels keep reads clear of the seam copy near the sample end and of the crossfade.
    const std::int64_t fade =
        std::min({static_cast<std::int64_t>(loopFade),
                  static_cast<std::int64_t>(loopEnd) - loopStart, loopStart - start});
    const auto readLimit = [&](std::int64_t stepLimit) noexcept
    {
        std::int64_t r = std::min(stepLimit, frames - 17);
        if (fade > 0)
            r = std::min(r, loopEnd - fade);
        return r;
    };
    plainReadBound[plainLoopReleased] = bound(readLimit(end));
    plainStepBound[plainLoopReleased] = bound(end);
    plainReadBound[plainLoopRepeating] = bound(readLimit(loopEnd));
    plainStepBound[plainLoopRepeating] = bound(loopEnd);
}

bool skipPlainBlock(SamplePlayhead& ph, const PlaybackBuffers& b) noexcept
{
    // The plan stands for the block as the kernel asks: its step and block size, and its kind
    // key's loop state the one a kernel finds now. A loop that repeats is the kind of a loop
    // kernel of either form while `keepLooping` holds (a conditional one's kind follows it), a
    // released loop only of a conditional one whose loop no longer repeats; the vector forms'
    // plans only while those forms run, for the interpolation and whole eights they render.
    if (!plainBlocksOn || ph.finished || ph.increment != ph.planIncrementKey ||
        ph.blockSize != ph.planBlockSizeKey)
        return false;
    const int kind = ph.planKindKey;
    const int bounds = kind & 3;
    if ((bounds == SamplePlayhead::plainLoopRepeating && !ph.keepLooping) ||
        (bounds == SamplePlayhead::plainLoopReleased && ph.keepLooping))
        return false;
    if ((kind & vectorPlan) != 0 &&
        (!vectorRunsOn || (ph.blockSize & 7) != 0 || ph.interpolation != kind >> 3))
        return false;
    const std::int64_t first = blockFirst(ph);
    if (!plainBlockFrom(ph, b, first))
        return false;
    // A one-shot plan's loop bounds are empty, so the loop forms leave it out of the loop as the
    // one-shot form does; a repeating loop's test passes `keepLooping` in both forms.
    if (bounds == SamplePlayhead::plainLoopReleased)
        movePastPlainBlock<true, true>(ph, first);
    else
        movePastPlainBlock<true, false>(ph, first);
    return true;
}

PlaybackPaths playbackPaths() noexcept
{
    return vectorRunsOn    ? PlaybackPaths::vectorRuns
           : plainBlocksOn ? PlaybackPaths::plainBlocks
                           : PlaybackPaths::fullKernel;
}

bool setPlaybackPaths(PlaybackPaths paths) noexcept
{
    plainBlocksOn = paths != PlaybackPaths::fullKernel;
#if KLVN_PLAYBACK_AVX2
    vectorRunsOn = paths == PlaybackPaths::vectorRuns && avx2Available;
#endif
    return playbackPaths() == paths;
}

PlaybackKernel playbackKernelAt(int index) noexcept
{
    return kernelTable[static_cast<std::size_t>(index & 31)];
}

PlaybackKernel selectPlaybackKernel(bool stereo, bool floatData, bool looping, bool forwardLoop,
                                    bool conditionalLoop) noexcept
{
    return playbackKernelAt(stereo * 16 + floatData * 8 + looping * 4 + forwardLoop * 2 +
                            conditionalLoop);
}

PlaybackKernel playbackKernelAt(int index, std::int32_t interpolation) noexcept
{
    const int type = interpolation >= 1 && interpolation < interpolationCount ? interpolation : 0;
    const auto at = static_cast<std::size_t>((index & 31) * interpolationCount + type);
#if KLVN_PLAYBACK_AVX2
    if (avx2Available)
        return vectorKernelsFor[at];
#endif
    return portableKernelsFor[at];
}

PlaybackKernel selectPlaybackKernel(bool stereo, bool floatData, bool looping, bool forwardLoop,
                                    bool conditionalLoop, std::int32_t interpolation) noexcept
{
    return playbackKernelAt(stereo * 16 + floatData * 8 + looping * 4 + forwardLoop * 2 +
                                conditionalLoop,
                            interpolation);
}

void startPlayhead(SamplePlayhead& ph, const PlayheadStart& s, std::int32_t sampleFrames) noexcept
{
    const std::int64_t frames = std::max<std::int32_t>(sampleFrames, 0);
    const auto start = std::clamp<std::int64_t>(s.start, 0, frames);
    const auto end = std::clamp<std::int64_t>(s.end, start, frames);
    std::int64_t loopStart = start;
    std::int64_t loopEnd = end;
    if (s.looping)
    {
        loopStart = std::clamp<std::int64_t>(s.loopStart, 0, frames);
        loopEnd = std::clamp<std::int64_t>(s.loopEnd, loopStart, frames);
    }
    ph.direction = s.reverse ? -1 : 1;
    ph.startDirection = ph.direction;
    ph.playStart = static_cast<std::int32_t>(start);
    ph.playEnd = static_cast<std::int32_t>(end);
    ph.position = s.reverse ? ph.playEnd : ph.playStart;
    ph.fraction = 0;
    ph.loopStart = static_cast<std::int32_t>(loopStart);
    ph.loopEnd = static_cast<std::int32_t>(loopEnd);
    ph.loopFade = s.loopFade;
    ph.loopCurve = s.loopCurve;
    ph.interpolation = s.interpolation;
    ph.finished = false;
    ph.increment = s.increment;
    ph.blockSize = s.blockSize;
    ph.boundsFrames = static_cast<std::int32_t>(frames);
    ph.recomputeDerived();
}

void updatePlaybackBounds(SamplePlayhead& ph, std::int32_t start, std::int32_t end,
                          std::int32_t loopStart, std::int32_t loopEnd, bool looping,
                          bool forwardLoop, bool conditionalLoop) noexcept
{
    if (end < start)
        end = start;
    if (!looping)
    {
        loopStart = start;
        loopEnd = end;
    }
    loopEnd = std::max(loopEnd, loopStart);
    ph.playStart = start;
    ph.playEnd = end;
    ph.loopStart = loopStart;
    ph.loopEnd = loopEnd;
    ph.recomputeDerived();

    if (!looping || ph.finished ||
        (conditionalLoop && !ph.keepLooping && ph.direction == ph.startDirection))
        return;

    std::int64_t shift{0};
    if (!forwardLoop)
    {
        const std::int64_t fade = std::min({static_cast<std::int64_t>(std::max(ph.loopFade, 0)),
                                            static_cast<std::int64_t>(loopEnd) - loopStart,
                                            static_cast<std::int64_t>(loopStart) - start});
        shift = std::max<std::int64_t>(fade, 0) / 2;
    }
    const std::int64_t low = loopStart - shift;
    const std::int64_t high = loopEnd - shift;
    if (!ph.inLoop)
    {
        const int travel = ph.direction * (ph.increment < 0 ? -1 : 1);
        const bool beyond = travel > 0 ? ph.position > high : ph.position < low;
        if (!beyond)
            return;
    }
    const std::int64_t clamped =
        ph.position < low ? low : std::min<std::int64_t>(ph.position, high);
    const std::int64_t moved = low > high ? high : clamped;
    if (moved != ph.position)
    {
        ph.position = static_cast<std::int32_t>(moved);
        ph.fraction = 0;
    }
}
} // namespace klvn::dsp
