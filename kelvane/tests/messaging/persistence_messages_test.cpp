// Client messages for loading and streaming multis and parts.
#include "client_message_cases.h"

#include "engine/Part.h"
#include "engine/Patch.h"
#include "client/PersistenceMessages.h"
#include "selection/SelectionManager.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
void partKeptForUndo(MessageTree& f)
{
    // The fatal check leaves this helper before the next line can dereference a null step.
    ASSERT_NE(f.e().undoHistory->newestUndoStep(), nullptr);
    EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(), "Load Part");
}

void initStateLoaded(MessageTree& f)
{
    // The multi takes the name "Init", and part 0 loses the groups that the tree gave it.
    EXPECT_EQ(f.e().selectionManager->multiName, "Init");
    EXPECT_TRUE(f.e().patch->parts[0]->groups.empty());
}

std::vector<MessageCase> persistenceMessageCases()
{
    // The values after each check are positional, so setting a later flag means spelling out those
    // before it. The three rows whose files do not exist set the third flag; the init and rename
    // rows, which succeed, do not.
    return messageTable({
        {ClientId::InitFromResourceBundle, "InitSampler.dat", {}, initStateLoaded, false},
        // Files that are not there: each load reports itself and changes nothing.
        {ClientId::LoadMulti, "/patches/a.multi", {}, {}, false, true, true},
        {ClientId::RenameMulti,
         "Evening",
         {},
         [](MessageTree& f)
         {
             // A rename shows in three places: the selection manager's name, a newest undo step of
             // its own, and a single message 26 that carries the new name to the client.
             EXPECT_EQ(f.e().selectionManager->multiName, "Evening");
             EXPECT_EQ(f.e().undoHistory->newestUndoStep()->describe(), "Rename Multi");
             const auto paths = f.client.withId(26);
             ASSERT_EQ(paths.size(), 1u);
             EXPECT_EQ(paths[0].object.at("name"), value("Evening"));
         },
         false,
         true,
         false,
         true},
        // The target part is kept for undo before the load.
        {ClientId::LoadPartInto,
         value::array({"/p/a.part", 3}),
         {},
         partKeptForUndo,
         true,
         true,
         true},
        {ClientId::LoadPartFromMultiInto,
         value::array({"/p/a.multi", 2, 3}),
         {},
         partKeptForUndo,
         true,
         true,
         true},
    });
}
} // namespace

// The prefix has to differ from those of the other EachClientMessage instantiations linked into
// the same test program.
INSTANTIATE_TEST_SUITE_P(PersistenceMessages, EachClientMessage,
                         ::testing::ValuesIn(persistenceMessageCases()), caseName);
