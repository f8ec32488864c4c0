// Layer: which note, release and controller events start a region, built from opcodes the way
// loading builds them, against a MIDI state driven as the dispatch drives it.
#include "tamsel/layer/Layer.h"
#include "tamsel/midi/MidiState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sfz::test
{
namespace
{
using OpcodeList = std::vector<std::pair<std::string, std::string>>;

// Builds a layer from name and value pairs. The layer goes on reading the given MIDI state, as
// tests that record notes after building it show, so the state must outlive the layer.
std::unique_ptr<Layer> layerWith(const MidiState& midiState, const OpcodeList& opcodes)
{
    auto layer = std::make_unique<Layer>(0, "", midiState);
    for (const auto& [name, value] : opcodes)
        EXPECT_TRUE(layer->getRegion().parseOpcode(Opcode(name, value))) << name << "=" << value;
    // This must follow the opcodes: the starting switch positions depend on what the region was
    // given, such as a keyswitch that begins off.
    layer->initializeSwitches();
    return layer;
}

struct NoteCase
{
    OpcodeList opcodes;
    int note;
    float velocity;
    // The random draw handed to the layer, compared with lorand and hirand.
    float random;
    bool accepted;
};

// Key and velocity bounds are inclusive at both ends: 60 and 62 pass, 59 and 63 fail. The random
// range includes its lower end but not its upper, so with 0.25 to 0.5 a draw of 0.5 is refused; a
// draw of 1.0 passes only where hirand is left at its default. Layers waiting for a keyswitch or a
// previous note start refused, while sw_up starts accepted. With no aftertouch recorded, lopolyaft
// 10 refuses and hipolyaft 10 accepts.
const NoteCase noteOnCases[] = {
    {{}, 60, 0.5f, 0.5f, true},
    {{{"lokey", "60"}, {"hikey", "62"}}, 60, 0.5f, 0.0f, true},
    {{{"lokey", "60"}, {"hikey", "62"}}, 62, 0.5f, 0.0f, true},
    {{{"lokey", "60"}, {"hikey", "62"}}, 59, 0.5f, 0.0f, false},
    {{{"lokey", "60"}, {"hikey", "62"}}, 63, 0.5f, 0.0f, false},
    {{{"hikey", "-1"}}, 60, 0.5f, 0.0f, false},
    {{{"lovel", "64"}, {"hivel", "100"}}, 60, 64.0f / 127, 0.0f, true},
    {{{"lovel", "64"}, {"hivel", "100"}}, 60, 100.0f / 127, 0.0f, true},
    {{{"lovel", "64"}, {"hivel", "100"}}, 60, 63.0f / 127, 0.0f, false},
    {{{"lovel", "64"}, {"hivel", "100"}}, 60, 101.0f / 127, 0.0f, false},
    {{{"lorand", "0.25"}, {"hirand", "0.5"}}, 60, 0.5f, 0.25f, true},
    {{{"lorand", "0.25"}, {"hirand", "0.5"}}, 60, 0.5f, 0.5f, false},
    {{{"lorand", "0.25"}, {"hirand", "0.5"}}, 60, 0.5f, 0.2f, false},
    {{{"lorand", "0.5"}}, 60, 0.5f, 1.0f, true},
    {{{"lorand", "0.5"}, {"hirand", "0.9"}}, 60, 0.5f, 1.0f, false},
    {{{"trigger", "release"}}, 60, 0.5f, 0.0f, false},
    {{{"trigger", "release_key"}}, 60, 0.5f, 0.0f, false},
    {{{"lobend", "100"}}, 60, 0.5f, 0.0f, true}, // switches stay as built until updated
    {{{"sw_last", "36"}}, 60, 0.5f, 0.0f, false},
    {{{"sw_lokey", "36"}, {"sw_hikey", "40"}, {"sw_lolast", "36"}}, 60, 0.5f, 0.0f, false},
    {{{"sw_down", "36"}}, 60, 0.5f, 0.0f, false},
    {{{"sw_up", "36"}}, 60, 0.5f, 0.0f, true},
    {{{"sw_previous", "36"}}, 60, 0.5f, 0.0f, false},
    {{{"seq_length", "2"}, {"seq_position", "1"}}, 60, 0.5f, 0.0f, true},
    {{{"seq_length", "2"}, {"seq_position", "2"}}, 60, 0.5f, 0.0f, false},
    {{{"lopolyaft", "10"}}, 60, 0.5f, 0.0f, false},
    {{{"hipolyaft", "10"}}, 60, 0.5f, 0.0f, true},
};

TEST(SfzLayer, NoteOnTable)
{
    for (const auto& c : noteOnCases)
    {
        // A fresh state and layer per row, so that held notes and sequence counts do not carry
        // over. The note is recorded before the layer is asked, as the trigger tests below also
        // do.
        MidiState midiState;
        midiState.recordNoteOn(0, c.note, c.velocity);
        auto layer = layerWith(midiState, c.opcodes);
        EXPECT_EQ(layer->acceptsNoteOn(c.note, c.velocity, c.random), c.accepted)
            << "first opcode " << (c.opcodes.empty() ? "" : c.opcodes[0].first) << " note "
            << c.note << " vel " << c.velocity << " rand " << c.random;
    }
}

TEST(SfzLayer, SwitchesBuiltFromRegion)
{
    MidiState midiState;
    auto plain = layerWith(midiState, {});
    EXPECT_TRUE(plain->isSwitchedOn());
    // Controller bits start set, so a controller without a condition does not hold the region
    // back.
    EXPECT_TRUE(plain->ccSwitched_.all());
    EXPECT_EQ(plain->sequenceCounter_, 0);
    EXPECT_FALSE(plain->sustainPressed_);
    EXPECT_FALSE(plain->sostenutoPressed_);

    auto keyswitched = layerWith(midiState, {{"sw_last", "36"}});
    // Only the switch that the opcode concerns starts off; sw_last leaves the previous-note switch
    // on, and sw_previous does the reverse.
    EXPECT_FALSE(keyswitched->keySwitched_);
    EXPECT_TRUE(keyswitched->previousKeySwitched_);
    keyswitched->keySwitched_ = true; // what the dispatch does when key 36 is played
    EXPECT_TRUE(keyswitched->isSwitchedOn());
    EXPECT_TRUE(keyswitched->acceptsNoteOn(60, 0.5f, 0.0f));

    auto previous = layerWith(midiState, {{"sw_previous", "40"}});
    EXPECT_TRUE(previous->keySwitched_);
    EXPECT_FALSE(previous->previousKeySwitched_);

    auto sequenced = layerWith(midiState, {{"seq_position", "1"}});
    // Even position 1 starts off. The counter steps on the first matching note, and that turns the
    // switch on within the same acceptsNoteOn call.
    EXPECT_FALSE(sequenced->sequenceSwitched_);
}

TEST(SfzLayer, RoundRobinFollowsPositionAndKeyRange)
{
    MidiState midiState;
    auto layers = std::vector<std::unique_ptr<Layer>>{};
    // Three layers alike but for their place in a sequence of three, each with its own counter.
    for (const char* position : {"1", "2", "3"})
        layers.push_back(layerWith(
            midiState,
            {{"lokey", "60"}, {"hikey", "64"}, {"seq_length", "3"}, {"seq_position", position}}));
    std::vector<int> chosen;
    for (int note : {60, 61, 90, 62, 63, 64, 10})
    {
        int which = -1;
        // There is no early exit: each layer has to hear each note to step its own counter.
        // Stopping at the first match would leave the remaining layers behind and break the
        // rotation.
        for (int i = 0; i < 3; ++i)
            if (layers[static_cast<std::size_t>(i)]->acceptsNoteOn(note, 0.5f, 0.0f))
                which = i;
        chosen.push_back(which);
    }
    // Notes outside the key range neither play nor step the sequence.
    EXPECT_EQ(chosen, (std::vector<int>{0, 1, -1, 2, 0, 1, -1}));
    // Five of the seven notes lie in the key range. The counter also steps on notes that the layer
    // itself refuses because of its position.
    EXPECT_EQ(layers[0]->sequenceCounter_, 5);
}

TEST(SfzLayer, FirstAndLegatoFollowHeldNotes)
{
    MidiState midiState;
    auto first = layerWith(midiState, {{"trigger", "first"}});
    auto legato = layerWith(midiState, {{"trigger", "legato"}});
    // The note is recorded before the layers are asked, so it is already held itself. With 60
    // alone the first trigger fires; once 62 joins the held 60, only legato does.
    midiState.recordNoteOn(0, 60, 0.5f);
    EXPECT_TRUE(first->acceptsNoteOn(60, 0.5f, 0.0f));
    EXPECT_FALSE(legato->acceptsNoteOn(60, 0.5f, 0.0f));
    midiState.recordNoteOn(0, 62, 0.5f);
    EXPECT_FALSE(first->acceptsNoteOn(62, 0.5f, 0.0f));
    EXPECT_TRUE(legato->acceptsNoteOn(62, 0.5f, 0.0f));
}

TEST(SfzLayer, PreviousVelocityIsTested)
{
    MidiState midiState;
    // With this option the velocity range is tested against the note before the current one.
    auto layer = layerWith(midiState, {{"sw_vel", "previous"}, {"lovel", "100"}});
    midiState.recordNoteOn(0, 60, 110.0f / 127);
    midiState.recordNoteOn(1, 62, 20.0f / 127);
    // The current velocity is below the range, the one before it inside.
    EXPECT_TRUE(layer->acceptsNoteOn(62, 20.0f / 127, 0.0f));
    // The reverse case: this note's own velocity of 120 would pass the lower bound of 100, but the
    // one before it was 20.
    midiState.recordNoteOn(2, 64, 120.0f / 127);
    EXPECT_FALSE(layer->acceptsNoteOn(64, 120.0f / 127, 0.0f));
}

TEST(SfzLayer, NoteOffByTrigger)
{
    struct Case
    {
        const char* trigger;
        bool accepted;
    };
    // Only the two release triggers answer a note-off. The lower key bound applies to them too, so
    // key 40 is refused under each trigger.
    for (const Case& c : {Case{"attack", false}, Case{"release", true}, Case{"release_key", true},
                          Case{"first", false}, Case{"legato", false}})
    {
        MidiState midiState;
        auto layer = layerWith(midiState, {{"trigger", c.trigger}, {"lokey", "50"}});
        EXPECT_EQ(layer->acceptsNoteOff(60, 0.5f, 0.0f), c.accepted) << c.trigger;
        EXPECT_FALSE(layer->acceptsNoteOff(40, 0.5f, 0.0f)) << c.trigger;
    }
}

TEST(SfzLayer, SustainHoldsReleasesWithinReservedRoom)
{
    MidiState midiState;
    auto layer = layerWith(midiState, {{"trigger", "release"}});
    // Room for two delayed releases, while three notes are released below.
    layer->reserveDelayedReleases(2);
    // Controller 64 is the sustain pedal by default. Pressing it makes the layer hold back
    // releases and list them.
    layer->registerCC(64, 1.0f);
    ASSERT_TRUE(layer->sustainPressed_);
    for (int note : {60, 61, 62})
    {
        // Each note gets a velocity of its own, and the note-off passes 0.1, so the list below
        // shows which velocity was stored.
        midiState.recordNoteOn(0, note, note / 127.0f);
        midiState.recordNoteOff(1, note, 0.0f);
        EXPECT_FALSE(layer->acceptsNoteOff(note, 0.1f, 0.0f));
    }
    // The stored note-on velocity is kept; the third entry found no room and was dropped.
    EXPECT_EQ(layer->delayedSustainReleases_,
              (std::vector<Layer::DelayedRelease>{{60, 60.0f / 127}, {61, 61.0f / 127}}));
    // An unchanged capacity shows that the list did not grow past the room reserved for it.
    EXPECT_EQ(layer->delayedSustainReleases_.capacity(), 2u);

    layer->registerCC(64, 0.0f);
    EXPECT_FALSE(layer->sustainPressed_);
    // With the pedal up, a release is accepted at once again.
    EXPECT_TRUE(layer->acceptsNoteOff(63, 0.1f, 0.0f));
}

TEST(SfzLayer, SustainOptions)
{
    MidiState midiState;
    // Once sustain_cc names controller 70, controller 64 has no effect. The threshold is
    // inclusive: 63 of 127 leaves the pedal up, 64 presses it.
    auto moved = layerWith(midiState, {{"sustain_cc", "70"}, {"sustain_lo", "64"}});
    moved->registerCC(64, 1.0f);
    EXPECT_FALSE(moved->sustainPressed_);
    moved->registerCC(70, 63.0f / 127);
    EXPECT_FALSE(moved->sustainPressed_);
    moved->registerCC(70, 64.0f / 127);
    EXPECT_TRUE(moved->sustainPressed_);

    auto ignored = layerWith(midiState, {{"sustain_sw", "off"}});
    ignored->registerCC(64, 1.0f);
    EXPECT_FALSE(ignored->sustainPressed_);
}

TEST(SfzLayer, SostenutoCapturesHeldNotesInRange)
{
    MidiState midiState;
    auto layer = layerWith(midiState, {{"trigger", "release"}, {"lokey", "60"}, {"hikey", "70"}});
    layer->reserveDelayedReleases(16);
    // Notes are played out of key order, with 72 and 59 outside the layer's range of 60 to 70. The
    // captured list holds only 61 and 65, in key order and not in playing order.
    for (int note : {72, 65, 59, 61})
        midiState.recordNoteOn(0, note, note / 127.0f);
    // Controller 66 is the sostenuto pedal; it captures the notes held at the moment it goes down.
    layer->registerCC(66, 1.0f);
    ASSERT_TRUE(layer->sostenutoPressed_);
    EXPECT_EQ(layer->delayedSostenutoReleases_,
              (std::vector<Layer::DelayedRelease>{{61, 61.0f / 127}, {65, 65.0f / 127}}));

    // A captured note's release stays held; another one is released at once.
    EXPECT_FALSE(layer->acceptsNoteOff(65, 0.5f, 0.0f));
    EXPECT_TRUE(layer->acceptsNoteOff(62, 0.5f, 0.0f));

    // A second press while down captures nothing new; lifting empties the list.
    midiState.recordNoteOn(0, 63, 0.5f);
    // The value changes but the pedal was already down, so the newly held 63 is not captured and
    // the list stays at two.
    layer->registerCC(66, 0.9f);
    EXPECT_EQ(layer->delayedSostenutoReleases_.size(), 2u);
    layer->registerCC(66, 0.0f);
    EXPECT_FALSE(layer->sostenutoPressed_);
    EXPECT_TRUE(layer->delayedSostenutoReleases_.empty());
    // The same release that was refused while the pedal was down now passes.
    EXPECT_TRUE(layer->acceptsNoteOff(65, 0.5f, 0.0f));
}

TEST(SfzLayer, SostenutoReleasesMoveUnderSustainWithinRoom)
{
    MidiState midiState;
    auto layer = layerWith(midiState, {{"trigger", "release"}});
    // The room applies to each pedal's list by itself: sostenuto takes three notes, and sustain
    // can take three as well.
    layer->reserveDelayedReleases(3);
    for (int note : {60, 62, 64})
        midiState.recordNoteOn(0, note, 0.5f);
    // Sostenuto goes down first and captures 60, 62 and 64. Note 70 starts afterwards, so its
    // release lands in the sustain list alone.
    layer->registerCC(66, 1.0f);
    layer->registerCC(64, 1.0f);
    midiState.recordNoteOn(0, 70, 0.25f);
    EXPECT_FALSE(layer->acceptsNoteOff(70, 0.25f, 0.0f));
    layer->moveSostenutoReleasesToSustain();
    EXPECT_TRUE(layer->delayedSostenutoReleases_.empty());
    // One entry was there already, so only two of the three moved ones fit. They are appended in
    // order, 64 is dropped, and the sostenuto list is emptied all the same.
    EXPECT_EQ(layer->delayedSustainReleases_,
              (std::vector<Layer::DelayedRelease>{{70, 0.25f}, {60, 0.5f}, {62, 0.5f}}));
    EXPECT_EQ(layer->delayedSustainReleases_.capacity(), 3u);
}

TEST(SfzLayer, ControllerConditions)
{
    MidiState midiState;
    auto layer = layerWith(midiState, {{"locc1", "64"}, {"hicc1", "100"}});
    EXPECT_TRUE(layer->isSwitchedOn()); // priming happens at the end of loading
    // From here each value reported through registerCC decides the condition: 0 is below 64, and
    // 64 and 100 are both inside, while 101 is out.
    layer->registerCC(1, 0.0f);
    EXPECT_FALSE(layer->isSwitchedOn());
    EXPECT_FALSE(layer->acceptsNoteOn(60, 0.5f, 0.0f));
    layer->registerCC(1, 64.0f / 127);
    EXPECT_TRUE(layer->isSwitchedOn());
    layer->registerCC(1, 101.0f / 127);
    EXPECT_FALSE(layer->isSwitchedOn());
    layer->registerCC(2, 0.0f); // no condition on this controller
    layer->registerCC(1, 100.0f / 127);
    EXPECT_TRUE(layer->isSwitchedOn());
}

TEST(SfzLayer, ControllerTriggers)
{
    struct Case
    {
        OpcodeList opcodes;
        int cc;
        float value;
        float previous; // the controller's value before the event
        float random;
        int note;
        bool accepted;
    };
    // A repeated value does not trigger controller 20 but does trigger 130. A note given with the
    // event is tested against the key range: 59 fails under a lower key of 60, 256 + 60 passes as
    // 60 does, and -1 passes with no key test. The random range and keyswitches apply as they do
    // for notes, and a region without a start condition refuses controller events.
    const Case cases[] = {
        {{{"start_locc20", "64"}}, 20, 1.0f, 0.0f, 0.0f, -1, true},
        {{{"start_locc20", "64"}}, 20, 63.0f / 127, 0.0f, 0.0f, -1, false},
        {{{"start_locc20", "64"}}, 21, 1.0f, 0.0f, 0.0f, -1, false},
        {{{"start_locc20", "64"}}, 20, 1.0f, 1.0f, 0.0f, -1, false}, // repeated value
        {{{"start_hicc20", "10"}}, 20, 10.0f / 127, 0.0f, 0.0f, -1, true},
        {{{"start_locc20", "0"}, {"hirand", "0.5"}}, 20, 1.0f, 0.0f, 0.7f, -1, false},
        {{{"start_locc20", "0"}, {"sw_last", "10"}}, 20, 1.0f, 0.0f, 0.0f, -1, false},
        {{{"start_locc130", "0"}, {"lokey", "60"}}, 130, 0.5f, 0.5f, 0.0f, 60, true},
        {{{"start_locc130", "0"}, {"lokey", "60"}}, 130, 0.5f, 0.5f, 0.0f, 59, false},
        {{{"start_locc130", "0"}, {"lokey", "60"}}, 130, 0.5f, 0.5f, 0.0f, 256 + 60, true},
        {{{"start_locc130", "0"}, {"lokey", "60"}}, 130, 0.5f, 0.5f, 0.0f, -1, true},
        {{{"lokey", "60"}}, 20, 1.0f, 0.0f, 0.0f, -1, false},
    };
    for (const Case& c : cases)
    {
        MidiState midiState;
        // The earlier value goes into the MIDI state, where the layer looks it up to recognise a
        // repeat.
        midiState.recordController(0, c.cc, c.previous);
        auto layer = layerWith(midiState, c.opcodes);
        EXPECT_EQ(layer->acceptsController(c.cc, c.value, c.random, c.note), c.accepted)
            << c.opcodes[0].first << " cc " << c.cc << " value " << c.value << " note " << c.note;
    }
}

TEST(SfzLayer, ControllerTriggerStepsSequenceAndRegisters)
{
    MidiState midiState;
    // The region triggers on any value of controller 20, but also requires that controller to stay
    // at or below 100 of 127, about 0.79, and plays on the second of two steps.
    auto layer = layerWith(midiState, {{"start_locc20", "0"},
                                       {"locc20", "0"},
                                       {"hicc20", "100"},
                                       {"seq_length", "2"},
                                       {"seq_position", "2"}});
    // Steps one to three are refused, accepted and refused, as position 2 of 2 demands.
    EXPECT_FALSE(layer->acceptsController(20, 0.2f, 0.0f));
    EXPECT_TRUE(layer->acceptsController(20, 0.3f, 0.0f));
    EXPECT_FALSE(layer->acceptsController(20, 0.4f, 0.0f));
    // Out of the condition range: the bit clears and the region refuses.
    EXPECT_FALSE(layer->acceptsController(20, 1.0f, 0.0f));
    EXPECT_FALSE(layer->ccSwitched_.test(20));
    // The fourth event would have been this region's turn, yet the controller condition refused
    // it. The counter steps all the same, so a refusal does not shift the rotation.
    EXPECT_EQ(layer->sequenceCounter_, 4);
}

TEST(SfzLayer, RangeSwitches)
{
    MidiState midiState;
    auto layer = layerWith(midiState, {{"lobend", "-4096"},
                                       {"hibend", "4096"},
                                       {"lochanaft", "20"},
                                       {"hichanaft", "40"},
                                       {"lobpm", "100"},
                                       {"hibpm", "140"},
                                       {"loprog", "4"},
                                       {"hiprog", "5"}});
    layer->updatePitchBend(0.9f);
    EXPECT_FALSE(layer->pitchSwitched_);
    // Bends are scaled by 8191, so this is exactly the lower bound, which counts as inside.
    layer->updatePitchBend(-4096.0f / 8191);
    EXPECT_TRUE(layer->pitchSwitched_);

    layer->updateChannelAftertouch(10.0f / 127);
    EXPECT_FALSE(layer->aftertouchSwitched_);
    // The upper aftertouch bound is inclusive too.
    layer->updateChannelAftertouch(40.0f / 127);
    EXPECT_TRUE(layer->aftertouchSwitched_);

    // The tempo comes in as seconds per beat and is returned in beats per minute: 60 / 0.5 = 120,
    // inside 100 to 140, while one second gives 60, outside it.
    EXPECT_FLOAT_EQ(layer->updateTempo(0.5f), 120.0f);
    EXPECT_TRUE(layer->bpmSwitched_);
    EXPECT_FLOAT_EQ(layer->updateTempo(1.0f), 60.0f);
    EXPECT_FALSE(layer->bpmSwitched_);
    // One switch that is off is enough to turn the whole layer off, although bend and aftertouch
    // are in range.
    EXPECT_FALSE(layer->isSwitchedOn());
    // Brings the tempo back into range, so that the last check depends on the program alone.
    layer->updateTempo(0.5f);

    layer->updateProgram(6);
    EXPECT_FALSE(layer->programSwitched_);
    // Program 5 is the inclusive upper bound. With it all four ranges hold at once, and the layer
    // is on.
    layer->updateProgram(5);
    EXPECT_TRUE(layer->programSwitched_);
    EXPECT_TRUE(layer->isSwitchedOn());
}
} // namespace
} // namespace sfz::test
