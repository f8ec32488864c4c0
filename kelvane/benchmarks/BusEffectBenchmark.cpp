// Cost of the bus effects the sampler builds: one 16-frame stereo block of each type at 48 kHz
// on noise, at its defaults and at its dearest settings, and building one (allocate, size, clear
// and take the defaults, as the serialization thread does for a slot change). A 16-frame block
// lasts 333 microseconds at 48 kHz. Figures only.
#include "dsp/StaticTables.h"
#include "engine/BusEffect.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

namespace
{
using klvn::engine::AvailableBusEffects;
constexpr int frames{16};

std::unique_ptr<klvn::engine::BusEffect> built(AvailableBusEffects type,
                                               klvn::engine::BusEffectStorage& storage)
{
    klvn::dsp::prepareEngineStaticTables();
    auto effect = klvn::engine::createBusEffect(type, nullptr, storage);
    effect->sampleRate = 48000.0;
    effect->sampleRateInv = 1.0 / 48000.0;
    effect->initialize(true);
    return effect;
}

// Nimbus: the most grains (16k mono) at full density, diffusion, feedback and reverb; the
// the spectral mode in stereo (2); the pitch shifter at its longest window, whose splice search
// is the longest (3).
std::array<float, 12> nimbusDearest(std::int64_t which)
{
    if (which == 2)
        return {3.f, 0.f, 0.5f, 1.f, 7.f, 1.f, 1.f, 1.f, 0.f, 1.f, 1.f, 1.f};
    if (which == 3)
        return {1.f, 0.f, 0.5f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f};
    return {0.f, 3.f, 0.5f, 1.f, 7.f, 1.f, 1.f, 1.f, 0.f, 1.f, 1.f, 1.f};
}

// Arguments: the type, and whether to use its dearest settings (delay: both times swept at full
// depth with feedback and crossfeed; reverb: the largest room, longest decay, every filter on;
// flanger: four swept voices with feedback; Reverb 2: the largest room, longest decay, full
// modulation; phaser: sixteen swept stages with feedback; rotary: full Doppler, tremolo and
// drive on a function shaper; Bonsai: every stage at full drive with the "Harsh" curve; Nimbus:
// `nimbusDearest`; floaty delay: the longest time played backwards with every wobble at full depth
// and a resonant input filter; tree monster: both detector filters in the band, transposed, half
// ring modulation).
void BM_BusEffectBlock(benchmark::State& state)
{
    const auto type = static_cast<AvailableBusEffects>(state.range(0));
    auto storage = std::make_unique<klvn::engine::BusEffectStorage>();
    auto effect = built(type, *storage);
    if (state.range(1) != 0)
    {
        auto& p = storage->params;
        if (type == AvailableBusEffects::delay)
            p = {-1.5f, -1.f, 0.7f, 0.3f, -24.f, 40.f, 2.f, 2.f, 0.5f, 0.f, 1.f, 1.5f};
        else if (type == AvailableBusEffects::reverb1)
            p = {-3.f, 3.f, 1.f, 6.f, 0.5f, -24.f, 12.f, 6.f, 40.f, 1.f, 1.5f, 0.f};
        else if (type == AvailableBusEffects::reverb2)
            p = {1.f, 1.f, 6.f, 1.f, 1.f, 1.f, 0.5f, 0.5f, 1.5f, 1.f, 0.f, 0.f};
        else if (type == AvailableBusEffects::rotaryspeaker)
            p = {2.f, 1.f, 1.f, 1.5f, 1.f, 5.f, 1.5f, 1.f, 0.f, 0.f, 0.f, 0.f};
        else if (type == AvailableBusEffects::phaser)
            p = {0.2f, 0.9f, 0.5f, 2.f, 1.f, 1.f, 1.f, 1.5f, 16.f, 1.f, 0.f, 0.5f};
        else if (type == AvailableBusEffects::bonsai)
            p = {12.f, 24.f, 1.f, 1.f, 3.f, 1.f, 1.f, 24.f, 1.f, 0.f, 1.f, 0.f};
        else if (type == AvailableBusEffects::nimbus)
            p = nimbusDearest(state.range(1));
        else if (type == AvailableBusEffects::floatydelay)
            p = {3.f, -2.5f, 0.9f, 40.f, 0.9f, 4.f, 1.f, 1.f, 1.f, 0.f, 1.f, 0.f};
        else if (type == AvailableBusEffects::treemonster)
            p = {-96.f, 1.f, -30.f, 30.f, 12.f, 0.5f, 0.5f, 0.5f, 0.f, 0.f, 0.f, 0.f};
        else // flanger: four voices swept with feedback
            p = {0.f, 0.f, 2.f, 1.f, 4.f, 48.f, 3.f, 1.f, 0.5f, 1.5f, 0.8f, 0.f};
    }
    std::array<float, frames> left{}, right{};
    std::uint32_t seed{12345};
    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            left[static_cast<std::size_t>(i)] = static_cast<float>(seed >> 8) * 1e-7f - 0.8f;
            right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
        }
        effect->process(left.data(), right.data());
        benchmark::DoNotOptimize(left[0]);
    }
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BusEffectBlock)
    ->ArgNames({"type", "dear"})
    ->Args({static_cast<int>(AvailableBusEffects::delay), 0})
    ->Args({static_cast<int>(AvailableBusEffects::delay), 1})
    ->Args({static_cast<int>(AvailableBusEffects::reverb1), 0})
    ->Args({static_cast<int>(AvailableBusEffects::reverb1), 1})
    ->Args({static_cast<int>(AvailableBusEffects::flanger), 0})
    ->Args({static_cast<int>(AvailableBusEffects::flanger), 1})
    ->Args({static_cast<int>(AvailableBusEffects::reverb2), 0})
    ->Args({static_cast<int>(AvailableBusEffects::reverb2), 1})
    ->Args({static_cast<int>(AvailableBusEffects::phaser), 0})
    ->Args({static_cast<int>(AvailableBusEffects::phaser), 1})
    ->Args({static_cast<int>(AvailableBusEffects::rotaryspeaker), 0})
    ->Args({static_cast<int>(AvailableBusEffects::rotaryspeaker), 1})
    ->Args({static_cast<int>(AvailableBusEffects::bonsai), 0})
    ->Args({static_cast<int>(AvailableBusEffects::bonsai), 1})
    ->Args({static_cast<int>(AvailableBusEffects::nimbus), 0})
    ->Args({static_cast<int>(AvailableBusEffects::nimbus), 1})
    ->Args({static_cast<int>(AvailableBusEffects::nimbus), 2})
    ->Args({static_cast<int>(AvailableBusEffects::nimbus), 3})
    ->Args({static_cast<int>(AvailableBusEffects::floatydelay), 0})
    ->Args({static_cast<int>(AvailableBusEffects::floatydelay), 1})
    ->Args({static_cast<int>(AvailableBusEffects::treemonster), 0})
    ->Args({static_cast<int>(AvailableBusEffects::treemonster), 1});

void BM_BusEffectCreation(benchmark::State& state)
{
    const auto type = static_cast<AvailableBusEffects>(state.range(0));
    klvn::engine::BusEffectStorage storage;
    for (auto _ : state)
    {
        auto effect = built(type, storage);
        benchmark::DoNotOptimize(effect.get());
    }
}
BENCHMARK(BM_BusEffectCreation)
    ->ArgName("type")
    ->Arg(static_cast<int>(AvailableBusEffects::delay))
    ->Arg(static_cast<int>(AvailableBusEffects::reverb1))
    ->Arg(static_cast<int>(AvailableBusEffects::flanger))
    ->Arg(static_cast<int>(AvailableBusEffects::reverb2))
    ->Arg(static_cast<int>(AvailableBusEffects::phaser))
    ->Arg(static_cast<int>(AvailableBusEffects::rotaryspeaker))
    ->Arg(static_cast<int>(AvailableBusEffects::bonsai))
    ->Arg(static_cast<int>(AvailableBusEffects::nimbus))
    ->Arg(static_cast<int>(AvailableBusEffects::floatydelay))
    ->Arg(static_cast<int>(AvailableBusEffects::treemonster))
    ->Unit(benchmark::kMicrosecond);
} // namespace
