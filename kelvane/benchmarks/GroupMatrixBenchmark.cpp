// A group's matrix: the rebind after an edit (sources, 18 rows prepared, targets, one
// evaluation) and the editor metadata of its 179 sources and 195 targets, built and sorted.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "modulation/GroupMatrixEndpoints.h"

namespace
{
using klvn::modulation::shared::fourCharCode;

klvn::engine::Group& groupWithRows(klvn::engine::Engine& e)
{
    auto& part = *e.patch->parts[0];
    part.addNewGroup();
    auto& g = *part.groups.back();
    // Every row busy: LFOs, macros and controllers onto output, LFO, envelope and row depths.
    for (std::uint32_t r = 0; r < 18; ++r)
    {
        auto& row = g.routingTable.routes[r];
        row.source = {fourCharCode(r % 2 ? "grlf" : "gncc"), fourCharCode(r % 2 ? "outp" : "m1cc"),
                      r % 4};
        row.sourceVia = {fourCharCode("gmac"), fourCharCode("mcro"), r};
        row.target = r < 6 ? klvn::modulation::shared::TargetIdentifier{fourCharCode("glfo"),
                                                                        fourCharCode("rate"), r % 4}
                     : r < 12
                         ? klvn::modulation::shared::TargetIdentifier{fourCharCode("genv"),
                                                                      fourCharCode("atck"), r % 5}
                         : klvn::modulation::shared::TargetIdentifier{fourCharCode("gelf"),
                                                                      fourCharCode("dpth"), r - 12};
        row.curve = r % 3 ? std::optional<std::uint32_t>{} : fourCharCode("trix");
        row.sourceLagMS = static_cast<std::int16_t>(r % 2 ? 20 : 0);
        row.depth = 0.1f;
    }
    return g;
}

void groupMatrixRebind(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "kelvane-group-matrix-bench";
    auto e = klvn::benchmarks::makeScratchEngine(folder, 1);
    auto& g = groupWithRows(*e);
    for (auto _ : state)
    {
        g.rebuildModulation();
        benchmark::DoNotOptimize(g.amplitudeValue);
    }
}
BENCHMARK(groupMatrixRebind);

void groupMatrixMetadata(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "kelvane-group-matrix-bench";
    auto e = klvn::benchmarks::makeScratchEngine(folder, 1);
    auto& g = groupWithRows(*e);
    for (auto _ : state)
    {
        auto m = klvn::modulation::GroupMatrixEndpoints::buildMetadata(g, *e);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(groupMatrixMetadata)->Unit(benchmark::kMicrosecond);
} // namespace
