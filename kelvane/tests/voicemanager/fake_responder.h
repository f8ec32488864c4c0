// A recording stand-in for the synth behind the voice manager: fake voices, a zone search that
// a test scripts, and a log of every responder call in a compact text form.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nxa/voicemanager/VoiceManager.h"

namespace vmtest
{
// The code here never removes a voice: ending one only sets `ended`. Its id therefore stays equal
// to its index in `FakeResponder::voices`.
struct FakeVoice
{
    int id{0};
    std::int16_t port{0}, channel{0}, key{0};
    bool gated{true};
    bool fading{false};
    bool ended{false};
};

struct Config
{
    using voice_t = FakeVoice;
    // The limit of 512 is written out again in `startVoicesForZones`; change both together.
    static constexpr std::size_t maxVoiceCount{512};
};

// Both responders write to one log, so the order between voice calls and channel calls is kept
// too.
struct Log
{
    std::vector<std::string> calls;
    void add(std::string s) { calls.push_back(std::move(s)); }
};

inline std::string vname(const FakeVoice* v)
{
    return "v" + std::to_string(v->id);
}

struct FakeResponder
{
    // Held by reference, so the log must outlive the responder.
    Log& log;
    explicit FakeResponder(Log& l) : log(l) {}

    /// The polyphony groups of the zones a note starts, in match order.
    std::function<std::vector<std::uint64_t>(std::int16_t port, std::int16_t channel,
                                             std::int16_t key)>
        zones = [](std::int16_t, std::int16_t, std::int16_t)
    { return std::vector<std::uint64_t>{0}; };
    /// When false, no zone gets a voice (every start fails).
    bool voicesAvailable{true};
    /// When true, a start with 512 live voices first ends a fading one, as the engine's voice
    /// allocation does.
    bool reuseFadingVoices{true};
    // True between `openNoteZoneSearch` and `closeNoteZoneSearch`.
    bool inTransaction{false};
    std::int32_t matched{0};
    // A deque, because `emplace_back` leaves pointers to earlier elements valid, and those
    // pointers are handed out through `out`. A vector would break them when it grows.
    std::deque<FakeVoice> voices;
    // Empty until `setVoiceEndCallback` is called; `endVoice` before that throws
    // `std::bad_function_call`.
    std::function<void(FakeVoice*)> voiceEnded;

    void setVoiceEndCallback(std::function<void(FakeVoice*)> cb) { voiceEnded = std::move(cb); }

    /// The synth reports the end of a voice.
    void endVoice(FakeVoice* v)
    {
        // Set before the callback, so `liveVoices` no longer counts the voice while the callback
        // runs.
        v->ended = true;
        voiceEnded(v);
    }
    // `at` throws for an id that was not started, including a negative one, which converts to a
    // huge index.
    FakeVoice* voice(int id) { return &voices.at(static_cast<std::size_t>(id)); }
    int liveVoices() const
    {
        // Released and fading voices still count; only `endVoice` takes one out.
        int n = 0;
        for (const auto& v : voices)
            n += v.ended ? 0 : 1;
        return n;
    }

    std::int32_t openNoteZoneSearch(std::uint64_t* groups, std::int16_t port, std::int16_t channel,
                                    std::int16_t key, std::int32_t, float)
    {
        log.add("begin " + std::to_string(key));
        const auto z = zones(port, channel, key);
        // The caller's array needs room for as many groups as `zones` returns.
        for (std::size_t i = 0; i < z.size(); ++i)
            groups[i] = z[i];
        inTransaction = true;
        matched = static_cast<std::int32_t>(z.size());
        return matched;
    }
    // Writes `out[i]` only for a zone that gets a voice, and leaves the other entries as the
    // caller set them. With three zones and the middle one skipped, `out[0]` and `out[2]` are
    // filled and 2 is returned.
    std::int32_t startVoicesForZones(std::int32_t count,
                                     const nxa::voicemanager::VoiceInitInstruction* in,
                                     FakeVoice** out, std::int16_t port, std::int16_t channel,
                                     std::int16_t key, std::int32_t, float)
    {
        std::int32_t started = 0;
        for (std::int32_t i = 0; i < count; ++i)
        {
            if (in[i].skip)
            {
                log.add("skip z" + std::to_string(i));
                continue;
            }
            // A failed start leaves no line in the log; a skipped zone still logs its "skip".
            if (!voicesAvailable)
                continue;
            // Ends at most one voice per start, the earliest started that is fading. The end
            // callback thus runs inside this call, before the new voice exists. If none is fading,
            // the start goes ahead and the live count passes 512.
            if (reuseFadingVoices && liveVoices() >= 512)
                for (auto& v : voices)
                    if (!v.ended && v.fading)
                    {
                        endVoice(&v);
                        break;
                    }
            auto& v = voices.emplace_back();
            // The new voice is already in the deque, so the first one gets id 0.
            v.id = static_cast<int>(voices.size()) - 1;
            v.port = port;
            v.channel = channel;
            v.key = key;
            out[i] = &v;
            ++started;
            // A start that takes over from an earlier key reads like "start v3 k62 from 60".
            auto line = "start " + vname(&v) + " k" + std::to_string(key);
            if (in[i].hasPrevious)
                line += " from " + std::to_string(in[i].previous.key);
            log.add(line);
        }
        return started;
    }
    void closeNoteZoneSearch(std::int16_t, std::int16_t, std::int16_t, std::int32_t, float)
    {
        inTransaction = false;
        log.add("end");
    }
    void gateOffVoice(FakeVoice* v, float)
    {
        // The voice stays live after its release until `endVoice` is called for it.
        v->gated = false;
        log.add("release " + vname(v));
    }
    void fadeOutVoice(FakeVoice* v)
    {
        // Only marks the voice, which makes it a candidate for reuse in `startVoicesForZones`.
        v->fading = true;
        log.add("fade " + vname(v));
    }
    void fillVoiceStartRecord(nxa::voicemanager::VoiceInitInfo& out, FakeVoice* v)
    {
        log.add("info " + vname(v));
        // Reports the key as it is now: a voice started on 60 and moved to 64 gives 64 and 64.0.
        out = {static_cast<std::uint8_t>(v->key), static_cast<float>(v->key), v->gated};
    }
    void setVoiceKeyPitch(FakeVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        // The gate is left alone, so a released voice stays released when it moves;
        // `restartVoiceOnKey` opens it again.
        v->key = key;
        log.add("move " + vname(v) + " k" + std::to_string(key));
    }
    void restartVoiceOnKey(FakeVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        v->key = key;
        v->gated = true;
        log.add("retrig " + vname(v) + " k" + std::to_string(key));
    }
    void retriggerVoiceForRepeatedKey(FakeVoice* v, std::int16_t, std::int16_t, std::int16_t,
                                      std::int32_t)
    {
        log.add("reuse " + vname(v));
    }
    void setVoicePolyPressure(FakeVoice* v, std::int8_t value)
    {
        log.add("polypress " + vname(v) + " " + std::to_string(value));
    }
    void setVoiceMemberPressure(FakeVoice* v, std::int8_t value)
    {
        log.add("vpress " + vname(v) + " " + std::to_string(value));
    }
    void setVoiceMemberTimbre(FakeVoice* v, std::int8_t value)
    {
        log.add("timbre " + vname(v) + " " + std::to_string(value));
    }
    void setVoiceMemberPitchBend(FakeVoice* v, std::int16_t value)
    {
        log.add("vbend " + vname(v) + " " + std::to_string(value));
    }
    void setVoiceNoteExpression(FakeVoice* v, std::int32_t id, double value)
    {
        // Logged in hundredths, cut toward zero: 0.5 gives "50", but 0.29 gives "28", since its
        // product falls just under 29.
        log.add("expr " + vname(v) + " " + std::to_string(id) + " " +
                std::to_string(static_cast<int>(value * 100)));
    }
};

struct FakeMonoResponder
{
    Log& log;
    explicit FakeMonoResponder(Log& l) : log(l) {}
    void applyChannelPitchBend(std::int16_t channel, std::int16_t value)
    {
        log.add("bend c" + std::to_string(channel) + " " + std::to_string(value));
    }
    void applyChannelController(std::int16_t channel, std::int16_t cc, std::int16_t value)
    {
        // Channel first, then controller, then value, as in "cc c0 64 127".
        log.add("cc c" + std::to_string(channel) + " " + std::to_string(cc) + " " +
                std::to_string(value));
    }
    void applyChannelPressure(std::int16_t channel, std::int16_t value)
    {
        log.add("press c" + std::to_string(channel) + " " + std::to_string(value));
    }
};

using Manager = nxa::voicemanager::VoiceManager<Config, FakeResponder, FakeMonoResponder>;

/// A manager over the fakes, built on the heap (the manager holds its tables inline).
struct Rig
{
    // Members are built in this order: the responders bind to the log, and the manager is given
    // both responders. Those references point into this object, so a rig has to stay where it was
    // built.
    Log log;
    FakeResponder responder{log};
    FakeMonoResponder mono{log};
    std::unique_ptr<Manager> vm = std::make_unique<Manager>(responder, mono);

    /// The calls logged since the last take.
    std::vector<std::string> take()
    {
        // A moved-from vector has unspecified contents, so the clear is what guarantees an empty
        // log for the next take.
        auto out = std::move(log.calls);
        log.calls.clear();
        return out;
    }
    // Returns null when no slot holds the voice, which is how a test can see that the manager has
    // let it go.
    const Manager::VoiceSlot* slotOf(int voiceId) const
    {
        for (const auto& s : vm->voiceSlots)
            if (s.voice && s.voice->id == voiceId)
                return &s;
        return nullptr;
    }
    int terminatingSlots() const
    {
        int n = 0;
        // A slot without a voice is not counted, whatever its flag says.
        for (const auto& s : vm->voiceSlots)
            n += (s.voice && s.terminating) ? 1 : 0;
        return n;
    }
};
} // namespace vmtest
