/*
 * The wire form of `klvn::engine::ZoneAddress` in editor messages:
 * {"p": part, "g": group, "z": zone} or the long keys "part", "group", "zone" (the short key wins
 * when both are present). A member under neither key is -1, so an empty object names nothing.
 * Each value is read with the number rule of the message payloads. Any thread; allocates.
 */
#pragma once

#include <tao/json/forward.hpp>

#include "engine/ZoneAddress.h"

namespace klvn::json
{
/// Overwrites all three members; throws, changing nothing, when `v` is not an object or a
/// present member is not a number.
void readZoneAddress(const tao::json::value& v, engine::ZoneAddress& address);
/// {"p", "g", "z"}; the no-address (all three -1) is an empty object.
tao::json::value zoneAddressToJson(const engine::ZoneAddress& address);
/// The addresses as an array, in the set's iteration order.
tao::json::value zoneAddressSetToJson(const engine::AddressSet& addresses);
} // namespace klvn::json
