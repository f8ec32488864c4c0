// Client messages for edit gestures, undo and redo.
#include "client_message_cases.h"

#include "client/UndoMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> undoMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            {ClientId::BeginEdit,
             value::array({4, true, 1}),
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.e().undoHistory->undoStepCount(), 1u);
                 EXPECT_EQ(f.e().undoHistory->currentCoalescingKey(), "Zone Envelope/1");
             },
             true},
        },
        {
            // Nothing to undo or redo: nothing happens and nothing is reported.
            {ClientId::Undo,
             true,
             {},
             [](F& f) { EXPECT_EQ(f.m.engine->undoHistory->redoStepCount(), 0u); },
             false},
            {ClientId::Redo,
             true,
             {},
             [](F& f) { EXPECT_EQ(f.m.engine->undoHistory->undoStepCount(), 0u); },
             false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(UndoMessages, EachClientMessage, ::testing::ValuesIn(undoMessageCases()),
                         caseName);

// With audio running, an undo's write-back waits for the next block. A redo within that block
// captures its inverse after the write-back landed, so a second undo still gives back the tree's
// bytes.
TEST_F(ClientMessageTree, UndoThenRedoWithinOneBlockKeepsTheTreeBytes)
{
    audioRunning();
    const auto before = tree();
    run(ClientId::MuteOrSoloGroup, arr({0, 1, false, true, 0})); // mute group 1
    settle();
    const auto muted = tree();
    ASSERT_NE(muted, before);

    run(ClientId::Undo, true);
    run(ClientId::Redo, true);
    settle();
    EXPECT_EQ(tree(), muted);
    run(ClientId::Undo, true);
    settle();
    EXPECT_EQ(tree(), before);
}

// Two edits of one record within one block: the second step holds what the first wrote, so
// undoing it gives back the first edit's value, not the value before both.
TEST_F(ClientMessageTree, AStepCapturedBehindAQueuedEditHoldsThatEdit)
{
    audioRunning();
    run(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.3})); // pan of the selected zones
    run(ClientId::UpdateZoneOutputFloatValue, value::array({4, 0.6}));
    settle();
    ASSERT_EQ(zone(0, 1).outputInfo.pan, 0.6f);
    run(ClientId::Undo, true);
    settle();
    for (auto* z : selectedZones())
        EXPECT_EQ(z->outputInfo.pan, 0.3f);
}
