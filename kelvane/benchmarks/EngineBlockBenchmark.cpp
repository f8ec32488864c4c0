// Cost of the engine's audio block: an idle engine (default patch, no voices, every bus asleep)
// and 1 to 512 voices of a looped stereo sample in one group, plain and oversampled, at sinc or
// linear interpolation. A 16-sample block at 48 kHz lasts 333 microseconds. Figures only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "voice/VoiceRenderBinding.h"
#include "engine/Zone.h"
#include "ScratchEngine.h"
#include "sample/Sample.h"
#include "voice/Voice.h"

using namespace klvn;

namespace
{
namespace fs = std::filesystem;

// An engine whose user data lives in a fresh temporary folder, its serialization thread stopped
// so that the blocks run alone.
std::unique_ptr<engine::Engine> makeBenchmarkEngine(fs::path& folder)
{
    std::string pattern = (fs::temp_directory_path() / "klvn-block-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    auto e = benchmarks::makeScratchEngine(folder, 1u);
    e->messageController->stop();
    e->setVoiceDisplayIntervalForRate(48000.0);
    e->patch->busses.forEachBus([](engine::Bus& b) { b.vuFalloff = 0.99f; });
    return e;
}

void BM_EngineBlockIdle(benchmark::State& state)
{
    fs::path folder;
    auto e = makeBenchmarkEngine(folder);
    for (int b = 0; b < 1000; ++b)
        e->processAudio();
    for (auto _ : state)
    {
        e->processAudio();
        benchmark::DoNotOptimize(e->patch->busses.mainBus.output[0][0]);
    }
    e.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_EngineBlockIdle);

// Arguments: voices, oversampling mode of the group (0 off, 2 on), interpolation (0 sinc, 1
// linear). "voices_per_core" is how many such voices one core renders in real time at 48 kHz:
// the voices times the audio one block holds, over the time the block takes.
void BM_EngineBlockVoices(benchmark::State& state)
{
    fs::path folder;
    auto e = makeBenchmarkEngine(folder);
    const auto voices = static_cast<int>(state.range(0));

    auto s = benchmarks::makeStereoTone();
    auto& part = *e->patch->parts[0];
    auto group = std::make_unique<engine::Group>();
    group->outputInfo.oversample = static_cast<std::int16_t>(state.range(1));
    auto zone = std::make_unique<engine::Zone>();
    auto& variant = zone->variantData.variants[0];
    variant.active = true;
    variant.loopActive = true;
    variant.interpolationType = static_cast<std::int32_t>(state.range(2));
    std::strcpy(variant.sampleID.md5.data(), "0123456789abcdef0123456789abcdef");
    zone->samplePointers[0] = s;
    auto* z = zone.get();
    group->addZone(std::move(zone));
    part.addGroup(std::move(group));
    for (int i = 0; i < voices; ++i)
    {
        auto* v = e->initiateVoice({0, 0, 0, 0, static_cast<std::int16_t>(36 + i % 48), -1});
        v->isVoicePlaying = true;
        v->isGated = true;
        v->variantIndex = 0;
        voice::startVoiceRender(*v);
        z->addVoice(v);
    }
    for (auto _ : state)
    {
        e->processAudio();
        benchmark::DoNotOptimize(e->patch->busses.mainBus.output[0][0]);
    }
    state.counters["voices"] = static_cast<double>(e->activeVoiceCount.load());
    constexpr double blockSeconds{16.0 / 48000.0};
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(voices) * blockSeconds * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    e.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_EngineBlockVoices)
    ->Args({1, 0, 0})
    ->Args({64, 0, 0})
    ->Args({256, 0, 0})
    ->Args({512, 0, 0})
    ->Args({64, 2, 0})
    ->Args({512, 2, 0})
    ->Args({256, 0, 1})
    ->Args({512, 0, 1})
    ->Args({512, 2, 1});
} // namespace
