// Import time of a whole General MIDI SoundFont into an empty part: the file's digest, the SF2
// library's parse, every sample decoded and every zone built. Each run starts from an empty part
// and an empty sample store, so no sample is reused from an earlier run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"
#include "undo_manager/UndoHistory.h"

namespace
{
void importWholeBank(benchmark::State& state, const char* path)
{
    if (!std::filesystem::exists(path))
    {
        state.SkipWithError((std::string(path) + " is not installed").c_str());
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kelvane-bank-import-bench-" + std::to_string(getpid()));
    auto e = klvn::benchmarks::makeScratchEngine(folder, 7u);
    e->messageController->stop();
    std::size_t zones{0};
    std::size_t withProcessor{0};
    for (auto _ : state)
    {
        std::lock_guard guard(e->engineMutex);
        klvn::sample::importSF2(path, *e, -1);
        state.PauseTiming();
        auto& part = *e->patch->parts[0];
        zones = 0;
        withProcessor = 0;
        for (auto& g : part.groups)
        {
            zones += g->zones.size();
            for (auto& z : g->zones)
                withProcessor += z->processorStorage[0].type != 0 ? 1 : 0;
        }
        part.groups.clear();
        e->undoHistory->clear();
        e->sampleManager->purgeUnreferencedSamples();
        state.ResumeTiming();
    }
    state.counters["zones"] = static_cast<double>(zones);
    state.counters["zonesWithFilter"] = static_cast<double>(withProcessor);
    e.reset();
    std::filesystem::remove_all(folder);
}
} // namespace

BENCHMARK_CAPTURE(importWholeBank, TimGM6mb, "/usr/share/sounds/sf2/TimGM6mb.sf2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(importWholeBank, FluidR3_GM, "/usr/share/sounds/sf2/FluidR3_GM.sf2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
