/*
 * The stereo width stage the voice and bus effects share, and its mid/side block routines.
 *
 * nxa::basic_blocks::dsp::encodeMS (32 samples): sum and difference of two blocks; fed with mid
 * and side it rebuilds left and right. encodeMSHalf (16 samples): mid and side, each halved.
 * decodeMSWithGains (16 samples, in place): mid and side of left and right, scaled per sample
 * by the mid and side ramps, back to left and right.
 *
 * nxa::effects_shared::WidthProvider: the "Width" description and the two smoothed ramps (side
 * gain w, mid gain 1 / max(|w|, 0.5)) its owner applies once per block. Width 1 leaves the
 * image, 0 folds it to mono (mid doubled), -1 swaps the channels, 2 doubles the side and halves
 * the mid.
 *
 * Threads: the audio thread of the owning effect; nothing allocated.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "nxa/voice_effects/core/BlockRamp.h"

namespace nxa::basic_blocks::dsp
{
inline void encodeMS(const float* a, const float* b, float* sum, float* difference) noexcept
{
    for (int k = 0; k < 32; ++k)
    {
        const float x = a[k], y = b[k];
        sum[k] = x + y;
        difference[k] = x - y;
    }
}

inline void encodeMSHalf(const float* a, const float* b, float* mid, float* side) noexcept
{
    for (int k = 0; k < 16; ++k)
    {
        const float x = a[k], y = b[k];
        mid[k] = (x + y) * 0.5f;
        side[k] = (x - y) * 0.5f;
    }
}

template <typename Ramp>
inline void decodeMSWithGains(float* left, float* right, const Ramp& sideGain,
                              const Ramp& midGain) noexcept
{
    float mid[16], side[16];
    encodeMSHalf(left, right, mid, side);
    for (int k = 0; k < 16; ++k)
    {
        const float m = mid[k] * midGain.values[k], s = side[k] * sideGain.values[k];
        left[k] = m + s;
        right[k] = m - s;
    }
}
} // namespace nxa::basic_blocks::dsp

namespace nxa::voice_effects::utilities
{
/// "Width": a bipolar percentage over -2 .. 2, default 1 (100 %).
inline nxa::basic_blocks::params::ParamMetaData widthParamMetaData()
{
    auto r = nxa::basic_blocks::params::ParamMetaData()
                 .asPercentBipolar()
                 .withBounds(-2.f, 2.f)
                 .withName("Width");
    r.defaultValue = 1.f;
    return r;
}
} // namespace nxa::voice_effects::utilities

namespace nxa::effects_shared
{
template <int N> struct WidthProvider
{
    nxa::voice_effects::core::BlockRamp<N> sideGain, midGain;

    static nxa::basic_blocks::params::ParamMetaData widthParamMetaData()
    {
        return nxa::voice_effects::utilities::widthParamMetaData();
    }

    /// Once per block: both ramps move a quarter of the way to the gains of width `w`.
    void setWidth(float w) noexcept
    {
        sideGain.setTargetSmoothed(w);
        midGain.setTargetSmoothed(1.f / std::max(std::abs(w), 0.5f));
    }

    /// Applies the block's gains to left and right in place (N samples).
    void apply(float* left, float* right) const noexcept
    {
        if constexpr (N == 16)
            nxa::basic_blocks::dsp::decodeMSWithGains(left, right, sideGain, midGain);
        else
            for (int k = 0; k < N; ++k)
            {
                const float m = (left[k] + right[k]) * 0.5f * midGain.values[k];
                const float s = (left[k] - right[k]) * 0.5f * sideGain.values[k];
                left[k] = m + s;
                right[k] = m - s;
            }
    }
};
} // namespace nxa::effects_shared
