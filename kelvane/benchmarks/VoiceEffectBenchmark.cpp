// ns per sample of the modulation, delay, EQ, dynamics, distortion, utility, audio-rate and
// generator voice effects, plain (16 samples at the engine rate) and oversampled (32 samples at
// twice it), at engine rates of 48 and 192 kHz, at their defaults and in their costliest use: the
// parameter that forces a redesign moved every block, stereo switches on, the running-mean
// detector. Items are samples at the slot's own rate.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>

#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/MemoryPool.h"

using namespace klvn::dsp::processor;

namespace
{
struct Worst
{
    ProcessorType type;
    int moving;   // float moved every block, -1 for none
    float span;   // how far it sweeps
    int intIndex; // integer set to `intValue`, -1 for none
    int intValue;
};

constexpr std::array<Worst, 18> worstCases{{
    {23, 0, 12.f, -1, 0},
    {24, 1, 1.f, -1, 0},
    {25, 0, 0.5f, -1, 0},
    {26, 6, 24.f, 0, 1},
    {27, 3, 24.f, 0, 1},
    {31, 1, 24.f, -1, 0},
    {32, 0, 12.f, -1, 0},
    {33, 0, 1.f, 1, 12},
    {34, 1, 12.f, -1, 0},
    {35, 0, 0.5f, -1, 0},
    {36, 1, 24.f, -1, 0},
    {38, 0, 12.f, -1, 0},
    {39, 1, 12.f, -1, 0},
    {40, 1, 200.f, 0, 1},
    {43, 0, 24.f, 0, 1},
    {44, 2, 6.f, 1, 1},
    {45, 0, 24.f, -1, 0},
    {49, 2, 12.f, -1, 0},
}};

// The modulation and delay effects: the crossover, centre, start pitch, base delay, base pitch,
// high cut, threshold (down to where the gate loops all the time) or delay moved every block,
// with the harmonic mode, stereo, 12 peaks or the random rotation.
constexpr std::array<Worst, 8> modulationCases{{
    {18, 3, 24.f, 0, 1},
    {19, 5, 24.f, 1, 1},
    {20, 2, 12.f, 1, 12},
    {21, 0, 17.f, 1, 1},
    {22, 0, 24.f, 2, 1},
    {42, 5, -24.f, 0, 1},
    {37, 2, -60.f, -1, 0},
    {41, 1, 70.f, -1, 0},
}};

// The generators and the tetrad resonator: their pitch (or tilt, or colour) moved every block,
// with stereo on (VA: seven unison voices; Sine +: the overtone's glide restarted each block).
constexpr std::array<Worst, 6> generatorCases{{
    {29, 0, 2.f, -1, 0},
    {30, 0, 12.f, 2, 5},
    {50, 0, 12.f, 1, 7},
    {51, 1, 10.f, 2, 1},
    {52, 1, 6.f, 0, 1},
    {53, 0, 1.f, 0, 1},
}};

const Worst& caseAt(std::size_t i)
{
    if (i < worstCases.size())
        return worstCases[i];
    i -= worstCases.size();
    return i < modulationCases.size() ? modulationCases[i]
                                      : generatorCases[i - modulationCases.size()];
}

struct BenchSlot
{
    klvn::engine::MemoryPool pool;
    ProcessorBuffer buffer;
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    Processor* p{nullptr};

    BenchSlot(const Worst& w, bool oversampled, bool worst, double engineRate)
    {
        klvn::dsp::prepareEngineStaticTables();
        // The step tables and the phase-modulation sine's steps of the engine rate, as an engine
        // prepares them at a rate change.
        klvn::dsp::prepareRateTables(engineRate);
        p = constructProcessorInPlace(w.type, nullptr, &pool, buffer, processorBufferSize, storage,
                                      floats.data(), ints.data(), oversampled, false);
        p->resetValuesToDefaults();
        if (worst && w.intIndex >= 0)
            ints[static_cast<std::size_t>(w.intIndex)] = w.intValue;
        p->setSampleRate(oversampled ? 2.0 * engineRate : engineRate);
        p->init();
    }
    ~BenchSlot() { destroyProcessorInPlace(p); }
};

// range(0): row of `worstCases`, range(1): oversampled, range(2): worst case, range(3): the
// engine rate in kHz.
void voiceEffect(benchmark::State& state)
{
    const auto& w = caseAt(static_cast<std::size_t>(state.range(0)));
    const bool os = state.range(1) != 0, worst = state.range(2) != 0;
    const auto engineKHz = static_cast<double>(state.range(3));
    BenchSlot slot(w, os, worst, engineKHz * 1000.0);
    const int n = os ? oversampledProcessorBlockSize : processorBlockSize;
    // 64 blocks of input made ahead, so the loop times the effect alone.
    constexpr int cycle{64};
    std::array<float, oversampledProcessorBlockSize * cycle> inL{}, inR{};
    std::array<float, oversampledProcessorBlockSize> outL{}, outR{};
    for (int i = 0; i < n * cycle; ++i)
    {
        inL[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        inR[static_cast<std::size_t>(i)] = 0.5f * std::cos(0.031f * static_cast<float>(i));
    }
    int block = 0;
    const auto move = static_cast<std::size_t>(std::max(w.moving, 0));
    const float base = slot.floats[move];
    for (auto _ : state)
    {
        const int k = block % cycle;
        if (worst && w.moving >= 0)
            slot.floats[move] = base + w.span * static_cast<float>(k) / cycle;
        const auto at = static_cast<std::size_t>(k * n);
        slot.p->processStereo(inL.data() + at, inR.data() + at, outL.data(), outR.data(), 0.f);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(std::to_string(w.type) + " " + std::string(getProcessorName(w.type)) +
                   (os ? " OS" : "") + (worst ? " worst" : " default") + " at " +
                   std::to_string(state.range(3)) + " kHz");
}
BENCHMARK(voiceEffect)
    ->ArgsProduct({benchmark::CreateDenseRange(0,
                                               static_cast<int>(worstCases.size() +
                                                                modulationCases.size() +
                                                                generatorCases.size()) -
                                                   1,
                                               1),
                   {0, 1},
                   {0, 1},
                   {48, 192}});
} // namespace
