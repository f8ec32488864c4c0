// Client messages for loading and streaming multis and parts.
#include "client_message_cases.h"

#include "messaging/client/PersistenceMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
void partKeptForUndo(MessageTree& f)
{
    ASSERT_NE(f.e().undoHistory->newestUndoStep(), nullptr);
    EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(), "Load Part");
}

std::vector<MessageCase> persistenceMessageCases()
{
    return messageTable({
        {1, "InitSampler.dat", call("Loading a built-in init state"), {}, false},
        {6, "/patches/a.multi", call("Loading a multi"), {}, false},
        {7, "Evening", call("Renaming the multi"), {}, false},
        // The target part is kept for undo before the load.
        {8, value::array({"/p/a.part", 3}), call("Loading a part"), partKeptForUndo, true},
        {9, value::array({"/p/a.multi", 2, 3}), call("Loading a part from a multi"),
         partKeptForUndo, true},
    });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(PersistenceMessages, EachClientMessage,
                         ::testing::ValuesIn(persistenceMessageCases()), caseName);
