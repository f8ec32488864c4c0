/*
 * klvn::modulation::shared::HasModulators: the modulation sources a group and a voice carry
 * alike: four modulator slots (each with a step LFO, a curve LFO and an envelope LFO side by
 * side, one of which runs by the slot's shape), five envelopes, four phasors, two envelope
 * followers and the random values.
 *
 * The owner starts its slots with `startModulators` (or `startLfo` per slot) when it starts,
 * then once per block feeds each slot's modulated values and calls `processSlot`, and reads
 * `slots[i].output` as the slot's matrix source. A slot whose trigger mode is "rel" waits,
 * silent, until the first block after the owner's gate falls. Retriggers come from the slot's
 * retrigger target rising through 0.5 (`noteRetriggerValue`).
 *
 * `Owner` is the type deriving from this (group or voice); the envelopes read their sample
 * rate from the owner's SampleRateSupport, and the slot modulators are given it through
 * `setModulatorSampleRate`.
 *
 * Threads: audio thread only (set-up on the serialization thread while the audio thread cannot
 * reach the owner). No allocation.
 */
#pragma once

#include <array>
#include <cstdint>

#include "modulation/ModulatorStorage.h"
#include "modulation/modulators/AdsrEnvelope.h"
#include "modulation/modulators/CurveLFO.h"
#include "modulation/modulators/EnvLFO.h"
#include "modulation/modulators/EnvelopeFollower.h"
#include "modulation/modulators/ModulatorSupport.h"
#include "modulation/modulators/Phasors.h"
#include "modulation/modulators/StepLFO.h"
#include "nxa/basic_blocks/dsp/RNG.h"
#include "utils/SampleRateSupport.h"

namespace klvn::modulation::shared
{
/// What runs in a modulator slot, derived from its shape.
enum struct ModulatorSlotKind : int32_t
{
    step = 0,
    curve = 1,
    envelope = 2,
    unimplemented = 3
};

/// The modulated values one slot reads each block (the slot's matrix targets).
struct ModulatorSlotValues
{
    float rate{0.f}, ampl{1.f}, rtrg{0.f};
    float cdfn{0.f}, cang{0.f}, cdel{0.f}, catk{0.f}, crel{0.f};
    float edly{0.f}, eatk{0.f}, ehld{0.f}, edcy{0.f}, esus{1.f}, erel{0.f};
    float eash{0.f}, edsh{0.f}, ersh{0.f}, erml{0.f};

    /// The unmodulated values: the stored settings themselves.
    static ModulatorSlotValues fromStorage(const ModulatorStorage& s) noexcept;
};

/// The part of the slot machinery that does not depend on the owner.
struct ModulatorSlots
{
    static constexpr int slotCount{4};
    using Transport = modulators::TransportState;
    using RNG = nxa::basic_blocks::dsp::RNG;

    /// What every block of a running slot asks and writes (its kind, state and output) comes
    /// first, the curve LFO (whose block reads its first 200 bytes or so) right after: a held
    /// voice's curve block touches four lines of its slot, where it touched six with the slot's
    /// state at its end and the curve after the step LFO.
    struct Slot
    {
        float output{0.f};
        bool retriggerRequest{false};
        bool running{false};
        bool waitingForRelease{false};
        ModulatorSlotKind kind{ModulatorSlotKind::curve};
        float lastRetriggerValue{0.f};
        modulators::CurveLFO curve;
        modulators::StepLFO step;
        modulators::EnvLFO env;
    };

    std::array<Slot, slotCount> slots{};

    static ModulatorSlotKind kindForShape(ModulatorStorage::ModulatorShape shape) noexcept;

    /// Gives every slot modulator the owner's rate.
    void setModulatorSampleRate(double rate, double reciprocal) noexcept;

    /// Sets each slot's kind from its shape and starts it (a "rel" slot waits for the release).
    /// Returns the number of slots whose shape is not implemented (the owner logs them).
    int startModulators(const std::array<ModulatorStorage, slotCount>& storages,
                        const Transport& transport, RNG& rng,
                        const std::array<ModulatorSlotValues, slotCount>& values) noexcept;

    /// Starts slot `i`: marks it running and restarts the modulator of its kind.
    void startLfo(int i, const ModulatorStorage& storage, const Transport& transport, RNG& rng,
                  const ModulatorSlotValues& values) noexcept;
    /// One block of slot `i`; `gated` is the owner's gate.
    void processSlot(int i, const ModulatorStorage& storage, bool gated, const Transport& transport,
                     RNG& rng, const ModulatorSlotValues& values) noexcept;
    /// `processSlot` with `ModulatorSlotValues::fromStorage(storage)`'s values, for a slot no
    /// row drives: a running curve reads the settings from `storage` in place, without the
    /// values' copy (any other slot takes that copy).
    void processStoredSlot(int i, const ModulatorStorage& storage, bool gated,
                           const Transport& transport, RNG& rng) noexcept;
    /// One block of curve slot `i` whose values are its stored settings (no row drives the
    /// LFO) and whose retrigger target rests at 0: what `processSlot` gives with
    /// `ModulatorSlotValues::fromStorage`'s values, read from `storage` in place. The caller
    /// knows the slot's own state, which only `processSlot`, `startLfo` and
    /// `setModulatorSampleRate` change: a running curve, not asked to retrigger, whose
    /// generator's last step was worked out unsynced at the slot's present sample rate. Only the
    /// stored settings, which may be written in place at any time, are asked. False, touching
    /// nothing, for a slot in tempo sync (which reads the transport).
    bool processKeptCurveSlot(int i, const ModulatorStorage& storage, bool gated) noexcept;
    /// Records the slot's retrigger target; a rise from below 0.5 to above it requests a
    /// retrigger for the next `processSlot`.
    void noteRetriggerValue(int i, float value) noexcept
    {
        auto& slot = slots[static_cast<std::size_t>(i)];
        if (slot.lastRetriggerValue < 0.5f && value > 0.5f)
            slot.retriggerRequest = true;
        slot.lastRetriggerValue = value;
    }

  private:
    /// One block of a running curve slot with the block's values (`transport` for tempo sync);
    /// the envelope's times in `times` (see `CurveLFO::processWithTimes`). It hands the curve
    /// `storage` and `transport` for the block and leaves the curve's binding (made by
    /// `startLfo`) alone: a block touches none of the binding's bytes. With `atKnownScale`, see
    /// `CurveLFO::processWithTimes`.
    template <bool atKnownScale = false, typename Times>
    static void processCurve(Slot& slot, const ModulatorStorage& storage, bool gated,
                             const Transport* transport, bool retrigger, float rate,
                             float amplitude, float deform, float angle,
                             const Times& times) noexcept;

  public:
    /// The start phase of a curve LFO by trigger mode.
    static float startPhase(const ModulatorStorage& storage, const Transport& transport, float rate,
                            RNG& rng) noexcept;
    /// The start of a step LFO by trigger mode.
    void startStepLFO(int i, const ModulatorStorage& storage, const Transport& transport,
                      RNG& rng) noexcept;
};

template <bool atKnownScale, typename Times>
[[gnu::always_inline]] inline void
ModulatorSlots::processCurve(Slot& slot, const ModulatorStorage& storage, bool gated,
                             const Transport* transport, bool retrigger, float rate,
                             float amplitude, float deform, float angle,
                             const Times& times) noexcept
{
    auto& curve = slot.curve;
    if (retrigger)
        curve.attack(0.f, times.delay, storage.modulatorShape);
    using Trigger = ModulatorStorage::TriggerMode;
    const Trigger mode = storage.triggerMode;
    const auto& cs = storage.curveLfoStorage;
    if (mode == Trigger::OneShot && !cs.useenv && curve.cycleCounter >= 1.0)
    {
        slot.output = 0.f;
        return;
    }
    const auto stage = curve.envelope.stage;
    const bool gate = mode == Trigger::Release   ? true
                      : mode == Trigger::OneShot ? (stage == modulators::CurveLFO::e_delay ||
                                                    stage == modulators::CurveLFO::e_attack)
                                                 : gated;
    curve.processWithTimes<atKnownScale>(transport, &storage, rate, deform, angle, times, cs.useenv,
                                         cs.unipolar, gate);
    slot.output = amplitude * curve.output;
}

[[gnu::always_inline]] inline bool
ModulatorSlots::processKeptCurveSlot(int i, const ModulatorStorage& storage, bool gated) noexcept
{
    // A synced curve reads the transport, and its step the tempo.
    if (storage.temposync)
        return false;
    const auto& c = storage.curveLfoStorage;
    // The envelope's times are read from the settings only by a block that steps it. Unsynced
    // at the sample rate its last block ran at, the generator's step waits only on the rate.
    processCurve<true>(slots[i], storage, gated, nullptr, false, storage.rate, storage.amplitude,
                       c.deform, c.angle, c);
    return true;
}

template <typename Owner> struct HasModulators : ModulatorSlots
{
    static constexpr int envelopeCount{5};
    static constexpr int phasorCount{modulators::Phasors::count};
    static constexpr int followerCount{2};
    static constexpr int randomCount{MiscSourceStorage::randomCount};

    using Envelope16 = modulators::AdsrEnvelope<16>;
    using Envelope32 = modulators::AdsrEnvelope<32>;

    explicit HasModulators(const SampleRateSupport& rateOwner) noexcept
        : envelopes(makeGroupEnvelopes<16>(rateOwner))
    {
    }

    /// Five envelopes of one block size bound to the owner's rate.
    template <int N>
    static std::array<modulators::AdsrEnvelope<N>, envelopeCount>
    makeGroupEnvelopes(const SampleRateSupport& rateOwner) noexcept
    {
        const auto* p = &rateOwner;
        return {modulators::AdsrEnvelope<N>(p), modulators::AdsrEnvelope<N>(p),
                modulators::AdsrEnvelope<N>(p), modulators::AdsrEnvelope<N>(p),
                modulators::AdsrEnvelope<N>(p)};
    }

    std::array<Envelope16, envelopeCount> envelopes;
    modulators::Phasors phasors{};
    std::array<modulators::EnvelopeFollower, followerCount> followers{};
    std::array<float, randomCount> randomValues{};
};
} // namespace klvn::modulation::shared
