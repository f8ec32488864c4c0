// Voices as the dispatch drives them: releases, pedals, chokes, sister rings; and the voice
// manager with real voices: free-voice search, stealing, polyphony limits and range tests.
#include "VoiceFixture.h"
#include "test_support/CapturedLog.h"

#include <algorithm>

namespace voice_test
{
namespace
{
class VoiceEventTest : public VoiceTest
{
  protected:
    VoiceEventTest() { writeSample("dc.wav", {std::vector<float>(96000, 0.5f)}); }

    sfz::Layer& layer(OpcodeList extra = {})
    {
        OpcodeList opcodes{{"sample", "dc.wav"}, {"ampeg_release", "0.05"}};
        opcodes.insert(opcodes.end(), extra.begin(), extra.end());
        return makeLayer(opcodes);
    }

    /// Lines written to the log while `action` runs.
    template <class Action> std::string logOf(Action&& action)
    {
        sfz::drainRealtimeLog();
        instruments::test::CapturedLog log;
        action();
        sfz::drainRealtimeLog();
        return log.text();
    }

    int soundingVoices() const
    {
        return static_cast<int>(std::count_if(manager.begin(), manager.end(),
                                              [](const auto& v)
                                              { return v->isPlaying() && !v->releasedOrDying(); }));
    }
};

TEST_F(VoiceEventTest, NoteOffReleasesOnlyTheVoiceOfItsNote)
{
    sfz::Layer& l = layer();
    sfz::Voice* a = noteOn(l, 60);
    sfz::Voice* b = noteOn(l, 62);
    ASSERT_TRUE(a && b);
    noteOff(62);
    EXPECT_FALSE(a->isReleased());
    EXPECT_TRUE(b->isReleased());
    EXPECT_TRUE(b->isNoteReleased());
    // The 50 ms release ends the voice; the other plays on.
    render(2400 + 2 * blockSize);
    EXPECT_TRUE(b->isFree());
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(manager.numActiveVoices(), 1);
}

TEST_F(VoiceEventTest, SustainPedalHoldsReleasedNotes)
{
    sfz::Layer& l = layer();
    controller(64, 1.0f);
    sfz::Voice* early = noteOn(l, 60);
    ASSERT_NE(early, nullptr);
    noteOff(60);
    EXPECT_FALSE(early->isReleased());

    // Pressed again after a note started, it holds that note too.
    controller(64, 0.0f);
    EXPECT_TRUE(early->isReleased());
    sfz::Voice* late = noteOn(l, 62);
    controller(64, 1.0f);
    noteOff(62);
    EXPECT_FALSE(late->isReleased());
    controller(64, 0.0f);
    EXPECT_TRUE(late->isReleased());

    // A region without the pedal switch ignores it.
    sfz::Voice* free = noteOn(layer({{"sustain_sw", "off"}}), 64);
    controller(64, 1.0f);
    noteOff(64);
    EXPECT_TRUE(free->isReleased());
}

TEST_F(VoiceEventTest, SostenutoHoldsOnlyNotesPlayingWhenItWentDown)
{
    sfz::Layer& l = layer();
    sfz::Voice* before = noteOn(l, 60);
    controller(66, 1.0f);
    sfz::Voice* after = noteOn(l, 62);
    ASSERT_TRUE(before && after);
    noteOff(60);
    noteOff(62);
    EXPECT_FALSE(before->isReleased());
    EXPECT_TRUE(after->isReleased());
    controller(66, 0.0f);
    EXPECT_TRUE(before->isReleased());
}

TEST_F(VoiceEventTest, OneShotVoicesIgnoreNoteOffAndPedals)
{
    sfz::Voice* voice = noteOn(layer({{"loop_mode", "one_shot"}}), 60);
    ASSERT_NE(voice, nullptr);
    noteOff(60);
    controller(64, 1.0f);
    controller(64, 0.0f);
    EXPECT_FALSE(voice->isReleased());
    EXPECT_TRUE(voice->isNoteReleased());
}

TEST_F(VoiceEventTest, OffByChokesWithTheRegionsOffMode)
{
    struct Case
    {
        OpcodeList victim;
        std::size_t framesToSilence;
    };
    const Case cases[] = {
        {{{"group", "1"}, {"off_by", "2"}}, 288 + blockSize}, // fast: 6 ms
        {{{"group", "1"}, {"off_by", "2"}, {"off_mode", "time"}, {"off_time", "0.1"}},
         4800 + blockSize},
        {{{"group", "1"}, {"off_by", "2"}, {"off_mode", "normal"}, {"ampeg_release", "0.2"}},
         9600 + blockSize},
    };
    for (const Case& c : cases)
    {
        manager.reset();
        sfz::Layer& victim = layer(c.victim);
        sfz::Layer& chooser = layer({{"group", "2"}});
        sfz::Voice* voice = noteOn(victim, 60);
        ASSERT_NE(voice, nullptr);
        EXPECT_FALSE(voice->turnOffIfOffBy(victim.getRegion(), 0, 62)); // group 1 is not 2
        EXPECT_TRUE(voice->turnOffIfOffBy(chooser.getRegion(), 0, 62));
        EXPECT_FALSE(voice->turnOffIfOffBy(chooser.getRegion(), 0, 62)); // only once
        EXPECT_TRUE(voice->releasedOrDying());
        render(c.framesToSilence - blockSize - 64);
        EXPECT_TRUE(voice->isPlaying());
        render(blockSize + 128);
        EXPECT_TRUE(voice->isFree());
    }

    // A voice that a polyphony limit turned off can still be choked (once).
    manager.reset();
    sfz::Voice* stolen = noteOn(layer({{"group", "1"}, {"off_by", "2"}}), 60);
    stolen->turnOff(0);
    EXPECT_TRUE(stolen->turnOffIfOffBy(layer({{"group", "2"}}).getRegion(), 0, 62));

    // A region that chokes its own group spares a voice of the same number.
    manager.reset();
    sfz::Layer& self = layer({{"group", "3"}, {"off_by", "3"}});
    sfz::Voice* voice = noteOn(self, 60);
    EXPECT_FALSE(voice->turnOffIfOffBy(self.getRegion(), 0, 60));
    EXPECT_TRUE(voice->turnOffIfOffBy(self.getRegion(), 0, 61));
}

TEST_F(VoiceEventTest, ResetTakesAVoiceOutOfItsSisterRing)
{
    sfz::Layer& l = layer();
    sfz::Voice* a = noteOn(l, 60);
    sfz::Voice* b = noteOn(l, 61);
    sfz::Voice* c = noteOn(l, 62);
    // A ring a -> b -> c -> a, linked as the dispatch links it.
    a->setNextSister(b);
    b->setNextSister(c);
    c->setNextSister(a);
    a->setPreviousSister(c);
    b->setPreviousSister(a);
    c->setPreviousSister(b);
    b->reset();
    EXPECT_EQ(a->getNextSister(), c);
    EXPECT_EQ(c->getPreviousSister(), a);
    EXPECT_FALSE(b->isInSisterRing());
    EXPECT_EQ(b->getPreviousSister(), b);
    EXPECT_TRUE(b->isFree());
    EXPECT_EQ(b->getRegion(), nullptr);
}

TEST_F(VoiceEventTest, FreeVoicesComeInOrderThenStolenOnesByPolicy)
{
    sfz::Layer& l = layer();
    for (int i = 0; i < 4; ++i)
    {
        sfz::Voice* voice = noteOn(l, 60 + i);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->getId(), i);
        EXPECT_EQ(manager.numActiveVoices(), i + 1);
        render(blockSize);
    }
    // Every voice is busy and none released: nothing to take.
    std::string log = logOf([&] { EXPECT_EQ(manager.findFreeVoice(), nullptr); });
    EXPECT_NE(log.find("Engine hard polyphony reached"), std::string::npos);

    // Voice 0 is restarted last, so it is the newest; then all are released.
    manager[0].reset();
    ASSERT_EQ(noteOn(l, 70), &manager[0]);
    for (int note : {61, 62, 63, 70})
        noteOff(note);
    render(blockSize);
    EXPECT_EQ(manager.findFreeVoice(), &manager[1]); // the oldest, at first
    manager.setStealingAlgorithm(0);
    EXPECT_EQ(manager.findFreeVoice(), &manager[0]); // the first in voice order
    manager.setStealingAlgorithm(2);
    EXPECT_EQ(manager.findFreeVoice(), &manager[1]); // equal envelopes: the oldest

    // A voice far down a fast release is quieter than half the candidates' mean level and
    // goes first, although it is not the oldest.
    manager.reset();
    for (int i = 0; i < 4; ++i)
        noteOn(l, 60 + i);
    manager[2].releaseWithTime(0, 0.002f);
    noteOff(61);
    noteOff(63);
    render(64);
    EXPECT_EQ(manager.findFreeVoice(), &manager[2]);
}

TEST_F(VoiceEventTest, PolyphonyLimitsTurnOffTheOldestVoice)
{
    // Region polyphony.
    sfz::Layer& two = layer({{"polyphony", "2"}});
    sfz::Voice* first = noteOn(two, 60);
    render(blockSize);
    noteOn(two, 61);
    noteOn(two, 62);
    EXPECT_TRUE(first->releasedOrDying());
    EXPECT_EQ(soundingVoices(), 2);

    // Group polyphony.
    manager.reset();
    manager.setGroupPolyphony(5, 1);
    sfz::Layer& grouped = layer({{"group", "5"}});
    first = noteOn(grouped, 60);
    noteOn(grouped, 64);
    EXPECT_TRUE(first->releasedOrDying());
    EXPECT_EQ(soundingVoices(), 1);
    EXPECT_EQ(manager.getPolyphonyGroup(5)->getActiveVoices().size(), 2u);

    // Note polyphony, with the louder voice masked from a softer note.
    manager.reset();
    sfz::Layer& perNote = layer({{"note_polyphony", "1"}});
    first = noteOn(perNote, 60, 1.0f);
    sfz::Voice* other = noteOn(perNote, 61, 1.0f);
    noteOn(perNote, 60, 0.5f);
    EXPECT_FALSE(first->releasedOrDying());
    noteOn(perNote, 60, 1.0f);
    EXPECT_TRUE(first->releasedOrDying());
    EXPECT_FALSE(other->releasedOrDying());

    // The engine's voice count: the fifth note of four voices takes the oldest's place.
    manager.reset();
    sfz::Layer& plain = layer();
    for (int i = 0; i < 4; ++i)
    {
        noteOn(plain, 60 + i);
        render(blockSize);
    }
    sfz::Voice* fifth = noteOn(plain, 70);
    ASSERT_EQ(fifth, &manager[0]);
    EXPECT_EQ(fifth->getTriggerEvent().number, 70);
}

TEST_F(VoiceEventTest, RangeAndTimerTestsSeeThePlayingVoices)
{
    sfz::Layer& l = layer();
    sfz::Voice* voice = noteOn(l, 62, 0.5f);
    ASSERT_NE(voice, nullptr);
    const struct
    {
        OpcodeList range;
        bool playing;
    } rangeCases[] = {
        {{{"lokey", "60"}, {"hikey", "64"}}, true},
        {{{"lokey", "62"}, {"hikey", "62"}, {"lovel", "63"}, {"hivel", "64"}}, true},
        {{{"lokey", "63"}, {"hikey", "70"}}, false},
        {{{"lokey", "60"}, {"hikey", "64"}, {"lovel", "70"}}, false},
    };
    for (const auto& c : rangeCases)
        EXPECT_EQ(manager.playingNoteOnInRange(layer(c.range).getRegion()), c.playing);
    voice->reset();
    EXPECT_FALSE(manager.playingNoteOnInRange(layer().getRegion()));

    // Timer ranges count from the latest start in the region's group.
    manager.ensurePolyphonyGroup(3);
    sfz::Layer& timed = layer({{"group", "3"}, {"lotimer", "0.5"}, {"hitimer", "1"}});
    EXPECT_TRUE(manager.withinTimerRange(timed.getRegion(), 0, sampleRate)); // no start yet
    const std::int64_t start = resources.getMidiState().clock();
    ASSERT_NE(noteOn(timed, 60), nullptr);
    EXPECT_FALSE(manager.withinTimerRange(timed.getRegion(), start + 12000, sampleRate));
    EXPECT_TRUE(manager.withinTimerRange(timed.getRegion(), start + 36000, sampleRate));
    EXPECT_FALSE(manager.withinTimerRange(timed.getRegion(), start + 48000, sampleRate));
    EXPECT_TRUE(manager.withinTimerRange(layer({{"group", "4"}}).getRegion(), start, sampleRate));
}

TEST_F(VoiceEventTest, RebuildingAndResettingLeaveEveryVoiceIdle)
{
    sfz::Layer& l = layer();
    noteOn(l, 60);
    noteOn(l, 61);
    manager.reset();
    EXPECT_EQ(manager.numActiveVoices(), 0);
    EXPECT_TRUE(
        std::all_of(manager.begin(), manager.end(), [](const auto& v) { return v->isFree(); }));

    noteOn(l, 60);
    setNumVoices(7);
    ASSERT_EQ(manager.size(), 7u);
    EXPECT_EQ(manager.numActiveVoices(), 0);
    for (std::size_t i = 0; i < manager.size(); ++i)
    {
        EXPECT_EQ(manager[i].getId(), static_cast<int>(i));
        EXPECT_TRUE(manager[i].isFree());
    }
    EXPECT_EQ(manager.getVoiceById(7), nullptr);
}
} // namespace
} // namespace voice_test
