// Speed of the SFZ import: a generated instrument of 10,000 regions (100 group headers, every
// region with mapping, level, envelope, filter, loop and modulation opcodes) over 64 small WAV
// files, imported into an empty part; and the same size as own-position round robins, random
// sets, 1,000 groups and a group for each region. The files are loaded once and reused by later
// iterations, as the sample manager does. Target: well under one second per import; the 10,000
// groups within a few seconds and a few hundred MB (a group without rows or processors is some
// 15 KB, its zone 11 KB: peakMiB, run alone, 334 there).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "ScratchEngine.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "engine/Patch.h"
#include "sfz_support/SFZImport.h"
#include "selection/SelectionManager.h"

namespace
{
namespace fs = std::filesystem;

void put(std::string& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void writeWav(const fs::path& path, std::uint32_t frames)
{
    std::string b = "RIFF";
    put(b, 36 + frames * 2, 4);
    b += "WAVEfmt ";
    for (auto [v, n] :
         {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {48000u, 4}, {96000u, 4}, {2u, 2}, {16u, 2}})
        put(b, v, n);
    b += "data";
    put(b, frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i)
        put(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.05))), 2);
    std::ofstream(path, std::ios::binary) << b;
}

enum class Shape
{
    plain,      // 100 group headers of 100 regions
    roundRobin, // one group header; 2,500 mappings with 4 own positions each
    random,     // 100 group headers; random sets of 4
    manyGroups, // a group header per 10 regions (1,000 groups)
    groupEach   // a group header per region (10,000 groups)
};

fs::path writeInstrument(const fs::path& folder, Shape shape)
{
    fs::create_directories(folder / "samples");
    for (int s = 0; s < 64; ++s)
        writeWav(folder / "samples" / ("s" + std::to_string(s) + ".wav"), 2400);
    std::string text = "<control>default_path=samples/\n#define $REL 0.4\n";
    text += "<global>ampeg_release=$REL amp_veltrack=80\n";
    int region = 0;
    for (int g = 0; g < 100; ++g)
    {
        if (shape != Shape::roundRobin || g == 0)
            text += "<group>group_label=G" + std::to_string(g) + " fil_type=lpf_2p\n";
        for (int r = 0; r < 100; ++r, ++region)
        {
            if ((shape == Shape::manyGroups && r > 0 && r % 10 == 0) ||
                (shape == Shape::groupEach && r > 0))
                text += "<group>\n";
            const int key = (region / 4) % 128;
            text += "<region>sample=s" + std::to_string(region % 64) + ".wav";
            text += " lokey=" + std::to_string(key) + " hikey=" + std::to_string(key) +
                    " pitch_keycenter=" + std::to_string(key);
            switch (shape)
            {
            case Shape::plain:
            case Shape::manyGroups:
            case Shape::groupEach:
                text += " lovel=" + std::to_string(r % 4 * 32) +
                        " hivel=" + std::to_string(r % 4 * 32 + 31);
                break;
            case Shape::roundRobin:
                text += " lovel=" + std::to_string(region / 512) +
                        " hivel=" + std::to_string(region / 512) +
                        " seq_position=" + std::to_string(region % 4 + 1);
                break;
            case Shape::random:
                text += " lorand=" + std::to_string((region % 4) * 0.25) +
                        " hirand=" + std::to_string((region % 4 + 1) * 0.25);
                break;
            }
            text += " volume=-3 pan=10 tune=5 ampeg_attack=0.01 ampeg_decay=0.3 "
                    "ampeg_sustain=70 cutoff=2000 resonance=3 cutoff_oncc74=1200 "
                    "loop_mode=loop_continuous loop_start=100 loop_end=2000 // a comment\n";
        }
    }
    const auto path = folder / "bench.sfz";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void importBenchmark(benchmark::State& state, Shape shape)
{
    const auto folder =
        fs::temp_directory_path() / ("kelvane-sfz-bench-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(static_cast<int>(shape)));
    const auto sfz = writeInstrument(folder, shape);
    auto engine = klvn::benchmarks::makeScratchEngine(folder / "user", 7);
    engine->selectionManager->selectedPart = 0;
    auto& part = *engine->patch->parts[0];
    std::size_t zones = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        part.groups.clear();
        state.ResumeTiming();
        std::lock_guard guard(engine->engineMutex);
        benchmark::DoNotOptimize(klvn::sfz_support::importSFZ(sfz, *engine));
        state.PauseTiming();
        zones = 0;
        for (const auto& g : part.groups)
            zones += g->zones.size();
        state.ResumeTiming();
    }
    state.counters["zones"] = static_cast<double>(zones);
    state.counters["groups"] = static_cast<double>(part.groups.size());
    state.counters["zoneKiB"] = static_cast<double>(sizeof(klvn::engine::Zone)) / 1024.0;
    // The process's peak so far: run one case alone (--benchmark_filter) to read its own.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["regions/s"] = benchmark::Counter(
        10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    part.groups.clear();
    engine.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

void BM_ImportTenThousandRegions(benchmark::State& state)
{
    importBenchmark(state, Shape::plain);
}
void BM_ImportTenThousandRoundRobinRegions(benchmark::State& state)
{
    importBenchmark(state, Shape::roundRobin);
}
void BM_ImportTenThousandRandomRegions(benchmark::State& state)
{
    importBenchmark(state, Shape::random);
}
void BM_ImportThousandGroups(benchmark::State& state)
{
    importBenchmark(state, Shape::manyGroups);
}
void BM_ImportTenThousandGroups(benchmark::State& state)
{
    importBenchmark(state, Shape::groupEach);
}
} // namespace

BENCHMARK(BM_ImportThousandGroups)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportTenThousandGroups)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportTenThousandRegions)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportTenThousandRoundRobinRegions)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportTenThousandRandomRegions)->Unit(benchmark::kMillisecond)->Iterations(5);
