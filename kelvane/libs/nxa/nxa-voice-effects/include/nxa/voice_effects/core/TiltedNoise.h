/*
 * What the two effects that colour noise with the tilt filter share: the "Tilt" description
 * (-6 "Red" .. 0 "White" .. +6 "Violet" dB per octave) and the priming of a left and right
 * filter with unscaled draws, so that noise comes out from the first block.
 */
#pragma once

#include <nxa/basic_blocks/dsp/TiltFilter.h>
#include <nxa/basic_blocks/params/ParamMetaData.h>

namespace nxa::voice_effects::core
{
inline nxa::basic_blocks::params::ParamMetaData tiltSlopeParamMetaData()
{
    return nxa::basic_blocks::params::ParamMetaData()
        .withName("Tilt")
        .asDecibel(-24.f, 24.f, 0.f)
        .withBounds(-6.f, 6.f)
        .withValueLabel("Red", -6.f, 0.000001f)
        .withValueLabel("White", 0.f, 0.005f)
        .withValueLabel("Violet", 6.f, 0.000001f);
}

/// Fills both filters' pipelines: 11 draws each, left and right alternating.
template <int N, typename Draw, typename DbToLinear>
void primeTiltFilters(nxa::basic_blocks::dsp::TiltFilter<N> (&filters)[2], Draw&& draw, float h,
                      double sampleRateInv, const DbToLinear& db) noexcept
{
    constexpr int n = nxa::basic_blocks::dsp::TiltFilter<N>::sectionCount;
    float l[n], r[n];
    for (int k = 0; k < n; ++k)
    {
        l[k] = draw();
        r[k] = draw();
    }
    filters[0].prepare(l, h, sampleRateInv, db);
    filters[1].prepare(r, h, sampleRateInv, db);
}
} // namespace nxa::voice_effects::core
