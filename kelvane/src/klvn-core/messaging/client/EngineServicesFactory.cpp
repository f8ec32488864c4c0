#include "messaging/client/EngineServicesFactory.h"

#include <memory>

#include "engine/Engine.h"
#include "messaging/client/BusSends.h"
#include "messaging/client/ClientMessageDispatch.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::messaging::client
{
void sendFullRefreshToClient(engine::Engine& engine)
{
    // The sections of the refresh whose records are not built yet join here in refresh order.
    engine.sendEngineStaticData();
    sendAllBusStateToClient(engine);
    for (std::int16_t p = 0; p < engine::Engine::numParts; ++p)
        selection::sendPartMacrosOfPartToClient(engine, p);
}

engine::EngineServices makeEngineServices()
{
    engine::EngineServices services;
    services.selectionManager = std::make_shared<selection::SelectionManager>();
    services.undoHistory = std::make_shared<undo::UndoHistory>();
    services.dispatchClientMessage = &dispatchClientMessage;
    services.sendSelectionStateToClient = [](engine::Engine& engine)
    { engine.selectionManager->sendSelectionStateToClient(engine); };
    services.sendFullRefreshToClient = &sendFullRefreshToClient;
    return services;
}
} // namespace klvn::messaging::client
