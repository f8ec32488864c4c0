// Voices rendered several blocks ahead sound as voices rendered block by block: the real engine
// behind the process call, three zones of one group (two with a filter, whose voices run in the
// four-voice batch, one over a sample short enough to end inside a run), eleven notes struck
// and released at frames inside host buffers of 333 frames, of 47 and of seeded random sizes.
// With runs of four and of sixteen blocks (a whole host buffer of 256 frames) and without, every
// sample of the main output must be the same: for
// the plain patch (whose runs must have been taken) and for each patch a run must not render
// ahead (a zone row reading a group LFO, an oversampled group, a zone routed to a bus, a legato
// group, zone LFOs that draw from the engine's generator in their blocks), for edits and pauses
// queued during a run (which land at the run's end, at most a run's length less one block late),
// for two engines rendering alternately in one process, and for notes struck and released inside
// runs (taken there when they touch no voice rendered ahead, or only release or choke voices
// rendered ahead, ending the run when they steal one or meet the sustain pedal).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "front_test_support.h"
#include "engine/EngineRun.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "client/EngineServicesFactory.h"
#include "modulation/ModulationShared.h"
#include "sample/Sample.h"

namespace run_ahead_render_test
{
std::shared_ptr<klvn::sample::Sample> sineSample(std::uint32_t frames, double hz)
{
    auto s = std::make_shared<klvn::sample::Sample>();
    s->frameCount = frames;
    s->channels = 1;
    s->sampleRate = 48000;
    s->allocateFloatChannel(0, s->frameCount);
    for (std::uint32_t i = 0; i < s->frameCount; ++i)
        s->getFloatChannelData(0)[i] =
            0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
    return s;
}

using klvn::modulation::ModulatorStorage;
using klvn::modulation::shared::fourCharCode;

void setRow(klvn::engine::Zone& z, std::size_t row, const char* sourceGroup, const char* source,
            const char* targetGroup, const char* target, float depth)
{
    auto& r = z.routingTable.routes[row];
    r.source = {fourCharCode(sourceGroup), fourCharCode(source), 0};
    r.target = {fourCharCode(targetGroup), fourCharCode(target), 0};
    r.depth = depth;
}

// What a patch adds to the three zones of one group.
enum class Patch
{
    plain,
    groupLfoRow, // a zone row reads a group LFO, which the group's block moves
    oversampled, // the group renders 32 frames a block
    busZone,     // the first zone goes to the main bus, past its group
    legato,      // the group plays legato: a new key takes the sounding voice over
    drawingLfos, // every zone's first LFO is a sample-and-hold, read by a row
    held,        // the samples loop and the envelopes sustain early: voices hold steady
    polyLimit,   // the group sounds three voices at most: a fourth note steals one
    exclusive,   // the top zone in a second group of the first one's exclusive number
    controlled,  // zone rows read controllers 7 (level) and 1 (pan); the bend moves the pitch
    // As `held`, and what the release changes is heard at once:
    shortRelease,    // the amplitude envelope's release is short
    filterRelease,   // a second envelope with its own release moves the filters' cutoff
    releaseVelocity, // rows from the release velocity to the level and the release time
    layered,         // a fourth zone over keys 40 to 55: a note there sounds two voices
    // A closed hat (the zone of keys 0 to 59) and an open hat (keys 60 to 127) in two groups of
    // one exclusive number: a strike of one chokes the other's voices, sustained or released,
    // two or more at once, and again while they fade from an earlier strike.
    hats,
    // As `hats`, with the rows of `releaseVelocity`: a note-off of a choked voice is heard.
    hatsReleaseVelocity,
};

// The process call's target: the engine, with a hook before each block renders (where a
// serialization thread's edit may arrive while a run renders).
struct HookedEngine
{
    explicit HookedEngine(klvn::engine::Engine& e) : engine(e) {}
    klvn::engine::Engine& engine;
    klvn::engine::Transport& transport{engine.transport};
    std::unique_ptr<klvn::engine::Patch>& patch{engine.patch};
    const double& sampleRateInv{engine.sampleRateInv};
    std::function<void(int)> beforeBlock;
    int blocks{0};

    bool renderBegunBlock() noexcept
    {
        if (beforeBlock)
            beforeBlock(blocks);
        ++blocks;
        return engine.renderBegunBlock();
    }
    void publishTransport() noexcept { engine.publishTransport(); }
    void noteOn(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                double velocity, float retune) noexcept
    {
        engine.noteOn(port, channel, key, noteId, velocity, retune);
    }
    void noteOff(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                 double velocity) noexcept
    {
        engine.noteOff(port, channel, key, noteId, velocity);
    }
    void routeNoteExpression(std::int16_t port, std::int16_t channel, std::int16_t key,
                             std::int32_t noteId, std::int32_t expressionId, double value) noexcept
    {
        engine.routeNoteExpression(port, channel, key, noteId, expressionId, value);
    }
    void processMIDI1Message(std::int16_t port, std::uint8_t status, std::uint8_t data1,
                             std::uint8_t data2) noexcept
    {
        engine.processMIDI1Message(port, status, data1, data2);
    }
    void setPartMacroValue(std::int32_t part, std::int32_t macro, float value) noexcept
    {
        engine.setPartMacroValue(part, macro, value);
    }
};

klvn::engine::EngineServices seededServices()
{
    auto services = klvn::messaging::client::makeEngineServices();
    services.options.rngSeed = 5;
    return services;
}

struct RunRig
{
    RunRig(Patch patch, int runBlocks)
    {
        engine->messageController->stop();
        engine->messageController->hostEventsEnabled.store(true);
        engine->setSampleRate(48000.0);
        engine->setBlocksPerRun(runBlocks);
        auto& part = *engine->patch->parts[0];
        part.configuration.active = true;
        // The part answers every channel: notes on each reach it, and so do their controllers.
        if (patch == Patch::controlled)
            part.configuration.channel = -1;
        auto group = std::make_unique<klvn::engine::Group>();
        group->outputInfo.oversample = patch == Patch::oversampled ? 2 : 0;
        if (patch == Patch::legato)
            group->outputInfo.playMode = 2;
        if (patch == Patch::polyLimit)
        {
            group->outputInfo.hasPolyLimit = true;
            group->outputInfo.polyLimit = 3;
        }
        auto second = std::make_unique<klvn::engine::Group>();
        const bool hats = patch == Patch::hats || patch == Patch::hatsReleaseVelocity;
        if (patch == Patch::exclusive || hats)
            group->outputInfo.exclusiveGroup = second->outputInfo.exclusiveGroup = 1;
        const std::int16_t secondFrom = patch == Patch::exclusive ? 72 : 60;
        struct Split
        {
            std::int16_t low, high;
            std::uint32_t frames;
            bool filtered;
        };
        // The middle zone's sample lasts 1500 frames: its voices end inside runs.
        std::vector<Split> splits{Split{0, 59, 96000, true}, Split{60, 71, 1500, false},
                                  Split{72, 127, 96000, true}};
        if (patch == Patch::layered)
            splits.push_back(Split{40, 55, 96000, false});
        for (const Split s : splits)
        {
            const bool inSecond = (patch == Patch::exclusive || hats) && s.low >= secondFrom;
            auto& z = addZone(inSecond ? *second : *group, s.low, s.high,
                              sineSample(s.frames, 220.0 + s.low));
            if (s.filtered)
            {
                z.setProcessorType(0, 1);
                z.processorStorage[0].floatParams[0] = -10.f;
                z.processorStorage[0].floatParams[2] = 0.5f;
            }
        }
        auto& g = *group;
        part.addGroup(std::move(group));
        if (!second->zones.empty())
            part.addGroup(std::move(second));
        for (auto& each : part.groups)
            for (auto& z : each->zones)
                setUp(patch, *z);
        engine->markTreeChanged();
        engine->onPartConfigurationUpdated();
        // The voice manager takes the group's limit.
        if (patch == Patch::polyLimit)
            g.applyPlayModeToVoiceManager(*engine);
    }

    static void setUp(Patch patch, klvn::engine::Zone& z)
    {
        auto& lfo = z.modulatorStorage[0];
        switch (patch)
        {
        case Patch::groupLfoRow:
            setRow(z, 0, "zglf", "outp", "zmap", "ampl", 0.5f);
            break;
        case Patch::busZone:
            if (z.mapping.keyboardRange.keyStart == 0)
                z.outputInfo.routeTo = 0;
            break;
        case Patch::drawingLfos:
            lfo.modulatorShape = ModulatorStorage::ModulatorShape::lshn;
            lfo.rate = 7.f;
            setRow(z, 0, "znlf", "outp", "zmap", "ampl", 0.5f);
            break;
        case Patch::controlled:
            setRow(z, 0, "zncc", "m1cc", "zmap", "ampl", 0.5f);
            z.routingTable.routes[0].source->index = 7;
            setRow(z, 1, "zncc", "m1cc", "zmap", "pan ", 0.5f);
            z.routingTable.routes[1].source->index = 1;
            break;
        case Patch::held:
        case Patch::shortRelease:
        case Patch::filterRelease:
        case Patch::releaseVelocity:
        case Patch::layered:
        case Patch::hats:
        case Patch::hatsReleaseVelocity:
        {
            // The voices end only after their release, inside runs.
            const bool shortSample = z.mapping.keyboardRange.keyStart == 60;
            auto& variant = z.variantData.variants[0];
            variant.loopActive = true;
            variant.startLoop = shortSample ? 300 : 4800;
            variant.endLoop = shortSample ? 1200 : 19200;
            z.egStorage[0].attack = 0.2f;
            z.egStorage[0].decay = 0.2f;
            z.egStorage[0].sustain = 0.8f;
            if (patch == Patch::shortRelease)
                z.egStorage[0].release = 0.1f;
            if (patch == Patch::filterRelease)
            {
                auto& eg2 = z.egStorage[1];
                eg2.attack = 0.1f;
                eg2.decay = 0.3f;
                eg2.sustain = 0.9f;
                eg2.release = 0.25f;
                setRow(z, 0, "zneg", "eg2 ", "proc", "fp 0", 0.6f);
            }
            if (patch == Patch::releaseVelocity || patch == Patch::hatsReleaseVelocity)
            {
                setRow(z, 0, "zmid", "rvel", "zmap", "ampl", -0.7f);
                setRow(z, 1, "zmid", "rvel", "envg", "rels", -0.3f);
            }
            break;
        }
        default:
            break;
        }
        z.onRoutingChanged();
    }

    klvn::engine::Zone& addZone(klvn::engine::Group& group, std::int16_t low, std::int16_t high,
                                std::shared_ptr<klvn::sample::Sample> sample)
    {
        auto zone = klvn::test::sampledZone(low, high, 60, std::move(sample));
        auto& z = *zone;
        group.addZone(std::move(zone));
        return z;
    }

    void process(std::uint32_t frames, const klvn::test::EventList& in, std::vector<float>& into)
    {
        klvn::test::HostBuffers buffers(frames);
        frontState.process(target, *engine, buffers, in);
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            into.push_back(buffers.sample(0, 0, i));
            into.push_back(buffers.sample(0, 1, i));
        }
    }

    std::unique_ptr<klvn::engine::Engine> engine{
        std::make_unique<klvn::engine::Engine>(seededServices())};
    HookedEngine target{*engine};
    klvn::test::FrontState frontState;
};

// Host buffers of `fixed` frames, or (0) seeded random sizes of 1 to 700; notes struck at
// frames inside them and released later, the last released near the end.
struct NotePlayer
{
    explicit NotePlayer(std::uint32_t fixed) : fixed(fixed) {}
    static constexpr int calls{160};
    // One host call of the score: a note every seventh call from the second on, at a frame
    // inside the buffer; the notes are released in order from the sixtieth call, every ninth.
    void play(RunRig& rig, std::vector<float>& samples)
    {
        const std::uint32_t frames = fixed > 0 ? fixed : sizes(random);
        klvn::test::EventList events;
        if (call % 7 == 1 && struck < std::size(keys))
            events.noteOn(frames / 3, keys[struck++]);
        if (call >= 60 && call % 9 == 0 && released < struck)
            events.noteOff(frames / 2, keys[released++]);
        rig.process(frames, events, samples);
        ++call;
    }

    std::uint32_t fixed;
    std::mt19937 random{11};
    std::uniform_int_distribution<std::uint32_t> sizes{1, 700};
    const std::int16_t keys[11]{40, 62, 76, 50, 65, 80, 45, 68, 90, 55, 70};
    std::size_t struck{0};
    std::size_t released{0};
    int call{0};
};

// The channel state a `CrowdedNotePlayer` score sends besides its notes.
enum class ChannelState
{
    none,
    // Controllers 7, 10 and 1 and a bend on channel 0 at the start, as a host sends them, and a
    // new bend at the start of every twelfth call, whose lag still moves when the run that
    // begins there counts its later notes.
    sentFirst,
    // Each of channels 0 to 2 its own values at the start (channel 1 another bend, channel 2
    // another level), and the notes in pairs on one channel after another: a part answers
    // every channel, so the first note-on of a pair re-sends values the part does not hold.
    perChannel,
    // The sustain pedal down from the fifth call of every forty to the thirtieth.
    pedal,
};

// Host buffers as `NotePlayer`'s, with two notes struck inside most of them and one released
// every third call: a note at a fifth of the buffer in four calls of five, one at three fifths in
// every other call, the first of each pair a MIDI message. The keys cycle over the three zones, a
// zone's next note often struck while its last one sounds (a key is struck again while held); a
// released note is the oldest held, its release velocity varying, every other one a MIDI
// message, one in four of them sent twice.
struct CrowdedNotePlayer
{
    explicit CrowdedNotePlayer(std::uint32_t fixed, ChannelState state = ChannelState::none)
        : fixed(fixed), state(state)
    {
    }
    static constexpr int calls{120};
    void play(RunRig& rig, std::vector<float>& samples)
    {
        const std::uint32_t frames = fixed > 0 ? fixed : sizes(random);
        klvn::test::EventList events;
        sendChannelState(events);
        if (call % 5 != 4)
        {
            const auto [key, channel] = nextNote();
            events.midi(frames / 5, static_cast<std::uint8_t>(0x90 | channel),
                        static_cast<std::uint8_t>(key), 100);
        }
        if (call % 3 == 2 && released < struck)
        {
            const auto& note = held[released++ % std::size(held)];
            if (call % 2 == 0)
                events.noteOff(frames / 2, note.key, static_cast<double>(call % 11) / 10.0,
                               note.channel);
            else
                events.midi(frames / 2, static_cast<std::uint8_t>(0x80 | note.channel),
                            static_cast<std::uint8_t>(note.key),
                            static_cast<std::uint8_t>(call % 128));
            // Now and then the note-off comes again, later in the buffer, at another velocity:
            // the voices it released are past it.
            if (call % 12 == 8)
                events.noteOff(frames * 4 / 5, note.key, 0.95, note.channel);
        }
        if (call % 2 == 0)
        {
            const auto [key, channel] = nextNote();
            events.noteOn(frames * 3 / 5, key, -1, channel);
        }
        rig.process(frames, events, samples);
        ++call;
    }
    struct Note
    {
        std::int16_t key, channel;
    };
    Note nextNote()
    {
        const auto channel = state == ChannelState::perChannel
                                 ? static_cast<std::int16_t>(struck / 2 % 3)
                                 : std::int16_t{0};
        const Note note{keys[struck % std::size(keys)], channel};
        held[struck++ % std::size(held)] = note;
        return note;
    }
    void sendChannelState(klvn::test::EventList& events) const
    {
        const auto controller = [&](int channel, std::uint8_t number, std::uint8_t value)
        { events.midi(0, static_cast<std::uint8_t>(0xB0 | channel), number, value); };
        const auto bend = [&](int channel, int value)
        {
            events.midi(0, static_cast<std::uint8_t>(0xE0 | channel),
                        static_cast<std::uint8_t>(value & 127),
                        static_cast<std::uint8_t>(value >> 7));
        };
        if (state == ChannelState::sentFirst && call == 0)
        {
            controller(0, 7, 100);
            controller(0, 10, 40);
            controller(0, 1, 64);
            bend(0, 10000);
        }
        if (state == ChannelState::sentFirst && call % 12 == 11)
            bend(0, call % 24 == 11 ? 6000 : 10000);
        if (state == ChannelState::perChannel && call == 0)
            for (int channel = 0; channel < 3; ++channel)
            {
                controller(channel, 7, channel == 2 ? 50 : 100);
                controller(channel, 1, 64);
                bend(channel, channel == 1 ? 4000 : 12000);
            }
        if (state == ChannelState::pedal && call % 40 == 5)
            controller(0, 64, 127);
        if (state == ChannelState::pedal && call % 40 == 30)
            controller(0, 64, 0);
    }

    std::uint32_t fixed;
    ChannelState state;
    std::mt19937 random{23};
    std::uniform_int_distribution<std::uint32_t> sizes{1, 700};
    const std::int16_t keys[12]{40, 50, 76, 62, 45, 80, 66, 55, 90, 70, 42, 85};
    Note held[256]{};
    std::size_t struck{0};
    std::size_t released{0};
    int call{0};
};

struct Rendered
{
    std::vector<float> samples;
    std::uint64_t groupsRun{0};
    std::uint64_t notesInRuns{0};
    std::uint64_t releasesAhead{0};
    std::uint64_t chokesAhead{0};
};

template <typename Player>
Rendered renderScore(Player player, int runBlocks, Patch patch,
                     const std::function<void(RunRig&)>& prepare = {})
{
    Rendered r;
    RunRig rig(patch, runBlocks);
    if (prepare)
        prepare(rig);
    for (int call = 0; call < Player::calls; ++call)
        player.play(rig, r.samples);
    r.groupsRun = rig.engine->blockRun().groupsRun;
    r.notesInRuns = rig.engine->blockRun().notesInRuns;
    r.releasesAhead = rig.engine->blockRun().releasesAhead;
    r.chokesAhead = rig.engine->blockRun().chokesAhead;
    return r;
}

template <typename Player = NotePlayer>
Rendered renderNotes(std::uint32_t fixed, int runBlocks, Patch patch = Patch::plain,
                     const std::function<void(RunRig&)>& prepare = {})
{
    return renderScore(Player(fixed), runBlocks, patch, prepare);
}

void expectSameSamples(const std::vector<float>& alone, const std::vector<float>& ahead)
{
    ASSERT_EQ(alone.size(), ahead.size());
    double energy{0.0};
    std::size_t differ{0};
    for (std::size_t i = 0; i < alone.size(); ++i)
    {
        energy += static_cast<double>(alone[i]) * alone[i];
        if (std::memcmp(&alone[i], &ahead[i], sizeof(float)) != 0 && differ++ == 0)
            ADD_FAILURE() << "first difference at sample " << i / 2 << ": " << alone[i]
                          << " against " << ahead[i];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(energy / static_cast<double>(alone.size()), 1e-5);
}

constexpr std::uint32_t hostSizes[]{333u, 47u, 0u};
// The run lengths asked for: the shortest kept in earlier builds, and the longest.
constexpr int runLengths[]{4, klvn::engine::ZoneRunRecord::maxBlocks};

TEST(RunAheadRender, VoicesRenderedBlocksAheadSoundAsBlockByBlock)
{
    for (const std::uint32_t fixed : hostSizes)
    {
        SCOPED_TRACE(::testing::Message() << "host buffers " << fixed);
        const auto alone = renderNotes(fixed, 1);
        EXPECT_EQ(alone.groupsRun, 0u);
        for (const int run : runLengths)
        {
            SCOPED_TRACE(::testing::Message() << "runs of " << run);
            const auto ahead = renderNotes(fixed, run);
            EXPECT_GT(ahead.groupsRun, 20u);
            expectSameSamples(alone.samples, ahead.samples);
        }
    }
}

// Voices whose blocks settle (a looped sample under a sustained envelope, filtered and not) take
// the steady block inside runs: it adds nothing of its own into a zone's sum there, the record
// takes its output; every sample is the same as block by block.
TEST(RunAheadRender, SteadyVoicesRenderedAheadSoundAsBlockByBlock)
{
    for (const std::uint32_t fixed : {333u, 0u})
    {
        SCOPED_TRACE(::testing::Message() << "host buffers " << fixed);
        // The voices found holding steady at block starts, with and without their filter.
        int steadyFiltered{0};
        int steadyPlain{0};
        const auto countSteady = [&](RunRig& rig)
        {
            rig.target.beforeBlock = [&, &rig = rig](int)
            {
                for (const auto& z : rig.engine->patch->parts[0]->groups[0]->zones)
                    for (int32_t k = 0; k < z->activeVoiceCount; ++k)
                        if (const auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)];
                            v && v->steadyInputsKnown)
                            ++(z->processorStorage[0].type != 0 ? steadyFiltered : steadyPlain);
            };
        };
        const auto alone = renderNotes(fixed, 1, Patch::held);
        for (const int run : runLengths)
        {
            SCOPED_TRACE(::testing::Message() << "runs of " << run);
            steadyFiltered = steadyPlain = 0;
            const auto ahead = renderNotes(fixed, run, Patch::held, countSteady);
            EXPECT_GT(ahead.groupsRun, 20u);
            EXPECT_GT(steadyFiltered, 1000);
            EXPECT_GT(steadyPlain, 1000);
            expectSameSamples(alone.samples, ahead.samples);
        }
    }
}

// Each patch whose group's voices would sound otherwise rendered ahead.
TEST(RunAheadRender, PatchesThatStopARunSoundAsBlockByBlock)
{
    const struct
    {
        Patch patch;
        const char* name;
    } cases[]{{Patch::groupLfoRow, "a zone row reads a group LFO"},
              {Patch::oversampled, "an oversampled group"},
              {Patch::busZone, "a zone routed to the main bus"},
              {Patch::legato, "a legato group"},
              {Patch::drawingLfos, "sample-and-hold LFOs"}};
    for (const auto& c : cases)
        for (const std::uint32_t fixed : {333u, 0u})
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", host buffers " << fixed);
            const auto alone = renderNotes(fixed, 1, c.patch);
            for (const int run : runLengths)
                expectSameSamples(alone.samples, renderNotes(fixed, run, c.patch).samples);
        }
}

// Notes that fall inside runs (those that touch no voice rendered ahead: note-ons on a zone whose
// voices render ahead or on a silent zone, note-offs of voices that ended, note-ons whose channel
// state the parts hold already; and note-offs whose only effect is to release voices rendered
// ahead, which take the release in their own render at the note-off's block; note-ons whose
// exclusive group chokes voices rendered ahead, which take the choke in their own render at the
// note-on's block) and those that end the run before them (note-ons that steal a voice, or
// re-send a controller or bend the part does not hold or whose lag still moves; note-offs while
// the sustain pedal is down) sound as block by block. The release cases hear a release a block
// early or late: a short one, a filter envelope's, one the release velocity scales and times,
// two voices of one note. The choke cases hear a choke a block early or late, or one that misses
// a voice: of one voice or several at once, of voices held, released or fading already.
TEST(RunAheadRender, NotesInsideRunsSoundAsBlockByBlock)
{
    const struct
    {
        Patch patch;
        ChannelState state;
        const char* name;
        std::int64_t notesInRunsAbove; // -1: not counted
        bool releasesAhead;
        bool chokesAhead{false};
    } cases[]{
        {Patch::plain, ChannelState::none, "note-ons on zones that sound and on silent ones", 20,
         true},
        {Patch::held, ChannelState::none, "note-ons and note-offs beside voices holding steady", 20,
         true},
        {Patch::polyLimit, ChannelState::none, "note-ons that steal", -1, false},
        {Patch::exclusive, ChannelState::none, "note-ons that choke", 20, false, true},
        {Patch::hats, ChannelState::none,
         "hat strikes that choke held, released and fading hats, several at once", 20, false, true},
        {Patch::hatsReleaseVelocity, ChannelState::none,
         "note-offs of choked hats whose release velocity rows read", 20, false, true},
        {Patch::controlled, ChannelState::sentFirst,
         "controllers and a bend sent first, then bends while notes play", 20, false},
        {Patch::controlled, ChannelState::perChannel,
         "note-ons on channels whose controllers and bends differ", 20, false},
        {Patch::shortRelease, ChannelState::none, "note-offs into a short release", 20, true},
        {Patch::filterRelease, ChannelState::none, "note-offs into a filter envelope's release", 20,
         true},
        {Patch::releaseVelocity, ChannelState::none, "note-offs whose velocity rows read", 20,
         true},
        {Patch::layered, ChannelState::none, "note-offs of two voices of one note", 20, true},
        {Patch::held, ChannelState::pedal, "note-offs while the sustain pedal is down", 20, true},
    };
    for (const auto& c : cases)
        for (const std::uint32_t fixed : {256u, 333u, 0u})
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", host buffers " << fixed);
            const auto alone = renderScore(CrowdedNotePlayer(fixed, c.state), 1, c.patch);
            EXPECT_EQ(alone.notesInRuns, 0u);
            EXPECT_EQ(alone.releasesAhead, 0u);
            EXPECT_EQ(alone.chokesAhead, 0u);
            for (const int run : runLengths)
            {
                SCOPED_TRACE(::testing::Message() << "runs of " << run);
                const auto ahead = renderScore(CrowdedNotePlayer(fixed, c.state), run, c.patch);
                EXPECT_GT(ahead.groupsRun, 20u);
                EXPECT_GT(static_cast<std::int64_t>(ahead.notesInRuns), c.notesInRunsAbove);
                // In buffers of 256 frames a note-off (at frame 128) falls on the first block
                // of a run of four.
                if (c.releasesAhead && (fixed != 256u || run != 4))
                    EXPECT_GT(ahead.releasesAhead, 5u);
                if (c.chokesAhead)
                {
                    EXPECT_GT(ahead.chokesAhead, 5u);
                }
                expectSameSamples(alone.samples, ahead.samples);
            }
        }
}

// Edits and pauses queued by the serialization thread while a run renders land at the run's end,
// at most a run's length less one block later than block by block; rendered block by block with
// each landing at the same block, every sample is the same.
TEST(RunAheadRender, EditsAndPausesQueuedDuringARunLandAtItsEnd)
{
    enum class Queued
    {
        cutoff,
        pause
    };
    constexpr int postedAt[]{301, 602, 903, 1205, 1506};
    for (const int run : runLengths)
        for (const Queued queued : {Queued::cutoff, Queued::pause})
        {
            SCOPED_TRACE(::testing::Message() << "runs of " << run);
            SCOPED_TRACE(queued == Queued::cutoff ? "a filter edit" : "a pause of three blocks");
            // The landings the run took; block by block the same halves are queued the block
            // before.
            std::vector<int> landed;
            const auto queue = [&](bool ahead)
            {
                return [&, ahead](RunRig& rig)
                {
                    auto& controller = *rig.engine->messageController;
                    controller.audioRunningSnapshot = true; // queued for the audio thread
                    rig.target.beforeBlock = [&, ahead, &rig = rig](int block)
                    {
                        bool post{false};
                        for (std::size_t k = 0; k < std::size(postedAt); ++k)
                            post = post || (ahead ? block == postedAt[k]
                                                  : k < landed.size() && block == landed[k] - 1);
                        auto* zone = rig.engine->patch->parts[0]->groups[0]->zones[0].get();
                        if (post && queued == Queued::cutoff)
                            controller.postAudioAndReplyCallbacksUnlocked(
                                [&, ahead, zone](klvn::engine::Engine& e)
                                {
                                    zone->processorStorage[0].floatParams[0] += 3.f;
                                    e.markTreeChanged();
                                    if (ahead)
                                        landed.push_back(rig.target.blocks);
                                },
                                {});
                        if (post && queued == Queued::pause)
                            controller.postAudioAndReplyCallbacksUnlocked(
                                [&, ahead](klvn::engine::Engine& e)
                                {
                                    e.audioPauseCount.fetch_add(1);
                                    if (ahead)
                                        landed.push_back(rig.target.blocks);
                                },
                                {});
                        // The pause is lifted three blocks after it landed (while paused, the ring
                        // is taken at every block).
                        for (const int at : landed)
                            if (queued == Queued::pause && block == at + 2)
                                controller.postAudioAndReplyCallbacksUnlocked(
                                    [](klvn::engine::Engine& e) { e.audioPauseCount.fetch_sub(1); },
                                    {});
                    };
                };
            };
            const auto ahead = renderNotes(333, run, Patch::plain, queue(true));
            ASSERT_EQ(landed.size(), std::size(postedAt));
            int late{0};
            for (std::size_t k = 0; k < landed.size(); ++k)
            {
                EXPECT_GE(landed[k], postedAt[k] + 1);
                EXPECT_LE(landed[k], postedAt[k] + run);
                late += landed[k] > postedAt[k] + 1 ? 1 : 0;
            }
            EXPECT_GT(late, 0) << "no edit arrived inside a run";
            const auto alone = renderNotes(333, 1, Patch::plain, queue(false));
            expectSameSamples(alone.samples, ahead.samples);
        }
}

// Two engines in one process (two plug-in instances) rendering call by call in turn: each sounds
// as it does alone, block by block.
TEST(RunAheadRender, TwoEnginesRenderingInTurnKeepTheirOwnRuns)
{
    const auto aloneFirst = renderNotes(333, 1);
    const auto aloneSecond = renderNotes(0, 1);
    RunRig first(Patch::plain, klvn::engine::ZoneRunRecord::maxBlocks);
    RunRig second(Patch::plain, klvn::engine::ZoneRunRecord::maxBlocks);
    NotePlayer firstPlayer(333);
    NotePlayer secondPlayer(0);
    std::vector<float> firstSamples;
    std::vector<float> secondSamples;
    for (int call = 0; call < NotePlayer::calls; ++call)
    {
        firstPlayer.play(first, firstSamples);
        secondPlayer.play(second, secondSamples);
    }
    EXPECT_GT(first.engine->blockRun().groupsRun, 100u);
    EXPECT_GT(second.engine->blockRun().groupsRun, 100u);
    expectSameSamples(aloneFirst.samples, firstSamples);
    expectSameSamples(aloneSecond.samples, secondSamples);
}
} // namespace run_ahead_render_test
