/*
 * The client-to-engine handler table: entry n serves id n.
 *
 * Every message type is listed once in `AllClientMessages`, its id the enumerator of its name in
 * `ClientToEngineMessageId`; the table is built from that list alone, and the build fails unless
 * each id 0..145 has exactly one type.
 */
#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

#include "messaging/client/ClientMessageDispatch.h"
#include "messaging/client/ConnectionMessages.h"
#include "messaging/client/EngineStateMessages.h"
#include "messaging/client/ValueUpdateMessages.h"
#include "messaging/client/PersistenceMessages.h"
#include "messaging/client/SelectionMessages.h"
#include "messaging/client/UndoMessages.h"
#include "messaging/client/ZoneEditMessages.h"
#include "messaging/client/RequestMessages.h"
#include "messaging/client/ModulationMessages.h"
#include "messaging/client/GroupEditMessages.h"
#include "messaging/client/ProcessorMessages.h"
#include "messaging/client/BusMessages.h"
#include "messaging/client/SampleLoadingMessages.h"
#include "messaging/client/StructureMessages.h"
#include "messaging/client/PartMessages.h"
#include "messaging/client/TuningMessages.h"
#include "messaging/client/NoteMessages.h"
#include "messaging/client/BrowserMessages.h"
#include "messaging/client/DebugMessages.h"
#include "messaging/client/MacroMessages.h"
#include "messaging/client/MissingSampleMessages.h"

namespace klvn::messaging::client
{
namespace
{

using ValueUpdateMessages = std::tuple<
    EndEdit, UpdateZoneOrGroupEGFloatValue, UpdateZoneOrGroupEGBoolValue,
    UpdateZoneOrGroupModStorageFloatValue, UpdateZoneOrGroupModStorageBoolValue,
    UpdateZoneOrGroupModStorageInt16TValue, DoFullAdsrStorageUpdateForGroupsOrZones,
    DoFullModStorageUpdateForGroupsOrZones, DoMiscmodUpdate, DoAudioModUpdate,
    UpdateAudiomodStorageElement, UpdateZoneMappingFloatValue, UpdateZoneMappingInt16TValue,
    UpdateZoneMappingBoolValue, UpdateZoneVariantsInt16TValue, UpdateZoneOutputFloatValue,
    UpdateZoneOutputInt16TValue, UpdateZoneOutputInt16TValueThenRefresh,
    UpdateGroupOutputFloatValue, UpdateGroupOutputInt16TValue, UpdateGroupOutputInt32TValue,
    UpdateGroupOutputBoolValue, UpdateZoneOrGroupProcessorFloatValue,
    UpdateZoneOrGroupProcessorBoolValue, UpdateZoneOrGroupProcessorInt32TValue>;
using ConnectionAndStateMessages =
    std::tuple<ClientConnected, RequestFullRefresh, HostCallbackRequest, NoOpNumber,
               ReportErrorFromWorker, ReplyAfterAudioTrips, UnstreamEngineState, SaveMulti,
               SavePart, ResetToStartupPatch>;

using AllClientMessages = decltype(std::tuple_cat(
    std::declval<ConnectionAndStateMessages>(), std::declval<ValueUpdateMessages>(),
    std::declval<PersistenceMessages>(), std::declval<SelectionMessages>(),
    std::declval<UndoMessages>(), std::declval<ZoneEditMessages>(), std::declval<RequestMessages>(),
    std::declval<ModulationMessages>(), std::declval<GroupEditMessages>(),
    std::declval<ProcessorMessages>(), std::declval<BusMessages>(),
    std::declval<SampleLoadingMessages>(), std::declval<StructureMessages>(),
    std::declval<PartMessages>(), std::declval<TuningMessages>(), std::declval<NoteMessages>(),
    std::declval<BrowserMessages>(), std::declval<DebugMessages>(), std::declval<MacroMessages>(),
    std::declval<MissingSampleMessages>()));

/// True when every id 0..145 names exactly one of `Ms`.
template <typename... Ms> constexpr bool coversEveryIdOnce(std::tuple<Ms...>*)
{
    // One counter per id, all starting at zero. The function runs during compilation, so neither
    // the counters nor the loops cost anything when the program runs.
    std::array<int, numClientToEngineMessages> uses{};
    // The braced list becomes an initializer_list, which needs all the ids to have the same type.
    for (const std::int32_t id : {Ms::id...})
    {
        // An index outside the array would not be a constant expression. Returning false first
        // makes a bad id fail with the assertion's own message.
        if (id < 0 || id >= numClientToEngineMessages)
            return false;
        ++uses[static_cast<std::size_t>(id)];
    }
    // A zero here is an id without a type, and a two is an id shared by two types. If two types
    // claimed id 7 and none claimed 8, uses[7] would be 2 and uses[8] would be 0, and the loop
    // would stop at 7 with false.
    for (const int n : uses)
        if (n != 1)
            return false;
    return true;
}
// The null pointer only carries the tuple type into template deduction. It is not dereferenced,
// and no message object or tuple is created.
static_assert(coversEveryIdOnce(static_cast<AllClientMessages*>(nullptr)),
              "every client message id 0..145 needs exactly one message type");

// Relies on the assertion above: ids are used as indexes without a check, and a repeated id would
// silently replace the earlier handler. The fold expression makes one assignment per type, so the
// type with id 27 puts its runClientMessage instance in entry 27, wherever it stands in the list.
template <typename... Ms>
constexpr std::array<ClientMessageHandler, numClientToEngineMessages> buildTable(std::tuple<Ms...>*)
{
    // The entries start out empty, and full coverage of the ids is what ensures that each one is
    // filled before the table is returned.
    std::array<ClientMessageHandler, numClientToEngineMessages> table{};
    ((table[static_cast<std::size_t>(Ms::id)] = &runClientMessage<Ms>), ...);
    return table;
}
} // namespace

// The initializer is a constant expression, so the table is complete before dynamic initialization
// of other globals begins. The dispatcher indexes it with the message id after its own range
// check.
const std::array<ClientMessageHandler, numClientToEngineMessages> clientMessageHandlers =
    buildTable(static_cast<AllClientMessages*>(nullptr));
} // namespace klvn::messaging::client
