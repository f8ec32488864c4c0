// The editor's side of opening on a large part: the full refresh the engine sends a newly
// connected editor, for a part of 1,000 zones in 10 groups with the first zone selected, read
// into a fresh editor model as one drain reads it (the messages a later one of the batch repeats
// left out, then decoding and every response; making and freeing the model are not timed, and
// the responder, like the editor's, is new with the model); and the part's
// structure alone (message 28), which a selection change resends.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "HeadlessJuce.h"
#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/MessageController.h"
#include "selection/SelectionManager.h"
#include "selection/SelectionPayloads.h"

#include "theme/ColorMap.h"
#include "edit-screen/EditScreen.h"
#include "edit-screen/EditScreenPanes.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "editor-impl/KLVNEditor.h"
#include "editor-responses/KLVNEditorResponseHandlers.h"
#include "engine/Patch.h"

namespace
{
using namespace klvn;

struct NoActions : ui::app::EditorActions
{
    void setActiveScreen(std::int32_t) override {}
    void setOmniFlavorFromEngine(std::int32_t) override {}
    void loadColormapFromDefaults() override {}
    bool installEditedColormap(const std::string&) override { return true; }
    bool pathExists(const std::string&) override { return false; }
    void revealPath(const std::string&) override {}
};

struct LargePart
{
    LargePart()
    {
        const auto folder = std::filesystem::temp_directory_path() / "kelvane-editor-refresh-bench";
        engine = benchmarks::makeScratchEngine(folder, 1);
        engine->messageController->stop();
        auto& part = *engine->patch->parts[0];
        for (int g = 0; g < 10; ++g)
        {
            auto group = std::make_unique<engine::Group>();
            for (int z = 0; z < 100; ++z)
            {
                auto zone = std::make_unique<engine::Zone>();
                zone->engine = engine.get();
                zone->mapping.keyboardRange = {static_cast<std::int16_t>(z),
                                               static_cast<std::int16_t>(z), 0, 0};
                group->zones.push_back(std::move(zone));
            }
            part.groups.push_back(std::move(group));
        }
        engine->messageController->registerClient([this](const std::string& m)
                                                  { sent.push_back(m); });
        {
            std::lock_guard guard(engine->engineMutex);
            engine->selectionManager->selectAction(*engine, {0, 0, 0, true, true, true, true});
        }
        engine->messageController->drainAudioToSerialRing();
        sent.clear();
        {
            std::lock_guard guard(engine->engineMutex);
            engine->sendFullRefreshToClient();
        }
        refresh = sent;
        sent.clear();
        messaging::client::sendPartZoneMappingToClient(*engine, 0);
        structure = sent;
    }
    std::unique_ptr<engine::Engine> engine;
    std::vector<std::string> sent;
    std::vector<std::string> refresh;
    std::vector<std::string> structure;
};

LargePart& largePart()
{
    static LargePart p;
    return p;
}

void readAll(benchmark::State& state, const std::vector<std::string>& list)
{
    const std::deque<std::string> messages(list.begin(), list.end());
    std::size_t bytes = 0;
    for (const auto& m : messages)
        bytes += m.size();
    NoActions actions;
    auto model = std::make_unique<ui::app::EditorModel>();
    for (auto _ : state)
    {
        ui::app::EditorResponder responder{*model, actions};
        const auto skipped = ui::app::supersededInBatch(messages);
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (!skipped[i])
                ui::app::dispatchInboundMessage(messages[i], responder);
        if (responder.droppedMessages != 0)
            state.SkipWithError("a message was dropped");
        benchmark::DoNotOptimize(model->panes.partStructure.size());
        // Freeing the model belongs to closing the editor and making one to opening it, not to
        // reading the refresh; the allocator's deferred work for the freed one is done here too.
        state.PauseTiming();
        model.reset();
        model = std::make_unique<ui::app::EditorModel>();
        state.ResumeTiming();
    }
    state.counters["messages"] = static_cast<double>(messages.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EditorReadsTheFullRefreshOf1000Zones(benchmark::State& state)
{
    readAll(state, largePart().refresh);
}
BENCHMARK(BM_EditorReadsTheFullRefreshOf1000Zones)->Unit(benchmark::kMillisecond);

void BM_EditorReadsThePartStructureOf1000Zones(benchmark::State& state)
{
    readAll(state, largePart().structure);
}
BENCHMARK(BM_EditorReadsThePartStructureOf1000Zones)->Unit(benchmark::kMicrosecond);

// The engine's full refresh sent and read by the editor, as when the editor connects.
void readFullRefresh(engine::Engine& engine, ui::app::KLVNEditor& editor)
{
    {
        std::lock_guard guard(engine.engineMutex);
        engine.sendFullRefreshToClient();
    }
    engine.messageController->drainAudioToSerialRing();
    editor.drainInbox();
}

void BM_EditorOpensOnA1000ZonePart(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    auto& part = largePart();
    auto& engine = *part.engine;
    for (auto _ : state)
    {
        auto editor = std::make_unique<ui::app::KLVNEditor>(*engine.messageController, nullptr);
        readFullRefresh(engine, *editor);
        const auto frame = editor->createComponentSnapshot(editor->getLocalBounds());
        benchmark::DoNotOptimize(frame.getWidth());
        if (editor->inboundMessagesDropped() != 0 || editor->inboundMessagesHandled() < 500)
            state.SkipWithError("the refresh did not arrive whole");
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpensOnA1000ZonePart)->Unit(benchmark::kMillisecond);

// Collects the areas that the editor's components ask to have repainted, as the window's peer
// does between two frames; the whole editor when the editor itself repaints.
struct DirtyAreas : juce::CachedComponentImage
{
    explicit DirtyAreas(juce::Rectangle<int> all) : all(all) {}
    juce::Rectangle<int> all;
    juce::RectangleList<int> areas;
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add(all);
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return true;
    }
    void releaseResources() override {}
};

// One 30 Hz frame on the edit screen of the 1,000-zone part with its sample tab shown, while the
// engine's meters, voice count, zone activity and a voice's playhead on the lead zone all move:
// the idle tick, then what it asked to repaint painted as the window does (the areas clipped out
// of the editor's picture).
void BM_EditorIdleFrameWithMetersRunning(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    auto& engine = *largePart().engine;
    ui::app::KLVNEditor editor(*engine.messageController, nullptr);
    readFullRefresh(engine, editor);
    editor.editScreen->mappingPane->selectTab(2);
    editor.welcomeCountdown = -1; // a user who has seen the welcome screen
    std::uint64_t tick = 0;
    editor.displayFeed = [&tick](clap_first::klvn_plugin::EngineDisplayReading& out)
    {
        out.voiceDisplayGeneration = tick;
        out.voiceCount = static_cast<std::int32_t>(tick % 8);
        out.zoneActivityGeneration = tick;
        out.mainLevelLeft = out.mainLevelRight = static_cast<float>(tick % 100) * 0.01f;
        out.memoryBytes = 1000000 + tick;
        return true;
    };
    editor.voiceFeed = [&tick](std::vector<clap_first::klvn_plugin::EngineVoiceReading>& out)
    {
        out.assign(1, {});
        auto& v = out[0];
        v.active = true;
        v.part = v.group = v.zone = 0;
        v.variantCount = 1;
        v.playPosition[0] = static_cast<std::int64_t>(tick * 1470);
        return true;
    };
    editor.setVisible(true);
    auto* dirty = new DirtyAreas(editor.getLocalBounds());
    editor.setCachedComponentImage(dirty); // the editor owns it
    juce::Image frame(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    double painted = 0;
    for (auto _ : state)
    {
        ++tick;
        dirty->areas.clear();
        editor.onIdle();
        painted += dirty->areas.getBounds().getWidth() * dirty->areas.getBounds().getHeight();
        juce::Graphics g(frame);
        if (g.reduceClipRegion(dirty->areas))
            editor.paintEntireComponent(g, true);
    }
    state.counters["repainted_share"] = painted / static_cast<double>(state.iterations()) /
                                        (editor.getWidth() * editor.getHeight());
    editor.setCachedComponentImage(nullptr);
}
BENCHMARK(BM_EditorIdleFrameWithMetersRunning)->Unit(benchmark::kMillisecond);

// The header's 30 Hz tick while the VU, CPU and memory figures all move: the idle tick that
// feeds them, then the header painted.
void BM_HeaderTickAt30HzWithVuCpuAndRamRunning(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    auto& engine = *largePart().engine;
    ui::app::KLVNEditor editor(*engine.messageController, nullptr);
    std::uint64_t tick = 0;
    editor.displayFeed = [&tick](clap_first::klvn_plugin::EngineDisplayReading& out)
    {
        out.mainLevelLeft = static_cast<float>(tick % 100) * 0.01f;
        out.mainLevelRight = static_cast<float>((tick + 50) % 100) * 0.01f;
        out.processingLoad = static_cast<float>(tick % 2 ? 20 : 40);
        out.memoryBytes = 100000000 + tick * 4096;
        return true;
    };
    auto& header = *editor.header;
    for (auto _ : state)
    {
        ++tick;
        editor.onIdle();
        const auto frame = header.createComponentSnapshot(header.getLocalBounds());
        benchmark::DoNotOptimize(frame.getWidth());
    }
}
BENCHMARK(BM_HeaderTickAt30HzWithVuCpuAndRamRunning)->Unit(benchmark::kMicrosecond);

// A theme switch on the editor open on the 1,000-zone part, from the choice to the next frame:
// the colour map read, the editor's sheet rewritten and installed on every component, and the
// whole editor painted in the new colours. Two built-in themes take turns.
void BM_EditorThemeSwitchOnA1000ZonePart(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    auto& engine = *largePart().engine;
    ui::app::KLVNEditor editor(*engine.messageController, nullptr);
    readFullRefresh(engine, editor);
    if (editor.model.panes.partStructure.size() < 1000)
        state.SkipWithError("the part's zones did not reach the editor");
    bool flip = false;
    for (auto _ : state)
    {
        const auto& theme = ui::theme::builtInThemes[(flip = !flip) ? 1 : 4];
        editor.applyBuiltInTheme(static_cast<std::int32_t>(theme.id));
        const auto frame = editor.createComponentSnapshot(editor.getLocalBounds());
        benchmark::DoNotOptimize(frame.getWidth());
    }
}
BENCHMARK(BM_EditorThemeSwitchOnA1000ZonePart)->Unit(benchmark::kMillisecond);

// The whole editor painted at zoom 1 and 2.
void BM_EditorFullRepaint(benchmark::State& state)
{
    klvn::benchmarks::startHeadlessJuce();
    auto& engine = *largePart().engine;
    ui::app::KLVNEditor editor(*engine.messageController, nullptr);
    const auto zoom = static_cast<float>(state.range(0));
    for (auto _ : state)
    {
        const auto frame = editor.createComponentSnapshot(editor.getLocalBounds(), true, zoom);
        benchmark::DoNotOptimize(frame.getWidth());
    }
}
BENCHMARK(BM_EditorFullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace
