/*
 * Plays a stored step sequence through a sliding window of neighbouring values and a phase within
 * the current step. Each block advances the phase, shifts the window once per step crossed and
 * interpolates the output; a jump or reset reloads the window instead. stepIndex names the step
 * held in next, one ahead of the one playing. assign must bind the settings and transport first,
 * since the increment and the song-position jump depend on them.
 */
#include "modulation/modulators/StepLFO.h"

#include <algorithm>
#include <cmath>

namespace klvn::modulation::modulators
{
namespace
{
constexpr int dataSize{StepLFOStorage::stepCount};

// The remainder keeps the sign of i, so with n = 8 an index of -1 becomes 7. n must be above 0.
int32_t wrapped(int32_t i, int32_t n) noexcept
{
    const int32_t m = i % n;
    return m < 0 ? m + n : m;
}
} // namespace

StepLFO::StepLFO() noexcept
{
    prepareModulatorTables();
    pitch = &dsp::pitchTables;
}

int32_t StepLFO::stepCount() const noexcept
{
    return settings ? settings->repeat : 0;
}

double StepLFO::cyclesPerSecond(float rate, bool tempoSync) noexcept
{
    if (tempoSync && transport)
    {
        const float x = rate >= -21.0f ? std::min(rate, 21.0f) : -21.0f; // no number: slowest
        // The cache starts at -10000, outside the clamped range, so the first synced call computes
        // the power. Tempo stays out of the cache and applies at once.
        if (x != cachedRate)
        {
            cachedRate = x;
            cachedPower = std::exp2(static_cast<double>(x));
        }
        return cachedPower * transport->tempo / 120.0;
    }
    // Twelve table entries make one octave: rate 1.04 gives 268.48, so entry 268 is refined by a
    // fine factor near index 480.
    float p = rate * 12.0f + 256.0f;
    p = p >= 0.0001f ? std::min(p, 511.9999f) : 0.0001f; // also catches a rate that is no number
    const int i = static_cast<int>(p);
    const float u = (p - static_cast<float>(i)) * 1000.0f;
    // Stopping at fineSize - 2 keeps the read of j + 1 inside the fine table.
    const int j = std::min(static_cast<int>(u), dsp::PitchTables::fineSize - 2);
    const float t = u - static_cast<float>(j);
    return pitch->pitch[i] * ((1.0f - t) * pitch->fineUp[j] + t * pitch->fineUp[j + 1]);
}

void StepLFO::updateIncrement(float rate, bool tempoSync) noexcept
{
    lastRate = rate;
    synced = tempoSync;
    // The phase counts steps, so a rate in cycles is multiplied by the step count: 2 cycles per
    // second over 8 steps at 48000 Hz advance 2 * 16 / 48000 * 8, about 0.0053 steps per block.
    const double perCycle = settings->rateIsForSingleStep
                                ? 1.0
                                : static_cast<double>(std::max<int32_t>(1, stepCount()));
    increment = cyclesPerSecond(rate, tempoSync) * blockSize * sampleRateInv * perCycle;
}

void StepLFO::assign(const StepLFOStorage* s, float rate, const TransportState* t,
                     bool tempoSync) noexcept
{
    settings = s;
    transport = t;
    rateBound = true;
    output = 0.0f;
    if (!settings)
        return;
    resetPosition();
    updateIncrement(rate, tempoSync);
}

void StepLFO::resetPosition() noexcept
{
    if (!settings)
        return;
    const int32_t n = stepCount();
    phase = 0.0;
    stepIndex = n > 1 ? 1 : 0;
    const int32_t h = std::max<int32_t>(1, n);
    // Starting from n, which wraps to step 0, keeps the earlier indices positive: with 8 steps the
    // window holds steps 1, 0, 7 and 6.
    const int32_t g = n >= 2 ? n : 0;
    const auto& d = settings->data;
    next = d[wrapped(wrapped(g + 1, h), dataSize)];
    current = d[wrapped(wrapped(g, h), dataSize)];
    previous = d[wrapped(wrapped(g - 1, h), dataSize)];
    beforePrevious = d[wrapped(wrapped(g - 2, h), dataSize)];
}

void StepLFO::loadWindowAround(int32_t c, int32_t n) noexcept
{
    // The inner wrap stays in the cycle; the outer one keeps the index inside the stored data even
    // if the cycle is longer.
    const auto& d = settings->data;
    next = d[wrapped(wrapped(c + 1, n), dataSize)];
    current = d[wrapped(c, dataSize)];
    previous = d[wrapped(wrapped(c - 1, n), dataSize)];
    beforePrevious = d[wrapped(wrapped(c - 2, n), dataSize)];
}

void StepLFO::setPhase(int32_t step, double fraction) noexcept
{
    const int32_t n = stepCount();
    if (!settings || n <= 0)
        return;
    const int32_t c = wrapped(step, n);
    phase = std::clamp(fraction, 0.0, 1.0);
    stepIndex = wrapped(c + 1, n);
    loadWindowAround(c, n);
    output = std::clamp(interpolate(phase), -1.0f, 1.0f);
}

void StepLFO::process(float rate, bool tempoSync, bool oneShot) noexcept
{
    if (!settings)
        return;
    const int32_t n = std::max<int32_t>(1, stepCount());
    // Uses the increment from the end of the previous block, so a new rate moves the phase from
    // the next block on.
    phase += increment;
    // A window holds four steps, so more than a cycle of whole steps in one block only needs
    // the index moved; the window is then reloaded from the last few.
    int shifts = 0;
    while (phase > 1.0)
    {
        // In a one-shot the index stops at n - 1, so further shifts fill the window with the last
        // step's value.
        stepIndex = oneShot ? std::min(stepIndex + 1, n - 1) : (stepIndex + 1) % n;
        phase -= 1.0;
        beforePrevious = previous;
        previous = current;
        current = next;
        next = settings->data[wrapped(stepIndex, dataSize)];
        // After many shifts the remaining whole steps are dropped, which ends the loop even for a
        // huge increment.
        if (++shifts > 2 * dataSize)
            phase -= std::floor(phase);
    }
    updateIncrement(rate, tempoSync);
    output = std::clamp(interpolate(phase), -1.0f, 1.0f);
}

void StepLFO::setPhaseFromSongPosition(float startPhase, double songSeconds) noexcept
{
    if (!settings || !rateBound)
        return;
    const int32_t n = std::max<int32_t>(1, stepCount());
    // Position in steps: a start phase of 0.5 in 8 steps gives 4. The cap below 1 keeps the start
    // within the last step.
    double e = n * std::clamp(static_cast<double>(startPhase), 0.0, 0.999999);
    if (songSeconds != 0.0)
        e += songSeconds * (settings->rateIsForSingleStep ? 1.0 : static_cast<double>(n)) *
             cyclesPerSecond(lastRate, synced);
    const double k = std::floor(e);
    // Reduced while still a double, so a large step number is brought below n before it becomes an
    // integer.
    const auto kk = static_cast<int64_t>(std::fmod(k, static_cast<double>(n)));
    // Negative positions wrap too: with 8 steps, e = -0.25 gives k = -1, hence step 7 at fraction
    // 0.75.
    setPhase(static_cast<int32_t>(((n + kk) % n + n) % n), e - k);
}

float StepLFO::interpolate(double uu) const noexcept
{
    const auto u = static_cast<float>(uu);
    const float s = settings->smooth;
    const float N = next, C = current, P = previous;
    if (s > 1.0f)
    {
        // The glide reaches C exactly at u = 0.5 and is midway between neighbours at the step
        // edges, so adjacent steps join without a jump.
        const float g = u > 0.5f ? C + (N - C) * (u - 0.5f) : P + (C - P) * (u + 0.5f);
        const float q = 0.5f * ((1 - u) * (1 - u) * P + (1 + 2 * u - 2 * u * u) * C + u * u * N);
        // At s = 1.5 the spline and the linear glide count half each.
        return (s - 1.0f) * q + (2.0f - s) * g;
    }
    if (s * 0.5f > -0.0001f)
    {
        // Just below 0 the glide width would turn negative: those are hard steps too.
        const float width = std::max(s + 0.00001f, 1e-9f);
        if (u > 0.5f)
        {
            // With s = 0.5, C holds until u = 0.75 and is midway to N at u = 1; the next step
            // completes the glide from its own previous value.
            const float t = std::clamp(0.5f - (u - 1.0f) / width, 0.0f, 1.0f);
            return (1 - t) * N + t * C;
        }
        const float t = std::clamp(0.5f - u / width, 0.0f, 1.0f);
        return (1 - t) * C + t * P;
    }
    if (s > -1.0f)
    {
        // With s = -0.25, C holds until u = 0.75 and is at half level at u = 0.875. The small
        // constant keeps the divisor above 0.
        const float t = std::clamp((1.0f - u) / (0.00001f - s), 0.0f, 1.0f);
        return t * C;
    }
    // With s = -1.5 the fall lasts half the step, so u = 0.25 gives about half of C.
    const float t = std::clamp(u / (s + 2.0f + 0.00001f), 0.0f, 1.0f);
    return (1.0f - t) * C;
}
} // namespace klvn::modulation::modulators
