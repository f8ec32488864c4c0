/*
 * The routing pane's decisions without a toolkit: whether a zone's or a group's output record
 * (the engine's, json_records/OutputRecords.h, read with json_records/ZoneOutputJson.h and
 * json_records/GroupOutputJson.h from engine messages 17 and 18) agrees across the selection; the
 * processor routing paths with their names and layout documents; the bus names of the output menu;
 * the oversampling button's modes; the descriptions of the values the pane edits.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "json_records/OutputRecords.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"

namespace klvn::ui::app::edit_screen
{
/// The output records the editor's data cache holds: the engine's own.
using klvn::engine::GroupOutputInfo;
using klvn::engine::ZoneOutputInfo;

/// Whether every selected zone or group has the lead's processor routing, and its destination.
inline bool routingAgrees(const GroupOutputInfo& o)
{
    return o.prCon;
}
inline bool routingAgrees(const ZoneOutputInfo& o)
{
    return o.procRoutingConsistent;
}
inline bool destinationAgrees(const GroupOutputInfo& o)
{
    return o.buCon;
}
inline bool destinationAgrees(const ZoneOutputInfo& o)
{
    return o.busRoutingConsistent;
}

inline constexpr int numRoutingPaths{7};
/// "Ser 1 : Linear" to "Bypass" for paths 0 to 6, "ERROR" for any other value.
std::string routingDisplayName(int path);
/// The chain's layout document of a path ("procrouting-layouts/linear.json" for any unknown).
std::string routingLayoutDocument(int path);
/// The drawing beside a layout document (".json" becomes "_path.svg"); empty without ".json".
std::string routingDrawingFor(const std::string& document);

inline constexpr int firstBusAddress{-1}, lastBusAddress{20};
/// The long bus name of an output address: `defaultName` for -1, "Main", "Bus n", "Aux n".
std::string busName(int address, const std::string& defaultName);

/// The oversampling button: its text, the next mode of a click and the mode after a wheel move
/// of `steps` places, in the button's order off (0), on (2), auto (1).
std::string oversampleLabel(int mode);
int oversampleAfterClick(int mode);
int oversampleAfterWheel(int mode, int steps);

/// The descriptions of the values the pane edits, as the engine describes its members.
const nxa::basic_blocks::params::ParamMetaData& volumeMetaData();
const nxa::basic_blocks::params::ParamMetaData& panMetaData();
const nxa::basic_blocks::params::ParamMetaData& velocitySensitivityMetaData();
const nxa::basic_blocks::params::ParamMetaData& routingPathMetaData();
/// A processor's output level ("Output"), the member the routing boxes edit.
const nxa::basic_blocks::params::ParamMetaData& processorOutputMetaData();
} // namespace klvn::ui::app::edit_screen
