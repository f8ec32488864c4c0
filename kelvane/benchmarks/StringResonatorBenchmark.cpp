// The string resonator: ns per sample at the slot's own rate, plain (16 samples at the engine
// rate) and oversampled (32 at twice it), at engine rates of 48 and 192 kHz, at the defaults and
// in its costliest use (two strings panned off the exact positions, the loop filter running,
// the frequency moved every block); and the start of a 64-note chord of voices that each hold
// one in a slot: construction, the note's pitch, the rate, the initialisation that takes and
// clears both strings' lines, and the first block.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/MemoryPool.h"

using namespace klvn::dsp::processor;

namespace
{
constexpr ProcessorType stringResonator{28};

struct Slot
{
    ProcessorBuffer buffer;
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    Processor* p{nullptr};

    void start(klvn::engine::MemoryPool& pool, bool oversampled, double engineRate, float pitch)
    {
        storage.isKeytracked = true;
        p = constructProcessorInPlace(stringResonator, nullptr, &pool, buffer, processorBufferSize,
                                      storage, floats.data(), ints.data(), oversampled, false);
        p->setKeytrackPitch(pitch);
        p->setSampleRate(oversampled ? 2.0 * engineRate : engineRate);
        p->init();
        p->setKeytrack(true);
    }
    void end()
    {
        destroyProcessorInPlace(p);
        p = nullptr;
    }
};

// range(0): oversampled, range(1): worst case, range(2): the engine rate in kHz.
void stringResonatorPerSample(benchmark::State& state)
{
    klvn::dsp::prepareEngineStaticTables();
    const bool os = state.range(0) != 0, worst = state.range(1) != 0;
    const double engineRate = static_cast<double>(state.range(2)) * 1000.0;
    klvn::engine::MemoryPool pool;
    auto slot = std::make_unique<Slot>();
    slot->start(pool, os, engineRate, 0.f);
    slot->p->resetValuesToDefaults();
    if (worst)
    {
        slot->ints[0] = 1;
        slot->floats[4] = -0.5f;
        slot->floats[5] = 0.3f;
        slot->floats[7] = -0.5f;
    }
    const int n = os ? oversampledProcessorBlockSize : processorBlockSize;
    constexpr int cycle{64};
    std::array<float, oversampledProcessorBlockSize * cycle> inL{}, inR{};
    std::array<float, oversampledProcessorBlockSize> outL{}, outR{};
    for (int i = 0; i < n * cycle; ++i)
    {
        inL[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        inR[static_cast<std::size_t>(i)] = 0.5f * std::cos(0.031f * static_cast<float>(i));
    }
    int block = 0;
    for (auto _ : state)
    {
        const int k = block % cycle;
        if (worst)
            slot->floats[2] = 12.f * static_cast<float>(k) / cycle;
        const auto at = static_cast<std::size_t>(k * n);
        slot->p->processStereo(inL.data() + at, inR.data() + at, outL.data(), outR.data(), 0.f);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        ++block;
    }
    slot->end();
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(std::string(os ? "OS" : "plain") + (worst ? " worst" : " default") + " at " +
                   std::to_string(state.range(2)) + " kHz");
}
BENCHMARK(stringResonatorPerSample)->ArgsProduct({{0, 1}, {0, 1}, {48, 192}});

// range(0): oversampled, range(1): the engine rate in kHz. One iteration starts 64 voices (the
// notes 36..99) and runs each one's first block; ending them is not timed.
void stringResonatorChordStart(benchmark::State& state)
{
    klvn::dsp::prepareEngineStaticTables();
    const bool os = state.range(0) != 0;
    const double engineRate = static_cast<double>(state.range(1)) * 1000.0;
    constexpr int voices{64};
    klvn::engine::MemoryPool pool;
    auto slots = std::make_unique<std::array<Slot, voices>>();
    std::array<float, oversampledProcessorBlockSize> in{}, outL{}, outR{};
    in[0] = 1.f;
    const auto chord = [&]
    {
        for (int v = 0; v < voices; ++v)
        {
            auto& s = (*slots)[static_cast<std::size_t>(v)];
            const auto pitch = static_cast<float>(36 + v - 69);
            s.start(pool, os, engineRate, pitch);
            s.p->processStereo(in.data(), in.data(), outL.data(), outR.data(), pitch);
        }
        benchmark::DoNotOptimize(outL.data());
    };
    const auto release = [&]
    {
        for (auto& s : *slots)
            s.end();
    };
    // The first chord writes the slots' defaults and grows the pool to the chord's blocks;
    // later ones find them free.
    chord();
    for (auto& s : *slots)
        s.p->resetValuesToDefaults();
    release();
    for (auto _ : state)
    {
        chord();
        state.PauseTiming();
        release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * voices);
    const int sizeId =
        nxa::voice_effects::core::delayLineSizeId(os ? 2 * engineRate : engineRate, 100.f);
    state.SetLabel(std::string(os ? "OS" : "plain") + " at " + std::to_string(state.range(1)) +
                   " kHz, two lines of " + std::to_string(1 << sizeId) + " samples a voice");
}
BENCHMARK(stringResonatorChordStart)
    ->ArgsProduct({{0, 1}, {48, 192}})
    ->Unit(benchmark::kMicrosecond);
} // namespace
