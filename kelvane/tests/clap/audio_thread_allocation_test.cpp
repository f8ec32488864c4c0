// The process call and the flush of an active plug-in allocate nothing.
#include <gtest/gtest.h>

#include "../support/audio_allocation_counter.h"

#include <random>

#include "plugin-clap/KLVNPlugin.h"
#include "plugin-clap/PluginFactory.h"
#include "clap_test_support.h"

namespace
{
// Takes events into fixed storage, as a real-time host would.
struct FixedOutputList
{
    FixedOutputList()
    {
        list.ctx = this;
        list.try_push = [](const clap_output_events_t* l, const clap_event_header_t*)
        {
            // The event itself is not stored, only counted. The count rises before the comparison
            // and is not reset between calls, so pushes 1 to 1023 are taken over the whole test
            // and later ones are refused.
            auto* self = static_cast<FixedOutputList*>(l->ctx);
            return ++self->pushed < 1024;
        };
    }
    int pushed{0};
    clap_output_events_t list{};
};

TEST(AudioThread, ProcessAndActiveFlushNeverAllocate)
{
    klvn::test::TestHost host;
    const auto* factory = klvn::clap_first::pluginFactory();
    const auto* plugin =
        factory->create_plugin(factory, host.clapHost(), klvn::clap_first::pluginDescriptor()->id);
    ASSERT_TRUE(plugin && plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 2048));
    ASSERT_TRUE(plugin->start_processing(plugin));
    const auto* params =
        static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));

    std::mt19937 random(3);
    // Both ends are included, so a block of 0 frames and one of the full 2048 given to activate()
    // and to the buffers can both be drawn.
    std::uniform_int_distribution<std::uint32_t> sizes(0, 2048);
    klvn::test::HostBuffers buffers(2048);
    klvn::test::EventList in;
    for (std::uint32_t t = 0; t < 2048; t += 37)
    {
        in.noteOn(t, static_cast<std::int16_t>(36 + t % 60), static_cast<std::int32_t>(t));
        in.paramValue(t, klvn::clap_first::klvn_plugin::macroParamId(t % 256), (t % 100) / 100.0);
        in.expression(t, static_cast<std::int32_t>(t % 7), 0.5);
        // In MIDI a note-on with velocity 0 means note-off.
        in.midi(t, 0x90, 60, 0);
        in.noteOff(t, static_cast<std::int16_t>(36 + t % 60));
    }
    klvn::test::EventList empty;
    // processRecord() wants an OutputList, but that one allocates on each push, so the record's
    // out_events is pointed at `out` before the plug-in sees it.
    klvn::test::OutputList unused;
    FixedOutputList out;

    // The flush of an active plug-in may try the engine mutex (it never waits for it); the
    // process call takes no lock at all.
    int flushLocks{0};
    // Calls 0, 3, 6 and so on process the events and the others process none; the flush gets the
    // full list in each call.
    for (int call = 0; call < 300; ++call)
    {
        auto record = klvn::test::processRecord(buffers, call % 3 ? empty : in, unused);
        record.frames_count = sizes(random);
        record.out_events = &out.list;
        klvn::test::onAudioThread = true;
        plugin->process(plugin, &record);
        const int beforeFlush = klvn::test::audioLocks.load();
        params->flush(plugin, in.get(), &out.list);
        flushLocks += klvn::test::audioLocks.load() - beforeFlush;
        klvn::test::onAudioThread = false;
    }
    EXPECT_EQ(klvn::test::audioAllocations.load(), 0);
    // Locks taken during a flush were summed apart, so the rest belong to process: 5 in total with
    // 5 in flushes passes, 6 with 5 fails.
    EXPECT_EQ(klvn::test::audioLocks.load() - flushLocks, 0);

    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}
} // namespace
