/*
 * The wire form of `klvn::selection::SelectionManager::ZoneAddress` in editor messages:
 * {"p": part, "g": group, "z": zone} or the long keys "part", "group", "zone". A member under
 * neither key keeps its value (-1 for a fresh address). Each value is read with the number rule of
 * the message payloads. Any thread; allocates.
 */
#pragma once

#include <tao/json.hpp>

#include "selection/SelectionManager.h"

namespace klvn::json
{
/// Throws when `v` is not an object or a present member is not a number.
void readZoneAddress(const tao::json::value& v, selection::SelectionManager::ZoneAddress& address);
tao::json::value zoneAddressToJson(const selection::SelectionManager::ZoneAddress& address);
} // namespace klvn::json
