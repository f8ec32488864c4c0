// Client messages for notes from the client and key learning.
#include "client_message_cases.h"

#include "messaging/client/NoteMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> noteMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {},
        {
            {97,
             arr({64, 0.5, true}),
             {},
             [](F& f)
             {
                 f.run(98, true);
                 f.run(97, arr({64, 0.5, true}));
                 EXPECT_FALSE(f.e().noteLearnArmed) << "the armed note-on learned the key";
             },
             true},
            {98, true, {}, [](F& f) { EXPECT_TRUE(f.m.engine->noteLearnArmed); }, false},
            {110, true, {}, [](F& f) { EXPECT_TRUE(f.reports().empty()); }, false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(NoteMessages, EachClientMessage, ::testing::ValuesIn(noteMessageCases()),
                         caseName);
