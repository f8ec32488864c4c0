// Client messages for notes from the client and key learning.
#include "client_message_cases.h"

#include "client/NoteMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// The first list given to messageTable is empty; all three rows are in the second.
std::vector<MessageCase> noteMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {},
        {
            {ClientId::ProcessMidiFromGui,
             arr({64, 0.5, true}),
             {},
             [](F& f)
             {
                 // Arming must precede the note-on, which is what clears the flag again. The flag
                 // would also be false had arming done nothing, so the ArmNoteLearn row below
                 // covers that half by expecting it true.
                 f.run(ClientId::ArmNoteLearn, true);
                 f.run(ClientId::ProcessMidiFromGui, arr({64, 0.5, true}));
                 EXPECT_FALSE(f.e().noteLearnArmed) << "the armed note-on learned the key";
             },
             true},
            {ClientId::ArmNoteLearn,
             true,
             {},
             [](F& f) { EXPECT_TRUE(f.m.engine->noteLearnArmed); },
             false},
            {ClientId::StopSounds, true, {}, [](F& f) { EXPECT_TRUE(f.reports().empty()); }, false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(NoteMessages, EachClientMessage, ::testing::ValuesIn(noteMessageCases()),
                         caseName);
