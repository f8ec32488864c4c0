// Speed of the electric piano.
//
//   voice/<note>          ns per sample of one PianoVoice::render (the items/s counter)
//   chain/<rate>          the circuit chain per host sample, fed with a real voice sum
//   engine64/<rate>/<blk> 64 held voices through the whole engine; rt_factor = audio seconds
//                         rendered per wall-clock second on one core
//   setSampleRate, resetCopy, prepareReset, noteOn: one-off calls (prepareReset: the
//                         main-thread settle for new targets; every reset is a copy)
//   restore/...           a state restore while audio runs: the main-thread load (which
//                         settles the circuits) and the audio block that then applies it
//
// Flush-to-zero is on throughout, as the plug-in framework sets it around process and reset.

#include "PianoPlugin.h"
#include "engine/CircuitChain.h"
#include "engine/PianoEngine.h"
#include "voice/PianoVoice.h"

#include "framework/PluginInstance.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using varnolo::ChainRamps;
using varnolo::CircuitChain;
using varnolo::ParamRamp;
using varnolo::PianoEngine;
using varnolo::PianoVoice;

struct FlushDenormals
{
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

constexpr uint32_t kBlock = 256;

void voiceRender(benchmark::State& state)
{
    FlushDenormals ftz;
    const auto note = uint8_t(state.range(0));
    const double rate = 48000.0;
    std::vector<double> out(kBlock);
    PianoVoice voice = PianoVoice::start(note, 0.7, rate, 1, false);
    uint64_t rendered = 0;
    for (auto _ : state)
    {
        // A fresh strike every second keeps the onset, the steady ring and a tail in the mix,
        // as a played voice goes through them.
        if (rendered >= uint64_t(rate))
        {
            state.PauseTiming();
            voice = PianoVoice::start(note, 0.7, rate, 1, false);
            rendered = 0;
            state.ResumeTiming();
        }
        voice.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        rendered += kBlock;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(voiceRender)->Name("voice")->Arg(33)->Arg(60)->Arg(96);

// One second of eight voices of a chord, looped as the chain's input.
std::vector<double> chordSum(double rate)
{
    const uint8_t notes[] = {48, 52, 55, 60, 64, 67, 72, 76};
    const size_t length = size_t(rate);
    std::vector<double> sum(length, 0.0), one(length, 0.0);
    uint32_t seed = 1;
    for (uint8_t n : notes)
    {
        PianoVoice v = PianoVoice::start(n, 0.8, rate, seed++, false);
        v.render(one.data(), uint32_t(one.size()));
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += one[i];
    }
    return sum;
}

void chainProcess(benchmark::State& state)
{
    FlushDenormals ftz;
    const double rate = double(state.range(0));
    const uint32_t length = ParamRamp::lengthForRate(rate);
    ParamRamp depth = ParamRamp::at(0.5, length), volume = ParamRamp::at(0.8, length);
    ParamRamp trim = ParamRamp::at(PianoEngine::kTrimOhms, length),
              speaker = ParamRamp::at(0.5, length);
    CircuitChain chain(rate, 0.5);
    const std::vector<double> input = chordSum(rate);
    std::vector<double> model(2 * kBlock), chainOut(kBlock);
    std::vector<float> out(kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        if (pos + kBlock > input.size())
            pos = 0;
        chain.process(input.data() + pos, kBlock, ChainRamps{depth, volume, trim, speaker},
                      model.data(), chainOut.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        pos += kBlock;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(chainProcess)->Name("chain")->Arg(44100)->Arg(48000)->Arg(96000);

void strikeAllKeys(PianoEngine& engine)
{
    for (int n = PianoEngine::kLowestNote; n <= PianoEngine::kHighestNote; ++n)
        engine.noteOn(uint8_t(n), 0.7f);
}

int sounding(const PianoEngine& engine)
{
    int count = 0;
    for (const auto& slot : engine.getSlots())
        count += slot.voice.has_value();
    return count;
}

void engine64Voices(benchmark::State& state)
{
    FlushDenormals ftz;
    const double rate = double(state.range(0));
    const auto block = uint32_t(state.range(1));
    PianoEngine engine(rate);
    engine.setSampleRate(rate);
    engine.reserve(block);
    engine.reset();
    strikeAllKeys(engine);
    std::vector<float> out(block);
    uint64_t rendered = 0;
    double voiceBlocks = 0.0;
    for (auto _ : state)
    {
        // The 64 keys are struck again every second, before the quick high notes die away.
        if (rendered >= uint64_t(rate))
        {
            state.PauseTiming();
            engine.reset();
            strikeAllKeys(engine);
            rendered = 0;
            state.ResumeTiming();
        }
        engine.render(out.data(), block);
        benchmark::DoNotOptimize(out.data());
        rendered += block;
        voiceBlocks += sounding(engine);
    }
    const double samples = double(state.iterations()) * block;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["rt_factor"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.counters["voices"] = voiceBlocks / double(state.iterations());
}
BENCHMARK(engine64Voices)
    ->Name("engine64")
    ->ArgsProduct({{44100, 48000, 96000}, {32, 256, 1024}})
    ->Unit(benchmark::kMicrosecond);

void setSampleRate(benchmark::State& state)
{
    FlushDenormals ftz;
    PianoEngine engine(48000.0);
    for (auto _ : state)
        engine.setSampleRate(double(state.range(0)));
}
BENCHMARK(setSampleRate)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

void resetCopy(benchmark::State& state)
{
    FlushDenormals ftz;
    PianoEngine engine(48000.0);
    engine.setSampleRate(48000.0);
    engine.prepareReset();
    for (auto _ : state)
        engine.reset();
}
BENCHMARK(resetCopy)->Unit(benchmark::kMicrosecond);

void prepareReset(benchmark::State& state)
{
    FlushDenormals ftz;
    PianoEngine engine(48000.0);
    bool flip = false;
    for (auto _ : state)
    {
        // A depth the settled chain was not made for.
        engine.depthRamp.retarget(flip ? 0.25 : 0.75);
        flip = !flip;
        engine.prepareReset();
    }
}
BENCHMARK(prepareReset)->Unit(benchmark::kMillisecond);

void noteOn(benchmark::State& state)
{
    const bool mlp = state.range(0) != 0;
    uint32_t seed = 0;
    for (auto _ : state)
    {
        PianoVoice v = PianoVoice::start(uint8_t(33 + seed % 64), 0.7, 48000.0, seed, mlp);
        benchmark::DoNotOptimize(v);
        ++seed;
    }
}
BENCHMARK(noteOn)->ArgName("mlp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

const framework::PluginRegistration& registration()
{
    static const framework::PluginRegistration r = []
    {
        framework::PluginRegistration reg;
        reg.info.name = "Varnolo";
        reg.info.version = "0.9.0";
        reg.create = [] { return std::make_unique<varnolo::PianoPlugin>(); };
        return reg;
    }();
    return r;
}

std::string stateWithDepth(double depth)
{
    return R"({"params":{"trem_depth":{"f32":)" + std::to_string(depth) + "}}}";
}

// range(0): 0 = a plain 512-sample block, 1 = the block that applies a pending restore,
// 2 = the main thread's load of the state (it settles the circuits for the new values).
void restore(benchmark::State& state)
{
    framework::PluginInstance instance(registration());
    instance.activate(48000.0, 512);
    instance.startProcessing();
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    const int what = int(state.range(0));
    int n = 0;
    for (auto _ : state)
    {
        const std::string text = stateWithDepth(0.25 + 0.5 * (n++ % 2));
        if (what == 2)
        {
            instance.loadState(text);
            state.PauseTiming();
            instance.processBlock(outputs, 2, 512);
            state.ResumeTiming();
            continue;
        }
        if (what == 1)
        {
            state.PauseTiming();
            instance.loadState(text);
            state.ResumeTiming();
        }
        instance.processBlock(outputs, 2, 512);
    }
}
BENCHMARK(restore)
    ->ArgName("block_restore_load")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

} // namespace
