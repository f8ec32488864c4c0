// Client messages for edit gestures, undo and redo.
#include "client_message_cases.h"

#include "messaging/client/UndoMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> undoMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {
            {12,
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
            {128,
             true,
             {},
             [](F& f) { EXPECT_EQ(f.m.engine->undoHistory->redoStepCount(), 0u); },
             false},
            {129,
             true,
             {},
             [](F& f) { EXPECT_EQ(f.m.engine->undoHistory->undoStepCount(), 0u); },
             false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(UndoMessages, EachClientMessage, ::testing::ValuesIn(undoMessageCases()),
                         caseName);
