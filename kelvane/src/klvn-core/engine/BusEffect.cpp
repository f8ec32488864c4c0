#include "engine/BusEffect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "engine/Bus.h"
#include "engine/BusEffectTypes.h"
#include "utils/Logging.h"

namespace klvn::engine
{
namespace
{
std::array<std::atomic<BusEffectFactory>, numBusEffectTypes> factories{};

bool hasFactorySlot(AvailableBusEffects type) noexcept
{
    const auto t = static_cast<int32_t>(type);
    return t > 0 && t < numBusEffectTypes;
}
} // namespace

void registerBusEffectFactory(AvailableBusEffects type, BusEffectFactory factory) noexcept
{
    if (hasFactorySlot(type))
        factories[static_cast<std::size_t>(type)].store(factory, std::memory_order_release);
}

std::unique_ptr<BusEffect> createBusEffect(AvailableBusEffects type, Engine* engine,
                                           BusEffectStorage& storage)
{
    if (!hasFactorySlot(type))
    {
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
    for (int i = 0; i < blockSize; ++i)
        check += left[i] * 0.f + right[i] * 0.f; // 0 unless a sample is inf or NaN
    if (check == 0.f)
        return;
    std::fill(left, left + blockSize, 0.f);
    std::fill(right, right + blockSize, 0.f);
    effect.initialize(false);
}

std::string_view BusEffect::displayNameOf(AvailableBusEffects type) noexcept
{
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
        throw BusEffectAllocationError(type);
    }
    if (effect)
    {
        effect->sampleRate = sampleRate;
        effect->sampleRateInv = sampleRateInv;
    }
    return effect;
}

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
        catch (const BusEffectAllocationError& e)
        {
            // The stored settings stay, so saving again keeps them; the slot runs nothing.
            KLVN_LOG_WARNING(e.what());
        }
        auto old = std::exchange(effects[slot], std::move(fresh));
        old.reset();
        if (effects[slot])
        {
            // The values just read stay; only the running state starts afresh.
            effects[slot]->initialize(false);
            built |= 1u << slot;
        }
    }
    return built;
}
} // namespace klvn::engine
