// The part's four effect slots: building an effect for a slot, the split of that change for a
// running audio thread, and rebuilding every slot after the part was read.
#include <utility>

#include "engine/BusEffect.h"
#include "engine/Part.h"

namespace klvn::engine
{
void Part::setBusEffectType(Engine* engine, int slot, AvailableBusEffects type)
{
    if (slot < 0 || slot >= numPartEffects)
        return;
    const auto s = static_cast<std::size_t>(slot);
    auto fresh = createBusEffect(type, engine, partEffectStorage[s]);
    if (fresh)
    {
        fresh->sampleRate = sampleRate;
        fresh->sampleRateInv = sampleRateInv;
    }
    auto old = std::exchange(partEffects[s], std::move(fresh));
    old.reset();
    if (partEffects[s])
        partEffects[s]->initialize(true);
}

std::unique_ptr<BusEffect> Part::preparePartEffect(Engine* engine, AvailableBusEffects type,
                                                   BusEffectStorage& staged) const
{
    auto effect = createBusEffect(type, engine, staged);
    if (!effect)
        return nullptr;
    effect->sampleRate = sampleRate;
    effect->sampleRateInv = sampleRateInv;
    effect->initialize(true);
    return effect;
}

std::unique_ptr<BusEffect> Part::installPartEffect(int slot, std::unique_ptr<BusEffect> effect,
                                                   const BusEffectStorage& staged) noexcept
{
    if (slot < 0 || slot >= numPartEffects)
        return effect;
    const auto s = static_cast<std::size_t>(slot);
    partEffectStorage[s] = staged;
    if (effect)
        effect->rebindStorage(&partEffectStorage[s]);
    return std::exchange(partEffects[s], std::move(effect));
}

unsigned Part::initializeAfterUnstream(Engine* engine)
{
    unsigned built{0};
    for (std::size_t slot = 0; slot < partEffects.size(); ++slot)
    {
        auto& storage = partEffectStorage[slot];
        auto fresh = createBusEffect(storage.type, engine, storage);
        if (fresh)
        {
            fresh->sampleRate = sampleRate;
            fresh->sampleRateInv = sampleRateInv;
        }
        auto old = std::exchange(partEffects[slot], std::move(fresh));
        old.reset();
        if (partEffects[slot])
        {
            // The values just read stay; only the running state starts afresh.
            partEffects[slot]->initialize(false);
            built |= 1u << slot;
        }
    }
    clearChannelAnswers();
    updateKeyswitchState();
    resetRoundRobinState();
    return built;
}
} // namespace klvn::engine
