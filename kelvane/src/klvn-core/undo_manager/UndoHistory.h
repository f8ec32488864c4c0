/*
 * klvn::undo::UndoHistory: the engine's undo and redo stacks of at most 64 steps each.
 *
 * Threads: serialization thread only, with the engine mutex held.
 *
 * This holds the stacks and the coalescing state that every operation of the history works on;
 * storing, undoing and redoing steps join with the undoable items.
 */
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace klvn::undo
{
/// Base of every undo step.
class UndoableItem
{
  public:
    virtual ~UndoableItem() = default;
};

class UndoHistory
{
  public:
    static constexpr std::size_t maxSteps{64};

    /// Empties both stacks, drops the current coalescing key and opens the one-step gate.
    void clear();

    std::size_t undoStepCount() const { return undoStack.size(); }
    std::size_t redoStepCount() const { return redoStack.size(); }

  private:
    std::deque<std::unique_ptr<UndoableItem>> undoStack; // newest at the back
    std::deque<std::unique_ptr<UndoableItem>> redoStack; // newest at the back
    bool hasCoalescingKey{false};
    std::string coalescingKey;
    bool gateClosed{false};
};
} // namespace klvn::undo
