/*
 * Steps a level through timed segments, each kept as a count of frames left. `enter` sets up a
 * segment and passes straight through those of no length; `runState` writes levels until the
 * segment or the request ends, and `renderBlock` repeats it to fill a block, splitting it where a
 * release falls due. Exponential segments can instead be stepped in vector lanes by `decayLanes`,
 * after which `finishDecayFrames` does the counting. `prepareDecays` leaves such a block for a
 * later `getBlock` of the same length, which can also copy a block and its end state from a cache.
 */
#include "tamsel/dsp/ADSREnvelope.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sfz
{
namespace adsr_impl
{
// A NaN fails the comparison and so becomes 0, as a negative value does.
float nonNegative(float value) noexcept
{
    return value >= 0.0f ? value : 0.0f;
}
float unit(float value) noexcept
{
    return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}
} // namespace adsr_impl

// A rate of zero or less, an infinite one or NaN leaves the last rate in place. A segment under
// way keeps its length, since the rate is read by `toFrames` when a segment is entered.
void ADSREnvelope::setSampleRate(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
}

int ADSREnvelope::toFrames(float seconds) const noexcept
{
    const double frames = static_cast<double>(adsr_impl::nonNegative(seconds)) * sampleRate_;
    // The added half makes the truncating cast round to the nearest frame, and the cap keeps the
    // cast within int even for an infinite time. 0.01 s at 48000 gives about 480.5, hence 480
    // frames.
    return static_cast<int>(std::min(frames + 0.5, 2.0e9));
}

float ADSREnvelope::coefficientFor(int frames) const noexcept
{
    // Keeps a zero count out of the division below. `enter` passes straight through such a
    // segment, so the 0 is not used for a step.
    if (frames <= 0)
        return 0.0f;
    // The root of the residual that leaves 0.001 of the distance after `frames` multiplications:
    // about 0.933 for 100 frames, 0.001 for a single one.
    return static_cast<float>(
        std::exp(std::log(static_cast<double>(exponentialResidual)) / frames));
}

// Levels are clamped here, times later in `toFrames`. The caller's delay and the delay parameter
// are counted together by the one Delay state. With every time at 0, `enter` runs on to Sustain
// within this call and the level is the sustain level on return.
void ADSREnvelope::reset(const ADSRParameters& parameters, int delayFrames) noexcept
{
    parameters_ = parameters;
    parameters_.sustain = adsr_impl::unit(parameters.sustain);
    parameters_.start = adsr_impl::unit(parameters.start);
    releasePending_ = false;
    releaseDelay_ = 0;
    prepared_ = nullptr;
    triggerDelay_ = std::max(delayFrames, 0);
    level_ = 0.0f;
    enter(State::Delay);
}

// Only marks the release; `renderBlock` starts it once `releaseDelay_` frames have been written. A
// second call while one is pending does not move it.
void ADSREnvelope::startRelease(int delayFrames) noexcept
{
    if (state_ == State::Idle || state_ == State::Done || state_ == State::Release ||
        releasePending_)
        return;
    // A prepared block was rendered without this release, so it must not be played.
    prepared_ = nullptr;
    releasePending_ = true;
    releaseDelay_ = std::max(delayFrames, 0);
}

// `enter` reads this when Release begins, so a release under way keeps its count and coefficient.
void ADSREnvelope::setReleaseTime(float seconds) noexcept
{
    parameters_.release = adsr_impl::nonNegative(seconds);
}

// Entering Decay keeps `level_`, so the way back starts without a jump, unless the decay time
// rounds to 0 frames: then the sustain level is taken at once. A release still pending is just
// unmarked and the current segment runs on.
void ADSREnvelope::cancelRelease() noexcept
{
    prepared_ = nullptr;
    releasePending_ = false;
    if (state_ == State::Release)
        enter(State::Decay);
}

// A segment whose count is 0 falls into the next, so on return `remaining_` is above 0 in every
// timed state. Cases that can be reached by falling through set `state_` again, because the value
// passed in names an earlier segment.
void ADSREnvelope::enter(State state) noexcept
{
    state_ = state;
    switch (state)
    {
    case State::Delay:
        remaining_ = triggerDelay_ + toFrames(parameters_.delay);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Attack:
        state_ = State::Attack;
        level_ = parameters_.start;
        remaining_ = toFrames(parameters_.attack);
        if (remaining_ > 0)
        {
            // Start 0.2 over 4 frames gives a step of 0.2: the frames read 0.2, 0.4, 0.6 and 0.8,
            // and the 1 is set by Hold, not by the last step.
            step_ = (1.0f - level_) / static_cast<float>(remaining_);
            break;
        }
        [[fallthrough]];
    case State::Hold:
        state_ = State::Hold;
        // Set outright, since the summed attack steps may end slightly off 1. Decay starts from
        // this level too when there is no hold.
        level_ = 1.0f;
        remaining_ = toFrames(parameters_.hold);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Decay:
        state_ = State::Decay;
        remaining_ = toFrames(parameters_.decay);
        // `level_` is left alone, so the decay starts from 1 after a hold, or from the level
        // reached when a release is taken back.
        target_ = parameters_.sustain;
        coefficient_ = coefficientFor(remaining_);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Sustain:
        state_ = State::Sustain;
        // The snap to the target: a decay from 1 to 0.5 ends its count near 0.5005, and this
        // removes the rest.
        level_ = parameters_.sustain;
        break;
    case State::Release:
        remaining_ = toFrames(parameters_.release);
        target_ = 0.0f;
        coefficient_ = coefficientFor(remaining_);
        if (remaining_ > 0)
            break;
        [[fallthrough]];
    case State::Done:
        state_ = State::Done;
        // Cuts off the thousandth of the release's first level that is still left.
        level_ = 0.0f;
        break;
    case State::Idle:
        level_ = 0.0f;
        break;
    }
}

// Writes the share of one segment, so it may return fewer frames than asked and `renderBlock`
// calls again for the rest. At least one frame is written when `frames` is above 0, which keeps
// that loop moving. If the segment ended, the next one is already entered on return.
std::size_t ADSREnvelope::runState(float* output, std::size_t frames) noexcept
{
    // Each state's frames as the per-frame steps give them: the level written, then stepped;
    // the state ends after the frame on which its remaining count reaches 0.
    auto segment = [&]() noexcept
    { return std::min(frames, static_cast<std::size_t>(std::max(remaining_, 1))); };
    switch (state_)
    {
    case State::Delay:
    {
        const std::size_t n = segment();
        std::fill_n(output, n, 0.0f);
        remaining_ -= static_cast<int>(n);
        if (remaining_ <= 0)
            enter(State::Attack);
        return n;
    }
    case State::Attack:
    {
        const std::size_t n = segment();
        // A local copy, because `output` also points to float: with the member, the compiler would
        // have to allow for each store changing it.
        float level = level_;
        const float step = step_;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < n; ++i)
        {
            output[i] = level;
            level += step;
        }
        level_ = level;
        remaining_ -= static_cast<int>(n);
        if (remaining_ <= 0)
            enter(State::Hold);
        return n;
    }
    case State::Hold:
    {
        const std::size_t n = segment();
        std::fill_n(output, n, 1.0f);
        remaining_ -= static_cast<int>(n);
        if (remaining_ <= 0)
            enter(State::Decay);
        return n;
    }
    case State::Decay:
    case State::Release:
    {
        const std::size_t n = segment();
        float level = level_;
        const float target = target_;
        const float coefficient = coefficient_;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < n; ++i)
        {
            output[i] = level;
            // Keep the order of the operations as in `decay4` and `decayStep`: grouped otherwise,
            // the terms would round differently and a lone envelope would no longer match one in a
            // lane.
            level = target + (level - target) * coefficient;
        }
        level_ = level;
        remaining_ -= static_cast<int>(n);
        if (remaining_ <= 0)
            enter(state_ == State::Decay ? State::Sustain : State::Done);
        return n;
    }
    // Sustain has no count and takes all the frames asked for. `renderBlock` comes here only with
    // a release pending and limits them to its delay.
    case State::Sustain:
        std::fill_n(output, frames, level_);
        return frames;
    default:
        std::fill_n(output, frames, 0.0f);
        return frames;
    }
}

bool ADSREnvelope::sameState(const ADSREnvelope& other) const noexcept
{
    // Bits rather than ==, under which 0.0 equals -0.0 and a NaN differs from itself. The fields
    // of a prepared block are left out, as they do not decide which levels a render gives.
    auto same = [](float a, float b) noexcept
    { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    const ADSRParameters& p = parameters_;
    const ADSRParameters& q = other.parameters_;
    return same(sampleRate_, other.sampleRate_) && same(p.delay, q.delay) &&
           same(p.attack, q.attack) && same(p.hold, q.hold) && same(p.decay, q.decay) &&
           same(p.sustain, q.sustain) && same(p.release, q.release) && same(p.start, q.start) &&
           state_ == other.state_ && same(level_, other.level_) && remaining_ == other.remaining_ &&
           same(step_, other.step_) && same(coefficient_, other.coefficient_) &&
           same(target_, other.target_) && triggerDelay_ == other.triggerDelay_ &&
           releasePending_ == other.releasePending_ && releaseDelay_ == other.releaseDelay_;
}

void ADSRBlockCache::setSamplesPerBlock(std::size_t frames)
{
    block_.assign(frames, 0.0f);
    // The stored samples have just been overwritten, so the state kept with them must not match
    // again.
    valid_ = false;
}

const float* ADSREnvelope::takePreparedBlock(std::size_t frames) noexcept
{
    // Cleared before the length is checked: a block of another length is dropped, and the caller
    // renders from a state that has not moved.
    const float* prepared = std::exchange(prepared_, nullptr);
    if (prepared == nullptr || preparedFrames_ != frames)
        return nullptr;
    // The levels were written earlier without moving the envelope; the move is made now.
    finishDecayFrames(frames, preparedEnd_);
    return prepared;
}

// Tries the prepared block, then the cache, then renders. Since `takePreparedBlock` clears
// `prepared_` first, the states stored in the cache carry no pointer to an output buffer, and
// copying one back brings none in.
void ADSREnvelope::getBlock(std::span<float> output, ADSRBlockCache* cache) noexcept
{
    if (const float* prepared = takePreparedBlock(output.size()))
    {
        std::copy_n(prepared, output.size(), output.data());
        return;
    }
    // A block held at the sustain level is a fill, cheaper than the cache's copy.
    if (cache == nullptr || output.size() > cache->block_.size() || isSteady())
        return renderBlock(output);
    // The length must match as well as the state, because `end_` is the state after exactly
    // `frames_` frames.
    if (cache->valid_ && cache->frames_ == output.size() && sameState(cache->start_))
    {
        std::copy_n(cache->block_.data(), output.size(), output.data());
        *this = cache->end_;
        cache->keeping_.found();
        return;
    }
    // When `keeping_` declines, nothing in the block store is touched and the older block stays
    // valid for its own start state.
    if (!cache->keeping_.missed())
        return renderBlock(output);
    // Taken before rendering, which moves the envelope on.
    cache->start_ = *this;
    renderBlock(output);
    std::copy_n(output.data(), output.size(), cache->block_.data());
    cache->end_ = *this;
    cache->frames_ = output.size();
    cache->valid_ = true;
}

// Each turn writes up to the nearest of the block's end, the segment's end and the release. In
// Sustain with a release due in 10 frames, a block of 64 gets 10 frames at the sustain level, then
// Release fills the other 54 if it lasts that long. An empty output changes nothing, even with a
// release due at once.
void ADSREnvelope::renderBlock(std::span<float> output) noexcept
{
    std::size_t i = 0;
    while (i < output.size())
    {
        if (state_ == State::Sustain && !releasePending_)
        {
            // Held at the sustain level until a release comes.
            std::fill(output.begin() + static_cast<std::ptrdiff_t>(i), output.end(), level_);
            return;
        }
        std::size_t frames = output.size() - i;
        if (releasePending_)
        {
            if (releaseDelay_ <= 0)
            {
                --releaseDelay_;
                releasePending_ = false;
                // A release during the delay ends the envelope; otherwise it starts from the
                // level reached.
                enter(state_ == State::Delay ? State::Done : State::Release);
            }
            else
            {
                // The frames before the release is due; each counts its delay down.
                frames = std::min(frames, static_cast<std::size_t>(releaseDelay_));
                const std::size_t done = runState(output.data() + i, frames);
                // `done` is less than `frames` when a segment ends first; the delay then goes on
                // counting through the next one.
                releaseDelay_ -= static_cast<int>(done);
                i += done;
                continue;
            }
        }
        i += runState(output.data() + i, frames);
    }
}

bool ADSREnvelope::passHold(std::size_t frames) noexcept
{
    // The hold may end exactly with these frames: 64 left and 64 asked passes and leaves the
    // envelope in Decay, while 65 asked is refused.
    if (state_ != State::Hold || releasePending_ || remaining_ < static_cast<std::int64_t>(frames))
        return false;
    // The hold's levels are 1, which enter(Hold) made the level.
    remaining_ -= static_cast<int>(frames);
    if (remaining_ <= 0)
        enter(State::Decay);
    return true;
}

// Equality is allowed for both counts: a segment with 64 frames left covers a block of 64, and a
// release due in 64 belongs to the first frame of the block after it.
bool ADSREnvelope::decaysThrough(std::size_t frames) const noexcept
{
    const auto n = static_cast<std::int64_t>(frames);
    return (state_ == State::Decay || state_ == State::Release) && remaining_ >= n &&
           (!releasePending_ || releaseDelay_ >= n);
}

void ADSREnvelope::finishDecayFrames(std::size_t frames, float level) noexcept
{
    // Must come before `enter`, which replaces it with the sustain level or 0 when the segment is
    // over.
    level_ = level;
    // The delay may reach 0 here with the release still pending; the next `renderBlock` then
    // starts it before its first frame.
    if (releasePending_)
        releaseDelay_ -= static_cast<int>(frames);
    remaining_ -= static_cast<int>(frames);
    if (remaining_ <= 0)
        enter(state_ == State::Decay ? State::Sustain : State::Done);
}

namespace adsr_impl
{
/// Each decay's frames: the level written, then level = target + (level - target) x
/// coefficient, as one envelope alone steps.
struct DecayLanes
{
    // One array for each quantity, so that a single load fills a vector with neighbouring lanes.
    // `level` is both the input and the result.
    std::array<float, ADSREnvelope::maxDecayLanes> level, target, coefficient;
    std::array<float*, ADSREnvelope::maxDecayLanes> out;
};

#if defined(__SSE2__)
/// Lanes [first, first + 4) with one 128-bit vector.
void decay4(DecayLanes& d, std::size_t first, std::size_t frames) noexcept
{
    __m128 level = _mm_loadu_ps(d.level.data() + first);
    const __m128 target = _mm_loadu_ps(d.target.data() + first);
    const __m128 coefficient = _mm_loadu_ps(d.coefficient.data() + first);
    float* const* out = d.out.data() + first;
    auto step = [&]() noexcept
    {
        const __m128 written = level;
        level = _mm_add_ps(target, _mm_mul_ps(_mm_sub_ps(level, target), coefficient));
        return written;
    };
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        // Four frames of four envelopes, turned so that each envelope's four frames are one
        // vector.
        __m128 f0 = step(), f1 = step(), f2 = step(), f3 = step();
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
        _mm_storeu_ps(out[0] + i, f0);
        _mm_storeu_ps(out[1] + i, f1);
        _mm_storeu_ps(out[2] + i, f2);
        _mm_storeu_ps(out[3] + i, f3);
    }
    // The one to three frames left over, such as the last 2 of 66, are spread to the outputs value
    // by value.
    for (; i < frames; ++i)
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, step());
        for (int k = 0; k < 4; ++k)
            out[k][i] = lanes[k];
    }
    // The level after the last frame, which `decayLanes` hands out in `ends`.
    _mm_storeu_ps(d.level.data() + first, level);
}

/// decay4's steps with the last frame's store alone (a block read at its last frame).
void decayLast4(DecayLanes& d, std::size_t first, std::size_t frames) noexcept
{
    __m128 level = _mm_loadu_ps(d.level.data() + first);
    const __m128 target = _mm_loadu_ps(d.target.data() + first);
    const __m128 coefficient = _mm_loadu_ps(d.coefficient.data() + first);
    // Stops one short: with 64 frames, 63 steps reach the level of the last frame, which is
    // stored, and the step after the store gives the level the next block starts from. There must
    // be at least one frame, which `decayLanes` sees to.
    for (std::size_t i = 0; i + 1 < frames; ++i)
        level = _mm_add_ps(target, _mm_mul_ps(_mm_sub_ps(level, target), coefficient));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, level);
    for (std::size_t k = 0; k < 4; ++k)
        d.out[first + k][frames - 1] = lanes[k];
    level = _mm_add_ps(target, _mm_mul_ps(_mm_sub_ps(level, target), coefficient));
    _mm_storeu_ps(d.level.data() + first, level);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The functions below are built for AVX by their attribute, whatever the rest of the build
// targets, so they may be called only where `avxDecays` is true.
#define TAMSEL_DECAY_AVX 1
/// One frame of eight decays: the levels written, then stepped.
__attribute__((target("avx"))) inline __m256 decayStep(__m256& level, __m256 target,
                                                       __m256 coefficient) noexcept
{
    const __m256 written = level;
    level = _mm256_add_ps(target, _mm256_mul_ps(_mm256_sub_ps(level, target), coefficient));
    return written;
}

/// The sixteen lanes' levels, targets and coefficients as two 256-bit vectors each.
__attribute__((target("avx"))) inline void
loadLanes16(const DecayLanes& d, __m256 level[2], __m256 target[2], __m256 coefficient[2]) noexcept
{
    for (int h = 0; h < 2; ++h)
    {
        level[h] = _mm256_loadu_ps(d.level.data() + 8 * h);
        target[h] = _mm256_loadu_ps(d.target.data() + 8 * h);
        coefficient[h] = _mm256_loadu_ps(d.coefficient.data() + 8 * h);
    }
}

/// Sixteen lanes as two 256-bit vectors stepped side by side (each frame's steps wait for the
/// last frame's; two chains keep the processor busy while they do). AVX has no fused
/// multiply-add, so every lane rounds as in decay4.
__attribute__((target("avx"))) void decay16(DecayLanes& d, std::size_t frames) noexcept
{
    __m256 level[2], target[2], coefficient[2];
    loadLanes16(d, level, target, coefficient);
    float* const* out = d.out.data();
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4)
        for (int h = 0; h < 2; ++h)
        {
            // Four frames of eight envelopes; the in-lane transpose turns each half into four
            // envelopes' four frames.
            const __m256 f0 = decayStep(level[h], target[h], coefficient[h]);
            const __m256 f1 = decayStep(level[h], target[h], coefficient[h]);
            const __m256 f2 = decayStep(level[h], target[h], coefficient[h]);
            const __m256 f3 = decayStep(level[h], target[h], coefficient[h]);
            // Interleaves frames in pairs: t0 begins with envelope 0's frames 0 and 1, t1 with its
            // frames 2 and 3, and the first shuffle joins these into four frames in a row.
            const __m256 t0 = _mm256_unpacklo_ps(f0, f1);
            const __m256 t1 = _mm256_unpacklo_ps(f2, f3);
            const __m256 t2 = _mm256_unpackhi_ps(f0, f1);
            const __m256 t3 = _mm256_unpackhi_ps(f2, f3);
            const __m256 r[4] = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
                                 _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
            float* const* o = out + 8 * h;
            // Unpacks and shuffles stay within each 128-bit half, so r[k] has envelope k in its
            // low half and envelope k + 4 in its high half.
            for (int k = 0; k < 4; ++k)
            {
                _mm_storeu_ps(o[k] + i, _mm256_castps256_ps128(r[k]));
                _mm_storeu_ps(o[k + 4] + i, _mm256_extractf128_ps(r[k], 1));
            }
        }
    for (; i < frames; ++i)
        for (int h = 0; h < 2; ++h)
        {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, decayStep(level[h], target[h], coefficient[h]));
            for (int k = 0; k < 8; ++k)
                out[8 * h + k][i] = lanes[k];
        }
    for (int h = 0; h < 2; ++h)
        _mm256_storeu_ps(d.level.data() + 8 * h, level[h]);
}

/// decay16's steps with the last frame's store alone (blocks read at their last frame).
__attribute__((target("avx"))) void decayLast16(DecayLanes& d, std::size_t frames) noexcept
{
    __m256 level[2], target[2], coefficient[2];
    loadLanes16(d, level, target, coefficient);
    // The returned levels are dropped; the calls are made for the step. The final call below
    // returns the frame to store and leaves the level after it.
    for (std::size_t i = 0; i + 1 < frames; ++i)
        for (int h = 0; h < 2; ++h)
            decayStep(level[h], target[h], coefficient[h]);
    alignas(32) float lanes[16];
    for (int h = 0; h < 2; ++h)
        _mm256_store_ps(lanes + 8 * h, decayStep(level[h], target[h], coefficient[h]));
    for (std::size_t k = 0; k < ADSREnvelope::maxDecayLanes; ++k)
        d.out[k][frames - 1] = lanes[k];
    for (int h = 0; h < 2; ++h)
        _mm256_storeu_ps(d.level.data() + 8 * h, level[h]);
}

const bool avxDecays = []
{
    // Fills the data that `__builtin_cpu_supports` reads, in case this initialiser runs before
    // anything else has done so.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}();
#endif
} // namespace adsr_impl

// Reads the envelopes and leaves them unchanged; the caller moves them on with `ends`, at once in
// `renderDecays`, or when the block is taken after `prepareDecays`.
void ADSREnvelope::decayLanes(ADSREnvelope* const envelopes[], float* const outputs[],
                              std::size_t count, std::size_t frames, float ends[],
                              bool lastFrameAlone) noexcept
{
    count = std::min(count, maxDecayLanes);
    if (count == 0 || frames == 0)
        return;
    // Lanes past `count` repeat the first envelope into its own output (the same values).
    adsr_impl::DecayLanes d;
    for (std::size_t k = 0; k < maxDecayLanes; ++k)
    {
        const ADSREnvelope& e = *envelopes[k < count ? k : 0];
        d.level[k] = e.level_;
        d.target[k] = e.target_;
        d.coefficient[k] = e.coefficient_;
        // The sixteen-lane form stores through all sixteen pointers, so an unused lane needs a
        // real output as well.
        d.out[k] = outputs[k < count ? k : 0];
    }
#if defined(TAMSEL_DECAY_AVX)
    // Up to four envelopes fit in one 128-bit vector, where the wide form would step at least
    // twelve lanes for nothing.
    if (adsr_impl::avxDecays && count > 4)
        lastFrameAlone ? adsr_impl::decayLast16(d, frames) : adsr_impl::decay16(d, frames);
    else
#endif
    {
#if defined(__SSE2__)
        for (std::size_t first = 0; first < count; first += 4)
            lastFrameAlone ? adsr_impl::decayLast4(d, first, frames)
                           : adsr_impl::decay4(d, first, frames);
#else
        for (std::size_t k = 0; k < count; ++k)
        {
            float level = d.level[k];
            for (std::size_t i = 0; i < frames; ++i)
            {
                if (!lastFrameAlone || i + 1 == frames)
                    d.out[k][i] = level;
                level = d.target[k] + (level - d.target[k]) * d.coefficient[k];
            }
            d.level[k] = level;
        }
#endif
    }
    // Copies just the lanes in use, so `ends` needs room for `count` values.
    std::copy_n(d.level.data(), count, ends);
}

void ADSREnvelope::renderDecays(std::span<ADSREnvelope* const> envelopes,
                                std::span<float* const> outputs, std::size_t frames) noexcept
{
    const std::size_t count = std::min(envelopes.size(), outputs.size());
    // Whole groups of four side by side, up to maxDecayLanes at once; the last few alone,
    // but with the sixteen-lane form, which steps all its lanes whatever their number, the
    // last few of a call of more than four join it.
    bool sixteenLanes = false;
#if defined(TAMSEL_DECAY_AVX)
    sixteenLanes = adsr_impl::avxDecays;
#endif
    std::size_t e = 0;
    while (e < count)
    {
        // 22 envelopes go as 16 and then 6 with the sixteen-lane form, or as 16, 4 and the last 2
        // alone without it. With 3 left, n becomes 0 in both cases and the loop ends.
        std::size_t n = std::min(maxDecayLanes, count - e);
        if (!sixteenLanes || n <= 4)
            n = n / 4 * 4;
        if (n == 0)
            break;
        std::array<float, maxDecayLanes> ends;
        decayLanes(envelopes.data() + e, outputs.data() + e, n, frames, ends.data());
        for (std::size_t k = 0; k < n; ++k)
            envelopes[e + k]->finishDecayFrames(frames, ends[k]);
        e += n;
    }
    for (; e < count; ++e)
        envelopes[e]->getBlock({outputs[e], frames});
}

// Meant for envelopes that `decaysThrough` the frames, because `takePreparedBlock` later counts
// them all as part of one segment.
void ADSREnvelope::prepareDecays(std::span<ADSREnvelope* const> envelopes,
                                 std::span<float* const> outputs,
                                 std::span<const std::size_t> sameAs,
                                 std::span<const bool> lastFrameAlone, std::size_t frames) noexcept
{
    const std::size_t count =
        std::min({envelopes.size(), outputs.size(), sameAs.size(), lastFrameAlone.size()});
    // The first envelope of each state renders, up to maxDecayLanes side by side: those whose
    // every frame is read, then those read at their last frame.
    std::array<ADSREnvelope*, maxDecayLanes> group{};
    std::array<float*, maxDecayLanes> out{};
    // Each lane's index in the caller's lists; skipped envelopes make the two numberings differ.
    std::array<std::size_t, maxDecayLanes> of{};
    std::size_t n = 0;
    bool lastAlone = false;
    auto flush = [&]() noexcept
    {
        std::array<float, maxDecayLanes> ends;
        decayLanes(group.data(), out.data(), n, frames, ends.data(), lastAlone);
        for (std::size_t k = 0; k < n; ++k)
        {
            ADSREnvelope& e = *envelopes[of[k]];
            e.prepared_ = outputs[of[k]];
            e.preparedFrames_ = frames;
            // Kept beside the block because the envelope itself has not moved; `finishDecayFrames`
            // gets it when the block is taken.
            e.preparedEnd_ = ends[k];
        }
        n = 0;
    };
    // `decayLanes` takes one `lastFrameAlone` for a whole group, so the two kinds are gathered in
    // separate passes, and the flush at the end of a pass keeps them from mixing.
    for (const bool pass : {false, true})
    {
        lastAlone = pass;
        for (std::size_t e = 0; e < count; ++e)
            if (sameAs[e] == e && lastFrameAlone[e] == pass)
            {
                group[n] = envelopes[e];
                out[n] = outputs[e];
                of[n++] = e;
                if (n == maxDecayLanes)
                    flush();
            }
        if (n > 0)
            flush();
    }
    // Runs after both passes, when the first envelopes have their blocks. A follower's own
    // `lastFrameAlone` is not read: it shares the first one's output and so gets the frames
    // written for that one.
    for (std::size_t e = 0; e < count; ++e)
        if (sameAs[e] != e && sameAs[e] < e)
        {
            const ADSREnvelope& first = *envelopes[sameAs[e]];
            envelopes[e]->prepared_ = first.prepared_;
            envelopes[e]->preparedFrames_ = frames;
            envelopes[e]->preparedEnd_ = first.preparedEnd_;
        }
}
} // namespace sfz
