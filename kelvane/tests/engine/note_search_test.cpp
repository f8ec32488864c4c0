// The zone search of a note: which zones of which groups of which parts a note, its channel and
// its velocity select, run through the responder as the voice manager calls it (begin, end) on
// synthetic trees.
#include <gtest/gtest.h>

#include "engine/HeldNotes.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/audio_allocation_scope.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "engine_test_support.h"
#include "utils/Logging.h"
#include "engine/EngineVoices.h"

namespace klvn
{
namespace
{
using engine::Engine;
using engine::Group;
using engine::GroupTriggerID;
using engine::Part;
using engine::VoiceCreationMode;
using engine::Zone;

/// Builds groups and zones into an engine's parts.
struct Tree
{
    // Borrowed, not owned: the engine must outlive the tree, and each reference returned below
    // points into that engine's parts.
    Engine& e;

    // The index is not checked, so callers pass the slot of an existing part.
    Part& part(int p) { return *e.patch->parts[static_cast<std::size_t>(p)]; }
    /// Part p active on `channel` (-1 every channel).
    Part& activePart(int p, int16_t channel)
    {
        auto& pt = part(p);
        pt.configuration.active = true;
        pt.configuration.channel = channel;
        return pt;
    }
    Group& group(int p, VoiceCreationMode mode = VoiceCreationMode::ON_NOTE_ON)
    {
        // The reference is taken before the move, because the unique_ptr is empty afterwards while
        // the group itself stays at the same address.
        auto g = std::make_unique<Group>();
        auto& ref = *g;
        ref.triggerConditions.voiceCreationMode = mode;
        part(p).addGroup(std::move(g));
        // Runs once the group is in its part, since the triggers are built against that part's
        // round robin state. Anything that edits the conditions later has to rebuild them again,
        // as conditioned() does.
        ref.rebuildTriggers(part(p).roundRobin);
        return ref;
    }
    Zone& zone(Group& g, const std::string& name, int16_t keyStart = 0, int16_t keyEnd = 127,
               int16_t velStart = 0, int16_t velEnd = 127)
    {
        auto z = std::make_unique<Zone>();
        z->name = name;
        // The first two numbers are the inclusive bounds and the last two are the fades, zero
        // here. With the default arguments a zone takes every key and every velocity, so a test
        // narrows only the range it is about.
        z->mapping.keyboardRange = {keyStart, keyEnd, 0, 0};
        z->mapping.velocityRange = {velStart, velEnd, 0, 0};
        auto& ref = *z;
        g.addZone(std::move(z));
        return ref;
    }
    /// A group of part p with one condition and one zone covering every note.
    Group& conditioned(int p, const std::string& zoneName, GroupTriggerID id, float a0,
                       float a1 = 0.f, VoiceCreationMode mode = VoiceCreationMode::ON_NOTE_ON)
    {
        // group() has already built the triggers once, but from conditions that were still empty.
        // The condition goes into slot 0 afterwards, so the second rebuild is what makes it count.
        // What a0 and a1 mean depends on the id: for round robin they are the set and the position
        // in it, for dice the lower and upper bound, for a keyswitch a0 is the key.
        auto& g = group(p, mode);
        g.triggerConditions.storage[0] = {id, {a0, a1}};
        g.rebuildTriggers(part(p).roundRobin);
        zone(g, zoneName);
        return g;
    }
};

/// One note event through the responder. Each match reads as the zone's name, followed by
/// "@" and the key the zone was tested with when that differs from the played key.
std::vector<std::string> play(Engine& e, int channel, int key, float velocity,
                              VoiceCreationMode mode)
{
    // The search takes its mode from the engine and not from an argument, so it is set before the
    // search opens and put back to ON_NOTE_ON at the end. A release or pedal-up note therefore
    // leaves nothing behind for the next direct search.
    e.voiceCreationMode = mode;
    // Sized for the largest number of matches one search can report, as the search writes a
    // polyphony key for each match.
    std::array<std::uint64_t, engine::maxZoneMatches> polyphonyKeys{};
    auto& r = e.playback->responder;
    // Both casts are to 16 bits unsigned. Key 300 passes through unchanged, and channel 0xFFFF is
    // the 16-bit pattern of -1, which the channels case expects to reach every active, unmuted
    // part whatever its own channel.
    const auto n =
        r.openNoteZoneSearch(polyphonyKeys.data(), 0, static_cast<std::uint16_t>(channel),
                             static_cast<std::uint16_t>(key), -1, velocity);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < n; ++i)
    {
        // Matches hold indexes, not pointers, and have to be read before the search is closed,
        // because closing sets the match count back to 0.
        const auto& m = r.matches[static_cast<std::size_t>(i)];
        const auto* z =
            e.zoneAt(static_cast<std::int32_t>(m.part), static_cast<std::int32_t>(m.group),
                     static_cast<std::int32_t>(m.zone));
        // Indexes that lead to no zone give "?", which shows up as a failed comparison instead of
        // a null dereference.
        std::string name = z ? z->name : "?";
        // Key 60 in a part transposed by 12 is tested as 72, so a match on zone "c5" reads
        // "c5@72".
        if (m.key != key)
            name += "@" + std::to_string(m.key);
        names.push_back(name);
    }
    EXPECT_EQ(r.matchCount, n);
    EXPECT_TRUE(r.transactionReady);
    // Every open search is paired with a close, also when it found nothing. The zero count checked
    // next shows that the following note starts from an empty match list.
    r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
    EXPECT_EQ(r.matchCount, 0);
    e.voiceCreationMode = VoiceCreationMode::ON_NOTE_ON;
    return names;
}

using Names = std::vector<std::string>;

// One step of a case. `before` runs first and may change the tree or the engine, then the note is
// played in `mode`. `expected` lists the matches in search order and is compared only when the
// case has no `check`.
struct Note
{
    int channel{0};
    int key{60};
    float velocity{1.f};
    Names expected{};
    VoiceCreationMode mode{VoiceCreationMode::ON_NOTE_ON};
    std::function<void(Tree&)> before{};
};

// A tree and the notes played on it in order. The notes of a case share one engine, so round robin
// positions, latches and edits made by one note carry over to the next.
struct Case
{
    const char* what;
    std::function<void(Tree&)> build;
    std::vector<Note> notes;
    /// For sequences the seeded generator decides: a property over every note's result.
    std::function<void(const std::vector<Names>&)> check{};
};

/// `n` notes of key 60 on channel 0 whose results only `check` judges.
std::vector<Note> notes60(int n)
{
    // The empty expected list is a filler: a case that uses these notes supplies `check`, and then
    // the list is not compared.
    return std::vector<Note>(static_cast<std::size_t>(n), Note{0, 60, 1.f, {}});
}

// Polls up to 200 times with 10 ms between tries, about two seconds in all, because a message from
// the search reaches the log some time after the search has returned. Gives false once the tries
// are used up.
bool waitForLog(const std::string& text)
{
    for (int i = 0; i < 200; ++i)
    {
        if (getFullLog().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Table test: each case builds its tree on an engine of its own and plays its notes in order
// through play().
TEST(NoteSearch, NoteChannelAndVelocitySelectExactlyTheDefinedZones)
{
    const auto off = VoiceCreationMode::ON_NOTE_OFF;
    const auto pedal = VoiceCreationMode::ON_PEDAL_UP;
    // Controller conditions have consecutive trigger ids, so controller 1 is id 26.
    const auto cc = [](int n) { return static_cast<GroupTriggerID>(25 + n); };
    // Part and amount are captured by value because the returned function runs later, as the
    // `before` step of a note.
    const auto setTranspose = [](int p, int t)
    { return [p, t](Tree& t2) { t2.part(p).configuration.transpose = t; }; };

    const std::vector<Case> cases{
        {"channels: the part's own, every channel, and parts that are skipped",
         [](Tree& t)
         {
             // Part 0 needs no activation: a new engine has it active on channel 0, which is why
             // channel 0 finds "p0" without further setup.
             t.zone(t.group(0), "p0");
             t.zone(t.group(1), "p1");
             t.activePart(1, 3);
             t.zone(t.group(2), "any");
             t.activePart(2, -1);
             t.zone(t.group(3), "inactive");
             // Channel -1 would accept every note, so inactivity alone keeps this part out. The
             // muted and solo-muted parts are likewise active on every channel, which leaves the
             // mute flag as the one reason they are missing.
             t.part(3).configuration.channel = -1;
             t.zone(t.group(4), "muted");
             t.activePart(4, -1).configuration.mute = true;
             t.zone(t.group(5), "soloMuted");
             t.activePart(5, -1).configuration.mutedBySolo = true;
         },
         {{0, 60, 1.f, {"p0", "any"}},
          {3, 60, 1.f, {"p1", "any"}},
          {15, 60, 1.f, {"any"}},
          {16, 60, 1.f, {"any"}},
          {0xFFFF, 60, 1.f, {"p0", "p1", "any"}}}},
        {"MPE flavour: every active part takes every channel",
         [](Tree& t)
         {
             // Part 1 is set to channel 3 and still answers channel 7 in this flavour. Part 2 was
             // never activated and stays out, so the flavour overrides the channel but not the
             // activity.
             t.e.runtimeConfig.omniFlavor = Engine::MPE;
             t.zone(t.group(0), "p0");
             t.zone(t.group(1), "p1");
             t.activePart(1, 3);
             t.zone(t.group(2), "inactive");
         },
         {{7, 60, 1.f, {"p0", "p1"}}}},
        {"transpose moves the tested key",
         [](Tree& t)
         {
             // Key 60 is tested as 72 and hits the one-key zone. Keys 61 and 48 become 73 and 60
             // and miss it, which shows that the played key itself is not tried.
             t.part(0).configuration.transpose = 12;
             t.zone(t.group(0), "c5", 72, 72);
         },
         {{0, 60, 1.f, {"c5@72"}}, {0, 61, 1.f, {}}, {0, 48, 1.f, {}}}},
        {"channel/octave flavour shifts by the channel's octave",
         [](Tree& t)
         {
             // Channels 0 to 7 shift up by that many octaves and 8 to 15 count as -8 to -1.
             // Channel 2 turns key 60 into 60 + 24 = 84. Channel 9 is -7 octaves, so 100 becomes
             // 100 - 84 = 16 and 60 becomes -24, where no zone lies.
             t.e.runtimeConfig.omniFlavor = Engine::CHANNEL_OCTAVE;
             auto& g = t.group(0);
             t.zone(g, "up2", 84, 84);
             t.zone(g, "down7", 16, 16);
         },
         {{2, 60, 1.f, {"up2@84"}}, {9, 100, 1.f, {"down7@16"}}, {9, 60, 1.f, {}}}},
        {"a zone key below 0 matches nothing and fires no round robin",
         [](Tree& t)
         {
             // Keys 60 and 99 become -40 and -1, both below any zone. Had either of them advanced
             // the cycle, the third note, played with the transpose back at 0, would not start at
             // "first".
             t.part(0).configuration.transpose = -100;
             t.conditioned(0, "first", GroupTriggerID::RR_CYCLIC, 0, 1);
             t.conditioned(0, "second", GroupTriggerID::RR_CYCLIC, 0, 2);
         },
         {{0, 60, 1.f, {}},
          {0, 99, 1.f, {}},
          {0, 60, 1.f, {"first"}, VoiceCreationMode::ON_NOTE_ON, setTranspose(0, 0)},
          {0, 60, 1.f, {"second"}}}},
        {"key and velocity bounds are inclusive; velocity is scaled by 128; fades do not narrow",
         [](Tree& t)
         {
             auto& g = t.group(0);
             // Velocity 0.5 gives exactly 64, the lower bound of "loud", while 0.49 gives 62.72
             // and falls short of it. Velocity 1 gives 128 and still has to match the upper bound
             // 127. The fades of 2 leave the key bounds where they are: 60 and 64 match, 59 does
             // not.
             t.zone(g, "loud", 60, 64, 64, 127).mapping.keyboardRange = {60, 64, 2, 2};
             t.zone(g, "soft", 65, 70, 0, 63);
         },
         {{0, 60, 0.5f, {"loud"}},
          {0, 64, 1.f, {"loud"}},
          {0, 60, 0.49f, {}},
          {0, 65, 0.49f, {"soft"}},
          {0, 70, 0.f, {"soft"}},
          {0, 59, 1.f, {}},
          {0, 71, 0.1f, {}}}},
        {"a controller condition reads the part's controller",
         [cc](Tree& t) { t.conditioned(0, "modwheel", cc(1), 64, 127); },
         {{0, 60, 1.f, {}},
          {0,
           60,
           1.f,
           {"modwheel"},
           VoiceCreationMode::ON_NOTE_ON,
           [](Tree& t) { t.e.applyChannelController(0, 1, 100); }}}},
        {"a latch key starts nothing in any part and switches the latch state",
         [](Tree& t)
         {
             // This zone covers key 25 as well, yet the note on key 25 must return nothing at all:
             // a latch key in part 1 silences part 0 for that note too.
             t.zone(t.group(0), "plain");
             t.activePart(1, 0);
             t.conditioned(1, "ks24", GroupTriggerID::KEYSWITCH_LATCH, 24);
             t.conditioned(1, "ks25", GroupTriggerID::KEYSWITCH_LATCH, 25);
             // Gives the part a latched key before any has been played, and the first note then
             // finds "ks24". Key 25 later moves the latch to "ks25". Key 24 in the release search
             // leaves it there, so only a note-on switches.
             t.part(1).applyDefaultKeyswitch();
         },
         {{0, 60, 1.f, {"plain", "ks24"}},
          {0, 25, 1.f, {}},
          {0, 60, 1.f, {"plain", "ks25"}},
          {0, 24, 1.f, {}, off},
          {0, 60, 1.f, {"plain", "ks25"}}}},
        {"a momentary keyswitch holds while its key is down",
         [](Tree& t) { t.conditioned(0, "held30", GroupTriggerID::KEYSWITCH_MOMENTARY, 30); },
         {{0, 60, 1.f, {}},
          {0,
           60,
           1.f,
           {"held30"},
           VoiceCreationMode::ON_NOTE_ON,
           [](Tree& t) { t.e.playback->manager.heldKeys[0][30] = true; }}}},
        {"cyclic round robin at positions 3 and 7 alternates from 3",
         [](Tree& t)
         {
             // The higher position is added first on purpose: play order has to follow the
             // positions, not the order of adding. The unused positions between 3 and 7 must not
             // cost a silent note.
             t.conditioned(0, "pos7", GroupTriggerID::RR_CYCLIC, 5, 7);
             t.conditioned(0, "pos3", GroupTriggerID::RR_CYCLIC, 5, 3);
         },
         {{0, 60, 1.f, {"pos3"}},
          {0, 61, 1.f, {"pos7"}},
          {0, 62, 1.f, {"pos3"}},
          {0, 63, 1.f, {"pos7"}}}},
        {"shuffle plays each of three groups once per cycle of three notes",
         [](Tree& t)
         {
             // All three groups share set 2 and the same position, so the shuffle alone decides
             // their order.
             for (const char* n : {"a", "b", "c"})
                 t.conditioned(0, n, GroupTriggerID::RR_SHUFFLE, 2, 1);
         },
         notes60(30),
         [](const std::vector<Names>& results)
         {
             // Steps through whole cycles of three notes, ten of them for 30 notes. The order
             // inside a cycle is left open, as the generator decides it.
             for (std::size_t cycle = 0; cycle + 3 <= results.size(); cycle += 3)
             {
                 // A multiset keeps repeats, so a cycle of a, a, b differs from a, b, c both in
                 // its contents and in its counts.
                 std::multiset<std::string> seen;
                 for (std::size_t i = cycle; i < cycle + 3; ++i)
                 {
                     // Guards the [0] below: on a wrong size the assertion leaves this function
                     // before the element is read.
                     ASSERT_EQ(results[i].size(), 1u);
                     seen.insert(results[i][0]);
                 }
                 EXPECT_EQ(seen, (std::multiset<std::string>{"a", "b", "c"})) << "cycle " << cycle;
             }
         }},
        {"random round robin plays one member per note and reaches every member",
         [](Tree& t)
         {
             for (const char* n : {"a", "b", "c"})
                 t.conditioned(0, n, GroupTriggerID::RR_RANDOM, 31, 1);
         },
         notes60(60),
         [](const std::vector<Names>& results)
         {
             std::map<std::string, int> counts;
             for (const auto& r : results)
             {
                 ASSERT_EQ(r.size(), 1u);
                 ++counts[r[0]];
             }
             // Each member has to turn up somewhere in the 60 notes. If the draws are even and
             // independent, the chance of missing one is about 3 * (2/3)^60, below one in ten
             // billion.
             EXPECT_EQ(counts.size(), 3u);
         }},
        {"dice ranges [0, 0.5) and [0.5, 1) pick exactly one group per note",
         [](Tree& t)
         {
             // Both groups must be judged by the same draw of a note. With a draw for each group,
             // some notes would match both or neither, and the size check below would fail. The
             // upper bound is exclusive, so a draw of exactly 0.5 belongs to "high" alone.
             t.conditioned(0, "low", GroupTriggerID::DICE, 0.f, 0.5f);
             t.conditioned(0, "high", GroupTriggerID::DICE, 0.5f, 1.f);
         },
         notes60(40),
         [](const std::vector<Names>& results)
         {
             std::set<std::string> seen;
             for (const auto& r : results)
             {
                 ASSERT_EQ(r.size(), 1u);
                 seen.insert(r[0]);
             }
             EXPECT_EQ(seen.size(), 2u);
         }},
        {"release groups answer only the release search, with the note's dice restored",
         [](Tree& t)
         {
             t.zone(t.group(0), "attack");
             t.zone(t.group(0, VoiceCreationMode::ON_NOTE_OFF), "release");
             // The release search compares these ranges with releasePartDice of the part instead
             // of a new draw. The notes set it to 0.75 and then 0.25, which must pick
             // "releaseHigh" and "releaseLow" in turn, each next to the unconditioned "release"
             // group.
             t.conditioned(0, "releaseLow", GroupTriggerID::DICE, 0.f, 0.5f,
                           VoiceCreationMode::ON_NOTE_OFF);
             t.conditioned(0, "releaseHigh", GroupTriggerID::DICE, 0.5f, 1.f,
                           VoiceCreationMode::ON_NOTE_OFF);
         },
         {{0, 60, 1.f, {"attack"}},
          {0,
           60,
           1.f,
           {"release", "releaseHigh"},
           off,
           [](Tree& t) { t.e.releasePartDice[0] = 0.75f; }},
          {0,
           60,
           1.f,
           {"release", "releaseLow"},
           off,
           [](Tree& t) { t.e.releasePartDice[0] = 0.25f; }}}},
        {"the pedal-up search takes pedal-up groups' zones by root key",
         [](Tree& t)
         {
             // Both zones cover all keys, so a search by key range would return the two together.
             // The root key separates them, and velocity 0 is no obstacle for the second note. The
             // closing note-on finds nothing: "attack" ends at key 10 and the pedal-up group does
             // not take part.
             auto& g = t.group(0, VoiceCreationMode::ON_PEDAL_UP);
             t.zone(g, "root60").mapping.rootKey = 60;
             t.zone(g, "root61").mapping.rootKey = 61;
             t.zone(t.group(0), "attack", 0, 10);
         },
         {{0, 60, 1.f, {"root60"}, pedal}, {0, 61, 0.f, {"root61"}, pedal}, {0, 60, 1.f, {}}}},
        {"the 513th matching zone and everything after it are dropped",
         [](Tree& t)
         {
             // One zone more than a search can hold: z0 to z511 fill the 512 places and z512 is
             // dropped. The zone of part 1 would come after them, so a last match of "z511" shows
             // that the search does not go on to later parts.
             auto& g = t.group(0);
             for (int i = 0; i < 513; ++i)
                 t.zone(g, "z" + std::to_string(i));
             t.zone(t.group(1), "later part");
             t.activePart(1, 0);
         },
         notes60(1),
         [](const std::vector<Names>& results)
         {
             ASSERT_EQ(results[0].size(), engine::maxZoneMatches);
             EXPECT_EQ(results[0].back(), "z511");
             EXPECT_TRUE(waitForLog("findZone match count hit 512 for one note; dropping extras"));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new engine for each case keeps latches, round robin positions, runtime settings and
        // generator state from leaking into the next one.
        test::SandboxedEngine sandboxed;
        Tree tree{*sandboxed.engine};
        c.build(tree);
        std::vector<Names> results;
        for (std::size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& n = c.notes[i];
            // Runs after the previous note's search was closed and before this one opens, so an
            // edit never meets a search in progress.
            if (n.before)
                n.before(tree);
            results.push_back(play(tree.e, n.channel, n.key, n.velocity, n.mode));
            if (!c.check)
                EXPECT_EQ(results.back(), n.expected) << "note " << i;
        }
        if (c.check)
            c.check(results);
    }
}

TEST(NoteSearch, OversizedShuffleSetWarnsAndNeverPlaysItsLastGroups)
{
    test::SandboxedEngine sandboxed;
    Tree t{*sandboxed.engine};
    // Forty groups in one shuffle set, eight more than it can hold.
    for (int i = 0; i < 40; ++i)
        t.conditioned(0, "g" + std::to_string(i), GroupTriggerID::RR_SHUFFLE, 4, 1);
    std::set<std::string> played;
    // Two full cycles of 32 notes. Every group that can play has its turn by then, so a group
    // missing from the set is one that never plays.
    for (int n = 0; n < 64; ++n)
    {
        const auto r = play(t.e, 0, 60, 1.f, VoiceCreationMode::ON_NOTE_ON);
        ASSERT_EQ(r.size(), 1u);
        played.insert(r[0]);
    }
    EXPECT_EQ(played.size(), 32u);
    for (int i = 32; i < 40; ++i)
        EXPECT_FALSE(played.count("g" + std::to_string(i))) << i;

    // The warning leaves the audio thread as a record: nothing is allocated there.
    std::array<std::uint64_t, engine::maxZoneMatches> keys{};
    // The search is called directly here because play() builds strings and vectors, and those
    // would allocate inside the measured scope.
    auto& r = t.e.playback->responder;
    // The counter may already hold allocations from earlier scopes, so the test compares before
    // and after instead of expecting 0.
    const int before = test::audioAllocations.load();
    {
        test::AudioScope audio;
        EXPECT_EQ(r.openNoteZoneSearch(keys.data(), 0, 0, 60, -1, 1.f), 1);
        r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
    }
    EXPECT_EQ(test::audioAllocations.load(), before);
    EXPECT_TRUE(waitForLog("Round robin shuffle set 4 has more than 32 groups; shuffling the "
                           "first ones only"));
}

// A search writes one polyphony key per match, at the match's own index. A group with its own
// limit or legato play gives its address, otherwise a part with a limit gives its address, and 0
// stands for the engine's shared pool.
TEST(NoteSearch, PolyphonyKeysNameTheGroupThePartOrTheEnginePool)
{
    test::SandboxedEngine sandboxed;
    Tree t{*sandboxed.engine};
    auto& plain = t.group(0);
    t.zone(plain, "plain");
    auto& limited = t.group(0);
    limited.outputInfo.hasPolyLimit = true;
    t.zone(limited, "limited");
    auto& legato = t.group(0);
    // Play mode 2 is enough by itself: hasPolyLimit is not set on this group, yet its key is the
    // group's address.
    legato.outputInfo.playMode = 2;
    t.zone(legato, "legato");
    // The group in part 1 has no limit of its own, so the key falls back to the part.
    t.activePart(1, 0).configuration.polyphonyLimit = 4;
    t.zone(t.group(1), "partLimited");

    std::array<std::uint64_t, engine::maxZoneMatches> keys{};
    auto& r = t.e.playback->responder;
    // Matches come in part order and then group order, which is what lets the test tie each index
    // to a zone. An assertion, because the four keys read below mean nothing if the count is off.
    ASSERT_EQ(r.openNoteZoneSearch(keys.data(), 0, 0, 60, -1, 1.f), 4);
    EXPECT_EQ(keys[0], 0u);
    EXPECT_EQ(keys[1], reinterpret_cast<std::uintptr_t>(&limited));
    EXPECT_EQ(keys[2], reinterpret_cast<std::uintptr_t>(&legato));
    EXPECT_EQ(keys[3], reinterpret_cast<std::uintptr_t>(&t.part(1)));
    r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
}

TEST(NoteSearch, HostileNoteValuesAreClampedBeforeUse)
{
    test::SandboxedEngine sandboxed;
    Tree t{*sandboxed.engine};
    // The two zones take only velocity 0 and only velocity 127, so the name that comes back tells
    // which end a value was clamped to.
    t.zone(t.group(0), "soft", 0, 127, 0, 0);
    t.zone(t.group(0), "loud", 0, 127, 127, 127);
    t.part(0).configuration.transpose = 2'000'000'000; // no overflow into a matching key
    EXPECT_TRUE(play(t.e, 0, 60, 1.f, VoiceCreationMode::ON_NOTE_ON).empty());
    // Back to 0 so that key 60 is in range again and the next checks depend on velocity alone.
    t.part(0).configuration.transpose = 0;
    // NaN fails every ordinary comparison, so it needs handling of its own; it has to end up at 0
    // like the negative value. 40 scales to 5120 and ends at 127.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(play(t.e, 0, 60, nan, VoiceCreationMode::ON_NOTE_ON), Names{"soft"});
    EXPECT_EQ(play(t.e, 0, 60, -3.f, VoiceCreationMode::ON_NOTE_ON), Names{"soft"});
    EXPECT_EQ(play(t.e, 0, 60, 40.f, VoiceCreationMode::ON_NOTE_ON), Names{"loud"});
    // Keys far outside 0..127 (channel/octave shifts, large transposes) are tested as they are.
    EXPECT_TRUE(play(t.e, 0, 300, 1.f, VoiceCreationMode::ON_NOTE_ON).empty());
}

TEST(NoteSearch, RangeEditsInAnAudioHalfReachTheNextNote)
{
    test::SandboxedEngine sandboxed;
    // The test posts as the serialization thread does, so that thread must not run beside it.
    sandboxed.engine->messageController->stop();
    Tree t{*sandboxed.engine};
    // The callback below captures this reference, so the zone has to stay in its group until the
    // callback has run.
    auto& z = t.zone(t.group(0), "moved", 60, 60);
    // Searches once with the old range first. Without this note the test could not tell whether an
    // edit reaches a search that has already seen the tree.
    EXPECT_EQ(play(t.e, 0, 60, 1.f, VoiceCreationMode::ON_NOTE_ON), Names{"moved"});
    {
        // The engine mutex is held while the edit is posted and released before the next note is
        // played.
        std::lock_guard lock(t.e.engineMutex);
        t.e.messageController->postAudioAndReplyCallbacks(
            [&z](Engine&) {
                z.mapping.keyboardRange = {62, 62, 0, 0};
            },
            {});
    }
    // The old key has to be gone and the new one has to answer, so the range is replaced and not
    // widened.
    EXPECT_TRUE(play(t.e, 0, 60, 1.f, VoiceCreationMode::ON_NOTE_ON).empty());
    EXPECT_EQ(play(t.e, 0, 62, 1.f, VoiceCreationMode::ON_NOTE_ON), Names{"moved"});
    // A zone added since the last note is searched too.
    t.zone(*t.part(0).groups[0], "added", 60, 60);
    // "moved" now sits on key 62, which leaves the new zone as the only match for key 60.
    EXPECT_EQ(play(t.e, 0, 60, 1.f, VoiceCreationMode::ON_NOTE_ON), Names{"added"});
}

// storePartValue picks one record among the active ones whose channel, key and note id match, and
// the highest serial wins. A -1 matches anything, whether it stands in the arguments or in the
// record's note id.
TEST(NoteSearch, ADiceValueGoesToTheLatestMatchingHeldNote)
{
    struct Case
    {
        const char* what;
        std::int16_t channel, key;
        std::int32_t noteId, part;
        int expectedRecord; // -1: none takes it
    };
    // 0: ch 0 key 60 id 5 seq 1; 1: ch 0 key 60 id -1 seq 3; 2: inactive, seq 9;
    // 3: ch 1 key 62 id 7 seq 2.
    const std::vector<Case> cases{
        {"the latest of two matches", 0, 60, 5, 3, 1},
        {"a wildcard note id in the arguments", 0, 60, -1, 0, 1},
        {"only one record has the channel", 1, -1, -1, 15, 3},
        {"another note id still matches a record without one", 0, 60, 9, 2, 1},
        {"nothing matches", 2, 60, 5, 0, -1},
        {"part outside 0..15", 0, 60, 5, 16, -1},
    };
    // With id 5, records 0 and 1 both match, the second through its -1, and serial 3 beats 1. With
    // id 9, record 0 drops out and record 1 still takes the value.
    for (const auto& c : cases)
    {
        engine::HeldNotes notes;
        auto& held = notes.entries;
        const auto entry = [](bool active, std::int16_t channel, std::int16_t key,
                              std::int32_t noteId, std::uint64_t serial)
        {
            engine::HeldNotes::Entry e;
            e.active = active;
            e.channel = channel;
            e.key = key;
            e.noteId = noteId;
            e.serial = serial;
            return e;
        };
        held[0] = entry(true, 0, 60, 5, 1);
        held[1] = entry(true, 0, 60, -1, 3);
        // Carries the highest serial of all but is inactive. If the search ignored the active
        // flag, this record would win the first two cases.
        held[2] = entry(false, 0, 60, 5, 9);
        held[3] = entry(true, 1, 62, 7, 2);
        notes.usedEnd = 4; // written in place, not through addNote
        const bool stored = notes.storePartValue(c.channel, c.key, c.noteId, c.part, 0.5f);
        EXPECT_EQ(stored, c.expectedRecord >= 0) << c.what;
        // All four records are read, so a value written to a second record fails as well. Exact
        // comparison works because 0.5 and 0 have exact float values.
        for (int r = 0; r < 4; ++r)
        {
            const float expected = r == c.expectedRecord ? 0.5f : 0.f;
            // Part 16 lies outside partValues, so for that case the returned false is the whole
            // check.
            if (c.part >= 0 && c.part < 16)
                EXPECT_EQ(
                    held[static_cast<std::size_t>(r)].partValues[static_cast<std::size_t>(c.part)],
                    expected)
                    << c.what << " record " << r;
        }
    }
}
} // namespace
} // namespace klvn
