/*
 * klvn::engine::BusEffect: the running effect of one part or bus effect slot, and
 * `createBusEffect`, the factory that builds one for a slot's storage.
 *
 * An effect is bound to its slot's `BusEffectStorage` and reads its parameters from there at
 * every block. The owner (a bus or a part) builds it with `createBusEffect`, initialises it, runs
 * it on 16-sample stereo blocks in place and asks it how long it rings on after its input went
 * silent; it hands down a new sample rate through `sampleRate` / `sampleRateInv` and
 * `onSampleRateChanged`.
 *
 * The shipped types come from `builtInBusEffectFactory` (engine/BusEffectTypes.h); a test may
 * put a builder of its own in front of a type with `registerBusEffectFactory`. A type without a
 * builder builds nothing, so its slot stays empty.
 *
 * Where the memory comes from: an effect holds its whole working memory (megabytes for the
 * reverbs and delays) in its own object. It is built, sized and cleared on the serialization
 * thread (`BusEffectSlots::prepare`); while audio runs, the audio half only swaps the slot's
 * pointer (`install`) and hands the replaced effect back to be deleted off the audio thread. An
 * effect that cannot be allocated raises `BusEffectAllocationError` and changes nothing.
 *
 * Threads: building and destroying allocate (serialization thread, or while audio is stopped);
 * `process`, `tailLength` run on the audio thread and must not allocate, lock or log. The
 * override table is written before engines run and read with atomic loads.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "json_records/BusEffectStorage.h"

namespace klvn::engine
{
class Engine;

class BusEffect
{
  public:
    /// Every effect tells its owner to keep running this many samples after its input stopped,
    /// unless it computes its own tail.
    static constexpr std::uint64_t defaultTailSamples{10};
    static constexpr int maxParams{static_cast<int>(BusEffectStorage::numParams)};

    BusEffect(Engine* owningEngine, BusEffectStorage* slotStorage) noexcept
        : engine(owningEngine), storage(slotStorage)
    {
    }
    BusEffect(const BusEffect&) = delete;
    BusEffect& operator=(const BusEffect&) = delete;
    virtual ~BusEffect() = default;

    /// With `resetParameters` every parameter of the storage takes the type's default, else the
    /// stored values stay; then the running state (delay lines, filters, phases) is cleared.
    virtual void initialize(bool resetParameters) = 0;
    /// One stereo block of 16 samples, in place.
    virtual void process(float* left, float* right) noexcept = 0;
    /// How many samples the effect still sounds after its input went silent.
    virtual std::uint64_t tailLength() const noexcept { return defaultTailSamples; }
    /// The description of parameter `index` (0 .. numParams() - 1).
    virtual nxa::basic_blocks::params::ParamMetaData paramAt(int index) const = 0;
    /// At most `maxParams`.
    virtual int numParams() const noexcept = 0;
    /// Called after `sampleRate` and `sampleRateInv` took a new rate.
    virtual void onSampleRateChanged() = 0;

    /// "None", "Reverb 1", ... "Bonsai": the name the editor's type menus show; "None" for a
    /// number outside the types.
    static std::string_view displayNameOf(AvailableBusEffects type) noexcept;

    /// The owner moved: the effect reads its settings from `slotStorage` from now on.
    void rebindStorage(BusEffectStorage* slotStorage) noexcept { storage = slotStorage; }

    Engine* engine{nullptr};            // null for effects built outside an engine
    BusEffectStorage* storage{nullptr}; // the slot the effect belongs to; never null
    double sampleRate{1.0};
    double sampleRateInv{1.0};
};

/// An effect of `type` could not be allocated; the text is the user's report.
struct BusEffectAllocationError : std::runtime_error
{
    explicit BusEffectAllocationError(AvailableBusEffects type);
};

/// While one is alive on a thread, the slots whose stored effect a load there cannot allocate
/// are gathered and the user is told once, when it ends ("Out of Memory", with how many and of
/// which types); without one, such a slot is reported as it is met. A state holding more large
/// effects than memory allows so loads whole, each refused slot keeping its settings and running
/// nothing. Serialization thread (or while audio is stopped).
class BusEffectLoadReport
{
  public:
    explicit BusEffectLoadReport(Engine& engine) noexcept;
    ~BusEffectLoadReport();
    BusEffectLoadReport(const BusEffectLoadReport&) = delete;
    BusEffectLoadReport& operator=(const BusEffectLoadReport&) = delete;

    /// A slot of `type` was left without its effect for want of memory.
    static void noteRefused(Engine* engine, AvailableBusEffects type) noexcept;

  private:
    Engine& engine;
    BusEffectLoadReport* outer;
    int refused{0};
    std::array<int, numBusEffectTypes> refusedOfType{};
};

/// Builds an effect of one type over a slot's storage; returns null when it cannot.
using BusEffectFactory = std::unique_ptr<BusEffect> (*)(Engine* engine, BusEffectStorage* storage);

/// Installs (or, with null, removes) the builder of `type`; ignored for none and for numbers
/// outside the types.
void registerBusEffectFactory(AvailableBusEffects type, BusEffectFactory factory) noexcept;

/// Runs one block of `effect` in place. An effect whose output went non-finite (a feedback loop
/// that runs away, say) has the block silenced and its state reset, so that nothing non-finite
/// reaches the mix or the host and the effect starts over.
void processBusEffectGuarded(BusEffect& effect, float* left, float* right) noexcept;

/// Writes `type` into `storage`, then returns the effect of that type bound to `storage`; null
/// for none, for a number outside the types and for a type without a builder.
std::unique_ptr<BusEffect> createBusEffect(AvailableBusEffects type, Engine* engine,
                                           BusEffectStorage& storage);
/// A row of effect slots over their storages, as a bus and a part hold them; every effect built
/// here runs at `sampleRate`. The functions behave alike for both owners (see `Bus`).
struct BusEffectSlots
{
    std::span<std::unique_ptr<BusEffect>> effects;
    std::span<BusEffectStorage> storages;
    double sampleRate{1.0};
    double sampleRateInv{1.0};

    /// Builds an effect of `type` over slot `slot`'s storage, deletes the slot's old effect and
    /// initialises the new one with its defaults; a slot out of range changes nothing.
    void setType(Engine* engine, int slot, AvailableBusEffects type) const;
    /// Serial half of a change while audio runs: the effect of `type` over `staged`, initialised
    /// with its defaults (`takeDefaults`) or with the staged values; null for a type that builds
    /// nothing. Throws `BusEffectAllocationError` when the effect cannot be allocated.
    std::unique_ptr<BusEffect> prepare(Engine* engine, AvailableBusEffects type,
                                       BusEffectStorage& staged, bool takeDefaults = true) const;
    /// Audio half: copies `staged` into the slot, binds `effect` to it and returns the effect
    /// it replaced; a slot out of range changes nothing and hands `effect` back.
    std::unique_ptr<BusEffect> install(int slot, std::unique_ptr<BusEffect> effect,
                                       const BusEffectStorage& staged) const noexcept;
    /// Builds each slot's stored type afresh, keeping the stored values; returns the slots that
    /// hold an effect, bit n for slot n. A slot whose effect cannot be allocated keeps its
    /// settings, runs nothing and is reported (`BusEffectLoadReport`).
    unsigned rebuildAll(Engine* engine) const;

  private:
    std::unique_ptr<BusEffect> build(Engine* engine, AvailableBusEffects type,
                                     BusEffectStorage& storage) const;
    bool inRange(int slot) const noexcept
    {
        return slot >= 0 && static_cast<std::size_t>(slot) < effects.size() &&
               static_cast<std::size_t>(slot) < storages.size();
    }
};
} // namespace klvn::engine
