/*
 * Builds the record of objects and callbacks through which an engine reaches its selection
 * manager, undo history, message dispatch and client sends. Most of the callbacks take the engine
 * as an argument and look up its members when called. The JSON callbacks go through intermediate
 * records: saving copies live selection into one, and loading decodes into one before changing the
 * engine.
 */
#include "client/EngineServicesFactory.h"

#include <memory>

#include <tao/json/value.hpp>

#include "browser/Browser.h"
#include "engine/Engine.h"
#include "json/SelectionStateJson.h"
#include "client/BusSends.h"
#include "patch_io/PatchIO.h"
#include "client/ClientMessageDispatch.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::messaging::client
{
// Each call returns its own selection manager and undo history, while the browser's file lister is
// set through a static call and so is not tied to one engine.
engine::EngineServices makeEngineServices()
{
    // The browser lists part and multi files through the patch reader, which sits above it.
    browser::Browser::setPatchFileLister(&patch_io::listFileContentsForBrowser);
    engine::EngineServices services;
    services.selectionManager = std::make_shared<selection::SelectionManager>();
    services.undoHistory = std::make_shared<undo::UndoHistory>();
    services.dispatchClientMessage = &dispatchClientMessage;
    services.sendSelectionStateToClient = [](engine::Engine& engine)
    { engine.selectionManager->sendSelectionStateToClient(engine); };
    services.sendFullRefreshToClient = &sendFullRefreshToClient;
    services.sendAllPartsStructureToClient = &sendAllPartsStructureToClient;
    services.sendEffectSlotToClient = &sendEffectSlotToClient;
    // Reaches the manager through the engine at call time instead of capturing the one created
    // above, so it keeps working if the engine's manager is replaced.
    services.partSelectionToJson = [](const engine::Engine& engine, std::int16_t part)
    { return json::selectionStateToJson(engine.selectionManager->stateOfPart(part)); };
    services.replacePartSelectionFromJson =
        [](engine::Engine& engine, std::int16_t part, const tao::json::value& stored)
    {
        // Decoding goes into a local, so a stored value that fails to read leaves the part's
        // present selection as it was. The addresses are repointed on that local before it is
        // installed, because the state may have been stored from a different part than the one
        // receiving it.
        json::SelectionState state;
        json::selectionStateFromJson(stored, state);
        json::repointSelectionToPart(state, part);
        engine.selectionManager->replaceStateOfPart(part, state);
    };
    services.selectionManagerToJson = [](const engine::Engine& engine, bool withTabs)
    {
        // Gathers selected part, per-part states, multi name and patch paths into one record. The
        // selections of the other tabs live in the engine, not in the manager, so they are passed
        // beside it, with `withTabs` handed on to the writer.
        const auto& selection = *engine.selectionManager;
        json::SelectionManagerRecord record;
        record.selectedPart = selection.selectedPart;
        for (std::int16_t p = 0; p < selection::SelectionManager::numParts; ++p)
            record.parts[static_cast<std::size_t>(p)] = selection.stateOfPart(p);
        record.paths.multiName = selection.multiName;
        record.paths.entries = selection.patchPaths;
        return json::selectionManagerToJson(record, engine.otherTabSelections, withTabs);
    };
    services.selectionManagerFromJson = [](engine::Engine& engine, const tao::json::value& stored)
    {
        json::SelectionManagerRecord record;
        // Starts as a copy of the engine's present tab selections, so entries the reader leaves
        // alone survive. Nothing in the engine is assigned until the read below has returned, so
        // an exception there leaves the old selection whole.
        auto tabs = engine.otherTabSelections;
        json::selectionManagerFromJson(stored, record, tabs);
        auto& selection = *engine.selectionManager;
        selection.selectedPart = record.selectedPart;
        // Replaces the states of all parts, not just the selected one; this has to finish before
        // the lead zone is selected again below, which works on the newly installed sets.
        for (std::int16_t p = 0; p < selection::SelectionManager::numParts; ++p)
            selection.replaceStateOfPart(p, record.parts[static_cast<std::size_t>(p)]);
        selection.multiName = std::move(record.paths.multiName);
        selection.patchPaths = record.paths.entries;
        engine.otherTabSelections = std::move(tabs);
        // The editor is given a consistent selection: the selected part's lead zone is selected
        // again, which makes the leads agree with the sets and sends them.
        const auto part = static_cast<std::size_t>(selection.selectedPart);
        // With no zone selected in that part there is no lead to select again, so the action is
        // skipped and the restored state stands as read.
        if (!selection.selectedZones[part].empty())
        {
            const auto& lead = selection.leadZone[part];
            selection.selectAction(engine, {.part = lead.part,
                                            .group = lead.group,
                                            .zone = lead.zone,
                                            .selecting = true,
                                            .distinct = false,
                                            .selectingAsLead = true,
                                            .forZone = true});
        }
    };
    // Makes a further, empty manager on each call, separate from the one already placed in this
    // record.
    services.makeSelectionManager = [] { return std::make_shared<selection::SelectionManager>(); };
    return services;
}
} // namespace klvn::messaging::client
