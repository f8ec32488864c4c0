/*
 * Turns an opcode list into an effect by looking its type up among registered makers. A maker
 * receives the whole list and reads its own settings from it. When no maker yields an effect,
 * makeEffect falls back to Nothing, which keeps the chain passing audio.
 */
#include "tamsel/effects/EffectFactory.h"

#include "tamsel/effects/StandardEffects.h"
#include "tamsel/parser/Opcode.h"
#include "tamsel/utility/LogLine.h"

#include <algorithm>

namespace sfz
{
namespace fx
{
void Nothing::process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames)
{
    const std::size_t channels = std::min(inputs.getNumChannels(), outputs.getNumChannels());
    for (std::size_t c = 0; c < channels; ++c)
    {
        const auto in = inputs.getSpan(c);
        const auto out = outputs.getSpan(c);
        const std::size_t count = std::min<std::size_t>({frames, in.size(), out.size()});
        // In a bus chain the later effects get the same buffer as input and output, and then the
        // samples are already in place.
        if (in.data() != out.data())
            std::copy_n(in.data(), count, out.data());
    }
}
} // namespace fx

void EffectFactory::registerStandardEffectTypes()
{
    registerEffectType("gain", &fx::Gain::makeInstance);
    registerEffectType("filter", &fx::FilterEffect::makeInstance);
    registerEffectType("eq", &fx::EqEffect::makeInstance);
}

void EffectFactory::registerEffectType(std::string name, Maker maker)
{
    for (Entry& entry : entries_)
    {
        if (entry.name == name)
        {
            // Replacing in place keeps names unique, so the lookup in makeEffect can stop at its
            // first match.
            entry.maker = std::move(maker);
            return;
        }
    }
    entries_.push_back({std::move(name), std::move(maker)});
}

std::unique_ptr<Effect> EffectFactory::makeEffect(std::span<const Opcode> members) const
{
    const Opcode* type = nullptr;
    for (const Opcode& opcode : members)
    {
        std::string name = opcode.name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // There is no break, so the last type opcode wins. Its name is matched without case, but
        // its value is compared exactly: "Gain" does not find "gain".
        if (name == "type")
            type = &opcode;
    }
    if (type == nullptr)
    {
        LogLine(logging::Level::warning) << "The effect does not specify a type\n";
        return std::make_unique<fx::Nothing>();
    }
    for (const Entry& entry : entries_)
    {
        if (entry.name == type->value)
        {
            // An empty maker is not called, since that would throw; like a maker that returns
            // null, it ends in the warning and the pass-through below.
            if (auto effect = entry.maker ? entry.maker(members) : nullptr)
                return effect;
            break;
        }
    }
    LogLine(logging::Level::warning) << "Unsupported effect type: " << type->value << '\n';
    return std::make_unique<fx::Nothing>();
}
} // namespace sfz
