/*
 * klvn::undo::UndoHistory: the engine's undo and redo stacks of at most 64 steps each, and
 * klvn::undo::UndoableItem, the base of every step.
 *
 * Threads: serialization thread only, with the engine mutex held. The history has no lock of its
 * own; the audio thread and the editor never touch it.
 *
 * Coalescing: an edit gesture (begin edit, many value updates, end edit) must give one step.
 * The step stored at the gesture's begin (mode 1) carries a key that becomes current; later
 * steps with the same key in continuous-edit mode (mode 0) are dropped and only the host is told
 * the project changed. Storing any other step, undo, redo, clear and the end of the gesture drop
 * the key.
 *
 * Gate: lets the editor bracket a compound operation (a drop of several files) so that only its
 * first recorded step enters the history: 0 record every step, 1 record the next step only,
 * 2 record none. Undo, redo, clear and the end of the gesture reopen it.
 *
 * Ownership: steps are handed over as owned pointers; the history owns what it keeps and destroys
 * a step it does not keep before the store returns.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace klvn::engine
{
class Engine;
}

namespace klvn::undo
{
/// Base of every undo step. Serialization thread, engine mutex held.
class UndoableItem
{
  public:
    virtual ~UndoableItem() = default;
    /// Puts the captured state back into the engine: directly, through a callback pair, or with
    /// audio paused, as the step needs. May throw; the history lets the exception pass.
    virtual void restore(engine::Engine& engine) = 0;
    /// A new step holding the engine's present state of exactly what `restore` would change, or
    /// null. Called before `restore`.
    virtual std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) = 0;
    /// A short text naming the step.
    virtual std::string describe() const = 0;
};

/// Every capture of an undo step (and every inverse) calls this first: the audio halves of
/// earlier edits that still wait for the audio thread run now, so the step records the tree as
/// the edits before it left it, and an undo and redo within one block both see the other's
/// write-back. Serialization thread, engine mutex held.
void settleBeforeCapture(const engine::Engine& engine);

class UndoHistory
{
  public:
    static constexpr std::size_t maxSteps{64};

    /// How `storeUndoStepWithKey` treats its key.
    enum StoreMode : std::int32_t
    {
        CONTINUOUS_EDIT = 0, // dropped while the key is the current one
        BEGIN_EDIT = 1       // stored; its key becomes current
    };

    /// Values of the gate.
    enum Gate : std::int32_t
    {
        RECORD_ALL = 0,
        RECORD_NEXT_ONLY = 1,
        RECORD_NONE = 2
    };

    /// Records a step that takes part in no gesture: with the gate at 2 the step is destroyed;
    /// otherwise the key is dropped, the redo stack emptied, the step pushed (the oldest dropped
    /// beyond 64) and a gate of 1 closed to 2. Posts the host-state notice in every case.
    void storeUndoStep(engine::Engine& engine, std::unique_ptr<UndoableItem> item);
    /// Mode 0: a step whose key is current is destroyed and only the notice posted; any other
    /// step is stored with `storeUndoStep`. Mode 1: stored, and the key becomes current (also
    /// when the gate discarded the step).
    void storeUndoStepWithKey(engine::Engine& engine, std::unique_ptr<UndoableItem> item,
                              std::string_view key, std::int32_t mode);
    /// True when mode is 0 and the current key equals `key` byte for byte.
    bool isCoalesced(std::string_view key, std::int32_t mode) const;

    /// Takes the newest undo step, pushes its inverse onto the redo stack, restores it and posts
    /// the notice. False (and no notice) when there is nothing to undo. Drops the key and opens
    /// the gate first in every case. When `restore` throws the step is gone, its inverse stays
    /// stored, no notice is posted and the exception passes.
    bool undo(engine::Engine& engine);
    /// The same with the two stacks exchanged.
    bool redo(engine::Engine& engine);

    /// Empties both stacks, drops the key, opens the gate. Posts nothing.
    void clear();
    /// Gate to 1: only the next stored step enters the history.
    void recordNextStepOnly() { gateValue = RECORD_NEXT_ONLY; }
    /// End of an edit gesture: drops the key and opens the gate.
    void endEditGesture();
    /// Drops the key only.
    void dropCoalescingKey() { coalescingKey.reset(); }

    bool holdsCoalescingKey() const { return coalescingKey.has_value(); }
    /// The current key, or an empty text when none is held.
    const std::string& currentCoalescingKey() const;
    std::int32_t gate() const { return gateValue; }

    std::size_t undoStepCount() const { return undoSteps.size(); }
    std::size_t redoStepCount() const { return redoSteps.size(); }
    /// The newest step of each stack, or null.
    const UndoableItem* newestUndoStep() const
    {
        return undoSteps.empty() ? nullptr : undoSteps.back().get();
    }
    const UndoableItem* newestRedoStep() const
    {
        return redoSteps.empty() ? nullptr : redoSteps.back().get();
    }

  private:
    using Stack = std::deque<std::unique_ptr<UndoableItem>>;
    bool undoOrRedo(engine::Engine& engine, Stack& from, Stack& to);
    static void pushTrimmed(Stack& stack, std::unique_ptr<UndoableItem> item);

    Stack undoSteps; // newest at the back
    Stack redoSteps; // newest at the back
    std::optional<std::string> coalescingKey;
    std::int32_t gateValue{RECORD_ALL};
};
} // namespace klvn::undo
