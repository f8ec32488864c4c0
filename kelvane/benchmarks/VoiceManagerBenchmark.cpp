// Speed of the voice manager's note handling against a responder that does no work of its own:
// a chord on and off, one note of 512 layered zones, and legato play that searches the held keys.
// Figures only.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "nxa/voicemanager/VoiceManager.h"

namespace
{
struct BenchVoice
{
    bool live{false};
    std::int16_t key{0};
};
struct BenchConfig
{
    using voice_t = BenchVoice;
    static constexpr std::size_t maxVoiceCount{512};
};

// Voices end as soon as they are released or faded, so every iteration starts from the same book.
struct BenchResponder
{
    std::array<BenchVoice, 512> pool{};
    std::size_t nextFree{0};
    std::function<void(BenchVoice*)> ended;
    std::uint64_t group{0};
    int zonesPerNote{1};

    void setVoiceEndCallback(std::function<void(BenchVoice*)> cb) { ended = std::move(cb); }
    void end(BenchVoice* v)
    {
        v->live = false;
        ended(v);
    }
    std::int32_t openNoteZoneSearch(std::uint64_t* groups, std::int16_t, std::int16_t, std::int16_t,
                                    std::int32_t, float)
    {
        for (int i = 0; i < zonesPerNote; ++i)
            groups[i] = group;
        return zonesPerNote;
    }
    std::int32_t startVoicesForZones(std::int32_t count,
                                     const nxa::voicemanager::VoiceInitInstruction* in,
                                     BenchVoice** out, std::int16_t, std::int16_t, std::int16_t key,
                                     std::int32_t, float)
    {
        std::int32_t started = 0;
        for (std::int32_t i = 0; i < count; ++i)
        {
            if (in[i].skip)
                continue;
            for (std::size_t n = 0; n < pool.size(); ++n)
            {
                auto& v = pool[(nextFree + n) % pool.size()];
                if (v.live)
                    continue;
                v = {true, key};
                out[i] = &v;
                nextFree = (nextFree + n + 1) % pool.size();
                ++started;
                break;
            }
        }
        return started;
    }
    void closeNoteZoneSearch(std::int16_t, std::int16_t, std::int16_t, std::int32_t, float) {}
    void gateOffVoice(BenchVoice* v, float) { end(v); }
    void fadeOutVoice(BenchVoice* v) { end(v); }
    void fillVoiceStartRecord(nxa::voicemanager::VoiceInitInfo& out, BenchVoice* v)
    {
        out = {static_cast<std::uint8_t>(v->key), static_cast<float>(v->key), true};
    }
    void setVoiceKeyPitch(BenchVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        v->key = key;
    }
    void restartVoiceOnKey(BenchVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        v->key = key;
    }
};
struct BenchMono
{
    void applyChannelPitchBend(std::int16_t, std::int16_t) {}
    void applyChannelController(std::int16_t, std::int16_t, std::int16_t) {}
    void applyChannelPressure(std::int16_t, std::int16_t) {}
};
using BenchManager = nxa::voicemanager::VoiceManager<BenchConfig, BenchResponder, BenchMono>;

struct Bench
{
    std::unique_ptr<BenchResponder> responder = std::make_unique<BenchResponder>();
    BenchMono mono;
    std::unique_ptr<BenchManager> vm = std::make_unique<BenchManager>(*responder, mono);
};

// A 16-note chord pressed and released (one zone per note, default group).
void chordOnOff(benchmark::State& state)
{
    Bench b;
    for (auto _ : state)
    {
        for (std::int16_t k = 48; k < 64; ++k)
            b.vm->handleNoteOn(0, 0, k, -1, 0.8f);
        for (std::int16_t k = 48; k < 64; ++k)
            b.vm->handleNoteOff(0, 0, k, -1, 0.f);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(chordOnOff);

// One note that starts 512 layered zones, then its release.
void burstOf512Zones(benchmark::State& state)
{
    Bench b;
    b.responder->zonesPerNote = 512;
    for (auto _ : state)
    {
        b.vm->handleNoteOn(0, 0, 60, -1, 0.8f);
        b.vm->handleNoteOff(0, 0, 60, -1, 0.f);
    }
}
BENCHMARK(burstOf512Zones);

// Legato trills over a held key: each release searches the held keys to move back.
void legatoTrill(benchmark::State& state)
{
    Bench b;
    b.responder->group = 9;
    b.vm->setPolyphonyGroupPlayMode(9, 1, 6);
    b.vm->handleNoteOn(0, 0, 60, -1, 0.8f);
    for (auto _ : state)
    {
        b.vm->handleNoteOn(0, 0, 62, -1, 0.8f);
        b.vm->handleNoteOff(0, 0, 62, -1, 0.f);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(legatoTrill);
} // namespace
