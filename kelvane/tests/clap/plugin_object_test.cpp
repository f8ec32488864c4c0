// The plug-in object as a host drives it through its record: ports, host information, host
// requests, parameters, activation, flush, and the host state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>

#include "test_support/WaitLimit.h"

#include "../engine/sample_load_test_support.h"
#include "../support/damaged_states.h"
#include "plugin-clap/HostState.h"
#include "plugin-clap/KLVNPlugin.h"
#include "plugin-clap/PluginFactory.h"
#include "clap_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "plugin_instance.h"
#include "client/ClientMessageDispatch.h"
#include "sample/Sample.h"
#include "structure_edits/SampleLoading.h"

#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

using namespace klvn;
using klvn::clap_first::klvn_plugin::KLVNPlugin;
using klvn::test::MemoryIStream;
using klvn::test::MemoryOStream;
using klvn::test::TestHost;

namespace
{
using klvn::test::PluginInstance;

// Drives the plug-in through its CLAP record and then compares what the host was told with what
// the engine holds. Most tests pair a TestHost, which counts the plug-in's requests, with a
// PluginInstance, whose engine is read or changed directly. Engine data that other threads may
// touch is read under engineMutex, as environmentOf does here. State tests take the saved text as
// the measure: a refused load must leave the next save identical, and an accepted one must give
// the same text back.
std::pair<std::string, std::string> environmentOf(engine::Engine& e)
{
    std::lock_guard lock(e.engineMutex);
    return {e.runningEnvironment, e.runningHost};
}

TEST(PluginObject, ReportsItsPortsAndOffersOnlyItsExtensions)
{
    TestHost host;
    PluginInstance p(host);
    const auto* audio = p.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->count(p.plugin, true), 0u);
    EXPECT_EQ(audio->count(p.plugin, false), 21u);
    clap_audio_port_info_t info{};
    EXPECT_FALSE(audio->get(p.plugin, 0, true, &info));
    // Index 21 is one past the last output; index 20 below is the last valid one.
    EXPECT_FALSE(audio->get(p.plugin, 21, false, &info));
    ASSERT_TRUE(audio->get(p.plugin, 0, false, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "Main Out");
    EXPECT_EQ(info.flags, static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, "stereo");
    // With no audio inputs there is no port an output could share its buffer with.
    EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
    ASSERT_TRUE(audio->get(p.plugin, 20, false, &info));
    EXPECT_EQ(info.id, 1019u);
    EXPECT_STREQ(info.name, "Out 20");
    EXPECT_EQ(info.flags, 0u);

    const auto* notes = p.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->count(p.plugin, true), 1u);
    EXPECT_EQ(notes->count(p.plugin, false), 0u);
    clap_note_port_info_t note{};
    EXPECT_FALSE(notes->get(p.plugin, 0, false, &note));
    ASSERT_TRUE(notes->get(p.plugin, 3, true, &note));
    EXPECT_EQ(note.id, 1u);
    EXPECT_EQ(note.supported_dialects, 7u);
    EXPECT_EQ(note.preferred_dialect, 1u);
    EXPECT_STREQ(note.name, "Note Input");

    // Asking for void checks only that the extension is there, without needing its type.
    EXPECT_TRUE(p.extension<void>(CLAP_EXT_PARAMS));
    EXPECT_TRUE(p.extension<void>(CLAP_EXT_STATE));
    EXPECT_TRUE(p.extension<void>("clap.gui"));
    EXPECT_TRUE(p.extension<void>("clap.render"));
    // Made without an editor window (plugin_gui_extension_test.cpp has the plug-ins with one):
    // no timers or fds for the host's loop to drive.
    for (const char* id : {"clap.latency", "clap.tail", "clap.voice-info", "clap.context-menu/1",
                           "clap.timer-support", "clap.posix-fd-support", "kelvane.anything"})
        EXPECT_EQ(p.extension<void>(id), nullptr) << id;
}

TEST(PluginObject, TellsTheEngineWhichHostAndWrapperItRunsIn)
{
    struct Case
    {
        bool offer;
        const char* format;
        const char* hostName;
        const char* environment;
        const char* runningHost;
    };
    // With no host information offered, the name and version come from the host's own record.
    // Otherwise three known formats get their display names, an unknown one such as "lv2" is
    // passed on as it is, and a null format counts as CLAP. Standalone reports no running host
    // even though a name is given.
    const Case cases[] = {
        {false, nullptr, nullptr, "CLAP", "Test Host 2.5"},
        {true, "standalone", "DAW X", "Standalone", ""},
        {true, "vst3", "DAW X", "VST3", "DAW X"},
        {true, "auv2", nullptr, "AUv2", ""},
        {true, "lv2", "DAW Y", "lv2", "DAW Y"},
        {true, nullptr, "DAW Z", "CLAP", "DAW Z"},
    };
    for (const auto& c : cases)
    {
        TestHost host;
        // These are set before the instance is made, because the plug-in has taken them by the
        // time construction ends.
        host.offerHostInformation = c.offer;
        host.wrapperFormat = c.format;
        host.wrappedHostName = c.hostName;
        PluginInstance p(host);
        const auto [environment, runningHost] = environmentOf(p.engine());
        EXPECT_EQ(environment, c.environment);
        EXPECT_EQ(runningHost, c.runningHost);
    }
}

TEST(PluginObject, RequestsPendingBeforeOneMainThreadCallbackAreCarriedOutOnce)
{
    TestHost host;
    PluginInstance p(host);
    auto& controller = *p.engine().messageController;
    using messaging::client::ClientToEngineMessageId;
    // Two requests are queued with different values, and the host is to see one rescan and one
    // dirty mark from them.
    controller.queueMessageFromClient(messaging::client::encodeClientMessage(
        ClientToEngineMessageId::HostCallbackRequest, std::uint64_t{1}));
    controller.queueMessageFromClient(messaging::client::encodeClientMessage(
        ClientToEngineMessageId::HostCallbackRequest, std::uint64_t{2}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The messages are handled on another thread, so the test polls for both callback requests.
    // Calling on_main_thread earlier might find only one of them pending.
    while (host.callbackRequests.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(host.callbackRequests.load(), 2);

    p.plugin->on_main_thread(p.plugin);
    // The second call has nothing left to do; if the first had not cleared the pending requests,
    // the counts below would be 2.
    p.plugin->on_main_thread(p.plugin);
    EXPECT_EQ(host.rescans.load(), 1);
    EXPECT_EQ(host.lastRescanFlags.load(), 7u);
    EXPECT_EQ(host.dirtyMarks.load(), 1);
}

TEST(PluginObject, ActivationSetsRateDisplayTimingAndMeterFalloff)
{
    TestHost host;
    PluginInstance p(host);
    auto& e = p.engine();
    struct Case
    {
        double rate;
        std::int32_t period;
    };
    // The expected periods fit rate / 480 rounded down: 44100 / 480 = 91.875 gives 91. The return
    // to 48000 after 96000 shows that the values are worked out anew on each activation.
    for (const auto c :
         {Case{44100.0, 91}, Case{48000.0, 100}, Case{96000.0, 200}, Case{48000.0, 100}})
    {
        ASSERT_TRUE(p.plugin->activate(p.plugin, c.rate, 1, 4096));
        EXPECT_EQ(e.sampleRate, c.rate);
        EXPECT_EQ(e.sampleRateInv, 1.0 / c.rate);
        EXPECT_EQ(e.displayIntervalBlocks, c.period);
        // The block counter starts at the full period, not at zero.
        EXPECT_EQ(e.blocksSinceDisplay, c.period);
        EXPECT_EQ(e.sharedUIMemoryState.voiceDisplayGeneration.load(), 0u);
        // The comparison below is exact, so this has to be calculated in double and rounded to
        // float once, at the end. A higher rate brings the factor closer to 1.
        const auto falloff =
            static_cast<float>(std::exp(-2.0 * 3.14159265358979323846 * 60.0 / c.rate));
        e.patch->busses.forEachBus([&](const engine::Bus& b) { EXPECT_EQ(b.vuFalloff, falloff); });
        p.plugin->deactivate(p.plugin);
    }
    // Pins the formula to a worked number: 2 * pi * 60 / 44100 is about 0.00855, and e to the
    // minus that is about 0.99149.
    EXPECT_NEAR(std::exp(-2.0 * 3.14159265358979323846 * 60.0 / 44100.0), 0.99149, 1e-5);
    // The engine keeps the inverse of the rate, which would be infinite for zero and NaN for NaN.
    EXPECT_FALSE(p.plugin->activate(p.plugin, 0.0, 1, 4096));
    EXPECT_FALSE(p.plugin->activate(p.plugin, std::nan(""), 1, 4096));
}

TEST(PluginObject, ParameterCallsDescribeAndConvertTheMacros)
{
    TestHost host;
    PluginInstance p(host);
    const auto& params = p.params();
    EXPECT_EQ(params.count(p.plugin), 256u);
    clap_param_info_t info{};
    ASSERT_TRUE(params.get_info(p.plugin, 255, &info));
    // The last index, 255, is part 15, macro 15: 0x30000 + 15 * 256 + 15 = 0x30F0F.
    EXPECT_EQ(info.id, 0x30F0Fu);
    EXPECT_STREQ(info.module, "Part 16 / Macros");
    EXPECT_FALSE(params.get_info(p.plugin, 256, &info));

    p.setMacro(1, 4, engine::Macro::BIPOLAR, 0, -1.f, "Drive");
    // get_info takes an index, here 20, while the calls below take the id of the same macro,
    // 0x30104.
    ASSERT_TRUE(params.get_info(p.plugin, 16 + 4, &info));
    EXPECT_STREQ(info.name, "P2 M5 - Drive");
    // A bipolar macro rests at its centre, which is 0.5 in the host's 0 to 1 range.
    EXPECT_EQ(info.default_value, 0.5);
    double value = -1;
    ASSERT_TRUE(params.get_value(p.plugin, 0x30104, &value));
    // The host sees (value + 1) / 2 for a bipolar macro, so -1 is 0.0. Text is in the macro's own
    // range: "0.5" below becomes (0.5 + 1) / 2 = 0.75.
    EXPECT_EQ(value, 0.0);
    char text[32];
    ASSERT_TRUE(params.value_to_text(p.plugin, 0x30104, 0.0, text, sizeof text));
    EXPECT_STREQ(text, "-1.0000");
    EXPECT_TRUE(params.value_to_text(p.plugin, 0x30104, 0.0, text, 0));
    ASSERT_TRUE(params.text_to_value(p.plugin, 0x30104, "0.5", &value));
    EXPECT_EQ(value, 0.75);

    // These ids fall in the gaps: 0x30010 is one past part 0's last macro, 0x300F0 lies further
    // into the same gap, and 0x2FFFF is just below the first id.
    EXPECT_FALSE(params.get_value(p.plugin, 0x30010, &value));
    EXPECT_FALSE(params.value_to_text(p.plugin, 0x300F0, 0.0, text, sizeof text));
    EXPECT_FALSE(params.text_to_value(p.plugin, 0x2FFFF, "1", &value));
    EXPECT_FALSE(params.value_to_text(p.plugin, 0x30104, std::nan(""), text, sizeof text));
    EXPECT_FALSE(params.text_to_value(p.plugin, 0x30104, nullptr, &value));
}

TEST(PluginObject, FlushSetsMacrosAndNeverWaitsForTheEngineWhileActive)
{
    TestHost host;
    PluginInstance p(host);
    auto& e = p.engine();
    test::EventList in;
    in.paramValue(0, 0x30203, 0.5);
    // No macro has this id; the event is there to show that it does not disturb the valid one
    // before it.
    in.paramValue(0, 0x30010, 0.5);
    test::OutputList out;

    // While the plug-in is inactive, the flush takes effect before it returns.
    p.params().flush(p.plugin, in.get(), out.get());
    EXPECT_EQ(e.currentMacroValue(2, 3), 0.5f);
    EXPECT_TRUE(out.events.empty());

    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000, 1, 256));
    in.clear();
    in.paramValue(0, 0x30203, 0.25);
    {
        // The serialization thread is busy: the flush on the audio thread keeps the value.
        std::lock_guard busy(e.engineMutex);
        // The flush runs on the very thread that holds engineMutex, so one that waited for the
        // lock would never come back.
        p.params().flush(p.plugin, in.get(), out.get());
    }
    EXPECT_EQ(e.currentMacroValue(2, 3), 0.5f);
    test::HostBuffers buffers(16);
    test::EventList none;
    auto record = test::processRecord(buffers, none, out);
    // The event list is empty here, so the new value can only be the 0.25 that the flush kept for
    // the next block.
    EXPECT_EQ(p.plugin->process(p.plugin, &record), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(e.currentMacroValue(2, 3), 0.25f);
    p.plugin->deactivate(p.plugin);
}

TEST(PluginObject, SavedStateLoadsIntoAFreshInstanceAndSavesTheSameText)
{
    TestHost host;
    // Only this string outlives the first instance, so whatever the second one knows has come
    // through the saved text.
    std::string saved;
    {
        PluginInstance p(host);
        p.setMacro(0, 1, engine::Macro::TOGGLE, 0, 1.f, "Hold");
        p.setMacro(15, 15, engine::Macro::BIPOLAR, 5, -0.5f);
        // The name holds two-byte UTF-8 characters, and 0.3 has no exact float form, so the text
        // has to carry both without loss.
        p.setMacro(7, 0, engine::Macro::UNIPOLAR, 0, 0.3f, "\xC3\xA9t\xC3\xA9");
        saved = p.save();
    }
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), '\0');
    // A load stops at the first zero byte, so one inside the text would cut the state short.
    EXPECT_EQ(saved.find('\0'), saved.size() - 1);
    EXPECT_EQ(saved.find('\n'), std::string::npos);

    PluginInstance fresh(host);
    ASSERT_TRUE(fresh.load(saved));
    EXPECT_EQ(fresh.save(), saved);
    const auto m = fresh.engine().macroSnapshot(15, 15);
    EXPECT_EQ(m.mode, engine::Macro::BIPOLAR);
    EXPECT_EQ(m.steps, 5);
    EXPECT_EQ(m.value, -0.5f);
    EXPECT_EQ(fresh.engine().macroSnapshot(7, 0).name.view(), "\xC3\xA9t\xC3\xA9");
}

TEST(PluginObject, SaveWritesThroughStreamsThatTakeLittleAndFailsOnOnesThatStop)
{
    TestHost host;
    PluginInstance p(host);
    const auto whole = p.save();

    // This stream takes at most seven bytes at a time, so the plug-in has to go on from where the
    // last write stopped.
    MemoryOStream sevens(7);
    ASSERT_TRUE(p.state().save(p.plugin, &sevens.stream));
    EXPECT_EQ(sevens.bytes, whole);
    // The size divided by 7, rounded up: 15 bytes would need (15 + 6) / 7 = 3 writes.
    EXPECT_EQ(sevens.writes, static_cast<int>((whole.size() + 6) / 7));

    MemoryOStream failing(SIZE_MAX, 100);
    // A stream that gives up partway has to make the save fail; reporting success would leave the
    // host with a cut-off state.
    EXPECT_FALSE(p.state().save(p.plugin, &failing.stream));
}

TEST(PluginObject, UnreadableStatesAreRefusedAndTheEngineKeepsItsState)
{
    TestHost host;
    PluginInstance p(host);
    p.setMacro(3, 3, engine::Macro::BIPOLAR, 0, 0.25f, "Kept");
    const auto before = p.save();
    const std::string text = before.substr(0, before.size() - 1);

    EXPECT_FALSE(p.load(""));
    // The length is given because the literal starts with a zero byte, which ends the text before
    // the braces are reached.
    EXPECT_FALSE(p.load(std::string("\0{}", 3)));
    // Only the last character is missing, the smallest cut that leaves the JSON unclosed.
    EXPECT_FALSE(p.load(text.substr(0, text.size() - 1)));
    EXPECT_FALSE(p.load(text.substr(0, text.size() / 2)));
    EXPECT_FALSE(p.load("not a state"));
    EXPECT_FALSE(p.load("[1, 2, 3]"));
    // Very deep nesting has to end in a refusal and not use up the parser's stack.
    EXPECT_FALSE(p.load(std::string(100000, '[')));
    // The stream itself reports an error here, so the test calls the extension directly; p.load
    // would build its own stream.
    MemoryIStream failing(text, 256, true);
    EXPECT_FALSE(p.state().load(p.plugin, &failing.stream));
    EXPECT_EQ(p.save(), before);

    // Well-formed JSON that is not a readable state is refused as well, before the engine sees
    // it.
    EXPECT_FALSE(p.load(
        R"({"patch":{"parts":[{"groups":[],"macros":[{"v":0.5}]},{"groups":[],"macros":"none"}]}})"));
    EXPECT_EQ(p.save(), before);
}

TEST(PluginObject, AStateTheEngineWouldRefuseIsRefusedToTheHostAndChangesNothing)
{
    TestHost host;
    PluginInstance p(host);
    // A state with a zone comes first, so that the damaged copies are made from one that has a
    // zone in it.
    ASSERT_TRUE(p.load(std::string(test::stateWithAZone)));
    p.setMacro(0, 2, engine::Macro::BIPOLAR, 0, -0.25f, "Kept");
    const auto before = p.save();
    ASSERT_NE(p.engine().zoneAt(0, 0, 0), nullptr);
    for (const auto& damaged : test::damagedCopiesOf(before))
    {
        SCOPED_TRACE(damaged.kind);
        EXPECT_FALSE(p.load(damaged.bytes));
        EXPECT_EQ(p.save(), before);
    }
    // The undamaged text still loads, which shows that the damage caused the refusals and that
    // they left the plug-in usable.
    EXPECT_TRUE(p.load(before));
    EXPECT_EQ(p.save(), before);
}

// A session whose sample path has become a symbolic link loop (or is some other path the file
// system cannot resolve) is taken, not refused after the host was told it loaded: the other zones
// play, that zone waits for its file as a missing sample, and the plug-in saves every zone and
// sample address it was given.
TEST(PluginObject, AStateWhoseSamplePathIsASymbolicLinkLoopLoadsWithThatSampleMissing)
{
    test::loading::LoadRig source;
    const std::vector<std::filesystem::path> files{source.file("a.wav"), source.file("b.wav"),
                                                   source.file("c.wav")};
    // Each file gets its own pitch, 220, 440 and 660 Hz, so no two samples have the same contents.
    for (std::size_t i = 0; i < files.size(); ++i)
        test::writeSineWav(files[i], 220.0 * static_cast<double>(i + 1), 4800);
    source.call(
        [&]
        {
            source.loads().loadSamplesIntoPartAndGroup(
                {test::loading::entry(files[0], 60, 0, 40),
                 test::loading::entry(files[1], 60, 41, 80),
                 test::loading::entry(files[2], 60, 81, 127)},
                0, 0);
        });
    std::string text;
    {
        std::lock_guard guard(source.e.engineMutex);
        // The reason applies for as long as this object lives, so it has to be in place before the
        // state is written.
        json::ScopedStreamReason reason(json::StreamReason::DAW);
        text = json::streamEngineState(source.e, false);
    }
    std::filesystem::remove(files[1]);
    // The link's target is its own file name in the same directory, so resolving it leads back to
    // the link without end. That is a different failure from a file that is simply gone.
    std::filesystem::create_symlink(files[1].filename(), files[1]);

    TestHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.load(text));
    auto& e = p.engine();
    std::size_t zones{0}, missing{0};
    {
        std::lock_guard guard(e.engineMutex);
        for (auto& g : e.patch->parts[0]->groups)
            for (auto& z : g->zones)
            {
                ++zones;
                // A missing sample is still a sample object, marked as a placeholder, so a null
                // pointer here would mean that the zone had lost its sample.
                ASSERT_NE(z->samplePointers[0], nullptr);
                missing += z->samplePointers[0]->isMissingPlaceholder;
            }
    }
    EXPECT_EQ(zones, 3u);
    EXPECT_EQ(missing, 1u);
    const auto saved = p.save();
    const auto before = tao::json::from_string(text);
    const auto after = tao::json::from_string(saved.substr(0, saved.size() - 1));
    // Only the sample addresses and the first part's groups are compared, as parsed values, so
    // differences elsewhere in the state do not matter.
    EXPECT_TRUE(after.at("sampleManager") == before.at("sampleManager"))
        << "every sample address is saved";
    EXPECT_TRUE(after.at("patch").at("parts").at(0).at("groups") ==
                before.at("patch").at("parts").at(0).at("groups"))
        << "every zone is saved";
}

TEST(PluginObject, AStateLongerThanTheLimitIsRefusedBeforeItIsParsed)
{
    // A well-formed state holding one long text: past the limit the stream is not even read to
    // its end.
    using klvn::clap_first::klvn_plugin::HostStateBytes;
    TestHost host;
    PluginInstance p(host);
    const auto before = p.save();
    const std::string head = R"({"dawExtraState":{"editedColormap":")";
    // The filler alone is as long as the limit, so the text around it takes the whole state past
    // it.
    std::string text = head + std::string(HostStateBytes::maxHostStateBytes, 'a') + "\"}}";
    MemoryIStream in(std::move(text));
    EXPECT_FALSE(p.state().load(p.plugin, &in.stream));
    // The read position stopped short of the end, so the refusal came from the length and not from
    // a parse of the whole text.
    EXPECT_LT(in.at, in.bytes.size());
    EXPECT_EQ(p.save(), before);
}

// The largest state the plug-in writes is one the load takes whole: a colour map as long as the
// rest of the state leaves room for reaches it exactly, loads into a fresh instance and saves
// the same again; one byte more is not written at all, and the editor is told why.
TEST(PluginObject, TheLargestStateItSavesLoadsAndALargerOneIsRefusedWithAReport)
{
    using klvn::clap_first::klvn_plugin::HostStateBytes;
    TestHost host;
    PluginInstance p(host);
    // Reports may arrive on another thread, so both the callback and the check below take the
    // mutex.
    std::vector<std::string> reports;
    std::mutex reportsMutex;
    auto& controller = *p.engine().messageController;
    controller.registerClient(
        [&](const std::string& m)
        {
            std::lock_guard lock(reportsMutex);
            reports.push_back(m);
        });
    const auto colourMapOf = [&](std::size_t length)
    {
        std::lock_guard lock(p.engine().engineMutex);
        // The letter needs no escaping in JSON, so each one adds exactly one byte to the saved
        // state.
        p.engine().editedColormap.assign(length, 'c');
    };
    const auto rest = p.save().size();
    ASSERT_LT(rest, HostStateBytes::maxSavedStateBytes);

    // The map was empty when rest was measured, so filling the difference lands on the limit: with
    // a rest of 1000 bytes, the map gets the limit less 1000.
    colourMapOf(HostStateBytes::maxSavedStateBytes - rest);
    const auto largest = p.save();
    ASSERT_EQ(largest.size(), HostStateBytes::maxSavedStateBytes);
    {
        TestHost other;
        PluginInstance q(other);
        ASSERT_TRUE(q.load(largest));
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of the largest
        // size.
        EXPECT_TRUE(q.save() == largest);
    }

    colourMapOf(HostStateBytes::maxSavedStateBytes - rest + 1);
    MemoryOStream out;
    EXPECT_FALSE(p.state().save(p.plugin, &out.stream));
    // The size is checked before the first write, so the host's stream does not receive part of a
    // state.
    EXPECT_TRUE(out.bytes.empty());
    const auto reported = [&]
    {
        std::lock_guard lock(reportsMutex);
        return std::any_of(reports.begin(), reports.end(),
                           [](const std::string& m)
                           { return m.find("State Too Large to Save") != std::string::npos; });
    };
    const auto limit = std::chrono::steady_clock::now() + instruments::test::waitLimit(60000);
    // The save returns without waiting for the report to reach the client, hence the polling.
    while (!reported() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(reported());
    // The callback refers to local variables that are destroyed before the plug-in is, so it has
    // to be removed while they still exist.
    controller.unregisterClient();
}

TEST(PluginObject, StateValuesAreKeptWithinTheirParametersRange)
{
    struct Case
    {
        const char* mode;   // the stored "md" member, or empty for unipolar
        const char* stored; // the stored "v" member
        float engineValue;  // the macro's own value after the load
        double hostValue;   // what the host is told
    };
    // Values outside the range are brought to its nearest end, and a toggle ends up at 0 or 1, so
    // 0.7 becomes 1. Numbers such as 4294967296, which is 2 to the 32nd, would wrap to 0 in a
    // 32-bit integer, and 1e39 fits a double but not a float. 1e400 is beyond a double too and
    // belongs with the refused cases.
    const Case cases[] = {
        {"", "-1", 0.f, 0.0},
        {"", "2.0", 1.f, 1.0},
        {"", "1e26", 1.f, 1.0},
        {"", "1e39", 1.f, 1.0}, // beyond any float
        {"", "4294967296", 1.f, 1.0},
        {"", "-4294967296", 0.f, 0.0},
        {"", "0.25", 0.25f, 0.25},
        {R"("md":{"e":"bipolar"},)", "-1", -1.f, 0.0},
        {R"("md":{"e":"bipolar"},)", "2.0", 1.f, 1.0},
        {R"("md":{"e":"bipolar"},)", "-1e26", -1.f, 0.0},
        {R"("md":{"e":"bipolar"},)", "4294967296", 1.f, 1.0},
        {R"("md":{"e":"toggle"},)", "0.7", 1.f, 1.0},
        {R"("md":{"e":"toggle"},)", "-1", 0.f, 0.0},
        {R"("md":{"e":"toggle"},)", "1e26", 1.f, 1.0},
        // Not a number: the state is refused whole and the macro keeps its value. JSON text has
        // no non-finite numbers, so those are refused the same way.
        {"", R"("0.5")", 0.4f, 0.4},
        {"", R"("loud")", 0.4f, 0.4},
        {"", "NaN", 0.4f, 0.4},
        {"", "Infinity", 0.4f, 0.4},
        {"", "1e400", 0.4f, 0.4},
    };
    TestHost host;
    PluginInstance p(host);
    const auto& params = p.params();
    for (const auto& c : cases)
    {
        // Resets mode and value before each case, so a refused state shows up as an unchanged 0.4
        // and no bipolar or toggle mode is carried over from the case before.
        p.setMacro(0, 0, engine::Macro::UNIPOLAR, 0, 0.4f);
        const auto text =
            std::string(
                R"({"streamingVersion":539365396,"patch":{"parts":[{"groups":[],"macros":[{)") +
            c.mode + R"("v":)" + c.stored + "}]}]}}";
        // The answer is not checked, because the table mixes accepted and refused states; the
        // values below tell them apart.
        p.load(text);
        // Starts outside the host's range, so a call that wrote nothing would be noticed.
        double value = -1;
        ASSERT_TRUE(params.get_value(p.plugin, 0x30000, &value)) << text;
        // The engine's 0.4 is a float, which differs from the double 0.4 in the table, so both
        // sides are narrowed first.
        EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(c.hostValue)) << text;
        EXPECT_EQ(p.engine().currentMacroValue(0, 0), c.engineValue) << text;
    }
}

TEST(PluginObject, AZeroByteEndsTheLoadedText)
{
    TestHost host;
    PluginInstance source(host);
    source.setMacro(0, 0, engine::Macro::UNIPOLAR, 0, 0.75f);
    const auto saved = source.save();

    PluginInstance p(host);
    // The added words are not JSON, so the load succeeds only if reading ends at the zero byte.
    ASSERT_TRUE(p.load(saved + "trailing bytes after the zero"));
    EXPECT_EQ(p.engine().currentMacroValue(0, 0), 0.75f);
    ASSERT_TRUE(p.load(saved.substr(0, saved.size() - 1))); // no zero byte at all
    // The zero byte is optional when loading but is written again on saving, so the result equals
    // the full text, terminator included.
    EXPECT_EQ(p.save(), saved);
}
} // namespace
