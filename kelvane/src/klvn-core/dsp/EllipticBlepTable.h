/*
 * klvn::dsp::EllipticBlepTable: the per-sample-rate tables of the elliptic band-limited step
 * that the band-limited waveform generators correct their discontinuities with: the partial-
 * fraction terms of the step's eight poles, scaled to the rate, and the poles' decay over 127
 * sub-sample steps.
 *
 * One table exists per sample rate (by its whole number of hertz), for the life of the process.
 * `ellipticBlepTablesFor` builds a missing table under a lock; lookups never lock, so the audio
 * thread may look tables up while another thread adds one. The engine prepares the rates its
 * processors use at every rate change (`prepareRateTables`), so the audio thread only finds.
 */
#pragma once

#include <complex>
#include <cstdint>

namespace klvn::dsp
{
struct EllipticBlepTable
{
    using Complex = std::complex<float>;
    static constexpr int poleCount{8};
    static constexpr std::uint64_t steps{127};

    Complex directTerms[poleCount]{};       // omega * b_k
    Complex residuesOverPole[poleCount]{};  // (omega * a_k) / s_k
    Complex residuesOverPole2[poleCount]{}; // residuesOverPole[k] / s_k
    Complex residuesOverPole3[poleCount]{}; // residuesOverPole2[k] / s_k
    Complex scaledPoles[poleCount]{};       // s_k = omega * p_k
    std::uint64_t stepCount{steps};
    Complex partialSteps[steps + 1][poleCount]{}; // exp(s_k * i / 127)

    /// The table of `sampleRate`, omega being 2 pi / rate.
    static void build(EllipticBlepTable& table, double sampleRate) noexcept;
};

/// The table of `sampleRate`, built and kept when no rate of the same whole number of hertz was
/// asked for before. Builds under a lock; use it where building is allowed (rate changes,
/// preparation). Rates below 1 Hz and non-finite rates count as 1 Hz.
const EllipticBlepTable& ellipticBlepTablesFor(double sampleRate);

/// The table of `sampleRate` when it exists, else the existing table of the nearest rate, else
/// null. Never builds, locks or allocates: for the audio thread.
const EllipticBlepTable* findEllipticBlepTables(double sampleRate) noexcept;
} // namespace klvn::dsp
