/*
 * Undo steps of zones and groups that were added or removed, of one group before a sample load
 * changes it, and of whole parts.
 *
 * Each pair undoes the other: removing what was added is undone by restoring it from the text it
 * was captured as, and the other way round. Steps hold addresses, places and texts, never
 * pointers into the tree.
 *
 * Threads: serialization thread, engine mutex held. Restores change the tree in the audio half of
 * a callback pair (or, for groups and parts, with the audio thread paused). Objects an audio half
 * takes out of the tree go back to the serialization thread to be destroyed.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ZoneAddress.h"
#include "json/SelectionStateJson.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::engine
{
class Group;
}

namespace klvn::undo
{
/// A group's place in the tree: part and group index.
using GroupPlace = std::pair<std::int16_t, std::int32_t>;

/// Zones that were added; restoring removes them.
class ZonesDeleteOnUndoItem : public UndoableItem
{
  public:
    /// A sorted copy of `zones`.
    void setZones(const std::vector<engine::ZoneAddress>& zones);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Add Zone [N zones]".
    std::string describe() const override;

    std::vector<engine::ZoneAddress> addresses;
};

/// Zones that were removed, as their stored texts; restoring rebuilds them at their addresses.
class ZonesRestoreItem : public UndoableItem
{
  public:
    /// The texts of the zones at `zones` (those that exist), in ascending address order.
    void captureZones(const engine::Engine& engine, const std::vector<engine::ZoneAddress>& zones);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Delete Zone [N zones]".
    std::string describe() const override;

    std::vector<std::pair<engine::ZoneAddress, std::string>> records;
};

/// The order of the zones of some groups of one part, by identity, before zones moved between
/// them; restoring puts the zones back in that order, creating the groups that must exist first
/// and removing the groups the move created.
class ZoneOrderRestoreItem : public UndoableItem
{
  public:
    /// Sets the part and records, for each listed group index that names a group, its zones'
    /// identities in order. The two group lists are left as they are.
    void captureZoneOrder(const engine::Engine& engine, std::int16_t capturedPart,
                          const std::vector<std::int32_t>& groups);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Move Zones [part=P, N groups]".
    std::string describe() const override;

    std::int16_t part{-1};
    /// Group index and the identity indices of its zones in order.
    std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> zoneOrders;
    std::vector<std::int32_t> groupsToAddFirst;
    std::vector<std::int32_t> groupsToRemoveAfter;
};

/// Groups that were added; restoring removes them.
class GroupsDeleteOnUndoItem : public UndoableItem
{
  public:
    /// A sorted copy of `groups`.
    void setGroups(const std::vector<GroupPlace>& groups);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Add Group [N groups]".
    std::string describe() const override;

    std::vector<GroupPlace> places;
};

/// Groups that were removed, as their stored texts; restoring rebuilds them at their places.
class GroupsRestoreItem : public UndoableItem
{
  public:
    struct Record
    {
        std::int16_t part{-1};
        std::int32_t group{-1};
        std::string text;
    };
    /// The texts of the groups at `groups` (those that exist), in ascending order.
    void captureGroups(const engine::Engine& engine, const std::vector<GroupPlace>& groups);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Delete Group [N groups]".
    std::string describe() const override;

    std::vector<Record> records;
};

/// One whole part as its stored text, with the file path (and its monolith flag) the part was
/// last loaded from or saved to; restoring reloads the part with the audio thread paused and puts
/// the path back.
class PartStreamRestoreItem : public UndoableItem
{
  public:
    /// The part (0..15; any other: null) as it is now: its path, then its text once the pending
    /// macro values are applied.
    static std::unique_ptr<PartStreamRestoreItem> capture(engine::Engine& engine, std::int16_t part,
                                                          const std::string& description);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    std::string describe() const override { return description; }

    std::int16_t part{-1};
    std::string description{"Load Part"};
    std::string text;
    json::PatchPathEntry path;
};

/// One group before a sample load adds zones to it: the group as stored text, or, when the load
/// creates it, the mark that undoing removes it (with the groups the load creates before it,
/// from the part's group count on).
class GroupChangeItem : public UndoableItem
{
  public:
    /// The group `group` of `part` as it is now. Null for a part outside 0..15 or a negative
    /// group.
    static std::unique_ptr<GroupChangeItem> capture(engine::Engine& engine, std::int16_t part,
                                                    std::int16_t group);

    /// Removing a created group is a kind-2 pair whose audio half takes it (and the groups
    /// created before it) out of the part; the serial half sends the full refresh. Bringing a
    /// group back reloads it from its text into the same group object with the audio thread
    /// paused (creating the groups it needs first); a text that does not read changes nothing
    /// and is reported as "Undo Error". Audio is restarted on every path.
    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Group Change [part=P, group=G]", with ", delete-on-undo" before the bracket when the
    /// group was about to be created.
    std::string describe() const override;

    std::int16_t part{-1};
    std::int16_t group{-1};
    std::string groupText;
    bool deleteOnUndo{false};
    /// The part's group count at capture: the first group a load past the end creates.
    std::int32_t groupsBefore{0};
};

/// Stores a `ZonesDeleteOnUndoItem` for the one zone about to be appended to (part, group): the
/// address (part, group, the group's zone count, or 0 when the group does not exist yet).
void storeZonesDeleteOnUndo(engine::Engine& engine, std::int16_t part, std::int32_t group);

/// The undo step of a sample load into group `group` of `part`, before the load changes or
/// creates the group: a `GroupChangeItem`, stored without a key. A part outside 0..15 or a group
/// outside 0..32767 stores nothing.
void storeGroupChangeUndoStep(engine::Engine& engine, std::int16_t part, std::int32_t group);

/// A new group for `part` read from a stored group text, not yet in the part. Throws what the
/// reader raises; the group is then destroyed.
std::unique_ptr<engine::Group> unstreamGroup(engine::Engine& engine, std::int16_t part,
                                             const std::string& text);

/// Engine-to-client message 8, then the part's zone mapping summary (28).
void sendStructureAndPartToClient(engine::Engine& engine, std::int16_t part);

/// Runs `replace` on the serialization thread with the audio thread paused, then restarts audio
/// whatever happens. A failure is reported as "Undo Error" with "Unable to restore " + `what`.
void restoreWithAudioPaused(engine::Engine& engine, std::string what,
                            std::function<void(engine::Engine&)> replace);

/// The part (0..15) as stored text under the part-file stream reason, after the audio halves
/// still queued and with the running macro glides and value lags at their targets.
std::string streamPartText(engine::Engine& engine, std::int16_t part);
} // namespace klvn::undo
