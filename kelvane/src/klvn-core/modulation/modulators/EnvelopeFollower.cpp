/*
 * Turns one block of audio into a level per output: each sample is rectified, scaled by a linear
 * gain and passed to a one-pole smoother that uses the attack step while the input is above the
 * state and the release step otherwise. Stereo and mono blocks share the same coefficients and
 * states, so the level carries on from block to block. The time scale has to be set before the
 * first block. Without bound settings a block leaves states and outputs as they were.
 */
#include "modulation/modulators/EnvelopeFollower.h"

#include <cmath>

#include "dsp/StaticTables.h"

namespace klvn::modulation::modulators
{
namespace
{
/// The coefficient of a one-pole step for `seconds` (0 or less: follow at once).
float followerCoefficient(float timeScale, float seconds) noexcept
{
    // With timeScale = -1 / 48000 and 0.01 s this is exp(-1 / 480), about 0.998, so a step closes
    // about 0.2 % of the gap.
    return seconds > 0.0f ? std::exp(timeScale / seconds) : 0.0f;
}

/// 10^(dB / 20) from the shared decibel table, linear between entries.
float followerGain(float dB) noexcept
{
    if (!std::isfinite(dB))
        return 1.0f;
    // Moves 0 dB to entry dbTableZero, so negative gains index the lower part of the table.
    const float x = dB + static_cast<float>(dsp::dbTableZero);
    const float fl = std::floor(x);
    const float f = x - fl;
    const auto i = static_cast<long>(fl);
    // The remainder takes the sign of j, so the size is added and the remainder taken again to
    // keep the index inside the table.
    const auto wrap = [](long j)
    { return static_cast<int>(((j % dsp::dbTableSize) + dsp::dbTableSize) % dsp::dbTableSize); };
    return (1.0f - f) * dsp::dbTable[wrap(i)] + f * dsp::dbTable[wrap(i + 1)];
}
} // namespace

void EnvelopeFollower::refreshCoefficients() noexcept
{
    // The exponential is worked out only when the stored time differs from the cached one;
    // setProcessingRate puts 1e30 in the cache to force it after a rate change.
    if (settings->attack != lastAttack)
    {
        lastAttack = settings->attack;
        attackCoefficient = followerCoefficient(timeScale, lastAttack);
        attackComplement = 1.0f - attackCoefficient;
    }
    if (settings->release != lastRelease)
    {
        lastRelease = settings->release;
        releaseCoefficient = followerCoefficient(timeScale, lastRelease);
        releaseComplement = 1.0f - releaseCoefficient;
    }
}

template <int BlockSize>
void EnvelopeFollower::followEnvelope(const float* left, const float* right) noexcept
{
    if (!settings)
        return;
    refreshCoefficients();
    const float g = followerGain(settings->gain);
    // Equals c * s + (1 - c) * x; a complement of 1 lands on x at once.
    const auto follow = [this](float& s, float x)
    { s += (x - s) * (s < x ? attackComplement : releaseComplement); };

    if (settings->stereoLink)
    {
        float s = states[0];
        float peak = -1.0f;
        for (int i = 0; i < BlockSize; ++i)
        {
            // The channels are summed before rectifying, so signals of opposite phase cancel to 0.
            follow(s, std::fabs(left[i] + right[i]) * g * 0.7071067811865476f);
            peak = s > peak ? s : peak;
        }
        states[0] = s;
        outputs[0] = peak;
        return;
    }
    float sl = states[0], sr = states[1];
    float pl = -1.0f, pr = -1.0f;
    for (int i = 0; i < BlockSize; ++i)
    {
        follow(sl, std::fabs(left[i]) * g);
        follow(sr, std::fabs(right[i]) * g);
        pl = sl > pl ? sl : pl;
        pr = sr > pr ? sr : pr;
    }
    states[0] = sl;
    states[1] = sr;
    outputs[0] = pl;
    outputs[1] = pr;
}

template <int BlockSize> void EnvelopeFollower::followMono(const float* in) noexcept
{
    if (!settings)
        return;
    refreshCoefficients();
    const float g = followerGain(settings->gain);
    // The mono path continues the left state, so a later stereo block picks up the left level
    // without a jump.
    float s = states[0];
    float peak = 0.0f;
    for (int i = 0; i < BlockSize; ++i)
    {
        const float x = std::fabs(in[i]) * g;
        s += (x - s) * (s < x ? attackComplement : releaseComplement);
        peak = s > peak ? s : peak;
    }
    states[0] = s;
    outputs[0] = peak;
    outputs[1] = 0.0f;
}

template void EnvelopeFollower::followEnvelope<16>(const float*, const float*) noexcept;
template void EnvelopeFollower::followEnvelope<32>(const float*, const float*) noexcept;
template void EnvelopeFollower::followMono<16>(const float*) noexcept;
template void EnvelopeFollower::followMono<32>(const float*) noexcept;
} // namespace klvn::modulation::modulators
