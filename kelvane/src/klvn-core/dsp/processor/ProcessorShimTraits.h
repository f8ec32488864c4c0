/*
 * The per-type answers every processor class of a type gives, whatever its sound: key tracking
 * and its default, dependent parameters, the mono paths and the tail.
 */
#pragma once

#include <array>
#include <cstdint>

#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorTypeList.h"

namespace klvn::dsp::processor
{
/// When a mono input becomes stereo: never, or when an integer parameter is above zero, or
/// when it is not zero. `noMonoPath`: the type has no mono path at all.
enum class MonoToStereoRule : uint8_t
{
    noMonoPath,
    never,
    intPositive,
    intNonZero
};

struct ShimTraits
{
    bool keytrack{false};
    bool defaultKeytrack{false};
    bool dependent{false};
    MonoToStereoRule monoToStereo{MonoToStereoRule::noMonoPath};
    int8_t monoToStereoInt{0};
    int16_t tailSamples{0};    // a fixed tail in samples
    float tailRateFactor{0.f}; // or a tail of this many seconds at the processor's own rate
};

namespace shim_detail
{
using enum MonoToStereoRule;

constexpr ShimTraits traits(bool keytrack, bool defaultKeytrack, bool dependent,
                            MonoToStereoRule monoToStereo, int8_t monoToStereoInt,
                            int16_t tailSamples, float tailRateFactor) noexcept
{
    return {keytrack,        defaultKeytrack, dependent,     monoToStereo,
            monoToStereoInt, tailSamples,     tailRateFactor};
}
constexpr ShimTraits filterModel = traits(true, false, true, intPositive, 0, 10, 0.f);
constexpr ShimTraits stereoOnly = traits(false, false, false, noMonoPath, 0, 0, 0.f);
constexpr ShimTraits monoNever = traits(false, false, false, never, 0, 0, 0.f);

// Type 0 and the placeholders keep the defaults: no key tracking, no mono path, no tail.
constexpr std::array<ShimTraits, processorTypeCount> table = []
{
    std::array<ShimTraits, processorTypeCount> t{};
#define KLVN_SHIM_TRAITS(number, c, e, r, dn, sn, dg, en, shn, mix, go, v, f, i, traits)           \
    t[number] = traits;
#define KLVN_NO_SHIM_TRAITS(number)
    KLVN_PROCESSOR_TYPES(KLVN_SHIM_TRAITS, KLVN_NO_SHIM_TRAITS)
#undef KLVN_SHIM_TRAITS
#undef KLVN_NO_SHIM_TRAITS
    return t;
}();
} // namespace shim_detail

constexpr const ShimTraits& shimTraits(ProcessorType type) noexcept
{
    return shim_detail::table[static_cast<std::size_t>(type)];
}

/// With the processor's integer values, whether a mono input becomes a stereo output.
inline bool shimMakesStereoFromMono(const ShimTraits& traits, const Processor& p) noexcept
{
    const auto v = p.intValues ? p.intValues[traits.monoToStereoInt] : 0;
    switch (traits.monoToStereo)
    {
    case MonoToStereoRule::intPositive:
        return v > 0;
    case MonoToStereoRule::intNonZero:
        return v != 0;
    default:
        return false;
    }
}

/// The tail in samples at the processor's own rate (products with the rate truncated).
inline int shimTailLength(const ShimTraits& traits, double sampleRate) noexcept
{
    if (traits.tailRateFactor > 0.f)
        return static_cast<int>(sampleRate * traits.tailRateFactor);
    return traits.tailSamples;
}
} // namespace klvn::dsp::processor
