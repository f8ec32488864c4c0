// The part's four effect slots: building an effect for a slot, the split of that change for a
// running audio thread, and rebuilding every slot after the part was read.
#include <utility>

#include "engine/BusEffect.h"
#include "engine/Part.h"

namespace klvn::engine
{
BusEffectSlots Part::effectSlots() noexcept
{
    return {partEffects, partEffectStorage, sampleRate, sampleRateInv};
}

void Part::setBusEffectType(Engine* engine, int slot, AvailableBusEffects type)
{
    effectSlots().setType(engine, slot, type);
}

std::unique_ptr<BusEffect> Part::preparePartEffect(Engine* engine, AvailableBusEffects type,
                                                   BusEffectStorage& staged,
                                                   bool takeDefaults) const
{
    return BusEffectSlots{{}, {}, sampleRate, sampleRateInv}.prepare(engine, type, staged,
                                                                     takeDefaults);
}

std::unique_ptr<BusEffect> Part::installPartEffect(int slot, std::unique_ptr<BusEffect> effect,
                                                   const BusEffectStorage& staged) noexcept
{
    return effectSlots().install(slot, std::move(effect), staged);
}

unsigned Part::initializeAfterUnstream(Engine* engine)
{
    const auto built = effectSlots().rebuildAll(engine);
    clearChannelAnswers();
    updateKeyswitchState();
    resetRoundRobinState();
    return built;
}
} // namespace klvn::engine
