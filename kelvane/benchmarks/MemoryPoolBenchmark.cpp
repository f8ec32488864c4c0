// Cost of the memory pool's steady-state checkout and return (what a voice start and a voice end
// do with their processors' delay lines), next to asking the system allocator for the same
// blocks. Figures only.
#include "engine/MemoryPool.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace
{
using klvn::engine::MemoryPool;

constexpr std::array<std::uint64_t, 8> voiceSizes{4096, 16384,   65536, 262144,
                                                  4096, 1 << 20, 32768, 4 << 20};

void BM_PoolCheckoutReturnOne(benchmark::State& state)
{
    MemoryPool pool;
    pool.preReservePool(65536);
    for (auto _ : state)
    {
        std::byte* b = pool.checkoutBlock(65536);
        benchmark::DoNotOptimize(b);
        pool.returnBlock(b, 65536);
    }
}
BENCHMARK(BM_PoolCheckoutReturnOne);

// Four processors of two blocks each, checked out at a voice start and returned at its end.
void BM_PoolVoiceStartAndEnd(benchmark::State& state)
{
    MemoryPool pool;
    for (auto s : voiceSizes)
        pool.preReservePool(s);
    std::array<std::byte*, voiceSizes.size()> held{};
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < voiceSizes.size(); ++i)
        {
            pool.preReservePool(voiceSizes[i]); // processors reserve again at construction
            held[i] = pool.checkoutBlock(voiceSizes[i]);
        }
        benchmark::DoNotOptimize(held.data());
        for (std::size_t i = 0; i < voiceSizes.size(); ++i)
            pool.returnBlock(held[i], voiceSizes[i]);
    }
}
BENCHMARK(BM_PoolVoiceStartAndEnd);

void BM_SystemAllocatorVoiceStartAndEnd(benchmark::State& state)
{
    std::array<std::byte*, voiceSizes.size()> held{};
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < voiceSizes.size(); ++i)
            held[i] = new std::byte[MemoryPool::sizeClassFor(voiceSizes[i])];
        benchmark::DoNotOptimize(held.data());
        for (auto* b : held)
            delete[] b;
    }
}
BENCHMARK(BM_SystemAllocatorVoiceStartAndEnd);
} // namespace
