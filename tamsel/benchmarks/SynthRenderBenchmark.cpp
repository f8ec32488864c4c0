// Whole-engine cost: a Synth holding `voices` notes of a looped mono sample (each a little off
// its key, so every frame is interpolated) renders blocks of 256 frames through its main bus,
// and the note dispatch starts and releases a chord of eight notes (timed without the render). The
// "per_voice_sample" counter is the render time of one voice for one output frame, the figure to
// set beside a peer synthesizer playing the same notes.
#include "tamsel/synth/Synth.h"
#include "tamsel/utility/RealtimeLog.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr std::uint32_t sampleFrames = 48000;

/// A mono 16-bit WAV of one second of a 375 Hz sine (whole cycles, so it loops cleanly).
void writeSample(const std::filesystem::path& path)
{
    std::vector<std::int16_t> samples(sampleFrames);
    for (std::uint32_t i = 0; i < sampleFrames; ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * 375.0 * i / 48000.0)));
    tamsel_benchmark::writeWav16(path, samples, 1, 48000);
}

class SynthBench
{
  public:
    SynthBench()
    {
        std::random_device device;
        dir_ = std::filesystem::temp_directory_path() /
               ("tamsel-synth-bench-" + std::to_string(device()));
        std::filesystem::create_directories(dir_);
        writeSample(dir_ / "tone.wav");
        synth_.setSampleRate(48000.0f);
        synth_.setSamplesPerBlock(blockSize);
        synth_.setNumVoices(256);
        synth_.loadSfzString(dir_ / "bench.sfz",
                             "<region> sample=tone.wav pitch_keycenter=60 tune=13 "
                             "loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                             "ampeg_attack=0.01 ampeg_release=0.1\n");
        left_.resize(blockSize);
        right_.resize(blockSize);
    }
    ~SynthBench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        sfz::drainRealtimeLog();
    }

    sfz::Synth& synth() { return synth_; }
    void renderBlock()
    {
        synth_.renderBlock(sfz::AudioSpan<float>({left_.data(), right_.data()}, blockSize));
    }

  private:
    std::filesystem::path dir_;
    sfz::Synth synth_;
    std::vector<float> left_;
    std::vector<float> right_;
};

void renderHeldVoices(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    SynthBench bench;
    for (int i = 0; i < voices; ++i)
        bench.synth().noteOn(0, 24 + i % 72, 0.8f);
    for (int block = 0; block < 40; ++block) // past the attack, the sample tails streamed
        bench.renderBlock();
    for (auto _ : state)
        bench.renderBlock();
    state.counters["per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize * voices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void dispatchChord(benchmark::State& state)
{
    SynthBench bench;
    int offset = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 8; ++i)
            bench.synth().noteOn(i, 48 + offset + 3 * i, 0.8f);
        for (int i = 0; i < 8; ++i)
            bench.synth().noteOff(100 + i, 48 + offset + 3 * i, 0.5f);
        state.PauseTiming();
        bench.renderBlock();
        bench.synth().allSoundOff();
        state.ResumeTiming();
        offset = (offset + 1) % 12;
    }
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 16,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(renderHeldVoices)
    ->ArgName("voices")
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(dispatchChord)->Unit(benchmark::kMicrosecond);
