#include "engine/BusEffect.h"

#include <array>
#include <atomic>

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
} // namespace klvn::engine
