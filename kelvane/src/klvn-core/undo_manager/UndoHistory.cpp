/*
 * Keeps the two step stacks and decides whether an incoming step enters them. Both ways of storing
 * meet in storeUndoStep, which applies the gate, while storeUndoStepWithKey first filters out
 * repeats of the current gesture's key. undo and redo share undoOrRedo and differ in which stack
 * gives the step and which receives its inverse. A gate at 2 goes on discarding steps until a call
 * such as endEditGesture reopens it.
 */
#include "undo_manager/UndoHistory.h"

#include "engine/Engine.h"
#include "messaging/MessageController.h"

namespace klvn::undo
{
void settleBeforeCapture(const engine::Engine& engine)
{
    if (engine.messageController)
        engine.messageController->settleQueuedAudioHalves();
}

void UndoHistory::pushTrimmed(Stack& stack, std::unique_ptr<UndoableItem> item)
{
    stack.push_back(std::move(item));
    // Steps leave at the front, where the oldest sit: with 64 held, a push brings the size to 65
    // and one pop restores 64.
    while (stack.size() > maxSteps)
        stack.pop_front();
}

void UndoHistory::storeUndoStep(engine::Engine& engine, std::unique_ptr<UndoableItem> item)
{
    if (gateValue == RECORD_NONE)
    {
        item.reset();
        engine.messageController->postUndoRedoRefresh();
        return;
    }
    coalescingKey.reset();
    redoSteps.clear();
    if (item)
        pushTrimmed(undoSteps, std::move(item));
    // A null item gets this far too, so it empties the redo stack and uses up the single recording
    // without adding a step.
    if (gateValue == RECORD_NEXT_ONLY)
        gateValue = RECORD_NONE;
    engine.messageController->postUndoRedoRefresh();
}

bool UndoHistory::isCoalesced(std::string_view key, std::int32_t mode) const
{
    return mode == CONTINUOUS_EDIT && coalescingKey && *coalescingKey == key;
}

void UndoHistory::storeUndoStepWithKey(engine::Engine& engine, std::unique_ptr<UndoableItem> item,
                                       std::string_view key, std::int32_t mode)
{
    if (isCoalesced(key, mode))
    {
        item.reset();
        engine.messageController->postUndoRedoRefresh();
        return;
    }
    storeUndoStep(engine, std::move(item));
    // Set after storeUndoStep, which resets the key; set before it, the key would be lost and the
    // gesture's later updates would be stored as steps.
    if (mode == BEGIN_EDIT)
        coalescingKey = std::string(key);
}

bool UndoHistory::undoOrRedo(engine::Engine& engine, Stack& from, Stack& to)
{
    coalescingKey.reset();
    gateValue = RECORD_ALL;
    if (from.empty())
        return false;
    // Held locally from here on, so the step outlives its place in the stack until its restore has
    // finished.
    auto step = std::move(from.back());
    from.pop_back();
    // The inverse sees the engine as it is before anything is written back, with every edit
    // still queued for the audio thread landed.
    settleBeforeCapture(engine);
    if (auto inverse = step->makeInverse(engine))
        pushTrimmed(to, std::move(inverse));
    try
    {
        step->restore(engine);
    }
    catch (...)
    {
        // The records may be back already while an editor refresh failed: the host still has
        // to learn that the project changed.
        engine.messageController->postUndoRedoRefresh();
        throw;
    }
    engine.messageController->postUndoRedoRefresh();
    return true;
}

bool UndoHistory::undo(engine::Engine& engine)
{
    return undoOrRedo(engine, undoSteps, redoSteps);
}

bool UndoHistory::redo(engine::Engine& engine)
{
    return undoOrRedo(engine, redoSteps, undoSteps);
}

void UndoHistory::clear()
{
    undoSteps.clear();
    redoSteps.clear();
    coalescingKey.reset();
    gateValue = RECORD_ALL;
}

void UndoHistory::endEditGesture()
{
    coalescingKey.reset();
    gateValue = RECORD_ALL;
}

const std::string& UndoHistory::currentCoalescingKey() const
{
    static const std::string none;
    return coalescingKey ? *coalescingKey : none;
}
} // namespace klvn::undo
