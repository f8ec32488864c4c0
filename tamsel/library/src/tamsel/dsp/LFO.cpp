/*
 * Renders low-frequency oscillator blocks: a start delay, a fade-in, then a sum of sub-oscillators
 * or a step sequence, until an optional number of cycles has passed. processBlock chooses between
 * two paths: a general loop that handles everything, and processSingle for one plain wave at a
 * steady frequency. Blocks of the second kind can be kept in an LFOBlockCache and reused by an
 * oscillator in the same state, which then takes over the end state as if it had rendered them.
 * Both paths must therefore agree in samples and in the state they leave. start reads the
 * configured phase, delay, fade and sample rate, so those are set before it.
 */
#include "tamsel/dsp/LFO.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace sfz
{
namespace lfo_impl
{
// The wave is high for duty8ths eighths of the cycle: 6 gives 1 below phase 0.75 and -1 from there
// on.
template <int duty8ths> struct Pulse
{
    float operator()(float phase) const noexcept
    {
        return phase < static_cast<float>(duty8ths) * 0.125f ? 1.0f : -1.0f;
    }
};
struct Sine
{
    float operator()(float phase) const noexcept
    {
        return std::sin(2.0f * std::numbers::pi_v<float> * phase);
    }
};
struct SawUp
{
    float operator()(float phase) const noexcept
    {
        return phase < 0.5f ? 2.0f * phase : 2.0f * phase - 2.0f;
    }
};
struct SawDown
{
    float operator()(float phase) const noexcept
    {
        return phase < 0.5f ? -2.0f * phase : 2.0f - 2.0f * phase;
    }
};
// Stands in for sample and hold, whose value comes from held_ and not from the phase.
struct Zero
{
    float operator()(float) const noexcept { return 0.0f; }
};
/// 0 rising to 1 at a quarter, -1 at three quarters.
struct Triangle
{
    float operator()(float phase) const noexcept
    {
        if (phase < 0.25f)
            return 4.0f * phase;
        if (phase < 0.75f)
            return 2.0f - 4.0f * phase;
        return 4.0f * phase - 4.0f;
    }
};

/// Calls `function` with the function object of the wave, so that a loop over frames can be
/// written once for every wave and choose it once per block.
template <class Function> decltype(auto) withWave(int wave, Function&& function) noexcept
{
    // Each case passes a different type, so the function is instantiated per wave and the call in
    // its loop can be inlined. Numbers without a case fall back to the triangle.
    switch (wave)
    {
    case static_cast<int>(LFOWave::Sine):
        return function(Sine{});
    case static_cast<int>(LFOWave::Pulse75):
        return function(Pulse<6>{});
    case static_cast<int>(LFOWave::Square):
        return function(Pulse<4>{});
    case static_cast<int>(LFOWave::Pulse25):
        return function(Pulse<2>{});
    case static_cast<int>(LFOWave::Pulse12_5):
        return function(Pulse<1>{});
    case static_cast<int>(LFOWave::SawUp):
        return function(SawUp{});
    case static_cast<int>(LFOWave::SawDown):
        return function(SawDown{});
    case static_cast<int>(LFOWave::SampleAndHold):
        return function(Zero{});
    default:
        return function(Triangle{});
    }
}
} // namespace lfo_impl

float lfoWaveValue(int wave, float phase) noexcept
{
    return lfo_impl::withWave(wave, [phase](auto waveAt) noexcept { return waveAt(phase); });
}

void LFO::setSampleRate(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
}

void LFO::configure(float frequency, float beats, float phase, float delay, float fade) noexcept
{
    auto finiteOr0 = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    frequency_ = finiteOr0(frequency);
    beats_ = finiteOr0(beats);
    phase = finiteOr0(phase);
    // Keeps the fractional part, also for negative phases: 1.25 gives 0.25 and -0.25 gives 0.75.
    phase0_ = phase - std::floor(phase);
    delay_ = std::max(finiteOr0(delay), 0.0f);
    fade_ = std::max(finiteOr0(fade), 0.0f);
}

// Subs past maxSubs are dropped. An empty list leaves one default sub, so the rendering code can
// read subs_[0] without a check.
void LFO::setSubs(std::span<const LFOSubParameters> subs) noexcept
{
    numSubs_ = static_cast<unsigned>(std::min<std::size_t>(subs.size(), maxSubs));
    for (unsigned i = 0; i < numSubs_; ++i)
        subs_[i] = subs[i];
    if (numSubs_ == 0)
    {
        subs_[0] = LFOSubParameters{};
        numSubs_ = 1;
    }
}

float LFO::nextRandom() noexcept
{
    random_ = random_ * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly; dividing by 2^23 and subtracting 1 gives a value from
    // -1 up to, but not including, 1.
    return static_cast<float>(random_ >> 8) / static_cast<float>(1u << 23) - 1.0f;
}

// Steps take the place of the first sub's wave; an empty list brings the wave back.
void LFO::setSteps(std::span<const float> steps) noexcept
{
    numSteps_ = static_cast<unsigned>(std::min<std::size_t>(steps.size(), maxSteps));
    for (unsigned i = 0; i < numSteps_; ++i)
        steps_[i] = std::isfinite(steps[i]) ? std::clamp(steps[i], -1.0f, 1.0f) : 0.0f;
}

// A count of 0 means the oscillator repeats without end.
void LFO::setCount(int cycles) noexcept
{
    count_ = std::max(cycles, 0);
}

void LFO::start(int delayFrames, std::uint32_t seed) noexcept
{
    cyclesDone_ = 0;
    stopped_ = false;
    random_ = seed;
    // Covers all maxSubs, not just those in use, so the random sequence after start depends on the
    // seed and not on the number of subs.
    for (unsigned i = 0; i < maxSubs; ++i)
    {
        phases_[i] = phase0_;
        held_[i] = nextRandom();
    }
    // Rounded to the nearest frame: 0.01 s at 48000 Hz adds 480 frames to delayFrames. Later
    // changes of delay, fade or sample rate do not alter these counts until the next start.
    delayRemaining_ = std::max(delayFrames, 0) + static_cast<int>(delay_ * sampleRate_ + 0.5f);
    fadeFrames_ = static_cast<int>(fade_ * sampleRate_ + 0.5f);
    fadePosition_ = 0;
}

bool LFO::SteadyStart::operator==(const SteadyStart& other) const noexcept
{
    // Bits, not values, for the phase and its step: the block is the same only for the same.
    auto same = [](double a, double b) noexcept
    { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    auto sameFloat = [](float a, float b) noexcept
    { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    // The random state is left out on purpose: waves that reach the cache do not sound it, so
    // oscillators with different seeds can share a block.
    return same(phaseStep, other.phaseStep) && same(phase, other.phase) && wave == other.wave &&
           sameFloat(offset, other.offset) && sameFloat(scale, other.scale) &&
           delayRemaining == other.delayRemaining && fadeFrames == other.fadeFrames &&
           fadePosition == other.fadePosition && count == other.count &&
           cyclesDone == other.cyclesDone && stopped == other.stopped && frames == other.frames;
}

// Reads the state as it stands, so it must be taken before the block is rendered.
LFO::SteadyStart LFO::steadyStart(double phaseStep, std::size_t frames) const noexcept
{
    return {phaseStep,      phases_[0],      subs_[0].wave, subs_[0].offset,
            subs_[0].scale, delayRemaining_, fadeFrames_,   fadePosition_,
            count_,         cyclesDone_,     stopped_,      frames};
}

void LFOBlockCache::setSamplesPerBlock(std::size_t frames)
{
    blocks_.assign(numBlocks * frames, 0.0f);
    frames_ = frames;
    // Marks every entry unused, since the storage was cleared and its layout depends on the block
    // size.
    for (Kept& kept : kept_)
        kept.valid = false;
    next_ = 0;
    // Moves the stamp on instead of resetting it, so stamps given out earlier are not used again.
    ++stamp_;
}

void LFO::process(std::span<float> output, float beatsPerSecond,
                  std::span<const float> frequencyOffset, LFOBlockCache* cache) noexcept
{
    std::uint64_t stamp = 0;
    const float* block = processBlock(output, beatsPerSecond, frequencyOffset, cache, stamp);
    // A cache hit leaves output unwritten, so the kept block is copied into it.
    if (block != output.data())
        std::copy_n(block, output.size(), output.data());
}

// Returns either output or a block inside the cache, which stays as it is only until its slot is
// used again. The stamp is 0 for a result in output, otherwise it identifies the kept contents.
// Nothing here locks the cache.
const float* LFO::processBlock(std::span<float> output, float beatsPerSecond,
                               std::span<const float> frequencyOffset, LFOBlockCache* cache,
                               std::uint64_t& stamp) noexcept
{
    stamp = 0;
    double baseFrequency = frequency_;
    // Tempo wins over the frequency in Hz when both values are usable: 2 beats per second with
    // beats_ at 4 gives 0.5 Hz.
    if (beats_ > 0.0f && beatsPerSecond > 0.0f && std::isfinite(beatsPerSecond))
        baseFrequency = static_cast<double>(beatsPerSecond) / beats_;
    const double period = 1.0 / static_cast<double>(sampleRate_);
    if (numSubs_ == 1 && numSteps_ == 0 && frequencyOffset.empty() &&
        subs_[0].wave != static_cast<int>(LFOWave::SampleAndHold))
    {
        // Multiplied in the same order as in the general loop, so both paths step the phase by the
        // same amount.
        const double phaseStep = baseFrequency * subs_[0].ratio * period;
        // A block longer than the cache's slots is rendered without it.
        if (cache == nullptr || output.size() > cache->frames_)
        {
            processSingle(output, phaseStep);
            return output.data();
        }
        const SteadyStart start = steadyStart(phaseStep, output.size());
        for (std::size_t k = 0; k < LFOBlockCache::numBlocks; ++k)
        {
            const LFOBlockCache::Kept& kept = cache->kept_[k];
            if (!kept.valid || !(start == kept.start))
                continue;
            const SteadyEnd& end = kept.end;
            // Takes over the state the rendering would have left, so the next block continues from
            // the right place.
            phases_[0] = end.phase;
            delayRemaining_ = end.delayRemaining;
            fadePosition_ = end.fadePosition;
            cyclesDone_ = end.cyclesDone;
            stopped_ = end.stopped;
            // Rendering draws a random value at each wrap; repeating the draws keeps this
            // oscillator's own sequence in step with an uncached run.
            for (unsigned w = 0; w < end.wraps; ++w)
                held_[0] = nextRandom();
            stamp = kept.stamp;
            return cache->block(k);
        }
        const unsigned wraps = processSingle(output, phaseStep);
        const std::size_t k = cache->next_;
        // Slots are reused in turn, the oldest written first, however recently they were read.
        cache->next_ = (k + 1) % LFOBlockCache::numBlocks;
        float* block = cache->block(k);
        std::copy_n(output.data(), output.size(), block);
        LFOBlockCache::Kept& kept = cache->kept_[k];
        kept.start = start;
        kept.end = {phases_[0], delayRemaining_, fadePosition_, cyclesDone_, stopped_, wraps};
        kept.valid = true;
        kept.stamp = ++cache->stamp_;
        stamp = kept.stamp;
        return block;
    }

    for (std::size_t i = 0; i < output.size(); ++i)
    {
        // The phases stand still during the delay, so the wave begins at its start phase when the
        // delay ends.
        if (delayRemaining_ > 0 || stopped_)
        {
            if (delayRemaining_ > 0)
                --delayRemaining_;
            output[i] = 0.0f;
            continue;
        }
        float value = 0.0f;
        for (unsigned s = 0; s < numSubs_; ++s)
        {
            const LFOSubParameters& sub = subs_[s];
            const float phase = static_cast<float>(phases_[s]);
            float wave;
            // The phase or its product can round up to the full range as a float; the limit keeps
            // the index on the last step.
            if (s == 0 && numSteps_ > 0)
                wave = steps_[std::min(static_cast<unsigned>(phase * static_cast<float>(numSteps_)),
                                       numSteps_ - 1)];
            else if (sub.wave == static_cast<int>(LFOWave::SampleAndHold))
                wave = held_[s];
            else
                wave = lfoWaveValue(sub.wave, phase);
            value += sub.offset + sub.scale * wave;
        }
        if (fadePosition_ < fadeFrames_)
        {
            // The gain starts at 0: a fade of 4 frames gives 0, 0.25, 0.5, 0.75 and then full
            // level.
            value *= static_cast<float>(fadePosition_) / static_cast<float>(fadeFrames_);
            ++fadePosition_;
        }
        output[i] = value;

        double frequency = baseFrequency;
        if (i < frequencyOffset.size())
            frequency += frequencyOffset[i];
        for (unsigned s = 0; s < numSubs_; ++s)
        {
            // Advancing after the sample is written means the frame that completes the last cycle
            // still sounds; silence begins with the next one.
            double next = phases_[s] + frequency * subs_[s].ratio * period;
            if (next >= 1.0 || next < 0.0)
            {
                // The first sub-oscillator's cycles count towards the repeat count.
                if (s == 0 && next >= 1.0 && count_ > 0 &&
                    (cyclesDone_ += static_cast<int>(std::floor(next))) >= count_)
                    stopped_ = true;
                // A step may pass several cycles: 2.3 counts as 2, leaves 0.3 and draws once. A
                // negative step, as from -0.1 to 0.9, wraps too but is not counted.
                next -= std::floor(next);
                held_[s] = nextRandom();
            }
            phases_[s] = next;
        }
    }
    return output.data();
}

// Returns the number of wraps, which is the number of random draws and not of cycles, for
// processBlock to repeat on a cache hit.
unsigned LFO::processSingle(std::span<float> output, double phaseStep) noexcept
{
    // The general loop's steps for one sub-oscillator at a steady frequency, with the wave
    // chosen once for the block: the delay's frames, then the fade's, then the rest, each as a
    // loop of its own, with the counters in locals.
    const float offset = subs_[0].offset;
    const float scale = subs_[0].scale;
    const std::size_t frames = output.size();
    std::size_t i = 0;
    unsigned wraps = 0;
    if (delayRemaining_ > 0)
    {
        // When the delay outlasts the block, i reaches the end here and the loops below do
        // nothing, leaving the phase untouched.
        const std::size_t silent = std::min(frames, static_cast<std::size_t>(delayRemaining_));
        std::fill_n(output.data(), silent, 0.0f);
        delayRemaining_ -= static_cast<int>(silent);
        i = silent;
    }
    lfo_impl::withWave(
        subs_[0].wave,
        [&](auto waveAt) noexcept
        {
            double phase = phases_[0];
            bool stopped = stopped_;
            // Steps the phase past a frame; a wrap counts a cycle and draws a held value.
            auto advance = [&]() noexcept
            {
                double next = phase + phaseStep;
                if (next >= 1.0 || next < 0.0)
                {
                    if (next >= 1.0 && count_ > 0 &&
                        (cyclesDone_ += static_cast<int>(std::floor(next))) >= count_)
                        stopped = true;
                    next -= std::floor(next);
                    held_[0] = nextRandom();
                    ++wraps;
                }
                phase = next;
            };
            int fadePosition = fadePosition_;
            const int fadeFrames = fadeFrames_;
            for (; i < frames && !stopped && fadePosition < fadeFrames; ++i)
            {
                float value = 0.0f;
                // Added to 0 as in the general loop, so that a -0 comes out as +0 on both paths.
                value += offset + scale * waveAt(static_cast<float>(phase));
                value *= static_cast<float>(fadePosition) / static_cast<float>(fadeFrames);
                ++fadePosition;
                output[i] = value;
                advance();
            }
            // Stored before the steady part, which no longer changes it; a fade cut by the block's
            // end resumes here next time.
            fadePosition_ = fadePosition;
            for (; i < frames && !stopped; ++i)
            {
                float value = 0.0f;
                value += offset + scale * waveAt(static_cast<float>(phase));
                output[i] = value;
                advance();
            }
            // Silences what is left after the last counted cycle, or the whole block past the
            // delay if the oscillator had already stopped.
            std::fill(output.begin() + static_cast<std::ptrdiff_t>(i), output.end(), 0.0f);
            phases_[0] = phase;
            stopped_ = stopped;
        });
    return wraps;
}
} // namespace sfz
