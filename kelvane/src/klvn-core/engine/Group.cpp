#include "engine/Group.h"

#include <algorithm>

#include "engine/Part.h"
#include "engine/Patch.h"

namespace klvn::engine
{
namespace
{
constexpr bool overlaps(int64_t position, int64_t size, int64_t first, int64_t last) noexcept
{
    return position <= last && position + size - 1 >= first;
}
} // namespace

Group::Group()
{
    name = id.toString();
}

Group::~Group()
{
    for (auto& zone : zones)
        zone.reset();
}

Engine* Group::getEngine() const noexcept
{
    if (!parentPart || !parentPart->parentPatch)
        return nullptr;
    return parentPart->parentPatch->parentEngine;
}

std::size_t Group::addZone(std::unique_ptr<Zone> zone)
{
    return addZone(std::move(zone), zones.size());
}

std::size_t Group::addZone(std::unique_ptr<Zone> zone, std::size_t index)
{
    zone->parentGroup = this;
    zone->engine = getEngine();
    zone->setSampleRate(sampleRate, sampleRateInv);
    const auto at = std::min(index, zones.size());
    zones.insert(zones.begin() + static_cast<std::ptrdiff_t>(at), std::move(zone));
    // The note search's range index and the active-zone list keep room for every zone the
    // group has room for, so that neither grows while the zones render.
    reserveZones(zones.capacity());
    if (activeZones.size() < zones.size())
        activeZones.resize(zones.size(), nullptr);
    return zones.size();
}

void Group::reserveZones(std::size_t count)
{
    zones.reserve(count);
    zoneRangeIndex.entries.reserve(count);
    activeZones.reserve(count);
}

void Group::onSampleRateChanged()
{
    // The engine-dependent modulation set-up joins here with group processing.
    for (auto& zone : zones)
        if (zone)
            zone->setSampleRate(sampleRate, sampleRateInv);
    oversampledRate = 2.0 * sampleRate;
    oversampledRateInv = 0.5 * sampleRateInv;
}

void Group::initializeModulator(int32_t) noexcept
{
    ++modulatorInitializations;
}

void Group::rebuildModulation() noexcept
{
    ++modulationRebuilds;
}

void Group::onOutputInfoChanged(Group& group, int64_t position, int64_t size) noexcept
{
    // Poly limit flag and count, play mode and note priority decide how the voice manager
    // treats the group's notes; the MIDI channel feeds an object of the group's own.
    if (overlaps(position, size, 27, 31) || overlaps(position, size, 48, 51) ||
        overlaps(position, size, 56, 63))
        ++group.voiceSettingRefreshes;
    if (overlaps(position, size, 40, 41))
        ++group.channelObjectRefreshes;
}
} // namespace klvn::engine
