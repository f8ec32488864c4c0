/*
 * klvn::engine::Bus: one mixer bus of the patch (the main bus, a part bus or an aux bus).
 *
 * Sources of a block add into `output` (or, when they run at twice the rate, into
 * `oversampledInput`), clearing `inputSilent` when they wrote live signal. `process` then runs
 * the bus for the block: the double-rate input decimated and added, the four effect slots in
 * order, pan, level, mute and solo, and the peak meter; a bus with sends keeps the three taps its
 * sends read. A bus whose input stayed silent for longer than its effects and upstream sources
 * ring on, and whose meters fell below 1e-10, sleeps: it skips the whole step until a source
 * writes live signal again.
 *
 * Addresses: 0 the main bus, 1..16 the part buses of parts 0..15, 17..20 aux buses 1..4; -1
 * names an output's default destination and -2 a bus built without one.
 *
 * Threads: `process` runs on the audio thread and neither allocates nor locks. Effects are built
 * and deleted (`setBusEffectType`, `initializeAfterUnstream`, `resetBus`) on the serialization
 * thread while audio is stopped; while it runs, `prepareBusEffect` (serial side) and
 * `installBusEffect` (audio half, swaps pointers only) change a slot's type without allocating
 * on the audio thread. The sample rate changes while audio is not processing.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <nxa/basic_blocks/dsp/HalfbandFilter.h>

#include "engine/BlockMix.h"
#include "engine/BlockSize.h"
#include "json_records/BusEffectStorage.h"
#include "json_records/BusSendStorage.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"

namespace klvn::engine
{
class BusEffect;
struct BusEffectSlots;
class Engine;

struct Bus : MoveableOnly<Bus>, SampleRateSupport
{
    static constexpr std::int16_t noAddress{-2};
    static constexpr std::int16_t defaultAddress{-1};
    static constexpr int numSends{numBusSends};
    static constexpr int numEffectSlots{4};
    /// Below this a silent input counts as silence, and meters as having decayed.
    static constexpr float silenceThreshold{1e-10f};

    /// The part of a bus the editor edits (json_records/BusSendStorage.h).
    using BusSendStorage = ::klvn::engine::BusSendStorage;

    /// Everything at rest: no effects, default storages, meters and falloff 0, the decimator
    /// loaded and cleared.
    explicit Bus(std::int16_t busAddress = noAddress);
    ~Bus();
    Bus(Bus&& other) noexcept;
    Bus& operator=(Bus&& other) noexcept;

    /// Default send and slot storages (so `supportsSends` becomes false) and no effects, slot 3
    /// deleted first. Address, audio, meters and `soloMuted` stay.
    void resetBus();

    /// The block step, on the audio thread. Returns false when the bus slept this block (its
    /// buffers, taps and meters were left as they were). `zeros`: `output` is known to hold only
    /// the zeros of the block's clear, so that a block that would only carry them through while
    /// its meters fall skips the passes over it (`zerosCarried`, and `output` stays cleared).
    bool process(bool zeros = false) noexcept;

    /// Hands the new rate to each present effect, slot 0 first.
    void onSampleRateChanged() override;

    /// Builds an effect of `type` over slot `slot`'s storage (which takes the type), replaces
    /// and deletes the slot's old effect, and initialises the new one with its defaults. Type
    /// none, or a type that builds nothing, leaves the slot empty. A slot outside 0..3 is
    /// ignored.
    void setBusEffectType(Engine* engine, int slot, AvailableBusEffects type);

    /// The same change split for a running audio thread, so that it allocates and frees nothing
    /// there. Serialization thread: builds the effect of `type` over `staged` (start from a copy
    /// of the slot's storage; it takes the type and, with `takeDefaults`, the effect's defaults;
    /// without, the staged values stay) at the bus's rate; null for a type that builds nothing.
    std::unique_ptr<BusEffect> prepareBusEffect(Engine* engine, AvailableBusEffects type,
                                                BusEffectStorage& staged,
                                                bool takeDefaults = true) const;
    /// Audio half: copies `staged` into slot `slot`, binds `effect` (null empties the slot) to
    /// it and returns the effect it replaced, for the serial half to delete. A slot outside
    /// 0..3 changes nothing and hands `effect` back.
    std::unique_ptr<BusEffect> installBusEffect(int slot, std::unique_ptr<BusEffect> effect,
                                                const BusEffectStorage& staged) noexcept;

    /// After the storages were read: builds each slot's stored type afresh, keeping the stored
    /// parameter values. Returns the slots that now hold an effect, bit n for slot n, so the
    /// caller can describe them to the editor.
    unsigned initializeAfterUnstream(Engine* engine);

    /// A resting bus that nothing wrote into and nothing handed a tail since its last step: its
    /// clear and its step would leave every field as it is, so the bus set skips both.
    bool restsUnchanged() const noexcept
    {
        return resting && outputCleared && inputSilent && upstreamTail == 0;
    }

    /// Clears the decimator's running state (not its coefficients).
    void clearDecimatorState() noexcept;

    /// Clears the block audio and the double-rate input, marks the input silent and forgets the
    /// tails gathered so far: the state a block starts from.
    void clearForBlock() noexcept;
    /// The same, leaving `output` alone while `outputCleared` says it still holds the zeros of
    /// the last clear. For the bus set, whose sources and sends mark what they write into; run
    /// on every bus in every block, so it is defined here to be inlined.
    void clearWrittenForBlock() noexcept
    {
        if (!outputCleared)
            block_mix::clear(output);
        outputCleared = true;
        // Only a source at double rate writes there, and it raises the flag.
        if (hasOversampledInput)
            std::memset(oversampledInput, 0, sizeof(oversampledInput));
        hasOversampledInput = false;
        inputSilent = true;
        tailSamples = 0;
        upstreamTail = 0;
    }

    /// The editor's label of a bus address: "Main", "Bus 7", "Aux 3", "Error" for -2 and
    /// `defaultLabel` for -1 (upper case: "MAIN", "BUS 7", "AUX3", "ERR").
    static std::string busNameFor(std::int16_t address, std::string_view defaultLabel,
                                  bool upperCase);

    std::int16_t address{noAddress};
    /// Left and right of the current block: the bus input while mixing, its output afterwards.
    alignas(16) float output[2][blockSize]{};
    /// Input rendered at twice the rate, decimated into `output` by `process`.
    alignas(16) float oversampledInput[2][2 * blockSize]{};
    /// What the sends read; kept only while the bus has sends.
    alignas(16) float preFxTap[2][blockSize]{};
    alignas(16) float postFxTap[2][blockSize]{};
    alignas(16) float postVcaTap[2][blockSize]{};

    // What every block asks of a bus, running or asleep, in two lines: the sleep test and the
    // clears read the effects, the tails and the meter (the first line) and the flags (the
    // second), and a sleeping bus's block touches nothing else of it.
    /// The running effect of each slot, null for an empty one.
    alignas(64) std::array<std::unique_ptr<BusEffect>, numEffectSlots> busEffects{};
    /// Samples the bus's own effects still ring on, gathered during the block.
    std::uint64_t tailSamples{0};
    /// Samples the buses feeding this one still ring on, gathered during the block.
    std::uint64_t upstreamTail{0};
    /// Samples of silent output since the input last carried signal.
    std::uint64_t silentSamples{0};
    /// Peak meter, left and right: each block the larger of the block's peak and the old level
    /// times `vuFalloff`, at most 2.
    float vuLevel[2]{0.f, 0.f};
    /// `output` holds the zeros of the last clear: nothing was added into it and the bus has
    /// not run since. The bus set's sources and sends lower it when they write; a block that
    /// runs lowers it too. Lets a sleeping bus skip clearing its block again and skip mixing
    /// its silent block onward.
    bool outputCleared{false};
    /// The last block that ran carried only the zeros of its clear (see `process`).
    bool zerosCarried{false};
    /// No source wrote live signal into the bus this block.
    bool inputSilent{false};
    bool hasOversampledInput{false};
    bool hadOversampledInput{false}; // the previous block's `hasOversampledInput`
    /// Silenced because some other bus is soloed.
    bool soloMuted{false};
    /// The last block's step slept with no effect in any slot and left the fields a block's
    /// clear leaves (output cleared, no double-rate input, no upstream tail). Lowered when a
    /// slot changes and when the bus runs.
    bool resting{false};
    /// Per-block decay of the meter; 0 until the plug-in is activated.
    float vuFalloff{0.f};

    nxa::basic_blocks::dsp::HalfbandFilter decimator;

    BusSendStorage busSendStorage;
    /// The four effect slots, run in slot order; a new slot is empty and switched on.
    std::array<BusEffectStorage, numEffectSlots> busEffectStorage{};

  private:
    /// The block's zeros would leave the step as zeros, and nothing but the meters and the
    /// silence count would move.
    bool carriesZerosUnchanged() const noexcept;

    /// The slots and storages as one row, at this owner's rate.
    BusEffectSlots effectSlots() noexcept;
    void deleteEffects() noexcept;
    void rebindEffects() noexcept;
};
} // namespace klvn::engine
