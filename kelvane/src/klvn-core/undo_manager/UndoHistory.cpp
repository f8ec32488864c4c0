#include "undo_manager/UndoHistory.h"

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
} // namespace klvn::undo
