#include "messaging/client/EngineServicesFactory.h"

#include <memory>

#include "engine/Engine.h"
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
    services.makeSelectionManager = [] { return std::make_shared<selection::SelectionManager>(); };
    return services;
}
} // namespace klvn::messaging::client
