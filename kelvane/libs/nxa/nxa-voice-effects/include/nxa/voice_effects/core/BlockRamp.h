/*
 * nxa::voice_effects::core::BlockRamp: one value smoothed across a block of N samples. For a
 * new target t, sample k takes previous + (t - previous) * (k + 1) / N, so the last sample
 * reaches t; the first target after construction applies at once.
 */
#pragma once

namespace nxa::voice_effects::core
{
template <int N> struct BlockRamp
{
    float values[N]{};
    float target{0.f};
    bool firstUse{true};

    void setTarget(float t) noexcept
    {
        const float previous = firstUse ? t : target;
        firstUse = false;
        target = t;
        for (int k = 0; k < N; ++k)
            values[k] =
                previous + (t - previous) * static_cast<float>(k + 1) / static_cast<float>(N);
    }

    /// As `setTarget`, but the very first block ramps from 0 as well.
    void setTargetUnsnapped(float t) noexcept
    {
        const float previous = target;
        target = t;
        for (int k = 0; k < N; ++k)
            values[k] =
                previous + (t - previous) * static_cast<float>(k + 1) / static_cast<float>(N);
    }

    void setTargetInstantly(float t) noexcept
    {
        firstUse = false;
        target = t;
        for (auto& v : values)
            v = t;
    }

    /// Every value and the target at t; a ramp not yet used still takes its first target at
    /// once.
    void setTargetInstantlyKeepingFirstUse(float t) noexcept
    {
        target = t;
        for (auto& v : values)
            v = t;
    }

    void multiplyBlock(float* buffer) const noexcept
    {
        for (int k = 0; k < N; ++k)
            buffer[k] *= values[k];
    }

    /// Moves the target a quarter of the way to `v` (from 0 at construction, never snapping) and
    /// ramps to it across the block: a constant v is approached geometrically.
    void setTargetSmoothed(float v) noexcept
    {
        const float previous = target;
        target = 0.75f * previous + 0.25f * v;
        if (!(target == target)) // a non-finite value never sticks
            target = 0.f;
        for (int k = 0; k < N; ++k)
            values[k] =
                previous + (target - previous) * static_cast<float>(k + 1) / static_cast<float>(N);
    }
};

/// The equal-power pan gains of a position -1 (left) .. 1 (right): 1 and 1 at the centre,
/// otherwise sqrt(2) sin((1 - p) pi / 2) and sqrt(2) sin(p pi / 2) with p = (pan + 1) / 2, the
/// sines taken as their fifth-order series.
inline void equalPowerPanGains(float pan, float& left, float& right) noexcept
{
    const float p = (pan + 1.f) * 0.5f;
    if (p == 0.5f || !(p == p))
    {
        left = right = 1.f;
        return;
    }
    auto s = [](float x) { return (x * x * 0.008333334f - 0.16666667f) * x * x * x + x; };
    left = 1.4142135f * s((1.f - p) * 1.5707964f);
    right = 1.4142135f * s(p * 1.5707964f);
}

/// Both channel ramps head for the equal-power gains of `pan`.
template <int N>
void setEqualPowerPanTargets(float pan, BlockRamp<N>& left, BlockRamp<N>& right) noexcept
{
    float l, r;
    equalPowerPanGains(pan, l, r);
    left.setTarget(l);
    right.setTarget(r);
}
} // namespace nxa::voice_effects::core
