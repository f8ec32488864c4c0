/*
 * The routing pane's decisions without a toolkit: a zone's and a group's output records read
 * from the JSON of engine messages 17 and 18; the processor routing paths with their names and
 * layout documents; the bus names of the output menu; the oversampling button's modes; the
 * descriptions of the values the pane edits.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include <tao/json/forward.hpp>

#include "connectors/OutputRecords.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"

namespace klvn::ui::app::edit_screen
{
/// The output records the editor's data cache holds (OutputRecords.h).
using app::GroupOutputInfo;
using app::ZoneOutputInfo;

/// The records of the engine's output messages; members the record does not name keep their
/// defaults. Throws on a record that is not an object or holds a value of the wrong kind.
GroupOutputInfo readGroupOutputInfo(const tao::json::value& v);
ZoneOutputInfo readZoneOutputInfo(const tao::json::value& v);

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
