// Loading time of generated instruments: groups of regions spread over the keyboard with
// velocity layers, each region with a few opcodes of its own and some inherited from its group.
// One variant plays a generator, the other a WAV file that every region shares; the loads are
// repeated on one engine, and the first load of a fresh engine is timed on its own.
#include "tamsel/synth/Synth.h"
#include "tamsel/synth/SynthImpl.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string instrumentText(int numRegions, const std::string& sample)
{
    std::ostringstream text;
    text << "<control> set_cc1=20 label_cc1=Mod\n<global> volume=-3\n";
    for (int i = 0; i < numRegions; ++i)
    {
        if (i % 16 == 0)
            text << "<group> group=" << i / 16 + 1
                 << " ampeg_release=0.3 amp_veltrack=80 cutoff=2000\n";
        const int layer = (i / 128) % 8;
        text << "<region> sample=" << sample << " key=" << i % 128 << " lovel=" << layer * 16 + 1
             << " hivel=" << layer * 16 + 16 << " tune=" << i % 7 << " offset=" << i % 100
             << " amplitude_oncc11=" << i % 50 << "\n";
    }
    return text.str();
}

void loadText(benchmark::State& state, const std::filesystem::path& folder, const std::string& text)
{
    // Alternate two paths: every load is a new instrument, not a reload.
    const std::filesystem::path paths[] = {folder / "first.sfz", folder / "second.sfz"};
    sfz::Synth synth;
    std::size_t round = 0;
    for (auto _ : state)
    {
        const bool loaded = synth.loadSfzString(paths[round++ % 2], text);
        if (!loaded || synth.getImpl().layers.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the instrument did not load whole");
    }
    state.counters["regions"] = static_cast<double>(state.range(0));
}

void BM_LoadGeneratorRegions(benchmark::State& state)
{
    const std::string text = instrumentText(static_cast<int>(state.range(0)), "*sine");
    loadText(state, std::filesystem::temp_directory_path(), text);
}
BENCHMARK(BM_LoadGeneratorRegions)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

/// The first load of a new engine, whose allocations all find fresh memory: what a plug-in
/// does when it opens an instrument. The second argument is the engine's block size.
void BM_FirstLoadGeneratorRegions(benchmark::State& state)
{
    const std::string text = instrumentText(static_cast<int>(state.range(0)), "*sine");
    const auto path = std::filesystem::temp_directory_path() / "first.sfz";
    for (auto _ : state)
    {
        state.PauseTiming();
        auto synth = std::make_unique<sfz::Synth>();
        synth->setSamplesPerBlock(static_cast<int>(state.range(1)));
        state.ResumeTiming();
        if (!synth->loadSfzString(path, text))
            state.SkipWithError("the instrument did not load");
        state.PauseTiming();
        synth.reset();
        state.ResumeTiming();
    }
    state.counters["regions"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FirstLoadGeneratorRegions)
    ->Args({1000, 1024})
    ->Args({10000, 1024})
    ->Args({10000, 8192})
    ->Unit(benchmark::kMillisecond);

void BM_LoadSharedSampleRegions(benchmark::State& state)
{
    std::random_device device;
    const auto folder =
        std::filesystem::temp_directory_path() / ("tamsel-load-bench-" + std::to_string(device()));
    std::filesystem::create_directories(folder);
    {
        // One second of a 16-bit mono sine.
        constexpr std::uint32_t rate = 48000;
        std::vector<std::int16_t> samples(rate);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(10000.0 * std::sin(0.0576 * double(i)));
        tamsel_benchmark::writeWav16(folder / "tone.wav", samples, 1, rate);
    }
    const std::string text = instrumentText(static_cast<int>(state.range(0)), "tone.wav");
    loadText(state, folder, text);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadSharedSampleRegions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace
