// The processor panes on a lead change: the eight slot messages (four zone slots, four group
// slots, each a type with a layout document) read from the editor model's records and every pane
// rebuilt from them, with the parsed layout documents cached after the first pass; and the same
// through the editor's own edit screen, as the engine's messages arrive: the eight slot messages
// and the two output records handled by the editor's responses, then the rebuilds they post
// (both routing panes with their chains and drawings) run from the message loop.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit-screen/EditScreen.h"
#include "editor-impl/KLVNEditor.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "edit-screen-ui/RoutingPane.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Zone.h"
#include "json/ProcessorDescriptionsJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "client/EngineServicesFactory.h"
#include "processor_test_support.h"
#include "selection/SelectionPayloads.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
namespace ed = klvn::ui::app::edit_screen;

// An editor over a stopped engine, after the engine's full refresh.
struct EditorOverEngine
{
    EditorOverEngine()
    {
        engine->messageController->stop();
        editor = std::make_unique<klvn::ui::app::KLVNEditor>(*engine->messageController, nullptr);
        engine->sendFullRefreshToClient();
        editor->drainInbox();
    }
    ~EditorOverEngine() { editor.reset(); }
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<klvn::engine::Engine> engine{
        std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices())};
    std::unique_ptr<klvn::ui::app::KLVNEditor> editor;
};

// Four zone slots, then four group slots, each a type with a layout document.
constexpr std::array<int, 8> slotTypes{1, 21, 26, 39, 19, 31, 42, 51};

void BM_ProcessorPanesLeadChange(benchmark::State& state)
{
    EditorOverEngine e;
    auto& editor = e.editor;
    const auto types = ed::readProcessorTypes(editor->model.copies.processorTypes);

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
}
BENCHMARK(BM_ProcessorPanesLeadChange)->Unit(benchmark::kMillisecond);

void BM_EditScreenPanesLeadChangeWithRouting(benchmark::State& state)
{
    EditorOverEngine e;
    auto& editor = e.editor;
    auto& controller = *e.engine->messageController;

    // The engine's messages of a lead change, as it encodes them for the editor.
    std::vector<std::string> messages;
    klvn::messaging::MessageController::ClientCallback toEditor;
    {
        std::lock_guard lock(controller.clientMutex);
        toEditor = controller.clientCallback;
        controller.clientCallback = [&messages](const std::string& m) { messages.push_back(m); };
    }
    for (std::size_t i = 0; i < slotTypes.size(); ++i)
    {
        klvn::test::RecordingPool pool;
        klvn::test::ProcessorSlot slot(slotTypes[i], false, false, &pool);
        slot.storage.type = slotTypes[i];
        klvn::messaging::client::sendProcessorDataToClient(i < 4, static_cast<std::int32_t>(i % 4),
                                                           true, slot.p->getControlDescription(),
                                                           slot.storage, controller);
    }
    klvn::engine::Zone::ZoneOutputInfo zoneOutput;
    zoneOutput.procRouting = 2;
    klvn::engine::Group::GroupOutputInfo groupOutput;
    groupOutput.procRouting = 4;
    klvn::messaging::client::sendZoneOutputToClient(true, zoneOutput, controller);
    klvn::messaging::client::sendLeadGroupDataToClient(true, groupOutput, controller);
    {
        std::lock_guard lock(controller.clientMutex);
        controller.clientCallback = toEditor;
    }
    const auto arrive = [&]
    {
        for (const auto& m : messages)
            toEditor(m);
        editor->drainInbox();
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
    };
    auto& screen = *editor->editScreen;
    arrive(); // the first pass fills the layout and drawing caches
    // A mark on the zone side's first routing box: gone once the chain is made anew.
    auto& chain = screen.zoneElements->routing->contents->layoutWidgets;
    chain.front()->getProperties().set("klvn-bench-old", true);
    for (auto _ : state)
        arrive();
    state.counters["routingRebuilt"] = !chain.front()->getProperties().contains("klvn-bench-old");
    int widgets = 0;
    for (const auto* side : {&screen.zoneElements->processors, &screen.groupElements->processors})
        for (const auto& p : *side)
            widgets += p->content().getNumChildComponents();
    state.counters["widgets"] = widgets;
}
BENCHMARK(BM_EditScreenPanesLeadChangeWithRouting)->Unit(benchmark::kMillisecond);
} // namespace
