// A group's matrix: the rebind after an edit (sources, 18 rows prepared, targets, one
// evaluation), the binding a sleeping group makes when a note wakes it, the editor metadata of
// its 179 sources and 195 targets, built and sorted, and a whole note into a sleeping group
// through the engine's MIDI input.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "sample/Sample.h"
#include "voice/Voice.h"
#include "engine/EngineVoices.h"

namespace
{
using klvn::modulation::shared::fourCharCode;

void fillGroupRows(klvn::engine::Group& g)
{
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
}

klvn::engine::Group& groupWithRows(klvn::engine::Engine& e)
{
    auto& part = *e.patch->parts[0];
    part.addNewGroup();
    auto& g = *part.groups.back();
    fillGroupRows(g);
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

// The binding a note makes when it wakes the group: the same 18 rows (1) or no rows (0).
void groupMatrixWake(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "kelvane-group-matrix-bench";
    auto e = klvn::benchmarks::makeScratchEngine(folder, 1);
    auto& g = groupWithRows(*e);
    if (state.range(0) == 0)
        g.routingTable.reset();
    g.rebuildModulation();
    for (auto _ : state)
    {
        g.wakeModulation();
        benchmark::DoNotOptimize(g.amplitudeValue);
    }
}
BENCHMARK(groupMatrixWake)->ArgName("rows")->Arg(0)->Arg(1);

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

// One group with one zone (a looping sample over the whole keyboard) in an engine at 48 kHz,
// with the 18 rows above or the group's default rows.
struct SleepingGroupRig
{
    std::filesystem::path folder;
    std::unique_ptr<klvn::engine::Engine> e;
    klvn::engine::Group* group{nullptr};

    explicit SleepingGroupRig(bool withRows)
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "klvn-gwake-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        e = klvn::benchmarks::makeScratchEngine(folder, 1u);
        e->messageController->stop();
        auto s = klvn::benchmarks::makeStereoTone();
        auto& part = *e->patch->parts[0];
        part.configuration.active = true;
        auto g = std::make_unique<klvn::engine::Group>();
        auto z = std::make_unique<klvn::engine::Zone>();
        auto& variant = z->variantData.variants[0];
        variant.active = true;
        variant.loopActive = true;
        std::strcpy(variant.sampleID.md5.data(), "0123456789abcdef0123456789abcdef");
        z->samplePointers[0] = s;
        z->mapping.keyboardRange = {0, 127, 0, 0};
        g->outputInfo.oversample = 0;
        g->addZone(std::move(z));
        group = g.get();
        part.addGroup(std::move(g));
        if (withRows)
            fillGroupRows(*group);
        group->rebuildModulation();
    }
    ~SleepingGroupRig()
    {
        e.reset();
        std::filesystem::remove_all(folder);
    }
    /// Ends every voice at once and runs blocks until the group has gone to sleep.
    bool putToSleep()
    {
        for (std::uint8_t key = 0; key < 128; ++key)
            e->processMIDI1Message(0, 0x80, key, 0);
        for (auto* v : e->playback->voices)
            if (v && v->isVoiceAssigned)
                v->cleanupVoice();
        for (int b = 0; b < 100000 && group->hasActiveModulators(); ++b)
            e->processAudio();
        return !group->hasActiveModulators();
    }
};

// One note-on into the sleeping group (its voice start and the group's wake), the group put
// back to sleep untimed before the next. Argument: the 18 rows (1) or the default rows (0).
void BM_NoteIntoSleepingGroup(benchmark::State& state)
{
    SleepingGroupRig rig(state.range(0) != 0);
    for (auto _ : state)
    {
        if (!rig.putToSleep())
        {
            state.SkipWithError("the group does not go to sleep");
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        rig.e->processMIDI1Message(0, 0x90, 60, 100);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (rig.e->activeVoiceCount != 1 || !rig.group->hasActiveModulators())
        {
            state.SkipWithError("the note did not wake the group");
            break;
        }
    }
}
BENCHMARK(BM_NoteIntoSleepingGroup)
    ->ArgName("rows")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
} // namespace
