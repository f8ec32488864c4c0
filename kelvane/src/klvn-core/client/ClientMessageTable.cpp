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

#include "client/ClientMessageDispatch.h"
#include "client/ConnectionMessages.h"
#include "client/EngineStateMessages.h"
#include "client/ValueUpdateMessages.h"
#include "client/PersistenceMessages.h"
#include "client/SelectionMessages.h"
#include "client/UndoMessages.h"
#include "client/ZoneEditMessages.h"
#include "client/RequestMessages.h"
#include "client/ModulationMessages.h"
#include "client/GroupEditMessages.h"
#include "client/ProcessorMessages.h"
#include "client/BusMessages.h"
#include "client/SampleLoadingMessages.h"
#include "client/StructureMessages.h"
#include "client/PartMessages.h"
#include "client/TuningMessages.h"
#include "client/NoteMessages.h"
#include "client/BrowserMessages.h"
#include "client/DebugMessages.h"
#include "client/MacroMessages.h"
#include "client/MissingSampleMessages.h"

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
    // One counter per id, all starting at zero, so an id that no type claims still reads 0 in the
    // final loop.
    std::array<int, numClientToEngineMessages> uses{};
    for (const std::int32_t id : {Ms::id...})
    {
        // Tested before the increment: inside a constant expression an index past the array is
        // itself a compile error, which would hide the assertion's message. Ids 0 to 145 pass; 146
        // or -1 makes the result false.
        if (id < 0 || id >= numClientToEngineMessages)
            return false;
        ++uses[static_cast<std::size_t>(id)];
    }
    // Both mistakes show up here. With three ids and types claiming 0, 1 and 1, the counters are
    // {1, 2, 0}: id 1 is claimed twice and id 2 not at all, and the loop stops at id 1.
    for (const int n : uses)
        if (n != 1)
            return false;
    return true;
}
// The null pointer carries just the list of types, from which `Ms` is deduced; it is never
// dereferenced and no message object is made. Adding an enumerator without a type, or listing a
// type twice, stops the build here.
static_assert(coversEveryIdOnce(static_cast<AllClientMessages*>(nullptr)),
              "every client message id 0..145 needs exactly one message type");

// Instantiates `runClientMessage` for each listed type and stores its address under that type's
// id, so the order of the tuples does not matter. A type at the end of the list with id 0 still
// lands in entry 0.
template <typename... Ms>
constexpr std::array<ClientMessageHandler, numClientToEngineMessages> buildTable(std::tuple<Ms...>*)
{
    // Entries start as null pointers. The dispatcher calls an entry without testing it, so it
    // relies on the assertion above, which proves that the fold below fills each one.
    std::array<ClientMessageHandler, numClientToEngineMessages> table{};
    ((table[static_cast<std::size_t>(Ms::id)] = &runClientMessage<Ms>), ...);
    return table;
}
} // namespace

// The header's `extern` declaration gives this const array external linkage, so the dispatcher can
// use it from another translation unit. Its initializer is a constant expression, so the table is
// ready before dynamic initialization begins.
const std::array<ClientMessageHandler, numClientToEngineMessages> clientMessageHandlers =
    buildTable(static_cast<AllClientMessages*>(nullptr));
} // namespace klvn::messaging::client
