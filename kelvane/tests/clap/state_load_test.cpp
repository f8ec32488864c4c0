// Host states loaded into and saved from a plug-in that is rendering: while the host's audio
// thread calls the process call flat out and other threads keep the processor busy, every sample
// it gets is the old instrument's or the new one's, never something of an engine tree half
// replaced, and the editor's edits made meanwhile never run in a tree a load is replacing; in an
// offline render (a bounce) the process call after a load plays the new instrument's notes; and a
// save stores a macro in mid-glide at the glide's target, leaving the glide to the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <clap/ext/render.h>

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include "../support/sine_instruments.h"
#include "clap_test_support.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "messaging/ClientMessageCodec.h"
#include "messaging/MessageController.h"
#include "plugin_instance.h"

namespace state_load_test
{
using klvn::test::EventList;
using klvn::test::HostBuffers;
using klvn::test::MemoryIStream;
using klvn::test::OutputList;
using klvn::test::PluginInstance;
using klvn::test::QuietInstruments;
using klvn::test::TestHost;

constexpr std::uint32_t hostFrames{8192};

/// A host's audio thread: one process call after the other, each of `hostFrames`, with a
/// chord of up to three notes moving on (a note on at the start of every call, the note of
/// three calls before let go), and the largest magnitude any output sample had (infinity
/// for a sample that is not a number).
class FlatOutRender
{
  public:
    explicit FlatOutRender(const clap_plugin_t* plugin) : plugin(plugin) {}

    /// Renders `calls` process calls, or until `stop` is set when `calls` is 0.
    void run(int calls, const std::atomic<bool>* stop = nullptr)
    {
        HostBuffers buffers(hostFrames);
        EventList in;
        OutputList out;
        for (int call = 0; calls == 0 ? !stop->load() : call < calls; ++call)
        {
            in.clear();
            in.noteOn(0, static_cast<std::int16_t>(60 + 4 * (call % 3)));
            if (call >= 3)
                in.noteOff(0, static_cast<std::int16_t>(60 + 4 * ((call - 3) % 3)));
            out.events.clear();
            auto p = klvn::test::processRecord(buffers, in, out);
            plugin->process(plugin, &p);
            float callPeak{0.f};
            for (const auto& channel : buffers.samples)
                for (float x : channel)
                    callPeak = std::max(callPeak, std::isfinite(x) ? std::abs(x) : INFINITY);
            peak = std::max(peak, callPeak);
            sounding += callPeak > 0.01f ? 1 : 0;
            ++done;
        }
    }

    const clap_plugin_t* plugin;
    float peak{0.f};
    int sounding{0};
    std::atomic<int> done{0};
};

/// Threads that keep every core they get busy, computing and moving memory, so that the
/// host's audio thread and the plug-in's serialization thread are preempted at any point.
class BusyThreads
{
  public:
    explicit BusyThreads(unsigned count)
    {
        for (unsigned t = 0; t < count; ++t)
            threads.emplace_back(
                [this, t]
                {
                    std::minstd_rand random(t + 1);
                    std::vector<std::uint32_t> memory(1 << 18);
                    while (!stop.load(std::memory_order_relaxed))
                        for (int i = 0; i < 4096; ++i)
                            memory[random() % memory.size()] += static_cast<std::uint32_t>(i);
                });
    }
    ~BusyThreads()
    {
        stop.store(true);
        for (auto& t : threads)
            t.join();
    }

  private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

float decibels(float peak)
{
    return 20.f * std::log10(std::max(peak, 1e-30f));
}

/// The editor's move of macro `macro` of part 0 to `value`, queued as the editor queues it.
void queueMacroEdit(const PluginInstance& p, std::int16_t macro, float value)
{
    using klvn::messaging::client::ClientToEngineMessageId;
    p.engine().messageController->queueMessageFromClient(
        klvn::messaging::client::encodeClientMessage(
            ClientToEngineMessageId::UpdateMacroValue,
            std::tuple<std::int16_t, std::int16_t, float>{0, macro, value}));
}

/// The value a saved state holds for macro `macro` of part 0.
float savedMacro(const std::string& state, std::size_t macro)
{
    const auto document = tao::json::from_string(state.c_str());
    return static_cast<float>(document.at("patch")
                                  .at("parts")
                                  .get_array()
                                  .at(0)
                                  .at("macros")
                                  .get_array()
                                  .at(macro)
                                  .at("v")
                                  .as<double>());
}

TEST(StateLoad, StatesLoadedWhileRenderingFlatOutOnABusyMachineReachTheOutputWhole)
{
    const QuietInstruments instruments;

    // Each instrument alone, played as the race plays it: its loudest sample.
    float loudest{0.f};
    for (const auto* state : {&instruments.low, &instruments.high})
    {
        TestHost host;
        PluginInstance p(host);
        ASSERT_TRUE(p.load(*state));
        ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, hostFrames));
        ASSERT_TRUE(p.plugin->start_processing(p.plugin));
        FlatOutRender alone(p.plugin);
        alone.run(12);
        p.plugin->stop_processing(p.plugin);
        p.plugin->deactivate(p.plugin);
        ASSERT_GT(alone.sounding, 6);
        loudest = std::max(loudest, alone.peak);
    }
    ASSERT_GT(loudest, 0.02f);
    ASSERT_LT(loudest, 0.5f);
    const float bound = 2.f * loudest; // 6 dB above the louder of the two

    TestHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.load(instruments.low));
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, hostFrames));
    ASSERT_TRUE(p.plugin->start_processing(p.plugin));
    FlatOutRender render(p.plugin);
    std::atomic<bool> stop{false};
    {
        const BusyThreads busy(std::max(2u, std::min(6u, std::thread::hardware_concurrency())));
        std::thread audio([&] { render.run(0, &stop); });
        for (int load = 0; load < 60; ++load)
        {
            const auto callsBefore = render.done.load();
            EXPECT_TRUE(p.load(load % 2 == 0 ? instruments.high : instruments.low));
            // Every load lands among process calls.
            while (render.done.load() < callsBefore + 2)
                std::this_thread::yield();
        }
        stop.store(true);
        audio.join();
    }
    p.plugin->stop_processing(p.plugin);
    p.plugin->deactivate(p.plugin);

    EXPECT_LE(render.peak, bound) << "a sample reached " << decibels(render.peak)
                                  << " dBFS; the instruments peak at " << decibels(loudest)
                                  << " dBFS";
    EXPECT_GT(render.sounding, 0);
}

TEST(StateLoad, EditsMadeWhileStatesLoadNeverRunInTheTreeALoadReplaces)
{
    // The editor's edits keep coming while the host loads states: those the serialization thread
    // takes between a load's pause and the load itself wait for the tree the load puts in place,
    // rather than looking up their parts on the audio thread while the old tree is freed.
    const QuietInstruments instruments;
    TestHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.load(instruments.low));
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, hostFrames));
    ASSERT_TRUE(p.plugin->start_processing(p.plugin));
    FlatOutRender render(p.plugin);
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    {
        std::thread audio([&] { render.run(0, &stop); });
        std::thread editor(
            [&]
            {
                for (int i = 0; !stop.load(); ++i, ++edits)
                {
                    queueMacroEdit(p, 5, (i % 7) / 6.f);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        for (int load = 0; load < 30; ++load)
        {
            const auto callsBefore = render.done.load();
            EXPECT_TRUE(p.load(load % 2 == 0 ? instruments.high : instruments.low));
            while (render.done.load() < callsBefore + 2)
                std::this_thread::yield();
        }
        stop.store(true);
        editor.join();
        audio.join();
    }
    p.plugin->stop_processing(p.plugin);
    p.plugin->deactivate(p.plugin);
    EXPECT_GT(edits.load(), 30);
    EXPECT_GT(render.sounding, 0);
}

TEST(StateSave, AMacroInMidGlideIsSavedAtItsTargetAndGoesOnGliding)
{
    const QuietInstruments instruments;
    TestHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.load(instruments.low));
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, hostFrames));
    ASSERT_TRUE(p.plugin->start_processing(p.plugin));
    FlatOutRender(p.plugin).run(1); // a note sounds in part 0
    auto& part = *p.engine().patch->parts[0];
    ASSERT_TRUE(part.isSounding());

    // This thread is the host's audio thread between two process calls, holding the audio side:
    // the editor's macro value glides there over 25 blocks, five of them run.
    auto& controller = *p.engine().messageController;
    ASSERT_TRUE(controller.beginProcessCall());
    part.startMacroGlide(3, 0.8f);
    for (int block = 0; block < 5; ++block)
        part.advanceMacroGlide();
    controller.endProcessCall();
    const float moving = p.engine().currentMacroValue(0, 3);
    ASSERT_GT(moving, 0.1f);
    ASSERT_LT(moving, 0.3f);

    EXPECT_FLOAT_EQ(savedMacro(p.save(), 3), 0.8f);
    // The save, on the host's main thread, wrote nothing the audio thread runs.
    EXPECT_TRUE(part.macroGlide.active);
    EXPECT_EQ(p.engine().currentMacroValue(0, 3), moving);
    p.plugin->stop_processing(p.plugin);
    p.plugin->deactivate(p.plugin);
}

TEST(StateSave, SavesWhileMacrosGlideOnTheAudioThreadStoreEachGlidesTarget)
{
    const QuietInstruments instruments;
    TestHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.load(instruments.low));
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, hostFrames));
    ASSERT_TRUE(p.plugin->start_processing(p.plugin));
    FlatOutRender render(p.plugin);
    std::atomic<bool> stop{false};
    std::vector<float> saved;
    {
        std::thread audio([&] { render.run(0, &stop); });
        for (int save = 0; save < 200; ++save)
        {
            queueMacroEdit(p, 3, save % 2 == 0 ? 0.9f : 0.2f);
            saved.push_back(savedMacro(p.save(), 3));
        }
        stop.store(true);
        audio.join();
    }
    p.plugin->stop_processing(p.plugin);
    p.plugin->deactivate(p.plugin);
    // Each save holds the value before the edits or one of their targets, never one part-way.
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_TRUE(saved[i] == 0.f || saved[i] == 0.9f || saved[i] == 0.2f)
            << "save " << i << " holds " << saved[i];
    EXPECT_GT(render.sounding, 0);
}

TEST(StateLoad, InAnOfflineRenderTheCallAfterALoadPlaysTheLoadedInstrument)
{
    const QuietInstruments instruments;
    TestHost host;
    PluginInstance p(host);
    const auto* render = p.extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
    ASSERT_TRUE(render);
    EXPECT_FALSE(render->has_hard_realtime_requirement(p.plugin));
    ASSERT_TRUE(render->set(p.plugin, CLAP_RENDER_OFFLINE));
    ASSERT_TRUE(p.load(instruments.low));
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 4096));
    ASSERT_TRUE(p.plugin->start_processing(p.plugin));

    // One bounce's process call of 4096 frames with a note on key 60 at its first frame.
    HostBuffers buffers(4096);
    OutputList out;
    const auto noteCall = [&]
    {
        EventList in;
        in.noteOn(0, 60);
        auto record = klvn::test::processRecord(buffers, in, out);
        EXPECT_EQ(p.plugin->process(p.plugin, &record), CLAP_PROCESS_CONTINUE);
        return buffers.samples[0];
    };
    EXPECT_NEAR(klvn::test::sineFrequency(noteCall(), 512, 4096), 220.0, 2.0);

    for (int load = 0; load < 6; ++load)
    {
        const bool high = load % 2 == 0;
        MemoryIStream state(high ? instruments.high : instruments.low);
        ASSERT_TRUE(p.state().load(p.plugin, &state.stream));
        const auto left = noteCall();
        EXPECT_GT(klvn::test::rmsOf(left, 0, 1024), 0.01) << "load " << load;
        EXPECT_NEAR(klvn::test::sineFrequency(left, 512, 4096), high ? 660.0 : 220.0, 4.0)
            << "load " << load;
    }
    p.plugin->stop_processing(p.plugin);
    p.plugin->deactivate(p.plugin);
}
} // namespace state_load_test
