/*
 * The undo step of switching the linked zone selection of groups: the groups' link flags before
 * the change.
 *
 * Threads: serialization thread, engine mutex held. The flag is read only there (selection
 * actions, structure lists, stored groups); the write-back runs in a plain audio half like every
 * payload step and the serial half sends the structure and the lead group's data.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Group.h"
#include "undo_manager/PayloadUndoableItem.h"
#include "undo_manager/UndoCaptures.h"

namespace klvn::undo
{
struct GroupLinkZoneSelectionSpec : detail::SpecHooks
{
    using Payload = bool;
    static constexpr bool forZone = false;
    static constexpr std::string_view displayName{"Link Zone Selection"};
    static Payload* payloadIn(engine::Engine& engine, const Address& a, std::int32_t) noexcept
    {
        auto* group = engine.groupAt(a.part, a.group);
        return group ? &group->linkZoneSelection : nullptr;
    }
    static void notifyAfterRestore(engine::Engine& engine, const std::vector<Address>&)
    {
        engine.sendAllPartsStructureToClient();
        engine.selectionManager->resendLeadDataAfterEdit(engine, true);
    }
};

/// Nothing for an empty list; otherwise records the listed groups' link flags under the key
/// "Link Zone Selection/<index>" (mode 0 is dropped while that key is current).
inline void storeGroupLinkZoneSelectionUndo(engine::Engine& engine,
                                            const std::vector<Address>& groups, std::int32_t index,
                                            std::int32_t mode)
{
    storeUndo<GroupLinkZoneSelectionSpec>(engine, groups, index, mode);
}
} // namespace klvn::undo
