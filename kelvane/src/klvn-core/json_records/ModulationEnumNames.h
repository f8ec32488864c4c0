/*
 * Stream names of the enumerations that the modulation storages hold.
 *
 * Each enumeration has a to-name function (its stream names, "ERR" or "ERROR" for a value outside
 * the list; "g" for any unlisted gate mode) and a from-name function backed by a map that is
 * built once, on first use, from the to-name function over every listed value. A name that is not
 * in the map, the empty name and the error names included, yields value 0.
 *
 * Threads: any thread; the maps are built under thread-safe one-time initialisation and only read
 * afterwards.
 */
#pragma once

#include <string_view>

#include "modulation/ModulatorStorage.h"

namespace klvn::json
{
using GateMode = modulation::modulators::AdsrStorage::GateMode;
using ModulatorShape = modulation::ModulatorStorage::ModulatorShape;
using TriggerMode = modulation::ModulatorStorage::TriggerMode;
using RandomStyle = modulation::modulators::RandomStorage::Style;
using PhasorDivision = modulation::modulators::PhasorStorage::Division;
using PhasorSyncMode = modulation::modulators::PhasorStorage::SyncMode;
using PhasorDirection = modulation::modulators::PhasorStorage::Direction;
using FollowerSource = modulation::modulators::EnvFollowerStorage::Source;

std::string_view adsrGateModeToName(GateMode v) noexcept;
std::string_view modulatorShapeToName(ModulatorShape v) noexcept;
std::string_view modulatorTriggerModeToName(TriggerMode v) noexcept;
std::string_view randomStyleToName(RandomStyle v) noexcept;
std::string_view phasorDivisionToName(PhasorDivision v) noexcept;
std::string_view phasorSyncModeToName(PhasorSyncMode v) noexcept;
std::string_view phasorDirectionToName(PhasorDirection v) noexcept;
std::string_view followerSourceToName(FollowerSource v) noexcept;

GateMode adsrGateModeFromName(std::string_view name);
ModulatorShape modulatorShapeFromName(std::string_view name);
TriggerMode modulatorTriggerModeFromName(std::string_view name);
RandomStyle randomStyleFromName(std::string_view name);
PhasorDivision phasorDivisionFromName(std::string_view name);
PhasorSyncMode phasorSyncModeFromName(std::string_view name);
PhasorDirection phasorDirectionFromName(std::string_view name);
FollowerSource followerSourceFromName(std::string_view name);

/// The keys under which streams at or below 0x20240803 store the names.
inline constexpr std::string_view gateModeQualifiedName{
    "modulation::modulators::AdsrStorage::GateMode"};
inline constexpr std::string_view modulatorShapeQualifiedName{
    "modulation::ModulatorStorage::ModulatorShape"};
inline constexpr std::string_view triggerModeQualifiedName{
    "modulation::ModulatorStorage::TriggerMode"};
inline constexpr std::string_view randomStyleQualifiedName{
    "modulation::modulators::RandomStorage::Style"};
inline constexpr std::string_view phasorDivisionQualifiedName{
    "modulation::modulators::PhasorStorage::Division"};
inline constexpr std::string_view phasorSyncModeQualifiedName{
    "modulation::modulators::PhasorStorage::SyncMode"};
inline constexpr std::string_view phasorDirectionQualifiedName{
    "modulation::modulators::PhasorStorage::Direction"};
inline constexpr std::string_view followerSourceQualifiedName{
    "modulation::modulators::EnvFollowerStorage::Source"};
} // namespace klvn::json
