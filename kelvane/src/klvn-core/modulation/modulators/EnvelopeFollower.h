/*
 * klvn::modulation::modulators::EnvelopeFollower: follows the level of a group's or voice's
 * audio with separate attack and release times (one-pole smoothing of the rectified signal,
 * scaled by the gain in decibels). Its value per block is the largest state reached in the
 * block, so a short peak inside a block still shows. Stereo by default (left and right); the
 * mono setting follows |left + right| / sqrt(2) in the first output.
 *
 * A voice whose signal is still mono (left channel only) follows it with `followMono`: |left|
 * into the first output, the second output 0.
 *
 * The owner sets `timeScale` to -1 / (its processing rate) whenever that rate changes (twice
 * the rate when oversampled) and binds the settings (`start` does both and clears the state).
 *
 * Threads: audio thread only. No allocation.
 */
#pragma once

#include "modulation/ModulatorStorage.h"

namespace klvn::modulation::modulators
{
struct EnvelopeFollower
{
    float outputs[2]{0.0f, 0.0f};
    float attackCoefficient{0.0f}, attackComplement{1.0f};
    float releaseCoefficient{0.0f}, releaseComplement{1.0f};
    float timeScale{-1.0f / 48000.0f};
    float states[2]{0.0f, 0.0f};
    const EnvFollowerStorage* settings{nullptr};
    float lastAttack{1.0e30f}, lastRelease{1.0e30f};

    /// A new processing rate: the coefficients are recomputed at the next block, so the
    /// attack and release keep their times in seconds.
    void setProcessingRate(double rate) noexcept
    {
        timeScale = static_cast<float>(-1.0 / rate);
        lastAttack = lastRelease = 1.0e30f;
    }

    /// Binds `s` (may be null: the follower then does nothing), sets the processing rate and
    /// starts from silence.
    void start(const EnvFollowerStorage* s, double rate) noexcept
    {
        settings = s;
        setProcessingRate(rate > 0.0 ? rate : 48000.0);
        reset();
    }

    /// One block of `BlockSize` samples per channel (16 plain, 32 oversampled).
    template <int BlockSize> void followEnvelope(const float* left, const float* right) noexcept;
    /// One block of a mono signal: the first output follows |input|, the second is 0.
    template <int BlockSize> void followMono(const float* in) noexcept;

    void reset() noexcept { outputs[0] = outputs[1] = states[0] = states[1] = 0.0f; }

  private:
    void refreshCoefficients() noexcept;
};

extern template void EnvelopeFollower::followEnvelope<16>(const float*, const float*) noexcept;
extern template void EnvelopeFollower::followEnvelope<32>(const float*, const float*) noexcept;
extern template void EnvelopeFollower::followMono<16>(const float*) noexcept;
extern template void EnvelopeFollower::followMono<32>(const float*) noexcept;
} // namespace klvn::modulation::modulators
