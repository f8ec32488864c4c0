// The envelope follower's coefficients and its mono and stereo block forms.
#include "voice/AudioSourceFollower.h"

#include <algorithm>
#include <cmath>

#include "dsp/StaticTables.h"

namespace klvn::modulation
{
namespace
{
// The engine's decibel table read at db + 384, interpolated, indices wrapping modulo 512.
float followerGainFromDecibels(float db) noexcept
{
    const float x = db + static_cast<float>(dsp::dbTableZero);
    const float whole = std::floor(x);
    const float t = x - whole;
    // The mask wraps negative positions as well, -1 becoming 511. For -6.25 dB, x is 377.75, so
    // entries 377 and 378 are mixed with weights 0.25 and 0.75.
    const auto i = static_cast<int>(static_cast<long long>(whole) & (dsp::dbTableSize - 1));
    const int j = (i + 1) & (dsp::dbTableSize - 1);
    return (1.f - t) * dsp::dbTable[i] + t * dsp::dbTable[j];
}

inline float followerCoefficientFor(double timeConstant, float seconds) noexcept
{
    // Written as a negation so that NaN also lands here, along with zero and negative times. A
    // coefficient of 1 makes the envelope jump straight to its input.
    if (!(seconds > 0.f))
        return 1.f;
    // After `seconds` of constant input the envelope has covered about 63 % of the distance. At
    // 48000 Hz, 0.01 s gives 1 - exp(-1/480), about 0.0021 per sample.
    return 1.f - static_cast<float>(std::exp(timeConstant / seconds));
}
} // namespace

void AudioSourceFollower::start(const modulators::EnvFollowerStorage* s, double sampleRate) noexcept
{
    storage = s;
    timeConstant = -1.0 / (sampleRate > 0.0 ? sampleRate : 48000.0);
    envelope[0] = envelope[1] = 0.f;
    outputs[0] = outputs[1] = 0.f;
    // Forgets the cached times, so the next block recomputes both coefficients even if the times
    // are unchanged; they also depend on the rate set above.
    attackTimeFor = releaseTimeFor = -1.f;
}

float AudioSourceFollower::refreshCoefficients() noexcept
{
    // Without storage the gain is 0, so a running envelope falls towards zero with the
    // coefficients it last had.
    if (!storage)
        return 0.f;
    // The exponential is recomputed only when a time changes, while the gain is read anew for each
    // block.
    if (storage->attack != attackTimeFor)
    {
        attackTimeFor = storage->attack;
        attackCoefficient = followerCoefficientFor(timeConstant, attackTimeFor);
    }
    if (storage->release != releaseTimeFor)
    {
        releaseTimeFor = storage->release;
        releaseCoefficient = followerCoefficientFor(timeConstant, releaseTimeFor);
    }
    return followerGainFromDecibels(storage->gain);
}

void AudioSourceFollower::processMono(const float* in, int n) noexcept
{
    const float g = refreshCoefficients();
    float e = envelope[0];
    float peak{0.f};
    for (int k = 0; k < n; ++k)
    {
        const float x = std::fabs(in[k]) * g;
        // With a coefficient of 0.5, an input held at 1 moves the envelope from 0 to 0.5, 0.75,
        // 0.875.
        e += (x - e) * (x > e ? attackCoefficient : releaseCoefficient);
        peak = std::max(peak, e);
    }
    envelope[0] = e;
    // An empty block reports 0 but leaves the envelope where it was.
    outputs[0] = peak;
    outputs[1] = 0.f;
}

void AudioSourceFollower::processStereo(const float* left, const float* right, int n) noexcept
{
    const float g = refreshCoefficients();
    const bool linked = storage && storage->stereoLink;
    float peak[2]{0.f, 0.f};
    for (int k = 0; k < n; ++k)
    {
        float x[2]{std::fabs(left[k]) * g, std::fabs(right[k]) * g};
        // Linking shares the input, not the state: when it is switched on during a note, the two
        // envelopes converge rather than jump together.
        if (linked)
            x[0] = x[1] = std::max(x[0], x[1]);
        for (int c = 0; c < 2; ++c)
        {
            auto& e = envelope[c];
            e += (x[c] - e) * (x[c] > e ? attackCoefficient : releaseCoefficient);
            peak[c] = std::max(peak[c], e);
        }
    }
    outputs[0] = peak[0];
    outputs[1] = peak[1];
}
} // namespace klvn::modulation
