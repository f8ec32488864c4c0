// Cost of one 2x decimation of a stereo block (32 samples in, 16 out per channel), as every bus,
// oversampled group and oversampled voice runs it. Figures only.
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
} // namespace
