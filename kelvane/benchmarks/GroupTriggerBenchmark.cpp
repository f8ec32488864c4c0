// Speed of group trigger conditions: the evaluation the zone search runs for every group of an
// answering part on each note, and the rebuild after a conditions edit. Figures only.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "engine/GroupTrigger.h"
#include "engine/Part.h"

namespace
{
using namespace klvn::engine;

/// A part of `groups` groups, each with four active conditions: a controller range, a macro
/// range, a momentary keyswitch and a cyclic round robin.
struct BusyPart
{
    Part part;
    std::array<Macro, 16> macros{};
    HeldKeyTable held{};

    explicit BusyPart(int groups)
    {
        for (int i = 0; i < groups; ++i)
        {
            part.groups.push_back(std::make_unique<Group>());
            auto& c = part.groups.back()->triggerConditions;
            c.storage[0] = {static_cast<GroupTriggerID>(25 + 1), {0.f, 127.f}};
            c.storage[1] = {static_cast<GroupTriggerID>(9 + 2), {0.f, 1.f}};
            c.storage[2] = {GroupTriggerID::KEYSWITCH_MOMENTARY, {24.f, 0.f}};
            c.storage[3] = {GroupTriggerID::RR_CYCLIC, {static_cast<float>(i % 32), 1.f}};
            part.groups.back()->rebuildTriggers(part.roundRobin);
        }
        held[0][24] = true;
        part.midiControllers[1] = midi1Unit(64);
    }
};

void evaluateEveryGroup(benchmark::State& state)
{
    BusyPart p(static_cast<int>(state.range(0)));
    const TriggerInputs inputs{p.part, p.macros, p.held};
    for (auto _ : state)
    {
        int passing = 0;
        for (const auto& g : p.part.groups)
            passing += g->triggerValue(inputs, 0, 60) ? 1 : 0;
        benchmark::DoNotOptimize(passing);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(evaluateEveryGroup)->Arg(16)->Arg(1024);

void rebuildOneGroup(benchmark::State& state)
{
    BusyPart p(1);
    auto& g = *p.part.groups.front();
    float arg = 0.f;
    for (auto _ : state)
    {
        g.triggerConditions.storage[0].args[1] = (arg += 1.f);
        g.rebuildTriggers(p.part.roundRobin);
        benchmark::DoNotOptimize(g.triggerConditions.noConditions);
    }
}
BENCHMARK(rebuildOneGroup);
} // namespace
