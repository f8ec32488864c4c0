// Polyphony groups, voice booking and the limits of the voice manager: counts along parent
// chains, refused configurations, lowered limits, the 512-voice ceiling and damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_responder.h"

using vmtest::Rig;
using Calls = std::vector<std::string>;

namespace
{
constexpr std::uint64_t P{100}, A{1}, B{2}, M{7};

void playOn(Rig& r, int key, int channel = 0, int noteId = -1)
{
    r.vm->handleNoteOn(0, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key),
                       noteId, 1.f);
}
void playOff(Rig& r, int key, int channel = 0, int noteId = -1)
{
    r.vm->handleNoteOff(0, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key),
                        noteId, 0.f);
}
void zones(Rig& r, std::vector<std::uint64_t> groups)
{
    r.responder.zones = [groups](auto, auto, auto) { return groups; };
}
std::int32_t used(Rig& r, std::uint64_t g)
{
    return r.vm->polyphonyGroupInfo(g)->used;
}

TEST(VoiceManagerGroups, AManagerHasTheDefaultGroupAndPortZeroAndHooksVoiceEndsForItsLife)
{
    Rig r;
    const auto* g0 = r.vm->polyphonyGroupInfo(0);
    ASSERT_NE(g0, nullptr);
    EXPECT_EQ(g0->limit, 512);
    EXPECT_EQ(g0->parent, -1);
    EXPECT_EQ(g0->playMode, 0);
    EXPECT_TRUE(r.vm->hasVoiceTableForPort(0));
    EXPECT_EQ(r.vm->totalVoiceCount, 0);
    EXPECT_TRUE(r.responder.voiceEnded); // the end-of-voice hook is installed
    r.vm.reset();
    EXPECT_FALSE(r.responder.voiceEnded); // and taken away with the manager
}

TEST(VoiceManagerGroups, VoicesCountAlongTheirChainUntilTheyEnd)
{
    Rig r;
    ASSERT_TRUE(r.vm->setPolyphonyGroupParent(A, static_cast<std::int64_t>(P)));
    zones(r, {A, A});
    playOn(r, 60);
    playOn(r, 62);
    EXPECT_EQ(used(r, A), 4);
    EXPECT_EQ(used(r, P), 4);
    EXPECT_EQ(r.vm->totalVoiceCount, 4);

    r.responder.endVoice(r.responder.voice(1));
    EXPECT_EQ(used(r, A), 3);
    EXPECT_EQ(used(r, P), 3);
    EXPECT_EQ(r.vm->totalVoiceCount, 3);
    EXPECT_EQ(r.slotOf(1), nullptr);

    // Moving A out from under P recounts: P keeps nothing.
    ASSERT_TRUE(r.vm->setPolyphonyGroupParent(A, -1));
    EXPECT_EQ(used(r, P), 0);
    EXPECT_EQ(used(r, A), 3);
}

TEST(VoiceManagerGroups, ConfigurationThatWouldBreakTheTreeIsRefusedAndChangesNothing)
{
    Rig r;
    ASSERT_TRUE(r.vm->setPolyphonyGroupParent(A, static_cast<std::int64_t>(P)));
    ASSERT_TRUE(r.vm->setPolyphonyGroupParent(B, static_cast<std::int64_t>(A)));
    ASSERT_TRUE(r.vm->setPolyphonyGroupPlayMode(M, 1, 5));

    struct Case
    {
        const char* what;
        bool result;
    };
    const Case cases[] = {
        {"a parent made mono", r.vm->setPolyphonyGroupPlayMode(P, 1, 5)},
        {"a group under itself", r.vm->setPolyphonyGroupParent(A, static_cast<std::int64_t>(A))},
        {"a two-step cycle", r.vm->setPolyphonyGroupParent(P, static_cast<std::int64_t>(B))},
        {"a mono parent", r.vm->setPolyphonyGroupParent(B, static_cast<std::int64_t>(M))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(c.result) << c.what;
    EXPECT_EQ(r.vm->polyphonyGroupInfo(P)->playMode, 0);
    EXPECT_EQ(r.vm->polyphonyGroupInfo(P)->parent, -1);
    EXPECT_EQ(r.vm->polyphonyGroupInfo(A)->parent, static_cast<std::int64_t>(P));
    EXPECT_EQ(r.vm->polyphonyGroupInfo(B)->parent, static_cast<std::int64_t>(A));
    // A leaf may become mono, and then parents nothing.
    EXPECT_TRUE(r.vm->setPolyphonyGroupPlayMode(B, 1, 5));
}

TEST(VoiceManagerGroups, ChangingAPlayModeEndsTheGroupsVoicesAndForgetsItsKeys)
{
    Rig r;
    r.responder.zones = [](auto, auto, std::int16_t key)
    { return std::vector<std::uint64_t>{key < 64 ? A : std::uint64_t{0}}; };
    playOn(r, 60);
    playOn(r, 62);
    playOn(r, 70);
    r.take();
    ASSERT_TRUE(r.vm->voiceTableForPort(0).find(0, 60, A));

    EXPECT_TRUE(r.vm->setPolyphonyGroupPlayMode(A, 1, 5));
    EXPECT_EQ(r.take(), (Calls{"fade v0", "fade v1"}));
    EXPECT_FALSE(r.vm->voiceTableForPort(0).find(0, 60, A));
    EXPECT_TRUE(r.vm->voiceTableForPort(0).find(0, 70, 0));

    EXPECT_TRUE(r.vm->setPolyphonyGroupPlayMode(A, 1, 5));
    EXPECT_EQ(r.take(), Calls{});
}

TEST(VoiceManagerGroups, ALoweredLimitEndsTheExcessInStealingOrderAndClearsTheMarks)
{
    Rig r;
    r.vm->ensurePolyphonyGroup(A);
    zones(r, {A});
    for (int k = 60; k < 65; ++k)
        playOn(r, k);
    playOff(r, 63);
    r.take();

    r.vm->setPolyphonyGroupVoiceLimit(A, 2);
    r.vm->endVoicesInGroup(A, used(r, A) - 2);
    // Released voices first, then the oldest held ones.
    EXPECT_EQ(r.take(), (Calls{"fade v3", "fade v0", "fade v1"}));
    EXPECT_EQ(r.terminatingSlots(), 0);
}

TEST(VoiceManagerGroups, AtTheVoiceCeilingANoteStealsFromAnyGroupReleasedFirst)
{
    Rig r;
    // 512 voices: channels 0 and 1 in group A, 2 and 3 in group B, none at a group limit.
    r.responder.zones = [](auto, std::int16_t channel, auto)
    { return std::vector<std::uint64_t>{channel < 2 ? A : B}; };
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 128; ++k)
            playOn(r, k, c);
    ASSERT_EQ(r.vm->totalVoiceCount, 512);
    playOff(r, 10, 3); // v394, group B
    playOff(r, 5, 1);  // v133, group A, older
    r.take();

    playOn(r, 0, 0);
    EXPECT_EQ(r.take(), (Calls{"begin 0", "fade v133", "start v512 k0", "end"}));
    EXPECT_EQ(r.vm->totalVoiceCount, 512);

    playOn(r, 1, 0);
    EXPECT_EQ(r.take(), (Calls{"begin 1", "fade v394", "start v513 k1", "end"}));
}

TEST(VoiceManagerGroups, AVoiceThatFindsNoFreeSlotIsFadedRatherThanLeftUnreleasable)
{
    Rig r;
    r.responder.reuseFadingVoices = false; // the synth hands out a voice while every slot is full
    r.responder.zones = [](auto, std::int16_t channel, auto)
    { return std::vector<std::uint64_t>{channel < 2 ? A : B}; };
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 128; ++k)
            playOn(r, k, c);
    r.take();

    playOn(r, 0, 5);
    EXPECT_EQ(r.take(), (Calls{"begin 0", "fade v0", "start v512 k0", "fade v512", "end"}));
    EXPECT_EQ(r.slotOf(512), nullptr);
}

TEST(VoiceManagerGroups, ADamagedParentLinkOrAnUnknownGroupNeverHangsOrCreatesGroups)
{
    Rig r;
    ASSERT_TRUE(r.vm->setPolyphonyGroupParent(A, static_cast<std::int64_t>(B)));
    r.vm->polyphonyGroupInfo(B)->parent = static_cast<std::int64_t>(A); // a loop written in place
    constexpr std::uint64_t unknown{0xDEADBEEF};
    zones(r, {A, unknown});
    playOn(r, 60);
    playOn(r, 61);
    EXPECT_EQ(r.vm->totalVoiceCount, 4);
    EXPECT_EQ(r.vm->polyphonyGroupInfo(unknown), nullptr);
    for (int v = 0; v < 4; ++v)
        r.responder.endVoice(r.responder.voice(v));
    EXPECT_EQ(r.vm->totalVoiceCount, 0);
    EXPECT_GE(used(r, A), 0);
}

TEST(VoiceManagerGroups, BadIndicesFromTheHostTouchNoTable)
{
    Rig r;
    // Channels and keys outside 0..15 and 0..127 reach no key table; a huge zone count is
    // clamped; the notes still close their transactions.
    r.responder.zones = [](auto, auto, auto) { return std::vector<std::uint64_t>(512, 0); };
    r.vm->handleNoteOn(0, 16, 60, -1, 1.f);
    r.vm->handleNoteOn(0, -1, 200, -1, 1.f);
    r.vm->handleNoteOff(0, 99, -5, -1, 0.f);
    r.vm->handleSustainPedal(0, 40, 127);
    EXPECT_FALSE(r.vm->isKeyDown(16, 60));
    EXPECT_FALSE(r.responder.inTransaction);
    EXPECT_EQ(r.vm->totalVoiceCount, 512);
}

TEST(VoiceManagerGroups, ARepeatedlyMovedVoiceStillAnswersItsLatestNoteId)
{
    // 256 note ids reach one legato voice; the note-off of the latest must still find it.
    Rig r;
    ASSERT_TRUE(r.vm->setPolyphonyGroupPlayMode(M, 1, 6));
    zones(r, {M});
    playOn(r, 60, 0, 0);
    for (int id = 1; id < 256; ++id)
        playOn(r, 62, 0, id);
    r.take();
    playOff(r, 62, 0, 255);
    EXPECT_EQ(r.take(), (Calls{"info v0", "move v0 k60"}));
    playOff(r, 60, 0, 0);
    EXPECT_EQ(r.take(), (Calls{"release v0"}));
}

TEST(VoiceManagerGroups, TheKeyDownTableFollowsNotesOnAnyPort)
{
    Rig r;
    r.vm->handleNoteOn(3, 2, 40, -1, 1.f);
    EXPECT_TRUE(r.vm->isKeyDown(2, 40));
    EXPECT_TRUE(r.vm->heldKeys[2][40]);
    r.vm->handleNoteOff(5, 2, 40, -1, 0.f);
    EXPECT_FALSE(r.vm->isKeyDown(2, 40));
}
} // namespace

TEST(VoiceManagerGroups, VoicesAboveAndBelowFreedSlotsAreStillFoundByNoteOffs)
{
    // Slots freed at the top, at the bottom and in the middle, then taken again: every walk
    // over the slots must still reach each voice that holds one.
    Rig r;
    playOn(r, 60); // v0, slot 0
    playOn(r, 61); // v1, slot 1
    playOn(r, 62); // v2, slot 2
    r.responder.endVoice(r.responder.voice(2));
    r.responder.endVoice(r.responder.voice(0));
    r.take();
    playOff(r, 61);
    EXPECT_EQ(r.take(), (Calls{"release v1"}));

    playOn(r, 63); // v3 takes slot 0
    playOn(r, 64); // v4 takes slot 2, above v1
    r.responder.endVoice(r.responder.voice(1));
    EXPECT_EQ(r.vm->totalVoiceCount, 2);
    r.take();
    playOff(r, 64);
    playOff(r, 63);
    EXPECT_EQ(r.take(), (Calls{"release v4", "release v3"}));

    r.responder.endVoice(r.responder.voice(4));
    r.responder.endVoice(r.responder.voice(3));
    EXPECT_EQ(r.vm->totalVoiceCount, 0);
    playOn(r, 65); // v5 in an empty manager
    r.take();
    playOff(r, 65);
    EXPECT_EQ(r.take(), (Calls{"release v5"}));
}
