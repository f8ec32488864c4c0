// The processor panes on a lead change: the eight slot messages (four zone slots, four group
// slots, each a type with a layout document) read from the editor model's records and every pane
// rebuilt from them, with the parsed layout documents cached after the first pass.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

#include "KLVNEditor.h"
#include "ProcessorPane.h"
#include "engine/Engine.h"
#include "json/ProcessorDescriptionsJson.h"
#include "json/ProcessorStorageJson.h"
#include "messaging/client/EngineServicesFactory.h"
#include "processor_test_support.h"

namespace
{
namespace ed = klvn::ui::app::edit_screen;

void BM_ProcessorPanesLeadChange(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto engine =
        std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices());
    engine->messageController->stop();
    auto editor = std::make_unique<klvn::ui::app::KLVNEditor>(*engine->messageController, nullptr);
    engine->sendFullRefreshToClient();
    editor->drainInbox();
    const auto types = ed::readProcessorTypes(editor->model.copies.processorTypes);

    const std::array<int, 8> slotTypes{1, 21, 26, 39, 19, 31, 42, 51};
    std::vector<klvn::ui::app::ProcessorPaneState> records;
    for (const auto type : slotTypes)
    {
        klvn::test::RecordingPool pool;
        klvn::test::ProcessorSlot slot(type, false, false, &pool);
        slot.storage.type = type;
        klvn::ui::app::ProcessorPaneState s;
        s.enabled = true;
        s.description = {
            klvn::json::processorControlDescriptionToJson(slot.p->getControlDescription())};
        s.storage = {klvn::json::processorStorageToJson(slot.storage)};
        records.push_back(std::move(s));
    }
    std::vector<std::unique_ptr<ed::ProcessorPane>> panes;
    for (int i = 0; i < 8; ++i)
    {
        panes.push_back(std::make_unique<ed::ProcessorPane>(editor.get(), i % 4, i < 4));
        panes.back()->setBounds(0, 0, 215, 172);
    }
    for (std::size_t i = 0; i < panes.size(); ++i) // the first pass fills the layout cache
        panes[i]->updateFromModel(records[i], types);
    for (auto _ : state)
        for (std::size_t i = 0; i < panes.size(); ++i)
            panes[i]->updateFromModel(records[i], types);
    int widgets = 0;
    for (const auto& p : panes)
        widgets += p->content().getNumChildComponents();
    state.counters["widgets"] = widgets;
    panes.clear();
    editor.reset();
}
BENCHMARK(BM_ProcessorPanesLeadChange)->Unit(benchmark::kMillisecond);
} // namespace
