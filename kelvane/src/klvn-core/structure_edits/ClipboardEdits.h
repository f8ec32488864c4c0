/*
 * klvn::structure_edits::ClipboardEdits: the engine clipboard's copies and pastes of zones,
 * groups, one variant and whole parts, the duplication of zones, groups and parts, new empty
 * zones and the initialisation of a part.
 *
 * A tree-changing operation builds the new zones and groups completely here, stores its undo
 * step, then hands the ready objects to an audio half that only links them in; the serial half
 * selects what was added. A part paste, initialisation or duplication replaces a live part as a
 * whole, so it runs with the audio thread paused, and every way out of it restarts audio. The
 * object holds only the engine: make one where an operation is called; the callbacks it posts
 * hold the engine, not the object.
 *
 * Threads: serialization thread, engine mutex held. Each operation reports its own failures to
 * the client; sends never throw (an encoding failure is reported by the send itself, "JSON
 * Streaming Error").
 */
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Clipboard.h"
#include "engine/ZoneAddress.h"
#include "protocol/MappingRanges.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::structure_edits
{
/// Pastes and new zones create the groups up to the one they name; a group index at or above
/// this is refused before anything changes, so a hostile index cannot make the audio thread
/// link an unbounded number of groups.
inline constexpr std::int32_t maxGroupIndexForNewZones{1023};

/// Engine-to-client message 19: what the clipboard holds.
void sendClipboardTypeToClient(engine::Engine& engine, engine::Clipboard::ContentType type);

class ClipboardEdits
{
  public:
    explicit ClipboardEdits(engine::Engine& engine) noexcept : engine(engine) {}

    // ---- Zones and variants (ZoneClipboardEdits.cpp) ----------------------------------------

    /// The zones that exist among `zones` to the clipboard (19); nothing when none does.
    void copyZones(const std::vector<engine::ZoneAddress>& zones);
    /// The clipboard's zones into the group `into` names (a part or group below 0: the
    /// selection's target for new zones), after its zone `into.zone` or at its end, with names
    /// unique in the part; the added zones are selected.
    void pasteZone(const engine::ZoneAddress& into);
    /// A copy of each zone named " (copy)" at the end of its own group; the copies are selected.
    void duplicateZones(const std::vector<engine::ZoneAddress>& zones);
    /// That variant of the lead zone of the selected part to the clipboard (19).
    void copyVariant(std::int32_t variant);
    /// The clipboard variant into the lead zone after `variant`; refuses a zone that holds 16
    /// variants.
    void pasteVariant(std::int32_t variant);
    /// A zone with no sample over the ranges at the end of the group (a part or group below 0:
    /// the selection's target for new zones), named "Empty Zone" (numbered when taken); it is
    /// selected.
    void createEmptyZone(std::int32_t part, std::int32_t group, engine::KeyboardRange keyRange,
                         engine::VelocityRange velocityRange);

    // ---- Groups and parts (GroupClipboardEdits.cpp) -----------------------------------------

    /// The groups that exist among `groups` (zone fields ignored) to the clipboard (19).
    void copyGroups(const std::vector<engine::ZoneAddress>& groups);
    /// The clipboard's groups, with their zones or without, after group `after.group` of the
    /// part or at its end; the added groups are selected.
    void pasteGroup(const engine::ZoneAddress& after, bool withZones);
    /// A copy of each group named " (copy)" at the end of its part; the copies are selected.
    void duplicateGroups(const std::vector<engine::ZoneAddress>& groups);
    /// The part, with its running macro glides ended, to the clipboard (19); its samples stay
    /// loaded while it is held.
    void copyPart(std::int16_t part);
    /// The clipboard's part over part slot `part`, which keeps its channel and route.
    void pastePart(std::int16_t part);
    /// A fresh part in slot `part`, which keeps whether it is in use, its channel and route.
    void initializePart(std::int16_t part);
    /// A copy of the part into the first part slot not in use; reports when all are in use.
    void duplicatePart(std::int16_t part);

  private:
    engine::Engine& engine;
};
} // namespace klvn::structure_edits
