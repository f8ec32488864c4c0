#include "engine/BusEffect.h"

#include <array>
#include <atomic>
#include <utility>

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
    const auto factory = factories[static_cast<std::size_t>(type)].load(std::memory_order_acquire);
    if (!factory)
        return nullptr;
    return factory(engine, &storage);
}
std::unique_ptr<BusEffect> BusEffectSlots::build(Engine* engine, AvailableBusEffects type,
                                                 BusEffectStorage& storage) const
{
    auto effect = createBusEffect(type, engine, storage);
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
        auto fresh = build(engine, storages[slot].type, storages[slot]);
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
