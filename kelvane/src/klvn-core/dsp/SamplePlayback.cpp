// The playback kernels: one function template over the channel count, the data type and the loop
// mode, instantiated twenty times and chosen through a table of 32 entries.
#include "dsp/SamplePlayback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "dsp/SampleInterpolators.h"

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

// Adds passes to the loop count, which saturates rather than wrapping on a long note.
inline void addLoopPasses(SamplePlayhead& ph, std::int64_t passes) noexcept
{
    ph.loopCount = static_cast<std::int16_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(ph.loopCount) + passes, INT16_MAX));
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

// One call of a kernel with its interpolation fixed, so the frame loop carries no switch.
template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop,
          int Interp>
void renderSampleBlockWith(SamplePlayhead& ph, PlaybackBuffers& b) noexcept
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

    ph.loopPhase = 0.f;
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
                {
                    std::int64_t J = pos - 8 + j;
                    if (J >= upper)
                        J -= wrap * ((J - upper) / wrap + 1);
                    else if (J < lower)
                        J += wrap * ((lower - J - 1) / wrap + 1);
                    idx[j] = std::clamp<std::int64_t>(J, -8, frames + 7);
                }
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
    if constexpr (Looping)
    {
        if constexpr (ForwardLoop)
        {
            ph.loopPhase =
                std::clamp(static_cast<float>(pos - loopStart) * ph.loopLengthInv, 0.f, 1.f);
            bool in = loopStart <= pos && pos <= loopEnd;
            if constexpr (ConditionalLoop)
                in = in && (ph.keepLooping || directionAtEntry != ph.startDirection);
            ph.inLoop = in;
        }
        else
        {
            ph.direction = static_cast<std::int16_t>(travel * sign);
            ph.loopPhase = std::clamp(static_cast<float>(pos - lo) * ph.loopLengthInv, 0.f, 1.f);
            bool in = lo <= pos && pos <= hi;
            if constexpr (ConditionalLoop)
                in = in && repeating();
            ph.inLoop = in;
        }
        if (ph.inLoop && ph.loopCount < 0)
            ph.loopCount = 0;
    }
}

template <bool Stereo, bool FloatData, bool Looping, bool ForwardLoop, bool ConditionalLoop>
void renderSampleBlock(SamplePlayhead& ph, PlaybackBuffers& b) noexcept
{
    switch (ph.interpolation)
    {
    case interpolationLinear:
        renderSampleBlockWith<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 1>(ph, b);
        break;
    case interpolationAntiAliasedHold:
        renderSampleBlockWith<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 2>(ph, b);
        break;
    case interpolationHold:
        renderSampleBlockWith<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 3>(ph, b);
        break;
    case interpolationCubic:
        renderSampleBlockWith<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 4>(ph, b);
        break;
    default: // sinc, and any value that is no interpolation type
        renderSampleBlockWith<Stereo, FloatData, Looping, ForwardLoop, ConditionalLoop, 0>(ph, b);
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
} // namespace

void SamplePlayhead::recomputeReciprocals() noexcept
{
    playLengthInv = playbackLengthInverse(static_cast<std::int64_t>(playEnd) - playStart);
    loopLengthInv = playbackLengthInverse(static_cast<std::int64_t>(loopEnd) - loopStart);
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
    ph.recomputeReciprocals();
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
    ph.recomputeReciprocals();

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
