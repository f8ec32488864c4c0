/*
 * Replaces live lists that are too small with larger ones built beforehand, and registers groups
 * from ready-made records. A room is sized for the list's final length, asked for space before the
 * new entries are linked, and holds the displaced storage afterwards. A group's record has to be
 * prepared before registerGroup looks it up by polyphony id.
 */
#include "engine/StructureRoom.h"

#include <algorithm>

#include "engine/Part.h"
#include "engine/Zone.h"
#include "engine/EngineVoices.h"

namespace klvn::engine
{
namespace
{
// Moves `live` into `spare` (which keeps its capacity) and swaps them, when `live` lacks room
// for `needed` entries and `spare` has it.
template <typename T>
void moveIntoSpare(std::vector<T>& live, std::vector<T>& spare, std::size_t needed) noexcept
{
    // With 10 entries, capacity 10 and 2 to add, needed is 12: a spare of 12 is swapped in, one of
    // 11 changes nothing.
    if (live.capacity() >= needed || spare.capacity() < needed)
        return;
    spare.clear();
    // The live size is below needed, so the spare never reallocates here.
    std::move(live.begin(), live.end(), std::back_inserter(spare));
    live.swap(spare);
}
} // namespace

ZoneListRoom::ZoneListRoom(std::size_t zoneCount)
{
    zones.reserve(zoneCount);
    activeZones.reserve(zoneCount);
    rangeEntries.reserve(zoneCount);
}

void ZoneListRoom::makeRoom(Group& group, std::size_t adding) noexcept
{
    const auto needed = group.zones.size() + adding;
    moveIntoSpare(group.zones, zones, needed);
    moveIntoSpare(group.activeZones, activeZones, needed);
    moveIntoSpare(group.zoneRangeIndex.entries, rangeEntries, needed);
}

GroupListRoom::GroupListRoom(std::size_t groupCount)
{
    groups.reserve(groupCount);
}

void GroupListRoom::makeRoom(Part& part, std::size_t adding) noexcept
{
    moveIntoSpare(part.groups, groups, part.groups.size() + adding);
}

void GroupListRoom::prepareRegistration(const Group& group)
{
    records.push_back(EngineVoiceManager::makePolyphonyGroupRecord(group.polyphonyGroupId()));
}

void GroupListRoom::registerGroup(Engine& engine, Group& group) noexcept
{
    const auto id = group.polyphonyGroupId();
    const auto it = std::find_if(records.begin(), records.end(),
                                 [id](const auto& r) { return !r.empty() && r.key() == id; });
    if (it == records.end() || !engine.playback->manager.adoptPolyphonyGroup(*it))
        return;
    group.registerPolyphonyGroup(engine);
}
} // namespace klvn::engine
