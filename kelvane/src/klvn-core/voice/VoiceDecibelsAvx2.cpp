// The kept level's conversion through the processor's floor, compiled for AVX2 on its own (the
// voice's other units stay plain x86-64 and pick it at load time).
#include "voice/VoiceDecibels.h"

#include <bit>
#include <cstdint>

#include <immintrin.h>

#if defined(__x86_64__) || defined(__i386__)
namespace klvn::voice
{
namespace
{
// voiceGainFromDecibels with the processor's floor (one rounding instruction under this
// target). A level from -128 dB up to 128 dB puts x in [256, 512), whose floats share one
// exponent: the low 15 bits of the fraction are x's part below 1, so the floor is x with them
// cleared and the index is the bits above them (256 and the next eight), neither waiting for a
// rounding or a conversion. Elsewhere, from +0 up to 2^62 the truncation is the floor, and the
// index is taken from it; every other value (negative, -0, beyond, NaN) converts the floor
// itself. A non-negative float's bits order as the float does and every other value's lie
// above 2^62's, so unsigned compares of the bits, which wait for the sum alone, take the
// branches. Every form gives the same floor, index and fraction for every value, so the gain
// is the same bit for bit.
__attribute__((target("avx2"))) inline float voiceGainFromDecibelsAvx2(float db) noexcept
{
    const float x = db + static_cast<float>(dsp::dbTableZero);
    const auto bits = std::bit_cast<std::uint32_t>(x);
    constexpr auto from = std::bit_cast<std::uint32_t>(256.f);
    constexpr auto to = std::bit_cast<std::uint32_t>(512.f);
    if (bits - from < to - from) [[likely]]
    {
        // The mask is applied where x is, so that the fraction does not wait for a move to the
        // integer unit and back.
        const __m128 fractionBits = _mm_castsi128_ps(_mm_cvtsi32_si128(0x7fff));
        const float whole = _mm_cvtss_f32(_mm_andnot_ps(fractionBits, _mm_set_ss(x)));
        return dbTableAt(x, whole, bits >> 15);
    }
    const float whole = std::floor(x);
    long long index;
    if (bits < std::bit_cast<std::uint32_t>(0x1p62f))
        index = static_cast<long long>(x);
    else
        index = static_cast<long long>(whole);
    return dbTableAt(x, whole, index);
}
} // namespace

__attribute__((target("avx2"))) float preGainThroughFloor(float decibels, float& seenDb,
                                                          float& seen) noexcept
{
    return keptGainFor<voiceGainFromDecibelsAvx2>(decibels, seenDb, seen);
}

__attribute__((target("avx2"))) void rampPreGainThroughFloor(float decibels, float& seenDb,
                                                             float& seen, BlockLinearRamp& ramp,
                                                             int n) noexcept
{
    const float target = keptGainFor<voiceGainFromDecibelsAvx2>(decibels, seenDb, seen);
    if (ramp.holds(target, n))
        return;
    // The line drawn here, with the count known, rather than through the ramp's own call (the
    // line's forms are all taken in line, so none is compiled for this target out of line).
    if (n == 16)
        ramp.drawLineOf<16>(target, n);
    else if (n == 32)
        ramp.drawLineOf<32>(target, n);
    else
        ramp.drawLineOf<0>(target, n);
}
} // namespace klvn::voice
#endif
