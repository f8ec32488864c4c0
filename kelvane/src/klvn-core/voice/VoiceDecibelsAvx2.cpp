// The kept level's conversion through the processor's floor, compiled for AVX2 on its own (the
// voice's other units stay plain x86-64 and pick it at load time).
#include "voice/VoiceDecibels.h"

#if defined(__x86_64__) || defined(__i386__)
namespace klvn::voice
{
namespace
{
// voiceGainFromDecibels with the processor's floor (one rounding instruction under this
// target): the fraction waits for it in place of the truncation and its conversion back. The
// index is the truncation, one lower for a negative fraction, taken as a branch so that the
// table's reads wait for the truncation alone. Both forms give the same floor, index and
// fraction for every value, so the gain is the same bit for bit.
__attribute__((target("avx2"))) inline float voiceGainFromDecibelsAvx2(float db) noexcept
{
    const float x = db + static_cast<float>(dsp::dbTableZero);
    const float whole = std::floor(x);
    long long index;
    if (std::fabs(x) < 0x1p62f) [[likely]]
    {
        index = static_cast<long long>(x);
        if (static_cast<float>(index) > x) [[unlikely]]
        {
            --index;
            __asm__("" : "+r"(index));
        }
    }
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
} // namespace klvn::voice
#endif
