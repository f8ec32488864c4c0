// The VST3 face of a framework plug-in: its CLAP entry under the CLAP-to-VST3 wrapper, as the
// plug-in modules export it (Export.h). Class identity, buses, parameters with the controller
// stand-ins, sample-accurate events and changes, and the state as the JSON text alone.

#include "AllocationCounter.h"
#include "RecordingPlugin.h"

#include "framework/ClapFactory.h"
#include "framework/ParamMap.h"
#include "framework/StateJson.h"

#include <clap-to-vst3/Wrapper.h>
#include <vst3/Vst3.h>
#include <vst3/helpers/Ptr.h>
#include <vst3/helpers/Strings.h>
#include <vst3/hosting/EventList.h>
#include <vst3/hosting/MemoryStream.h>
#include <vst3/hosting/ParameterChanges.h>

#include <gtest/gtest.h>

using namespace framework;
using fwtest::RecordingPlugin;

namespace
{

// Set by the registration's create function. It does not own the plug-in and dangles once the
// owner destroys it.
RecordingPlugin* gLastCreated = nullptr;

const PluginRegistration& testRegistration()
{
    // Built once, on first use. It is the shared recording registration with create replaced, so
    // that the tests can reach the object behind the wrapper.
    static const PluginRegistration registration = []
    {
        PluginRegistration r = fwtest::recordingRegistration();
        r.create = []
        {
            auto object = std::make_unique<RecordingPlugin>();
            gLastCreated = object.get();
            return object;
        };
        return r;
    }();
    return registration;
}

const ClapFactory& testFactory()
{
    // The entry's callbacks are plain function pointers without a context argument, so the factory
    // must be reachable through a static.
    static const ClapFactory factory(testRegistration());
    return factory;
}

const clap_plugin_entry_t testEntry = {CLAP_VERSION_INIT, [](const char*) { return true; }, [] {},
                                       [](const char* factoryId) -> const void*
                                       { return testFactory().get(factoryId); }};

vst3::ParamID vst3IdOf(const char* id)
{
    return ParamMap::hostIdFor(id);
}

vst3::ParamID controllerParamId(uint8_t cc)
{
    // For example, controller 64 has the id kReservedIdBase + 64.
    return ParamMap::kReservedIdBase + cc;
}

std::string textOf(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Pitch and offset are not checked, so tests can build events that the plug-in must not receive.
vst3::Event noteEvent(bool on, vst3::int32 offset, vst3::int16 pitch, float velocity,
                      vst3::int16 channel = 0)
{
    vst3::Event e{};
    e.busIndex = 0;
    e.sampleOffset = offset;
    e.type = on ? vst3::Event::kNoteOnEvent : vst3::Event::kNoteOffEvent;
    // The two structs order their fields differently: velocity is fourth in noteOn but third in
    // noteOff. The -1 is the note id, meaning none.
    if (on)
        e.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
    else
        e.noteOff = {channel, pitch, velocity, -1, 0.0f};
    return e;
}

// Creates and initialises one component per test but leaves it inactive. Tests that process audio
// call start() first.
struct Vst3 : ::testing::Test
{
    vst3::Ptr<vst3::IPluginFactory> factory =
        vst3::Ptr<vst3::IPluginFactory>::adopt(clap_to_vst3::acquireFactory(testEntry));
    vst3::Ptr<vst3::IComponent> component;
    vst3::Ptr<vst3::IAudioProcessor> processor;
    vst3::Ptr<vst3::IEditController> controller;
    RecordingPlugin* plugin = nullptr;

    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    // Points into left and right, so it must be declared after them and they must not be resized.
    // Their 256 samples bound the block a test may render.
    float* channels[2] = {left.data(), right.data()};
    vst3::AudioBusBuffers output{};
    vst3::Ptr<vst3::hosting::EventList> events =
        vst3::Ptr<vst3::hosting::EventList>::adopt(new vst3::hosting::EventList(64));
    vst3::Ptr<vst3::hosting::ParameterChanges> changes =
        vst3::Ptr<vst3::hosting::ParameterChanges>::adopt(
            new vst3::hosting::ParameterChanges(16, 16));

    void SetUp() override
    {
        void* obj = nullptr;
        // Must equal vst3ClassId in recordingRegistration(), or createInstance finds no class.
        const vst3::Uid cid{{0x46, 0x57, 0x54, 0x65, 0x73, 0x74, 0x50, 0x6c, 0x75, 0x67, 0x69, 0x6e,
                             0x30, 0x30, 0x30, 0x31}};
        ASSERT_EQ(factory->createInstance(cid.bytes, vst3::IComponent::iid, &obj), vst3::kResultOk);
        // The call hands over a reference of its own, so it is adopted. The cast is valid because
        // IComponent's iid was requested.
        component = vst3::Ptr<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(obj));
        ASSERT_EQ(component->initialize(nullptr), vst3::kResultOk);
        plugin = gLastCreated; // the wrapper creates the plug-in as it is initialised
        // Processor and controller are further interfaces of the same component, not separate
        // objects.
        processor = vst3::queryPtr<vst3::IAudioProcessor>(component);
        controller = vst3::queryPtr<vst3::IEditController>(component);
        ASSERT_TRUE(processor);
        ASSERT_TRUE(controller);
        output.numChannels = 2;
        // Marks both channels as silent beforehand, so that a zero after processing proves the
        // wrapper cleared the flags.
        output.silenceFlags = 3;
        output.channelBuffers32 = channels;
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and component is then empty if
        // creation was what failed.
        if (component)
            component->terminate();
    }
    // Keeps the order VST3 requires: setup while inactive, then activation, then processing. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void start(double rate = 48000.0, vst3::int32 block = 256)
    {
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, block, rate};
        ASSERT_EQ(processor->setupProcessing(setup), vst3::kResultOk);
        ASSERT_EQ(component->setActive(1), vst3::kResultOk);
        ASSERT_EQ(processor->setProcessing(1), vst3::kResultOk);
    }
    // The value is normalised, not plain: 0.5 for noise_gain with its range of 0 to 30 means 15.
    void addPoint(vst3::ParamID id, vst3::int32 offset, double value)
    {
        vst3::int32 index = 0;
        vst3::IParamValueQueue* queue = changes->addParameterData(id, index);
        ASSERT_NE(queue, nullptr);
        ASSERT_EQ(queue->addPoint(offset, value, index), vst3::kResultOk);
    }
    vst3::tresult process(vst3::int32 frames)
    {
        // Zero-initialised, so the inputs, output lists and process context are null unless set
        // below.
        vst3::ProcessData data{};
        data.processMode = vst3::kRealtime;
        data.symbolicSampleSize = vst3::kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputParameterChanges = changes.get();
        data.inputEvents = events.get();
        const vst3::tresult r = processor->process(data);
        // Cleared even after an error, so that each call sees only what was added since the
        // previous one.
        events->clear();
        changes->clear();
        return r;
    }
    std::string save()
    {
        auto stream =
            vst3::Ptr<vst3::hosting::MemoryStream>::adopt(new vst3::hosting::MemoryStream());
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_EQ(component->getState(stream.get()), vst3::kResultOk);
        return textOf(stream->bytes());
    }
    vst3::tresult load(const std::string& text, std::size_t skip = 0)
    {
        auto stream = vst3::Ptr<vst3::hosting::MemoryStream>::adopt(
            new vst3::hosting::MemoryStream(std::vector<uint8_t>(text.begin(), text.end())));
        // Leaves the stream positioned after skip bytes; the state has to be read from there, not
        // from the beginning.
        stream->seek(vst3::int64(skip), vst3::IBStream::kIBSeekSet, nullptr);
        return component->setState(stream.get());
    }
};

} // namespace

TEST_F(Vst3, FactoryDescribesOneAudioModuleClass)
{
    vst3::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), vst3::kResultOk);
    EXPECT_STREQ(info.vendor, "Instruments");
    EXPECT_STREQ(info.email, "");
    ASSERT_EQ(factory->countClasses(), 1);
    auto factory2 = vst3::queryPtr<vst3::IPluginFactory2>(factory);
    ASSERT_TRUE(factory2);
    vst3::PClassInfo2 c{};
    ASSERT_EQ(factory2->getClassInfo2(0, &c), vst3::kResultOk);
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.name, "Framework Test");
    // The registration's two subcategories, joined with a bar.
    EXPECT_STREQ(c.subCategories, "Instrument|Synth");
    EXPECT_STREQ(c.vendor, "Instruments");
    EXPECT_STREQ(c.version, "0.9.0");
    // A class id is 16 raw bytes without a terminator, hence memcmp instead of a string
    // comparison.
    EXPECT_EQ(std::memcmp(c.cid, "FWTestPlugin0001", 16), 0);

    void* obj = nullptr;
    // Differs from the real id in the last character only. The output pointer must stay null on
    // failure.
    EXPECT_NE(factory->createInstance("FWTestPlugin0002", vst3::IComponent::iid, &obj),
              vst3::kResultOk);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3, ComponentIsItsOwnControllerWithStereoOutAndEventIn)
{
    vst3::TUID controllerId;
    // kResultFalse tells the host that there is no separate controller class, so it queries the
    // component for the controller interface.
    EXPECT_EQ(component->getControllerClassId(controllerId), vst3::kResultFalse);
    EXPECT_TRUE(vst3::queryPtr<vst3::IMidiMapping>(component));
    EXPECT_TRUE(vst3::queryPtr<vst3::IComponent>(controller));

    EXPECT_EQ(component->getBusCount(vst3::kAudio, vst3::kInput), 0);
    EXPECT_EQ(component->getBusCount(vst3::kAudio, vst3::kOutput), 1);
    EXPECT_EQ(component->getBusCount(vst3::kEvent, vst3::kInput), 1);
    EXPECT_EQ(component->getBusCount(vst3::kEvent, vst3::kOutput), 0);
    vst3::BusInfo bus{};
    ASSERT_EQ(component->getBusInfo(vst3::kAudio, vst3::kOutput, 0, bus), vst3::kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, vst3::kMain);
    ASSERT_EQ(component->getBusInfo(vst3::kEvent, vst3::kInput, 0, bus), vst3::kResultOk);
    EXPECT_EQ(vst3::fromString128(bus.name), "Note Input");
    EXPECT_NE(component->getBusInfo(vst3::kAudio, vst3::kInput, 0, bus), vst3::kResultOk);

    vst3::SpeakerArrangement stereo = vst3::arrangement::kStereo, mono = vst3::arrangement::kMono;
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &stereo, 1), vst3::kResultTrue);
    // Mono is declined with kResultFalse; the plug-in has one stereo output.
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &mono, 1), vst3::kResultFalse);
    EXPECT_EQ(processor->canProcessSampleSize(vst3::kSample32), vst3::kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(vst3::kSample64), vst3::kResultFalse);
    vst3::ProcessSetup setup64{vst3::kRealtime, vst3::kSample64, 256, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup64), vst3::kResultFalse);
}

TEST_F(Vst3, LifecycleAndProcessingSplitAtParameterPoints)
{
    // A block size other than the default shows that the host's value reaches initialize.
    start(48000.0, 200);
    ASSERT_EQ(plugin->initializeCalls.size(), 1u);
    EXPECT_EQ(plugin->initializeCalls[0].rate, 48000.0f);
    EXPECT_EQ(plugin->initializeCalls[0].block, 200u);

    vst3::Event on = noteEvent(true, 0, 60, 0.5f, 2), off = noteEvent(false, 30, 60, 0.0f);
    // Pitch 200 is above the MIDI maximum of 127, and bus 1 does not exist. Neither event may
    // appear in the recorded pieces.
    vst3::Event bad = noteEvent(true, 5, 200, 1.0f), otherBus = noteEvent(true, 5, 61, 1.0f);
    otherBus.busIndex = 1;
    events->addEvent(on);
    events->addEvent(off);
    events->addEvent(bad);
    events->addEvent(otherBus);
    // Changes of the plug-in's own parameters split the block. Points at 10 and 40 cut 64 frames
    // into pieces of 10, 30 and 24, and the two changes at 10 share one cut.
    addPoint(vst3IdOf("volume"), 10, 0.25);
    addPoint(vst3IdOf("volume"), 40, 0.5);
    addPoint(vst3IdOf("noise_gain"), 10, 0.5);
    // Controller points become events and do not split the block. The value 64/127 stands for
    // controller value 64.
    addPoint(controllerParamId(64), 20, 64.0 / 127.0);
    addPoint(controllerParamId(64), 50, 0.0);
    ASSERT_EQ(process(64), vst3::kResultOk);
    EXPECT_EQ(output.silenceFlags, 0u);
    EXPECT_EQ(plugin->resetCalls, 1); // processing started with the first call

    const auto& p = plugin->pieces;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].frames, 10u);
    EXPECT_EQ(p[1].frames, 30u);
    EXPECT_EQ(p[2].frames, 24u);
    EXPECT_FLOAT_EQ(p[0].volume, 0.8f);
    EXPECT_FLOAT_EQ(p[1].volume, 0.25f);
    EXPECT_FLOAT_EQ(p[1].noiseGain, 15.0f);
    EXPECT_FLOAT_EQ(p[2].volume, 0.5f);
    EXPECT_EQ(p[0].events, (std::vector<Event>{Event::noteOn(0, 2, 60, 0.5f)}));
    // Offsets count from the start of the piece: the controller at 20 and the note-off at 30 fall
    // in the piece starting at 10, giving 10 and 20. In the last piece, 50 - 40 gives 10.
    EXPECT_EQ(p[1].events, (std::vector<Event>{Event::controlChange(10, 0, 64, 64.0f / 127.0f),
                                               Event::noteOff(20, 0, 60)}));
    EXPECT_EQ(p[2].events, (std::vector<Event>{Event::controlChange(10, 0, 64, 0.0f)}));
    // The ramp runs on across pieces and the right channel adds 1000, so this fails if a piece is
    // written at the wrong place in the buffer.
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(right[i], float(i) + 1000.0f);

    // A flush call without audio applies changes; its events wait for the next block.
    addPoint(vst3IdOf("mlp"), 0, 1.0);
    // This event still has offset 30, beyond the 16-frame block that delivers it; a held event
    // arrives at frame 0.
    events->addEvent(off);
    ASSERT_EQ(process(0), vst3::kResultOk);
    EXPECT_TRUE(plugin->mlp.isOn());
    ASSERT_EQ(process(16), vst3::kResultOk);
    EXPECT_EQ(plugin->pieces.back().events, (std::vector<Event>{Event::noteOff(0, 0, 60)}));

    EXPECT_EQ(process(-1), vst3::kInvalidArgument);
    // Missing channel buffers with a nonzero frame count must be tolerated, not dereferenced.
    output.channelBuffers32 = nullptr;
    EXPECT_EQ(process(32), vst3::kResultOk);
    ASSERT_EQ(processor->setProcessing(0), vst3::kResultOk);
    ASSERT_EQ(component->setActive(0), vst3::kResultOk);
}

TEST_F(Vst3, ControllerDescribesAndConvertsParameters)
{
    ASSERT_EQ(controller->getParameterCount(), 6 + 128);
    vst3::ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(0, info), vst3::kResultOk);
    EXPECT_EQ(info.id, vst3IdOf("volume"));
    EXPECT_EQ(vst3::fromString128(info.title), "Volume");
    EXPECT_EQ(info.stepCount, 0);
    // The default is the float 0.8f, which as a double is about 0.800000012, so an exact
    // comparison with 0.8 would fail.
    EXPECT_NEAR(info.defaultNormalizedValue, 0.8, 1e-7);
    EXPECT_EQ(info.flags, vst3::ParameterInfo::kCanAutomate);
    // Index 3 is mlp. A step count of 1 means two states, and 0 above means continuous.
    ASSERT_EQ(controller->getParameterInfo(3, info), vst3::kResultOk);
    EXPECT_EQ(info.stepCount, 1);
    ASSERT_EQ(controller->getParameterInfo(6 + 64, info), vst3::kResultOk);
    EXPECT_EQ(info.id, controllerParamId(64));
    EXPECT_TRUE(info.flags & vst3::ParameterInfo::kIsHidden);
    EXPECT_NE(controller->getParameterInfo(6 + 128, info), vst3::kResultOk);
    EXPECT_NE(controller->getParameterInfo(-1, info), vst3::kResultOk);

    vst3::String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(vst3IdOf("volume"), 0.8, text), vst3::kResultOk);
    EXPECT_EQ(vst3::fromString128(text), "80 %");
    // 1/30 of the range 0 to 30 is 1.0. This unit has no leading space, unlike the percent unit.
    ASSERT_EQ(controller->getParamStringByValue(vst3IdOf("noise_gain"), 1.0 / 30.0, text),
              vst3::kResultOk);
    EXPECT_EQ(vst3::fromString128(text), "1.0\xC3\x97");
    ASSERT_EQ(controller->getParamStringByValue(vst3IdOf("mlp"), 1.0, text), vst3::kResultOk);
    EXPECT_EQ(vst3::fromString128(text), "On");
    EXPECT_NE(controller->getParamStringByValue(12345, 0.5, text), vst3::kResultOk);

    vst3::ParamValue normalized = -1;
    vst3::toString128("50 %", text);
    ASSERT_EQ(controller->getParamValueByString(vst3IdOf("volume"), text, normalized),
              vst3::kResultOk);
    EXPECT_DOUBLE_EQ(normalized, 0.5);
    // The text parses to 3.0, which is limited to the maximum of 1.0 instead of being refused.
    vst3::toString128("300 %", text);
    ASSERT_EQ(controller->getParamValueByString(vst3IdOf("volume"), text, normalized),
              vst3::kResultOk);
    EXPECT_DOUBLE_EQ(normalized, 1.0);
    // No number can be parsed, so the conversion reports kResultFalse.
    vst3::toString128("loud", text);
    EXPECT_EQ(controller->getParamValueByString(vst3IdOf("volume"), text, normalized),
              vst3::kResultFalse);

    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(vst3IdOf("noise_gain"), 0.5), 15.0);
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(vst3IdOf("noise_gain"), 45.0), 1.0);
    // 0.1 of 30 is 3. The value reaches the plug-in without any process call, as the component is
    // still inactive.
    ASSERT_EQ(controller->setParamNormalized(vst3IdOf("noise_gain"), 0.1), vst3::kResultOk);
    EXPECT_FLOAT_EQ(plugin->noiseGain.value(), 3.0f);
    EXPECT_NEAR(controller->getParamNormalized(vst3IdOf("noise_gain")), 0.1, 1e-7);

    auto mapping = vst3::queryPtr<vst3::IMidiMapping>(controller);
    vst3::ParamID id = 0;
    // The arguments are bus, channel and controller. Channel 9 gets the same id that
    // controllerParamId gives without a channel.
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 9, vst3::kCtrlSustainOnOff, id),
              vst3::kResultTrue);
    EXPECT_EQ(id, controllerParamId(64));
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, vst3::kPitchBend, id), vst3::kResultFalse);
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 64, id), vst3::kResultFalse);
}

TEST_F(Vst3, StateIsTheJsonTextReadToTheEnd)
{
    EXPECT_EQ(save(), fwtest::kDefaultState);

    start();
    ASSERT_EQ(process(16), vst3::kResultOk);
    ASSERT_EQ(processor->setProcessing(0), vst3::kResultOk);
    // Six is the length of HEADER, so reading starts at the opening brace.
    ASSERT_EQ(load("HEADER{\"params\":{\"speaker\":{\"f32\":0.75},\"mlp\":{\"bool\":true}}}", 6),
              vst3::kResultOk);
    EXPECT_FLOAT_EQ(plugin->speaker.value(), 0.75f);
    EXPECT_TRUE(plugin->mlp.isOn());
    // One initialize from start() and one from the load. The resets are one from the first process
    // call and one from the load.
    EXPECT_EQ(plugin->initializeCalls.size(), 2u); // re-initialized, then reset
    EXPECT_EQ(plugin->resetCalls, 2);

    const std::string saved = save();
    // Moves speaker away from the saved 0.75, so that the load has something to restore.
    ASSERT_EQ(controller->setParamNormalized(vst3IdOf("speaker"), 0.0), vst3::kResultOk);
    ASSERT_EQ(load(saved), vst3::kResultOk);
    EXPECT_EQ(save(), saved);

    // An empty state, one lacking its last closing brace, and valid JSON behind eight binary
    // bytes. The last needs its explicit length, 8 + 13 = 21, because it begins with a NUL.
    for (const std::string& bad :
         {std::string(), std::string("{\"params\":{\"speaker\":{\"f32\":0.1}}"),
          std::string("\x00\x00\x00\x00\x00\x00\x00\x10{\"params\":{}}", 21)})
        EXPECT_EQ(load(bad), vst3::kResultFalse);
    EXPECT_EQ(component->setState(nullptr), vst3::kResultFalse);
    // The truncated text named 0.1, so an unchanged 0.75 shows that nothing was applied before the
    // error was found.
    EXPECT_FLOAT_EQ(plugin->speaker.value(), 0.75f);
    // One from start() and two from the accepted loads; refused states do not re-initialize the
    // plug-in.
    EXPECT_EQ(plugin->initializeCalls.size(), 3u);
}

TEST_F(Vst3, ProcessAllocatesNothing)
{
    start(48000.0, 256);
    // Recording appends to vectors, which would count as allocations.
    plugin->recordPieces = false;
    vst3::Event on = noteEvent(true, 3, 60, 1.0f);
    // Gives each of the two parameters 16 points, at 0 to 240 and at 1 to 241, all inside the
    // block.
    for (vst3::int32 t = 0; t < 256; t += 16)
    {
        addPoint(vst3IdOf("volume"), t, t / 256.0);
        addPoint(controllerParamId(64), t + 1, 1.0);
    }
    events->addEvent(on);
    // Bypasses the fixture's process(), which would clear the lists; here every call gets the same
    // full set of changes and events.
    vst3::ProcessData data{};
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = 256;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = changes.get();
    data.inputEvents = events.get();
    // The first call also starts processing, so it is left out of the count.
    processor->process(data);
    const std::size_t before = fwtest::allocationCount();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(processor->process(data), vst3::kResultOk);
    EXPECT_EQ(fwtest::allocationCount(), before);
}
