// What the engine does at each block for the plug-in front: silent output blocks, voice-display
// publications, and note learning from CLAP notes and MIDI.
#include <gtest/gtest.h>

#include "../messaging/messaging_test_support.h"

using namespace klvn;

namespace
{
TEST(EngineBlock, OutputBlocksAreSilentAndTheDisplayIsPublishedEveryPeriod)
{
    test::ManualEngine m;
    auto& e = *m.engine;
    auto& busses = e.patch->busses;
    busses.mainBus.output[1][7] = 1.f;
    busses.outputBuffers[19][0][15] = 1.f;
    EXPECT_TRUE(busses.usedOutputs[0]);

    e.voiceDisplayPeriod = 3;
    e.voiceDisplayCounter = 3; // as activation leaves it: the first block publishes
    std::vector<std::uint64_t> sequence;
    for (int block = 0; block < 7; ++block)
    {
        e.renderBlock();
        sequence.push_back(e.voiceDisplaySequence.load());
    }
    EXPECT_EQ(sequence, (std::vector<std::uint64_t>{1, 1, 1, 2, 2, 2, 3}));
    EXPECT_EQ(busses.mainBus.output[1][7], 0.f);
    EXPECT_EQ(busses.outputBuffers[19][0][15], 0.f);
}

TEST(EngineBlock, ALearnedKeyIsSentInsteadOfPlayedOnce)
{
    test::ManualEngine m;
    test::RecordingClient client;
    m.attach(client);
    auto& e = *m.engine;

    e.noteLearnArmed = true;
    e.processMIDI1Message(0, 0x93, 62, 0); // a note off by velocity 0 learns nothing
    e.processMIDI1Message(0, 0x93, 64, 90);
    e.noteOn(0, 0, 70, -1, 0.5, 0.f);
    m.controller().drainAudioToSerialRing();

    const auto learned = client.withId(22);
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0].object.as<int>(), 64);
    EXPECT_FALSE(e.noteLearnArmed);
}
} // namespace
