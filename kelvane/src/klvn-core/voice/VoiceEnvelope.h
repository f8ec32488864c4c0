/*
 * klvn::voice::VoiceEnvelope: the envelope generator of voices and groups, a
 * delay-attack-hold-decay-sustain-release envelope advanced once per block.
 *
 * Stage times are normalised 0..1: free-running on an exponential scale of 2 (e^(9.43 x) - 1)
 * milliseconds (0 ms to 25 s), or, with tempo sync, a note value from 1/32 to 48 beats. The
 * attack, decay and release follow a curve of adjustable shape. Each block produces one value
 * (the modulation source) and, on request, a per-sample block ramping to it, which the
 * amplitude envelope multiplies into the voice's audio.
 *
 * Two forms exist: 16-sample blocks at the engine rate and 32-sample blocks at twice the rate
 * (the oversampled voice); a stage lasts the same time in both.
 *
 * Threads: the audio thread; one envelope belongs to one voice or group. The time tables it
 * reads are built before first use (dsp::prepareEngineStaticTables and `prepareTables`).
 */
#pragma once

#include <cstdint>

namespace klvn::voice
{
/// The modulated values of one block. Times and sustain are 0..1, shapes -1..1;
/// `rateMultiplier` is a factor (2 to the modulated rate in octaves).
struct VoiceEnvelopeInputs
{
    float delay{0.f};
    float attack{0.f};
    float hold{0.f};
    float decay{0.f};
    float sustain{1.f};
    float release{0.5f};
    float attackShape{0.f};
    float decayShape{0.f};
    float releaseShape{0.f};
    bool gate{false};
    bool fill{false};
    float rateMultiplier{1.f};
    bool tempoSync{false};
    float tempoRatio{1.f}; // host tempo / 120
};

template <int BlockSize> struct VoiceEnvelope
{
    static constexpr int blockSize{BlockSize};

    enum Stage : std::int32_t
    {
        s_delay = 0,
        s_attack = 1,
        s_hold = 2,
        s_decay = 3,
        s_sustain = 4,
        s_release = 5,
        s_finished = 9
    };

    using Inputs = VoiceEnvelopeInputs;

    std::int32_t stage{s_finished};
    float phase{0.f};
    float output{0.f};
    alignas(16) float outputBlock[BlockSize]{};
    float attackStart{0.f};
    float delayStart{0.f};
    float releaseStart{0.f};
    // The last free-running time asked for, its rate per block and the rate it was made at.
    float cachedTime{-1.f};
    float cachedRate{1.f};
    float cachedSampleRate{0.f};
    bool tempoSync{false};
    float tempoRatio{1.f};
    /// The rate the envelope runs at (twice the engine rate in the 32-sample form).
    double sampleRate{48000.0};

    /// Makes sure the time tables of both forms exist (once per process; thread-safe).
    static void prepareTables() noexcept;

    /// A voice start from level 0: delay when there is one, else attack from 0, or hold at 1.0
    /// when the attack is exactly 0.
    void start(float delayTime, float attackTime) noexcept;
    /// A retrigger from the present output level.
    void restart(float delayTime, float attackTime) noexcept;
    /// Advances one block.
    void processBlock(const Inputs& in) noexcept;
    /// Phase increment per block for the normalised stage time `x`.
    float timeToRate(float x) noexcept;
    /// Stage length in beats of the tempo-synced time `x` (0 .. 48).
    static double tempoSyncBeats(float x) noexcept;

    bool finished() const noexcept { return stage > s_release; }
};

extern template struct VoiceEnvelope<16>;
extern template struct VoiceEnvelope<32>;
} // namespace klvn::voice
