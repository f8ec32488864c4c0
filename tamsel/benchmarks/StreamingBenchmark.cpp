// Streaming throughput of the file pool: a voice starts on a long 16-bit WAV file whose head is
// the default 8192 frames, and the loader threads read the rest of it; the time runs from the
// voice's request to the last frame ready (wall time, since the work is on a loader thread).
// Between rounds the streamed data is given back as idle collection would, so every round
// streams the whole file again.
#include "tamsel/files/FilePool.h"
#include "tamsel/utility/Clock.h"
#include "tamsel/utility/RealtimeLog.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t rate = 48000;
constexpr std::size_t seconds = 20;

/// `seconds` of a 16-bit sine with `channels` channels.
void writeWav(const std::filesystem::path& path, std::uint16_t channels)
{
    const std::size_t frames = seconds * rate;
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(10000.0 * std::sin(0.0576 * double(i / channels)));
    tamsel_benchmark::writeWav16(path, samples, channels, rate);
}

void BM_StreamWholeFile(benchmark::State& state)
{
    const auto channels = static_cast<std::uint16_t>(state.range(0));
    std::random_device device;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tamsel-stream-bench-" + std::to_string(device()));
    std::filesystem::create_directories(folder);
    writeWav(folder / "long.wav", channels);
    {
        sfz::FilePool pool;
        pool.setSampleRoot(folder);
        const auto file = std::make_shared<sfz::FileId>("long.wav");
        if (!pool.preloadHead(*file, 0))
            state.SkipWithError("the file did not preload");
        for (auto _ : state)
        {
            sfz::FileDataHandle voice = pool.acquireForVoice(file);
            pool.waitForPendingLoads();
            if (!voice || voice->framesReady.load() != seconds * rate)
                state.SkipWithError("the file did not stream whole");
            state.PauseTiming();
            // Released and idle: the next round streams it again.
            voice.reset();
            sfz::advanceClockForTesting(6'000'000'000);
            pool.collectIdleData();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * seconds * rate));
        state.counters["channels"] = channels;
    }
    sfz::drainRealtimeLog();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StreamWholeFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
