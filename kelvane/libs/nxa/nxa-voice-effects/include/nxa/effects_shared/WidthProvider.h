/*
 * nxa::effects_shared::WidthProvider: the width stage of the stereo effects and its "Width"
 * description. Once per block the side gain moves a quarter of the way to the width w and the
 * mid gain a quarter of the way to 1 / max(|w|, 0.5), both spread across the block; per sample
 * the signal is split into mid = (l + r) / 2 and side = (l - r) / 2, scaled, and rebuilt as
 * l = mid + side, r = mid - side. Width 1 passes the signal, 0 gives l + r on both sides, -1
 * swaps the sides, 2 doubles the side and halves the mid.
 *
 * The gains start at 0, so an owner that does not set them fades its width stage in.
 *
 * Threads: the owner's audio thread; the description builder allocates.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "nxa/voice_effects/core/BlockRamp.h"

namespace nxa::effects_shared
{
template <int N> struct WidthProvider
{
    /// "Width": a bipolar percentage widened to -2 .. 2, default 1 (100 %).
    static nxa::basic_blocks::params::ParamMetaData widthParamMetaData()
    {
        auto r =
            nxa::basic_blocks::params::ParamMetaData().asPercentBipolar().withBounds(-2.f, 2.f);
        r.defaultValue = 1.f;
        return r.withName("Width");
    }

    /// The width rule for this block's width `w`.
    void updateWidth(float w) noexcept
    {
        sideGain.setTargetSmoothed(w);
        midGain.setTargetSmoothed(1.f / std::max(std::fabs(w), 0.5f));
    }
    /// Both gains, as they are now, to `value` (a reset that starts the stage settled).
    void setWidthGains(float value) noexcept
    {
        sideGain.target = value;
        midGain.target = value;
    }
    /// The stage on one block of N samples, in place, with the gains of the last update.
    void applyWidth(float* left, float* right) const noexcept
    {
        for (int k = 0; k < N; ++k)
        {
            const float mid = (left[k] + right[k]) * 0.5f * midGain.values[k];
            const float side = (left[k] - right[k]) * 0.5f * sideGain.values[k];
            left[k] = mid + side;
            right[k] = mid - side;
        }
    }

    nxa::voice_effects::core::BlockRamp<N> sideGain;
    nxa::voice_effects::core::BlockRamp<N> midGain;
};
} // namespace nxa::effects_shared
