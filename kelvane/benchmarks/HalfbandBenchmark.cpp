// Cost of one 2x decimation of a stereo block (32 samples in, 16 out per channel), as every bus,
// oversampled group and oversampled voice runs it, and of two voices' blocks in one call.
// Figures only.
#include "nxa/basic_blocks/dsp/HalfbandFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
void BM_HalfbandDecimate32(benchmark::State& state)
{
    nxa::basic_blocks::dsp::HalfbandFilter filter;
    alignas(16) float sourceLeft[32], sourceRight[32], left[32], right[32];
    for (int i = 0; i < 32; ++i)
    {
        sourceLeft[i] = std::sin(0.1f * i);
        sourceRight[i] = std::cos(0.13f * i);
    }
    for (auto _ : state)
    {
        std::memcpy(left, sourceLeft, sizeof left);
        std::memcpy(right, sourceRight, sizeof right);
        filter.processBlockDown2(left, right, 32);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
}
BENCHMARK(BM_HalfbandDecimate32);

// Two voices' decimations of a block in one call, as oversampled voices pair them.
void BM_HalfbandDecimatePair32(benchmark::State& state)
{
    nxa::basic_blocks::dsp::HalfbandFilter first, second;
    alignas(16) float source[4][32], block[4][32];
    for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 4; ++c)
            source[c][i] = std::sin((0.1f + 0.03f * c) * i);
    for (auto _ : state)
    {
        std::memcpy(block, source, sizeof block);
        nxa::basic_blocks::dsp::HalfbandFilter::processPairDown2(first, block[0], block[1], second,
                                                                 block[2], block[3], 32);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_HalfbandDecimatePair32);
} // namespace
