// The engine's note and MIDI entry points in front of the voice manager: held notes and their
// release triggers, the engine's own sustain-pedal state and its pedal-up triggers, program
// changes and note learning. Audio thread; nothing here allocates, locks or logs (the one
// warning goes to the serialization thread as a record).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "engine/Engine.h"
#include "engine/EngineRun.h"
#include "engine/Group.h"
#include "engine/HeldNotes.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "voice/Voice.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"
#include "engine/EngineVoices.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
// ---- Held notes ---------------------------------------------------------------------------------

namespace
{
bool heldNoteFieldMatches(std::int32_t held, std::int32_t wanted) noexcept
{
    return held == -1 || wanted == -1 || held == wanted;
}

bool heldNoteMatches(const HeldNotes::Entry& e, std::int16_t channel, std::int16_t key,
                     std::int32_t noteId) noexcept
{
    return e.active && heldNoteFieldMatches(e.channel, channel) &&
           heldNoteFieldMatches(e.key, key) &&
           (noteId == -1 || e.noteId == -1 || e.noteId == noteId);
}

void logHeldNotesFull(std::int32_t capacity, std::int32_t)
{
    KLVN_LOG_WARNING("HeldNotes full at " + std::to_string(capacity) +
                     " notes; release triggers for this press will not fire");
}

float midiInputVelocity(double velocity) noexcept
{
    return std::isfinite(velocity) ? static_cast<float>(std::clamp(velocity, 0.0, 1.0)) : 0.f;
}
} // namespace

bool HeldNotes::addNote(std::int16_t channel, std::int16_t key, std::int32_t noteId, float velocity,
                        std::int64_t pressTime) noexcept
{
    for (std::size_t i = 0; i < capacity; ++i)
    {
        auto& e = entries[i];
        if (e.active)
            continue;
        usedEnd = std::max(usedEnd, i + 1);
        e.channel = channel;
        e.key = key;
        e.noteId = noteId;
        e.velocity = velocity;
        e.pressTime = pressTime;
        e.serial = serialCounter++;
        e.active = true;
        e.partValues.fill(0.f);
        return true;
    }
    return false;
}

HeldNotes::Removed HeldNotes::removeNote(std::int16_t channel, std::int16_t key,
                                         std::int32_t noteId) noexcept
{
    Removed result;
    std::uint64_t bestSerial{0};
    bool found{false};
    for (std::size_t i = 0; i < usedEnd; ++i)
    {
        auto& e = entries[i];
        if (!heldNoteMatches(e, channel, key, noteId))
            continue;
        if (!found || e.serial >= bestSerial)
        {
            found = true;
            bestSerial = e.serial;
            result.velocity = e.velocity;
            result.pressTime = e.pressTime;
            result.partValues = e.partValues;
        }
        e = Entry{};
    }
    while (usedEnd > 0 && !entries[usedEnd - 1].active)
        --usedEnd;
    return result;
}

bool HeldNotes::storePartValue(std::int16_t channel, std::int16_t key, std::int32_t noteId,
                               std::int32_t part, float value) noexcept
{
    if (part < 0 || part >= static_cast<std::int32_t>(partCount))
        return false;
    Entry* best{nullptr};
    for (std::size_t i = 0; i < usedEnd; ++i)
    {
        auto& e = entries[i];
        if (heldNoteMatches(e, channel, key, noteId) && (!best || e.serial >= best->serial))
            best = &e;
    }
    if (!best)
        return false;
    best->partValues[static_cast<std::size_t>(part)] = value;
    return true;
}

void HeldNotes::clear() noexcept
{
    entries.fill(Entry{});
    serialCounter = 1;
    usedEnd = 0;
}

std::int32_t HeldNotes::activeCount() const noexcept
{
    return static_cast<std::int32_t>(
        std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.active; }));
}

// ---- Notes --------------------------------------------------------------------------------------

namespace
{
/// Holds a press, or reports (through the serialization thread) that the table is full.
void holdPressedNote(Engine& e, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                     float velocity) noexcept
{
    if (e.heldNotes.addNote(channel, key, noteId, velocity,
                            static_cast<std::int64_t>(e.sampleCounter)))
        return;
    if (e.messageController)
        e.messageController->postToSerialThread(messaging::AudioSerialMessage::withDeferredLog(
            &logHeldNotesFull, static_cast<std::int32_t>(HeldNotes::capacity), 0));
}

/// The release of a held note: plays the groups that sound on release with the press's
/// velocity, held time and random values, before the note-off reaches the voice manager.
void playReleaseTrigger(Engine& e, std::int16_t port, std::int16_t channel, std::int16_t key,
                        std::int32_t noteId, const HeldNotes::Removed& press) noexcept
{
    if (press.velocity < 0.f || !e.anyGroupTriggersOnRelease())
        return;
    e.voiceCreationMode = VoiceCreationMode::ON_NOTE_OFF;
    const auto held =
        static_cast<double>(static_cast<std::int64_t>(e.sampleCounter) - press.pressTime);
    e.releaseHeldSeconds = std::max(0.0, held * e.sampleRateInv);
    e.releasePartDice = press.partValues;
    e.playback->manager.handleNoteOn(port, channel, key, noteId, press.velocity);
    e.voiceCreationMode = VoiceCreationMode::ON_NOTE_ON;
}

bool takesNote(const Part& part) noexcept
{
    const auto& c = part.configuration;
    return c.active && !c.mute && !c.mutedBySolo;
}
} // namespace

void Engine::noteOn(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                    double velocity, float /*retune*/) noexcept
{
    if (channel < 0 || channel > 15 || key < 0 || key > 127)
        return;
    if (noteLearnArmed)
    {
        noteLearnArmed = false;
        if (messageController)
            messageController->postNoteLearned(key);
        return;
    }
    const float v = midiInputVelocity(velocity);
    holdPressedNote(*this, channel, key, noteId, v);
    playback->manager.handleNoteOn(port, channel, key, noteId, v);
}

// ---- Note-ons inside a run ---------------------------------------------------------------------

namespace
{
/// A set of the velocities 0..127 a note's zone search may take (`trunc(velocity x 128)`, kept
/// to 0..127), one bit each.
struct VelocitySet
{
    std::uint64_t low{0};
    std::uint64_t high{0};

    static VelocitySet every() noexcept { return {~std::uint64_t{0}, ~std::uint64_t{0}}; }
    /// Adds the velocities `from` to `to`, both included.
    void add(std::int32_t from, std::int32_t to) noexcept
    {
        const auto bits = [](std::int32_t a, std::int32_t b) -> std::uint64_t
        {
            if (a > b)
                return 0;
            const auto width = static_cast<unsigned>(b - a + 1);
            const std::uint64_t run =
                width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
            return run << static_cast<unsigned>(a);
        };
        from = std::max(from, 0);
        to = std::min(to, 127);
        low |= bits(from, std::min(to, 63));
        high |= bits(std::max(from, 64) - 64, to - 64);
    }
    bool empty() const noexcept { return (low | high) == 0; }
    bool operator==(const VelocitySet&) const noexcept = default;
    VelocitySet operator&(const VelocitySet& o) const noexcept
    {
        return {low & o.low, high & o.high};
    }
    VelocitySet operator|(const VelocitySet& o) const noexcept
    {
        return {low | o.low, high | o.high};
    }
    VelocitySet operator~() const noexcept { return {~low, ~high}; }
};

/// A group of an exclusive number on a note-on's way: the velocities at which a zone of it holds
/// the note's key, and whether it then starts a voice whatever else the note meets (no trigger
/// condition, a sample for every variant a zone may pick).
struct ExclusiveCandidate
{
    const Group* group;
    std::int32_t number;
    VelocitySet holds;
    bool certain;
};

/// Whether every variant the zone may pick has its sample (a zone with no variant starts its
/// voice without one).
bool startsWithEveryVariant(const Zone& z) noexcept
{
    const std::int32_t n = z.activeVariantCount();
    for (std::int32_t k = 0; k < n; ++k)
        if (!z.samplePointers[static_cast<std::size_t>(k)])
            return false;
    return true;
}

/// Whether the voices that a note-on taken at block `block` of the run that begins now chokes
/// among those sounding now are known (given the exclusive groups on its way, `candidates`):
/// those it chokes join `chokes`, each marked `RunReleases::chokeMark`. A voice the list holds
/// already (an earlier note of the run releases or chokes it) is refused. Writes only `chokes`,
/// and leaves it as it was when it answers false.
bool chokesKnownAhead(const Patch& patch, std::span<const ExclusiveCandidate> candidates, int block,
                      RunReleases& chokes) noexcept
{
    // A voice of group h sounding at the note's block is choked when a voice starts in another
    // group of h's number and none in h (`startVoicesForZones`). Between the run's start
    // and the note's block the voices sounding now change only as they end or take the run's
    // earlier chokes (the run's note-ons steal and re-use none; the voices they start render
    // block by block and take their chokes from the note-on itself): a voice sounding now is
    // choked then, if it still sounds, when that holds at every velocity the note may carry; it
    // is never choked when it holds at none. Anything between is refused.
    if (block < 1 || block >= ZoneRunRecord::maxBlocks)
        return false;
    const int before = chokes.count;
    const auto refuse = [&]
    {
        chokes.count = before;
        return false;
    };
    for (std::size_t e = 0; e < candidates.size(); ++e)
    {
        const std::int32_t number = candidates[e].number;
        bool seen{false};
        for (std::size_t k = 0; k < e; ++k)
            seen = seen || candidates[k].number == number;
        if (seen)
            continue;
        for (const auto& part : patch.parts)
        {
            if (!part)
                continue;
            for (const auto& h : part->groups)
            {
                if (!h || h->outputInfo.exclusiveGroup != number)
                    continue;
                // Where h surely starts a voice, where it may, and where another group of its
                // number surely does or may.
                VelocitySet startsHere{};
                VelocitySet mayHere{};
                VelocitySet startsElsewhere{};
                VelocitySet mayElsewhere{};
                for (const auto& c : candidates)
                {
                    if (c.number != number)
                        continue;
                    auto& starts = c.group == h.get() ? startsHere : startsElsewhere;
                    auto& may = c.group == h.get() ? mayHere : mayElsewhere;
                    auto& into = c.certain ? starts : may;
                    into = into | c.holds;
                }
                const VelocitySet none = ~(startsHere | mayHere);
                const VelocitySet choked = none & startsElsewhere;
                const VelocitySet unsure = (mayHere & (startsElsewhere | mayElsewhere)) |
                                           (none & mayElsewhere & ~startsElsewhere);
                if (!unsure.empty())
                    return refuse();
                if (choked.empty())
                    continue;
                if (!(choked == VelocitySet::every()))
                    return refuse();
                for (const auto& z : h->zones)
                {
                    if (!z)
                        continue;
                    const auto n =
                        std::clamp<std::int32_t>(z->activeVoiceCount, 0, Zone::maxVoicesPerZone);
                    for (std::int32_t k = 0; k < n; ++k)
                    {
                        auto* v = z->voiceWeakPointers[static_cast<std::size_t>(k)];
                        if (!v || !v->isVoiceAssigned || !v->isVoicePlaying)
                            continue;
                        // A dormant voice ends at once rather than fading.
                        if (v->isDormant || chokes.count == RunReleases::capacity)
                            return refuse();
                        for (int l = 0; l < chokes.count; ++l)
                            if (chokes.voices[static_cast<std::size_t>(l)] == v)
                                return refuse();
                        const auto at = static_cast<std::size_t>(chokes.count++);
                        chokes.voices[at] = v;
                        chokes.blocks[at] = static_cast<std::int8_t>(block);
                        chokes.velocities[at] = RunReleases::chokeMark;
                    }
                }
            }
        }
    }
    return true;
}
} // namespace

bool Engine::noteOnKeepsRun(std::int16_t channel, std::int16_t key, int block,
                            RunNoteOns& earlier) const noexcept
{
    if (!patch || noteLearnArmed || voiceCreationMode != VoiceCreationMode::ON_NOTE_ON ||
        channel < 0 || channel > 15 || key < 0 || key > 127 ||
        earlier.count == RunNoteOns::capacity)
        return false;
    const auto& vm = playback->manager;
    // Before its voices start, the note-on sends the channel's stored bend and controllers to
    // the parts again, which a voice rendered ahead reads: the parts must hold them already
    // (the events before the note in the run are notes, which change neither). A voice of the
    // key may be re-used.
    if (vm.midiMode != 0 || vm.reusingGroupCount() != 0 || !partsHoldChannelState(channel))
        return false;
    // A second note-on of the key in the run would meet the first one's voices.
    for (int k = 0; k < earlier.count; ++k)
        if (earlier.channels[static_cast<std::size_t>(k)] == channel &&
            earlier.keys[static_cast<std::size_t>(k)] == key)
            return false;

    // The groups the note may start voices in: every group on the note's way with a zone whose
    // key range holds it, whatever its velocity, round robin or other trigger condition says.
    int voicesAtMost{0};
    std::array<ExclusiveCandidate, 32> exclusive;
    int exclusiveCount{0};
    const std::int32_t mappedKey = tuning.provider->retuneNote(channel, key, false);
    for (const auto& partPointer : patch->parts)
    {
        if (!partPointer)
            continue;
        const Part& part = *partPointer;
        const auto& pc = part.configuration;
        if (!pc.active || pc.mute || pc.mutedBySolo || !part.respondsToChannel(channel))
            continue;
        const std::int64_t zoneKey =
            static_cast<std::int64_t>(pc.skipTuning ? key : mappedKey) +
            std::clamp<std::int64_t>(static_cast<std::int64_t>(pc.transpose) +
                                         part.channelOctaveShift(channel),
                                     -(1 << 24), 1 << 24);
        for (const auto& groupPointer : part.groups)
        {
            if (!groupPointer)
                continue;
            const Group& g = *groupPointer;
            // A latching keyswitch changes the part's state.
            if (g.triggerConditions.hasLatch)
                return false;
            if (g.mutedByLatch ||
                g.triggerConditions.voiceCreationMode != VoiceCreationMode::ON_NOTE_ON)
                continue;
            int zones{0};
            for (const auto& z : g.zones)
                if (z && z->mapping.keyboardRange.keyStart <= zoneKey &&
                    zoneKey <= z->mapping.keyboardRange.keyEnd)
                    ++zones;
            if (zones == 0)
                continue;
            // Mono and legato groups take over or end their voices, and so does a group that
            // ends the earlier voices of its key.
            if (g.outputInfo.playMode != 0)
                return false;
            voicesAtMost += zones;
            // Every voice the run's note-ons may start fits under each limit on the group's
            // chain (from the polyphony key the note-on gives it), so that none is stolen.
            std::uint64_t current{};
            if (g.outputInfo.hasPolyLimit)
                current = g.polyphonyGroupId();
            else if (pc.polyphonyLimit != 0)
                current = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&part));
            for (int steps = 0; current != 0; ++steps)
            {
                const auto* info = vm.polyphonyGroupInfo(current);
                if (!info)
                    break;
                if (steps > 64 || info->repeatedKeyMode() != 0 || info->playMode != 0 ||
                    info->limit - info->used < earlier.voices + voicesAtMost)
                    return false;
                current = static_cast<std::uint64_t>(info->parent);
            }
            // A group of an exclusive number chokes the voices of the other groups of it: the
            // velocities at which it may start a voice, and whether it surely does then.
            if (const auto number = g.outputInfo.exclusiveGroup; number != 0)
            {
                if (exclusiveCount == static_cast<int>(exclusive.size()))
                    return false;
                ExclusiveCandidate c{
                    &g, number, {}, g.triggerConditions.noConditions && zoneKey >= 0};
                for (const auto& z : g.zones)
                    if (z && z->mapping.keyboardRange.keyStart <= zoneKey &&
                        zoneKey <= z->mapping.keyboardRange.keyEnd)
                    {
                        c.holds.add(z->mapping.velocityRange.velStart,
                                    z->mapping.velocityRange.velEnd);
                        c.certain = c.certain && startsWithEveryVariant(*z);
                    }
                exclusive[static_cast<std::size_t>(exclusiveCount++)] = c;
            }
        }
    }
    // A free voice slot for each, in the engine and in the voice manager, so that no voice that
    // sounds or fades out gives its slot up.
    const int voices = earlier.voices + voicesAtMost;
    if (static_cast<int>(maxVoices) - activeVoiceCount.load(std::memory_order_relaxed) < voices ||
        static_cast<int>(EngineVoiceManager::maxVoiceCount) - vm.totalVoiceCount < voices)
        return false;
    if (exclusiveCount != 0 &&
        (static_cast<std::size_t>(voicesAtMost) > maxZoneMatches ||
         !chokesKnownAhead(*patch, {exclusive.data(), static_cast<std::size_t>(exclusiveCount)},
                           block, runState->releases)))
        return false;
    earlier.voices = voices;
    earlier.channels[static_cast<std::size_t>(earlier.count)] = channel;
    earlier.keys[static_cast<std::size_t>(earlier.count)] = key;
    ++earlier.count;
    return true;
}

bool Engine::noteOffKeepsRun(std::int16_t port, std::int16_t channel, std::int16_t key,
                             std::int32_t noteId, float releaseVelocity, int block,
                             const RunNoteOns& earlier, RunReleases& releases) const noexcept
{
    if (!patch || port < 0 || channel < 0 || channel > 15 || key < 0 || key > 127 || block < 1 ||
        block >= ZoneRunRecord::maxBlocks || anyGroupTriggersOnRelease())
        return false;
    // A voice of the key started by a note-on before it in the run.
    for (int k = 0; k < earlier.count; ++k)
        if (earlier.channels[static_cast<std::size_t>(k)] == channel &&
            earlier.keys[static_cast<std::size_t>(k)] == key)
            return false;
    // Between the run's start and the note-off's block the voice manager's slots change only
    // as voices end (the run's note-ons start voices of other keys and steal none), and its
    // releases change only the slots they release: the voices it would release now are those
    // it releases then, less any that ended or that an earlier note-off of the run released.
    const int before = releases.count;
    bool room{true};
    const bool onlyReleases = playback->manager.noteOffOnlyReleases(
        port, channel, key, noteId,
        [&](voice::Voice* v)
        {
            // A voice an earlier note-on of the run chokes takes no further note inside it.
            for (int k = 0; k < before; ++k)
                if (releases.voices[static_cast<std::size_t>(k)] == v)
                {
                    room = room && releases.velocities[static_cast<std::size_t>(k)] !=
                                       RunReleases::chokeMark;
                    return;
                }
            if (releases.count == RunReleases::capacity)
            {
                room = false;
                return;
            }
            const auto at = static_cast<std::size_t>(releases.count++);
            releases.voices[at] = v;
            releases.blocks[at] = static_cast<std::int8_t>(block);
            releases.velocities[at] = releaseVelocity;
        });
    if (onlyReleases && room)
        return true;
    releases.count = before;
    return false;
}

void Engine::noteOff(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                     double velocity) noexcept
{
    if (channel < -1 || channel > 15 || key < -1 || key > 127)
        return;
    const auto press = heldNotes.removeNote(channel, key, noteId);
    playReleaseTrigger(*this, port, channel, key, noteId, press);
    playback->manager.handleNoteOff(port, channel, key, noteId, midiInputVelocity(velocity));
}

void Engine::processMIDI1Message(std::int16_t port, std::uint8_t status, std::uint8_t data1,
                                 std::uint8_t data2) noexcept
{
    const auto kind = static_cast<std::uint8_t>(status & 0xF0);
    const auto channel = static_cast<std::int16_t>(status & 0x0F);
    if (kind >= 0x80 && kind <= 0xE0)
    {
        // A channel message with a status byte where a data byte belongs is cut short or
        // corrupted: refused whole rather than read with the bit masked off.
        const bool twoBytes = kind == 0xC0 || kind == 0xD0;
        if ((data1 & 0x80) != 0 || (!twoBytes && (data2 & 0x80) != 0))
            return;
    }
    const auto key = static_cast<std::int16_t>(data1);

    if (kind == 0xC0)
    {
        applyProgramChange(channel, static_cast<std::int16_t>(data1 & 0x7F));
        return;
    }
    if (kind == 0x90 && data2 > 0)
    {
        const float velocity = static_cast<float>(data2) / 127.f;
        if (noteLearnArmed)
        {
            noteLearnArmed = false;
            if (messageController)
                messageController->postNoteLearned(key);
            return;
        }
        holdPressedNote(*this, channel, key, -1, velocity);
        playback->manager.handleNoteOn(port, channel, key, -1, velocity);
        return;
    }
    if (kind == 0x80 || kind == 0x90)
    {
        const float releaseVelocity = static_cast<float>(data2) / 127.f;
        const auto press = heldNotes.removeNote(channel, key, -1);
        playReleaseTrigger(*this, port, channel, key, -1, press);
        playback->manager.handleNoteOff(port, channel, key, -1, releaseVelocity);
        return;
    }
    if (kind == 0xB0)
    {
        if (data1 == 120 || data1 == 123)
            heldNotes.clear();
        playback->manager.handleMIDI1Message(port, status, data1, data2);
        if (data1 == 64)
        {
            auto& pedal = pedalStates[static_cast<std::size_t>(channel)];
            const auto now = static_cast<std::int64_t>(sampleCounter);
            if (!pedal.down && data2 > 64)
            {
                pedal.down = true;
                pedal.pressedAt = now;
            }
            else if (pedal.down && data2 <= 32)
            {
                pedal.down = false;
                triggerPedalUpVoices(channel,
                                     static_cast<double>(now - pedal.pressedAt) * sampleRateInv);
            }
        }
        return;
    }
    playback->manager.handleMIDI1Message(port, status, data1, data2);
}

void Engine::routeNoteExpression(std::int16_t port, std::int16_t channel, std::int16_t key,
                                 std::int32_t noteId, std::int32_t expressionId,
                                 double value) noexcept
{
    if (!std::isfinite(value))
        return;
    playback->manager.routeNoteExpression(port, channel, key, noteId, expressionId, value);
}

// ---- Program changes and release groups ---------------------------------------------------------

void Engine::applyProgramChange(std::int16_t channel, std::int16_t program) noexcept
{
    if (!patch)
        return;
    for (auto& part : patch->parts)
        if (part && part->configuration.active && part->respondsToChannel(channel))
            part->programChange = static_cast<std::int16_t>(program & 0x7F);
}

bool Engine::anyGroupTriggersOnRelease() const noexcept
{
    if (!patch)
        return false;
    for (const auto& part : patch->parts)
    {
        if (!part || !part->configuration.active)
            continue;
        for (const auto& g : part->groups)
            if (g->triggerConditions.voiceCreationMode == VoiceCreationMode::ON_NOTE_OFF)
                return true;
    }
    return false;
}

void Engine::triggerPedalUpVoices(std::int16_t channel, double seconds) noexcept
{
    if (!patch || channel < 0 || channel > 15)
        return;
    const auto pedalUpGroup = [](const Group& g)
    {
        return g.triggerConditions.voiceCreationMode == VoiceCreationMode::ON_PEDAL_UP &&
               !g.mutedByLatch;
    };

    // The round robins of the pedal-up groups move on once per pedal release.
    for (auto& part : patch->parts)
    {
        if (!part || !takesNote(*part) || !part->respondsToChannel(channel))
            continue;
        const auto inputs = triggerInputsFor(*part);
        std::array<std::uint32_t, 3> masks{};
        for (const auto& g : part->groups)
        {
            const auto& c = g->triggerConditions;
            if (!pedalUpGroup(*g) || g->zones.empty() ||
                !g->triggerValueWithoutRoundRobin(inputs, channel, -1))
                continue;
            if (c.rrKind >= 5 && c.rrKind <= 7 && c.rrSet >= 0 && c.rrSet < 32)
                masks[static_cast<std::size_t>(c.rrKind - 5)] |= 1u << c.rrSet;
        }
        if (masks[0] != 0 || masks[1] != 0 || masks[2] != 0)
            part->shuffleRoundRobinGroups(*this, masks);
    }

    std::array<bool, 128> marked{};
    bool anyMarked{false};
    for (auto& part : patch->parts)
    {
        if (!part || !takesNote(*part) || !part->respondsToChannel(channel))
            continue;
        const auto inputs = triggerInputsFor(*part);
        for (const auto& g : part->groups)
        {
            if (!pedalUpGroup(*g) || !g->triggerValue(inputs, channel, -1))
                continue;
            for (const auto& z : g->zones)
            {
                const auto root = z->mapping.rootKey;
                if (root < 0 || root > 127)
                    continue;
                marked[static_cast<std::size_t>(root)] = true;
                anyMarked = true;
            }
        }
    }
    if (!anyMarked)
        return;

    voiceCreationMode = VoiceCreationMode::ON_PEDAL_UP;
    releaseHeldSeconds = seconds;
    auto& keysDown = playback->manager.heldKeys[static_cast<std::size_t>(channel)];
    for (std::int16_t k = 0; k < 128; ++k)
    {
        if (!marked[static_cast<std::size_t>(k)])
            continue;
        const bool wasDown = keysDown[static_cast<std::size_t>(k)];
        playback->manager.handleNoteOn(internalPort, channel, k, -1, 1.f);
        playback->manager.handleNoteOff(internalPort, channel, k, -1, 0.f);
        keysDown[static_cast<std::size_t>(k)] = wasDown;
    }
    voiceCreationMode = VoiceCreationMode::ON_NOTE_ON;
}
} // namespace klvn::engine
