// Cost of the bus set's block after its sources: an idle mixer (every bus asleep) and a busy one
// (16 part buses with live input and sends into all four aux buses, two of them at double
// rate). A 16-sample block at 48 kHz lasts 333 microseconds. Figures only.
#include "engine/Patch.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace
{
using klvn::engine::blockSize;
using Busses = klvn::engine::Patch::Busses;

void BM_BussesIdle(benchmark::State& state)
{
    auto busses = std::make_unique<Busses>();
    busses->forEachBus([](klvn::engine::Bus& b) { b.vuFalloff = 0.99f; });
    std::array<float, blockSize> in{};
    for (std::int16_t a = 1; a <= 16; ++a)
        busses->addToBus(a, in.data(), in.data()); // used once, silent since
    for (int b = 0; b < 10000; ++b)
    {
        busses->clearForBlock();
        busses->processBusses();
    }
    for (auto _ : state)
    {
        busses->clearForBlock();
        busses->processBusses();
        benchmark::DoNotOptimize(busses->mainBus.output[0][0]);
    }
}
BENCHMARK(BM_BussesIdle);

void BM_BussesAllPartsSending(benchmark::State& state)
{
    auto busses = std::make_unique<Busses>();
    busses->forEachBus([](klvn::engine::Bus& b) { b.vuFalloff = 0.99f; });
    for (std::int16_t a = 1; a <= 16; ++a)
    {
        auto s = busses->busByAddress(a).busSendStorage;
        s.sendLevels = {0.5f, 0.25f, 0.125f, 0.1f};
        s.pan = 0.3f;
        s.level = 0.8f;
        busses->setBusSendStorage(a, s);
    }
    std::array<float, blockSize> in{};
    std::array<float, 2 * blockSize> doubleRate{};
    for (int i = 0; i < blockSize; ++i)
        in[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i);
    doubleRate.fill(0.1f);
    for (auto _ : state)
    {
        busses->clearForBlock();
        for (std::int16_t a = 1; a <= 16; ++a)
            busses->addToBus(a, in.data(), in.data());
        busses->addOversampledToBus(3, doubleRate.data(), doubleRate.data());
        busses->addOversampledToBus(9, doubleRate.data(), doubleRate.data());
        busses->processBusses();
        benchmark::DoNotOptimize(busses->mainBus.output[0][0]);
    }
}
BENCHMARK(BM_BussesAllPartsSending);
} // namespace
