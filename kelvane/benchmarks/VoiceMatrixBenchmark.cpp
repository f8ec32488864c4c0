// One voice's modulation matrix against that voice's render at 48 kHz: the 18-row evaluation
// per block (lags, vias, curves, depth rows), the whole per-block modulation (LFOs, phasors and
// the rows), the binding at a voice start, and the voice's full block for comparison: plain
// (one looping sample, no processors, oversampling off) and with the two filters the rows drive.
// Then the whole start of a note through the engine's MIDI input (voice manager, binding,
// generators, envelopes, processors), one note and a 64-note chord struck in one block, for a
// plain zone and for the zone with 18 rows and two filters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "modulation/ModulationShared.h"
#include "ScratchEngine.h"
#include "sample/Sample.h"
#include "voice/Voice.h"
#include "engine/VoiceMatrixEndpoints.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace
{
namespace fs = std::filesystem;
using modulation::shared::fourCharCode;

struct VoiceMatrixRig
{
    fs::path folder;
    std::unique_ptr<engine::Engine> e;
    engine::Zone* zone{nullptr};
    voice::Voice* voice{nullptr};

    /// `withProcessors`: the two processor slots the rows drive hold filters (slot 0 a fast
    /// state-variable filter, slot 1 the classic ladder), as a patch with those rows would.
    /// `withRows`: the 18 rows below; without them the zone keeps its default rows.
    explicit VoiceMatrixRig(bool withProcessors = false, bool withRows = true)
    {
        std::string pattern = (fs::temp_directory_path() / "klvn-vmatrix-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        e = benchmarks::makeScratchEngine(folder, 1u);
        e->messageController->stop();
        auto s = benchmarks::makeStereoTone();
        auto& part = *e->patch->parts[0];
        part.configuration.active = true;
        auto group = std::make_unique<engine::Group>();
        auto z = std::make_unique<engine::Zone>();
        auto& variant = z->variantData.variants[0];
        variant.active = true;
        variant.loopActive = true;
        std::strcpy(variant.sampleID.md5.data(), "0123456789abcdef0123456789abcdef");
        z->samplePointers[0] = s;
        z->mapping.keyboardRange = {0, 127, 0, 0};
        zone = z.get();
        group->outputInfo.oversample = 0;
        group->addZone(std::move(z));
        part.addGroup(std::move(group));
        if (withProcessors)
        {
            zone->setProcessorType(0, 1);
            zone->setProcessorType(1, 5);
        }
        if (withRows)
            fillRows();
        zone->onRoutingChanged();
        e->noteOn(0, 0, 60, -1, 0.8, 0.f);
        e->processAudio();
        voice = zone->activeVoiceCount > 0 ? zone->voiceWeakPointers[0] : nullptr;
    }
    /// Releases every note and ends every voice at once, as if the last notes had faded out.
    void endAllVoices()
    {
        for (std::uint8_t key = 0; key < 128; ++key)
            e->processMIDI1Message(0, 0x80, key, 0);
        for (auto* v : e->playback->voices)
            if (v && v->isVoiceAssigned)
                v->cleanupVoice();
    }
    ~VoiceMatrixRig()
    {
        e.reset();
        fs::remove_all(folder);
    }

    // 18 rows: LFOs, envelopes, MIDI and macro sources with lags, vias and curves, onto mapping,
    // output, envelope, LFO and processor targets, two of them modulating other rows' depths.
    void fillRows()
    {
        auto S = [](const char* g, const char* t, std::uint32_t i = 0) {
            return modulation::shared::SourceIdentifier{fourCharCode(g), fourCharCode(t), i};
        };
        auto T = [](const char* g, const char* t, std::uint32_t i = 0) {
            return modulation::shared::TargetIdentifier{fourCharCode(g), fourCharCode(t), i};
        };
        const modulation::shared::SourceIdentifier sources[] = {
            S("znlf", "outp", 0), S("znlf", "outp", 1), S("zneg", "eg2 "), S("zmid", "velo"),
            S("zmac", "mcro", 0), S("zncc", "m1cc", 7), S("zmid", "modw"), S("zkap", "ptrk")};
        const modulation::shared::TargetIdentifier targets[] = {
            T("zmap", "ptof"),    T("zmap", "pan "),    T("zmap", "ampl"),    T("zout", "ampl"),
            T("envg", "atck", 0), T("envg", "rels", 0), T("lfo ", "rate", 1), T("proc", "mix ", 0),
            T("proc", "fp 0", 0), T("samp", "tune"),    T("zout", "pan "),    T("lfo ", "ampl", 0),
            T("envg", "sust", 1), T("zmap", "ptof"),    T("proc", "oldb", 1), T("samp", "fine"),
            T("self", "dpth", 0), T("self", "dpth", 1)};
        for (std::size_t k = 0; k < 18; ++k)
        {
            auto& r = zone->routingTable.routes[k];
            r.source = sources[k % 8];
            r.target = targets[k];
            r.depth = 0.01f;
            r.applicationMode = static_cast<std::int16_t>(k % 3 == 0 ? 1 : 0);
            if (k % 2 == 0)
                r.sourceVia = sources[(k + 3) % 8];
            if (k % 4 == 1)
            {
                r.sourceLagMS = 30;
                r.sourceLagExp = (k % 8) == 1;
            }
            if (k % 5 == 0)
                r.curve = fourCharCode("cube");
        }
    }
};

void BM_VoiceMatrixProcess18Rows(benchmark::State& state)
{
    VoiceMatrixRig rig;
    if (!rig.voice || !rig.voice->matrix)
    {
        state.SkipWithError("no voice");
        return;
    }
    auto& m = *rig.voice->matrix;
    for (auto _ : state)
    {
        m.process();
        benchmark::DoNotOptimize(m.modulatedValues[0]);
    }
}
BENCHMARK(BM_VoiceMatrixProcess18Rows);

void BM_VoiceModulationPerBlock(benchmark::State& state)
{
    VoiceMatrixRig rig;
    if (!rig.voice)
    {
        state.SkipWithError("no voice");
        return;
    }
    for (auto _ : state)
    {
        rig.voice->processModulation();
        benchmark::DoNotOptimize(rig.voice->matrix->modulatedValues[0]);
    }
}
BENCHMARK(BM_VoiceModulationPerBlock);

void BM_VoiceBindingAtStart(benchmark::State& state)
{
    VoiceMatrixRig rig;
    if (!rig.voice)
    {
        state.SkipWithError("no voice");
        return;
    }
    for (auto _ : state)
    {
        engine::voice_endpoints::bindVoiceMatrix(*rig.voice->endpoints, *rig.voice->matrix,
                                                 *rig.zone, *rig.voice);
        benchmark::DoNotOptimize(rig.voice->matrix->modulatedValues[0]);
    }
}
BENCHMARK(BM_VoiceBindingAtStart);

// The voice's whole block (its modulation included), the figure the matrix is compared with.
void BM_VoiceRenderBlock(benchmark::State& state)
{
    VoiceMatrixRig rig;
    if (!rig.voice)
    {
        state.SkipWithError("no voice");
        return;
    }
    for (auto _ : state)
    {
        rig.voice->processBlock();
        benchmark::DoNotOptimize(rig.voice->renderState.signal.channel[0][0]);
    }
}
BENCHMARK(BM_VoiceRenderBlock);

// The same voice with the two filters its processor rows modulate.
void BM_VoiceRenderBlockWithProcessors(benchmark::State& state)
{
    VoiceMatrixRig rig(true);
    if (!rig.voice || !rig.voice->renderState.processorSlots[0].processor ||
        !rig.voice->renderState.processorSlots[1].processor)
    {
        state.SkipWithError("no voice with processors");
        return;
    }
    for (auto _ : state)
    {
        rig.voice->processBlock();
        benchmark::DoNotOptimize(rig.voice->renderState.signal.channel[0][0]);
    }
}
BENCHMARK(BM_VoiceRenderBlockWithProcessors);

// The start of notes through the engine's MIDI input: `notes` note-ons (keys from 36 up) handed
// over in one go, as a host block holding a chord delivers them. Only the note-ons are timed;
// the voices are ended untimed before the next round. Arguments: notes, 18 rows and two
// filters (1) or a plain zone (0).
void BM_NoteStart(benchmark::State& state)
{
    const auto notes = static_cast<std::uint8_t>(state.range(0));
    const bool full = state.range(1) != 0;
    VoiceMatrixRig rig(full, full);
    rig.endAllVoices();
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        for (std::uint8_t n = 0; n < notes; ++n)
            rig.e->processMIDI1Message(0, 0x90, static_cast<std::uint8_t>(36 + n), 100);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (rig.e->activeVoiceCount != notes)
        {
            state.SkipWithError("not every note started a voice");
            break;
        }
        rig.endAllVoices();
    }
    state.counters["perVoice_us"] = benchmark::Counter(
        static_cast<double>(notes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NoteStart)
    ->ArgNames({"notes", "rowsAndFilters"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({64, 0})
    ->Args({64, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
} // namespace
