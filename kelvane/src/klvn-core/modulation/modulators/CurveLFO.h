/*
 * klvn::modulation::modulators::CurveLFO: the waveform modulator behind the sine, ramp,
 * triangle, skewed triangle, pulse, smooth-noise and sample-and-hold shapes. A block-rate
 * SimpleLFO with deform and angle, tempo sync (rates snapped to plain, triplet and dotted
 * lengths), start phase, unipolar output and an optional delay / attack / release envelope.
 *
 * `attack` restarts it; `process` runs one 16-sample block and leaves the value in `output`.
 * The cycle counter lets the owner stop a one-shot after one cycle.
 *
 * The envelope's times use 2 * 12501^x + 2 ms (or the tempo-synced beat table); after its
 * release it stays at 0 through an end-of-cycle pause of 0.01 * sample rate blocks, then idles.
 *
 * Copies keep pointing their generator and envelope at themselves (they are their own sample
 * rate provider). Threads: audio thread (the editor's display instance on its own thread, with
 * its own generator record). No allocation.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "modulation/ModulatorStorage.h"
#include "modulation/modulators/ModulatorSupport.h"
#include "nxa/basic_blocks/dsp/RNG.h"
#include "nxa/basic_blocks/modulators/SimpleLFO.h"
#include "utils/SampleRateSupport.h"

namespace klvn::modulation::modulators
{
class CurveLFO : public SampleRateSupport
{
  public:
    static constexpr int blockSize{16};
    using Generator = nxa::basic_blocks::modulators::SimpleLFO<CurveLFO, blockSize>;

    enum EnvelopeStage : int32_t
    {
        e_delay = 0,
        e_attack = 1,
        e_hold = 2,
        e_release = 5,
        e_endOfCycle = 8,
        e_idle = 9
    };

    /// The stage last and the flags side by side: a held block reads the stage alone, which the
    /// owner places on the line of the block state that follows it.
    struct Envelope
    {
        float phase{0.0f};
        int32_t endOfCycleCountdown{0};
        float lastValue{0.0f};
        int readIndex{blockSize};
        float tempoFactor{1.0f};
        bool endOfCycle{false};
        bool tempoSync{false};
        int32_t stage{e_idle};
    };

    CurveLFO() noexcept : CurveLFO(nullptr) {}
    explicit CurveLFO(nxa::basic_blocks::dsp::RNG* source) noexcept;
    CurveLFO(const CurveLFO& other) noexcept;
    CurveLFO& operator=(const CurveLFO& other) noexcept;
    ~CurveLFO() = default;

    void onSampleRateChanged() override {}

    /// Binds the slot's settings and the transport (either may be null).
    void bind(const ModulatorStorage* storage, const TransportState* transportState) noexcept
    {
        settings = storage;
        transport = transportState;
    }
    void setRandomSource(nxa::basic_blocks::dsp::RNG* source) noexcept { generator.rng = source; }

    /// The generator's waveform number for a stored modulator shape (0 for any other shape).
    static int waveformForShape(ModulatorStorage::ModulatorShape shape) noexcept;
    /// The tempo-synced rate: -rate's fraction snapped to 0, log2(4/3) or log2(3/2).
    static float snappedSyncRate(float rate) noexcept;

    /// Restarts at `startPhase` with the envelope from its delay (or attack without one).
    void attack(float startPhase, float envelopeDelay,
                ModulatorStorage::ModulatorShape shape) noexcept;
    /// One block with the modulated values; the result is in `output`. In line, so that a caller
    /// that knows the LFO unsynced (no transport) or the envelope off drops those questions.
    [[gnu::always_inline]] inline void process(float rate, float deform, float angle, float delay,
                                               float attackTime, float release, bool useEnvelope,
                                               bool unipolar, bool gate) noexcept
    {
        process(transport, rate, deform, angle, delay, attackTime, release, useEnvelope, unipolar,
                gate);
    }
    /// The same, given the transport last bound: a caller that has just bound none passes a
    /// null the compiler sees, where the member read back after `bind` would be asked again.
    [[gnu::always_inline]] inline void process(const TransportState* boundTransport, float rate,
                                               float deform, float angle, float delay,
                                               float attackTime, float release, bool useEnvelope,
                                               bool unipolar, bool gate) noexcept
    {
        processWithTimes(boundTransport, settings, rate, deform, angle,
                         EnvelopeTimes{delay, attackTime, release}, useEnvelope, unipolar, gate);
    }
    /// The envelope's delay, attack and release, as `processWithTimes` reads them.
    struct EnvelopeTimes
    {
        float delay{0.0f};
        float attack{0.0f};
        float release{0.0f};
    };
    /// The same with the envelope's times in `times` (an `EnvelopeTimes`, or stored settings
    /// with the same members), read only by a block whose envelope moves: a caller that passes
    /// its stored settings loads none of them while the envelope holds. `slotSettings` stands for
    /// the bound settings (asked for the sync only with a transport): a caller that holds them
    /// need not bind them each block, and the block touches no binding. With `atKnownScale` the
    /// caller passes no transport and knows the generator's last step was worked out at this
    /// sample rate and unsynced (see `SimpleLFO::processBlockAtKnownScale`).
    template <bool atKnownScale = false, typename Times>
    [[gnu::always_inline]] inline void
    processWithTimes(const TransportState* boundTransport, const ModulatorStorage* slotSettings,
                     float rate, float deform, float angle, const Times& times, bool useEnvelope,
                     bool unipolar, bool gate) noexcept;

    // The members a held block reads and writes come first, in the 96 bytes after the base
    // (whose sample rate the generator reads): the envelope (its stage last), the block's own
    // state and output, then the generator (whose own block state leads it). A slot that starts
    // 24 bytes into a line (or 0 or 8) finds them on the two lines after its head's. The binding
    // and the start phase, which no block reads, follow the generator.
    Envelope envelope;
    float lastPhase{0.0f};
    double cycleCounter{0.0};
    float output{0.0f};
    int waveform{0};
    Generator generator;
    const ModulatorStorage* settings{nullptr};
    const TransportState* transport{nullptr};
    float lastStartPhase{0.0f};
    bool isDisplay{false};

  private:
    // Keeps the size the slot was laid out for, so that the slot's step and envelope LFOs, the
    // later slots and the owner's later members keep their places.
    [[maybe_unused]] std::byte reservedForPlaces[8]{};

    float envelopeIncrement(float x) const noexcept;
    float stepEnvelope(float delay, float attackTime, float release, bool gate) noexcept;
    void endCycle() noexcept;
};

template <bool atKnownScale, typename Times>
inline void CurveLFO::processWithTimes(const TransportState* boundTransport,
                                       const ModulatorStorage* slotSettings, float rate,
                                       float deform, float angle, const Times& times,
                                       bool useEnvelope, bool unipolar, bool gate) noexcept
{
    // The transport first: a caller that passes none knows the LFO unsynced.
    const bool synced = boundTransport && slotSettings && slotSettings->temposync;
    float tempoRatio = 1.0f;
    if (synced)
    {
        rate = snappedSyncRate(rate);
        tempoRatio = static_cast<float>(boundTransport->tempo / 120.0);
    }
    if constexpr (atKnownScale)
        generator.processBlockAtKnownScale(rate, deform, waveform, angle);
    else
        generator.processBlock(rate, deform, waveform, false, tempoRatio, angle);

    float f = static_cast<float>(generator.phase);
    if (f >= 1.0f)
        f -= 1.0f;
    float change = f - lastPhase;
    if (change < 0.0f)
        change += 1.0f;
    cycleCounter += change;
    lastPhase = f;

    float level = 1.0f;
    // Held at 1 while the gate stays open: most blocks of a held note, asked first. The hold is
    // entered only from the attack's end, whose step left the value at 1, the read index at 0 and
    // no end of cycle, so a held block reads the stage alone and writes nothing.
    if (useEnvelope && !(envelope.stage == e_hold && gate))
    {
        if (envelope.stage == e_endOfCycle)
        {
            envelope.endOfCycle = true;
            if (envelope.endOfCycleCountdown-- <= 1)
            {
                envelope.stage = e_idle;
                envelope.endOfCycle = false;
            }
        }
        else if (envelope.stage != e_idle)
        {
            // Only the step's times read the sync and the tempo.
            envelope.tempoSync = synced;
            envelope.tempoFactor = tempoRatio;
            envelope.endOfCycle = false;
            envelope.lastValue = stepEnvelope(times.delay, times.attack, times.release, gate);
            envelope.readIndex = 0;
        }
        level = envelope.lastValue;
    }
    const float u = generator.lastTarget;
    const float shaped = unipolar ? (u + 1.0f) * 0.5f : u;
    // Without the envelope the level is 1: the shape is the output, with no product by 1 on the
    // chain that carries it into the matrix.
    output = useEnvelope ? shaped * level : shaped;
}
} // namespace klvn::modulation::modulators
