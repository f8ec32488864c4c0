// Speed of a note's zone search: a 16-note chord into instruments of 1k, 10k and 50k zones, and
// the same chord with one voice started per match. Figures only; nothing here gates a build.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "ScratchEngine.h"
#include "sample/Sample.h"
#include "voice/Voice.h"
#include "engine/EngineVoices.h"
#include "engine/Patch.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn;

/// An engine whose user data lives in a scratch folder, with `zones` zones in part 0: groups of
/// 128 zones, one zone per key, the groups splitting the velocity range in layers of 8. A chord
/// key thus meets zones / 128 / 8 matching zones per note (about 10 at 10k zones).
struct Instrument
{
    fs::path scratch{fs::temp_directory_path() /
                     ("kelvane-note-search-" + std::to_string(::getpid()))};
    std::unique_ptr<engine::Engine> engine;
    std::shared_ptr<sample::Sample> sample{std::make_shared<sample::Sample>()};

    explicit Instrument(int zones)
    {
        engine = benchmarks::makeScratchEngine(scratch, 7u);
        sample->frameCount = 48000;
        auto& part = *engine->patch->parts[0];
        for (int made = 0, layer = 0; made < zones; ++layer)
        {
            auto group = std::make_unique<engine::Group>();
            for (int k = 0; k < 128 && made < zones; ++k, ++made)
            {
                auto z = std::make_unique<engine::Zone>();
                z->mapping.keyboardRange = {static_cast<int16_t>(k), static_cast<int16_t>(k), 0, 0};
                const auto lo = static_cast<int16_t>((layer % 8) * 16);
                z->mapping.velocityRange = {lo, static_cast<int16_t>(lo + 15), 0, 0};
                z->variantData.variants[0].active = true;
                z->samplePointers[0] = sample;
                group->addZone(std::move(z));
            }
            part.addGroup(std::move(group));
            part.groups.back()->rebuildTriggers(part.roundRobin);
        }
    }
    ~Instrument()
    {
        engine.reset();
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
};

constexpr std::array<std::uint16_t, 16> chord{36, 40, 43, 47, 48, 52, 55, 59,
                                              60, 64, 67, 71, 72, 76, 79, 83};

void chordSearch(benchmark::State& state)
{
    Instrument instrument(static_cast<int>(state.range(0)));
    auto& r = instrument.engine->playback->responder;
    std::array<std::uint64_t, engine::maxZoneMatches> keys{};
    std::int64_t matches = 0;
    for (auto _ : state)
    {
        for (const auto key : chord)
        {
            matches += r.openNoteZoneSearch(keys.data(), 0, 0, key, -1, 0.7f);
            r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
        }
        benchmark::ClobberMemory();
    }
    state.counters["matchesPerChord"] =
        static_cast<double>(matches) / static_cast<double>(state.iterations());
}
BENCHMARK(chordSearch)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void chordSearchAndStart(benchmark::State& state)
{
    Instrument instrument(static_cast<int>(state.range(0)));
    auto& e = *instrument.engine;
    auto& r = e.playback->responder;
    std::array<std::uint64_t, engine::maxZoneMatches> keys{};
    std::array<nxa::voicemanager::VoiceInitInstruction, engine::maxZoneMatches> instructions{};
    std::array<voice::Voice*, engine::maxZoneMatches> started{};
    for (auto _ : state)
    {
        for (const auto key : chord)
        {
            const auto n = r.openNoteZoneSearch(keys.data(), 0, 0, key, -1, 0.7f);
            r.startVoicesForZones(n, instructions.data(), started.data(), 0, 0, key, -1, 0.7f);
            r.closeNoteZoneSearch(0, 0, 0, -1, 0.f);
        }
        state.PauseTiming();
        for (auto* v : e.playback->voices)
            if (v && v->isVoiceAssigned)
                v->cleanupVoice();
        state.ResumeTiming();
    }
}
BENCHMARK(chordSearchAndStart)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
} // namespace
