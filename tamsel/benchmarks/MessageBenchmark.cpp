// Time to answer one path-addressed message: an engine query, region queries with one and two
// numbers in the path, a controller-modulation lookup over a region with many connections, a
// bit-set reply, a setter, and a path that no entry has.
#include "tamsel/api/EngineApi.h"
#include "tamsel/messages/MessageCodec.h"
#include "tamsel/synth/Synth.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace
{
// Builds one engine on first use and shares it among the benchmarks. It holds 256 regions: region
// 0 with 128 controller connections, then 255 plain ones numbered 1 to 255.
sfz::Synth& engine()
{
    static sfz::Synth synth;
    static const bool loaded = []
    {
        std::ostringstream text;
        text << "<region> sample=*sine cutoff=800 eq1_freq=1000 effect1=40";
        // Volume takes controllers 1 to 64 and pan 65 to 128, so the pan_cc128 lookup asks for the
        // last connection written.
        for (int cc = 1; cc <= 64; ++cc)
            text << " volume_oncc" << cc << "=-1 pan_oncc" << cc + 64 << "=10";
        text << "\n";
        for (int i = 0; i < 255; ++i)
            text << "<region> sample=*saw key=" << i % 128 << "\n";
        return synth.loadSfzString("/virtual/bench.sfz", text.str());
    }();
    // Without the instrument the region paths would time something else, so the program stops.
    if (!loaded)
        std::abort();
    return synth;
}

void answer(benchmark::State& state, const char* path, const char* tags,
            const sfz::MessageArgument* arguments)
{
    // Fetched before the timed loop, so loading the instrument isn't counted.
    sfz::Synth& synth = engine();
    long replies = 0;
    // The callback captures nothing, so the count reaches it through the client's data pointer.
    sfz::Client client{&replies, [](void* data, int, const char*, const char*,
                                    const sfz::MessageArgument*) { ++*static_cast<long*>(data); }};
    for (auto _ : state)
    {
        synth.dispatchMessage(client, 0, path, tags, arguments);
        benchmark::ClobberMemory();
    }
    // Averaged over iterations: one reply per message shows as 1.
    state.counters["replies"] =
        benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kAvgIterations);
}

void BM_EnginePath(benchmark::State& state)
{
    answer(state, "/num_regions", "", nullptr);
}
void BM_RegionPath(benchmark::State& state)
{
    answer(state, "/region200/volume", "", nullptr);
}
void BM_FilterPath(benchmark::State& state)
{
    answer(state, "/region0/filter0/cutoff", "", nullptr);
}
void BM_ModulationLookup(benchmark::State& state)
{
    answer(state, "/region0/pan_cc128", "", nullptr);
}
void BM_ControllerBitSet(benchmark::State& state)
{
    answer(state, "/cc/slots", "", nullptr);
}
void BM_ControllerSetter(benchmark::State& state)
{
    // The argument must match the "f" tag and outlive the loop. The engine is shared, so what this
    // sets remains for the benchmarks run afterwards.
    sfz::MessageArgument argument{};
    argument.f = 0.5f;
    answer(state, "/cc7/value", "f", &argument);
}
void BM_UnknownPath(benchmark::State& state)
{
    answer(state, "/region0/no_such_opcode", "", nullptr);
}

BENCHMARK(BM_EnginePath);
BENCHMARK(BM_RegionPath);
BENCHMARK(BM_FilterPath);
BENCHMARK(BM_ModulationLookup);
BENCHMARK(BM_ControllerBitSet);
BENCHMARK(BM_ControllerSetter);
BENCHMARK(BM_UnknownPath);
} // namespace
