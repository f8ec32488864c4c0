/*
 * Drives a plug-in through the CLAP C interface as a host would, with RecordingPlugin behind it
 * noting what arrives. The fixture creates and initializes an instance for each test and fetches
 * its parameter and state extensions; tests then queue events, process or flush them, and compare
 * the recorded pieces, the output buffers and the values reported back. Covered are the
 * descriptor, ports, parameter conversion, lifecycle, event splitting, state loading with damaged
 * input, and the absence of allocations while processing.
 */
#include "AllocationCounter.h"
#include "ClapTestHost.h"
#include "RecordingPlugin.h"

#include "framework/ClapFactory.h"
#include "framework/ParamMap.h"
#include "framework/StateJson.h"

#include <clap/clap.h>
#include <gtest/gtest.h>

using namespace framework;
using fwtest::ClapEventList;
using fwtest::RecordingPlugin;

namespace
{

// Derives the numeric id from the text id as ParamMap does, so the tests spell out no numbers.
clap_id clapIdOf(const char* id)
{
    return ParamMap::hostIdFor(id);
}

struct Clap : ::testing::Test
{
    // Declared before factory, which is constructed from it; members are initialized in
    // declaration order.
    PluginRegistration registration = fwtest::recordingRegistration();
    ClapFactory factory{registration};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;

    void SetUp() override
    {
        // Set after factory was constructed, so the fixture depends on the factory consulting this
        // registration when it creates a plug-in.
        registration.create = [this]
        {
            auto object = std::make_unique<RecordingPlugin>();
            // A borrowed pointer, valid until that plug-in is destroyed. Creating another instance
            // from the same registration redirects it to the newer object.
            recorded = object.get();
            return object;
        };
        const clap_plugin_factory_t* f = factory.factory();
        plugin = f->create_plugin(f, fwtest::testClapHost(), registration.info.clapId.c_str());
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        params = static_cast<const clap_plugin_params_t*>(
            plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state =
            static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        ASSERT_NE(params, nullptr);
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->destroy(plugin);
    }

    // Room for 256 frames per channel, the most a test may process in one call. The channels array
    // below holds raw pointers into these vectors, so they must not be resized.
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    float* channels[2] = {left.data(), right.data()};
    // The constant mask starts at 3, both channels flagged as constant, so that a test can tell
    // whether process clears it.
    clap_audio_buffer_t output{channels, nullptr, 2, 0, 3};
    ClapEventList events;
    RecordingPlugin* recorded = nullptr;

    clap_process_status process(uint32_t frames)
    {
        clap_output_events_t outEvents{
            nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
        clap_process_t p{-1, frames, nullptr, nullptr, &output, 0, 1, events.input(), &outEvents};
        const clap_process_status status = plugin->process(plugin, &p);
        // Queued events last for one block; a test that needs them again has to call the plug-in
        // directly.
        events.clear();
        return status;
    }
    std::string save()
    {
        fwtest::ClapMemoryOut out;
        out.chunk = 5;
        EXPECT_TRUE(state->save(plugin, &out.stream));
        return out.bytes;
    }
    double value(const char* id)
    {
        // Starts at -1, so a call that succeeds without writing a value shows up in the
        // comparison.
        double v = -1.0;
        EXPECT_TRUE(params->get_value(plugin, clapIdOf(id), &v));
        return v;
    }
};

// Builds the saved form: eight length bytes, lowest first, then the text. A length of 300 (0x012C)
// starts with the bytes 2C 01, followed by six zeros.
std::string withPrefix(const std::string& json)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(uint64_t(json.size()) >> (8 * i));
    return bytes + json;
}

} // namespace

TEST_F(Clap, FactoryDescribesThePlugin)
{
    const clap_plugin_factory_t* f = factory.factory();
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "org.instruments.framework-test");
    EXPECT_STREQ(d->name, "Framework Test");
    EXPECT_STREQ(d->version, "0.9.0");
    EXPECT_STREQ(d->manual_url, "https://example.invalid/framework-test/manual");
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    // A null pointer ends the CLAP feature list.
    EXPECT_EQ(d->features[2], nullptr);

    // An unknown id, a missing host and a missing id must each give null, not a half-built
    // plug-in.
    EXPECT_EQ(f->create_plugin(f, fwtest::testClapHost(), "org.other"), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, d->id), nullptr);
    EXPECT_EQ(f->create_plugin(f, fwtest::testClapHost(), nullptr), nullptr);
    EXPECT_EQ(plugin->get_extension(plugin, "clap.gui"), nullptr);
}

TEST_F(Clap, PortsAreOneStereoOutputAndOneNoteInput)
{
    const auto* audio = static_cast<const clap_plugin_audio_ports_t*>(
        plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    const auto* notes = static_cast<const clap_plugin_note_ports_t*>(
        plugin->get_extension(plugin, CLAP_EXT_NOTE_PORTS));
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(notes, nullptr);
    // The second argument asks for inputs when true, so this expects an instrument without audio
    // inputs.
    EXPECT_EQ(audio->count(plugin, true), 0u);
    ASSERT_EQ(audio->count(plugin, false), 1u);
    clap_audio_port_info_t a{};
    ASSERT_TRUE(audio->get(plugin, 0, false, &a));
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_EQ(a.flags & CLAP_AUDIO_PORT_IS_MAIN, uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_STREQ(a.port_type, CLAP_PORT_STEREO);
    EXPECT_FALSE(audio->get(plugin, 1, false, &a));
    EXPECT_FALSE(audio->get(plugin, 0, true, &a));

    EXPECT_EQ(notes->count(plugin, false), 0u);
    ASSERT_EQ(notes->count(plugin, true), 1u);
    clap_note_port_info_t n{};
    ASSERT_TRUE(notes->get(plugin, 0, true, &n));
    EXPECT_STREQ(n.name, "Note Input");
    EXPECT_EQ(n.supported_dialects, uint32_t(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(n.preferred_dialect, uint32_t(CLAP_NOTE_DIALECT_CLAP));
}

TEST_F(Clap, ParametersAreListedAndConvertedInDeclaredOrder)
{
    ASSERT_EQ(params->count(plugin), 6u);
    // The order is part of the expectation: index i has to report the id at position i, so
    // reordering the declared parameters fails here.
    const char* ids[] = {"volume", "trem_depth", "speaker", "mlp", "noise_enable", "noise_gain"};
    for (uint32_t i = 0; i < 6; ++i)
    {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(plugin, i, &info));
        EXPECT_EQ(info.id, clapIdOf(ids[i]));
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
    }
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(plugin, 5, &info));
    EXPECT_STREQ(info.name, "Noise Level");
    EXPECT_EQ(info.max_value, 30.0);
    EXPECT_EQ(info.default_value, 1.0);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_MODULATABLE);
    // Index 3 is the switch "mlp": its values are stepped, and unlike the noise level it offers no
    // modulation.
    ASSERT_TRUE(params->get_info(plugin, 3, &info));
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_STEPPED);
    EXPECT_FALSE(info.flags & CLAP_PARAM_IS_MODULATABLE);
    EXPECT_FALSE(params->get_info(plugin, 6, &info));

    // Values outside a parameter's range are shown at its limit, so a volume of 7.0 reads "100 %".
    // The bytes C3 97 are the UTF-8 multiplication sign.
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    } texts[] = {{"volume", 0.8, "80 %"},
                 {"volume", 7.0, "100 %"},
                 {"noise_gain", 1.0, "1.0\xC3\x97"},
                 {"mlp", 1.0, "On"},
                 {"mlp", 0.0, "Off"}};
    for (const Case& c : texts)
    {
        char buffer[64];
        ASSERT_TRUE(params->value_to_text(plugin, clapIdOf(c.id), c.value, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.text);
    }
    // Four bytes hold three characters and the terminator, so "80 %" is cut to "80 " and the call
    // still succeeds.
    char small[4];
    ASSERT_TRUE(params->value_to_text(plugin, clapIdOf("volume"), 0.8, small, sizeof small));
    EXPECT_STREQ(small, "80 ");
    EXPECT_FALSE(params->value_to_text(plugin, 12345, 0.5, small, sizeof small));
    EXPECT_FALSE(
        params->value_to_text(plugin, clapIdOf("volume"), std::nan(""), small, sizeof small));

    double v = 0;
    ASSERT_TRUE(params->text_to_value(plugin, clapIdOf("volume"), "50 %", &v));
    EXPECT_DOUBLE_EQ(v, 0.5);
    // 250 % would be 2.5 and is limited to the maximum of 1.0, whereas text that is no number is
    // refused.
    ASSERT_TRUE(params->text_to_value(plugin, clapIdOf("volume"), "250%", &v));
    EXPECT_DOUBLE_EQ(v, 1.0);
    ASSERT_TRUE(params->text_to_value(plugin, clapIdOf("mlp"), "On", &v));
    EXPECT_DOUBLE_EQ(v, 1.0);
    EXPECT_FALSE(params->text_to_value(plugin, clapIdOf("volume"), "loud", &v));
    EXPECT_FALSE(params->text_to_value(plugin, clapIdOf("volume"), nullptr, &v));

    // Parameters are stored as float, so the expected value takes the same rounding; the double
    // 0.8 would not compare equal.
    EXPECT_DOUBLE_EQ(value("volume"), double(0.8f));
    EXPECT_FALSE(params->get_value(plugin, 12345, &v));
}

TEST_F(Clap, LifecycleDrivesInitializeAndReset)
{
    ASSERT_TRUE(plugin->activate(plugin, 96000.0, 1, 333));
    // Activation has to pass on the host's rate and largest block exactly once, with an unusual
    // size such as 333 left unrounded.
    ASSERT_EQ(recorded->initializeCalls.size(), 1u);
    EXPECT_EQ(recorded->initializeCalls[0].rate, 96000.0f);
    EXPECT_EQ(recorded->initializeCalls[0].block, 333u);
    ASSERT_TRUE(plugin->start_processing(plugin));
    EXPECT_EQ(recorded->resetCalls, 1);
    plugin->reset(plugin);
    EXPECT_EQ(recorded->resetCalls, 2);
    EXPECT_EQ(process(64), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    // Was 3 before the call, so this shows that process clears the flags.
    EXPECT_EQ(output.constant_mask, 0u);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    // A sample rate of zero has to be refused.
    EXPECT_FALSE(plugin->activate(plugin, 0.0, 1, 64));
}

TEST_F(Clap, EventsAndParameterChangesReachTheirPieces)
{
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));

    events.note(0, true, 60, 0.5, 3);
    // Modulation at frame 0 applies from the start of the block and so causes no split.
    events.mod(0, clapIdOf("volume"), 0.1);
    events.midi(10, 0x90, 62, 100);
    // The one change inside the block: it cuts the 100 frames into pieces of 20 and 80.
    events.param(20, clapIdOf("volume"), 0.25);
    events.midi(30, 0x90, 62, 0);  // velocity 0: a note-off
    events.midi(40, 0xB0, 64, 64); // the sustain pedal
    events.note(50, false, 60, 0.0);
    events.note(50, false, -1, 0.0); // wildcard key: nothing to deliver
    events.param(60, 999, 0.5);      // unknown parameter
    events.midi(70, 0xE0, 0, 64);    // pitch bend: not delivered
    clap_event_note_t bad{ClapEventList::header(80, CLAP_EVENT_NOTE_ON, 8), -1, 0, 0, 61, 1.0};
    events.add(bad); // claims to be shorter than a note event
    clap_event_note_t foreign{
        ClapEventList::header(80, CLAP_EVENT_NOTE_ON, sizeof bad), -1, 0, 0, 61, 1.0};
    // Events from a namespace other than CLAP's core one must be ignored, even when their type and
    // size look right.
    foreign.header.space_id = 7;
    events.add(foreign);
    events.note(90, true, 64, 2.0); // velocity beyond 1 is clamped
    ASSERT_EQ(process(100), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);

    const auto& p = recorded->pieces;
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].frames, 20u);
    EXPECT_EQ(p[1].frames, 80u);
    EXPECT_FLOAT_EQ(p[0].volume, 0.9f); // 0.8 plus the modulation
    // The new base value of 0.25 keeps the earlier modulation of 0.1, giving 0.35.
    EXPECT_FLOAT_EQ(p[1].volume, 0.35f);
    EXPECT_EQ(p[0].events, (std::vector<Event>{Event::noteOn(0, 3, 60, 0.5f),
                                               Event::noteOn(10, 0, 62, 100.0f / 127.0f)}));
    // Event times count from the start of their piece. The second begins at frame 20, so the
    // events sent at 30, 40, 50 and 90 arrive at 10, 20, 30 and 70.
    EXPECT_EQ(p[1].events,
              (std::vector<Event>{Event::noteOff(10, 0, 62),
                                  Event::controlChange(20, 0, 64, 64.0f / 127.0f),
                                  Event::noteOff(30, 0, 60), Event::noteOn(70, 0, 64, 1.0f)}));
    EXPECT_DOUBLE_EQ(value("volume"), 0.25); // the host sees the unmodulated value

    // Pieces land at their place in the host's buffers.
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(left[i], float(i));
}

TEST_F(Clap, NullAndMissingBuffersDoNotCrash)
{
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));
    EXPECT_EQ(plugin->process(plugin, nullptr), CLAP_PROCESS_ERROR);
    // The port is still there but has no sample pointers; the note below must reach the plug-in
    // all the same.
    output.data32 = nullptr;
    events.note(5, true, 60, 1.0);
    EXPECT_EQ(process(64), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    // A block with neither ports nor event lists, just 32 frames.
    clap_process_t bare{-1, 32, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(plugin->process(plugin, &bare), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(process(0), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    // Two pieces come from the blocks of 64 and 32 frames; the null call and the block of zero
    // frames add none.
    ASSERT_EQ(recorded->pieces.size(), 2u);
    EXPECT_EQ(recorded->pieces[0].events.size(), 1u);
}

TEST_F(Clap, FlushAppliesParameterEventsAtOnce)
{
    // The plug-in has not been activated here, so flush has to apply the events without any
    // processing.
    events.param(0, clapIdOf("noise_gain"), 12.5);
    events.param(0, clapIdOf("mlp"), 1.0);
    // NaN is dropped, which the unchanged default of 0.8 confirms below.
    events.param(0, clapIdOf("volume"), std::nan(""));
    events.mod(0, clapIdOf("speaker"), 0.5);
    params->flush(plugin, events.input(), nullptr);
    EXPECT_DOUBLE_EQ(value("noise_gain"), 12.5);
    EXPECT_DOUBLE_EQ(value("mlp"), 1.0);
    EXPECT_DOUBLE_EQ(value("volume"), double(0.8f));
    // Modulation reaches the value the plug-in works with, while the host still reads the base
    // value of 0.
    EXPECT_FLOAT_EQ(recorded->speaker.value(), 0.5f);
    EXPECT_DOUBLE_EQ(value("speaker"), 0.0);
}

TEST_F(Clap, StateIsALengthPrefixedJsonText)
{
    EXPECT_EQ(save(), withPrefix(fwtest::kDefaultState));

    events.param(0, clapIdOf("volume"), 0.3);
    events.param(0, clapIdOf("noise_enable"), 1.0);
    // Modulation is not part of the state: the saved volume has to be 0.3 and not 0.5.
    events.mod(0, clapIdOf("volume"), 0.2);
    params->flush(plugin, events.input(), nullptr);
    const std::string saved = save();
    EXPECT_NE(saved.find("\"volume\":{\"f32\":0.3}"), std::string::npos);

    // Restore into a fresh instance, one byte per read.
    const clap_plugin_factory_t* f = factory.factory();
    const clap_plugin_t* other =
        f->create_plugin(f, fwtest::testClapHost(), registration.info.clapId.c_str());
    ASSERT_NE(other, nullptr);
    fwtest::ClapMemoryIn in(saved, 1);
    ASSERT_TRUE(state->load(other, &in.stream));
    double v = 0;
    ASSERT_TRUE(params->get_value(other, clapIdOf("volume"), &v));
    EXPECT_DOUBLE_EQ(v, double(0.3f));
    ASSERT_TRUE(params->get_value(other, clapIdOf("noise_enable"), &v));
    EXPECT_DOUBLE_EQ(v, 1.0);
    fwtest::ClapMemoryOut out;
    ASSERT_TRUE(state->save(other, &out.stream));
    // Saving after a restore must reproduce the same bytes, so nothing is lost or reordered on the
    // way.
    EXPECT_EQ(out.bytes, saved);
    other->destroy(other);
}

TEST_F(Clap, HostileStateBytesAreRefusedWithNothingChanged)
{
    ASSERT_TRUE(plugin->activate(plugin, 44100.0, 1, 128));
    const std::string good = withPrefix(R"({"params":{"volume":{"f32":0.1}}})");
    std::vector<std::string> bad;
    // All proper prefixes are tried, from no bytes at all, through cuts within the eight length
    // bytes, to a text lacking its last character.
    for (std::size_t n = 0; n < good.size(); ++n)
        bad.push_back(good.substr(0, n));                                     // cut short
    // Eight FF bytes claim a length of 2^64 - 1 with two bytes following; the load must fail on
    // the claim.
    bad.push_back(std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8) + "{}"); // absurd length
    // The length is truthful here but one byte above the limit.
    bad.push_back(withPrefix(std::string(kMaxStateBytes + 1, ' ')));
    bad.push_back(withPrefix("{\"params\":{\"volume\":{\"f32\":0.1}}")); // unreadable JSON
    bad.push_back(withPrefix("\x00\x01\x02"));
    for (const std::string& bytes : bad)
    {
        fwtest::ClapMemoryIn in(bytes, 7);
        EXPECT_FALSE(state->load(plugin, &in.stream)) << bytes.size();
    }
    // The bytes themselves are good this time; it is the stream that fails partway, which must
    // count as a refusal as well.
    fwtest::ClapMemoryIn failing(good, 3);
    failing.failAt = 10;
    EXPECT_FALSE(state->load(plugin, &failing.stream));
    EXPECT_FALSE(state->load(plugin, nullptr));

    EXPECT_DOUBLE_EQ(value("volume"), double(0.8f));
    // The single call comes from activate above; a refused state must not restart the engine.
    EXPECT_EQ(recorded->initializeCalls.size(), 1u); // no re-initialization either

    fwtest::ClapMemoryIn in(good, 3);
    ASSERT_TRUE(state->load(plugin, &in.stream));
    EXPECT_DOUBLE_EQ(value("volume"), double(0.1f));
    // A good state loaded while active initializes the plug-in a second time.
    EXPECT_EQ(recorded->initializeCalls.size(), 2u);
    EXPECT_EQ(recorded->resetCalls, 1);
}

TEST_F(Clap, ProcessAllocatesNothing)
{
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));
    // Recording stores pieces and events in vectors, and their allocations would be counted
    // against process.
    recorded->recordPieces = false;
    // 32 rounds add a note, a volume change and a pedal event each, in ascending time and with the
    // last at frame 250. The volume changes fall inside the block, so the splitting path is
    // exercised too.
    for (uint32_t t = 0; t < 256; t += 8)
    {
        events.note(t, true, 60, 1.0);
        events.param(t + 1, clapIdOf("volume"), t / 256.0);
        events.midi(t + 2, 0xB0, 64, 127);
    }
    // The list is taken once and reused for all calls; the fixture's process helper would clear it
    // after the first.
    const clap_input_events_t* in = events.input();
    clap_output_events_t outEvents{
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
    clap_process_t p{-1, 256, nullptr, nullptr, &output, 0, 1, in, &outEvents};
    // A first run outside the measurement, so that one-time setup does not count; the four runs
    // below must then add nothing.
    plugin->process(plugin, &p);
    const std::size_t before = fwtest::allocationCount();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    // The counter belongs to this thread, which is also the one that called process, so work on
    // other threads does not affect the result.
    EXPECT_EQ(fwtest::allocationCount(), before);
}
