// The engine's note and MIDI entry points: which voices notes start and release (read from the
// engine's voice slots), the sustain pedal, release and pedal-up triggers, MPE member channels,
// note learning, polyphony limits and hostile input; and that a played note is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/HeldNotes.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "render_test_support.h"
#include "voice/Voice.h"
#include "engine/EngineVoices.h"

namespace klvn
{
namespace
{
using engine::Engine;
using engine::Group;
using engine::VoiceCreationMode;
using engine::Zone;

/// A render rig whose groups have a voice creation mode and whose zones hold a 440 Hz sine.
struct MidiRig : test::RenderRig
{
    MidiRig() { e.onPartConfigurationUpdated(); }

    // The reference is taken before the move and stays valid, since only ownership of the heap
    // object passes to the part. The mode is set before rebuildTriggers runs, and the tree is
    // marked changed once the group is in place.
    Group& group(int part, VoiceCreationMode mode = VoiceCreationMode::ON_NOTE_ON)
    {
        auto& p = *e.patch->parts[static_cast<std::size_t>(part)];
        p.configuration.active = true;
        auto g = std::make_unique<Group>();
        auto& ref = *g;
        ref.triggerConditions.voiceCreationMode = mode;
        p.addGroup(std::move(g));
        ref.rebuildTriggers(p.roundRobin);
        e.markTreeChanged();
        return ref;
    }
    // Every key and velocity from 0 to 127 hits the zone, so tests with several zones tell them
    // apart by group mode or root key, never by range. The root is the key at which the sample
    // keeps its own pitch.
    Zone& zone(Group& g, std::int16_t root = 60)
    {
        auto& z = addZoneTo(g, test::makeSine(440.0, 0.5f, 1));
        z.mapping.rootKey = root;
        z.mapping.keyboardRange = {0, 127, 0, 0};
        z.mapping.velocityRange = {0, 127, 0, 0};
        e.markTreeChanged();
        return z;
    }

    /// The voices in the engine's slots that still play, in slot order.
    std::vector<voice::Voice*> sounding() const
    {
        std::vector<voice::Voice*> out;
        // A slot may be empty, and a voice with fadeBlocksLeft at 0 or more is already fading out.
        // It counts as ended here, so a voice cut by a limit leaves the list before its fade is
        // over.
        for (auto* v : e.playback->voices)
            if (v && v->isVoiceAssigned && v->isVoicePlaying && v->fadeBlocksLeft < 0)
                out.push_back(v);
        return out;
    }
    std::vector<voice::Voice*> inZone(const Zone& z) const
    {
        std::vector<voice::Voice*> out;
        for (auto* v : sounding())
            if (v->zone == &z)
                out.push_back(v);
        return out;
    }
    // The high four bits of s name the message and the low four the channel: 0x90 is a note on for
    // channel 0, 0x93 the same for channel 3, 0xE2 a pitch bend on channel 2.
    void midi(std::uint8_t s, std::uint8_t d1, std::uint8_t d2)
    {
        e.processMIDI1Message(0, s, d1, d2);
    }
    // One call of processAudio renders 16 frames, so n blocks last n * 16 / 48000 seconds at 48
    // kHz.
    void blocks(int n)
    {
        for (int i = 0; i < n; ++i)
            e.processAudio();
    }
};

// Each row plays into a fresh rig and is judged by the gate of its voices. No audio is rendered
// before the check, so a released voice is still in its slot, ungated, and can be counted.
TEST(MidiInput, NotesStartAndReleaseTheVoicesOfTheirZones)
{
    struct Case
    {
        std::string name;
        std::function<void(MidiRig&)> play;
        int gated; // voices still gated afterwards
        int released;
    };
    const std::vector<Case> cases{
        {"host note on", [](MidiRig& r) { r.e.noteOn(0, 0, 60, 7, 0.8, 0.f); }, 1, 0},
        {"host note on then off by note id",
         [](MidiRig& r)
         {
             r.e.noteOn(0, 0, 60, 7, 0.8, 0.f);
             r.e.noteOff(0, 0, 60, 7, 0.2);
         },
         0, 1},
        {"host note off with wildcards releases every key",
         [](MidiRig& r)
         {
             r.e.noteOn(0, 0, 60, 1, 0.8, 0.f);
             r.e.noteOn(0, 0, 64, 2, 0.8, 0.f);
             r.e.noteOff(0, -1, -1, -1, 0.0);
         },
         0, 2},
        {"MIDI note on", [](MidiRig& r) { r.midi(0x90, 60, 100); }, 1, 0},
        {"MIDI note on with velocity 0 is a note off",
         [](MidiRig& r)
         {
             r.midi(0x90, 60, 100);
             r.midi(0x90, 60, 0);
         },
         0, 1},
        {"MIDI note off of another key leaves the note",
         [](MidiRig& r)
         {
             r.midi(0x90, 60, 100);
             r.midi(0x80, 61, 0);
         },
         1, 0},
        {"a channel the part does not answer starts nothing",
         [](MidiRig& r) { r.midi(0x93, 60, 100); }, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiRig r;
        // Ties the part to channel 0, so that the last row, which sends 0x93 on channel 3, finds
        // no part to answer it.
        r.e.patch->parts[0]->configuration.channel = 0;
        auto& z = r.zone(r.group(0));
        c.play(r);
        int gated{0}, released{0};
        for (auto* v : r.inZone(z))
            ++(v->isGated ? gated : released);
        EXPECT_EQ(gated, c.gated);
        EXPECT_EQ(released, c.released);
        EXPECT_EQ(static_cast<int>(r.sounding().size()), c.gated + c.released);
    }
}

TEST(MidiInput, APlayedNoteIsHeardAtItsPitchAndFadesAfterRelease)
{
    MidiRig r;
    auto& z = r.zone(r.group(0));
    z.mapping.rootKey = 57; // the 440 Hz sample sounds an octave up at key 69
    r.e.noteOn(0, 0, 69, -1, 1.0, 0.f);
    std::vector<float> held;
    r.render(600, &held); // 0.2 s
    EXPECT_GT(test::rms(held), 0.05);
    EXPECT_NEAR(test::frequencyOf(held, 1000), 880.0, 2.0);

    r.e.noteOff(0, 0, 69, -1, 0.0);
    std::vector<float> after;
    r.render(3000, &after); // 1 s: the default release ends well inside it
    // Only the last 4800 values are judged, because the start of this render still holds the
    // release. The render must yield at least that many, or the range would begin before the
    // vector.
    std::vector<float> tail(after.end() - 4800, after.end());
    EXPECT_LT(test::rms(tail), 1e-4);
    EXPECT_TRUE(r.sounding().empty());
    EXPECT_TRUE(test::allFinite(after));
}

TEST(MidiInput, SustainPedalHoldsReleasedNotesUntilItGoesUp)
{
    MidiRig r;
    auto& z = r.zone(r.group(0));
    // The pedal goes down before the key, so the note off that follows must be held back until
    // controller 64 returns to 0.
    r.midi(0xB0, 64, 127);
    r.midi(0x90, 60, 100);
    r.midi(0x80, 60, 0);
    ASSERT_EQ(r.inZone(z).size(), 1u);
    EXPECT_TRUE(r.inZone(z)[0]->isGated) << "the pedal holds the released key";
    r.midi(0xB0, 64, 0);
    ASSERT_EQ(r.inZone(z).size(), 1u);
    EXPECT_FALSE(r.inZone(z)[0]->isGated);
}

TEST(MidiInput, StopAllSoundsForgetsEveryPressSoNoReleaseFollows)
{
    MidiRig r;
    r.zone(r.group(0));
    auto& release = r.zone(r.group(0, VoiceCreationMode::ON_NOTE_OFF));
    r.e.noteOn(0, 0, 60, -1, 0.75, 0.f);
    r.e.noteOn(0, 1, 64, 7, 0.5, 0.f);
    ASSERT_EQ(r.e.heldNotes.activeCount(), 2);
    r.e.stopAllSounds();
    EXPECT_EQ(r.e.heldNotes.activeCount(), 0);
    EXPECT_EQ(r.e.heldNotes.serialCounter, 1u);
    for (const auto& entry : r.e.heldNotes.entries)
        EXPECT_TRUE(entry.channel == -1 && entry.key == -1 && entry.noteId == -1 &&
                    entry.velocity == 0.f && !entry.active);
    // Both releases name exactly the channel, key and id of their press, so with the presses still
    // stored they would set off the release group.
    r.e.noteOff(0, 0, 60, -1, 0.1);
    r.e.noteOff(0, 1, 64, 7, 0.1);
    EXPECT_TRUE(r.inZone(release).empty());
}

TEST(MidiInput, AReleasedKeyPlaysTheReleaseGroupWithThePressVelocityAndHeldTime)
{
    MidiRig r;
    auto& normal = r.zone(r.group(0));
    auto& release = r.zone(r.group(0, VoiceCreationMode::ON_NOTE_OFF));
    // Press and release carry different velocities, 0.75 here and 0.1 below, so the check on the
    // release voice shows which of the two it took.
    r.e.noteOn(0, 0, 60, -1, 0.75, 0.f);
    ASSERT_EQ(r.inZone(normal).size(), 1u);
    EXPECT_TRUE(r.inZone(release).empty());

    r.blocks(1500); // 0.5 s at 48 kHz
    r.e.noteOff(0, 0, 60, -1, 0.1);
    const auto voices = r.inZone(release);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_FLOAT_EQ(voices[0]->velocity, 0.75f);
    EXPECT_TRUE(voices[0]->isReleaseTriggered);
    // The time runs from press to release: 1500 blocks of 16 frames are 24000 frames, or 0.5 s.
    // The tolerance is one block.
    EXPECT_NEAR(r.e.releaseHeldSeconds, 0.5, 16.0 / 48000.0);
    EXPECT_EQ(r.e.voiceCreationMode, VoiceCreationMode::ON_NOTE_ON);
    EXPECT_EQ(r.e.heldNotes.activeCount(), 0);

    // A key with no held note (its press forgotten by all-notes-off) plays no release.
    r.midi(0x90, 62, 100);
    // Controller 123 is all-notes-off. The note off after it finds no press of key 62, so the
    // count stays at the one voice left from key 60.
    r.midi(0xB0, 123, 0);
    r.midi(0x80, 62, 0);
    EXPECT_EQ(r.inZone(release).size(), 1u);
}

TEST(MidiInput, PedalUpGroupsPlayTheirRootKeysOnlyWhenThePedalIsFullyUp)
{
    MidiRig r;
    auto& normal = r.zone(r.group(0));
    auto& pedalGroup = r.group(0, VoiceCreationMode::ON_PEDAL_UP);
    auto& at60 = r.zone(pedalGroup, 60);
    auto& at64 = r.zone(pedalGroup, 64);

    r.midi(0xB0, 64, 100);
    r.midi(0x90, 48, 100);
    r.midi(0x80, 48, 0);
    ASSERT_EQ(r.inZone(normal).size(), 1u);
    r.blocks(300);
    // The value 50 separates two readers of the same controller: the normal voice is released
    // here, while the pedal groups wait for the next message.
    r.midi(0xB0, 64, 50);
    EXPECT_FALSE(r.inZone(normal)[0]->isGated) << "the voice manager's sustain lets go at 50";
    EXPECT_TRUE(r.e.pedalStates[0].down) << "the engine's pedal stays down until 32 or less";
    EXPECT_TRUE(r.inZone(at60).empty());

    r.midi(0xB0, 64, 20);
    EXPECT_FALSE(r.e.pedalStates[0].down);
    // Both zones cover the whole keyboard, so ordinary note matching would let each of them answer
    // both root keys. One voice per zone, at its own root, shows that each key reaches only its
    // zone.
    for (const Zone* z : {&at60, &at64})
    {
        const auto voices = r.inZone(*z);
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_EQ(voices[0]->noteKey, z->mapping.rootKey);
        EXPECT_FLOAT_EQ(voices[0]->velocity, 1.f);
        EXPECT_FALSE(voices[0]->isGated) << "played and released at once";
        EXPECT_FALSE(r.e.playback->manager.isKeyDown(0, z->mapping.rootKey));
    }
    // The time counts from the first pedal message, and the step to 50 does not restart it: no
    // block runs after that step, so a restart would give 0.
    EXPECT_NEAR(r.e.releaseHeldSeconds, 300.0 * 16.0 / 48000.0, 1e-9);
    EXPECT_EQ(r.e.voiceCreationMode, VoiceCreationMode::ON_NOTE_ON);
}

TEST(MidiInput, PedalUpLeavesAKeyThatIsHeldDown)
{
    MidiRig r;
    r.zone(r.group(0));
    r.zone(r.group(0, VoiceCreationMode::ON_PEDAL_UP), 60);
    r.midi(0xB0, 64, 127);
    // Key 60 is both the key held by hand and the root key of the pedal zone. Pedal-up groups play
    // and release their root keys at once, and that release must not lift the key the player still
    // holds.
    r.midi(0x90, 60, 100);
    r.midi(0xB0, 64, 0);
    EXPECT_TRUE(r.e.playback->manager.isKeyDown(0, 60));
}

TEST(MidiInput, MPEMemberChannelsBendOnlyTheirOwnNote)
{
    MidiRig r;
    r.e.patch->parts[0]->configuration.channel = 0;
    r.e.runtimeConfig.omniFlavor = Engine::MPE;
    r.e.setOmniFlavor(Engine::MPE);
    r.e.onPartConfigurationUpdated();
    auto& z = r.zone(r.group(0));
    // The part is set to channel 0, yet notes on channels 1 and 2 have to reach it, because in MPE
    // mode these are member channels.
    r.midi(0x91, 60, 100);
    r.midi(0x92, 64, 100);
    ASSERT_EQ(r.inZone(z).size(), 2u);
    r.midi(0xE2, 0x7F, 0x7F); // member channel 2: full bend up
    for (auto* v : r.inZone(z))
    {
        SCOPED_TRACE(v->channel);
        // Slot order does not tell which voice was bent, so the channel decides. The other voice
        // must be at exactly 0, not merely close to it.
        if (v->channel == 2)
            EXPECT_GT(v->mpeBend, 20.f);
        else
            EXPECT_EQ(v->mpeBend, 0.f);
    }
}

TEST(MidiInput, NoteLearnTakesTheNextPressAndNothingElse)
{
    // Host notes and MIDI bytes enter through different calls, and both have to honour note
    // learning. Each pass builds its own rig, so no state carries over.
    for (const bool viaMidi : {false, true})
    {
        SCOPED_TRACE(viaMidi ? "MIDI" : "host note");
        MidiRig r;
        auto& z = r.zone(r.group(0));
        r.e.noteLearnArmed = true;
        const auto press = [&](std::int16_t key)
        {
            if (viaMidi)
                r.midi(0x90, static_cast<std::uint8_t>(key), 100);
            else
                r.e.noteOn(0, 0, key, -1, 0.8, 0.f);
        };
        // Learning takes this press whole: it disarms the flag, starts no voice and stores no held
        // note, so a later release would have nothing to match.
        press(62);
        EXPECT_FALSE(r.e.noteLearnArmed);
        EXPECT_TRUE(r.inZone(z).empty());
        EXPECT_EQ(r.e.heldNotes.activeCount(), 0);
        press(64);
        EXPECT_EQ(r.inZone(z).size(), 1u);
    }
}

TEST(MidiInput, HostileNotesAndBytesAreRefusedWithNothingChanged)
{
    struct Case
    {
        std::string name;
        std::function<void(Engine&)> send;
    };
    // A MIDI data byte lies in 0 to 127, so a set top bit, as in 0x90 or 0xFF, marks a status
    // byte. Host calls take channels 0 to 15 and keys 0 to 127. The key -1 is a wildcard for a
    // note off but is refused for a note on.
    const std::vector<Case> cases{
        {"note on without data (a status byte as key)",
         [](Engine& e) { e.processMIDI1Message(0, 0x90, 0x90, 0x40); }},
        {"note on with a status byte as velocity",
         [](Engine& e) { e.processMIDI1Message(0, 0x90, 60, 0xFF); }},
        {"program change without data", [](Engine& e) { e.processMIDI1Message(0, 0xC0, 0xC5, 0); }},
        {"controller with a status byte as value",
         [](Engine& e) { e.processMIDI1Message(0, 0xB0, 64, 0xB0); }},
        {"stray data byte", [](Engine& e) { e.processMIDI1Message(0, 0x3C, 0x40, 0x40); }},
        {"system message", [](Engine& e) { e.processMIDI1Message(0, 0xF8, 0, 0); }},
        {"host key 128", [](Engine& e) { e.noteOn(0, 0, 128, -1, 1.0, 0.f); }},
        {"host key -1 on a note on", [](Engine& e) { e.noteOn(0, 0, -1, -1, 1.0, 0.f); }},
        {"host channel 16", [](Engine& e) { e.noteOn(0, 16, 60, -1, 1.0, 0.f); }},
        {"host key 300 off", [](Engine& e) { e.noteOff(0, 0, 300, -1, 0.0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiRig r;
        r.zone(r.group(0));
        // Program 3 and the note held on key 50 give a message that gets through something to
        // change: another program number, a lost gate, or a different count of held notes.
        r.e.patch->parts[0]->programChange = 3;
        r.e.noteOn(0, 0, 50, -1, 0.5, 0.f);
        const auto before = r.sounding();
        c.send(r.e);
        EXPECT_EQ(r.sounding(), before);
        EXPECT_TRUE(before[0]->isGated);
        EXPECT_EQ(r.e.heldNotes.activeCount(), 1);
        EXPECT_EQ(r.e.patch->parts[0]->programChange, 3);
        EXPECT_FALSE(r.e.pedalStates[0].down);
    }
}

TEST(MidiInput, ProgramChangesReachThePartsThatAnswerTheChannel)
{
    MidiRig r;
    r.group(0);
    r.group(1);
    r.e.patch->parts[0]->configuration.channel = 0;
    r.e.patch->parts[1]->configuration.channel = 5;
    r.midi(0xC5, 42, 0);
    EXPECT_EQ(r.e.patch->parts[0]->programChange, 0);
    EXPECT_EQ(r.e.patch->parts[1]->programChange, 42);
}

TEST(MidiInput, HeldNotesMatchReleasesAndOverflowLosesOnlyTheReleaseTrigger)
{
    engine::HeldNotes h;
    ASSERT_TRUE(h.addNote(0, 60, 5, 0.5f, 100));
    ASSERT_TRUE(h.addNote(0, 60, -1, 0.6f, 200));
    ASSERT_TRUE(h.addNote(1, 60, 9, 0.7f, 300));
    // Note id 9 on channel 0 matches the id-less entry only; the most recent match wins.
    auto m = h.removeNote(0, 60, 9);
    // The entry with id 5 fails on the id and the one on channel 1 on the channel, which leaves
    // the press without an id, at velocity 0.6. The other two stay.
    EXPECT_FLOAT_EQ(m.velocity, 0.6f);
    EXPECT_EQ(h.activeCount(), 2);
    // With wildcards for channel and id, both remaining presses match. One call removes them both
    // and reports the later one.
    m = h.removeNote(-1, 60, -1);
    EXPECT_FLOAT_EQ(m.velocity, 0.7f);
    EXPECT_EQ(m.pressTime, 300);
    EXPECT_EQ(h.activeCount(), 0);
    // With nothing left to match, a negative velocity is the sign for "no held note".
    EXPECT_LT(h.removeNote(0, 60, -1).velocity, 0.f);

    // The 257th press still sounds; only its release trigger is lost.
    MidiRig r;
    auto& normal = r.zone(r.group(0));
    auto& release = r.zone(r.group(0, VoiceCreationMode::ON_NOTE_OFF));
    // Keys wrap at 128, so each key is pressed twice: key 60 gets the ids 60 and 188, and neither
    // equals the 999 used below.
    for (int i = 0; i < 256; ++i)
        r.e.noteOn(0, 0, static_cast<std::int16_t>(i % 128), i, 0.5, 0.f);
    r.e.noteOn(0, 0, 60, 999, 0.5, 0.f);
    EXPECT_EQ(r.e.heldNotes.activeCount(), 256);
    EXPECT_EQ(r.inZone(normal).size(), 257u);
    // Its own note id finds no held note (the two earlier presses of key 60 carry other ids).
    r.e.noteOff(0, 0, 60, 999, 0.0);
    EXPECT_TRUE(r.inZone(release).empty());
}

TEST(MidiInput, AGroupWithItsOwnLimitStaysWithinItsPartsLimit)
{
    MidiRig r;
    auto& g = r.group(0);
    g.outputInfo.hasPolyLimit = true; // the group's voices count in its own polyphony group
    auto& z = r.zone(g);
    auto& part = *r.e.patch->parts[0];
    // The manager knows groups and parts by their addresses. The part's key is cast on to a signed
    // 64-bit integer for the comparison with parent, where -1 means no parent.
    const auto groupKey = reinterpret_cast<std::uintptr_t>(&g);
    const auto partKey = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&part));

    part.configuration.polyphonyLimit = 2;
    r.e.onPartConfigurationUpdated();
    ASSERT_NE(r.e.playback->manager.polyphonyGroupInfo(groupKey), nullptr);
    EXPECT_EQ(r.e.playback->manager.polyphonyGroupInfo(groupKey)->parent, partKey);
    for (std::int16_t k = 60; k < 63; ++k)
        r.e.noteOn(0, 0, k, -1, 1.0, 0.f);
    EXPECT_EQ(r.inZone(z).size(), 2u) << "the part's limit holds for the group's voices";

    // Without a limit of its own the part is no parent: only the engine's 512 voices bound it.
    part.configuration.polyphonyLimit = 0;
    r.e.onPartConfigurationUpdated();
    EXPECT_EQ(r.e.playback->manager.polyphonyGroupInfo(groupKey)->parent, -1);
    // Two voices are still playing, so two more presses make 4, above the limit of 2 that held
    // before.
    r.e.noteOn(0, 0, 70, -1, 1.0, 0.f);
    r.e.noteOn(0, 0, 71, -1, 1.0, 0.f);
    EXPECT_EQ(r.inZone(z).size(), 4u);

    // A new empty group is registered as it is made.
    part.configuration.polyphonyLimit = 5;
    r.e.onPartConfigurationUpdated();
    // No configuration update follows this call, so addNewGroup has to register the group itself.
    // The part has a limit again, hence it is the parent.
    part.addNewGroup();
    const auto* added = r.e.playback->manager.polyphonyGroupInfo(
        reinterpret_cast<std::uintptr_t>(part.groups.back().get()));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent, partKey);
}

TEST(MidiInput, ClearingEveryPartEndsItsVoicesAndLeavesEmptySilentParts)
{
    MidiRig r;
    auto& z0 = r.zone(r.group(0));
    r.zone(r.group(0));
    r.zone(r.group(1));
    r.e.patch->parts[1]->configuration.channel = 0;
    for (std::int16_t k = 60; k < 64; ++k)
        r.e.noteOn(0, 0, k, -1, 1.0, 0.f);
    r.blocks(2);
    ASSERT_EQ(r.inZone(z0).size(), 4u);
    ASSERT_TRUE(r.e.patch->parts[1]->isSounding());
    const auto* oldSelection = r.e.selectionManager.get();

    // z0 must not be used from here on, because its group leaves the part. The voices have to end
    // in the same step, since they point to such zones.
    r.e.clearAllParts(false);
    EXPECT_NE(r.e.selectionManager.get(), oldSelection) << "a new selection manager";
    EXPECT_EQ(r.e.activeVoiceCount.load(), 0);
    EXPECT_TRUE(r.sounding().empty());
    for (const auto& part : r.e.patch->parts)
    {
        EXPECT_TRUE(part->groups.empty());
        EXPECT_FALSE(part->isSounding());
    }
    std::vector<float> left;
    r.render(4, &left);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.f);
    // The parts take groups and notes again.
    auto& again = r.zone(r.group(0));
    r.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
    EXPECT_EQ(r.inZone(again).size(), 1u);
}

TEST(MidiInput, LoweringAPartsPolyphonyEndsTheVoicesAboveIt)
{
    MidiRig r;
    auto& z = r.zone(r.group(0));
    r.e.patch->parts[0]->configuration.polyphonyLimit = 4;
    r.e.onPartConfigurationUpdated();
    for (std::int16_t k = 60; k < 64; ++k)
        r.e.noteOn(0, 0, k, -1, 1.0, 0.f);
    ASSERT_EQ(r.inZone(z).size(), 4u);
    // Neither a note nor a block follows, so the update itself has to end the surplus: with 4
    // voices against a limit of 2, keys 60 and 61 go while 62 and 63 stay.
    r.e.patch->parts[0]->configuration.polyphonyLimit = 2;
    r.e.onPartConfigurationUpdated();
    const auto kept = r.inZone(z);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->noteKey, 62) << "the oldest voices end first";
    EXPECT_EQ(kept[1]->noteKey, 63);
}
} // namespace
} // namespace klvn
