// Lookups in the engine's part, group and zone tree, and the part-configuration update.
#include "engine/Engine.h"

#include "engine/OperationCallText.h"
#include "sample/SampleManager.h"
#include "engine/EngineVoices.h"
#include "engine/Patch.h"

#include <algorithm>
#include <cstdint>

namespace klvn::engine
{
Group* Engine::groupAt(std::int32_t part, std::int32_t group) noexcept
{
    if (part < 0 || part >= numParts || group < 0)
        return nullptr;
    auto& groups = patch->parts[static_cast<std::size_t>(part)]->groups;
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

bool Engine::isValidGroupAddress(const ZoneAddress& address) const noexcept
{
    // A negative part reads as a large unsigned number and fails with every other bad part.
    if (static_cast<std::uint32_t>(address.part) > 15u || !patch)
        return false;
    const auto& part = patch->parts[static_cast<std::size_t>(address.part)];
    return part && address.group >= 0 &&
           static_cast<std::size_t>(address.group) < part->groups.size();
}

bool Engine::isValidZoneAddress(const ZoneAddress& address) const noexcept
{
    if (!isValidGroupAddress(address))
        return false;
    const auto& group = patch->parts[static_cast<std::size_t>(address.part)]
                            ->groups[static_cast<std::size_t>(address.group)];
    return group && address.zone >= 0 &&
           static_cast<std::size_t>(address.zone) < group->zones.size();
}

void Engine::onPartConfigurationUpdated()
{
    bool anySolo{false};
    for (auto& part : patch->parts)
    {
        auto& c = part->configuration;
        anySolo = anySolo || c.solo;
        c.mutedBySolo = false;
        const auto key = reinterpret_cast<std::uintptr_t>(part.get());
        playback->manager.guaranteePolyphonyGroup(key);
        const auto limit =
            std::clamp<std::int32_t>(c.polyphonyLimit, 1, static_cast<std::int32_t>(maxVoices));
        playback->manager.setPolyphonyGroupVoiceLimit(key, limit);
        // A lowered limit ends the voices above it at once, in the part's stealing order. A
        // part without a limit of its own (0) ends nothing: its groups leave its chain below.
        if (const auto* info = playback->manager.polyphonyGroupInfo(key);
            c.polyphonyLimit != 0 && info && info->used > limit)
            playback->manager.endVoicesInGroup(key, info->used - limit);
        for (auto& g : part->groups)
            if (g)
                g->registerPolyphonyGroup(*this);
    }
    playback->manager.midiMode = runtimeConfig.omniFlavor == MPE ? 1 : 0;
    if (anySolo)
        for (auto& part : patch->parts)
            part->configuration.mutedBySolo = !part->configuration.solo;
}

void Engine::clearAllParts(bool purge)
{
    if (services.makeSelectionManager)
        selectionManager = services.makeSelectionManager();
    for (auto& part : patch->parts)
    {
        if (!part)
            continue;
        for (auto& group : part->groups)
        {
            if (!group)
                continue;
            while (!group->zones.empty())
            {
                // Nothing may keep pointing at a zone once it is gone: its voices end now and it
                // leaves the group's playing zones first.
                auto zone = std::move(group->zones.back());
                group->zones.pop_back();
                if (!zone)
                    continue;
                zone->terminateAllVoices();
                group->removeActiveZone(zone.get());
                group->removeInactiveZones();
                zone.reset();
            }
        }
        while (!part->groups.empty())
            part->groups.pop_back();
        // No group is left to count itself out, so the part stops sounding here.
        part->activeGroupCount = 0;
        part->activeGroups.fill(0);
        part->activeGroupsAny = false;
    }
    markTreeChanged();
    if (purge && sampleManager)
        sampleManager->purgeUnreferencedSamples();
}
} // namespace klvn::engine
