#include "tamsel/effects/EffectBus.h"

#include <utility>

namespace sfz
{
EffectBus::EffectBus() : inputs(2, initialFrames), outputs(2, initialFrames) {}

EffectBus::~EffectBus()
{
    outputs = EngineAudioBuffer();
    inputs = EngineAudioBuffer();
    for (auto& effect : effects)
        effect.reset();
}

void EffectBus::addEffect(std::unique_ptr<Effect> effect)
{
    effects.push_back(std::move(effect));
}
} // namespace sfz
