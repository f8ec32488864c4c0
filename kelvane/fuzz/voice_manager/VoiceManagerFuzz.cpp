// Fuzz target: any stream of note, MIDI, pedal, group-configuration and voice-end events keeps
// the voice manager's book consistent and never hands the synth a voice that already ended.
//
// Input: records of 6 bytes (operation, port, channel, key, value, extra); a short tail is
// ignored. Channels and keys are taken as signed bytes, so out-of-range values reach the manager.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "nxa/voicemanager/VoiceManager.h"

namespace
{
// A slot of the responder's pool. `live` is set when startVoicesForZones hands the slot out and
// cleared just before its end is reported; `endPending` marks a live voice whose end is still to
// be reported.
struct FuzzVoice
{
    bool live{false};
    bool endPending{false};
    std::int16_t key{0};
};
struct FuzzConfig
{
    using voice_t = FuzzVoice;
    static constexpr std::size_t maxVoiceCount{512};
};

// Aborts in every build, where an assert would vanish under NDEBUG.
void require(bool ok)
{
    if (!ok)
        std::abort();
}

// Plays the synth's side of the voice manager: hands out voices from a fixed pool, checks that
// each voice passed back is still live, and reports ends either at once or later.
struct FuzzResponder
{
    // The manager's slots hold pointers into this array, so its elements must stay in place while
    // voices are booked.
    std::array<FuzzVoice, 600> pool{};
    std::function<void(FuzzVoice*)> ended;
    std::array<std::uint64_t, 8> zoneGroups{};
    int zonesPerNote{1};
    bool endAtOnce{false};
    bool open{false};

    void setVoiceEndCallback(std::function<void(FuzzVoice*)> cb) { ended = std::move(cb); }
    void use(FuzzVoice* v) const { require(v && v->live); }
    void finish(FuzzVoice* v)
    {
        if (endAtOnce)
        {
            // Cleared before the callback, so use() fails if the manager touches the voice again
            // before the slot is reused. With `endAtOnce` the callback runs inside the manager's
            // own call.
            v->live = false;
            ended(v);
        }
        else
            v->endPending = true;
    }
    // Reports at most `upTo` ends, in pool order rather than the order in which they were asked
    // for.
    void endPendingVoices(std::size_t upTo)
    {
        for (std::size_t i = 0; i < pool.size() && upTo > 0; ++i)
            if (pool[i].live && pool[i].endPending)
            {
                pool[i].live = false;
                ended(&pool[i]);
                --upTo;
            }
    }
    std::int32_t openNoteZoneSearch(std::uint64_t* groups, std::int16_t, std::int16_t,
                                    std::int16_t key, std::int32_t, float)
    {
        require(!open);
        open = true;
        // Consecutive zones take consecutive entries, wrapping after eight: key 60 with three
        // zones reads entries 4, 5 and 6. The mask also keeps negative keys in range; key -1 reads
        // entry 7.
        for (int i = 0; i < zonesPerNote; ++i)
            groups[i] = zoneGroups[static_cast<std::size_t>(key + i) & 7];
        return zonesPerNote;
    }
    std::int32_t startVoicesForZones(std::int32_t count,
                                     const nxa::voicemanager::VoiceInitInstruction* in,
                                     FuzzVoice** out, std::int16_t, std::int16_t, std::int16_t key,
                                     std::int32_t, float)
    {
        require(open && count >= 0 && count <= 512);
        std::int32_t started = 0;
        for (std::int32_t i = 0; i < count; ++i)
        {
            if (in[i].skip)
                continue;
            // Takes the first free slot. If there is none, out[i] stays untouched and the zone is
            // left out of the returned count.
            for (auto& v : pool)
                if (!v.live)
                {
                    v = {true, false, key};
                    out[i] = &v;
                    ++started;
                    break;
                }
        }
        return started;
    }
    void closeNoteZoneSearch(std::int16_t, std::int16_t, std::int16_t, std::int32_t, float)
    {
        require(open);
        open = false;
    }
    // Only odd keys, negative ones included, finish on gate-off; even keys sound on, so the
    // manager also meets voices that outlast their note-off.
    void gateOffVoice(FuzzVoice* v, float)
    {
        use(v);
        if (v->key % 2)
            finish(v);
    }
    void fadeOutVoice(FuzzVoice* v)
    {
        use(v);
        finish(v);
    }
    void fillVoiceStartRecord(nxa::voicemanager::VoiceInitInfo& out, FuzzVoice* v)
    {
        use(v);
        out = {static_cast<std::uint8_t>(v->key & 127), static_cast<float>(v->key), true};
    }
    void setVoiceKeyPitch(FuzzVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        use(v);
        v->key = key;
    }
    void restartVoiceOnKey(FuzzVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        use(v);
        v->key = key;
        // Withdraws an end not yet reported, so endPendingVoices passes over the restarted voice.
        v->endPending = false;
    }
    void setVoicePolyPressure(FuzzVoice* v, std::int8_t) { use(v); }
    void setVoiceMemberPressure(FuzzVoice* v, std::int8_t) { use(v); }
    void setVoiceMemberTimbre(FuzzVoice* v, std::int8_t) { use(v); }
    void setVoiceMemberPitchBend(FuzzVoice* v, std::int16_t value)
    {
        use(v);
        require(value >= 0 && value < 16384);
    }
    void setVoiceNoteExpression(FuzzVoice* v, std::int32_t, double) { use(v); }
};
struct FuzzMono
{
    void applyChannelPitchBend(std::int16_t channel, std::int16_t value)
    {
        // Pitch bend may come with channel -1; the controller and pressure calls below must name a
        // channel from 0 to 15.
        require(channel >= -1 && channel < 16 && value >= 0 && value < 16384);
    }
    void applyChannelController(std::int16_t channel, std::int16_t cc, std::int16_t value)
    {
        require(channel >= 0 && channel < 16 && cc >= 0 && cc < 128 && value >= 0 && value < 128);
    }
    void applyChannelPressure(std::int16_t channel, std::int16_t value)
    {
        require(channel >= 0 && channel < 16 && value >= 0 && value < 128);
    }
};
using FuzzManager = nxa::voicemanager::VoiceManager<FuzzConfig, FuzzResponder, FuzzMono>;

// Every occupied slot must hold a live voice, and their number must match the manager's total.
// Voices with a pending end still count, as the manager has not been told of it.
void checkBook(const FuzzManager& vm, const FuzzResponder& r)
{
    std::int32_t booked = 0;
    for (const auto& s : vm.voiceSlots)
        if (s.voice)
        {
            require(s.voice->live);
            ++booked;
        }
    require(booked == vm.totalVoiceCount);
    (void)r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built anew for each input, so no state carries over. The responder and `mono` are declared
    // before the manager, which is given references to them, and so are destroyed after it.
    auto responder = std::make_unique<FuzzResponder>();
    FuzzMono mono;
    auto vm = std::make_unique<FuzzManager>(*responder, mono);
    constexpr std::uint64_t ids[8] = {0, 11, 12, 13, 14, 15, 16, 17};
    for (std::size_t i = 0; i < 8; ++i)
        responder->zoneGroups[i] = ids[i];

    for (std::size_t at = 0; at + 6 <= size; at += 6)
    {
        const auto* e = data + at;
        const auto port = static_cast<std::int16_t>(e[1] % 4);
        // The remainder keeps the sign, giving -19 to 19: byte 0xFF becomes -1 and byte 200 (-56)
        // becomes -16.
        const auto channel = static_cast<std::int16_t>(static_cast<std::int8_t>(e[2]) % 20);
        const auto key = static_cast<std::int16_t>(static_cast<std::int8_t>(e[3]));
        const auto noteId = static_cast<std::int32_t>(e[5] % 5) - 1;
        const auto g = ids[e[4] & 7];
        switch (e[0] % 12)
        {
        case 0:
        case 1:
            // Normally 1 to 4 zones; a high nibble of 0xF adds 500. Byte 0xF2 gives 1 + 2 + 500 =
            // 503, and the largest result, 504, stays within the 512 that startVoicesForZones
            // accepts.
            responder->zonesPerNote = 1 + (e[5] % 4) + ((e[5] & 0xF0) == 0xF0 ? 500 : 0);
            vm->handleNoteOn(port, channel, key, noteId, static_cast<float>(e[4]) / 255.f);
            break;
        case 2:
        case 3:
            vm->handleNoteOff(port, channel, key, noteId, 0.5f);
            break;
        case 4:
            vm->handleMIDI1Message(port, e[2], e[3], e[4]);
            break;
        case 5:
            vm->handleSustainPedal(port, channel, static_cast<std::int16_t>(e[4] & 127));
            break;
        case 6:
            // The parent may be the group itself, or close a ring over several records.
            vm->setPolyphonyGroupParent(g,
                                        e[5] & 1 ? -1 : static_cast<std::int64_t>(ids[e[3] & 7]));
            break;
        case 7:
            vm->setPolyphonyGroupPlayMode(g, e[5] & 1, static_cast<std::int64_t>(e[3] % 32));
            vm->ensurePolyphonyGroup(g).monoPriority = e[2] % 3;
            vm->setPolyphonyGroupRepeatedKeyMode(g, e[2] % 3 == 2 ? 2 : 0);
            break;
        case 8:
        {
            auto& info = vm->ensurePolyphonyGroup(g);
            info.limit = 1 + e[3] % 16;
            info.stealOrder = e[5] % 3;
            // A lowered limit is enforced at once: with 9 voices used and e[3] = 19, the limit
            // becomes 4 and 5 voices are to end.
            if (info.used > info.limit)
                vm->endVoicesInGroup(g, info.used - info.limit);
            break;
        }
        case 9:
            responder->endPendingVoices(e[4]);
            break;
        case 10:
            vm->midiMode = e[4] & 1;
            // Affects later finishes only; voices already pending wait for operation 9 or another
            // finish.
            responder->endAtOnce = e[5] & 1;
            break;
        default:
            vm->routeNoteExpression(port, channel, key, noteId, e[4] % 8, 0.5);
            break;
        }
        // Checked after every record, so a failure points to the event that caused it; a note-on
        // must also close the search it opened.
        require(!responder->open);
        checkBook(*vm, *responder);
    }
    return 0;
}
