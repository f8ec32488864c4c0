/*
 * nxa::voicemanager::VoiceManager: turns note and MIDI events into voices of a synth through
 * its responders, and keeps the book of every voice it started.
 *
 * `Cfg` gives `voice_t` (the synth's voice type) and `maxVoiceCount`. The manager never builds a
 * voice: it asks `Responder` which zones a note starts (with the polyphony group of each), lets it
 * start the voices it agreed to, and tells it which voices to release, end quickly, re-pitch or
 * retrigger. Channel-wide controller state goes to `MonoResponder`.
 *
 * Responder (per voice, audio thread):
 *   setVoiceEndCallback(std::function<void(voice_t*)>)            stores the end-of-voice hook
 *   int32 openNoteZoneSearch(uint64_t* zoneGroups, port, channel, key, int32 noteId,
 *                            float velocity)      opens a transaction; the matched zones' groups
 *   int32 startVoicesForZones(int32 count, const VoiceInitInstruction* instructions,
 *                             voice_t** started, port, channel, key, int32 noteId,
 *                             float velocity)     one voice (or null) per instruction not skip
 *   void closeNoteZoneSearch(port, channel, key, int32 noteId, float velocity)
 *   void gateOffVoice(voice_t*, float releaseVelocity)             the voice's release
 *   void fadeOutVoice(voice_t*)                                    quick end
 *   void fillVoiceStartRecord(VoiceInitInfo& out, voice_t*)
 *   void setVoiceKeyPitch(voice_t*, port, channel, key)           re-pitch a sounding voice
 *   void restartVoiceOnKey(voice_t*, port, channel, key)          re-pitch, gate, restart
 *   void setVoicePolyPressure(voice_t*, int8 value)
 *   void setVoiceMemberPressure(voice_t*, int8 value), setVoiceMemberTimbre(voice_t*, int8)
 *   void setVoiceMemberPitchBend(voice_t*, value 0..16383)
 *   void setVoiceNoteExpression(voice_t*, int32 expressionId, double value)
 *   optional: void retriggerVoiceForRepeatedKey(voice_t*, port, channel, key, int32 noteId)
 * MonoResponder (channel-wide, audio thread):
 *   applyChannelPitchBend(int16 channel, value 0..16383; channel -1: every part),
 *   applyChannelController(channel, controller, value), applyChannelPressure(channel, value)
 * Ports, channels and keys are passed as int16, MIDI values as their raw 7- or 14-bit numbers.
 * Only the operations a caller uses need to exist (the members are templates).
 *
 * Polyphony groups are 64-bit ids chosen by the synth (0 the default group, created at
 * construction; ~0, i.e. -1, none). Each has a limit, a count of the voices that count to it (a
 * voice counts to its group and every ancestor), a steal order, a play mode (poly or mono) with
 * mono features and priority, a repeated-key mode and a parent. Every walk up a parent chain gives
 * up after more steps than there are groups plus one, so a damaged parent link cannot loop.
 *
 * Threads: the audio thread for notes, MIDI and voice ends; group configuration and port table
 * set-up in the same serialised context (never concurrently). No locks. Note events allocate
 * nothing: slots, per-note buffers and scratch tables are fixed members, and the key tables of
 * note ports are built at construction (port 0 and two spares) or by `voiceTableForPort`.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "nxa/voicemanager/InlineHashMap.h"
#include "nxa/voicemanager/KeyStateTable.h"
#include "nxa/voicemanager/NoteExpressionRouting.h"
#include "nxa/voicemanager/RestingControllers.h"

namespace nxa::voicemanager
{
/// What a new voice needs of the voice it replaces: its key, its present pitch in keys
/// (fractional, glide included; the key when it is not playing) and whether its key held it.
struct VoiceInitInfo
{
    std::uint8_t key{60};
    float pitch{0.f};
    bool gated{true};
};

/// One per matched zone of a note: whether to start it, and the voice it takes over from.
struct VoiceInitInstruction
{
    std::int32_t skip{0}; // 1: start no voice for this zone
    bool hasPrevious{false};
    VoiceInitInfo previous{};
};

template <typename Cfg, typename Responder, typename MonoResponder> class VoiceManager
{
  public:
    using voice_t = typename Cfg::voice_t;
    using VoiceInitInfo = nxa::voicemanager::VoiceInitInfo;
    using VoiceInitInstruction = nxa::voicemanager::VoiceInitInstruction;

    static constexpr std::size_t maxVoiceCount{Cfg::maxVoiceCount};
    static constexpr int numChannels{16};
    static constexpr int numKeys{128};
    static constexpr std::uint64_t noGroup{~std::uint64_t{0}};
    /// The limit of a polyphony group that was never given one.
    static constexpr std::int32_t defaultPolyphonyLimit{static_cast<std::int32_t>(maxVoiceCount)};
    static constexpr std::size_t noteIdCapacity{256};
    /// Note ports with key tables; events of further ports keep no key records.
    static constexpr std::size_t maxNotePorts{16};
    /// Key tables built at construction for ports first seen on the audio thread.
    static constexpr std::size_t spareKeyTables{2};

    // Mono feature bits.
    static constexpr std::int64_t continueOnHeldKey{1};
    static constexpr std::int64_t legato{2};
    static constexpr std::int64_t pickLatest{4};
    static constexpr std::int64_t pickHighest{8};
    static constexpr std::int64_t pickLowest{16};

    struct VoiceSlot
    {
        std::int16_t port{-1};
        std::int16_t channel{-1};
        std::int16_t key{-1};
        std::int32_t noteId{-1};
        /// Note ids that reached this voice, oldest first; at capacity the oldest drops out.
        std::array<std::int32_t, noteIdCapacity> noteIds{};
        std::uint64_t noteIdCount{0};
        std::int64_t age{0};
        std::int64_t transaction{0};
        bool gated{false};
        bool sustained{false};
        std::uint64_t group{0};
        bool terminating{false};
        voice_t* voice{nullptr};

        bool holdsNoteId(std::int32_t id) const noexcept
        {
            const auto n = std::min<std::uint64_t>(noteIdCount, noteIdCapacity);
            for (std::uint64_t i = 0; i < n; ++i)
                if (noteIds[i] == id)
                    return true;
            return false;
        }
        void appendNoteId(std::int32_t id) noexcept
        {
            if (noteIdCount < noteIdCapacity)
            {
                noteIds[noteIdCount++] = id;
                return;
            }
            std::memmove(noteIds.data(), noteIds.data() + 1,
                         (noteIdCapacity - 1) * sizeof(std::int32_t));
            noteIds[noteIdCapacity - 1] = id;
        }
        /// Takes out the first entry equal to `id`; later entries move down by one.
        void removeNoteId(std::int32_t id) noexcept
        {
            const auto n = std::min<std::uint64_t>(noteIdCount, noteIdCapacity);
            for (std::uint64_t i = 0; i < n; ++i)
            {
                if (noteIds[i] != id)
                    continue;
                for (auto j = i; j + 1 < n; ++j)
                    noteIds[j] = noteIds[j + 1];
                noteIdCount = n - 1;
                return;
            }
        }
    };

    struct PolyphonyGroupInfo
    {
        std::int32_t limit{defaultPolyphonyLimit};
        std::int32_t used{0};
        std::int32_t stealOrder{0};   // 0 oldest first, 1 highest key, 2 lowest key
        std::int32_t monoPriority{0}; // 1 highest key wins, 2 lowest, other: latest note
        std::int32_t playMode{0};     // 0 poly, 1 mono
        std::int64_t monoFeatures{0}; // bits: continueOnHeldKey, legato, pick*
        std::int64_t parent{-1};

        /// 0 beside, 1 re-use, 2 end the earlier voices first; set through
        /// `setPolyphonyGroupRepeatedKeyMode`, which counts the groups of mode 1.
        std::int32_t repeatedKeyMode() const noexcept { return keyRepeatMode; }

      private:
        friend class VoiceManager;
        std::int32_t keyRepeatMode{0};
    };

    using KeyState = nxa::voicemanager::KeyState;
    using KeyRecord = nxa::voicemanager::KeyRecord;
    using KeyStateTable = nxa::voicemanager::KeyStateTable;
    static_assert(KeyStateTable::channels == numChannels && KeyStateTable::keys == numKeys);

    /// The key a mono or legato group may return to.
    struct HeldNote
    {
        bool found{false};
        std::int16_t channel{-1};
        std::int16_t key{-1};
        float velocity{0.f};
    };

    VoiceManager(Responder& r, MonoResponder& m) : responder(r), monoResponder(m)
    {
        for (auto& channel : heldKeys)
            channel.fill(false);
        for (auto& ch : storedControllers)
            for (std::size_t cc = 0; cc < ch.size(); ++cc)
                ch[cc] = restingControllerValue(cc);
        // Room for the groups of a large patch, so that groups joining while audio runs
        // (`adoptPolyphonyGroup`) find buckets without the table growing.
        polyphonyGroups.reserve(4096);
        polyphonyGroups.try_emplace(0);
        voiceTableForPort(0);
        for (auto& spare : spareTables)
            spare = KeyStateTable::make();
        registerVoiceEndCallback();
    }

    /// The responders outlive the manager; the end-of-voice hook must not call into a manager
    /// that is gone.
    ~VoiceManager() { responder.setVoiceEndCallback({}); }

    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    /// Installs in the responder the callback by which the synth reports a finished voice.
    void registerVoiceEndCallback()
    {
        responder.setVoiceEndCallback([this](voice_t* v) { onVoiceEnded(v); });
    }

    // ---- Port key tables (set-up context) -------------------------------------------------------

    /// The key table of `port`, built when the port has none yet. Throws std::length_error once
    /// `maxNotePorts` ports have tables.
    KeyStateTable& voiceTableForPort(std::int32_t port)
    {
        if (auto* t = keyTable(port))
            return *t;
        if (portTableCount == maxNotePorts)
            throw std::length_error("voice manager: too many note ports");
        auto& entry = portTables[portTableCount++];
        entry.port = port;
        entry.table = KeyStateTable::make();
        return *entry.table;
    }
    bool hasVoiceTableForPort(std::int32_t port) const noexcept
    {
        for (std::size_t i = 0; i < portTableCount; ++i)
            if (portTables[i].port == port)
                return true;
        return false;
    }

    // ---- Polyphony groups (serialised with the audio thread) ------------------------------------

    /// Finds the group or creates it with the defaults (limit 512, poly, no parent).
    PolyphonyGroupInfo& ensurePolyphonyGroup(std::uint64_t id)
    {
        return polyphonyGroups.try_emplace(id).first->second;
    }
    /// A group's record made where allocating is allowed, for `adoptPolyphonyGroup`.
    using PolyphonyGroupRecord =
        typename std::unordered_map<std::uint64_t, PolyphonyGroupInfo>::node_type;
    static PolyphonyGroupRecord makePolyphonyGroupRecord(std::uint64_t id)
    {
        std::unordered_map<std::uint64_t, PolyphonyGroupInfo> scratch;
        scratch.try_emplace(id);
        return scratch.extract(id);
    }
    /// Audio thread: adds a prepared record when its group has none yet and the table has room
    /// without growing its buckets; allocates nothing. True when the group is now registered.
    bool adoptPolyphonyGroup(PolyphonyGroupRecord& record) noexcept
    {
        if (record.empty())
            return false;
        if (polyphonyGroups.contains(record.key()))
            return true;
        if (static_cast<float>(polyphonyGroups.size() + 1) >
            polyphonyGroups.max_load_factor() * static_cast<float>(polyphonyGroups.bucket_count()))
            return false;
        polyphonyGroups.insert(std::move(record));
        return true;
    }
    /// The first version's name of `ensurePolyphonyGroup`.
    void guaranteePolyphonyGroup(std::uint64_t id) { ensurePolyphonyGroup(id); }
    /// Sets a group's repeated-key mode (creating the group when needed): 0 a repeated key
    /// sounds beside the earlier voices, 1 re-uses a released voice of the key, 2 ends the
    /// earlier voices first.
    void setPolyphonyGroupRepeatedKeyMode(std::uint64_t id, std::int32_t mode)
    {
        auto& info = ensurePolyphonyGroup(id);
        reuseGroupCount += (mode == 1 ? 1 : 0) - (info.keyRepeatMode == 1 ? 1 : 0);
        info.keyRepeatMode = mode;
    }
    /// Writes a group's limit (creating the group when needed). Ending the voices above a lowered
    /// limit is the caller's step: `endVoicesInGroup` (id, used - limit).
    void setPolyphonyGroupVoiceLimit(std::uint64_t id, std::int32_t limit)
    {
        ensurePolyphonyGroup(id).limit = limit;
    }
    /// The registered groups of repeated-key mode 1 (a note-on may re-use a voice of its key in
    /// any of them).
    std::int32_t reusingGroupCount() const noexcept { return reuseGroupCount; }
    /// The record of a registered group, or null.
    const PolyphonyGroupInfo* polyphonyGroupInfo(std::uint64_t id) const noexcept
    {
        auto it = polyphonyGroups.find(id);
        return it == polyphonyGroups.end() ? nullptr : &it->second;
    }
    PolyphonyGroupInfo* polyphonyGroupInfo(std::uint64_t id) noexcept
    {
        auto it = polyphonyGroups.find(id);
        return it == polyphonyGroups.end() ? nullptr : &it->second;
    }
    /// The first version's name of `polyphonyGroupInfo`.
    const PolyphonyGroupInfo* polyphonyGroup(std::uint64_t id) const noexcept
    {
        return polyphonyGroupInfo(id);
    }

    /// Sets a group's play mode and mono features. A mono group is never a parent: a non-zero
    /// mode for a group that parents another is refused (false). A change ends the group's voices
    /// and forgets its held keys on every port.
    bool setPolyphonyGroupPlayMode(std::uint64_t id, std::int32_t mode, std::int64_t features)
    {
        auto& info = ensurePolyphonyGroup(id);
        if (mode != 0 && isParentOfAnyGroup(id))
            return false;
        if (mode != info.playMode || features != info.monoFeatures)
        {
            for (auto& s : usedSlots())
                if (s.voice && s.group == id)
                    terminateSlot(s);
            for (std::size_t p = 0; p < portTableCount; ++p)
                portTables[p].table->eraseGroupWhere(id, [](const KeyState&) { return false; });
        }
        info.playMode = mode;
        info.monoFeatures = features;
        return true;
    }

    /// Links a group under a parent (-1: none). Refused (false) when the link would close a cycle
    /// or the parent is a mono group. Recounts every group's voices afterwards when the link
    /// changed (a group registering under the parent it already has, as every new group of a
    /// part without a polyphony limit does, costs no walk over all groups and voices).
    bool setPolyphonyGroupParent(std::uint64_t id, std::int64_t parent)
    {
        if (ensurePolyphonyGroup(id).parent == parent)
            return true;
        if (parent != -1)
        {
            const auto p = static_cast<std::uint64_t>(parent);
            const auto& parentInfo = ensurePolyphonyGroup(p);
            if (parentInfo.playMode != 0 || chainContains(p, id))
                return false;
        }
        ensurePolyphonyGroup(id).parent = parent;
        recountGroups();
        return true;
    }

    /// Ends `n` voices of a group in its stealing order (with every voice of the same note-on),
    /// then clears the terminating mark of every slot.
    void endVoicesInGroup(std::uint64_t id, std::int32_t n)
    {
        const auto order = groupInfo(id).stealOrder;
        while (n > 0)
        {
            const auto c = findStealCandidate(id, order, false);
            if (c < 0)
                break;
            auto remaining = n - 1 - terminateWithItsNoteOn(c);
            if (remaining <= 0)
                break;
            n = remaining;
        }
        for (auto& s : voiceSlots)
            s.terminating = false;
    }

    /// Whether the key is down on the channel (any port). False outside 0..15 and 0..127.
    bool isKeyDown(std::int16_t channel, std::int16_t key) const noexcept
    {
        return channel >= 0 && channel < numChannels && key >= 0 && key < numKeys &&
               heldKeys[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
    }

    // ---- Registration and voice end
    // --------------------------------------------------------------

    /// Books a started voice into the first free slot, gated, counting to `group` and its
    /// ancestors. Returns the slot index, or -1 when every slot is taken (the voice is not booked).
    int registerVoice(voice_t* v, std::int16_t port = -1, std::int16_t channel = -1,
                      std::int16_t key = -1, std::int32_t noteId = -1, std::uint64_t group = 0)
    {
        if (!v)
            return -1;
        for (std::size_t i = firstFreeSlotHint; i < maxVoiceCount; ++i)
        {
            if (slotVoices[i])
                continue;
            auto& s = voiceSlots[i];
            firstFreeSlotHint = i + 1;
            s.age = voiceCounter++;
            s.transaction = transactionCounter;
            s.port = port;
            s.channel = channel;
            s.key = key;
            s.noteId = noteId;
            s.noteIds[0] = noteId;
            s.noteIdCount = 1;
            s.gated = true;
            s.sustained = false;
            s.terminating = false;
            s.group = group;
            s.voice = v;
            slotVoices[i] = v;
            slotsEnd = std::max(slotsEnd, i + 1);
            if (group != noGroup)
                forEachInChain(group, [](PolyphonyGroupInfo& g) { ++g.used; });
            ++totalVoiceCount;
            return static_cast<int>(i);
        }
        firstFreeSlotHint = maxVoiceCount;
        return -1;
    }

    /// The synth's report of a finished voice: every slot holding it is freed and uncounted.
    void onVoiceEnded(voice_t* v) noexcept
    {
        if (!v)
            return;
        for (std::size_t i = 0; i < slotsEnd; ++i)
        {
            if (slotVoices[i] != v)
                continue;
            auto& s = voiceSlots[i];
            firstFreeSlotHint = std::min(firstFreeSlotHint, i);
            if (s.group != noGroup)
                forEachInChain(s.group, [](PolyphonyGroupInfo& g)
                               { g.used = std::max<std::int32_t>(0, g.used - 1); });
            if (totalVoiceCount > 0)
                --totalVoiceCount;
            s.voice = nullptr;
            slotVoices[i] = nullptr;
        }
        while (slotsEnd > 0 && !slotVoices[slotsEnd - 1])
            --slotsEnd;
    }

    // ---- Notes ----------------------------------------------------------------------------------

    void handleNoteOn(std::int16_t port, std::int16_t channel, std::int16_t key,
                      std::int32_t noteId, float velocity) noexcept
    {
        const bool channelKeyValid = validChannelKey(channel, key);
        if (channelKeyValid)
            heldKeys[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)] = true;

        // Repeated-key re-use (groups of repeated-key mode 1). Without such a group no slot can
        // be re-used, and the walk over every sounding voice is left out.
        retriggeredGroups.clear();
        bool anyReused{false};
        for (auto& s : reuseGroupCount > 0 ? usedSlots() : noSlots())
        {
            if (!s.voice || !slotMatches(s, port, channel, key))
                continue;
            const auto& info = groupInfo(s.group);
            if (info.keyRepeatMode != 1 || (s.gated && !s.sustained))
                continue;
            const bool bothIds = noteId != -1 && s.noteId != -1;
            auto* recorded = retriggeredGroups.find(s.group);
            if (bothIds && recorded && *recorded != -1 && *recorded != s.noteId)
                continue;
            if (!recorded)
            {
                recorded = &retriggeredGroups.findOrInsert(s.group);
                *recorded = -1;
            }
            if (bothIds && *recorded == -1)
                *recorded = s.noteId;
            if (!anyReused)
                ++transactionCounter;
            anyReused = true;
            if constexpr (requires {
                              responder.retriggerVoiceForRepeatedKey(s.voice, port, channel, key,
                                                                     noteId);
                          })
                responder.retriggerVoiceForRepeatedKey(s.voice, port, channel, key, noteId);
            s.gated = true;
            s.sustained = false;
            s.age = voiceCounter++;
            s.transaction = transactionCounter;
            s.appendNoteId(noteId);
            s.noteId = noteId;
            s.terminating = false;
        }

        const auto count = clampCount(
            responder.openNoteZoneSearch(zoneGroups.data(), port, channel, key, noteId, velocity));
        if (count == 0)
        {
            responder.closeNoteZoneSearch(port, channel, key, noteId, velocity);
            return;
        }
        if (anyReused)
        {
            bool allReused{true};
            for (std::size_t i = 0; i < count && allReused; ++i)
                allReused = retriggeredGroups.contains(zoneGroups[i]);
            if (allReused)
            {
                responder.closeNoteZoneSearch(port, channel, key, noteId, velocity);
                return;
            }
        }

        newVoicesPerGroup.clear();
        monoGroups.clear();
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto g = zoneGroups[i];
            if (retriggeredGroups.contains(g))
                continue;
            ++newVoicesPerGroup.findOrInsert(g);
            if (groupInfo(g).playMode == 1)
                monoGroups.findOrInsert(g);
        }

        // Repeated key in a poly group of mode 2: the earlier voices of this key end first.
        newVoicesPerGroup.forEach(
            [&](std::uint64_t g, std::int32_t)
            {
                const auto& info = groupInfo(g);
                if (info.playMode != 0 || info.keyRepeatMode != 2)
                    return;
                for (auto& s : usedSlots())
                    if (s.voice && !s.terminating && s.group == g && s.port == port &&
                        s.channel == channel && s.key == key)
                        terminateSlot(s);
            });

        for (std::size_t i = 0; i < count; ++i)
        {
            instructions[i] = VoiceInitInstruction{};
            const auto g = zoneGroups[i];
            if (retriggeredGroups.contains(g))
                instructions[i].skip = 1;
            else if (!monoGroups.contains(g))
                makeRoomFor(g, *newVoicesPerGroup.find(g));
        }

        monoGroups.forEach([&](std::uint64_t m, NoValue)
                           { applyMonoNoteOn(m, count, port, channel, key, noteId); });

        if (channel >= 0 && channel < numChannels)
            resendChannelState(channel);

        std::fill_n(startedVoices.begin(), count, nullptr);
        const auto started = responder.startVoicesForZones(
            static_cast<std::int32_t>(count), instructions.data(), startedVoices.data(), port,
            channel, key, noteId, velocity);
        ++transactionCounter;

        KeyStateTable* table = channelKeyValid ? keyTableForEvent(port) : nullptr;
        for (std::size_t i = 0; i < count; ++i)
        {
            if (table)
                table->put(channel, key, zoneGroups[i],
                           KeyState{transactionCounter, velocity, false});
            if (started > 0 && !instructions[i].skip && startedVoices[i])
                bookStartedVoice(startedVoices[i], port, channel, key, noteId, zoneGroups[i]);
        }
        responder.closeNoteZoneSearch(port, channel, key, noteId, velocity);
    }

    void handleNoteOff(std::int16_t port, std::int16_t channel, std::int16_t key,
                       std::int32_t noteId, float releaseVelocity) noexcept
    {
        const bool channelKeyValid = validChannelKey(channel, key);
        if (channelKeyValid)
            heldKeys[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)] = false;

        handOver.clear();
        const auto pedalChannel =
            midiMode == 1 ? static_cast<std::int16_t>(mpeMasterChannel) : channel;
        const bool pedalDown = pedalChannel >= 0 && pedalChannel < numChannels &&
                               sustainFlags[static_cast<std::size_t>(pedalChannel)] != 0;

        for (auto& s : usedSlots())
        {
            // A slot already chosen to stop is past its note-off.
            if (!s.voice || s.terminating || !slotMatches(s, port, channel, key))
                continue;
            if (noteId != -1 && s.noteId != -1 && !s.holdsNoteId(noteId))
                continue;
            const auto& info = groupInfo(s.group);
            if (info.playMode == 1)
            {
                const bool otherHeld = hasOtherHeldNote(port, s.group, channel, key);
                if ((info.monoFeatures & legato) && otherHeld)
                {
                    recordHandOver(s);
                    continue;
                }
                if (pedalDown)
                {
                    if (otherHeld)
                        handOverAndStop(s);
                    else if (s.gated)
                        s.sustained = true;
                }
                else if (s.gated)
                {
                    if (otherHeld)
                        handOverAndStop(s);
                    else
                        responder.gateOffVoice(s.voice, releaseVelocity);
                    s.gated = false;
                }
            }
            else if (s.gated)
            {
                if (pedalDown)
                    s.sustained = true;
                else
                {
                    responder.gateOffVoice(s.voice, releaseVelocity);
                    s.gated = false;
                }
            }
        }

        if (channelKeyValid)
            if (auto* table = keyTable(port))
            {
                if (pedalDown)
                    table->forEachOf(channel, key,
                                     [](std::uint64_t, KeyState& k) { k.heldBySustain = true; });
                else
                    table->clearKey(channel, key);
            }

        handOver.forEach(
            [&](std::uint64_t g, HandOver& h)
            {
                returnToHeldNote(port, g, h.present ? &h.info : nullptr);
                if (noteId >= 0)
                    for (auto& s : usedSlots())
                        if (s.voice && s.group == g)
                            s.removeNoteId(noteId);
            });
    }

    /// Whether a note-off now (as `handleNoteOff` takes it) would do nothing to any voice but
    /// release gated voices of poly groups: then calls `each(voice)` for each voice it would
    /// release, in slot order, and returns true. False when it would reach a voice of a mono or
    /// legato group or one the sustain pedal holds (`each` may have been called for some).
    /// Reads only; the walk and its tests are those of `handleNoteOff`.
    template <typename F>
    bool noteOffOnlyReleases(std::int16_t port, std::int16_t channel, std::int16_t key,
                             std::int32_t noteId, F&& each) const noexcept
    {
        const auto pedalChannel =
            midiMode == 1 ? static_cast<std::int16_t>(mpeMasterChannel) : channel;
        const bool pedalDown = pedalChannel >= 0 && pedalChannel < numChannels &&
                               sustainFlags[static_cast<std::size_t>(pedalChannel)] != 0;
        for (std::size_t i = 0; i < slotsEnd; ++i)
        {
            if (!slotVoices[i])
                continue;
            const auto& s = voiceSlots[i];
            if (!s.voice || s.terminating || !slotMatches(s, port, channel, key))
                continue;
            if (noteId != -1 && s.noteId != -1 && !s.holdsNoteId(noteId))
                continue;
            if (groupInfo(s.group).playMode != 0)
                return false;
            if (!s.gated)
                continue;
            if (pedalDown)
                return false;
            each(s.voice);
        }
        return true;
    }

    /// Controller 64 of a channel: above 64 is down. A release frees every sustained voice and
    /// lets mono and legato groups return to a key that is still held.
    void handleSustainPedal(std::int16_t port, std::int16_t channel, std::int16_t value) noexcept
    {
        if (channel < 0 || channel >= numChannels)
            return;
        const bool down = value > 64;
        auto& flag = sustainFlags[static_cast<std::size_t>(channel)];
        const bool changed = (flag != 0) != down;
        flag = down ? 1 : 0;
        if (down || !changed)
            return;

        pedalReleaseGroups.clear();
        const std::int16_t channelFilter = midiMode == 1 ? std::int16_t{-1} : channel;
        for (auto& s : usedSlots())
        {
            if (!s.voice || !s.sustained || !fieldMatches(port, s.port) ||
                !fieldMatches(channelFilter, s.channel))
                continue;
            if (groupInfo(s.group).playMode == 1)
                pedalReleaseGroups.findOrInsert(s.group);
            responder.gateOffVoice(s.voice, 0.f);
            if (validChannelKey(s.channel, s.key))
                if (auto* table = keyTable(s.port))
                    table->clearKey(s.channel, s.key);
            s.gated = false;
            s.sustained = false;
        }

        pedalReleaseGroups.forEach(
            [&](std::uint64_t g, NoValue)
            {
                if (auto* table = keyTable(port))
                    table->eraseGroupWhere(g, [](const KeyState& k) { return !k.heldBySustain; });
                returnToHeldNote(port, g, nullptr);
            });
    }

    /// Lets a mono group (feature 1) start a voice on a still-held key, or moves a legato group's
    /// voices (feature 2) to it. `handOverState` is the voice the new one takes over from.
    void returnToHeldNote(std::int16_t port, std::uint64_t g,
                          const VoiceInitInfo* handOverState) noexcept
    {
        auto* table = keyTable(port);
        if (!table)
            return;
        auto held = pickHeldNote(*table, g, false);
        if (!held.found)
            held = pickHeldNote(*table, g, true);
        if (!held.found)
            return;
        const auto features = groupInfo(g).monoFeatures;
        if (features & continueOnHeldKey)
        {
            const auto count = clampCount(responder.openNoteZoneSearch(
                zoneGroups.data(), port, held.channel, held.key, -1, held.velocity));
            for (std::size_t i = 0; i < count; ++i)
            {
                instructions[i] = VoiceInitInstruction{};
                if (zoneGroups[i] != g)
                    instructions[i].skip = 1;
                else if (handOverState)
                {
                    instructions[i].hasPrevious = true;
                    instructions[i].previous = *handOverState;
                }
            }
            std::fill_n(startedVoices.begin(), count, nullptr);
            if (count > 0)
                responder.startVoicesForZones(static_cast<std::int32_t>(count), instructions.data(),
                                              startedVoices.data(), port, held.channel, held.key,
                                              -1, held.velocity);
            for (std::size_t i = 0; i < count; ++i)
            {
                if (instructions[i].skip || !startedVoices[i])
                    continue;
                bookStartedVoice(startedVoices[i], port, held.channel, held.key, -1, g);
                table->put(held.channel, held.key, g,
                           KeyState{transactionCounter, held.velocity, false});
            }
            responder.closeNoteZoneSearch(port, held.channel, held.key, -1, held.velocity);
        }
        else if (features & legato)
        {
            for (auto& s : usedSlots())
            {
                if (!s.voice || s.terminating || s.group != g)
                    continue;
                if (s.gated || s.sustained)
                    responder.setVoiceKeyPitch(s.voice, port, held.channel, held.key);
                else
                {
                    responder.restartVoiceOnKey(s.voice, port, held.channel, held.key);
                    s.gated = true;
                }
                s.port = port;
                s.channel = held.channel;
                s.key = held.key;
            }
        }
    }

    /// The held key of group `g` to return to, among the entries that only the pedal holds
    /// (`sustainedOnly`) or the others: channels 0..15, keys 0..127 in order; by the group's pick
    /// bit (latest press, highest key, lowest key), the first of equals winning.
    HeldNote pickHeldNote(const KeyStateTable& table, std::uint64_t g,
                          bool sustainedOnly) const noexcept
    {
        const auto features = groupInfo(g).monoFeatures;
        if (!(features & (pickLatest | pickHighest | pickLowest)))
            return {};
        HeldNote best;
        std::int64_t bestSerial{0};
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < numKeys; ++k)
            {
                const auto* e = table.find(c, k, g);
                if (!e || e->heldBySustain != sustainedOnly)
                    continue;
                bool better = !best.found;
                if (!better)
                {
                    if (features & pickLatest)
                        better = e->pressSerial > bestSerial;
                    else if (features & pickHighest)
                        better = k > best.key;
                    else
                        better = k < best.key;
                }
                if (better)
                {
                    best = {true, static_cast<std::int16_t>(c), static_cast<std::int16_t>(k),
                            e->velocity};
                    bestSerial = e->pressSerial;
                }
            }
        return best;
    }

    /// True when a key of the port other than (channel, key) is held for `g` by its key.
    bool hasOtherHeldNote(std::int16_t port, std::uint64_t g, std::int16_t channel,
                          std::int16_t key) const noexcept
    {
        const auto* table = keyTable(port);
        if (!table)
            return false;
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < numKeys; ++k)
            {
                if (c == channel && k == key)
                    continue;
                if (const auto* e = table->find(c, k, g); e && !e->heldBySustain)
                    return true;
            }
        return false;
    }

    /// Every playing voice enters its release (release velocity 0) and its slot loses its gate,
    /// so a later note-off for its key does not release it again: MIDI's "all notes off".
    void releaseAllVoices() noexcept
    {
        for (auto& s : usedSlots())
            if (s.voice)
            {
                responder.gateOffVoice(s.voice, 0.f);
                s.gated = false;
            }
    }

    /// Every playing voice fades out at once: MIDI's "all sound off".
    void fadeOutAllVoices() noexcept
    {
        for (auto& s : usedSlots())
            if (s.voice)
                responder.fadeOutVoice(s.voice);
    }

    // ---- MIDI 1.0 and MPE -----------------------------------------------------------------------

    /// One MIDI 1.0 channel message (status, two data bytes). Note on and off and program change
    /// are the synth's; stray data bytes and system messages are ignored.
    void handleMIDI1Message(std::int16_t port, std::uint8_t status, std::uint8_t data1,
                            std::uint8_t data2) noexcept
    {
        const auto messageClass = static_cast<std::uint8_t>(status - 128) / 16;
        if (messageClass > 6)
            return;
        const auto channel = static_cast<std::int16_t>(status & 15);
        const auto d1 = static_cast<std::int16_t>(data1 & 0x7F);
        const auto d2 = static_cast<std::int16_t>(data2 & 0x7F);
        switch (messageClass)
        {
        case 2: // polyphonic key pressure
            for (auto& s : usedSlots())
                if (s.voice && slotMatches(s, port, channel, d1))
                    responder.setVoicePolyPressure(s.voice, static_cast<std::int8_t>(d2));
            break;
        case 3:
            handleController(port, channel, d1, d2);
            break;
        case 5:
            handleChannelPressure(port, channel, d1);
            break;
        case 6:
            handlePitchBend(port, channel, static_cast<std::int16_t>(d2 * 128 + d1));
            break;
        default: // note on/off and program change belong to the synth
            break;
        }
    }

    void handleChannelPressure(std::int16_t port, std::int16_t channel, std::int16_t value) noexcept
    {
        if (midiMode == 1 && channel != mpeMasterChannel)
        {
            for (auto& s : usedSlots())
                if (s.voice && s.gated && s.port == port && s.channel == channel)
                    responder.setVoiceMemberPressure(s.voice, static_cast<std::int8_t>(value));
        }
        else if (midiMode == 0 || midiMode == 1)
            monoResponder.applyChannelPressure(channel, value);
    }

    /// A 14-bit bend (0..16383): channel-wide in plain mode and on the MPE master channel (which
    /// reaches every part), per voice on MPE member channels.
    void handlePitchBend(std::int16_t port, std::int16_t channel, std::int16_t value) noexcept
    {
        if (midiMode == 1)
        {
            if (channel == mpeMasterChannel)
                monoResponder.applyChannelPitchBend(std::int16_t{-1}, value);
            else
                applyPerVoicePitchBend(port, channel, value);
        }
        else if (midiMode == 0)
        {
            if (channel >= 0 && channel < numChannels)
                storedPitchBend[static_cast<std::size_t>(channel)] =
                    static_cast<std::int16_t>(value - 8192);
            monoResponder.applyChannelPitchBend(channel, value);
        }
    }

    void applyPerVoicePitchBend(std::int16_t port, std::int16_t channel,
                                std::int16_t value) noexcept
    {
        for (auto& s : usedSlots())
            if (s.voice && s.gated && fieldMatches(port, s.port) &&
                fieldMatches(channel, s.channel))
                responder.setVoiceMemberPitchBend(s.voice, value);
    }

    /// A host note expression for the voices that answer its address (see
    /// NoteExpressionRouting.h).
    void routeNoteExpression(std::int16_t port, std::int16_t channel, std::int16_t key,
                             std::int32_t noteId, std::int32_t expressionId, double value) noexcept
    {
        nxa::voicemanager::routeNoteExpression(
            voiceSlots, NoteExpressionAddress{port, channel, key, noteId},
            [&](voice_t* v) { responder.setVoiceNoteExpression(v, expressionId, value); });
    }

    // ---- State ----------------------------------------------------------------------------------

    /// 0 plain MIDI 1.0, 1 MPE (other values: channel-wide pressure and bend are dropped).
    std::int32_t midiMode{0};
    /// In MPE mode, messages on this channel are channel-wide; others address single voices.
    std::int8_t mpeMasterChannel{0};
    Responder& responder;
    MonoResponder& monoResponder;
    /// Key-down table per channel and key, whatever the port; read by momentary keyswitches.
    std::array<std::array<bool, numKeys>, numChannels> heldKeys{};
    std::int64_t voiceCounter{1};
    std::int64_t transactionCounter{1};
    std::array<VoiceSlot, maxVoiceCount> voiceSlots{};
    /// Each slot's voice again, packed: a slot is over a kilobyte (its note-id list), so the
    /// searches for a free slot and for an ending voice read these 4 KB instead of every slot.
    std::array<voice_t*, maxVoiceCount> slotVoices{};
    /// One past the last slot that holds a voice: every slot from it on is empty, so the walks
    /// over the slots stop there and read the few lines in use, not all 4 KB of `slotVoices`.
    std::size_t slotsEnd{0};
    /// Occupied slots (voices in use).
    std::int32_t totalVoiceCount{0};
    /// The last value of each MIDI 1.0 controller per channel; re-sent before each note-on.
    std::array<std::array<std::int16_t, numKeys>, numChannels> storedControllers{};
    std::array<std::uint8_t, numChannels> sustainFlags{};
    /// The last bend of each channel minus 8192 (plain mode); re-sent before each note-on.
    std::array<std::int16_t, numChannels> storedPitchBend{};

  private:
    struct HandOver
    {
        VoiceInitInfo info{};
        bool present{false};
    };
    struct PortKeyTable
    {
        std::int32_t port{0};
        KeyStateTable::Owner table;
    };

    /// The slots that hold a voice, in slot order, found through the packed `slotVoices` (a
    /// slot is over a kilobyte, so walking every slot to find the few in use reads half a
    /// megabyte). Whether a slot holds a voice is read as the walk reaches it, as a loop over
    /// every slot testing `voice` would.
    class UsedSlots
    {
      public:
        class Iterator
        {
          public:
            Iterator(VoiceManager& m, std::size_t i) noexcept : m(m), i(skip(m, i)) {}
            VoiceSlot& operator*() const noexcept { return m.voiceSlots[i]; }
            Iterator& operator++() noexcept
            {
                i = skip(m, i + 1);
                return *this;
            }
            bool operator!=(const Iterator& o) const noexcept { return i != o.i; }

          private:
            // Past `slotsEnd` (read as the walk goes, since a walk may end or start voices)
            // every slot is empty: the walk is over.
            static std::size_t skip(const VoiceManager& m, std::size_t i) noexcept
            {
                while (i < m.slotsEnd && !m.slotVoices[i])
                    ++i;
                return i < m.slotsEnd ? i : maxVoiceCount;
            }
            VoiceManager& m;
            std::size_t i;
        };
        UsedSlots(VoiceManager& m, std::size_t first) noexcept : m(m), first(first) {}
        Iterator begin() const noexcept { return {m, first}; }
        Iterator end() const noexcept { return {m, maxVoiceCount}; }

      private:
        VoiceManager& m;
        std::size_t first;
    };
    UsedSlots usedSlots() noexcept { return UsedSlots(*this, 0); }
    /// An empty walk, for the note-on's re-use pass when no group re-uses voices.
    UsedSlots noSlots() noexcept { return UsedSlots(*this, maxVoiceCount); }

    static bool fieldMatches(std::int32_t event, std::int32_t held) noexcept
    {
        return event == -1 || held == -1 || event == held;
    }
    static bool slotMatches(const VoiceSlot& s, std::int16_t port, std::int16_t channel,
                            std::int16_t key) noexcept
    {
        return fieldMatches(port, s.port) && fieldMatches(channel, s.channel) &&
               fieldMatches(key, s.key);
    }
    static bool validChannelKey(std::int16_t channel, std::int16_t key) noexcept
    {
        return channel >= 0 && channel < numChannels && key >= 0 && key < numKeys;
    }
    static std::size_t clampCount(std::int32_t n) noexcept
    {
        return static_cast<std::size_t>(
            std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(maxVoiceCount)));
    }

    /// A group's record; an id that was never registered reads as a poly group with the default
    /// limit and no parent, and is never created here (this runs on the audio thread).
    const PolyphonyGroupInfo& groupInfo(std::uint64_t id) const noexcept
    {
        static constexpr PolyphonyGroupInfo unregistered{};
        const auto* g = polyphonyGroupInfo(id);
        return g ? *g : unregistered;
    }

    /// Calls `f(info)` for `id` and each registered ancestor, at most groups + 1 steps.
    template <typename F> void forEachInChain(std::uint64_t id, F&& f) noexcept
    {
        const auto maxSteps = polyphonyGroups.size() + 1;
        auto current = id;
        for (std::size_t steps = 0; current != noGroup && steps <= maxSteps; ++steps)
        {
            auto it = polyphonyGroups.find(current);
            if (it == polyphonyGroups.end())
                return;
            f(it->second);
            current = static_cast<std::uint64_t>(it->second.parent);
        }
    }

    /// Whether `target` lies on the chain of `id` (the group itself included).
    bool chainContains(std::uint64_t id, std::uint64_t target) const noexcept
    {
        const auto maxSteps = polyphonyGroups.size() + 1;
        auto current = id;
        for (std::size_t steps = 0; current != noGroup && steps <= maxSteps; ++steps)
        {
            if (current == target)
                return true;
            auto it = polyphonyGroups.find(current);
            if (it == polyphonyGroups.end())
                return false;
            current = static_cast<std::uint64_t>(it->second.parent);
        }
        return false;
    }

    bool isParentOfAnyGroup(std::uint64_t id) const noexcept
    {
        for (const auto& [gid, info] : polyphonyGroups)
            if (info.parent != -1 && static_cast<std::uint64_t>(info.parent) == id)
                return true;
        return false;
    }

    void recountGroups() noexcept
    {
        for (auto& [gid, info] : polyphonyGroups)
            info.used = 0;
        for (const auto& s : usedSlots())
            if (s.voice && s.group != noGroup)
                forEachInChain(s.group, [](PolyphonyGroupInfo& g) { ++g.used; });
    }

    KeyStateTable* keyTable(std::int32_t port) noexcept
    {
        for (std::size_t i = 0; i < portTableCount; ++i)
            if (portTables[i].port == port)
                return portTables[i].table.get();
        return nullptr;
    }
    const KeyStateTable* keyTable(std::int32_t port) const noexcept
    {
        for (std::size_t i = 0; i < portTableCount; ++i)
            if (portTables[i].port == port)
                return portTables[i].table.get();
        return nullptr;
    }
    /// The table of an event's port; a port first seen here takes a spare table built at
    /// construction. With no spare left (or every port entry used) the port keeps no key records.
    KeyStateTable* keyTableForEvent(std::int32_t port) noexcept
    {
        if (auto* t = keyTable(port))
            return t;
        if (portTableCount == maxNotePorts)
            return nullptr;
        for (auto& spare : spareTables)
        {
            if (!spare)
                continue;
            auto& entry = portTables[portTableCount++];
            entry.port = port;
            entry.table = std::move(spare);
            return entry.table.get();
        }
        return nullptr;
    }

    /// Fades the slot's voice out and marks the slot unless the voice ended on the spot.
    void terminateSlot(VoiceSlot& s) noexcept
    {
        auto* v = s.voice;
        responder.fadeOutVoice(v);
        if (s.voice == v)
            s.terminating = true;
    }

    /// Terminates the voice of slot `c` (already marked) and every other unmarked voice started by
    /// the same note-on. Returns how many others it ended.
    std::int32_t terminateWithItsNoteOn(int c) noexcept
    {
        auto& chosen = voiceSlots[static_cast<std::size_t>(c)];
        const auto transaction = chosen.transaction;
        responder.fadeOutVoice(chosen.voice);
        std::int32_t others{0};
        for (std::size_t j = 0; j < slotsEnd; ++j)
        {
            if (!slotVoices[j])
                continue;
            auto& s = voiceSlots[j];
            if (static_cast<int>(j) == c || !s.voice || s.terminating ||
                s.transaction != transaction)
                continue;
            terminateSlot(s);
            ++others;
        }
        return others;
    }

    /// The voice to steal for `target` (and its descendants; any group with `anyGroup`): a
    /// released voice before a held one, by `order`; marked terminating. -1 when there is none.
    int findStealCandidate(std::uint64_t target, std::int32_t order, bool anyGroup) noexcept
    {
        if (order < 0 || order > 2)
            return -1;
        int released{-1};
        int held{-1};
        const auto better = [&](const VoiceSlot& a, int best)
        {
            if (best < 0)
                return true;
            const auto& b = voiceSlots[static_cast<std::size_t>(best)];
            return order == 0 ? a.age < b.age : order == 1 ? a.key > b.key : a.key < b.key;
        };
        for (std::size_t i = 0; i < slotsEnd; ++i)
        {
            if (!slotVoices[i])
                continue;
            const auto& s = voiceSlots[i];
            if (!s.voice || s.terminating)
                continue;
            if (!anyGroup && !chainContains(s.group, target))
                continue;
            auto& best = (s.gated || s.sustained) ? held : released;
            if (better(s, best))
                best = static_cast<int>(i);
        }
        const int chosen = released >= 0 ? released : held;
        if (chosen >= 0)
            voiceSlots[static_cast<std::size_t>(chosen)].terminating = true;
        return chosen;
    }

    /// Before one new voice of poly group `g` (`newVoices` of them in this note): steals while the
    /// group's chain or the whole manager lacks room.
    void makeRoomFor(std::uint64_t g, std::int32_t newVoices) noexcept
    {
        // Voices already marked terminating only add room, so when the room without them is
        // enough there is nothing to do and the slots need not be counted.
        if (newVoices <= roomWithoutTerminating(g))
            return;
        std::int32_t t{0};
        for (const auto& s : usedSlots())
            if (s.voice && s.terminating && s.group == g)
                ++t;
        const std::int32_t globalRoom =
            static_cast<std::int32_t>(maxVoiceCount) - totalVoiceCount + t;
        std::int32_t leastRoom{globalRoom};
        std::uint64_t limiting{g};
        bool anyAtLimit{false};
        std::uint64_t current{g};
        const auto maxSteps = polyphonyGroups.size() + 1;
        for (std::size_t steps = 0; current != noGroup && steps <= maxSteps; ++steps)
        {
            const auto* h = polyphonyGroupInfo(current);
            if (!h)
                break;
            const auto room = h->limit - h->used + t;
            if (!anyAtLimit && room < 1)
            {
                anyAtLimit = true;
                limiting = current;
            }
            leastRoom = std::min(leastRoom, std::max<std::int32_t>(0, room));
            current = static_cast<std::uint64_t>(h->parent);
        }
        auto toStop = newVoices - leastRoom;
        const auto order = groupInfo(g).stealOrder;
        const bool anyGroup = !anyAtLimit && globalRoom < 1;
        while (toStop > 0)
        {
            const auto c = findStealCandidate(limiting, order, anyGroup);
            if (c < 0)
                break;
            toStop -= 1 + terminateWithItsNoteOn(c);
        }
    }

    /// The least room along g's chain and in the whole manager, not counting terminating voices.
    std::int32_t roomWithoutTerminating(std::uint64_t g) const noexcept
    {
        auto least = static_cast<std::int32_t>(maxVoiceCount) - totalVoiceCount;
        std::uint64_t current{g};
        const auto maxSteps = polyphonyGroups.size() + 1;
        for (std::size_t steps = 0; current != noGroup && steps <= maxSteps; ++steps)
        {
            const auto* h = polyphonyGroupInfo(current);
            if (!h)
                break;
            least = std::min(least, std::max<std::int32_t>(0, h->limit - h->used));
            current = static_cast<std::uint64_t>(h->parent);
        }
        return least;
    }

    /// Note-on step for mono group `m`: hand over from (or defer to) its sounding voices.
    void applyMonoNoteOn(std::uint64_t m, std::size_t count, std::int16_t port,
                         std::int16_t channel, std::int16_t key, std::int32_t noteId) noexcept
    {
        const auto& info = groupInfo(m);
        const auto priority = info.monoPriority;
        if (!(info.monoFeatures & legato))
        {
            bool allowed{true};
            for (const auto& s : usedSlots())
            {
                if (!s.voice || s.terminating || s.group != m)
                    continue;
                if (s.gated)
                    allowed = priority == 2 ? key <= s.key : priority == 1 ? key >= s.key : true;
                break;
            }
            if (!allowed)
            {
                for (std::size_t i = 0; i < count; ++i)
                    if (zoneGroups[i] == m)
                        instructions[i].skip = 1;
                return;
            }
            std::size_t cursor{0};
            bool anyHandedOver{false};
            VoiceInitInfo last{};
            for (auto& s : usedSlots())
            {
                if (!s.voice || s.terminating || s.group != m)
                    continue;
                responder.fillVoiceStartRecord(last, s.voice);
                anyHandedOver = true;
                while (cursor < count &&
                       (zoneGroups[cursor] != m || instructions[cursor].hasPrevious))
                    ++cursor;
                if (cursor < count)
                {
                    instructions[cursor].hasPrevious = true;
                    instructions[cursor].previous = last;
                    ++cursor;
                }
                terminateSlot(s);
            }
            if (anyHandedOver)
                for (std::size_t i = 0; i < count; ++i)
                    if (zoneGroups[i] == m && !instructions[i].hasPrevious)
                    {
                        instructions[i].hasPrevious = true;
                        instructions[i].previous = last;
                    }
            return;
        }

        bool anyMet{false};
        for (auto& s : usedSlots())
        {
            if (!s.voice || s.terminating || s.group != m)
                continue;
            anyMet = true;
            if (s.gated && ((priority == 2 && key > s.key) || (priority == 1 && key < s.key)))
                continue;
            if (s.gated)
                responder.setVoiceKeyPitch(s.voice, port, channel, key);
            else
                responder.restartVoiceOnKey(s.voice, port, channel, key);
            s.appendNoteId(noteId);
            s.noteId = noteId;
            s.port = port;
            s.channel = channel;
            s.key = key;
            s.gated = true;
            // Held by its new key now, so a later pedal release must not end it.
            s.sustained = false;
        }
        if (anyMet)
            for (std::size_t i = 0; i < count; ++i)
                if (zoneGroups[i] == m)
                    instructions[i].skip = 1;
    }

    void resendChannelState(std::int16_t channel) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        if (storedPitchBend[c] != 0)
            monoResponder.applyChannelPitchBend(
                channel, static_cast<std::int16_t>(storedPitchBend[c] + 8192));
        for (std::int16_t cc = 0; cc < numKeys; ++cc)
            if (storedControllers[c][static_cast<std::size_t>(cc)] !=
                restingControllerValue(static_cast<std::size_t>(cc)))
                monoResponder.applyChannelController(
                    channel, cc, storedControllers[c][static_cast<std::size_t>(cc)]);
    }

    void handleController(std::int16_t port, std::int16_t channel, std::int16_t controller,
                          std::int16_t value) noexcept
    {
        switch (controller)
        {
        case 123: // all notes off
            releaseAllVoices();
            return;
        case 120: // all sound off
            fadeOutAllVoices();
            return;
        case 64:
            handleSustainPedal(port, channel, value);
            return;
        default:
            break;
        }
        if (controller == 74 && midiMode == 1 && channel != mpeMasterChannel)
        {
            for (auto& s : usedSlots())
                if (s.voice && s.gated && s.port == port && s.channel == channel)
                    responder.setVoiceMemberTimbre(s.voice, static_cast<std::int8_t>(value));
            return;
        }
        storedControllers[static_cast<std::size_t>(channel)][static_cast<std::size_t>(controller)] =
            value;
        monoResponder.applyChannelController(channel, controller, value);
    }

    void recordHandOver(VoiceSlot& s) noexcept
    {
        auto& h = handOver.findOrInsert(s.group);
        responder.fillVoiceStartRecord(h.info, s.voice);
        h.present = true;
    }
    void handOverAndStop(VoiceSlot& s) noexcept
    {
        recordHandOver(s);
        terminateSlot(s);
        s.gated = false;
    }

    /// Books a voice the responder started; one that finds no free slot could never be released,
    /// so it is faded out at once.
    void bookStartedVoice(voice_t* v, std::int16_t port, std::int16_t channel, std::int16_t key,
                          std::int32_t noteId, std::uint64_t group) noexcept
    {
        if (registerVoice(v, port, channel, key, noteId, group) < 0)
            responder.fadeOutVoice(v);
    }

    std::unordered_map<std::uint64_t, PolyphonyGroupInfo> polyphonyGroups;
    /// Registered groups of repeated-key mode 1.
    std::int32_t reuseGroupCount{0};
    /// Every slot below this index is occupied.
    std::size_t firstFreeSlotHint{0};
    std::array<PortKeyTable, maxNotePorts> portTables{};
    std::size_t portTableCount{0};
    std::array<KeyStateTable::Owner, spareKeyTables> spareTables;

    // Note-on scratch, emptied at each use.
    InlineHashMap<std::int32_t, 1024> newVoicesPerGroup;
    InlineHashMap<NoValue, 1024> monoGroups;
    InlineHashMap<std::int32_t, 1024> retriggeredGroups;
    std::array<std::uint64_t, maxVoiceCount> zoneGroups{};
    std::array<voice_t*, maxVoiceCount> startedVoices{};
    std::array<VoiceInitInstruction, maxVoiceCount> instructions{};
    // Note-off and pedal scratch.
    InlineHashMap<HandOver, 1024> handOver;
    InlineHashMap<NoValue, 1024> pedalReleaseGroups;
};
} // namespace nxa::voicemanager
