/*
 * The client-to-engine handler table: entry n serves id n.
 *
 * Built message types are listed once in `BuiltClientMessages`; every other id gets an entry
 * that reports the message as not yet available through the dispatch boundary.
 */
#include <stdexcept>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "messaging/client/ClientMessageDispatch.h"
#include "messaging/client/ClientMessages0to61.h"
#include "messaging/client/ClientMessages62to145.h"
#include "messaging/client/ConnectionMessages.h"
#include "messaging/client/EngineStateMessages.h"

namespace klvn::messaging::client
{
namespace
{
using BuiltClientMessages =
    TupleWith<decltype(std::tuple_cat(std::declval<ClientMessages0to61>(), std::declval<ClientMessages62to145>())),
              ClientConnected, RequestFullRefresh, UnstreamEngineState, SaveMulti, SavePart, HostCallbackRequest,
               NoOpNumber, ReportErrorFromWorker, ResetToStartupPatch, ReplyAfterAudioTrips>;

template <std::int32_t Id>
void notYetAvailable(const tao::json::value &, engine::Engine &, MessageController &)
{
    throw std::runtime_error(fmt::format("Client message {} is not yet available", Id));
}

template <std::size_t... Ids>
constexpr std::array<ClientMessageHandler, numClientToEngineMessages> placeholderTable(std::index_sequence<Ids...>)
{
    return {&notYetAvailable<static_cast<std::int32_t>(Ids)>...};
}

template <typename... Ms>
constexpr std::array<ClientMessageHandler, numClientToEngineMessages> buildTable(std::tuple<Ms...> *)
{
    static_assert(((Ms::id >= 0 && Ms::id < numClientToEngineMessages) && ...), "message id out of range");
    auto table = placeholderTable(std::make_index_sequence<numClientToEngineMessages>{});
    ((table[static_cast<std::size_t>(Ms::id)] = &runClientMessage<Ms>), ...);
    return table;
}

template <typename... Ms> constexpr bool idsAreDistinct(std::tuple<Ms...> *)
{
    constexpr std::int32_t ids[] = {Ms::id...};
    for (std::size_t i = 0; i < sizeof...(Ms); ++i)
        for (std::size_t j = i + 1; j < sizeof...(Ms); ++j)
            if (ids[i] == ids[j])
                return false;
    return true;
}
static_assert(idsAreDistinct(static_cast<BuiltClientMessages *>(nullptr)), "two message types share an id");
} // namespace

const std::array<ClientMessageHandler, numClientToEngineMessages> clientMessageHandlers =
    buildTable(static_cast<BuiltClientMessages *>(nullptr));
} // namespace klvn::messaging::client
