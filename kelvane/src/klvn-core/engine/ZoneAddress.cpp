/*
 * Validity is looked up in the engine's tree at each call, so a result can go stale once the tree
 * changes.
 */
#include "engine/ZoneAddress.h"

#include "engine/Engine.h"

namespace klvn::engine
{
bool ZoneAddress::isValidZoneIn(const Engine& engine) const
{
    return engine.zoneAt(part, group, zone) != nullptr;
}

bool ZoneAddress::isValidGroupIn(const Engine& engine) const
{
    return engine.groupAt(part, group) != nullptr;
}
} // namespace klvn::engine
