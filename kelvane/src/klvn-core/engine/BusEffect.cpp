/*
 * Creates bus effects by type, guards their output and swaps them in and out of a row of slots.
 * `build` is the common path: it asks `createBusEffect` for the effect, turns a lack of memory
 * into `BusEffectAllocationError` and sets the rates, after which the caller initialises.
 * `setType` does everything in one go, while `prepare` and `install` split the work so that the
 * second half only copies and swaps. `rebuildAll` goes on past an effect that finds no memory and
 * notes it in the load report open on its thread, which gathers such refusals into one message.
 */
#include "engine/BusEffect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "engine/Bus.h"
#include "engine/BusEffectTypes.h"
#include "engine/Engine.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"

namespace klvn::engine
{
namespace
{
// Indexed by type number. A null entry means that nothing was registered, and the built-in factory
// is used; entry 0 stays null because type none has no factory slot.
std::array<std::atomic<BusEffectFactory>, numBusEffectTypes> factories{};

bool hasFactorySlot(AvailableBusEffects type) noexcept
{
    const auto t = static_cast<int32_t>(type);
    return t > 0 && t < numBusEffectTypes;
}
} // namespace

void registerBusEffectFactory(AvailableBusEffects type, BusEffectFactory factory) noexcept
{
    // The release store pairs with the acquire load in `createBusEffect`, so a thread that sees
    // the factory also sees what was written before its registration. A type outside the table is
    // ignored.
    if (hasFactorySlot(type))
        factories[static_cast<std::size_t>(type)].store(factory, std::memory_order_release);
}

std::unique_ptr<BusEffect> createBusEffect(AvailableBusEffects type, Engine* engine,
                                           BusEffectStorage& storage)
{
    if (!hasFactorySlot(type))
    {
        // A number outside the table is rewritten to none in the storage, whereas a known type for
        // which no factory exists keeps its number and merely yields null.
        storage.type = AvailableBusEffects::none;
        return nullptr;
    }
    storage.type = type;
    auto factory = factories[static_cast<std::size_t>(type)].load(std::memory_order_acquire);
    if (!factory)
        factory = builtInBusEffectFactory(type);
    if (!factory)
        return nullptr;
    return factory(engine, &storage);
}

void processBusEffectGuarded(BusEffect& effect, float* left, float* right) noexcept
{
    effect.process(left, right);
    float check = 0.f;
    // Any finite sample times 0 is 0, while inf or NaN gives NaN, which survives the sum and fails
    // the comparison below. One test thus covers all 32 samples; it relies on the compiler keeping
    // IEEE rules for NaN.
    for (int i = 0; i < blockSize; ++i)
        check += left[i] * 0.f + right[i] * 0.f; // 0 unless a sample is inf or NaN
    if (check == 0.f)
        return;
    std::fill(left, left + blockSize, 0.f);
    std::fill(right, right + blockSize, 0.f);
    // The bad value may sit in the effect's own running state and would come back in the next
    // block, so that state is started afresh while the parameters stay.
    effect.initialize(false);
}

std::string_view BusEffect::displayNameOf(AvailableBusEffects type) noexcept
{
    // The position of a name is its type number, so the order here has to follow the enumeration.
    // Numbers outside the table read "None".
    static constexpr std::array<std::string_view, numBusEffectTypes> names{
        "None",        "Reverb 1", "Reverb 2",       "Flanger",      "Phaser", "Dual Delay",
        "Treemonster", "Nimbus",   "Rotary Speaker", "Floaty Delay", "Bonsai"};
    const auto t = static_cast<int32_t>(type);
    return t >= 0 && t < numBusEffectTypes ? names[static_cast<std::size_t>(t)] : names[0];
}

BusEffectAllocationError::BusEffectAllocationError(AvailableBusEffects type)
    : std::runtime_error(fmt::format("There is not enough memory for a {} effect; the slot was "
                                     "left as it was.",
                                     BusEffect::displayNameOf(type)))
{
}
namespace
{
// The innermost report open on this thread. Being per thread, it keeps loads on different threads
// from mixing their counts.
thread_local BusEffectLoadReport* openLoadReport{nullptr};

void reportRefusals(Engine* engine, int refused,
                    const std::array<int, numBusEffectTypes>& ofType) noexcept
{
    // Building the text allocates, and this runs when memory has just run out; an exception
    // leaving a noexcept function would end the program.
    try
    {
        std::string message;
        if (refused == 1)
        {
            // With a single refusal exactly one entry is 1 and the rest are 0, so the search
            // always finds its type.
            const auto type = static_cast<AvailableBusEffects>(
                std::find(ofType.begin(), ofType.end(), 1) - ofType.begin());
            message = fmt::format("There is not enough memory for a {} effect; its slot keeps its "
                                  "settings but plays nothing.",
                                  BusEffect::displayNameOf(type));
        }
        else
        {
            // Two refused Reverb 1 and one Nimbus read "2 Reverb 1, 1 Nimbus".
            std::string types;
            for (std::size_t t = 0; t < ofType.size(); ++t)
                if (ofType[t] > 0)
                    types +=
                        fmt::format("{}{} {}", types.empty() ? "" : ", ", ofType[t],
                                    BusEffect::displayNameOf(static_cast<AvailableBusEffects>(t)));
            message = fmt::format("There is not enough memory for {} of the effects loaded ({}); "
                                  "their slots keep their settings but play nothing.",
                                  refused, types);
        }
        if (engine && engine->messageController)
            engine->messageController->reportErrorToClient("Out of Memory", message);
        else
            KLVN_LOG_WARNING(message);
    }
    catch (...)
    {
        // Memory is short already; the slots stay as they are, unreported.
    }
}
} // namespace

BusEffectLoadReport::BusEffectLoadReport(Engine& owner) noexcept
    : engine(owner), outer(openLoadReport)
{
    // Reports nest like a stack: each remembers the one it covers and puts it back when destroyed,
    // so they have to end in the reverse order of their creation.
    openLoadReport = this;
}

BusEffectLoadReport::~BusEffectLoadReport()
{
    openLoadReport = outer;
    if (refused == 0)
        return;
    // An inner report passes its counts outwards, so a load made of nested loads ends in one
    // message from the outermost.
    if (outer)
    {
        outer->refused += refused;
        for (std::size_t t = 0; t < refusedOfType.size(); ++t)
            outer->refusedOfType[t] += refusedOfType[t];
        return;
    }
    reportRefusals(&engine, refused, refusedOfType);
}

void BusEffectLoadReport::noteRefused(Engine* engine, AvailableBusEffects type) noexcept
{
    // Clamped because it becomes an array index, and a stored type may lie outside 0..10.
    const auto t =
        static_cast<std::size_t>(std::clamp(static_cast<int>(type), 0, numBusEffectTypes - 1));
    if (auto* open = openLoadReport)
    {
        ++open->refused;
        ++open->refusedOfType[t];
        return;
    }
    // With no report open there is nothing to gather into, so the refusal is reported at once as a
    // count of one.
    std::array<int, numBusEffectTypes> one{};
    one[t] = 1;
    reportRefusals(engine, 1, one);
}

std::unique_ptr<BusEffect> BusEffectSlots::build(Engine* engine, AvailableBusEffects type,
                                                 BusEffectStorage& storage) const
{
    std::unique_ptr<BusEffect> effect;
    try
    {
        effect = createBusEffect(type, engine, storage);
    }
    catch (const std::bad_alloc&)
    {
        // Only a lack of memory is translated; other exceptions from a factory pass through
        // unchanged.
        throw BusEffectAllocationError(type);
    }
    if (effect)
    {
        effect->sampleRate = sampleRate;
        effect->sampleRateInv = sampleRateInv;
    }
    return effect;
}

// The row refers to its owner's slots, so a const method can still change them. Allocation and
// deletion both happen on the calling thread, hence only while audio is stopped.
void BusEffectSlots::setType(Engine* engine, int slot, AvailableBusEffects type) const
{
    if (!inRange(slot))
        return;
    const auto s = static_cast<std::size_t>(slot);
    auto fresh = build(engine, type, storages[s]);
    auto old = std::exchange(effects[s], std::move(fresh));
    old.reset();
    if (effects[s])
        effects[s]->initialize(true);
}

std::unique_ptr<BusEffect> BusEffectSlots::prepare(Engine* engine, AvailableBusEffects type,
                                                   BusEffectStorage& staged,
                                                   bool takeDefaults) const
{
    auto effect = build(engine, type, staged);
    // Initialising here, against `staged`, leaves no setup for the audio half to do.
    if (effect)
        effect->initialize(takeDefaults);
    return effect;
}

std::unique_ptr<BusEffect> BusEffectSlots::install(int slot, std::unique_ptr<BusEffect> effect,
                                                   const BusEffectStorage& staged) const noexcept
{
    if (!inRange(slot))
        return effect;
    const auto s = static_cast<std::size_t>(slot);
    // The settings are copied before the effect is bound to them, since `staged` belongs to the
    // caller and need not outlive this call. The effect handed back is for deletion only: the
    // slot's storage now holds its successor's settings.
    storages[s] = staged;
    if (effect)
        effect->rebindStorage(&storages[s]);
    return std::exchange(effects[s], std::move(effect));
}

unsigned BusEffectSlots::rebuildAll(Engine* engine) const
{
    unsigned built{0};
    for (std::size_t slot = 0; slot < effects.size() && slot < storages.size(); ++slot)
    {
        std::unique_ptr<BusEffect> fresh;
        try
        {
            fresh = build(engine, storages[slot].type, storages[slot]);
        }
        catch (const BusEffectAllocationError&)
        {
            // The stored settings stay, so saving again keeps them; the slot runs nothing.
            BusEffectLoadReport::noteRefused(engine, storages[slot].type);
        }
        // The swap also happens when nothing was built, so an effect from before the load does not
        // play on over the new settings.
        auto old = std::exchange(effects[slot], std::move(fresh));
        old.reset();
        if (effects[slot])
        {
            // The values just read stay; only the running state starts afresh.
            effects[slot]->initialize(false);
            // Effects in slots 0 and 2 give 1 + 4 = 5.
            built |= 1u << slot;
        }
    }
    return built;
}
} // namespace klvn::engine
