// Cost of the playback kernels per output frame: each of the twenty kernels with each of the
// five interpolations at rates 0.5, 1, 1.4142 and 3, over a 64k-frame sample whose loops have a
// 512-frame crossfade, so that loop kernels pass seams and fades as they do in play; and the
// side-by-side script's voice (a forward loop over the whole sample, 13 cents off its rate) in
// each of the kernels' forms: the full kernel, plain blocks, and the AVX2 runs, and through the
// kernel made for its interpolation. Figures only ("per_frame" is the time per output frame).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/SamplePlayback.h"
#include "dsp/SincTable.h"

namespace
{
using namespace klvn::dsp;

constexpr int sampleFrames{65536};

// Seconds per output frame of the 16-frame blocks each iteration renders (printed with its SI
// prefix, "n" for nanoseconds).
void countPerFrame(benchmark::State& state)
{
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 16.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct BenchSample
{
    std::vector<float> f[2];
    std::vector<std::int16_t> s[2];
    BenchSample()
    {
        for (int c = 0; c < 2; ++c)
        {
            f[c].assign(sampleFrames + 16, 0.f);
            s[c].assign(sampleFrames + 16, 0);
            for (int i = 0; i < sampleFrames; ++i)
            {
                const double v = 0.5 * std::sin(0.01 * i * (c + 1));
                f[c][static_cast<std::size_t>(i + 8)] = static_cast<float>(v);
                s[c][static_cast<std::size_t>(i + 8)] = static_cast<std::int16_t>(v * 32767);
            }
        }
    }
};

const BenchSample& benchSample()
{
    static const BenchSample s;
    return s;
}

// The benchmark sample's channels in the data type of kernel `index`, rendering into left and
// right.
PlaybackBuffers benchBuffers(int index, float* left, float* right)
{
    const bool floatData = index & 8;
    const auto& data = benchSample();
    PlaybackBuffers b;
    b.channel0 = floatData ? static_cast<const void*>(data.f[0].data() + 8) : data.s[0].data() + 8;
    b.channel1 = floatData ? static_cast<const void*>(data.f[1].data() + 8) : data.s[1].data() + 8;
    b.sampleFrames = sampleFrames;
    b.outputLeft = left;
    b.outputRight = right;
    return b;
}

// Arguments: kernel index (0..31), interpolation (0..4), rate x 10,000.
void BM_PlaybackKernel(benchmark::State& state)
{
    sincTable.initialize();
    const int index = static_cast<int>(state.range(0));
    const bool looping = index & 4;
    alignas(16) float left[16], right[16];
    PlaybackBuffers b = benchBuffers(index, left, right);

    PlayheadStart start;
    start.end = sampleFrames;
    start.loopStart = 4096;
    start.loopEnd = 8192;
    start.looping = looping;
    start.loopFade = 512;
    start.interpolation = static_cast<std::int32_t>(state.range(1));
    start.increment =
        static_cast<std::int64_t>(static_cast<double>(state.range(2)) / 10000.0 * 16777216.0);
    SamplePlayhead ph;
    startPlayhead(ph, start, sampleFrames);
    const auto kernel = playbackKernelAt(index);
    for (auto _ : state)
    {
        if (ph.finished)
        {
            state.PauseTiming();
            ph = SamplePlayhead{};
            startPlayhead(ph, start, sampleFrames);
            state.ResumeTiming();
        }
        ph.keepLooping = true;
        ph.recomputeDerived();
        kernel(ph, b);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    countPerFrame(state);
}

void kernelArguments(benchmark::internal::Benchmark* b)
{
    // One index per distinct kernel: the one-shot of each channel and data layout, then the
    // four loop kernels.
    for (int layout = 0; layout < 4; ++layout)
        for (int mode : {0, 4, 5, 6, 7})
            for (int interpolation = 0; interpolation < 5; ++interpolation)
                for (int rate : {5000, 10000, 14142, 30000})
                    b->Args({layout * 8 + mode, interpolation, rate});
}
BENCHMARK(BM_PlaybackKernel)->Apply(kernelArguments);

// Arguments: kernel index (0..31), interpolation (0..4), forms (PlaybackPaths); 16-frame blocks
// of a forward loop over the whole sample at 2^(13 / 1200).
void BM_PlaybackPaths(benchmark::State& state)
{
    sincTable.initialize();
    const int index = static_cast<int>(state.range(0));
    alignas(16) float left[16], right[16];
    PlaybackBuffers b = benchBuffers(index, left, right);
    const auto paths = static_cast<PlaybackPaths>(state.range(2));
    if (!setPlaybackPaths(paths))
    {
        state.SkipWithError("this processor has no AVX2 and FMA");
        setPlaybackPaths(PlaybackPaths::vectorRuns);
        return;
    }

    PlayheadStart start;
    start.end = sampleFrames;
    start.loopStart = 0;
    start.loopEnd = sampleFrames;
    start.looping = true;
    start.interpolation = static_cast<std::int32_t>(state.range(1));
    start.increment = static_cast<std::int64_t>(std::exp2(13.0 / 1200.0) * 16777216.0);
    SamplePlayhead ph;
    startPlayhead(ph, start, sampleFrames);
    const auto kernel = playbackKernelAt(index);
    for (auto _ : state)
    {
        ph.keepLooping = true;
        kernel(ph, b);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    setPlaybackPaths(PlaybackPaths::vectorRuns);
    countPerFrame(state);
}

void pathArguments(benchmark::internal::Benchmark* b)
{
    // Mono and stereo, 16-bit and float, forward loop; linear and sinc.
    for (int index : {6, 14, 22, 30})
        for (int interpolation : {interpolationLinear, interpolationSinc})
            for (int paths = 0; paths < 3; ++paths)
                b->Args({index, interpolation, paths});
}
BENCHMARK(BM_PlaybackPaths)->Apply(pathArguments);

// Arguments: kernel index (0..31), interpolation (0..4). The same voice in the processor's own
// forms through the kernel made for its interpolation, a one-channel kernel copying its output
// into the right channel, as a voice's generator runs it.
void BM_PlaybackKernelForInterpolation(benchmark::State& state)
{
    sincTable.initialize();
    const int index = static_cast<int>(state.range(0));
    alignas(16) float left[16], right[16];
    PlaybackBuffers b = benchBuffers(index, left, right);
    b.copyMonoToRight = true;

    PlayheadStart start;
    start.end = sampleFrames;
    start.loopStart = 0;
    start.loopEnd = sampleFrames;
    start.looping = true;
    start.interpolation = static_cast<std::int32_t>(state.range(1));
    start.increment = static_cast<std::int64_t>(std::exp2(13.0 / 1200.0) * 16777216.0);
    SamplePlayhead ph;
    startPlayhead(ph, start, sampleFrames);
    const auto kernel = playbackKernelAt(index, start.interpolation);
    for (auto _ : state)
    {
        ph.keepLooping = true;
        kernel(ph, b);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    countPerFrame(state);
}

void interpolationKernelArguments(benchmark::internal::Benchmark* b)
{
    for (int index : {6, 14, 22, 30})
        for (int interpolation : {interpolationLinear, interpolationSinc})
            b->Args({index, interpolation});
}
BENCHMARK(BM_PlaybackKernelForInterpolation)->Apply(interpolationKernelArguments);
} // namespace
