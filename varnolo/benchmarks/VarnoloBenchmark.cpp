// Speed of the electric piano.
//
//   voice/<note>          ns per sample of one PianoVoice::render (the items/s counter)
//   chain/<rate>          the circuit chain per host sample, fed with a real voice sum
//   engine64/<rate>/<blk> 64 held voices through the whole engine; rt_factor = audio seconds
//                         rendered per wall-clock second on one core
//   set_sample_rate, reset_copy, reset_settle, note_on: one-off calls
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

void voice_render(benchmark::State& state)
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
BENCHMARK(voice_render)->Name("voice")->Arg(33)->Arg(60)->Arg(96);

// One second of eight voices of a chord, looped as the chain's input.
std::vector<double> chord_sum(double rate)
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

void chain_process(benchmark::State& state)
{
    FlushDenormals ftz;
    const double rate = double(state.range(0));
    const uint32_t length = ParamRamp::length_for_rate(rate);
    ParamRamp depth = ParamRamp::at(0.5, length), volume = ParamRamp::at(0.8, length);
    ParamRamp trim = ParamRamp::at(PianoEngine::kTrimOhms, length), speaker = ParamRamp::at(0.5, length);
    CircuitChain chain(rate, 0.5);
    const std::vector<double> input = chord_sum(rate);
    std::vector<double> model(2 * kBlock), chain_out(kBlock);
    std::vector<float> out(kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        if (pos + kBlock > input.size())
            pos = 0;
        chain.process(input.data() + pos, kBlock, ChainRamps{depth, volume, trim, speaker}, model.data(),
                      chain_out.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        pos += kBlock;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(chain_process)->Name("chain")->Arg(44100)->Arg(48000)->Arg(96000);

void strike_all_keys(PianoEngine& engine)
{
    for (int n = PianoEngine::kLowestNote; n <= PianoEngine::kHighestNote; ++n)
        engine.note_on(uint8_t(n), 0.7f);
}

int sounding(const PianoEngine& engine)
{
    int count = 0;
    for (const auto& slot : engine.slots())
        count += slot.voice.has_value();
    return count;
}

void engine_64_voices(benchmark::State& state)
{
    FlushDenormals ftz;
    const double rate = double(state.range(0));
    const auto block = uint32_t(state.range(1));
    PianoEngine engine(rate);
    engine.set_sample_rate(rate);
    engine.reserve(block);
    engine.reset();
    strike_all_keys(engine);
    std::vector<float> out(block);
    uint64_t rendered = 0;
    double voice_blocks = 0.0;
    for (auto _ : state)
    {
        // The 64 keys are struck again every second, before the quick high notes die away.
        if (rendered >= uint64_t(rate))
        {
            state.PauseTiming();
            engine.reset();
            strike_all_keys(engine);
            rendered = 0;
            state.ResumeTiming();
        }
        engine.render(out.data(), block);
        benchmark::DoNotOptimize(out.data());
        rendered += block;
        voice_blocks += sounding(engine);
    }
    const double samples = double(state.iterations()) * block;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["rt_factor"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.counters["voices"] = voice_blocks / double(state.iterations());
}
BENCHMARK(engine_64_voices)
    ->Name("engine64")
    ->ArgsProduct({{44100, 48000, 96000}, {32, 256, 1024}})
    ->Unit(benchmark::kMicrosecond);

void set_sample_rate(benchmark::State& state)
{
    FlushDenormals ftz;
    PianoEngine engine(48000.0);
    for (auto _ : state)
        engine.set_sample_rate(double(state.range(0)));
}
BENCHMARK(set_sample_rate)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

void reset_copy(benchmark::State& state)
{
    FlushDenormals ftz;
    PianoEngine engine(48000.0);
    engine.set_sample_rate(48000.0);
    engine.prepare_reset();
    for (auto _ : state)
        engine.reset();
}
BENCHMARK(reset_copy)->Unit(benchmark::kMicrosecond);

void reset_settle(benchmark::State& state)
{
    FlushDenormals ftz;
    PianoEngine engine(48000.0);
    engine.set_sample_rate(48000.0);
    bool flip = false;
    for (auto _ : state)
    {
        // A depth the settled copy was not made for forces a settle.
        engine.depth_ramp.retarget(flip ? 0.25 : 0.75);
        flip = !flip;
        engine.reset();
    }
}
BENCHMARK(reset_settle)->Unit(benchmark::kMillisecond);

void note_on(benchmark::State& state)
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
BENCHMARK(note_on)->ArgName("mlp")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

const framework::PluginRegistration& registration()
{
    static const framework::PluginRegistration r = [] {
        framework::PluginRegistration reg;
        reg.info.name = "Varnolo";
        reg.info.version = "0.9.0";
        reg.create = [] { return std::make_unique<varnolo::PianoPlugin>(); };
        return reg;
    }();
    return r;
}

std::string state_with_depth(double depth)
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
        const std::string text = state_with_depth(0.25 + 0.5 * (n++ % 2));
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
BENCHMARK(restore)->ArgName("block_restore_load")->Arg(0)->Arg(1)->Arg(2)->Iterations(20)->Unit(benchmark::kMicrosecond);

} // namespace
