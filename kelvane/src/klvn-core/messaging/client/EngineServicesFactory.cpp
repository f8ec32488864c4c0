/*
 * Builds the set of services through which the engine reaches selection, undo and client
 * messaging: two new shared objects and a group of callbacks. The callbacks that need the
 * selection manager look it up through the engine they are given, not through the one created
 * here, so they follow the engine if its manager is replaced.
 */
#include "messaging/client/EngineServicesFactory.h"

#include <memory>

#include <tao/json.hpp>

#include "engine/Engine.h"
#include "json/SelectionStateJson.h"
#include "messaging/client/EngineClipboard.h"
#include "messaging/client/ClientMessageDispatch.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::messaging::client
{
engine::EngineServices makeEngineServices()
{
    engine::EngineServices services;
    services.selectionManager = std::make_shared<selection::SelectionManager>();
    services.undoHistory = std::make_shared<undo::UndoHistory>();
    services.dispatchClientMessage = &dispatchClientMessage;
    services.sendSelectionStateToClient = [](engine::Engine& engine)
    { engine.selectionManager->sendSelectionStateToClient(engine); };
    services.sendFullRefreshToClient = &sendFullRefreshToClient;
    services.sendAllPartsStructureToClient = &sendAllPartsStructureToClient;
    services.partSelectionToJson = [](const engine::Engine& engine, std::int16_t part)
    { return json::selectionStateToJson(engine.selectionManager->stateOfPart(part)); };
    services.replacePartSelectionFromJson =
        [](engine::Engine& engine, std::int16_t part, const tao::json::value& stored)
    {
        // The stored selection may come from a different part. It is decoded into a local state
        // and repointed to the target part before it replaces anything, so a selection saved from
        // part 2 can be restored into part 5.
        json::SelectionState state;
        json::selectionStateFromJson(stored, state);
        json::repointSelectionToPart(state, part);
        engine.selectionManager->replaceStateOfPart(part, state);
    };
    services.makeSelectionManager = [] { return std::make_shared<selection::SelectionManager>(); };
    return services;
}
} // namespace klvn::messaging::client
