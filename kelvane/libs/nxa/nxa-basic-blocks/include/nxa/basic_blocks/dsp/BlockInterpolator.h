/*
 * nxa::basic_blocks::dsp::BlockInterpolator<B>: one control smoothed across a block of B
 * samples. A new target t ramps from the previous one, sample k at s + (t - s)(k + 1) / B, so
 * the block's last sample reaches t; the first target after construction is held flat.
 *
 * Threads: the owner's; no allocation.
 */
#pragma once

namespace nxa::basic_blocks::dsp
{
template <int B> struct BlockInterpolator
{
    static_assert(B % 4 == 0);

    float target{0.f};
    bool first{true};
    float ramp[B]{};

    void setTarget(float t) noexcept
    {
        const float s = first ? t : target;
        first = false;
        target = t;
        const float step = (t - s) * (4.f / B);
        for (int g = 0; g < B / 4; ++g)
            for (int l = 0; l < 4; ++l)
                ramp[4 * g + l] = s + step * (static_cast<float>(g) + 0.25f * (l + 1));
    }
    /// Every value and the target at v; a ramp not yet used still takes its first target flat.
    void jumpTo(float v) noexcept
    {
        target = v;
        for (auto& r : ramp)
            r = v;
    }
};
} // namespace nxa::basic_blocks::dsp
