// The mixer screen's meter tick: the 42 bus levels handed to the 21 strips, and every meter whose
// levels changed painted (the strips repaint only those). Two cases: every level moving, as
// under playback, and one bus moving while the others rest. And an effect slot pane's rebuild
// on a resize.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "HeadlessJuce.h"
#include "editor-impl/KLVNEditor.h"
#include "mixer-screen/MixerScreen.h"
#include "dsp/StaticTables.h"
#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "client/EngineServicesFactory.h"
#include "json_records/BusEffectStorageJson.h"

namespace
{
void BM_MixerMeterTick(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    const bool allMoving = state.range(0) != 0;
    auto engine =
        std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
    engine->messageController->stop();
    auto editor = std::make_unique<klvn::ui::app::KLVNEditor>(*engine->messageController, nullptr);
    engine->sendFullRefreshToClient();
    editor->drainInbox();
    editor->setActiveScreen(2);
    auto& mixer = *editor->mixerScreen;
    auto& strips = mixer.busPane->strips;
    juce::Image canvas(juce::Image::ARGB, 16, 400, true);
    std::vector<float> levels(42, 0.f);
    int tick = 0;
    long painted = 0;
    for (auto _ : state)
    {
        ++tick;
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (allMoving || i < 2)
                levels[i] = 0.5f + 0.4f * std::sin(0.1f * static_cast<float>(tick + i));
        std::array<int, 21> before{};
        for (std::size_t b = 0; b < strips.size(); ++b)
            before[b] = strips[b]->meterUpdates;
        mixer.updateLevelMeters(levels);
        for (std::size_t b = 0; b < strips.size(); ++b)
            if (strips[b]->meterUpdates != before[b])
            {
                juce::Graphics g(canvas);
                strips[b]->vuMeter->paintEntireComponent(g, false);
                ++painted;
            }
    }
    state.counters["meters_painted_per_tick"] =
        static_cast<double>(painted) / static_cast<double>(std::max(tick, 1));
    editor.reset();
}
BENCHMARK(BM_MixerMeterTick)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One effect slot pane resized between two sizes, as a window drag does: each resize rebuilds
// the pane's controls for the delay (its layout document, replayed from the parsed copy, and the
// tempo-sync switch).
void BM_EffectPaneResize(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    auto engine =
        std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
    engine->messageController->stop();
    auto editor = std::make_unique<klvn::ui::app::KLVNEditor>(*engine->messageController, nullptr);
    engine->sendFullRefreshToClient();
    editor->drainInbox();
    auto& mixer = *editor->mixerScreen;
    // The slot as the engine describes a delay.
    auto& slot = mixer.busEffectsData[0][0];
    klvn::dsp::prepareEngineStaticTables();
    for (auto& d : slot.descriptions)
        d.type = nxa::basic_blocks::params::ParamMetaData::PLACEHOLDER;
    klvn::engine::BusEffectStorage storage;
    auto effect =
        klvn::engine::createBusEffect(klvn::engine::AvailableBusEffects::delay, nullptr, storage);
    effect->initialize(true);
    for (int i = 0; i < effect->numParams() && i < 12; ++i)
        slot.descriptions[static_cast<std::size_t>(i)] = effect->paramAt(i);
    slot.storage = storage;
    auto& pane = *mixer.effectSlots[0];
    int step = 0;
    for (auto _ : state)
        pane.setBounds(0, 0, 198, (++step & 1) ? 290 : 291);
    state.counters["widgets"] = static_cast<double>(pane.getNumChildComponents());
    editor.reset();
}
BENCHMARK(BM_EffectPaneResize)->Unit(benchmark::kMillisecond);
} // namespace
