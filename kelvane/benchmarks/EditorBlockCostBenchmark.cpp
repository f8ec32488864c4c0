// The plug-in's process call with the editor open and metering against the same plug-in with no
// editor: 256-frame calls with all 21 output ports, sixteen looped voices sounding, the
// serialization thread running. With an editor the editor is its message controller's client
// and shows the mixer, and every ~94 engine blocks (the editor's ~30 Hz timer at 48 kHz) it drains
// what the engine sent and runs its idle tick, which reads the meters, the voice count and the
// load. Only the process calls are timed: the drain and the tick are the message thread's.
// Each run makes a plug-in, and so an engine, of its own. Figures only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "editor-window/EditorWindow.h"
#include "HeadlessJuce.h"
#include "editor-impl/KLVNEditor.h"
#include "plugin-clap/KLVNPlugin.h"
#include "plugin-clap/PluginFactory.h"
#include "QuietClapHost.h"
#include "ScratchEngine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderBinding.h"

namespace
{
using namespace klvn;
using benchmarks::OutputBuffers;
using benchmarks::quietHost;
using clap_first::klvn_plugin::EditorWindowHost;

// The plug-in's side of its editor window; the benchmark makes the editor itself, over the
// window host the plug-in hands this window, as the real window does.
struct BareWindow : clap_first::klvn_plugin::EditorWindow
{
    explicit BareWindow(EditorWindowHost& h) : host(h) {}
    EditorWindowHost& host;
    bool isApiSupported(const char*, bool) const override { return false; }
    bool create(const char*, bool) override { return false; }
    void destroy() override {}
    bool setScale(double) override { return false; }
    bool getSize(std::uint32_t*, std::uint32_t*) const override { return false; }
    bool canResize() const override { return false; }
    bool adjustSize(std::uint32_t*, std::uint32_t*) const override { return false; }
    bool setSize(std::uint32_t, std::uint32_t) override { return false; }
    bool setParent(const clap_window_t*) override { return false; }
    bool show() override { return false; }
    void onTimer(clap_id) override {}
    void onPosixFd(int, clap_posix_fd_flags_t) override {}
};

BareWindow* lastWindow{nullptr};
std::unique_ptr<clap_first::klvn_plugin::EditorWindow> makeBareWindow(EditorWindowHost& host)
{
    auto w = std::make_unique<BareWindow>(host);
    lastWindow = w.get();
    return w;
}

struct HostBuffers
{
    static constexpr std::uint32_t frames{256};
    static constexpr std::uint32_t ports{21};
    HostBuffers()
    {
        in.size = [](const clap_input_events_t*) -> std::uint32_t { return 0; };
        in.get = [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t*
        { return nullptr; };
        out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
        call.frames_count = frames;
        call.audio_outputs = outputs.buffers.data();
        call.audio_outputs_count = ports;
        call.in_events = &in;
        call.out_events = &out;
    }
    OutputBuffers outputs{frames, ports};
    clap_input_events_t in{};
    clap_output_events_t out{};
    clap_process_t call{};
};

// Sixteen gated voices of a looped tone in a new group of the first part, started between two
// process calls (the caller is the audio thread).
void startLoopedVoices(engine::Engine& e, const std::shared_ptr<sample::Sample>& tone)
{
    std::lock_guard guard(e.engineMutex);
    auto group = std::make_unique<engine::Group>();
    auto zone = std::make_unique<engine::Zone>();
    auto& variant = zone->variantData.variants[0];
    variant.active = true;
    variant.loopActive = true;
    std::strcpy(variant.sampleID.md5.data(), "0123456789abcdef0123456789abcdef");
    zone->samplePointers[0] = tone;
    auto* z = zone.get();
    group->addZone(std::move(zone));
    e.patch->parts[0]->addGroup(std::move(group));
    const auto g = static_cast<std::int16_t>(e.patch->parts[0]->groups.size() - 1);
    for (int i = 0; i < 16; ++i)
    {
        auto* v = e.initiateVoice({0, g, 0, 0, static_cast<std::int16_t>(48 + i), -1});
        if (!v)
            return;
        v->isVoicePlaying = true;
        v->isGated = true;
        v->variantIndex = 0;
        voice::startVoiceRender(*v);
        z->addVoice(v);
    }
}

// Argument: 0 no editor, 1 the editor open on the mixer and ticked.
void BM_ProcessCallWithAndWithoutTheEditor(benchmark::State& state)
{
    const bool withEditor = state.range(0) != 0;
    benchmarks::startHeadlessJuce();
    static const auto factory = clap_first::makePluginFactory(&makeBareWindow);
    const auto host = quietHost();
    const auto* plugin =
        factory.clap.create_plugin(&factory.clap, &host, clap_first::pluginDescriptor()->id);
    auto* window = lastWindow;
    plugin->init(plugin);
    plugin->activate(plugin, 48000, 1, HostBuffers::frames);
    plugin->start_processing(plugin);
    auto& e = dynamic_cast<clap_first::klvn_plugin::KLVNPlugin&>(
                  *nxa::clap_base::PluginBase::from(plugin))
                  .getEngine();
    HostBuffers buffers;
    // The start-up patch is put in place through the serialization thread and the audio side:
    // the voices go into it once it is there.
    for (int i = 0; i < 300; ++i)
    {
        plugin->process(plugin, &buffers.call);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto tone = benchmarks::makeStereoTone();
    startLoopedVoices(e, tone);

    std::unique_ptr<ui::app::KLVNEditor> editor;
    if (withEditor)
    {
        auto& h = window->host;
        editor = std::make_unique<ui::app::KLVNEditor>(h.editorMessageController(), nullptr);
        editor->displayFeed = [&h](clap_first::klvn_plugin::EngineDisplayReading& out)
        { return h.readEngineDisplay(out); };
        editor->voiceFeed = [&h](std::vector<clap_first::klvn_plugin::EngineVoiceReading>& out)
        { return h.readVoiceDisplay(out); };
        editor->welcomeCountdown = -1; // a user who has seen the welcome screen
        editor->setActiveScreen(2);
    }
    const auto tick = [&]
    {
        if (!editor)
            return;
        editor->drainInbox();
        editor->onIdle();
    };
    // The connection's full refresh, read, before the timed calls.
    for (int i = 0; i < 100; ++i)
    {
        plugin->process(plugin, &buffers.call);
        if (i % 6 == 5)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            tick();
        }
    }
    if (editor && !(editor->model.panes.mainLevelLeft > 0 && editor->inboundMessagesHandled() > 0))
        state.SkipWithError("the editor's meters never moved");

    constexpr std::uint32_t framesPerTick{94 * 16};
    std::uint32_t framesSinceTick{0};
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        plugin->process(plugin, &buffers.call);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(buffers.outputs.samples[0][0]);
        framesSinceTick += HostBuffers::frames;
        if (framesSinceTick >= framesPerTick)
        {
            framesSinceTick -= framesPerTick;
            tick();
        }
    }
    if (e.activeVoiceCount.load() != 16)
        state.SkipWithError("the sixteen voices did not sound");
    state.counters["voices"] = static_cast<double>(e.activeVoiceCount.load());
    state.counters["per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * HostBuffers::frames / 16.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    editor.reset();
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}
BENCHMARK(BM_ProcessCallWithAndWithoutTheEditor)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("editor")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
} // namespace
