/*
 * Client messages of selection and editor-only state: selection actions (10), the selected part
 * (11), linked zone selection (140), other tabs' selections (118), collapsed groups (119, 120) and
 * the edited colour map (130).
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole and checked before anything is recorded or changed; a request that fails a check
 * raises std::invalid_argument, which the message boundary reports.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <tao/json/value.hpp>
#include <array>
#include <set>

#include "engine/Engine.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/GroupTriggerConditionsJson.h"
#include "json_records/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json/ZoneAddressJson.h"
#include "json/ZoneVariantsJson.h"
#include "client/ClientMessageDeclaration.h"
#include "client/ClientPayloads.h"
#include "client/ModulationMessages.h"
#include "client/ValueUpdateMessages.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
/// {"p", "g", "z", "s", "d", "sl", "fz"}: absent address members stay -1, absent flags true.
template <> struct PayloadConversion<SelectionAction>
{
    static SelectionAction fromJson(const tao::json::value& v);
};
KLVN_CLIENT_MESSAGE(ApplySelectionActions, std::vector<SelectionAction>);
/// 11: a part outside 0 to 15 is ignored.
KLVN_CLIENT_MESSAGE(SelectPart, std::int16_t);
// Editor state, part configuration and names.
KLVN_CLIENT_MESSAGE(UpdateOtherTabSelection, std::tuple<std::string, std::string>);
KLVN_CLIENT_MESSAGE(SetGroupCollapsed, std::tuple<I32, I32, bool>);
KLVN_CLIENT_MESSAGE(SetAllGroupsCollapsed, std::tuple<I32, bool>);
KLVN_CLIENT_MESSAGE(SetEditedColormap, std::string);
KLVN_CLIENT_MESSAGE(SetLinkZoneSelection, std::tuple<std::vector<ZoneAddress>, bool>);

/// The message types of this file, for the handler table.
using SelectionMessages =
    std::tuple<ApplySelectionActions, SelectPart, UpdateOtherTabSelection, SetGroupCollapsed,
               SetAllGroupsCollapsed, SetEditedColormap, SetLinkZoneSelection>;
} // namespace klvn::messaging::client
