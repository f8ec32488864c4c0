/*
 * klvn::structure_edits::StructureEdits: the engine's edits that move and copy zones and groups
 * inside a part, move zones into new groups, delete the zones whose samples are missing, edit the
 * mappings of a list of zones at once and link the zone selection of groups.
 *
 * Each tree-changing edit prepares everything on the serialization thread (validation, copies
 * made by streaming, new groups, room in the lists that grow, a selection snapshot and the undo
 * step), then hands one callback pair to the audio thread; its audio half names zones and groups
 * by identity, never by position, since positions may change before it runs. The object holds
 * only the engine: make one where an edit is called; the callbacks it posts hold the engine, not
 * the object.
 *
 * Threads: serialization thread, engine mutex held.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ZoneAddress.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::structure_edits
{
class StructureEdits
{
  public:
    explicit StructureEdits(engine::Engine& engine) noexcept : engine(engine) {}

    // ---- Moves and copies inside a part (StructureEdits.cpp) --------------------------------

    /// The zones of `zones` that lie in the target's part, moved (or with `copy` copied, under
    /// names unique in the part) into the target group, in front of its first zone from
    /// `target.zone` on that does not move (`target.zone` below 0, or no such zone: at its end);
    /// a target that names no group gets a new group. The selection is restored, and copies are
    /// selected.
    void moveZonesTo(const std::vector<engine::ZoneAddress>& zones,
                     const engine::ZoneAddress& target, bool copy);
    /// The groups of the part moved (or copied, with their zones) in front of its first group
    /// from `target` on that does not move (`target` below 0, or no such group: at the end). A
    /// move that would not change the order does nothing.
    void moveGroupsTo(std::int16_t part, const std::vector<std::int32_t>& groups,
                      std::int32_t target, bool copy);
    /// The zones (none: the selected zones of the selected part) of the first one's part moved
    /// into one new group, or one new group each; with `takeLeadGroupSettings` the new groups
    /// copy the settings of the lead group (else of the first zone's group).
    void moveZonesToNewGroups(const std::vector<engine::ZoneAddress>& zones, bool groupPerZone,
                              bool takeLeadGroupSettings);
    /// Every zone of the part that misses a sample, deleted in one undo step.
    void deleteZonesWithMissingSamples(std::int16_t part);

    // ---- Batch edits (ZoneBatchEdits.cpp) ---------------------------------------------------

    /// Operations of zone batch edits (client message 139).
    enum ZoneBatchOp : std::int32_t
    {
        ROOT_TO_KEY_START = 0,
        ROOT_TO_KEY_CENTER = 1,
        ROOT_TO_KEY_END = 2,
        AUTO_KEY_CROSSFADE = 3,
        AUTO_VELOCITY_CROSSFADE = 4,
        CLEAR_KEY_FADES = 5,
        CLEAR_VELOCITY_FADES = 6
    };
    /// One batch operation over the zones (none: the selected zones of the selected part) in
    /// one undo step; an operation outside the enumeration does nothing.
    void applyZoneBatchOp(const std::vector<engine::ZoneAddress>& zones, ZoneBatchOp op);
    /// Links or unlinks the zone selection of the groups the addresses name; on linking, the
    /// selected zones of those groups are selected again, so that the link takes effect.
    void setLinkZoneSelection(const std::vector<engine::ZoneAddress>& zones, bool linked);

  private:
    engine::Engine& engine;
};
} // namespace klvn::structure_edits
