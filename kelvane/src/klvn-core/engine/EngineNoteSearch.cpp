// The engine's answer to the voice manager when a note starts (or is released, or the sustain
// pedal goes up): which zones sound, and one voice per zone in the fixed voice slots. Audio
// thread: nothing here allocates, locks or logs; warnings travel to the serialization thread as
// records and are written there.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "engine/Engine.h"
#include "engine/EngineRun.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"
#include "voice/Voice.h"
#include "engine/EngineVoices.h"
#include "tuning/TuningProvider.h"

namespace klvn::engine
{
namespace
{
// Matches the two-integer signature of postNoteSearchWarning's log function, so the second value
// is accepted and ignored. The string is built when the record is handled on the serialization
// thread, which keeps its allocation off the audio thread.
void logNoteSearchMatchCap(std::int32_t cap, std::int32_t)
{
    KLVN_LOG_WARNING("findZone match count hit " + std::to_string(cap) +
                     " for one note; dropping extras");
}

void logNoteSearchOversizedShuffle(std::int32_t set, std::int32_t limit)
{
    KLVN_LOG_WARNING("Round robin shuffle set " + std::to_string(set) + " has more than " +
                     std::to_string(limit) + " groups; shuffling the first ones only");
}

// Passes a plain function pointer and two integers instead of a finished text, so the audio thread
// formats nothing. Without a message controller the warning is dropped.
void postNoteSearchWarning(Engine& engine, messaging::DeferredLogFn log, std::int32_t a,
                           std::int32_t b = 0) noexcept
{
    if (engine.messageController)
        engine.messageController->postToSerialThread(
            messaging::AudioSerialMessage::withDeferredLog(log, a, b));
}

/// Whether (zoneKey, velocity127) falls in the zone's ranges: inclusive bounds; fades do not
/// narrow the match.
bool noteSearchZoneHolds(const Zone& zone, std::int64_t zoneKey, std::int32_t velocity127) noexcept
{
    const auto& k = zone.mapping.keyboardRange;
    const auto& v = zone.mapping.velocityRange;
    return k.keyStart <= zoneKey && zoneKey <= k.keyEnd && v.velStart <= velocity127 &&
           velocity127 <= v.velEnd;
}

/// The group's range index, brought up to the engine's tree generation; null when it has no
/// room for every zone (the caller then reads the zones). Allocates nothing.
const Group::ZoneRangeIndex* noteSearchRangeIndex(const Group& group,
                                                  std::uint64_t generation) noexcept
{
    // The group is const, yet its index is rebuilt through this reference: the index is a cache of
    // the zones' ranges, not part of the group's own settings. Entry i belongs to zone i, and
    // callers rely on that when they report an entry's position as a zone index.
    auto& index = group.zoneRangeIndex;
    // Both tests must hold for reuse: the generation tells whether the tree has changed since the
    // build, and the size whether every zone has its entry.
    if (index.generation == generation && index.entries.size() == group.zones.size())
        return &index;
    // The room has to be there beforehand, since the push_back calls below would otherwise grow
    // the vector and allocate on the audio thread. clear() keeps the capacity, so rebuilds can go
    // on without allocating.
    if (index.entries.capacity() < group.zones.size())
        return nullptr;
    index.entries.clear();
    // Start values are inverted, so the first zone replaces them all. In a group without zones
    // they stay inverted, and the bounds test in noteSearchEachHoldingZone then turns down
    // ordinary keys at once.
    index.lowestKey = index.lowestVelocity = std::numeric_limits<std::int16_t>::max();
    index.highestKey = index.highestVelocity = std::numeric_limits<std::int16_t>::min();
    for (const auto& z : group.zones)
    {
        const auto& k = z->mapping.keyboardRange;
        const auto& v = z->mapping.velocityRange;
        index.entries.push_back({k.keyStart, k.keyEnd, v.velStart, v.velEnd});
        index.lowestKey = std::min(index.lowestKey, k.keyStart);
        index.highestKey = std::max(index.highestKey, k.keyEnd);
        index.lowestVelocity = std::min(index.lowestVelocity, v.velStart);
        index.highestVelocity = std::max(index.highestVelocity, v.velEnd);
    }
    // Stamped last, once the entries and the four bounds are complete.
    index.generation = generation;
    return &index;
}

/// Calls `found(zone index)` for each zone of the group holding (zoneKey, velocity127), in
/// zone order, until it returns false. Returns false when it was stopped.
template <typename Found>
bool noteSearchEachHoldingZone(const Group& group, std::uint64_t generation, std::int64_t zoneKey,
                               std::int32_t velocity127, Found&& found) noexcept
{
    if (const auto* index = noteSearchRangeIndex(group, generation))
    {
        // The group's overall bounds rule it out without reading a single entry. With zones on
        // keys 36 to 47 and 60 to 71, key 80 ends here, while key 50 passes and is then turned
        // down entry by entry. Finding nothing still returns true, because false is kept for a
        // search that `found` stopped.
        if (zoneKey < index->lowestKey || zoneKey > index->highestKey ||
            velocity127 < index->lowestVelocity || velocity127 > index->highestVelocity)
            return true;
        const auto n = index->entries.size();
        for (std::size_t zi = 0; zi < n; ++zi)
        {
            const auto& e = index->entries[zi];
            if (e.keyStart <= zoneKey && zoneKey <= e.keyEnd && e.velStart <= velocity127 &&
                velocity127 <= e.velEnd && !found(zi))
                return false;
        }
        return true;
    }
    // Slower path with the same order and the same bounds, reading each zone through its pointer.
    // Callers cannot tell which path ran.
    for (std::size_t zi = 0; zi < group.zones.size(); ++zi)
        if (noteSearchZoneHolds(*group.zones[zi], zoneKey, velocity127) && !found(zi))
            return false;
    return true;
}

// Transposition can push a key beyond 16 bits, where a bare cast would wrap round to an unrelated
// key. Clamping pins it instead: 40000 becomes 32767.
std::int16_t noteSearchClampToInt16(std::int64_t value) noexcept
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

/// The crossfade gain of a value within a range that fades in over `fadeStart` above `start`
/// and out over `fadeEnd` below `end`.
float noteSearchFadeGain(std::int32_t value, std::int32_t start, std::int32_t end,
                         std::int32_t fadeStart, std::int32_t fadeEnd) noexcept
{
    // With start 60 and fadeStart 4, key 60 gives 0, key 62 gives 0.5 and key 64 leaves the fade
    // at full gain. The lower fade is tested first, so where both fades overlap it alone sets the
    // gain. A fade length of zero skips the branch and so avoids the division.
    if (fadeStart > 0 && value < start + fadeStart)
        return std::clamp(static_cast<float>(value - start) / static_cast<float>(fadeStart), 0.f,
                          1.f);
    // Mirror of the lower fade: with end 72 and fadeEnd 4, value 71 gives 0.25 and 72 gives 0,
    // while 68 is still at full gain.
    if (fadeEnd > 0 && end - fadeEnd < value)
        return std::clamp(static_cast<float>(end - value) / static_cast<float>(fadeEnd), 0.f, 1.f);
    return 1.f;
}

} // namespace

// ---- Round robin --------------------------------------------------------------------------------

std::array<uint32_t, 3> Part::collectFiringRoundRobinSets(const Engine& engine, int16_t channel,
                                                          int32_t zoneKeyBase, int16_t key,
                                                          int32_t velocity127,
                                                          int32_t keyOffset) const noexcept
{
    // Gathers one bit mask per round robin kind, where bit n means that set n has at least one
    // group this note would sound. Nothing is changed here; shuffleRoundRobinGroups takes the
    // masks and moves just those sets on, so a note outside a set's zones leaves its sequence
    // where it was.
    const auto inputs = engine.triggerInputsFor(*this);
    std::array<uint32_t, 3> masks{};
    const std::int64_t zoneKey = static_cast<std::int64_t>(zoneKeyBase) + keyOffset;
    if (zoneKey < 0 || velocity127 < 0)
        return masks;
    for (const auto& g : groups)
    {
        const auto& c = g->triggerConditions;
        // The range checks also protect the code below: the kind indexes a three-element array and
        // the set is used as a shift count.
        if (c.rrKind < static_cast<int32_t>(GroupTriggerID::RR_CYCLIC) ||
            c.rrKind > static_cast<int32_t>(GroupTriggerID::RR_SHUFFLE) || c.rrSet < 0 ||
            c.rrSet >= RoundRobinBlock::setCount)
            continue;
        // Groups that start on pedal-up do not move a set. Groups that start on note-off are not
        // left out, since searchPart moves no set on note-off.
        if (c.voiceCreationMode == VoiceCreationMode::ON_PEDAL_UP)
            continue;
        auto& mask = masks[static_cast<std::size_t>(c.rrKind) - 5];
        const uint32_t bit = 1u << c.rrSet;
        // One firing group is enough for a set, so its other groups are skipped before the
        // costlier trigger and zone tests.
        if ((mask & bit) != 0 || g->mutedByLatch)
            continue;
        // The round robin condition itself has to be left out here. The set has not moved yet for
        // this note, so testing it would judge the groups by the previous note's choice.
        if (!g->triggerValueWithoutRoundRobin(inputs, channel, key))
            continue;
        noteSearchEachHoldingZone(*g, engine.treeGeneration, zoneKey, velocity127,
                                  [&mask, bit](std::size_t)
                                  {
                                      // Returning false stops the walk at the first zone that
                                      // holds the note, as further zones could not change the bit.
                                      mask |= bit;
                                      return false;
                                  });
    }
    // A note that is a latch keyswitch for any group starts no voices, so it must not use up a
    // step of any set either. Empty masks make shuffleRoundRobinGroups return at once.
    for (const auto& g : groups)
        if (g->triggerConditions.hasLatch && g->isLatchKey(inputs, channel, key))
            return {};
    return masks;
}

// Moves each marked set one step, by the rule of its kind: the first kind steps through positions
// in order, the second picks at random, and the third picks at random without repeats until every
// member has had a turn. Must run before searchPart tests the groups, so that they are judged by
// the new state.
void Part::shuffleRoundRobinGroups(Engine& engine, const std::array<uint32_t, 3>& masks) noexcept
{
    if ((masks[0] | masks[1] | masks[2]) == 0)
        return;
    auto& rng = engine.rng;
    for (int32_t mode = 0; mode < RoundRobinBlock::modeCount; ++mode)
    {
        for (int32_t set = 0; set < RoundRobinBlock::setCount; ++set)
        {
            if ((masks[static_cast<std::size_t>(mode)] & (1u << set)) == 0)
                continue;
            const auto isMember = [mode, set](const Group& g)
            {
                const auto& c = g.triggerConditions;
                return c.rrKind == mode + 5 && c.rrSet == set;
            };
            // Finds the nth member in group order, counting from zero, by walking the part's
            // groups. Members are not stored anywhere, so regrouping needs no upkeep; the cost is
            // one pass over the groups for each lookup.
            const auto memberAt = [&](int32_t n) -> const Group*
            {
                for (const auto& g : groups)
                    if (isMember(*g) && n-- == 0)
                        return g.get();
                return nullptr;
            };
            int32_t members = 0;
            for (const auto& g : groups)
                members += isMember(*g) ? 1 : 0;
            // Also guards the modulo by `members` below against zero.
            if (members == 0)
                continue;

            auto& state =
                roundRobin.sets[static_cast<std::size_t>(mode)][static_cast<std::size_t>(set)];
            // The choice is kept as the group's id instead of a pointer, so the state holds no
            // reference to a group's memory. A null group leaves the earlier choice in place.
            const auto choose = [&state](const Group* g)
            {
                if (!g)
                    return;
                state.chosenIndex = g->id.index;
                state.chosenKind = g->id.kind;
            };
            if (mode == 0)
            {
                // The maximum integer stands for "nothing found yet". One pass finds both the
                // nearest position above the current one and the lowest of all, which is where the
                // cycle wraps.
                int32_t next = std::numeric_limits<int32_t>::max();
                int32_t smallest = std::numeric_limits<int32_t>::max();
                for (const auto& g : groups)
                {
                    if (!isMember(*g))
                        continue;
                    const int32_t p = g->triggerConditions.rrPosition;
                    smallest = std::min(smallest, p);
                    if (p > state.position)
                        next = std::min(next, p);
                }
                // Positions may have gaps and need not follow group order. With positions 1, 2 and
                // 4 and the state at 2, the next is 4; after that nothing lies higher, so it
                // returns to 1.
                state.position = next != std::numeric_limits<int32_t>::max() ? next : smallest;
            }
            else if (mode == 1)
            {
                const uint32_t u = rng.fullRange();
                // With 4 members and a draw of 10, 10 % 4 is 2, which is the third member in group
                // order. The same member may come up twice in a row.
                choose(memberAt(static_cast<int32_t>(u % static_cast<uint32_t>(members))));
            }
            else
            {
                if (members > 32)
                    postNoteSearchWarning(engine, &logNoteSearchOversizedShuffle, set, 32);
                // Used members are tracked as bits of a 32-bit mask, so at most the first 32
                // members take part.
                const int32_t k = std::min(members, 32);
                // A shift by 32 is undefined for a 32-bit value, so the full mask needs its own
                // case. Three members give 0b111.
                const uint32_t all = k == 32 ? ~0u : (1u << k) - 1u;
                uint32_t avail = all & ~state.usedMask;
                // Every member has been used, so a new round starts with all of them available.
                // This also keeps popcount(avail) above zero for the modulo below.
                if (avail == 0)
                {
                    state.usedMask = 0;
                    avail = all;
                }
                const uint32_t u = rng.fullRange();
                // Draws among the set bits of `avail` instead of among all members. With 3 members
                // and usedMask 0b010, avail is 0b101 and holds two candidates; a draw of 7 gives n
                // = 1, the loop passes bit 0, skips bit 1 and picks bit 2, and usedMask becomes
                // 0b110.
                uint32_t n = u % static_cast<uint32_t>(std::popcount(avail));
                int32_t pick = 0;
                for (int32_t b = 0; b < k; ++b)
                {
                    if ((avail & (1u << b)) == 0)
                        continue;
                    if (n-- == 0)
                    {
                        pick = b;
                        break;
                    }
                }
                state.usedMask |= 1u << pick;
                choose(memberAt(pick));
            }
        }
    }
}

// ---- Engine side of the search ------------------------------------------------------------------

TriggerInputs Engine::triggerInputsFor(const Part& part) const noexcept
{
    // The part number is clamped before it indexes partMacros, so an out-of-range number reads the
    // nearest part's macros instead of memory beyond the array.
    const auto p = static_cast<std::size_t>(std::clamp<int>(part.partNumber, 0, numParts - 1));
    return TriggerInputs{part, partMacros[p], playback->manager.heldKeys};
}

void Engine::storeNoteDiceValue(std::int16_t channel, std::int16_t key, std::int32_t noteId,
                                std::int32_t partIndex, float value) noexcept
{
    if (partIndex < 0 || partIndex >= numParts)
        return;
    heldNotes.storePartValue(channel, key, noteId, partIndex, value);
}

void Engine::requestPartStructureRefresh(std::int16_t part) noexcept
{
    if (messageController)
        messageController->postPartStructureChanged(part);
}

// Collects the pedal-up zones for one key over all parts that are active, unmuted and listening on
// the channel. A zone matches when its root key equals the key; its key and velocity ranges play
// no part. The group test receives -1 in place of a key, and the matches carry -1 as note id.
// `out` must have room for maxZoneMatches entries, and the search ends quietly once they are
// filled.
std::int32_t Engine::findPedalUpZonesForNote(std::int16_t channel, std::int16_t key,
                                             ZoneMatch* out) noexcept
{
    std::int32_t count = 0;
    for (std::int64_t p = 0; p < numParts; ++p)
    {
        auto& part = *patch->parts[static_cast<std::size_t>(p)];
        const auto& c = part.configuration;
        if (c.mute || c.mutedBySolo || !c.active || !part.respondsToChannel(channel))
            continue;
        const auto inputs = triggerInputsFor(part);
        for (std::size_t g = 0; g < part.groups.size(); ++g)
        {
            const auto& group = *part.groups[g];
            if (group.triggerConditions.voiceCreationMode != VoiceCreationMode::ON_PEDAL_UP ||
                group.mutedByLatch || !group.triggerValue(inputs, channel, -1))
                continue;
            for (std::size_t z = 0; z < group.zones.size(); ++z)
            {
                if (group.zones[z]->mapping.rootKey != key)
                    continue;
                if (count == static_cast<std::int32_t>(maxZoneMatches))
                    return count;
                out[count++] = ZoneMatch{
                    p, static_cast<std::int64_t>(g), static_cast<std::int64_t>(z), channel, key,
                    -1};
            }
        }
    }
    return count;
}

// Builds a voice in one of the fixed slots and returns it, or null when there is no storage or no
// slot can be had. The caller still has to set the note data and start the voice.
voice::Voice* Engine::allocateVoiceForZone(Zone& zone, const ZoneMatch& match) noexcept
{
    if (!playback->storage || !playback->processorStorage)
        return nullptr;
    std::size_t slot = maxVoices;
    // Relies on no slot below firstFreeSlot being free, which lets the scan begin there instead of
    // at zero. Code that frees a slot has to lower the value, or that slot is passed over.
    for (std::size_t s = playback->firstFreeSlot; s < maxVoices; ++s)
    {
        if (!playback->voices[s] || !playback->voices[s]->isVoiceAssigned)
        {
            slot = s;
            break;
        }
    }
    if (slot == maxVoices)
    {
        // Every slot sounds: a voice that is fading out or waiting silently gives way.
        for (std::size_t s = 0; s < maxVoices; ++s)
        {
            // No null check is needed: this loop runs only when the scan above met no empty slot
            // and the slots below firstFreeSlot are in use.
            auto* w = playback->voices[s];
            if (w->fadeBlocksLeft >= 0 || w->isDormant)
            {
                w->cleanupVoice();
                slot = s;
                break;
            }
        }
    }
    if (slot == maxVoices)
        return nullptr;
    // The search took the first free slot, or (every slot sounding) one given way.
    playback->firstFreeSlot = slot + 1;
    if (playback->voices[slot])
    {
        // The voice lives in the slot's own bytes, not on the heap, so its destructor is called by
        // hand before a new object is built in the same place. The pointer is cleared in between
        // so that it never names a destroyed voice.
        playback->voices[slot]->~Voice();
        playback->voices[slot] = nullptr;
    }
    auto* v = new (playback->slot(slot).bytes) voice::Voice(this, &zone);
    playback->voices[slot] = v;
    v->slotIndex = static_cast<std::int32_t>(slot);
    v->renderState.processorBuffers = &playback->processorStorage[slot].buffers;
    v->zonePath = {match.part, match.group, match.zone, -1};
    // Serials rise with every allocation. startVoicesForZones depends on this to tell voices of
    // the current call from older ones and to order the new ones among themselves.
    v->voiceSerial = voiceSerialCounter++;
    ++voiceSequence;
    v->setSampleRate(sampleRate, sampleRateInv);
    v->isVoiceAssigned = true;
    ++activeVoiceCount;
    return v;
}

// ---- The responder ------------------------------------------------------------------------------

std::int32_t VoiceManagerResponder::openNoteZoneSearch(std::uint64_t* polyphonyKeys, std::uint16_t,
                                                       std::uint16_t channel, std::uint16_t key,
                                                       std::int32_t noteId, float velocity) noexcept
{
    // Fills `matches`, copies each into startRecords and gives each a polyphony key, then returns
    // the count. startVoicesForZones reads the same records by the same index, so their order must
    // stay put between the two calls.
    const auto ch = static_cast<std::int16_t>(channel);
    const auto k = static_cast<std::int16_t>(key);
    std::int32_t count = 0;
    if (engine.voiceCreationMode == VoiceCreationMode::ON_PEDAL_UP)
    {
        count = engine.findPedalUpZonesForNote(ch, k, matches.data());
    }
    else
    {
        const std::int32_t mappedKey = engine.tuning.provider->retuneNote(ch, k, false);
        // Scaling by 128 and truncating, with the top clamped, brings velocities of the form n/127
        // back to n: 100/127 becomes 100.78 and then 100, and 1.0 becomes 128 and then 127. A NaN
        // or infinite velocity counts as 0, since converting it to an integer would be undefined.
        const float scaled = std::isfinite(velocity) ? std::trunc(velocity * 128.f) : 0.f;
        const auto velocity127 = static_cast<std::int32_t>(std::clamp(scaled, 0.f, 127.f));
        count = findZonesForNote(ch, mappedKey, k, noteId, velocity127, matches.data());
    }

    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto& m = matches[static_cast<std::size_t>(i)];
        startRecords[static_cast<std::size_t>(i)] = StartRecord{m, -1};
        std::uint64_t polyphonyKey = 0;
        if (const auto* g = engine.groupAt(static_cast<std::int32_t>(m.part),
                                           static_cast<std::int32_t>(m.group)))
        {
            // The narrowest limit wins: a group with its own limit or a non-zero play mode gives
            // its own address as the key, otherwise a part with a limit gives the part's address,
            // and 0 means neither applies. Zones under the same limit thus share one key.
            if (g->outputInfo.hasPolyLimit || g->outputInfo.playMode != 0)
                polyphonyKey = reinterpret_cast<std::uintptr_t>(g);
            else if (g->parentPart && g->parentPart->configuration.polyphonyLimit != 0)
                polyphonyKey = reinterpret_cast<std::uintptr_t>(g->parentPart.get());
        }
        if (polyphonyKeys)
            polyphonyKeys[i] = polyphonyKey;
    }
    transactionReady = true;
    matchCount = count;
    return count;
}

bool VoiceManagerResponder::searchPart(Part& part, std::int64_t partIndex, std::int16_t channel,
                                       std::int32_t mappedKey, std::int16_t key,
                                       std::int32_t noteId, std::int32_t velocity127,
                                       ZoneMatch* out, std::int32_t& count, bool& capped) noexcept
{
    const auto& c = part.configuration;
    // A part that skips tuning looks up zones by the played key, others by the retuned one. With
    // key 60 retuned to 61 and a transpose of 12, the zone key is 72 or 73 accordingly.
    const std::int32_t zoneKeyBase = c.skipTuning ? key : mappedKey;
    // Held wide and bounded, so that no transpose can overflow the key arithmetic.
    const auto keyOffset = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(c.transpose) + part.channelOctaveShift(channel), -(1 << 24),
        1 << 24));
    const std::int64_t zoneKey = static_cast<std::int64_t>(zoneKeyBase) + keyOffset;
    const auto mode = engine.voiceCreationMode;
    const auto inputs = engine.triggerInputsFor(part);

    if (mode == VoiceCreationMode::ON_NOTE_OFF)
    {
        // A release takes its dice value from releasePartDice instead of rolling anew, and leaves
        // the round robin sets where they are.
        part.roundRobin.diceValue = engine.releasePartDice[static_cast<std::size_t>(partIndex)];
    }
    else
    {
        part.roundRobin.diceValue = engine.rng.unipolar();
        // The roll is also stored with the held note, under its channel, key and note id.
        engine.storeNoteDiceValue(channel, key, noteId, static_cast<std::int32_t>(partIndex),
                                  part.roundRobin.diceValue);
        const auto masks = part.collectFiringRoundRobinSets(engine, channel, zoneKeyBase, key,
                                                            velocity127, keyOffset);
        part.shuffleRoundRobinGroups(engine, masks);
    }

    for (std::size_t gi = 0; gi < part.groups.size(); ++gi)
    {
        auto& g = *part.groups[gi];
        const bool passes = g.triggerValue(inputs, channel, key);
        // Tested before the mute, mode and zone checks below, so a latch group acts as a keyswitch
        // even when it could not sound itself.
        if (!passes && g.triggerConditions.hasLatch && g.isLatchKey(inputs, channel, key))
        {
            // A latch keyswitch: on note-on it switches the part's latch state; either way the
            // note starts nothing anywhere.
            if (mode != VoiceCreationMode::ON_NOTE_OFF &&
                part.applyLatchKeyswitchNote(inputs, channel, key))
                engine.requestPartStructureRefresh(static_cast<std::int16_t>(partIndex));
            // False tells findZonesForNote to drop the whole note, including matches already
            // gathered from earlier groups and parts.
            return false;
        }
        if (!passes || g.mutedByLatch || g.triggerConditions.voiceCreationMode != mode)
            continue;
        if (g.zones.empty() || zoneKey < 0)
            continue;
        const bool whole = noteSearchEachHoldingZone(
            g, engine.treeGeneration, zoneKey, velocity127,
            [&](std::size_t zi)
            {
                // The cap is checked before writing, so `out` is never overrun. It is only reached
                // when one more zone matches than fits, so a note that fills the buffer exactly
                // posts no warning.
                if (count == static_cast<std::int32_t>(maxZoneMatches))
                {
                    postNoteSearchWarning(engine, &logNoteSearchMatchCap,
                                          static_cast<std::int32_t>(maxZoneMatches));
                    capped = true;
                    return false;
                }
                out[count++] = ZoneMatch{
                    partIndex, static_cast<std::int64_t>(gi),   static_cast<std::int64_t>(zi),
                    channel,   noteSearchClampToInt16(zoneKey), noteId};
                return true;
            });
        // The walk stops early only at the cap. The part still returns true, because the matches
        // found so far are to be played; `capped` is what ends the search over the remaining
        // parts.
        if (!whole)
            return true;
    }
    return true;
}

std::int32_t VoiceManagerResponder::findZonesForNote(std::int16_t channel, std::int32_t mappedKey,
                                                     std::int16_t key, std::int32_t noteId,
                                                     std::int32_t velocity127,
                                                     ZoneMatch* out) noexcept
{
    std::int32_t count = 0;
    bool capped = false;
    for (std::int64_t p = 0; p < Engine::numParts; ++p)
    {
        auto& part = *engine.patch->parts[static_cast<std::size_t>(p)];
        const auto& c = part.configuration;
        if (c.mute || c.mutedBySolo || !c.active || !part.respondsToChannel(channel))
            continue;
        if (!searchPart(part, p, channel, mappedKey, key, noteId, velocity127, out, count, capped))
            return 0;
        if (capped)
            return count;
    }
    return count;
}

std::int32_t VoiceManagerResponder::startVoicesForZones(
    std::int32_t, const VoiceInitInstruction* instructions, voice::Voice** voicesOut, std::uint16_t,
    std::uint16_t channel, std::uint16_t key, std::int32_t noteId, float velocity) noexcept
{
    const auto ch = static_cast<std::int16_t>(channel);
    const auto mode = engine.voiceCreationMode;
    // Read once, so all voices started by this call share the same alternation values.
    const std::int32_t f = engine.alternationCounter;
    // Has to be read before the first allocation: every voice made in this call then has a serial
    // at or above it.
    const std::uint64_t firstSerial = engine.voiceSerialCounter;
    std::int32_t started = 0;
    const auto entries = static_cast<std::size_t>(
        std::clamp<std::int32_t>(matchCount, 0, static_cast<std::int32_t>(maxZoneMatches)));

    for (std::size_t i = 0; i < entries; ++i)
    {
        // Both outputs are cleared before any `continue`, so a skipped entry reads as null, and
        // the passes after this loop never see a pointer left by an earlier call.
        startedThisCall[i] = nullptr;
        voicesOut[i] = nullptr;
        const auto& instruction = instructions[i];
        if (instruction.skip != 0)
            continue;
        const auto& m = startRecords[i].match;
        Zone* zone =
            engine.zoneAt(static_cast<std::int32_t>(m.part), static_cast<std::int32_t>(m.group),
                          static_cast<std::int32_t>(m.zone));
        if (!zone || !zone->parentGroup || !zone->parentGroup->parentPart)
            continue;
        const Group& group = *zone->parentGroup;
        const Part& part = *group.parentPart;
        // Built from the played key plus transposition, without retuning. The voice therefore
        // carries two keys: `key` from here and `noteKey` from the search, which may include the
        // retuning.
        const std::int64_t voiceKey =
            static_cast<std::int64_t>(key) +
            std::clamp<std::int64_t>(static_cast<std::int64_t>(part.configuration.transpose) +
                                         part.channelOctaveShift(ch),
                                     -(1 << 24), 1 << 24);

        // When the first variant is in use, the zone must yield a variant with a loaded sample or
        // the entry is skipped before a slot is taken. Otherwise the voice starts with variant -1,
        // meaning none.
        const bool firstVariantInUse = zone->variantData.variants[0].active;
        std::int8_t variant = -1;
        if (firstVariantInUse)
        {
            variant = zone->pickNextVariant(engine.rng);
            if (variant < 0 || !zone->samplePointers[static_cast<std::size_t>(variant)])
                continue;
        }
        else
        {
            zone->lastPlayedVariant = -1;
        }

        auto* v = engine.allocateVoiceForZone(*zone, m);
        if (!v)
            continue;

        v->velocity = velocity;
        v->channel = ch;
        v->noteId = noteId;
        v->key = noteSearchClampToInt16(voiceKey);
        v->noteKey = m.key;
        if (mode != VoiceCreationMode::ON_PEDAL_UP && firstVariantInUse)
        {
            const auto& kr = zone->mapping.keyboardRange;
            const auto& vr = zone->mapping.velocityRange;
            const auto vk =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(voiceKey, -100000, 100000));
            const float scaled = std::isfinite(velocity) ? velocity * 127.f : 0.f;
            const auto v127 = static_cast<std::int32_t>(std::trunc(std::clamp(scaled, 0.f, 127.f)));
            // Key and velocity fades multiply, so a note halfway into both sounds at 0.25.
            v->mappingAmplitude =
                noteSearchFadeGain(vk, kr.keyStart, kr.keyEnd, kr.fadeStart, kr.fadeEnd) *
                noteSearchFadeGain(v127, vr.velStart, vr.velEnd, vr.fadeStart, vr.fadeEnd);
        }
        v->isReleaseTriggered = mode != VoiceCreationMode::ON_NOTE_ON;
        const float countdown = group.triggerConditions.releaseCountdown;
        // Falls in a straight line with the time the note was held: a countdown of 2 and 0.5
        // seconds held give 0.75, and from 2 seconds on it is 0. Note-on voices and groups without
        // a countdown get 0.
        v->releaseTriggerGain =
            v->isReleaseTriggered && countdown > 0.f
                ? std::clamp(static_cast<float>(1.0 - engine.releaseHeldSeconds / countdown), 0.f,
                             1.f)
                : 0.f;
        // Gives 0 or 1, then -1 or 1, then -1, 0 or 1. Counter 0 yields 0, -1, -1 and counter 5
        // yields 1, 1, 1.
        v->alternation = {static_cast<float>(f % 2), static_cast<float>(2 * (f % 2) - 1),
                          static_cast<float>(f % 3 - 1)};
        v->isGated = true;
        v->gatedValue = 1.f;
        v->releasedValue = 0.f;
        v->isVoicePlaying = true;
        v->aegRunning = true;
        v->releaseVelocity = 0.f;
        if (const auto t = part.configuration.mpePitchSmoothing; t > 0)
        {
            // Turns milliseconds into blocks: 20 ms at 48000 Hz is 960 samples, divided by the
            // block size.
            v->mpeBendSmoother.lengthBlocks =
                static_cast<float>(t * 0.001 * v->sampleRate / voice::Voice::blockSize);
            v->mpeBendSmoother.lengthReciprocal =
                v->mpeBendSmoother.lengthBlocks > 0.f ? 1.f / v->mpeBendSmoother.lengthBlocks : 0.f;
        }
        // Current and target both start at the voice's present bend, so a new note begins there
        // instead of sliding towards it.
        v->mpeBendSmoother.current = v->mpeBendSmoother.target = v->mpeBend;
        v->mpeBendSmoother.moving = false;
        v->setVariantIndex(variant);
        v->voiceStarted();
        v->isStarted = true;

        // Glides from the previous voice if it was still gated, or regardless of that when
        // glideFrom is 1.
        if (instruction.hasPrevious &&
            (instruction.previous.gated || group.outputInfo.glideFrom == 1))
        {
            v->glideOn = false;
            v->glideOffset = 0.f;
            if (group.outputInfo.glideTime > 0.f)
            {
                // Glide is switched off and its offset zeroed above so that this call returns the
                // note's own pitch. From 60 to 64 the offset is then -4, which puts the start at
                // the old pitch. The second calculation, with glide on, brings the voice's pitch
                // in line with it.
                const float newPitch = v->calculateVoicePitch();
                v->glideOffset = instruction.previous.pitch - newPitch;
                v->glideProgress = 0.f;
                v->glideOn = true;
                v->calculateVoicePitch();
            }
        }
        voicesOut[i] = v;
        startedThisCall[i] = v;
        ++started;
    }

    const auto isEntry = [firstSerial](const voice::Voice* w)
    { return w->voiceSerial >= firstSerial; };
    // Needs the complete startedThisCall list, which is why the choke passes come after the start
    // loop instead of inside it.
    const auto groupGotVoice = [&](const Group* g)
    {
        for (std::size_t i = 0; i < entries; ++i)
            if (startedThisCall[i] && startedThisCall[i]->zone &&
                startedThisCall[i]->zone->parentGroup == g)
                return true;
        return false;
    };
    const auto playingGroupOf = [](const voice::Voice* w) -> const Group*
    {
        if (!w || !w->isVoiceAssigned || !w->isVoicePlaying || !w->zone)
            return nullptr;
        return w->zone->parentGroup;
    };

    // One voice per key among release-triggered voices of a group that asks for it.
    for (std::size_t i = 0; i < entries; ++i)
    {
        auto* v = startedThisCall[i];
        const Group* vg = playingGroupOf(v);
        if (!vg || !v->isReleaseTriggered || !vg->triggerConditions.onePerKey)
            continue;
        // Older voices with the same group, channel and key fade out. Voices of this call are
        // spared, so several zones layered in one group all sound.
        for (auto* w : engine.playback->voices)
        {
            if (w == v || playingGroupOf(w) != vg || !w->isReleaseTriggered || isEntry(w) ||
                w->channel != v->channel || w->noteKey != v->noteKey)
                continue;
            fadeOutVoice(w);
        }
    }

    // Exclusive groups: a new voice chokes the other groups of its number that sound from an
    // earlier note, and the entries of this call placed before it. A voice rendered ahead in the
    // run took this note's choke in its render: its gate closes again here, and its fade stays
    // as the render counted it down.
    auto& run = engine.blockRun();
    for (std::size_t i = 0; i < entries; ++i)
    {
        auto* v = startedThisCall[i];
        const Group* vg = playingGroupOf(v);
        if (!vg || vg->outputInfo.exclusiveGroup == 0)
            continue;
        for (auto* w : engine.playback->voices)
        {
            const Group* wg = playingGroupOf(w);
            if (!wg || w == v || wg == vg ||
                wg->outputInfo.exclusiveGroup != vg->outputInfo.exclusiveGroup)
                continue;
            // An older voice is spared when its own group also got a voice in this call. Between
            // groups started together, the later one wins: with serials 10 and 11 in two groups of
            // the same number, 11 chokes 10 and not the reverse. Voices within one group never
            // choke each other here.
            const bool earlierNote = !isEntry(w) && !groupGotVoice(wg);
            const bool earlierEntry = isEntry(w) && w->voiceSerial < v->voiceSerial;
            if (!earlierNote && !earlierEntry)
                continue;
            if (run.releases.count != 0 && run.tookChokeAhead(w))
            {
                w->closeGate();
                ++run.chokesAhead;
            }
            else
                chokeVoice(w, true);
        }
    }

    // The counter wraps at 6, the shortest cycle that holds both the two-step and the three-step
    // patterns. It stands still when no voice started, so a silent note does not disturb the
    // alternation.
    if (started > 0)
        engine.alternationCounter = (f + 1) % 6;
    ++engine.voiceCreationCount;
    return started;
}

void VoiceManagerResponder::closeNoteZoneSearch(std::uint16_t, std::uint16_t, std::uint16_t,
                                                std::int32_t, float) noexcept
{
    // Ends what openNoteZoneSearch began. With matchCount at 0, a start call without a new search
    // has no entries to go through, so old records are not played again.
    transactionReady = false;
    matchCount = 0;
}
} // namespace klvn::engine
