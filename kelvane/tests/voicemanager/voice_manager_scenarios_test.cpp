// Note, pedal and MIDI scenarios through the voice manager, each step checked against the exact
// responder calls it made.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_responder.h"

using vmtest::Rig;

namespace voice_manager_scenarios_test
{
using Calls = std::vector<std::string>;
using Act = std::function<void(Rig&)>;

// One action and the calls it must cause. In the table a plain `{}` leaves `expect` without a
// value, so the step is not compared, while `Calls{}` holds an empty list and demands that the
// step makes no call at all. Swapping the two silently drops or adds a check.
struct Step
{
    Act act;
    std::optional<Calls> expect; // nullopt: not checked
};

// One row of the table. Each row gets a manager and responder of its own, so rows can be added,
// removed or reordered without touching the others.
struct Scenario
{
    // Also the source of the test's name, so it must stay unique once everything but letters and
    // digits has become an underscore.
    const char* name;
    // May be null, which leaves the rig as constructed. Calls made here are thrown away before the
    // first step.
    Act setup;
    std::vector<Step> steps;
};

// P is the parent of A and B in the part scenarios, and M is the group of the mono and legato
// ones. None of them is 0, the group a manager has from the start.
constexpr std::uint64_t P{100}, A{1}, B{2}, M{7};

// Builds the press without playing it: the arguments are captured by value, since the table is
// filled long before a rig exists. A `noteId` of -1 stands for a note without an id.
Act on(int key, int channel = 0, int noteId = -1)
{
    return [=](Rig& r)
    {
        r.vm->handleNoteOn(0, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key),
                           noteId, 0.8f);
    };
}
// With an id, the release ends the voices of that id and those started without one: after presses
// with ids 1, 2 and -1 on key 60, `off(60, 0, 2)` releases v1 and v2 and leaves v0.
Act off(int key, int channel = 0, int noteId = -1)
{
    return [=](Rig& r)
    {
        r.vm->handleNoteOff(0, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key),
                            noteId, 0.5f);
    };
}
// The low four bits of a channel message's status are its channel, so 0xB3 is a controller on
// channel 3. A bend carries its low seven bits in `d1` and its high seven in `d2`: 0 and 0x50 give
// 80 x 128 = 10240, and 0 and 0x40 give the centre, 8192.
Act midi(int status, int d1, int d2)
{
    return [=](Rig& r)
    {
        r.vm->handleMIDI1Message(0, static_cast<std::uint8_t>(status),
                                 static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2));
    };
}
// Controller 64 on channel 0, which in the MPE scenarios is the master channel; that is why it can
// hold a note played on channel 1 there.
Act pedal(int value)
{
    return midi(0xB0, 64, value);
}

// Every note starts one zone of group `g`, which plays mono with `features` and `priority`.
Act monoGroup(std::uint64_t g, std::int64_t features, std::int32_t priority)
{
    return [=](Rig& r)
    {
        // The scenarios pair the last two arguments: features 5 with priority 0 for the latest
        // note, 9 with 1 for the highest, 17 with 2 for the lowest, and 6 with 0 for legato. A
        // failed ASSERT leaves only this lambda: the priority and zones stay unset, the steps
        // still run and the test is reported as failed.
        ASSERT_TRUE(r.vm->setPolyphonyGroupPlayMode(g, 1, features));
        r.vm->ensurePolyphonyGroup(g).monoPriority = priority;
        r.responder.zones = [g](auto, auto, auto) { return std::vector<std::uint64_t>{g}; };
    };
}
// A note-on asks for one voice per entry, so a group may be listed repeatedly: `{A, A, A}` starts
// three voices from one key, and an empty list starts none.
Act zonesAlways(std::vector<std::uint64_t> groups)
{
    return [=](Rig& r) { r.responder.zones = [groups](auto, auto, auto) { return groups; }; };
}
// Part P with limit 4 over poly groups A (keys below 64) and B (the others).
void partOfTwoGroups(Rig& r)
{
    // The limit sits on the parent, so voices of A and B fill it together. Keys 60 and 61 (A) with
    // 70 and 71 (B) make four; key 72 belongs to B, yet it may take v1 from A.
    r.vm->ensurePolyphonyGroup(P).limit = 4;
    ASSERT_TRUE(r.vm->setPolyphonyGroupParent(A, static_cast<std::int64_t>(P)));
    ASSERT_TRUE(r.vm->setPolyphonyGroupParent(B, static_cast<std::int64_t>(P)));
    // One zone per key, so each press asks for a single voice. Key 63 is the last of A and key 64
    // the first of B.
    r.responder.zones = [](auto, auto, std::int16_t key)
    { return std::vector<std::uint64_t>{key < 64 ? A : B}; };
}
// Runs the acts in the order given, and a later one overrides an earlier one. The layered mono
// scenario relies on this: `monoGroup` installs a single zone and `zonesAlways({M, M})` then
// replaces it with two. The other way round only one zone would play.
Act setup(std::vector<Act> acts)
{
    return [=](Rig& r)
    {
        for (auto& a : acts)
            a(r);
    };
}

// Voices are numbered by their starts over the whole scenario, unchecked steps included: in the
// first one, four unchecked presses start v0 to v3, so `off(61)` releases v1 and the fifth press
// starts v4. A re-used or moved voice keeps its number, and a start that fails takes none: after
// the failed press of 60, key 64 gets v0. Inserting a press therefore renumbers the voices
// expected in later steps.
const std::vector<Scenario> scenarios{
    {"part limit 4 over two groups: the fifth note steals the oldest released voice",
     partOfTwoGroups,
     {{on(60), {}},
      {on(61), {}},
      {on(70), {}},
      {on(71), {}},
      {off(61), Calls{"release v1"}},
      {on(72), Calls{"begin 72", "fade v1", "start v4 k72", "end"}}}},
    {"part limit 4 with every voice held: the oldest held voice goes",
     partOfTwoGroups,
     {{on(60), {}},
      {on(61), {}},
      {on(70), {}},
      {on(71), {}},
      {on(62), Calls{"begin 62", "fade v0", "start v4 k62", "end"}}}},
    {"a stolen voice takes every voice of its note-on",
     setup({zonesAlways({A, A, A}), [](Rig& r) { r.vm->ensurePolyphonyGroup(A).limit = 3; }}),
     {{on(60), Calls{"begin 60", "start v0 k60", "start v1 k60", "start v2 k60", "end"}},
      {on(62), Calls{"begin 62", "fade v0", "fade v1", "fade v2", "start v3 k62", "start v4 k62",
                     "start v5 k62", "end"}}}},
    {"repeated key mode 2: the second press fades the first",
     setup({zonesAlways({A}), [](Rig& r) { r.vm->setPolyphonyGroupRepeatedKeyMode(A, 2); }}),
     {{on(60), {}}, {on(60), Calls{"begin 60", "fade v0", "start v1 k60", "end"}}}},
    {"repeated key mode 0: both presses sound",
     zonesAlways({A}),
     {{on(60), {}}, {on(60), Calls{"begin 60", "start v1 k60", "end"}}}},
    {"repeated key mode 1: a released voice of the key is re-used instead of a new one",
     setup({zonesAlways({A}), [](Rig& r) { r.vm->setPolyphonyGroupRepeatedKeyMode(A, 1); }}),
     {{on(60), {}},
      {on(60), Calls{"begin 60", "start v1 k60", "end"}},
      {off(60), Calls{"release v0", "release v1"}},
      {on(60), Calls{"reuse v0", "reuse v1", "begin 60", "end"}},
      {off(60), Calls{"release v0", "release v1"}}}},
    {"repeated key mode 1 still re-uses after another group left that mode",
     setup({zonesAlways({A}),
            [](Rig& r)
            {
                r.vm->setPolyphonyGroupRepeatedKeyMode(A, 1);
                // B plays no note here. It enters the mode, is set to it again and leaves, and
                // none of that may cost A its own mode: the last press must still give "reuse v0"
                // rather than a new start.
                r.vm->setPolyphonyGroupRepeatedKeyMode(B, 1);
                r.vm->setPolyphonyGroupRepeatedKeyMode(B, 1);
                r.vm->setPolyphonyGroupRepeatedKeyMode(B, 0);
            }}),
     {{on(60), {}},
      {off(60), Calls{"release v0"}},
      {on(60), Calls{"reuse v0", "begin 60", "end"}}}},
    {"mono, latest note: a press hands over and the release returns to the held key",
     monoGroup(M, 5, 0),
     {{on(60), Calls{"begin 60", "start v0 k60", "end"}},
      {on(64), Calls{"begin 64", "info v0", "fade v0", "start v1 k64 from 60", "end"}},
      {off(64), Calls{"info v1", "fade v1", "begin 60", "start v2 k60 from 64", "end"}},
      {off(60), Calls{"release v2"}}}},
    {"mono over two layered zones: each new zone takes over from one sounding voice",
     setup({monoGroup(M, 5, 0), zonesAlways({M, M})}),
     {{on(60), Calls{"begin 60", "start v0 k60", "start v1 k60", "end"}},
      {on(64), Calls{"begin 64", "info v0", "fade v0", "info v1", "fade v1", "start v2 k64 from 60",
                     "start v3 k64 from 60", "end"}}}},
    {"mono with the pedal: a key released while another is held hands over, the last one "
     "sustains",
     monoGroup(M, 5, 0),
     {{on(60), {}},
      {pedal(127), {}},
      {on(64), Calls{"begin 64", "info v0", "fade v0", "start v1 k64 from 60", "end"}},
      {off(64), Calls{"info v1", "fade v1", "begin 60", "start v2 k60 from 64", "end"}},
      {off(60), Calls{}},
      {pedal(0), Calls{"release v2"}}}},
    {"mono, highest note: a lower press waits and sounds when the higher key goes up",
     monoGroup(M, 9, 1),
     {{on(64), {}},
      {on(60), Calls{"begin 60", "skip z0", "end"}},
      {off(64), Calls{"info v0", "fade v0", "begin 60", "start v1 k60 from 64", "end"}}}},
    {"mono, lowest note: a higher press is ignored",
     monoGroup(M, 17, 2),
     {{on(60), {}}, {on(64), Calls{"begin 64", "skip z0", "end"}}, {off(64), Calls{}}}},
    {"mono: releasing a key whose voice already fades starts nothing",
     monoGroup(M, 5, 0),
     {{on(60), {}}, {on(64), {}}, {off(60), Calls{}}, {off(64), Calls{"release v1"}}}},
    {"legato: the voice moves to the new key and back, then releases",
     monoGroup(M, 6, 0),
     {{on(60), Calls{"begin 60", "start v0 k60", "end"}},
      {on(64), Calls{"begin 64", "move v0 k64", "skip z0", "end"}},
      {off(64), Calls{"info v0", "move v0 k60"}},
      {off(60), Calls{"release v0"}}}},
    {"legato with the pedal: the last key up sustains until the pedal goes up",
     monoGroup(M, 6, 0),
     {{on(60), {}}, {pedal(127), Calls{}}, {off(60), Calls{}}, {pedal(0), Calls{"release v0"}}}},
    {"legato: a key pressed under the pedal keeps its voice past the pedal release",
     monoGroup(M, 6, 0),
     {{on(60), {}},
      {pedal(127), {}},
      {off(60), {}},
      {on(64), Calls{"begin 64", "move v0 k64", "skip z0", "end"}},
      {pedal(0), Calls{}},
      {off(64), Calls{"release v0"}}}},
    {"a note whose zones all fail leaves its key for a mono group to return to",
     monoGroup(M, 5, 0),
     {{[](Rig& r) { r.responder.voicesAvailable = false; }, {}},
      {on(60), Calls{"begin 60", "end"}},
      {[](Rig& r) { r.responder.voicesAvailable = true; }, {}},
      {on(64), Calls{"begin 64", "start v0 k64", "end"}},
      {off(64), Calls{"info v0", "fade v0", "begin 60", "start v1 k60 from 64", "end"}}}},
    {"poly pedal: keys released under the pedal sound until it goes up",
     nullptr,
     {{on(60), {}},
      {pedal(127), Calls{}},
      {off(60), Calls{}},
      {on(62), {}},
      {off(62), Calls{}},
      {pedal(100), Calls{}},
      {pedal(0), Calls{"release v0", "release v1"}},
      {pedal(0), Calls{}}}},
    {"all notes off releases every voice, sustained ones too; the pedal releases those again",
     nullptr,
     {{on(60), {}},
      {pedal(127), {}},
      {off(60), {}},
      {on(62), {}},
      {midi(0xB5, 123, 0), Calls{"release v0", "release v1"}},
      {pedal(0), Calls{"release v0"}}}},
    {"all sound off fades every voice",
     nullptr,
     {{on(60), {}}, {on(62, 3), {}}, {midi(0xB0, 120, 0), Calls{"fade v0", "fade v1"}}}},
    {"a note-off with a note id ends its own voices and those without an id",
     nullptr,
     {{on(60, 0, 1), {}},
      {on(60, 0, 2), {}},
      {on(60, 0, -1), {}},
      {off(60, 0, 2), Calls{"release v1", "release v2"}}}},
    {"a note that matches no zone still closes the transaction",
     zonesAlways({}),
     {{on(60), Calls{"begin 60", "end"}}, {off(60), Calls{}}}},
    {"plain MIDI: a controller is stored and re-sent before the next note on its channel",
     nullptr,
     {{midi(0xB3, 1, 90), Calls{"cc c3 1 90"}},
      {on(60, 3), Calls{"begin 60", "cc c3 1 90", "start v0 k60", "end"}},
      {on(61, 4), Calls{"begin 61", "start v1 k61", "end"}},
      {midi(0xB3, 1, 0), Calls{"cc c3 1 0"}},
      {on(62, 3), Calls{"begin 62", "start v2 k62", "end"}}}},
    {"plain MIDI: the channel bend is stored and re-sent",
     nullptr,
     {{midi(0xE2, 0, 0x50), Calls{"bend c2 10240"}},
      {on(60, 2), Calls{"begin 60", "bend c2 10240", "start v0 k60", "end"}},
      {midi(0xE2, 0, 0x40), Calls{"bend c2 8192"}},
      {on(61, 2), Calls{"begin 61", "start v1 k61", "end"}}}},
    {"plain MIDI: controller 74 and pressure are channel-wide",
     nullptr,
     {{on(60, 1), {}},
      {midi(0xB1, 74, 33), Calls{"cc c1 74 33"}},
      {midi(0xD1, 7, 0), Calls{"press c1 7"}}}},
    {"MPE: a member-channel bend moves its gated voices; a master bend reaches every part",
     [](Rig& r) { r.vm->midiMode = 1; },
     {{on(60, 1), {}},
      {on(62, 2), {}},
      {on(64, 2), {}},
      {off(64, 2), Calls{"release v2"}},
      {midi(0xE2, 0, 0x40), Calls{"vbend v1 8192"}},
      {midi(0xE0, 0x7F, 0x7F), Calls{"bend c-1 16383"}},
      {on(65, 1), Calls{"begin 65", "start v3 k65", "end"}}}},
    {"MPE: member pressure and timbre reach the channel's voices, master ones the parts",
     [](Rig& r) { r.vm->midiMode = 1; },
     {{on(60, 1), {}},
      {midi(0xD1, 100, 0), Calls{"vpress v0 100"}},
      {midi(0xB1, 74, 33), Calls{"timbre v0 33"}},
      {midi(0xD0, 5, 0), Calls{"press c0 5"}},
      {midi(0xB0, 74, 9), Calls{"cc c0 74 9"}}}},
    {"MPE: the master channel's pedal holds the member channels' voices",
     [](Rig& r) { r.vm->midiMode = 1; },
     {{on(60, 1), {}},
      {pedal(127), Calls{}},
      {off(60, 1), Calls{}},
      {pedal(0), Calls{"release v0"}}}},
    {"polyphonic pressure reaches the voices of its key",
     nullptr,
     {{on(60), {}}, {on(62), {}}, {midi(0xA0, 62, 50), Calls{"polypress v1 50"}}}},
    {"system messages, stray data bytes and program changes change nothing",
     nullptr,
     {{on(60), {}},
      {midi(0xF8, 0, 0), Calls{}},
      {midi(0xF0, 1, 2), Calls{}},
      {midi(0x40, 64, 127), Calls{}},
      {midi(0xC0, 5, 0), Calls{}},
      {off(60), Calls{"release v0"}},
      {on(62), Calls{"begin 62", "start v1 k62", "end"}}}},
    {"a note expression reaches the voices its note id names",
     nullptr,
     {{on(60, 0, 5), {}},
      {on(62, 0, 6), {}},
      {[](Rig& r) { r.vm->routeNoteExpression(-1, -1, -1, 6, 2, 0.5); }, Calls{"expr v1 2 50"}},
      {[](Rig& r) { r.vm->routeNoteExpression(0, 0, 60, -1, 5, 1.0); }, Calls{"expr v0 5 100"}}}},
};

// Carries only the parameter type. The rig is made in the test body, so there is no shared state
// to reset.
class VoiceManagerScenario : public ::testing::TestWithParam<Scenario>
{
};

// Plays one scenario from start to end, emptying the responder's record after each step so that
// every call is charged to the step that caused it.
TEST_P(VoiceManagerScenario, MakesExactlyTheExpectedResponderCalls)
{
    const auto& sc = GetParam();
    Rig r;
    // Scenarios without a setup pass `nullptr`, and calling an empty `std::function` would throw.
    if (sc.setup)
        sc.setup(r);
    // Discards what the setup caused, which would otherwise count as calls of step 0.
    r.take();
    for (std::size_t i = 0; i < sc.steps.size(); ++i)
    {
        sc.steps[i].act(r);
        // Taken for unchecked steps as well. Without that, the start of v0 from an unchecked
        // `on(60)` would turn up in a following `pedal(127)` that expects no calls.
        const auto calls = r.take();
        // Tests whether a list was given, not whether it has entries, so an empty list is still
        // compared.
        if (sc.steps[i].expect)
        {
            // A mismatch does not stop the scenario, so later steps report theirs too; the first
            // one printed is usually the cause of the rest. Steps count from 0.
            EXPECT_EQ(calls, *sc.steps[i].expect) << "step " << i;
        }
    }
    // Looks at the state after the last step, so a "begin" left without its "end" is caught even
    // where that step's calls were not compared.
    EXPECT_FALSE(r.responder.inTransaction);
}

// Makes one test per scenario, named after it, so that a single scenario can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Scenarios, VoiceManagerScenario, ::testing::ValuesIn(scenarios),
                         [](const auto& info)
                         {
                             std::string n;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and stops on duplicates. "mono, lowest note: a higher press
                             // is ignored" becomes "mono__lowest_note__a_higher_press_is_ignored",
                             // so two names that differ only in punctuation would collide. The
                             // cast is needed because `std::isalnum` is undefined for negative
                             // values, which a plain `char` may hold.
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });
} // namespace voice_manager_scenarios_test
