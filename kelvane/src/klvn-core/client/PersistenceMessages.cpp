/*
 * Loads init states, multis and parts into the engine and renames the multi. The init handler does
 * its work in place and empties the undo history, while the other four handlers forward to a free
 * function that stores an undo step and then makes the change. That order matters, because each
 * step is built from the engine as it stands: stored after the change, it would hold the new
 * state. File paths arrive as UTF-8 text and go through pathFromUtf8 before patch_io gets them.
 */
#include "client/PersistenceMessages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <fmt/format.h>

#include "dsp/processor/ProcessorRegistry.h"
#include "messaging/MessageController.h"
#include "client/ClientMessageHelpers.h"
#include "client/ValueUpdateMessages.h"
#include "patch_io/PatchIO.h"
#include "selection/SelectionPayloads.h"
#include "undo_manager/UndoCaptures.h"
#include "undo_manager/UndoItems.h"
#include "utils/Logging.h"

namespace klvn::messaging::client
{
void InitFromResourceBundle::executeOnSerialization(const payload_t& name, engine::Engine& engine,
                                                    MessageController& controller)
{
    // The init state replaces the whole engine, so no earlier step could be undone into it.
    engine.undoHistory->clear();
    patch_io::initFromResourceBundle(engine, name);
    // Follows the clear, so that the refresh finds the history already empty.
    controller.postUndoRedoRefresh();
    engine.sendFullRefreshToClient();
}

void LoadMulti::executeOnSerialization(const payload_t& path, engine::Engine& engine,
                                       MessageController& controller)
{
    loadMultiOnSerialization(path, engine, controller);
}

void loadMultiOnSerialization(const std::string& path, engine::Engine& engine, MessageController&)
{
    // The capture lands the edits still queued for the audio thread and the running glides
    // first, so that undoing the load gives back the engine as the user left it.
    engine.undoHistory->storeUndoStep(engine, undo::EngineStateRestoreItem::capture(engine));
    patch_io::loadMulti(pathFromUtf8(path), engine);
}

void RenameMulti::executeOnSerialization(const payload_t& name, engine::Engine& engine,
                                         MessageController& controller)
{
    renameMultiOnSerialization(name, engine, controller);
}

void renameMultiOnSerialization(const std::string& name, engine::Engine& engine,
                                MessageController& controller)
{
    auto& sm = *engine.selectionManager;
    // The item has to take multiName before setPatchName runs: renaming "A" to "B" stores "A", the
    // name that undo must bring back.
    engine.undoHistory->storeUndoStep(engine,
                                      std::make_unique<undo::MultiRenameItem>(sm.multiName));
    sm.setPatchName(engine, name);
    controller.postUndoRedoRefresh();
    sm.sendPatchPathsToClient(engine);
}

void LoadPartInto::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                          MessageController&)
{
    loadPartIntoOnSerialization(request, engine);
}

void loadPartIntoOnSerialization(const LoadPartInto::payload_t& request, engine::Engine& engine)
{
    const auto& [path, part] = request;
    // Checked ahead of the undo step, so a bad part number throws while history and engine are
    // both untouched.
    requirePart(part, "LoadPartInto");
    undo::storePartStreamRestore(engine, part, "Load Part", undo::UndoHistory::CONTINUOUS_EDIT);
    patch_io::loadPartInto(pathFromUtf8(path), engine, part);
}

void LoadPartFromMultiInto::executeOnSerialization(const payload_t& request, engine::Engine& engine,
                                                   MessageController&)
{
    loadPartFromMultiIntoOnSerialization(request, engine);
}

void loadPartFromMultiIntoOnSerialization(const LoadPartFromMultiInto::payload_t& request,
                                          engine::Engine& engine)
{
    const auto& [path, partInFile, targetPart] = request;
    // With [path, 2, 5], part 2 of the file goes into part 5 of the engine. Both numbers must pass
    // before the step is stored, and that step covers part 5 alone, the only part the load is
    // aimed at.
    requirePart(partInFile, "LoadPartFromMultiInto");
    requirePart(targetPart, "LoadPartFromMultiInto");
    undo::storePartStreamRestore(engine, targetPart, "Load Part",
                                 undo::UndoHistory::CONTINUOUS_EDIT);
    patch_io::loadPartFromMultiInto(pathFromUtf8(path), partInFile, engine, targetPart);
}

} // namespace klvn::messaging::client
