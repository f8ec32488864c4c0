/*
 * The per-type answers every processor class of a type gives, whatever its sound: key tracking
 * and its default, dependent parameters, the mono paths and the tail.
 */
#pragma once

#include <array>
#include <cstdint>

#include "dsp/processor/Processor.h"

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
using R = MonoToStereoRule;
constexpr ShimTraits filterModel{true, false, true, R::intPositive, 0, 10, 0.f};
constexpr ShimTraits stereoOnly{false, false, false, R::noMonoPath, 0, 0, 0.f};
constexpr ShimTraits monoNever{false, false, false, R::never, 0, 0, 0.f};

constexpr std::array<ShimTraits, processorTypeCount> table = []
{
    std::array<ShimTraits, processorTypeCount> t{};
    for (int i : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        t[i] = filterModel;
    t[3] = {true, false, true, R::intPositive, 1, 10, 0.f};
    t[15] = {true, true, true, R::intPositive, 0, 10, 0.f};
    t[16] = {true, false, true, R::never, 0, 0, 0.f};
    t[18] = {true, false, true, R::intPositive, 2, 0, 0.f};
    t[19] = {true, false, false, R::intPositive, 1, 10, 0.f};
    t[20] = {false, false, false, R::intPositive, 0, 10, 0.f};
    t[21] = {false, false, false, R::intPositive, 1, 0, 0.05f};
    t[22] = {true, false, true, R::intPositive, 0, 0, 0.05f};
    t[23] = t[24] = t[25] = stereoOnly;
    t[26] = {true, false, false, R::never, 0, 0, 0.f};
    t[27] = {true, false, false, R::noMonoPath, 0, 10, 0.f};
    t[28] = {true, true, true, R::intPositive, 0, 10, 0.f};
    t[29] = {true, true, true, R::never, 0, 0, 0.f};
    t[30] = {true, true, true, R::intPositive, 0, 0, 0.1f};
    t[31] = t[32] = monoNever;
    t[33] = {false, false, false, R::never, 0, 10, 0.f};
    t[34] = {true, false, false, R::never, 0, 0, 0.f};
    t[35] = {true, false, true, R::noMonoPath, 0, 10, 0.f};
    t[36] = monoNever;
    t[37] = {false, false, false, R::never, 0, 10, 0.f};
    t[38] = {true, false, false, R::never, 0, 0, 0.f};
    t[39] = {true, false, true, R::never, 0, 0, 0.f};
    t[40] = {true, false, true, R::intNonZero, 0, 10, 0.f};
    t[41] = stereoOnly;
    t[42] = {false, false, true, R::intPositive, 0, 0, 0.25f};
    t[43] = {true, true, true, R::intPositive, 0, 10, 0.f};
    t[44] = {false, false, false, R::intPositive, 1, 0, 0.f};
    t[45] = {true, true, false, R::never, 0, 0, 0.f};
    t[46] = t[47] = {false, false, false, R::noMonoPath, 0, 10, 0.f};
    t[48] = stereoOnly; // its tail follows its delay times, which come with its sound
    t[49] = stereoOnly;
    t[50] = {true, true, true, R::intPositive, 3, 0, 0.f};
    t[51] = {true, true, true, R::intPositive, 2, 0, 0.f};
    t[52] = t[53] = {false, false, true, R::intPositive, 0, 0, 0.f};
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
