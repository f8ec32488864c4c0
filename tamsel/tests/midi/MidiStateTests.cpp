/*
 * Checks the record of MIDI input that is kept per block: one event list for each controller and
 * note, and one each for pitch bend and channel aftertouch. Events go in with a delay inside the
 * block, note events also write a group of engine controllers, and advanceClock ends the block by
 * reducing the lists to their last value. The clock and the delay together give note durations.
 * The random controllers draw from a generator outside the state object, so the test that needs
 * known values seeds it first.
 */
#include "tamsel/midi/MidiState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

using namespace sfz;

namespace
{
// Turns a list into plain pairs, so that one EXPECT_EQ compares delays and values together and
// prints both lists when they differ.
std::vector<std::pair<int, float>> entries(const MidiEventList& events)
{
    std::vector<std::pair<int, float>> out;
    for (const MidiEvent& event : events)
        out.emplace_back(event.delay, event.value);
    return out;
}
using Entries = std::vector<std::pair<int, float>>;
} // namespace

TEST(MidiState, EventsStaySortedWithOneEntryPerDelay)
{
    MidiState state;
    state.recordController(10, 7, 0.25f);
    state.recordController(30, 7, 0.75f);
    state.recordController(20, 7, 0.5f);
    state.recordController(5, 7, 0.125f);
    state.recordController(20, 7, 0.625f); // replaces the 0.5 at the same delay

    // The leading {0, 0.0f} was never recorded: a list starts with an entry at delay 0 and so is
    // not empty even before the first event.
    EXPECT_EQ(entries(state.controllerEvents(7)),
              (Entries{{0, 0.0f}, {5, 0.125f}, {10, 0.25f}, {20, 0.625f}, {30, 0.75f}}));
    // Latest means the greatest delay, not the last call: the last call wrote 0.625 at delay 20,
    // but the entry at 30 decides.
    EXPECT_EQ(state.controllerValue(7), 0.75f) << "the latest value, whatever delay asks";

    struct Case
    {
        int delay;
        float expected;
    };
    // The value comes from the first entry at or after the delay asked for, not from the one
    // before it. Delay 11 skips the entry at 10 and reads 0.625 from 20; past the last entry, as
    // at 31, the last value holds.
    for (const Case& c : {Case{0, 0.0f}, Case{1, 0.125f}, Case{5, 0.125f}, Case{11, 0.625f},
                          Case{30, 0.75f}, Case{31, 0.75f}, Case{1000, 0.75f}})
        EXPECT_EQ(state.controllerValueAt(7, c.delay), c.expected) << "delay " << c.delay;

    state.recordPitchBend(8, -0.5f);
    state.recordPitchBend(2, 1.0f);
    EXPECT_EQ(entries(state.pitchEvents()), (Entries{{0, 0.0f}, {2, 1.0f}, {8, -0.5f}}));
    EXPECT_EQ(state.pitchBendValue(), -0.5f);
    // An event at delay 0 replaces the starting entry, so the list still has one element.
    state.recordChannelAftertouch(0, 0.3f);
    EXPECT_EQ(entries(state.channelAftertouchEvents()), (Entries{{0, 0.3f}}));
    state.recordPolyAftertouch(4, 60, 0.9f);
    state.recordPolyAftertouch(4, 200, 0.9f); // ignored
    EXPECT_EQ(entries(state.polyAftertouchEvents(60)), (Entries{{0, 0.0f}, {4, 0.9f}}));
    EXPECT_EQ(state.polyAftertouchValue(60), 0.9f);
}

TEST(MidiState, AdvancingTheClockCollapsesEveryListToItsLastValue)
{
    MidiState state;
    state.recordController(3, 1, 0.5f);
    state.recordController(9, 1, 0.25f);
    state.recordController(4, 511, 1.0f);
    state.recordPitchBend(7, 0.5f);
    state.recordChannelAftertouch(6, 0.75f);
    state.recordPolyAftertouch(5, 127, 0.125f);
    // The note on is here for the controllers it writes: their lists must collapse in the same way
    // as those recorded directly.
    state.recordNoteOn(2, 64, 0.5f);

    state.advanceClock(256);
    EXPECT_EQ(state.clock(), 256);
    EXPECT_EQ(entries(state.controllerEvents(1)), (Entries{{0, 0.25f}}));
    EXPECT_EQ(entries(state.controllerEvents(511)), (Entries{{0, 1.0f}}));
    EXPECT_EQ(entries(state.controllerEvents(ExtendedCCs::noteOnVelocity)), (Entries{{0, 0.5f}}));
    EXPECT_EQ(entries(state.pitchEvents()), (Entries{{0, 0.5f}}));
    EXPECT_EQ(entries(state.channelAftertouchEvents()), (Entries{{0, 0.75f}}));
    EXPECT_EQ(entries(state.polyAftertouchEvents(127)), (Entries{{0, 0.125f}}));
    // This covers the untouched lists too: they keep exactly one entry, neither emptied nor
    // doubled.
    for (int cc = 0; cc < config::numCCs; ++cc)
        ASSERT_EQ(state.controllerEvents(cc).size(), 1u) << "controller " << cc;
    for (int note = 0; note < 128; ++note)
        ASSERT_EQ(state.polyAftertouchEvents(note).size(), 1u) << "note " << note;
}

TEST(MidiState, OutOfRangeNumbersReadTheEmptyList)
{
    MidiState state;
    // Gives controller 0 a value other than 0, so a bad number folded onto controller 0 would show
    // in the list read next.
    state.recordController(0, 0, 0.5f);
    const MidiEventList& empty = state.controllerEvents(600);
    EXPECT_EQ(entries(empty), (Entries{{0, 0.0f}}));
    // Same address, not just same content: controllers and notes out of range on either side share
    // a single list, which must stay {0, 0} as nothing may write to it.
    EXPECT_EQ(&state.controllerEvents(-1), &empty);
    EXPECT_EQ(&state.controllerEvents(512), &empty);
    EXPECT_EQ(&state.polyAftertouchEvents(200), &empty);
    EXPECT_EQ(&state.polyAftertouchEvents(-3), &empty);
    EXPECT_EQ(state.polyAftertouchValue(200), 0.0f);
    EXPECT_EQ(state.polyAftertouchValue(-3), 0.0f);
    state.advanceClock(16);
    EXPECT_EQ(entries(empty), (Entries{{0, 0.0f}}));
}

TEST(MidiState, NoteOnsWriteTheEngineControllers)
{
    MidiState state;
    auto value = [&state](int cc) { return state.controllerValue(cc); };

    state.recordNoteOn(0, 60, 0.5f);
    // lastVelocity lags by one note. During a note on it gives the velocity of the previous one,
    // hence 0 here and 0.5 after the second note.
    EXPECT_EQ(state.lastVelocity(), 0.0f) << "no note before the first";
    EXPECT_EQ(value(ExtendedCCs::noteOnVelocity), 0.5f);
    EXPECT_FLOAT_EQ(value(ExtendedCCs::keyboardNoteNumber), 60.0f / 127.0f);
    EXPECT_EQ(value(ExtendedCCs::keyboardNoteGate), 0.0f) << "nothing was held before";
    EXPECT_EQ(value(ExtendedCCs::alternate), 0.0f);
    EXPECT_EQ(value(ExtendedCCs::keydelta), 0.0f);
    EXPECT_EQ(value(ExtendedCCs::absoluteKeydelta), 0.0f);
    EXPECT_EQ(state.heldNoteCount(), 1);
    EXPECT_TRUE(state.isNoteHeld(60));

    state.recordNoteOn(1, 55, 0.25f);
    EXPECT_EQ(state.lastVelocity(), 0.5f) << "the velocity of the note before";
    EXPECT_EQ(value(ExtendedCCs::keyboardNoteGate), 1.0f);
    EXPECT_EQ(value(ExtendedCCs::alternate), 1.0f);
    // 55 - 60 = -5, in whole keys and signed. Unlike the note number, the difference is not
    // divided by 127, so these controllers leave the 0 to 1 range.
    EXPECT_EQ(value(ExtendedCCs::keydelta), -5.0f);
    EXPECT_EQ(value(ExtendedCCs::absoluteKeydelta), 5.0f);

    state.recordNoteOn(2, 67, 1.0f);
    EXPECT_EQ(state.lastVelocity(), 0.25f);
    EXPECT_EQ(value(ExtendedCCs::alternate), 0.0f);
    // Measured from the last note played, 67 - 55 = 12, not from the first one held.
    EXPECT_EQ(value(ExtendedCCs::keydelta), 12.0f);
    // The controller flips with each note on and keeps an entry for each delay. The first note's 0
    // replaced the starting entry, so there are three entries and not four.
    EXPECT_EQ(entries(state.controllerEvents(ExtendedCCs::alternate)),
              (Entries{{0, 0.0f}, {1, 1.0f}, {2, 0.0f}}));
    EXPECT_EQ(state.noteVelocity(55), 0.25f);
    EXPECT_EQ(state.heldNoteCount(), 3);

    // A note played again while held counts twice; a note off takes one away.
    state.recordNoteOn(3, 67, 0.75f);
    EXPECT_EQ(state.heldNoteCount(), 4);
    EXPECT_EQ(state.lastVelocity(), 1.0f);
    state.recordNoteOff(4, 67, 0.0f);
    // The count and the held flag differ here. Four note ons less one note off leave 3, while 67
    // is already released and only 60 and 55 are still held.
    EXPECT_EQ(state.heldNoteCount(), 3);
    EXPECT_FALSE(state.isNoteHeld(67));
    EXPECT_EQ(state.noteVelocity(67), 0.75f) << "the note-on velocity stays for the release";
}

TEST(MidiState, NoteOffsWriteTheirControllersEvenForNotesNotHeld)
{
    MidiState state;
    state.recordNoteOff(3, 40, 0.5f);
    EXPECT_EQ(state.heldNoteCount(), 0) << "never below 0";
    EXPECT_EQ(entries(state.controllerEvents(ExtendedCCs::noteOffVelocity)),
              (Entries{{0, 0.0f}, {3, 0.5f}}));
    EXPECT_FLOAT_EQ(state.controllerValue(ExtendedCCs::keyboardNoteNumber), 40.0f / 127.0f);
    // The values are random, so the delay of the last entry serves as proof that the note off
    // wrote these two controllers.
    EXPECT_EQ(state.controllerEvents(ExtendedCCs::unipolarRandom).back().delay, 3);
    EXPECT_EQ(state.controllerEvents(ExtendedCCs::bipolarRandom).back().delay, 3);

    state.recordNoteOn(0, 40, 1.0f);
    // Key 41 was never pressed, yet its note off lowers the count from 1 to 0, while key 40 keeps
    // its held flag.
    state.recordNoteOff(5, 41, 0.0f);
    EXPECT_EQ(state.heldNoteCount(), 0) << "the count follows note events, not held keys";
    EXPECT_TRUE(state.isNoteHeld(40));
}

TEST(MidiState, RandomControllersDrawFromTheSharedGenerator)
{
    MidiState state;
    // 0x26f5b720 is the state whose next draw is 2^32 - 1: the unipolar value rounds up to 1.
    midiStateRandom.seed(0x26f5b720u);
    state.recordNoteOn(0, 60, 0.5f);
    // A float has no room for 4294967295 and takes the nearest value, 2^32. Scaled by 2^-32 that
    // is exactly 1, so the unipolar range includes its upper end.
    EXPECT_EQ(state.controllerValue(ExtendedCCs::unipolarRandom), 1.0f);
    const std::uint32_t afterUnipolar = 0xffffffffu;
    // The product wraps in 32 bits. As 0xffffffff acts as -1, the result is 1013904223 - 1664525 =
    // 1012239698, which maps to a bipolar value of about -0.5286. The unipolar draw must come
    // first for this to hold.
    const std::uint32_t bipolarState = afterUnipolar * 1664525u + 1013904223u;
    EXPECT_EQ(midiStateRandom.state(), bipolarState) << "one draw each for 135 and 136";
    EXPECT_EQ(state.controllerValue(ExtendedCCs::bipolarRandom),
              -1.0f + (2.0f / 4294967296.0f) * static_cast<float>(bipolarState));

    // A fixed seed makes the 2000 rounds repeat exactly on every run.
    midiStateRandom.seed(0);
    // Both start outside -1 to 1, on the far side, so the first draw replaces them.
    float lowest = 2.0f;
    float highest = -2.0f;
    for (int n = 0; n < 2000; ++n)
    {
        state.recordNoteOn(0, n % 128, 0.5f);
        // At the same delay, the note off's draws replace those of the note on, so of the four
        // draws in a round the last two are checked.
        state.recordNoteOff(0, n % 128, 0.5f);
        const float unipolar = state.controllerValue(ExtendedCCs::unipolarRandom);
        const float bipolar = state.controllerValue(ExtendedCCs::bipolarRandom);
        ASSERT_GE(unipolar, 0.0f);
        ASSERT_LE(unipolar, 1.0f);
        ASSERT_GE(bipolar, -1.0f);
        ASSERT_LE(bipolar, 1.0f);
        lowest = std::min(lowest, bipolar);
        highest = std::max(highest, bipolar);
    }
    // Staying in range is not enough: the draws must also come near both ends, which a constant or
    // halved range would not do.
    EXPECT_LT(lowest, -0.9f);
    EXPECT_GT(highest, 0.9f);
}

TEST(MidiState, NoteDurationCountsFromTheNoteOnAcrossBlocksAndClockWraps)
{
    MidiState state;
    state.setSampleRate(1000.0f);
    state.recordNoteOn(100, 60, 1.0f);
    EXPECT_EQ(state.noteDuration(60, 100), 0.0f);
    EXPECT_EQ(state.noteDuration(60, 40), 0.0f) << "a note on later in the block has not begun";
    // At 1000 samples a second, 350 - 100 = 250 samples are 0.25 s.
    EXPECT_FLOAT_EQ(state.noteDuration(60, 350), 0.25f);
    state.advanceClock(512);
    // The note began at 100 on the clock and is read at 512 + 88 = 600, so 500 samples have
    // passed.
    EXPECT_FLOAT_EQ(state.noteDuration(60, 88), 0.5f);

    // Near the end of the 32-bit clock: the difference wraps with it.
    state.advanceClock(INT_MAX - 1000);
    // The clock stands at 512 + INT_MAX - 1000 = INT_MAX - 488, so a delay of 500 puts this note
    // on 12 past the largest int. Read 1000 samples later at the same delay, the wrapped
    // difference is still 1000, or 1 s.
    state.recordNoteOn(500, 61, 1.0f);
    state.advanceClock(1000);
    EXPECT_LT(state.clock(), 0) << "the clock itself wrapped";
    EXPECT_FLOAT_EQ(state.noteDuration(61, 500), 1.0f);

    // A new rate makes old sample counts meaningless, so clock and note-on times go back to 0. The
    // duration then is 1000 / 2000 = 0.5 s.
    state.setSampleRate(2000.0f);
    EXPECT_EQ(state.clock(), 0);
    EXPECT_FLOAT_EQ(state.noteDuration(61, 1000), 0.5f) << "note-on times restart with the clock";
}

TEST(MidiState, ClearNotesForgetsNotesAndKeepsControllers)
{
    MidiState state;
    state.recordController(0, 7, 0.5f);
    state.recordNoteOn(0, 60, 0.5f);
    state.recordNoteOn(0, 72, 0.75f);
    state.recordNoteOff(0, 72, 0.25f);
    // Moves the clock off 0, so that the check for 0 after clearing means something.
    state.advanceClock(64);

    state.clearNotes();
    EXPECT_EQ(state.heldNoteCount(), 0);
    EXPECT_FALSE(state.isNoteHeld(60));
    EXPECT_EQ(state.noteVelocity(60), 0.0f);
    EXPECT_EQ(state.lastVelocity(), 0.0f);
    EXPECT_EQ(state.clock(), 0);
    EXPECT_EQ(state.controllerValue(7), 0.5f);
    for (int cc : {131, 133, 134, 135, 136, 137})
        EXPECT_EQ(entries(state.controllerEvents(cc)), (Entries{{0, 0.0f}})) << cc;
    // Clearing resets just some of the engine controllers. The note-off velocity and the key
    // difference, 72 - 60 = 12, keep their values.
    EXPECT_EQ(state.controllerValue(ExtendedCCs::noteOffVelocity), 0.25f);
    EXPECT_EQ(state.controllerValue(ExtendedCCs::keydelta), 12.0f);

    state.recordNoteOn(0, 50, 1.0f);
    // The 12 kept above is overwritten: with the last note forgotten, the next one counts as the
    // first and gives 0.
    EXPECT_EQ(state.controllerValue(ExtendedCCs::keydelta), 0.0f) << "no note before this one";
    EXPECT_EQ(state.controllerValue(ExtendedCCs::alternate), 0.0f);
    EXPECT_EQ(state.controllerValue(ExtendedCCs::keyboardNoteGate), 0.0f);
}

TEST(MidiState, ReservedListsTakeAFullBlockWithoutGrowing)
{
    MidiState state;
    EXPECT_EQ(state.samplesPerBlock(), 1024);
    EXPECT_EQ(state.sampleRate(), 48000.0f);
    EXPECT_EQ(state.program(), 0);
    // Sets the block size as well as the room in the lists. It has to come before the pointers are
    // taken, since making room may move the storage.
    state.reserveEvents(256);
    EXPECT_EQ(state.samplesPerBlock(), 256);

    const MidiEvent* controller = state.controllerEvents(64).data();
    const MidiEvent* pitch = state.pitchEvents().data();
    const MidiEvent* pressure = state.channelAftertouchEvents().data();
    const MidiEvent* note = state.polyAftertouchEvents(0).data();
    // Falling delays make each insertion shift the later entries. Delays 255 to 1 join the
    // starting entry to make 256, and delay 0 then replaces that entry, so the reserved room is
    // just enough.
    for (int delay = 255; delay >= 0; --delay)
    {
        const float value = static_cast<float>(delay) / 255.0f;
        state.recordController(delay, 64, value);
        state.recordPitchBend(delay, value);
        state.recordChannelAftertouch(delay, value);
        state.recordPolyAftertouch(delay, 0, value);
    }
    EXPECT_EQ(state.controllerEvents(64).size(), 256u);
    // An unchanged address shows that the list did not reallocate while filling.
    EXPECT_EQ(state.controllerEvents(64).data(), controller);
    EXPECT_EQ(state.pitchEvents().data(), pitch);
    EXPECT_EQ(state.channelAftertouchEvents().data(), pressure);
    EXPECT_EQ(state.polyAftertouchEvents(0).data(), note);
}

TEST(MidiStateDeathTest, ProgrammingErrorsStopWithTheirCondition)
{
    // In this style each death test starts the test program anew for its child process instead of
    // only forking it, which is the sounder way when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MidiState state;
    // The pattern is a regular expression searched for in the child's error output. The digits
    // after the colon are left open, so the check does not depend on where the assertion stands.
    EXPECT_DEATH(state.recordNoteOn(0, 128, 0.5f),
                 "Assert failed: noteNumber >= 0 && noteNumber <= 127\n"
                 "Assert failed at library/src/tamsel/MidiState:[0-9]+");
    EXPECT_DEATH(state.recordNoteOff(-1, 60, 0.5f), "Assert failed: delay >= 0");
    EXPECT_DEATH(state.recordNoteOn(0, 60, 1.5f),
                 "Assert failed: velocity >= 0 && velocity <= 1.0");
    EXPECT_DEATH(state.recordPitchBend(0, 2.0f),
                 "Assert failed: pitchBendValue >= -1.0f && pitchBendValue <= 1.0f");
    // Reading a value by a bad controller number stops the program, whereas controllerEvents(512)
    // gives the empty list. The cast marks the result as unused on purpose.
    EXPECT_DEATH((void)state.controllerValue(512),
                 "Assert failed: ccNumber >= 0 && ccNumber < config::numCCs");
}
