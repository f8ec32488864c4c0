// Voices started by the responder in the engine's fixed slots, and what the voice manager does
// to them afterwards: release, quick end, moves with glide, retrigger, channel-wide and per-note
// MIDI state. Calls go in the order the voice manager makes them (begin, start, end).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../support/audio_allocation_scope.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "engine_test_support.h"
#include "sample/Sample.h"
#include "voice/Voice.h"
#include "engine/EngineVoices.h"

namespace klvn
{
namespace
{
using engine::Engine;
using engine::Group;
using engine::Part;
using engine::VoiceCreationMode;
using VoiceInitInstruction = nxa::voicemanager::VoiceInitInstruction;
using engine::Zone;
using voice::Voice;

// An engine in a sandbox with helpers that build parts of the tree and play notes through the
// responder. samples holds its own reference to every in-memory sample for the life of the
// fixture, so a zone's sample goes missing only where a test resets the zone's pointer.
struct VoiceFixture
{
    test::SandboxedEngine sandboxed;
    Engine& e{*sandboxed.engine};
    std::vector<std::shared_ptr<sample::Sample>> samples;

    // The rate is set before any group exists, so groups and zones added later join at 48 kHz.
    VoiceFixture() { e.setSampleRate(48000.0); }

    Part& part(int p) { return *e.patch->parts[static_cast<std::size_t>(p)]; }
    // Adds an empty group and returns a reference taken before the move; the part owns the group.
    // The triggers are rebuilt here because the group is filled directly and not read from a
    // patch.
    Group& group(int p = 0)
    {
        auto g = std::make_unique<Group>();
        auto& ref = *g;
        part(p).addGroup(std::move(g));
        ref.rebuildTriggers(part(p).roundRobin);
        return ref;
    }
    /// A zone over every key and velocity whose variant 0 plays an in-memory sample (or no
    /// variant at all with `variants` 0).
    Zone& zone(Group& g, int variants = 1)
    {
        auto z = std::make_unique<Zone>();
        // Lowest key, highest key, then the widths of the fade-in and fade-out; zeros mean full
        // gain over the whole range.
        z->mapping.keyboardRange = {0, 127, 0, 0};
        for (int i = 0; i < variants; ++i)
        {
            z->variantData.variants[static_cast<std::size_t>(i)].active = true;
            // Only the frame count is filled in, one second at 48 kHz; starting a voice needs no
            // audio data.
            samples.push_back(std::make_shared<sample::Sample>());
            samples.back()->frameCount = 48000;
            z->samplePointers[static_cast<std::size_t>(i)] = samples.back();
        }
        auto& ref = *z;
        g.addZone(std::move(z));
        return ref;
    }

    /// One note-on through begin, start (with `instructions` or all starts) and end; the started
    /// voices entry by entry.
    std::vector<Voice*> noteOn(int channel, int key, float velocity,
                               std::vector<VoiceInitInstruction> instructions = {},
                               VoiceCreationMode mode = VoiceCreationMode::ON_NOTE_ON)
    {
        // The search takes no mode argument and reads it from the engine, so it is set before the
        // search opens and put back after it closes. Otherwise a later note-on would look for
        // release-triggered groups.
        e.voiceCreationMode = mode;
        auto& r = e.playback->responder;
        std::array<std::uint64_t, engine::maxZoneMatches> keys{};
        const auto n = r.openNoteZoneSearch(keys.data(), 0, static_cast<std::uint16_t>(channel),
                                            static_cast<std::uint16_t>(key), -1, velocity);
        // The list is fitted to the number of matches: missing entries become default
        // instructions, which start their voice, and surplus ones are dropped. With three zones
        // and an empty list, all three are started.
        instructions.resize(static_cast<std::size_t>(n));
        std::vector<Voice*> out(static_cast<std::size_t>(n), nullptr);
        r.startVoicesForZones(n, instructions.data(), out.data(), 0,
                              static_cast<std::uint16_t>(channel), static_cast<std::uint16_t>(key),
                              -1, velocity);
        // The search is closed after every start, even when nothing matched, so that the next note
        // opens a new one.
        r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
        e.voiceCreationMode = VoiceCreationMode::ON_NOTE_ON;
        return out;
    }
    // Null has two meanings here: no zone matched the note, or the first match did not get a
    // voice, for example because all slots were taken.
    Voice* one(int key, float velocity = 1.f)
    {
        auto v = noteOn(0, key, velocity);
        return v.empty() ? nullptr : v[0];
    }
};

// Four zones match the same note, and each meets a different fate: a normal start, a start without
// a variant, a picked variant whose sample is gone, and a skip by the voice manager.
TEST(VoiceStart, OneVoicePerAcceptedMatchInTheFixedSlots)
{
    VoiceFixture f;
    auto& g = f.group();
    auto& withSample = f.zone(g);
    auto& noVariant = f.zone(g, 0);
    auto& missingSample = f.zone(g);
    // The variant stays active and can still be picked; only its sample is gone.
    missingSample.samplePointers[0].reset();
    auto& skipped = f.zone(g);
    // The zones are matched and the voice is keyed after the transposition: note 64 becomes 61.
    f.part(0).configuration.transpose = -3;
    // With -1 the part accepts the note on channel 2, and the voice keeps that channel.
    f.part(0).configuration.channel = -1;

    // Instructions stand in the order of the matches, so the fourth one belongs to the zone added
    // last.
    VoiceInitInstruction skip;
    skip.skip = 1;
    const auto voices = f.noteOn(2, 64, 0.5f, {{}, {}, {}, skip});
    // The output keeps one entry per match, with null where no voice started, so an index still
    // leads back to its zone.
    ASSERT_EQ(voices.size(), 4u);
    ASSERT_NE(voices[0], nullptr);
    ASSERT_NE(voices[1], nullptr);
    EXPECT_EQ(voices[2], nullptr) << "the picked variant has no sample";
    EXPECT_EQ(voices[3], nullptr) << "skipped by the voice manager";
    EXPECT_EQ(f.e.activeVoiceCount, 2);
    // Both counters step once for the note, not once for each of its two voices.
    EXPECT_EQ(f.e.alternationCounter, 1);
    EXPECT_EQ(f.e.voiceCreationCount, 1u);

    const Voice& v = *voices[0];
    EXPECT_EQ(v.zone, &withSample);
    // The zone points back at its voices; the clean-up of a voice has to clear this entry.
    EXPECT_EQ(withSample.voiceWeakPointers[0], &v);
    EXPECT_EQ(v.key, 61);
    EXPECT_EQ(v.noteKey, 61);
    EXPECT_EQ(v.channel, 2);
    EXPECT_FLOAT_EQ(v.velocity, 0.5f);
    EXPECT_TRUE(v.isGated && v.isVoicePlaying && v.isVoiceAssigned && v.isStarted);
    EXPECT_EQ(v.gatedValue, 1.f);
    EXPECT_EQ(v.releasedValue, 0.f);
    EXPECT_EQ(v.variantIndex, 0);
    EXPECT_EQ(v.alternation, (std::array<float, 3>{0.f, -1.f, -1.f}));
    EXPECT_FALSE(v.isReleaseTriggered);
    EXPECT_EQ(v.sampleRate, 48000.0);
    EXPECT_EQ(v.zonePath, (std::array<std::int64_t, 4>{0, 0, 0, -1}));
    // A zone without any variant still gets a voice, marked with index -1. That differs from the
    // third zone, where a variant was picked but had nothing to play.
    EXPECT_EQ(voices[1]->zone, &noVariant);
    EXPECT_EQ(noVariant.lastPlayedVariant, -1);
    EXPECT_EQ(voices[1]->variantIndex, -1);
    EXPECT_EQ(skipped.activeVoiceCount, 0);

    // The next note starting voices steps the alternation counter; it cycles through 6.
    const auto next = f.noteOn(0, 60, 1.f);
    // The first note saw counter 0 and this one sees 1: the first two values flip, and the third
    // goes from -1 to 0.
    EXPECT_EQ(next[0]->alternation, (std::array<float, 3>{1.f, 1.f, 0.f}));
    EXPECT_GT(next[0]->voiceSerial, v.voiceSerial);
}

TEST(VoiceStart, KeyAndVelocityCrossfadeGain)
{
    struct Case
    {
        int key;
        float velocity;
        float expected;
    };
    // Keys 60..72 fading in over 4 keys and out over 2; velocities 0..127 fading in over 126.
    const std::vector<Case> cases{
        {66, 1.f, 1.f},    {62, 1.f, 0.5f},  {60, 1.f, 0.f},
        {71, 1.f, 0.5f},   {66, 0.5f, 0.5f}, // velocity 0.5 fades with 63
        {62, 0.5f, 0.25f}, {72, 1.f, 0.f},
    };
    // The fades multiply. Key 62 gives (62 - 60) / 4 = 0.5 and velocity 63 gives 63 / 126 = 0.5,
    // together 0.25. At the upper end key 71 gives (72 - 71) / 2 = 0.5. Keys 60 and 72 have gain 0
    // but are inside the range, so a voice still starts.
    for (const auto& c : cases)
    {
        VoiceFixture f;
        auto& z = f.zone(f.group());
        z.mapping.keyboardRange = {60, 72, 4, 2};
        z.mapping.velocityRange = {0, 127, 126, 0};
        auto* v = f.one(c.key, c.velocity);
        ASSERT_NE(v, nullptr) << c.key;
        EXPECT_FLOAT_EQ(v->mappingAmplitude, c.expected) << c.key << " " << c.velocity;
    }
}

TEST(VoiceStart, ReleaseTriggeredVoicesTakeTheirGainFromTheHeldTime)
{
    struct Case
    {
        float countdown;
        double held;
        float expected;
    };
    // The gain falls linearly with the held time: 1 - 0.5 / 2 = 0.75. Held for 3 of 2 seconds it
    // stays at 0 and does not turn negative, and a countdown of 0 gives 0 without a division.
    for (const auto& c : std::vector<Case>{{2.f, 0.5, 0.75f}, {2.f, 3.0, 0.f}, {0.f, 0.5, 0.f}})
    {
        VoiceFixture f;
        auto& g = f.group();
        g.triggerConditions.voiceCreationMode = VoiceCreationMode::ON_NOTE_OFF;
        g.triggerConditions.releaseCountdown = c.countdown;
        f.zone(g);
        // The held time is handed over through the engine, so it must be in place before the
        // voices start.
        f.e.releaseHeldSeconds = c.held;
        const auto voices = f.noteOn(0, 60, 1.f, {}, VoiceCreationMode::ON_NOTE_OFF);
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_TRUE(voices[0]->isReleaseTriggered);
        EXPECT_FLOAT_EQ(voices[0]->releaseTriggerGain, c.expected) << c.countdown << " " << c.held;
    }
}

TEST(VoiceStart, ExclusiveGroupsAndOnePerKeyEndOlderVoicesQuickly)
{
    VoiceFixture f;
    auto& a = f.group();
    auto& b = f.group();
    a.outputInfo.exclusiveGroup = b.outputInfo.exclusiveGroup = 3;
    f.zone(a);
    f.zone(b);

    // One note into both: the entry placed before chokes, the later one plays on.
    auto both = f.noteOn(0, 60, 1.f);
    ASSERT_EQ(both.size(), 2u);
    // Matches start in order, so the voice in group b ends the one that group a started a moment
    // earlier. A choked voice loses its gate at once but still has its fade to play; -1 means that
    // no fade is running.
    EXPECT_EQ(both[0]->fadeBlocksLeft, both[0]->quickFadeBlocks());
    EXPECT_FALSE(both[0]->isGated);
    EXPECT_EQ(both[1]->fadeBlocksLeft, -1);
    EXPECT_TRUE(both[1]->isGated);

    // A note only into group a ends b's sounding voice.
    a.zones[0]->mapping.keyboardRange = {0, 127, 0, 0};
    // Key 60 now lies outside b's range, so the next note starts a voice in a alone.
    b.zones[0]->mapping.keyboardRange = {0, 10, 0, 0};
    // The earlier note has already searched the tree with the wide range, so the engine is told
    // about the edit before the next search.
    f.e.markTreeChanged(); // edited outside an audio half
    auto onlyA = f.noteOn(0, 60, 1.f);
    ASSERT_EQ(onlyA.size(), 1u);
    // The choke reaches across groups: b gets no new voice, yet its sounding one ends.
    EXPECT_EQ(both[1]->fadeBlocksLeft, both[1]->quickFadeBlocks());
    EXPECT_EQ(onlyA[0]->fadeBlocksLeft, -1);

    // Release-triggered voices of a one-per-key group: a new one ends the older one.
    VoiceFixture r;
    auto& rg = r.group();
    rg.triggerConditions.voiceCreationMode = VoiceCreationMode::ON_NOTE_OFF;
    // One per key compares keys within the group, so the voice on 62 must survive both notes on
    // 60.
    rg.triggerConditions.onePerKey = true;
    r.zone(rg);
    auto first = r.noteOn(0, 60, 1.f, {}, VoiceCreationMode::ON_NOTE_OFF);
    auto otherKey = r.noteOn(0, 62, 1.f, {}, VoiceCreationMode::ON_NOTE_OFF);
    auto second = r.noteOn(0, 60, 1.f, {}, VoiceCreationMode::ON_NOTE_OFF);
    EXPECT_GE(first[0]->fadeBlocksLeft, 0);
    EXPECT_EQ(otherKey[0]->fadeBlocksLeft, -1);
    EXPECT_EQ(second[0]->fadeBlocksLeft, -1);
}

TEST(VoiceStart, SlotsRunOutThenFadingVoicesGiveWay)
{
    VoiceFixture f;
    f.zone(f.group());
    std::vector<Voice*> all;
    // Every voice goes to the same key and stays gated, so none of them ends by itself and each
    // takes a new slot.
    for (std::size_t i = 0; i < Engine::maxVoices; ++i)
        all.push_back(f.one(60));
    EXPECT_EQ(f.e.activeVoiceCount, 512);
    EXPECT_EQ(f.one(60), nullptr) << "no sounding voice is cut for a new one";

    // Only a voice that is already fading may give up its slot, and slot 100 is the only one here
    // that qualifies.
    f.e.playback->responder.fadeOutVoice(all[100]);
    auto* reused = f.one(60);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->slotIndex, 100);
    // The new voice must not inherit the fade of the voice it replaced, or it would end after a
    // few blocks.
    EXPECT_EQ(reused->fadeBlocksLeft, -1);
    // The count stays at 512 because the old voice leaves the slot as the new one enters it.
    EXPECT_EQ(f.e.activeVoiceCount, 512);
}

TEST(VoiceStart, AStartRecordNamingNoZoneStartsNothing)
{
    VoiceFixture f;
    f.zone(f.group());
    auto& r = f.e.playback->responder;
    std::array<std::uint64_t, engine::maxZoneMatches> keys{};
    ASSERT_EQ(r.openNoteZoneSearch(keys.data(), 0, 0, 60, -1, 1.f), 1);
    // The group has a single zone, so index 99 leads nowhere and the start has to check it again
    // instead of relying on the search.
    r.startRecords[0].match.zone = 99; // the tree changed between search and start
    VoiceInitInstruction start;
    // Starts out non-null, so the check below proves that the call itself writes null for a match
    // it cannot start. The pointer is never followed.
    Voice* out{reinterpret_cast<Voice*>(1)};
    EXPECT_EQ(r.startVoicesForZones(1, &start, &out, 0, 0, 60, -1, 1.f), 0);
    EXPECT_EQ(out, nullptr);
    r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
    EXPECT_EQ(f.e.activeVoiceCount, 0);
}

TEST(VoiceStart, GlidesFromTheVoiceItReplaces)
{
    struct Case
    {
        bool fromGated;
        int glideFrom;
        float glideTime;
        bool glides;
    };
    // From mode 0 glides only if the replaced voice was still gated, mode 1 also from a released
    // one, and a glide time of 0 turns the glide off in either mode.
    for (const auto& c : std::vector<Case>{{true, 0, 0.5f, true},
                                           {false, 0, 0.5f, false},
                                           {false, 1, 0.5f, true},
                                           {true, 0, 0.f, false}})
    {
        VoiceFixture f;
        auto& g = f.group();
        g.outputInfo.glideTime = c.glideTime;
        g.outputInfo.glideFrom = c.glideFrom;
        f.zone(g);
        VoiceInitInstruction in;
        in.hasPrevious = true;
        // Key, sounding pitch and gate of the voice being replaced.
        in.previous = {48, 48.f, c.fromGated};
        auto* v = f.noteOn(0, 60, 1.f, {in})[0];
        EXPECT_EQ(v->glideOn, c.glides) << c.fromGated << c.glideFrom << c.glideTime;
        if (c.glides)
        {
            // The offset is the old pitch minus the new one, 48 - 60 = -12. It is added to the new
            // key, so the first block sounds at 60 - 12 = 48 and the pitch does not jump.
            EXPECT_FLOAT_EQ(v->glideOffset, -12.f);
            EXPECT_FLOAT_EQ(v->calculateVoicePitch(), 48.f) << "the glide starts where it was";
        }
    }
}

TEST(VoiceStart, KeysMovedBelowZeroDoNotWrap)
{
    VoiceFixture f;
    auto& g = f.group();
    f.zone(g).mapping.keyboardRange = {0, 127, 0, 0};
    // Puts low notes below zero: 10 - 36 = -26, which would read as 65510 in an unsigned 16-bit
    // key.
    f.part(0).configuration.transpose = -36;
    f.part(0).configuration.skipTuning = true;
    // The zone key (60 - 36) matches; the voice key of a note 10 is -26 and stays so.
    auto* high = f.one(60);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->key, 24);
    auto& r = f.e.playback->responder;
    // Without legato the voice jumps, so its pitch must equal the new key straight away.
    r.setVoiceKeyPitchLegato(high, 0, 10, false);
    EXPECT_EQ(high->key, -26);
    EXPECT_EQ(high->noteKey, -26);
    EXPECT_FLOAT_EQ(high->calculateVoicePitch(), -26.f);

    g.outputInfo.glideTime = 0.5f;
    r.setVoiceKeyPitchLegato(high, 0, 70, true);
    // 70 - 36 = 34, and the glide starts at the current pitch: -26 - 34 = -60.
    EXPECT_EQ(high->noteKey, 34);
    EXPECT_FLOAT_EQ(high->glideOffset, -60.f) << "from -26 to 34, not from a wrapped key";
}

TEST(VoiceStart, StartAndControlAllocateNothingOnTheAudioThread)
{
    VoiceFixture f;
    auto& g = f.group();
    // Both groups share an exclusive group, so each round also runs the path that ends older
    // voices.
    g.outputInfo.exclusiveGroup = 1;
    f.zone(g, 3);
    auto& other = f.group();
    other.outputInfo.exclusiveGroup = 1;
    f.zone(other);
    f.one(60); // warm-up
    auto& r = f.e.playback->responder;
    // The arrays have their full size before the audio scope begins; the vectors in noteOn would
    // allocate inside it and spoil the count.
    std::array<std::uint64_t, engine::maxZoneMatches> keys{};
    std::array<VoiceInitInstruction, engine::maxZoneMatches> instructions{};
    std::array<Voice*, engine::maxZoneMatches> voices{};
    const int before = test::audioAllocations.load();
    const int locksBefore = test::audioLocks.load();
    {
        // The inner braces end the scope before the counters are read again, so the checks
        // themselves are not counted.
        test::AudioScope audio;
        for (int n = 0; n < 20; ++n)
        {
            const auto key = static_cast<std::uint16_t>(60 + n % 5);
            const auto count = r.openNoteZoneSearch(keys.data(), 0, 0, key, -1, 0.8f);
            // One voice per group. The 20 rounds and the warm-up need at most 42 slots of the 512,
            // so a start never fails for lack of room.
            ASSERT_EQ(r.startVoicesForZones(count, instructions.data(), voices.data(), 0, 0, key,
                                            -1, 0.8f),
                      2);
            r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
            // The value changes each round, so the bend lag is set moving anew each time and its
            // start is covered too.
            f.e.playback->monoResponder.applyChannelPitchBend(0, 1000 + n);
            f.e.playback->monoResponder.applyChannelController(0, 1, n);
            r.setVoiceNoteExpression(voices[0], 2, 0.1 * n);
            r.setVoiceKeyPitchLegato(voices[0], 0, 62, true);
            r.gateOffVoice(voices[0], 0.5f);
            r.fadeOutVoice(voices[1]);
            // Runs the lags that the bend set moving, so their end is covered as well.
            f.part(0).advanceLags();
        }
    }
    EXPECT_EQ(test::audioAllocations.load(), before);
    EXPECT_EQ(test::audioLocks.load(), locksBefore);
}

TEST(VoiceStart, AnEngineDestroyedWhileVoicesPlayEndsThemFirst)
{
    // Held by pointer so that the engine can be destroyed in the middle of the test and the count
    // read afterwards.
    auto f = std::make_unique<VoiceFixture>();
    auto& z = f->zone(f->group());
    for (int i = 0; i < 100; ++i)
        f->one(40 + i % 40);
    ASSERT_EQ(z.activeVoiceCount, 100);
    int ended = 0;
    // The callback refers to the local counter, so the engine has to be gone before the counter
    // is; the reset below sees to that. The reference z dangles from then on and is not used
    // again.
    f->e.playback->responder.voiceEndCallback = [&ended](Voice*) { ++ended; };
    f.reset(); // zones go after the voices: no zone reaches a destroyed voice
    EXPECT_EQ(ended, 100);
}

// ---- Control of running voices ------------------------------------------------------------------

TEST(VoiceControl, QuickEndFadesOverBlocksByRateAndStopsDormantVoicesAtOnce)
{
    struct Case
    {
        double rate;
        bool oversampled;
        int blocks;
    };
    // The fade is 8 blocks up to 48 kHz and grows with the rate above it, 16 at 96 kHz and 32 at
    // 192 kHz, so it keeps its length in time. Oversampling doubles the rate that counts: 48 kHz
    // oversampled gives 16, like 96 kHz.
    const std::vector<Case> cases{{22050, false, 8},  {44100, false, 8},   {48000, false, 8},
                                  {96000, false, 16}, {192000, false, 32}, {48000, true, 16},
                                  {96000, true, 32}};
    for (const auto& c : cases)
    {
        VoiceFixture f;
        auto& g = f.group();
        g.outputInfo.oversample = c.oversampled ? 2 : 0;
        f.zone(g);
        auto* v = f.one(60);
        // The rate is set on the voice alone, after its start; the fade length is worked out when
        // the fade begins, so it follows this rate.
        v->setSampleRate(c.rate);
        f.e.playback->responder.fadeOutVoice(v);
        EXPECT_EQ(v->fadeBlocksLeft, c.blocks) << c.rate << " " << c.oversampled;
        EXPECT_EQ(v->fadeBlocksTotal, c.blocks);
        EXPECT_FALSE(v->isGated);
        EXPECT_EQ(v->releasedValue, 1.f);
        EXPECT_TRUE(v->isVoicePlaying) << "it plays on while it fades";
    }

    VoiceFixture f;
    f.zone(f.group());
    auto* dormant = f.one(60);
    // A dormant voice has nothing to fade, so a quick end stops it at once and no fade count is
    // set.
    dormant->isDormant = true;
    f.e.playback->responder.fadeOutVoice(dormant);
    EXPECT_FALSE(dormant->isVoicePlaying);
    EXPECT_FALSE(dormant->isDormant);
    EXPECT_EQ(dormant->fadeBlocksLeft, -1);

    auto* stopped = f.one(61);
    // A voice that has stopped keeps its gate and its fade count; starting a fade on it would mark
    // a silent slot as ending.
    stopped->isVoicePlaying = false;
    f.e.playback->responder.fadeOutVoice(stopped);
    EXPECT_EQ(stopped->fadeBlocksLeft, -1) << "a voice that does not play is left alone";
    EXPECT_TRUE(stopped->isGated);

    // Neither call has a check after it: releasing a voice that has already stopped and fading a
    // null voice simply have to return.
    f.e.playback->responder.gateOffVoice(dormant, 0.25f);
    f.e.playback->responder.fadeOutVoice(nullptr);
}

TEST(VoiceControl, ReleaseOpensTheGateAndCleanupFreesTheSlot)
{
    VoiceFixture f;
    auto& z = f.zone(f.group());
    auto* v = f.one(60);
    int ended = 0;
    f.e.playback->responder.voiceEndCallback = [&ended](Voice*) { ++ended; };
    f.e.playback->responder.gateOffVoice(v, 0.25f);
    // A release only opens the gate and swaps the two gate values from 1 and 0 to 0 and 1. The
    // voice plays on and keeps its slot until it is cleaned up.
    EXPECT_FALSE(v->isGated);
    EXPECT_EQ(v->gatedValue, 0.f);
    EXPECT_EQ(v->releasedValue, 1.f);
    EXPECT_FLOAT_EQ(v->releaseVelocity, 0.25f);
    EXPECT_TRUE(v->isVoicePlaying);

    // Cleaning up undoes everything the start registered: the callback runs, the zone forgets the
    // voice and both active counts drop.
    v->cleanupVoice();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(v->isVoiceAssigned);
    EXPECT_EQ(z.activeVoiceCount, 0);
    EXPECT_EQ(z.voiceWeakPointers[0], nullptr);
    EXPECT_EQ(f.e.activeVoiceCount, 0);
    // Repeating it must not call back again or lower the counts below zero.
    v->cleanupVoice();
    EXPECT_EQ(ended, 1) << "a second clean-up does nothing";
    EXPECT_EQ(f.one(60)->slotIndex, 0) << "the slot is free again";
}

TEST(VoiceControl, PitchFromTrackingBendsAndTheChannelBendLag)
{
    struct Case
    {
        const char* what;
        int key;
        float tracking;
        int bend; // raw 14-bit, 8192 centre
        float pbUp, pbDown;
        float expected;
    };
    // Tracking scales the distance from the root key 60: key 72 at 0.5 gives 60 + 12 * 0.5 = 66.
    // The bend is split at 8192, so 0 reaches pbDown in full, while 16383 gives 8191 / 8192 and
    // stays just short of pbUp.
    const std::vector<Case> cases{
        {"root key", 60, 1.f, 8192, 2.f, -2.f, 60.f},
        {"tracked octave", 72, 1.f, 8192, 2.f, -2.f, 72.f},
        {"no tracking", 72, 0.f, 8192, 2.f, -2.f, 60.f},
        {"half tracking", 72, 0.5f, 8192, 2.f, -2.f, 66.f},
        {"bend fully down", 60, 1.f, 0, 2.f, -2.f, 58.f},
        {"bend fully up by 12", 60, 1.f, 16383, 12.f, -2.f, 60.f + 12.f * 8191.f / 8192.f},
    };
    for (const auto& c : cases)
    {
        VoiceFixture f;
        auto& g = f.group();
        g.outputInfo.pbUp = c.pbUp;
        g.outputInfo.pbDown = c.pbDown;
        f.zone(g).mapping.tracking = c.tracking;
        auto* v = f.one(c.key);
        // The bend only sets a target; the voice reads the part's smoothed value, so the pitch
        // moves after the lags have advanced.
        f.e.playback->monoResponder.applyChannelPitchBend(0, c.bend);
        f.part(0).advanceLags();
        EXPECT_NEAR(v->calculateVoicePitch(), c.expected, 1e-4) << c.what;
    }

    // The stored values, and that a later bend lands within one block at 48 kHz.
    VoiceFixture f;
    auto& p = f.part(0);
    auto& r = f.e.playback->monoResponder;
    struct Bend
    {
        int value;
        int16_t stored;
        float target;
    };
    // Stored values are centred on 0, the raw value minus 8192. 99999 is first held to 16383,
    // which keeps the result inside 16 bits.
    for (const auto& b : std::vector<Bend>{{8192, 0, 0.f},
                                           {0, -8192, -1.f},
                                           {16383, 8191, 8191.f / 8192.f},
                                           {99999, 8191, 8191.f / 8192.f}})
    {
        r.applyChannelPitchBend(0, b.value);
        EXPECT_EQ(p.pitchBend, b.stored) << b.value;
        EXPECT_FLOAT_EQ(p.pitchBendLag.target, b.target) << b.value;
        p.advanceLags();
        EXPECT_FLOAT_EQ(p.smoothedPitchBend, b.target) << b.value;
        // A lag that has landed leaves the active list, so a part at rest has none to advance.
        EXPECT_EQ(p.activeLagCount, 0u);
    }
    r.applyChannelPitchBend(5, 0); // part 0 does not answer channel 5
    // Still the value from the last row of the table.
    EXPECT_EQ(p.pitchBend, 8191);
}

TEST(VoiceControl, ChannelControllersAndPressureReachAnsweringParts)
{
    VoiceFixture f;
    auto& r = f.e.playback->monoResponder;
    auto& p0 = f.part(0);
    auto& p1 = f.part(1);
    // Channel -1 accepts notes from another channel in an active part, so it is the inactive state
    // that keeps this part unchanged, not a channel mismatch.
    p1.configuration.channel = -1; // inactive: unchanged
    r.applyChannelController(0, 1, 127);
    r.applyChannelController(0, 7, 64);
    // Controllers run from 0 to 127, so this number must be dropped and must not be written past
    // the end.
    r.applyChannelController(0, 128, 127); // no such controller
    r.applyChannelController(0, 2, 300);   // values beyond 127 are kept to 127
    r.applyChannelPressure(0, 127);
    EXPECT_EQ(p0.midiControllers[1], 1.f);
    EXPECT_FLOAT_EQ(p0.midiControllers[7], 64.f / 127.f);
    EXPECT_EQ(p0.midiControllers[2], 1.f);
    EXPECT_EQ(p0.channelPressure, 1.f);
    EXPECT_EQ(p1.midiControllers[1], 0.f);
    // The part answers channel 0 only, so the zero sent here must not replace the full value.
    r.applyChannelController(4, 1, 0);
    EXPECT_EQ(p0.midiControllers[1], 1.f) << "channel 4 does not reach part 0";

    f.e.playback->monoResponder.applyChannelController(0, 1, 0);
    f.e.playback->monoResponder.applyChannelPressure(0, 0);
    EXPECT_EQ(p0.midiControllers[1], 0.f);
    EXPECT_EQ(p0.channelPressure, 0.f);
}

TEST(VoiceControl, PerNoteValuesAndNoteExpressions)
{
    VoiceFixture f;
    f.zone(f.group());
    auto* v = f.one(60);
    auto& r = f.e.playback->responder;
    r.setVoicePolyPressure(v, 127);
    r.setVoiceMemberPressure(v, 64);
    // Values below the range are held at 0, as those above 127 are held at 127.
    r.setVoiceMemberTimbre(v, -5);
    // The lowest raw bend gives the full per-note range of 24 keys down, and 60 - 24 = 36.
    r.setVoiceMemberPitchBend(v, 0);
    EXPECT_EQ(v->polyphonicKeyPressure, 1.f);
    EXPECT_FLOAT_EQ(v->mpePressure, 64.f / 127.f);
    EXPECT_EQ(v->mpeTimbre, 0.f);
    EXPECT_FLOAT_EQ(v->mpeBend, -24.f);
    EXPECT_FLOAT_EQ(v->calculateVoicePitch(), 36.f) << "a full per-note bend down";

    r.setVoiceNoteExpression(v, 5, 0.25);
    // This expression is stored around a centre: 2 * 0.25 - 1 = -0.5.
    EXPECT_FLOAT_EQ(v->expressionSmoothers[5].target, -0.5f);
    EXPECT_FLOAT_EQ(v->noteExpressions[5], -0.5f) << "the first value is taken at once";
    // Ids 7 and -1 must be ignored; the moving count of 0 below shows that they left nothing
    // running.
    r.setVoiceNoteExpression(v, 7, 1.0);
    r.setVoiceNoteExpression(v, -1, 1.0);
    // Tuning adds to the per-note bend that is still in force: 36 + 0.5 = 36.5.
    r.setVoiceNoteExpression(v, 2, 0.5); // tuning: half a key up
    EXPECT_FLOAT_EQ(v->calculateVoicePitch(), 36.5f);
    r.setVoiceNoteExpression(v, 2, 1.0);
    EXPECT_FLOAT_EQ(v->noteExpressions[2], 0.5f) << "later values move block by block";
    v->advanceNoteExpressions();
    EXPECT_FLOAT_EQ(v->noteExpressions[2], 1.f);
    EXPECT_EQ(v->movingExpressionCount, 0);

    // A rate change lands a moving expression at once.
    r.setVoiceNoteExpression(v, 0, 0.25);
    // Expression 0 had no value before the 0.25, so that one was taken at once and only this
    // second value is left moving.
    r.setVoiceNoteExpression(v, 0, 0.75);
    ASSERT_EQ(v->movingExpressionCount, 1);
    EXPECT_FLOAT_EQ(v->noteExpressions[0], 0.25f);
    // A move in steps worked out for the old rate is not carried on; the value jumps to its
    // target.
    v->setSampleRate(96000.0);
    EXPECT_FLOAT_EQ(v->noteExpressions[0], 0.75f);
    EXPECT_EQ(v->movingExpressionCount, 0);
}

TEST(VoiceControl, MovesGlideFromWhereTheVoiceStands)
{
    VoiceFixture f;
    auto& g = f.group();
    g.outputInfo.glideTime = 0.5f;
    f.zone(g);
    auto* v = f.one(60);
    auto& r = f.e.playback->responder;

    r.setVoiceKeyPitch(v, 0, 0, 72);
    EXPECT_EQ(v->noteKey, 72);
    EXPECT_EQ(v->keyChangePulse, 1.f);
    // The voice is still at pitch 60 when its key becomes 72, so the offset is 60 - 72 = -12 and
    // nothing is heard to jump.
    EXPECT_TRUE(v->glideOn);
    EXPECT_FLOAT_EQ(v->glideOffset, -12.f);
    EXPECT_FLOAT_EQ(v->calculateVoicePitch(), 60.f);

    // Halfway through, a legato move to 60 starts from 66.
    v->glideProgress = 0.5f;
    // At half progress, half the offset is left: 72 - 6 = 66. The new glide starts from that pitch
    // and not from key 72, so its offset is 66 - 60 = 6.
    r.setVoiceKeyPitchLegato(v, 0, 60, true);
    EXPECT_FLOAT_EQ(v->glideOffset, 6.f);
    EXPECT_FLOAT_EQ(v->calculateVoicePitch(), 66.f);

    // The glide runs out over blocks: 0.5 of the time control is a fixed number of blocks.
    int blocks = 0;
    // The bound on the blocks turns a glide that never ends into a failed check instead of a hang.
    while (v->glideOn && blocks < 100000)
    {
        v->advanceGlide();
        ++blocks;
    }
    EXPECT_FALSE(v->glideOn);
    EXPECT_GT(blocks, 1);
    EXPECT_FLOAT_EQ(v->calculateVoicePitch(), 60.f);

    // Without legato the move jumps.
    r.setVoiceKeyPitchLegato(v, 0, 48, false);
    // The jump must also clear the glide state, or a leftover offset would still bend the new key.
    EXPECT_FALSE(v->glideOn);
    EXPECT_FLOAT_EQ(v->calculateVoicePitch(), 48.f);

    nxa::voicemanager::VoiceInitInfo info;
    r.fillVoiceStartRecord(info, v);
    EXPECT_EQ(info.key, 48);
    EXPECT_FLOAT_EQ(info.pitch, 48.f);
    EXPECT_TRUE(info.gated);
    // The glide fields are filled by hand on a voice that no longer plays. If they counted, the
    // record would give 48 + 5 = 53, and the next voice would glide from a pitch nobody heard.
    v->isVoicePlaying = false;
    v->glideOn = true;
    v->glideOffset = 5.f;
    r.fillVoiceStartRecord(info, v);
    EXPECT_FLOAT_EQ(info.pitch, 48.f) << "a silent voice reports its key";
}

TEST(VoiceControl, RetriggerGatesAgainAndWakesADormantVoiceOnANewVariant)
{
    VoiceFixture f;
    auto& g = f.group();
    auto& z = f.zone(g, 2); // two variants alternate
    auto* v = f.one(60);
    ASSERT_EQ(v->variantIndex, 0);
    auto& r = f.e.playback->responder;
    // Released and dormant is the state from which a restart has the most to undo. The setup flag
    // is cleared by hand so that the check below can only pass if the restart raises it.
    r.gateOffVoice(v, 0.f);
    v->isDormant = true;
    v->generatorSetupPending = false;
    r.restartVoiceOnKey(v, 0, 0, 64);
    EXPECT_TRUE(v->isGated);
    EXPECT_EQ(v->gatedValue, 1.f);
    EXPECT_FALSE(v->isDormant);
    EXPECT_TRUE(v->envelopeRestartPending);
    // The generator has to be set up again because waking picks another variant, and so another
    // sample.
    EXPECT_TRUE(v->generatorSetupPending);
    EXPECT_EQ(v->variantIndex, 1);
    EXPECT_FLOAT_EQ(v->variantPosition, 1.f);
    EXPECT_EQ(v->noteKey, 64);
    EXPECT_FALSE(v->glideOn) << "glide-from mode 0 retriggers without a glide";
    // The zone records the pick as well, so that the next start goes on alternating from variant
    // 1.
    EXPECT_EQ(z.lastPlayedVariant, 1);
}

TEST(VoiceControl, TheVoiceManagersCallsStartDescribeReleaseAndFadeAVoice)
{
    VoiceFixture f;
    f.zone(f.group());
    auto& r = f.e.playback->responder;
    std::array<std::uint64_t, engine::maxZoneMatches> groups{};
    // The mode is left alone here, since the engine already stands at note-on.
    ASSERT_EQ(r.openNoteZoneSearch(groups.data(), 0, 0, 60, -1, 1.f), 1);
    VoiceInitInstruction in;
    Voice* v{nullptr};
    EXPECT_EQ(r.startVoicesForZones(1, &in, &v, 0, 0, 60, -1, 1.f), 1);
    r.closeNoteZoneSearch(0, 0, 60, -1, 1.f);
    ASSERT_NE(v, nullptr);
    // Filled with values that differ from the expected ones, so the checks show that the call
    // wrote them.
    nxa::voicemanager::VoiceInitInfo info{0, 0.f, false};
    r.fillVoiceStartRecord(info, v);
    EXPECT_EQ(info.key, 60);
    EXPECT_TRUE(info.gated);
    r.gateOffVoice(v, 0.f);
    EXPECT_FALSE(v->isGated);
    // A voice that has been released can still be ended quickly, since the release left it
    // playing.
    r.fadeOutVoice(v);
    EXPECT_GE(v->fadeBlocksLeft, 0);
}
} // namespace
} // namespace klvn
