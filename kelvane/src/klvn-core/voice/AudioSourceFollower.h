/*
 * klvn::modulation::AudioSourceFollower: an envelope follower that turns a voice's audio into
 * a modulation value, listening before or after the voice's processors.
 *
 * Per sample it follows |input| x gain with separate attack and release coefficients and
 * reports the block's largest envelope value. The mono form follows the left channel; the
 * stereo form follows both channels, each on its own or, with stereo link, both on the louder
 * of the two.
 *
 * Threads: the audio thread; one follower belongs to one voice.
 */
#pragma once

#include "modulation/ModulatorStorage.h"

namespace klvn::modulation
{
struct AudioSourceFollower
{
    const modulators::EnvFollowerStorage* storage{nullptr};
    /// -1 / the rate the follower runs at.
    double timeConstant{-1.0 / 48000.0};
    float envelope[2]{0.f, 0.f};
    float attackCoefficient{1.f};
    float releaseCoefficient{1.f};
    float attackTimeFor{-1.f};
    float releaseTimeFor{-1.f};
    float outputs[2]{0.f, 0.f};

    /// Starts over at `sampleRate` (the engine rate, doubled in the oversampled voice).
    void start(const modulators::EnvFollowerStorage* s, double sampleRate) noexcept;
    /// Follows `n` samples of a mono signal: output 0 is the block's peak envelope, output 1 0.
    void processMono(const float* in, int n) noexcept;
    /// Follows `n` samples of a stereo signal into both outputs.
    void processStereo(const float* left, const float* right, int n) noexcept;

  private:
    float refreshCoefficients() noexcept;
};
} // namespace klvn::modulation
