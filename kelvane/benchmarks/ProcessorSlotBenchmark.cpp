// The cost of one processor slot per block: an empty slot (the block copied through), then
// processors of a few types in their plain form (16 samples at 48 kHz) and their oversampled
// form (32 samples at 96 kHz), with steady and with moving parameters. Items are samples at
// the slot's own rate, so ns per item compares the forms directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/MemoryPool.h"

using namespace klvn::dsp::processor;

namespace
{
struct BenchSlot
{
    klvn::engine::MemoryPool pool;
    ProcessorBuffer buffer;
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    Processor* p{nullptr};

    BenchSlot(ProcessorType type, bool oversampled)
    {
        klvn::dsp::prepareEngineStaticTables();
        p = constructProcessorInPlace(type, nullptr, &pool, buffer, processorBufferSize, storage,
                                      floats.data(), ints.data(), oversampled, false);
        p->resetValuesToDefaults();
        p->setSampleRate(oversampled ? 96000.0 : 48000.0);
        p->init();
    }
    ~BenchSlot() { destroyProcessorInPlace(p); }
};

void emptySlot(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::array<float, oversampledProcessorBlockSize> inL{}, inR{}, outL{}, outR{};
    inL.fill(0.1f);
    inR.fill(0.2f);
    for (auto _ : state)
    {
        std::copy_n(inL.data(), n, outL.data());
        std::copy_n(inR.data(), n, outR.data());
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(emptySlot)->Arg(processorBlockSize)->Arg(oversampledProcessorBlockSize);

// range(0): type, range(1): oversampled, range(2): moving float 0 (a modulated cutoff).
void processorSlot(benchmark::State& state)
{
    const bool os = state.range(1) != 0;
    BenchSlot slot(static_cast<ProcessorType>(state.range(0)), os);
    const int n = os ? oversampledProcessorBlockSize : processorBlockSize;
    std::array<float, oversampledProcessorBlockSize> inL{}, inR{}, outL{}, outR{};
    for (int i = 0; i < n; ++i)
    {
        inL[static_cast<std::size_t>(i)] = 0.1f * std::sin(0.05f * static_cast<float>(i));
        inR[static_cast<std::size_t>(i)] = 0.1f * std::cos(0.03f * static_cast<float>(i));
    }
    const bool moving = state.range(2) != 0;
    const float base = slot.floats[0];
    float sweep = 0.f;
    for (auto _ : state)
    {
        if (moving)
        {
            sweep = sweep > 24.f ? 0.f : sweep + 0.05f;
            slot.floats[0] = base + sweep;
        }
        slot.p->processStereo(inL.data(), inR.data(), outL.data(), outR.data(), 0.f);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(std::string(getProcessorName(slot.p->type)) + (os ? " OS" : "") +
                   (moving ? " moving" : " steady"));
}
BENCHMARK(processorSlot)->ArgsProduct({{1, 2, 3, 9, 13, 15, 16, 23}, {0, 1}, {0, 1}});
} // namespace
