// The undo history: stacks of at most 64 steps, inverse before restore, the coalescing key, the
// one-step gate and the host-state notice.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../messaging/messaging_test_support.h"
#include "undo_manager/UndoHistory.h"

using namespace klvn;
using namespace klvn::test;
using undo::UndoHistory;

namespace
{
// The "engine state" the fake steps restore: one number.
struct Model
{
    int value{0};
    bool nullInverse{false};
    bool throwOnRestore{false};
    std::vector<int> restored;
};

class ValueStep : public undo::UndoableItem
{
  public:
    ValueStep(Model& m, int v) : model(m), value(v) {}
    void restore(engine::Engine&) override
    {
        model.restored.push_back(value);
        if (model.throwOnRestore)
            throw std::runtime_error("restore failed");
        model.value = value;
    }
    std::unique_ptr<undo::UndoableItem> makeInverse(engine::Engine&) override
    {
        if (model.nullInverse)
            return nullptr;
        return std::make_unique<ValueStep>(model, model.value);
    }
    std::string describe() const override { return "Value " + std::to_string(value); }

  private:
    Model& model;
    int value;
};

struct UndoStack : ::testing::Test
{
    ManualEngine m;
    engine::Engine& e{*m.engine};
    UndoHistory& h{*m.engine->undoHistory};
    Model model;

    void SetUp() override { m.controller().hostEventsEnabled = true; }

    // The edit a handler makes: record the value before, then change it.
    void edit(int to, const char* key = nullptr, std::int32_t mode = UndoHistory::CONTINUOUS_EDIT)
    {
        auto step = std::make_unique<ValueStep>(model, model.value);
        if (key)
            h.storeUndoStepWithKey(e, std::move(step), key, mode);
        else
            h.storeUndoStep(e, std::move(step));
        model.value = to;
    }

    // Host-state notices posted since the last call.
    int notices()
    {
        e.renderBlock();
        int n = 0;
        messaging::AudioSerialMessage out;
        while (m.controller().audioToHost.pop(out))
            n += out.is(messaging::SerialToAudioKind::hostMarkDirty) ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F(UndoStack, UndoAndRedoWalkBackAndForthThroughTrimmedStacks)
{
    for (int i = 1; i <= 70; ++i)
        edit(i);
    EXPECT_EQ(h.undoStepCount(), UndoHistory::maxSteps) << "the six oldest steps were dropped";
    EXPECT_EQ(notices(), 70);

    for (int i = 0; i < 70; ++i)
        h.undo(e);
    EXPECT_EQ(model.value, 6) << "the state after edit 6, the oldest step kept";
    EXPECT_EQ(h.redoStepCount(), UndoHistory::maxSteps);
    EXPECT_FALSE(h.undo(e)) << "nothing left to undo";
    EXPECT_EQ(notices(), 64) << "only the undos that did something notify";

    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(h.redo(e));
    EXPECT_EQ(model.value, 70);
    EXPECT_FALSE(h.redo(e));
    EXPECT_EQ(h.undoStepCount(), UndoHistory::maxSteps);

    // A new edit after an undo empties the redo stack.
    h.undo(e);
    EXPECT_EQ(h.redoStepCount(), 1u);
    edit(99);
    EXPECT_EQ(h.redoStepCount(), 0u);
}

TEST_F(UndoStack, InverseIsCapturedBeforeRestore)
{
    edit(5);
    edit(8);
    h.undo(e);
    EXPECT_EQ(model.value, 5);
    h.redo(e);
    EXPECT_EQ(model.value, 8) << "redo brings back the state from before the undo";
    EXPECT_EQ(model.restored, (std::vector<int>{5, 8}));
}

TEST_F(UndoStack, NullInverseAndThrowingRestore)
{
    edit(1);
    edit(2);
    model.nullInverse = true;
    EXPECT_TRUE(h.undo(e));
    EXPECT_EQ(model.value, 1) << "still restored";
    EXPECT_EQ(h.redoStepCount(), 0u) << "nothing to redo";
    notices();

    model.nullInverse = false;
    model.throwOnRestore = true;
    EXPECT_THROW(h.undo(e), std::runtime_error);
    EXPECT_EQ(h.undoStepCount(), 0u) << "the failed step is gone";
    EXPECT_EQ(h.redoStepCount(), 1u) << "its inverse is kept";
    EXPECT_EQ(notices(), 1)
        << "a restore that failed part-way may have written records: the host is told";
}

// Gesture and gate rules, as a table of operation sequences. Operations: s store keyless,
// b<k> gesture begin with key k, c<k> continuing edit with key k, n record next step only,
// e end of gesture, u undo, r redo, x clear.
TEST_F(UndoStack, GestureAndGateRules)
{
    const struct
    {
        const char* ops;
        std::size_t undoDepth;
        std::size_t redoDepth;
        const char* key; // "" none
        std::int32_t gate;
        int notices;
    } cases[] = {
        {"bAcAcAcA", 1, 0, "A", 0, 4},
        {"bAcAe", 1, 0, "", 0, 2},
        {"bAcB", 2, 0, "", 0, 2},
        {"bAscA", 3, 0, "", 0, 3},
        {"cAcA", 2, 0, "", 0, 2},
        {"nsss", 1, 0, "", 2, 3},
        {"nsssess", 3, 0, "", 0, 5},
        {"nsbAcA", 1, 0, "A", 2, 3}, // a begin discarded by the gate
                                     // still opens its key
        {"ssuns", 2, 0, "", 2, 4},   // the step after "n" empties the redo stack, closes the gate
        {"ssunr", 2, 0, "", 0, 4},   // redo passes no gate and reopens it
        {"bAu", 0, 1, "", 0, 2},
        {"bAnx", 0, 0, "", 0, 1},
        {"u", 0, 0, "", 0, 0},
        {"nr", 0, 0, "", 0, 0},
    };
    for (const auto& c : cases)
    {
        h.clear();
        notices();
        const std::string ops = c.ops;
        for (std::size_t i = 0; i < ops.size(); ++i)
        {
            const auto key = [&] { return std::string(1, ops[++i]); };
            switch (ops[i])
            {
            case 's':
                edit(1);
                break;
            case 'b':
                edit(1, key().c_str(), UndoHistory::BEGIN_EDIT);
                break;
            case 'c':
                edit(1, key().c_str(), UndoHistory::CONTINUOUS_EDIT);
                break;
            case 'n':
                h.recordNextStepOnly();
                break;
            case 'e':
                h.endEditGesture();
                break;
            case 'u':
                h.undo(e);
                break;
            case 'r':
                h.redo(e);
                break;
            case 'x':
                h.clear();
                break;
            default:
                break;
            }
        }
        SCOPED_TRACE(c.ops);
        EXPECT_EQ(h.undoStepCount(), c.undoDepth);
        EXPECT_EQ(h.redoStepCount(), c.redoDepth);
        EXPECT_EQ(h.currentCoalescingKey(), c.key);
        EXPECT_EQ(h.holdsCoalescingKey(), std::string(c.key).size() > 0);
        EXPECT_EQ(h.gate(), c.gate);
        EXPECT_EQ(notices(), c.notices);
    }
}
