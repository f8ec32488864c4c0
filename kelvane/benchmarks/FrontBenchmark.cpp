// The plug-in front's speed.
//
// ProcessOverhead: one host process call with an engine block that does nothing, at host buffer
// sizes 1 to 2048, with only the main port connected or all 21; the front's own cost per frame.
// Dense events adds one note or parameter event per frame. Taken: the serialization thread holds
// the audio side (as while it runs audio halves inline), so each call waits its bounded few
// microseconds and plays silence.
// MessageDispatch: decoding and dispatching small client messages on the serialization thread.
// ProcessWhileSerialisationIsBusy: the worst process-call time while the serialization thread
// runs a 2 s handler that holds the engine mutex and has queued a structural audio half.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin-clap/KLVNPlugin.h"
#include "plugin-clap/PluginFactory.h"
#include "QuietClapHost.h"
#include "plugin-clap/ProcessCall.h"
#include "client/ClientMessageDispatch.h"
#include "client/EngineServicesFactory.h"
#include "engine/Patch.h"

using namespace klvn;
using clap_first::klvn_plugin::processHostBuffer;
using klvn::benchmarks::OutputBuffers;
using klvn::benchmarks::quietHost;

namespace
{
// An engine block that does nothing: the blocks stay as they are.
struct NoopEngine
{
    // The patch is a fresh one, separate from the patch of the engine referred to. Its outputs are
    // all flagged as used, whatever number of ports a run connects.
    explicit NoopEngine(engine::Engine& e) : engine(e), patch(std::make_unique<engine::Patch>())
    {
        patch->busses.usedOutputs.fill(true);
    }
    engine::Engine& engine;
    engine::Transport transport;
    double sampleRateInv{1.0 / 48000.0};
    std::unique_ptr<engine::Patch> patch;
    std::uint64_t blocks{0};

    // Counting is the only work done here. ProcessOverhead reads the count afterwards to tell
    // whether a call got as far as rendering.
    bool renderBegunBlock() noexcept
    {
        // The engine's block boundary already kept the hand-off alive.
        ++blocks;
        return true;
    }
    void publishTransport() noexcept {}
    void noteOn(std::int16_t, std::int16_t, std::int16_t, std::int32_t, double, float) noexcept {}
    void noteOff(std::int16_t, std::int16_t, std::int16_t, std::int32_t, double) noexcept {}
    void processMIDI1Message(std::int16_t, std::uint8_t, std::uint8_t, std::uint8_t) noexcept {}
    void routeNoteExpression(std::int16_t, std::int16_t, std::int16_t, std::int32_t, std::int32_t,
                             double) noexcept
    {
    }
    void setPartMacroValue(std::int32_t, std::int32_t, float) noexcept {}
};

// A host's event lists in CLAP's C form. The list's ctx points back at this object, so an instance
// must stay where it was built: a copy would still read the notes of the first one.
struct Events
{
    Events()
    {
        list.ctx = this;
        // The lambdas capture nothing, as they must to convert to C function pointers, and find
        // the notes through ctx instead.
        list.size = [](const clap_input_events_t* l)
        { return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->notes.size()); };
        // The returned address points into the vector, so notes must not change while a process
        // call is reading the list.
        list.get = [](const clap_input_events_t* l, std::uint32_t i)
        { return &static_cast<const Events*>(l->ctx)->notes[i].header; };
        out.ctx = nullptr;
        // Accepts each outgoing event and drops it.
        out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    }
    std::vector<clap_event_note_t> notes;
    clap_input_events_t list{};
    clap_output_events_t out{};
};

void ProcessOverhead(benchmark::State& state)
{
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    const auto ports = static_cast<std::uint32_t>(state.range(1));
    const bool dense = state.range(2) != 0;
    const bool taken = state.range(3) != 0;

    auto e = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
    NoopEngine target(*e);
    const auto host = quietHost();
    nxa::clap_base::HostProxy proxy(&host);
    std::uint64_t position{0};
    clap_first::klvn_plugin::HeldMacroValues held;
    std::atomic<std::uint64_t> pending{0};
    const clap_first::klvn_plugin::ProcessFront front{position, held, pending, proxy};

    OutputBuffers buffers(frames, ports);
    Events events;
    if (dense)
    {
        // CLAP wants events sorted by time, and j serves as the time, so the order holds. Frame 0
        // is a note-on for key 0, frame 1 a note-off for key 1, and frame 128 returns to key 0.
        // The target's note methods are empty, so ons and offs need not pair up.
        for (std::uint32_t j = 0; j < frames; ++j)
        {
            clap_event_note_t n{};
            n.header = {
                sizeof n, j, CLAP_CORE_EVENT_SPACE_ID,
                static_cast<std::uint16_t>(j % 2 ? CLAP_EVENT_NOTE_OFF : CLAP_EVENT_NOTE_ON), 0};
            n.key = static_cast<std::int16_t>(j % 128);
            n.channel = 0;
            n.velocity = 0.5;
            events.notes.push_back(n);
        }
    }
    // Zeroed fields mean no audio inputs and no transport. The same structure is passed to each
    // call.
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_outputs = buffers.buffers.data();
    p.audio_outputs_count = ports;
    p.in_events = &events.list;
    p.out_events = &events.out;

    auto& owner = e->messageController->audioSideOwner;
    // Set once before the loop and held throughout, so the calls in this run find the audio side
    // owned by another thread.
    if (taken)
        owner.store(messaging::MessageController::AudioSideOwner::serializationThread);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(processHostBuffer(target, *e, front, &p));
        benchmark::ClobberMemory();
    }
    // Released before the engine is destroyed at the end of the function.
    owner.store(messaging::MessageController::AudioSideOwner::none);
    // A single rendered block would mix real rendering into the figures for refused calls, so the
    // run is then marked as an error.
    if (taken && target.blocks != 0)
        state.SkipWithError("a call rendered on a taken audio side");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
    // Rate and invert together give elapsed time divided by the value, so seconds per frame. With
    // 1000 calls of 512 frames in 1 ms, that is about 2 ns.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The same time per 16 frames, one engine block, hence 16 times the counter above: about 31 ns
    // in that example.
    state.counters["per_16_frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / 16.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The product gives 12 plain runs, six sizes by two port counts. Dense and taken are measured in
// one extra run each.
BENCHMARK(ProcessOverhead)
    ->ArgsProduct({{1, 16, 64, 128, 512, 2048}, {1, 21}, {0}, {0}})
    ->Args({2048, 21, 1, 0})
    ->Args({256, 21, 0, 1})
    ->ArgNames({"frames", "ports", "dense", "taken"});

void MessageDispatch(benchmark::State& state)
{
    auto e = std::make_unique<engine::Engine>(messaging::client::makeEngineServices());
    e->messageController->stop(); // the benchmark plays the serialization thread
    using messaging::client::ClientToEngineMessageId;
    using messaging::client::encodeClientMessage;
    // The messages are encoded once, outside the loop, so encoding is not timed.
    const auto number = encodeClientMessage(ClientToEngineMessageId::NoOpNumber, 3.5);
    const auto noRefresh = encodeClientMessage(ClientToEngineMessageId::RequestFullRefresh, false);
    const auto request =
        encodeClientMessage(ClientToEngineMessageId::HostCallbackRequest, std::uint64_t{0});
    for (auto _ : state)
    {
        // One lock covers three messages, so each item carries a third of its cost.
        std::lock_guard lock(e->engineMutex);
        messaging::client::dispatchClientMessage(number, *e, *e->messageController);
        messaging::client::dispatchClientMessage(noRefresh, *e, *e->messageController);
        messaging::client::dispatchClientMessage(request, *e, *e->messageController);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3);
}
BENCHMARK(MessageDispatch);

// The full plug-in, its audio thread calling process back to back at 256 frames with all 21
// ports for `seconds`; optionally the serialization thread runs a 2 s handler meanwhile.
void ProcessWhileSerialisationIsBusy(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    for (auto _ : state)
    {
        const auto host = quietHost();
        const auto* factory = clap_first::pluginFactory();
        const auto* plugin =
            factory->create_plugin(factory, &host, clap_first::pluginDescriptor()->id);
        // CLAP requires this order: init, activate, then start_processing. The maximum of 256
        // frames matches the buffers the audio thread uses below.
        plugin->init(plugin);
        plugin->activate(plugin, 48000, 1, 256);
        plugin->start_processing(plugin);
        auto& e = dynamic_cast<clap_first::klvn_plugin::KLVNPlugin&>(
                      *nxa::clap_base::PluginBase::from(plugin))
                      .getEngine();
        auto& controller = *e.messageController;

        // These flags are captured by reference in the client callback, so they must outlive the
        // plug-in, which is destroyed at the end of the same pass.
        std::atomic<bool> inHandler{false};
        std::atomic<bool> armed{false};
        controller.registerClient(
            [&](const std::string&)
            {
                // Runs on the serialization thread inside a handler, engine mutex held.
                if (!armed.exchange(false))
                    return;
                // Queued before the sleep, so the audio half is already pending for the whole two
                // seconds.
                controller.postAudioAndReplyCallbacks([](engine::Engine&) {}, {});
                inHandler = true;
                std::this_thread::sleep_for(std::chrono::seconds(2));
                inHandler = false;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the connection refresh

        std::atomic<bool> stop{false};
        std::vector<double> times;
        // Two seconds at one call per 500 microseconds or more is at most about 4000 entries, so
        // the vector does not reallocate while the audio thread runs.
        times.reserve(200000);
        std::thread audio(
            [&]
            {
                OutputBuffers buffers(256, 21);
                Events events;
                clap_process_t p{};
                p.frames_count = 256;
                p.audio_outputs = buffers.buffers.data();
                p.audio_outputs_count = 21;
                p.in_events = &events.list;
                p.out_events = &events.out;
                while (!stop.load())
                {
                    const auto t0 = std::chrono::steady_clock::now();
                    plugin->process(plugin, &p);
                    const auto t1 = std::chrono::steady_clock::now();
                    // In the busy run a time is kept only if the handler is still sleeping when
                    // the call returns. The idle run keeps them all.
                    if (!busy || inHandler.load())
                        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    // The pause lies outside the timed span. A block of 256 frames lasts 5.3 ms at
                    // 48 kHz, so calls come more often than a host would make them.
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // audio counts as running
        if (busy)
        {
            // Armed before the message is queued. In the other order the reply could arrive
            // unarmed, and the wait for inHandler below would never end.
            armed = true;
            controller.queueMessageFromClient(messaging::client::encodeClientMessage(
                messaging::client::ClientToEngineMessageId::RequestFullRefresh, true));
            while (!inHandler.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (inHandler.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        stop = true;
        // Only the audio thread writes times, without a lock, so it must be joined before the
        // vector is sorted and read.
        audio.join();

        std::sort(times.begin(), times.end());
        // Picks the element at q times the count, rounded down and capped at the last index. With
        // 4000 times, 0.5 reads index 2000 and 0.999 index 3996. An empty list gives 0.
        const auto at = [&](double q)
        {
            return times.empty() ? 0.0
                                 : times[std::min(times.size() - 1,
                                                  static_cast<std::size_t>(q * times.size()))];
        };
        state.counters["calls"] = static_cast<double>(times.size());
        state.counters["median_us"] = at(0.5);
        state.counters["p999_us"] = at(0.999);
        state.counters["max_us"] = times.empty() ? 0.0 : times.back();

        // Start-up in reverse, after the join so that no process call is running. The references e
        // and controller are dead once destroy returns.
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
}
// One iteration, since each builds a plug-in and runs for over two seconds. The results are in the
// counters; the reported time is just the length of the run.
BENCHMARK(ProcessWhileSerialisationIsBusy)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("busy")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
} // namespace
