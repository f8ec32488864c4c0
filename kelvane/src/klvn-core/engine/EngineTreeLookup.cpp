// Lookups in the engine's part, group and zone tree, and the variant and part-configuration
// operations that are not built yet.
#include "engine/Engine.h"

#include "engine/OperationCallText.h"

namespace klvn::engine
{
Group* Engine::groupAt(std::int32_t part, std::int32_t group) noexcept
{
    if (part < 0 || part >= numParts || group < 0)
        return nullptr;
    auto& groups = parts[static_cast<std::size_t>(part)].groups;
    if (static_cast<std::size_t>(group) >= groups.size())
        return nullptr;
    return groups[static_cast<std::size_t>(group)].get();
}

const Group* Engine::groupAt(std::int32_t part, std::int32_t group) const noexcept
{
    return const_cast<Engine*>(this)->groupAt(part, group);
}

Zone* Engine::zoneAt(std::int32_t part, std::int32_t group, std::int32_t zone) noexcept
{
    auto* g = groupAt(part, group);
    if (!g || zone < 0 || static_cast<std::size_t>(zone) >= g->zones.size())
        return nullptr;
    return g->zones[static_cast<std::size_t>(zone)].get();
}

const Zone* Engine::zoneAt(std::int32_t part, std::int32_t group, std::int32_t zone) const noexcept
{
    return const_cast<Engine*>(this)->zoneAt(part, group, zone);
}

void Engine::copyVariant(std::int32_t variant)
{
    detail::unavailableAs("Copying a variant", "klvn::engine::Engine::copyVariant", variant);
}

void Engine::pasteVariant(std::int32_t variant)
{
    detail::unavailableAs("Pasting a variant", "klvn::engine::Engine::pasteVariant", variant);
}

void Engine::onPartConfigurationUpdated()
{
    throw NotYetAvailable("Applying the part configuration");
}
} // namespace klvn::engine
