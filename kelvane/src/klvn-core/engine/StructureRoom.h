/*
 * Room for the lists an audio half grows when it links zones into a group or groups into a
 * part, prepared on the serialization thread so that the audio half allocates nothing.
 *
 * The serialization thread cannot reserve in a live list (the audio thread walks it while it
 * renders), so it builds spare storage of the needed size instead. At the block boundary the
 * audio half asks the room to make space: when the live lists are too small, their entries move
 * into the spare storage and the two swap, and the old storage stays in the room, which the
 * callback pair frees on the serialization thread.
 *
 * A new group's polyphony record is made here too, so that registering the group with the voice
 * manager on the audio thread allocates nothing.
 *
 * Threads: construct on the serialization thread; `make...Room`, `linkNewGroup` on the audio
 * thread (or inline with audio stopped); destroy on the serialization thread.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/VoiceManagerResponders.h"

namespace klvn::engine
{
class Part;
class Zone;

/// Spare zone lists for one group.
class ZoneListRoom
{
  public:
    ZoneListRoom() = default;
    /// Serialization thread: room for a group of `zoneCount` zones.
    explicit ZoneListRoom(std::size_t zoneCount);

    /// Audio thread: after this, `group` takes `adding` more zones without allocating, unless
    /// the prepared room is too small as well (then the group grows when the zones are added).
    void makeRoom(Group& group, std::size_t adding) noexcept;

  private:
    std::vector<std::unique_ptr<Zone>> zones;
    std::vector<Zone*> activeZones;
    std::vector<Group::ZoneRangeIndex::Entry> rangeEntries;
};

/// Spare group list for one part, and the voice-manager records of the groups it brings in.
class GroupListRoom
{
  public:
    GroupListRoom() = default;
    /// Serialization thread: room for a part of `groupCount` groups.
    explicit GroupListRoom(std::size_t groupCount);

    /// Audio thread: after this, `part` takes `adding` more groups without allocating, unless the
    /// prepared room is too small as well.
    void makeRoom(Part& part, std::size_t adding) noexcept;

    /// Serialization thread: the voice-manager record of a group that will join a part.
    void prepareRegistration(const Group& group);
    /// Audio thread: registers the group with the engine's voice manager from its prepared
    /// record (nothing when none was prepared or the manager has no room).
    void registerGroup(Engine& engine, Group& group) noexcept;

  private:
    std::vector<std::unique_ptr<Group>> groups;
    std::vector<EngineVoiceManager::PolyphonyGroupRecord> records;
};
} // namespace klvn::engine
