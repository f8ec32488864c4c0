// Memory and speed of a render streamed to WAV files, by render length.
//
//   render_to_wav/<seconds>  an in-process instance with three output ports (six channels) at
//                            48 kHz in blocks of 256, every port written to its own WAV file.
//                            heap_growth_bytes: the most heap in use during the render beyond
//                            what was in use before it; it stays the same for every length.
//                            items/s: frames rendered and written per second.

#include "CountingInstance.h"
#include "Renderer.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace plugin_host;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void renderToWav(benchmark::State& state)
{
    RenderOptions options;
    options.seconds = double(state.range(0));
    const std::string base =
        (std::filesystem::temp_directory_path() / "plugin-host-benchmark-port").string();
    size_t growth = 0;
    for (auto _ : state)
    {
        test_support::CountingInstance instance;
        const auto ports = instance.audioOutputs();
        const size_t before = heapInUse();
        size_t peak = before;
        {
            std::vector<std::unique_ptr<WavWriter>> files;
            for (size_t p = 0; p < ports.size(); ++p)
                files.push_back(std::make_unique<WavWriter>(
                    base + std::to_string(p) + ".wav", 48000, uint16_t(ports[p].channelCount)));
            uint64_t blocks = 0;
            render(instance, {}, options,
                   [&](const OutputBuffers& block, uint32_t frames)
                   {
                       for (size_t p = 0; p < files.size(); ++p)
                           files[p]->write(block.ports[p].data(), frames);
                       if (++blocks % 64 == 0)
                           peak = std::max(peak, heapInUse());
                   });
            peak = std::max(peak, heapInUse());
            for (auto& file : files)
                file->commit();
        }
        growth = std::max(growth, peak - before);
    }
    state.counters["heap_growth_bytes"] = double(growth);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(options.seconds * 48000));
    for (size_t p = 0; p < 3; ++p)
        std::filesystem::remove(base + std::to_string(p) + ".wav");
}

BENCHMARK(renderToWav)
    ->Name("render_to_wav")
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
