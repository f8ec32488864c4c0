// What a group slot retype costs the audio thread: the audio half that installs a retype prepared
// on the serialization side (the pool adopting the blocks the edit brought, the slot's records
// written, the new running processor built and initialised, the matrix bound again), for a few
// types against an empty slot. The group is in an engine whose audio thread owns the pool; each
// iteration retypes the slot from empty, and the edit is prepared and the slot emptied again
// outside the timing. A 16-sample block lasts 333 µs at 48 kHz.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ScratchEngine.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Group.h"
#include "engine/MemoryPool.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"

using namespace klvn;

namespace
{
// range(0): the processor type (0: the slot stays empty).
void groupSlotRetypeAudioHalf(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "klvn_group_slot_edit_benchmark";
    auto e = benchmarks::makeScratchEngine(folder, 7);
    e->messageController->stop();
    auto group = std::make_unique<engine::Group>();
    group->zones.push_back(std::make_unique<engine::Zone>());
    group->outputInfo.oversample = 0;
    e->patch->parts[0]->addGroup(std::move(group));
    auto& g = *e->patch->parts[0]->groups[0];
    e->renderBlock(); // from here the audio thread owns the pool
    const auto type = static_cast<dsp::processor::ProcessorType>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto edit = g.prepareProcessorType(0, type);
        state.ResumeTiming();
        g.applyProcessorSlotsEdit(edit);
        benchmark::DoNotOptimize(g.processors[0]);
        state.PauseTiming();
        auto empty = g.prepareProcessorType(0, 0);
        g.applyProcessorSlotsEdit(empty);
        state.ResumeTiming();
    }
    state.SetLabel(type == 0 ? std::string("None")
                             : std::string(dsp::processor::getProcessorName(type)));
    e.reset();
    std::filesystem::remove_all(folder);
}
// Empty, Simple Delay, Comb, Tremolo and the three group-only types.
BENCHMARK(groupSlotRetypeAudioHalf)
    ->Arg(0)
    ->Arg(42)
    ->Arg(15)
    ->Arg(18)
    ->Arg(46)
    ->Arg(47)
    ->Arg(48)
    ->Unit(benchmark::kMicrosecond);
} // namespace
