#include "undo_manager/UndoHistory.h"

#include "engine/Engine.h"

namespace klvn::undo
{
void UndoHistory::clear()
{
    undoStack.clear();
    redoStack.clear();
    hasCoalescingKey = false;
    coalescingKey.clear();
    gateClosed = false;
}

void UndoHistory::dropCoalescingKey()
{
    hasCoalescingKey = false;
    coalescingKey.clear();
}

void UndoHistory::storeUndoStep(engine::Engine& engine, std::unique_ptr<UndoableItem> item)
{
    if (!gateClosed && item)
    {
        undoStack.push_back(std::move(item));
        redoStack.clear();
        while (undoStack.size() > maxSteps)
            undoStack.pop_front();
    }
    dropCoalescingKey();
    engine.messageController->postUndoRedoRefresh();
}

void UndoHistory::storeUndoStepWithKey(engine::Engine& engine, std::unique_ptr<UndoableItem> item,
                                       std::string_view key, StoreMode mode)
{
    if (mode == CONTINUOUS_EDIT && hasCoalescingKey && coalescingKey == key)
    {
        engine.messageController->postUndoRedoRefresh();
        return;
    }
    storeUndoStep(engine, std::move(item));
    if (mode == BEGIN_EDIT)
    {
        hasCoalescingKey = true;
        coalescingKey = std::string(key);
    }
}
} // namespace klvn::undo
