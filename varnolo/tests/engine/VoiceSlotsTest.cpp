// How note-on, note-off and the sustain pedal move the engine's 64 voice slots: transitions,
// note clamping, the steal order and the fade of a stolen voice.

#include "engine/PianoEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace varnolo
{
namespace
{

using State = VoiceSlotState;

// One engine for the suite (building one settles its tremolo); every test starts from a reset.
class VoiceSlots : public ::testing::Test
{
  protected:
    // GoogleTest runs this once, before the first test of the suite. Preparing the reset here
    // settles the circuit chain ahead of time, so the reset before each test can copy it.
    static void SetUpTestSuite()
    {
        engine = std::make_unique<PianoEngine>(44100.0);
        engine->prepareReset();
    }
    // The dot matters: this resets the unique_ptr and so destroys the engine, while
    // engine->reset() in SetUp resets the engine itself and keeps it.
    static void TearDownTestSuite() { engine.reset(); }
    void SetUp() override { engine->reset(); }

    PianoEngine& getEngine() { return *engine; }
    const VoiceSlot& slot(int i) { return engine->getSlots()[size_t(i)]; }
    // Counts the slots in any state but Free; each comparison adds 0 or 1.
    int busy()
    {
        int n = 0;
        for (const VoiceSlot& s : engine->getSlots())
            n += s.state != State::Free;
        return n;
    }

    static std::unique_ptr<PianoEngine> engine;
};
std::unique_ptr<PianoEngine> VoiceSlots::engine;

// One step of a script. The pedal kinds leave note at 0, and the loop that runs the scripts
// doesn't read it for them.
struct Op
{
    enum Kind
    {
        On,
        Off,
        PedalDown,
        PedalUp
    } kind;
    uint8_t note = 0;
};

struct Expected
{
    State state;
    uint8_t note;
    bool damped; // the voice's damper has started
};

// A sequence of steps played on an empty engine and the slots it must leave behind. The name goes
// into the failure trace.
struct Script
{
    std::string name;
    std::vector<Op> ops;
    std::vector<Expected> slots; // slots 0.. in order; every other slot is free
};

TEST_F(VoiceSlots, NotesAndPedalMoveSlotsThroughTheirStates)
{
    const Op down{Op::PedalDown}, up{Op::PedalUp};
    auto on = [](uint8_t n) { return Op{Op::On, n}; };
    auto off = [](uint8_t n) { return Op{Op::Off, n}; };

    // No script renders any sound, so no voice can die away and free its slot. Strikes therefore
    // fill slots 0, 1, 2 and so on, and the expected slots stand in strike order, whatever the
    // order of the note-offs.
    const std::vector<Script> scripts = {
        {"a strike holds", {on(60)}, {{State::Held, 60, false}}},
        {"a key let go is released and damped", {on(60), off(60)}, {{State::Released, 60, true}}},
        {"a note-off of another key does nothing", {on(60), off(61)}, {{State::Held, 60, false}}},
        {"with the pedal down a key let go is sustained",
         {down, on(60), off(60)},
         {{State::Sustained, 60, false}}},
        {"pressing the pedal changes no slot",
         {on(60), on(64), off(64), down},
         {{State::Held, 60, false}, {State::Released, 64, true}}},
        {"releasing the pedal releases every sustained voice at once",
         {down, on(60), on(64), on(67), off(60), off(64), up},
         {{State::Released, 60, true}, {State::Released, 64, true}, {State::Held, 67, false}}},
        {"a re-strike while sustained releases the old voice",
         {down, on(60), off(60), on(60)},
         {{State::Released, 60, true}, {State::Held, 60, false}}},
        {"then the pedal leaves the held re-struck voice alone",
         {down, on(60), off(60), on(60), up},
         {{State::Released, 60, true}, {State::Held, 60, false}}},
        {"two strikes of a held key sound two voices",
         {on(60), on(60)},
         {{State::Held, 60, false}, {State::Held, 60, false}}},
        {"one note-off ends the oldest held voice of the key",
         {on(60), on(60), off(60)},
         {{State::Released, 60, true}, {State::Held, 60, false}}},
        {"two note-offs end both",
         {on(60), on(60), off(60), off(60)},
         {{State::Released, 60, true}, {State::Released, 60, true}}},
        {"notes below 33 play as 33 and above 96 as 96",
         {on(20), on(120), on(0), on(127)},
         {{State::Held, 33, false},
          {State::Held, 96, false},
          {State::Held, 33, false},
          {State::Held, 96, false}}},
        {"a note-off of 20 releases a held 33", {on(33), off(20)}, {{State::Released, 33, true}}},
        {"a note-off of 120 releases a held 96, which has no damper",
         {on(96), off(120)},
         {{State::Released, 96, false}}},
    };

    for (const Script& script : scripts)
    {
        SCOPED_TRACE(script.name);
        // SetUp runs once per test, not once per script, so each script has to clear the voices
        // and the pedal left by the one before.
        getEngine().reset();
        for (const Op& op : script.ops)
        {
            switch (op.kind)
            {
            case Op::On:
                getEngine().noteOn(op.note, 0.7f);
                break;
            case Op::Off:
                getEngine().noteOff(op.note);
                break;
            case Op::PedalDown:
                getEngine().setSustain(true);
                break;
            case Op::PedalUp:
                getEngine().setSustain(false);
                break;
            }
        }
        // With the count right and each listed slot found busy below, every other slot must be
        // free.
        ASSERT_EQ(busy(), int(script.slots.size()));
        for (size_t i = 0; i < script.slots.size(); ++i)
        {
            SCOPED_TRACE(i);
            const VoiceSlot& s = slot(int(i));
            const Expected& e = script.slots[i];
            EXPECT_EQ(s.state, e.state);
            EXPECT_EQ(s.note, e.note);
            // Stops the test before an empty optional is dereferenced.
            ASSERT_TRUE(s.voice.has_value());
            // The slot and its voice both carry the clamped note: a strike of 20 must read 33 in
            // both, or a later note-off of 20, clamped the same way, could miss it.
            EXPECT_EQ(s.voice->note, e.note);
            EXPECT_EQ(s.voice->reed.damperActive, e.damped);
        }
    }
}

TEST_F(VoiceSlots, EachStrikeCountsAndSeedsItsVoice)
{
    getEngine().noteOn(60, 0.5f);
    getEngine().noteOn(64, 0.5f);
    EXPECT_EQ(getEngine().getNoteCounter(), 2u);
    EXPECT_EQ(slot(0).age, 1u);
    EXPECT_EQ(slot(1).age, 2u);
    // seed = counter + note * 2654435761, modulo 2^32
    EXPECT_EQ(slot(0).voice->noise.noiseState, uint32_t(1u + 60ull * 2654435761ull));
    // The product needs 64 bits before it is cut down: 64 * 2654435761 + 2 = 169883888706, which
    // leaves 2380164162 modulo 2^32. As the counter is part of the sum, two strikes of one key get
    // different seeds.
    EXPECT_EQ(slot(1).voice->noise.noiseState, uint32_t(2u + 64ull * 2654435761ull));
    getEngine().reset();
    EXPECT_EQ(getEngine().getNoteCounter(), 0u);
}

TEST_F(VoiceSlots, StealsReleasedThenSustainedThenHeldEachOldestFirst)
{
    // 20 held keys (ages 1-20), 20 keys sustained (21-40) and 24 released (41-64): the released
    // voices are the youngest, the held ones the oldest.
    const int held = 20, sustained = 20, released = 24;
    // The 64 keys are all different and fill the range exactly: 33-52 held, 53-72 to be sustained,
    // 73-96 released. No note-off can therefore hit the voice of another group.
    int key = PianoEngine::kLowestNote;
    std::vector<uint8_t> heldKeys, sustainedKeys;
    for (int i = 0; i < held; ++i)
        heldKeys.push_back(uint8_t(key++));
    for (int i = 0; i < sustained; ++i)
        sustainedKeys.push_back(uint8_t(key++));
    for (uint8_t k : heldKeys)
        getEngine().noteOn(k, 0.6f);
    for (uint8_t k : sustainedKeys)
        getEngine().noteOn(k, 0.6f);
    // The pedal is still up here, so these voices go straight to Released. It goes down only
    // afterwards, for the note-offs that must leave their voices Sustained.
    for (int i = 0; i < released; ++i, ++key)
    {
        getEngine().noteOn(uint8_t(key), 0.6f);
        getEngine().noteOff(uint8_t(key));
    }
    getEngine().setSustain(true);
    for (uint8_t k : sustainedKeys)
        getEngine().noteOff(k);
    // Every slot has to be taken, or the next strike would use a free one and steal nothing.
    ASSERT_EQ(busy(), 64);

    // New notes on a held key, so that no re-strike releases a sustained voice.
    std::vector<uint64_t> stolenAges;
    std::vector<State> stolenStates;
    // 46 strikes: 24 use up the released voices, 20 the sustained ones, and the last 2 have to
    // take held ones.
    for (int i = 0; i < released + sustained + 2; ++i)
    {
        // Copied by value, because the strike overwrites the slot whose old age, state and voice
        // are compared below.
        std::vector<VoiceSlot> before(getEngine().getSlots().begin(), getEngine().getSlots().end());
        getEngine().noteOn(heldKeys[0], 0.6f);
        int changed = -1;
        // Each strike stores a new count as the age, so the slot whose age changed is the one that
        // was stolen.
        for (int s = 0; s < PianoEngine::kSlotCount; ++s)
            if (slot(s).age != before[size_t(s)].age)
                changed = s;
        ASSERT_GE(changed, 0);
        stolenAges.push_back(before[size_t(changed)].age);
        stolenStates.push_back(before[size_t(changed)].state);
        // The stolen voice fades from where it stood; the new one starts at once.
        const VoiceSlot& now = slot(changed);
        ASSERT_TRUE(now.fadeVoice.has_value());
        EXPECT_EQ(now.fadeVoice->note, before[size_t(changed)].voice->note);
        EXPECT_EQ(now.fadeVoice->reed.sampleIndex, before[size_t(changed)].voice->reed.sampleIndex);
        EXPECT_EQ(now.fadeLength, 220u); // 5 ms at 44.1 kHz
        EXPECT_EQ(now.fadeRemaining, 220u);
        EXPECT_EQ(now.state, State::Held);
        EXPECT_EQ(now.voice->reed.sampleIndex, 0u);
    }
    for (int i = 0; i < released; ++i)
    {
        EXPECT_EQ(stolenStates[size_t(i)], State::Released) << i;
        EXPECT_EQ(stolenAges[size_t(i)], uint64_t(41 + i)) << i;
    }
    // The sustained voices come second although they are older than the released ones: the state
    // decides first, and age only ranks voices in the same state.
    for (int i = 0; i < sustained; ++i)
    {
        EXPECT_EQ(stolenStates[size_t(released + i)], State::Sustained) << i;
        EXPECT_EQ(stolenAges[size_t(released + i)], uint64_t(21 + i)) << i;
    }
    // Then the oldest held voices, not the younger ones just struck.
    EXPECT_EQ(stolenStates[size_t(released + sustained)], State::Held);
    // By now 44 of the new strikes are held as well, with ages 65 to 108, and ages 1 and 2 still
    // go first.
    EXPECT_EQ(stolenAges[size_t(released + sustained)], 1u);
    EXPECT_EQ(stolenAges[size_t(released + sustained + 1)], 2u);
}

TEST_F(VoiceSlots, StolenVoiceFadesOutLinearlyOverFiveMilliseconds)
{
    // Fills all 64 slots with held voices, so the next strike must steal the oldest, in slot 0.
    for (int n = 0; n < PianoEngine::kSlotCount; ++n)
        getEngine().noteOn(uint8_t(PianoEngine::kLowestNote + n), 0.6f);
    getEngine().noteOn(60, 0.9f);
    // A reference into the engine, so the checks below see the slot as each render leaves it: 220
    // - 100 = 120, then 20, then 0.
    const VoiceSlot& stolen = slot(0);
    ASSERT_TRUE(stolen.fadeVoice.has_value());
    std::vector<float> out(100);
    getEngine().render(out.data(), 100);
    EXPECT_EQ(stolen.fadeRemaining, 120u);
    EXPECT_TRUE(stolen.fadeVoice.has_value());
    getEngine().render(out.data(), 100);
    EXPECT_EQ(stolen.fadeRemaining, 20u);
    getEngine().render(out.data(), 20); // the fade runs out exactly at the end of this block
    EXPECT_EQ(stolen.fadeRemaining, 0u);
    EXPECT_FALSE(stolen.fadeVoice.has_value());
    EXPECT_EQ(stolen.state, State::Held);
}

// The fade's gain is the straight line (remaining - i) / length: a fading voice sounds like the
// same voice whose level follows that line, sample by sample.
TEST(VoiceFade, GainFallsAlongAStraightLineToZero)
{
    constexpr double rate = 44100.0;
    constexpr uint32_t length = 220;
    // All three engines get a copy of this one voice, so they start from the same state and any
    // difference comes from the gain alone.
    const PianoVoice voice = PianoVoice::start(57, 1.0, rate, 7, false);

    PianoEngine fading(rate), scaled(rate), constant(rate);
    for (PianoEngine* e : {&fading, &scaled, &constant})
        e->reset();
    // Only the fading part of the slot is filled. With no main voice beside it, this engine's
    // output holds the fade and nothing else.
    VoiceSlot& f = fading.slotForTest(0);
    f.fadeVoice = voice;
    f.fadeLength = length;
    f.fadeRemaining = length;
    for (PianoEngine* e : {&scaled, &constant})
    {
        VoiceSlot& s = e->slotForTest(0);
        s.voice = voice;
        s.state = State::Held;
        s.note = 57;
    }

    // Largest gap to the engine that keeps full level. It shows that the fade is audible here;
    // otherwise the close match of the other two would prove little.
    double differsFromConstant = 0.0;
    // Runs 40 samples past the end, where both engines must still agree once the voice itself is
    // silent.
    for (uint32_t i = 0; i < length + 40; ++i)
    {
        // Worked out from the original level each time, so the factors don't multiply up: 220/220
        // at i = 0, 110/220 at i = 110, 1/220 at i = 219, then 0. The condition keeps the unsigned
        // length - i from wrapping.
        scaled.slotForTest(0).voice->level =
            voice.level * double(i < length ? length - i : 0) / length;
        float a = 0.0f, b = 0.0f, c = 0.0f;
        // One sample per call, because the scaled engine's level has to be set anew before every
        // sample.
        fading.render(&a, 1);
        scaled.render(&b, 1);
        constant.render(&c, 1);
        ASSERT_NEAR(a, b, 1e-7) << i;
        differsFromConstant = std::max(differsFromConstant, std::fabs(double(a) - double(c)));
    }
    EXPECT_FALSE(fading.getSlots()[0].fadeVoice.has_value());
    EXPECT_GT(differsFromConstant, 1e-4);
}

// Below 200 Hz, 5 ms is less than a sample; the fade still lasts one sample instead of dividing
// by zero (which would silence the block through the voice guard).
TEST(VoiceFade, LastsAtLeastOneSampleAtVeryLowRates)
{
    PianoEngine engine(150.0);
    engine.reset();
    // 65 strikes for 64 slots: the last one wraps round to the lowest note and steals slot 0, the
    // oldest held voice.
    for (int n = 0; n < PianoEngine::kSlotCount + 1; ++n)
        engine.noteOn(uint8_t(PianoEngine::kLowestNote + n % 64), 0.6f);
    const VoiceSlot& stolen = engine.getSlots()[0];
    ASSERT_TRUE(stolen.fadeVoice.has_value());
    // 150 / 200 = 0.75 samples would be cut to 0, so the length is raised to 1.
    EXPECT_EQ(stolen.fadeLength, 1u);
    std::vector<float> out(16);
    engine.render(out.data(), 16);
    // A voice guard would have rendered every voice a second time.
    EXPECT_EQ(engine.getSlots()[1].voice->reed.sampleIndex, 16u);
    EXPECT_FALSE(stolen.fadeVoice.has_value());
}

TEST_F(VoiceSlots, VoicesWhoseSoundHasDiedAwayFreeTheirSlots)
{
    getEngine().noteOn(60, 0.7f); // held: rings on
    getEngine().noteOn(64, 0.7f);
    getEngine().noteOff(64); // damped: dies away
    getEngine().noteOn(92, 0.7f);
    getEngine().noteOff(92); // no damper above 91: rings on
    std::vector<float> out(512);
    // 44 * 512 = 22528 samples, about 0.51 s at 44.1 kHz.
    for (int i = 0; i < 44; ++i) // half a second
        getEngine().render(out.data(), 512);
    EXPECT_EQ(slot(0).state, State::Held);
    EXPECT_EQ(slot(1).state, State::Free);
    EXPECT_FALSE(slot(1).voice.has_value());
    // Being released doesn't free a slot by itself. The undamped voice is still sounding, so it
    // keeps its slot, while the damped one has already given its slot back.
    EXPECT_EQ(slot(2).state, State::Released);
    EXPECT_TRUE(slot(2).voice.has_value());
}

} // namespace
} // namespace varnolo
