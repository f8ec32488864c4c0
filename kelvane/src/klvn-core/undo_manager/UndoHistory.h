/*
 * klvn::undo::UndoHistory: the engine's undo and redo stacks of at most 64 steps each.
 *
 * Threads: serialization thread only, with the engine mutex held.
 *
 * Coalescing: an edit gesture (begin edit, many value updates, end edit) must give one step.
 * The step stored at the gesture's begin carries a key that becomes current; later steps with
 * the same key in continuous-edit mode are dropped (only the host is told the project changed).
 * Storing any other step, undoing and ending the gesture drop the key.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace klvn::engine
{
class Engine;
}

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

    /// How `storeUndoStepWithKey` treats its key.
    enum StoreMode : std::int32_t
    {
        CONTINUOUS_EDIT = 0, // dropped when the key is the current one
        BEGIN_EDIT = 1       // stored; its key becomes current
    };

    /// Empties both stacks, drops the current coalescing key and opens the one-step gate.
    void clear();

    /// Pushes the item unless the one-step gate is closed, clears the redo stack, keeps at most
    /// `maxSteps`, drops the coalescing key and tells the host the project changed.
    void storeUndoStep(engine::Engine& engine, std::unique_ptr<UndoableItem> item);
    /// Continuous edit: a step whose key is current is dropped and only the host is told; any
    /// other step is stored. Begin edit: the step is stored and its key becomes current.
    void storeUndoStepWithKey(engine::Engine& engine, std::unique_ptr<UndoableItem> item,
                              std::string_view key, StoreMode mode);

    bool holdsCoalescingKey() const { return hasCoalescingKey; }
    const std::string& currentCoalescingKey() const { return coalescingKey; }
    void dropCoalescingKey();

    /// The one-step gate: while closed, steps are not stored.
    bool isGateClosed() const { return gateClosed; }
    void setGateClosed(bool closed) { gateClosed = closed; }
    /// Set by begin-edit kind 13; cleared at the end of the gesture.
    bool beginEditActive{false};

    std::size_t undoStepCount() const { return undoStack.size(); }
    std::size_t redoStepCount() const { return redoStack.size(); }
    /// The newest step, or null.
    const UndoableItem* newestUndoStep() const
    {
        return undoStack.empty() ? nullptr : undoStack.back().get();
    }

  private:
    std::deque<std::unique_ptr<UndoableItem>> undoStack; // newest at the back
    std::deque<std::unique_ptr<UndoableItem>> redoStack; // newest at the back
    bool hasCoalescingKey{false};
    std::string coalescingKey;
    bool gateClosed{false};
};
} // namespace klvn::undo
