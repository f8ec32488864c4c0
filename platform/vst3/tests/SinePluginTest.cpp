// The sine test plug-in loaded in-process from its bundle and driven through every interface it
// offers, with the platform's host-side objects playing the host.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "vst3/Vst3.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/helpers/Strings.h"
#include "vst3/hosting/EventList.h"
#include "vst3/hosting/HostApplication.h"
#include "vst3/hosting/MemoryStream.h"
#include "vst3/hosting/ParameterChanges.h"

namespace
{
using namespace vst3;

// Block length in frames, used both for the buffers and as the maximum announced to the processor.
constexpr int32 kBlock = 256;
constexpr ParamID kGain = 0, kOctave = 1, kSustain = 2;

std::string bundleLibrary(const std::string& name)
{
    // For "sine-test" this gives sine-test.vst3/Contents/x86_64-linux/sine-test.so below the test
    // plug-in directory.
    return std::string(TEST_PLUGIN_DIR) + "/" + name + ".vst3/Contents/x86_64-linux/" + name +
           ".so";
}

// The module opened and entered, with its factory.
struct Module
{
    void* handle = nullptr;
    ModuleExitFunc exit = nullptr;
    // Its code lives in the loaded library, so it has to be released before the library is closed.
    Ptr<IPluginFactory> factory;

    // Leaves factory empty when loading or entry fails. A constructor cannot use the fatal test
    // assertions, so tests check handle and factory themselves.
    explicit Module(const std::string& name)
    {
        handle = dlopen(bundleLibrary(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        // The three entry points are looked up by name, and dlsym gives null for one that is not
        // exported.
        auto entry = reinterpret_cast<ModuleEntryFunc>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<ModuleExitFunc>(dlsym(handle, "ModuleExit"));
        auto get = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        // The module must be entered successfully before its factory is requested. The && order
        // guarantees this, and no function is called unless all three were found.
        if (entry && exit && get && entry(handle))
            factory = Ptr<IPluginFactory>::adopt(get());
    }
    ~Module()
    {
        // Release the factory, leave the module, then unload it. In another order, the release or
        // the exit call would run code that is already gone.
        factory.reset();
        if (exit)
            exit();
        if (handle)
            dlclose(handle);
    }

    // Needs a factory that is set. The new object's reference passes to the returned pointer; a
    // refused class or interface gives an empty one.
    template <class T> Ptr<T> create(const char* cid)
    {
        void* obj = nullptr;
        if (factory->createInstance(cid, T::iid, &obj) != kResultOk)
            return {};
        return Ptr<T>::adopt(static_cast<T*>(obj));
    }
};

// A processor and its controller, initialised, connected and active at 48 kHz.
struct Rig
{
    // Declared first so that it is destroyed last: members go in reverse order, and the plug-in
    // objects below must be released while their library is still loaded.
    Module module{"sine-test"};
    Ptr<hosting::HostApplication> host =
        Ptr<hosting::HostApplication>::adopt(new hosting::HostApplication("test"));
    Ptr<IComponent> component;
    Ptr<IAudioProcessor> processor;
    Ptr<IEditController> controller;
    // The event list and the change queues get their storage here, so filling them later stays
    // within it.
    Ptr<hosting::EventList> events = Ptr<hosting::EventList>::adopt(new hosting::EventList(64));
    Ptr<hosting::ParameterChanges> changes =
        Ptr<hosting::ParameterChanges>::adopt(new hosting::ParameterChanges(8, 8));
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    // Points into left and right, so it must be declared after them, and the two vectors must not
    // be resized.
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers output{};
    ProcessContext context{};

    // Creates the processor class, asks it for its controller's class id, and creates that as
    // well. Any failure returns early and leaves pointers empty for ready() to report. Activation
    // is a separate step, so tests can try calls that need an inactive processor.
    Rig()
    {
        PClassInfo info{};
        if (!module.factory || module.factory->getClassInfo(0, &info) != kResultOk)
            return;
        // The test plug-in lists its processor as class 0.
        component = module.create<IComponent>(info.cid);
        if (!component || component->initialize(host.get()) != kResultOk)
            return;
        // The processor is a second interface of the component object, not another instance.
        processor = queryPtr<IAudioProcessor>(component);
        TUID controllerId;
        if (component->getControllerClassId(controllerId) != kResultTrue)
            return;
        controller = module.create<IEditController>(controllerId);
        if (controller)
            controller->initialize(host.get());
    }
    // Takes things down in reverse: deactivate, terminate and drop the controller, drop the extra
    // processor interface, then terminate the component. The component's own reference goes later,
    // when the members are destroyed, before the module unloads.
    ~Rig()
    {
        if (component)
            component->setActive(0);
        if (controller)
            controller->terminate();
        controller.reset();
        processor.reset();
        if (component)
            component->terminate();
    }

    bool ready() const { return component && processor && controller; }

    // Arrangement and set-up come before setActive, because the processor refuses setupProcessing
    // while active. A failed assertion leaves just this function, and the calling test carries on.
    void activate()
    {
        SpeakerArrangement stereo = arrangement::kStereo;
        ASSERT_EQ(processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(1), kResultOk);
        ASSERT_EQ(processor->setProcessing(1), kResultOk);
    }

    void noteOn(int32 offset, int16 pitch, float velocity)
    {
        Event e{};
        e.sampleOffset = offset;
        e.type = Event::kNoteOnEvent;
        // Channel 0, with -1 for no note id, so the matching note-off is found by its pitch and
        // channel.
        e.noteOn = {0, pitch, 0.0f, velocity, 0, -1};
        events->addEvent(e);
    }
    void noteOff(int32 offset, int16 pitch)
    {
        Event e{};
        e.sampleOffset = offset;
        e.type = Event::kNoteOffEvent;
        e.noteOff = {0, pitch, 0.0f, -1, 0.0f};
        events->addEvent(e);
    }
    // Queues one point for the next block. The change list holds eight queues and addParameterData
    // gives null beyond that, so one block may use at most eight different parameters.
    void param(ParamID id, int32 offset, double value)
    {
        int32 index = 0;
        changes->addParameterData(id, index)->addPoint(offset, value, index);
    }

    // One block of `frames` with the queued events and changes, which are then cleared.
    tresult process(int32 frames = kBlock)
    {
        // Starts from an empty output description, so the silence flags checked afterwards come
        // from this block and not the previous one.
        output = {};
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        // Must not exceed kBlock, the size of both buffers. Zero is allowed and means a parameter
        // flush.
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputEvents = events.get();
        data.inputParameterChanges = changes.get();
        data.processContext = &context;
        const tresult r = processor->process(data);
        // Cleared whatever the result was, so a failed block does not pass its events on to the
        // next one.
        events->clear();
        changes->clear();
        return r;
    }

    // Largest absolute sample in the left channel from from up to, but not including, to. The
    // range must lie within the block.
    float peak(int32 from, int32 to) const
    {
        float p = 0.0f;
        for (int32 i = from; i < to; ++i)
            p = std::max(p, std::fabs(left[size_t(i)]));
        return p;
    }
};

// Reads the factory's descriptions through the basic and the extended interfaces, then checks how
// createInstance refuses unsuitable requests.
TEST(Vst3SinePlugin, FactoryDescribesTheProcessorAndControllerClasses)
{
    Module module("sine-test");
    // Prints the library path on failure, as a missing bundle is otherwise hard to tell from a bad
    // one.
    ASSERT_TRUE(module.factory) << bundleLibrary("sine-test");
    PFactoryInfo factoryInfo{};
    ASSERT_EQ(module.factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Instruments Test");
    EXPECT_EQ(factoryInfo.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(module.factory->countClasses(), 2);

    auto factory3 = queryPtr<IPluginFactory3>(module.factory);
    ASSERT_TRUE(factory3);
    // Class 0 is the processor and class 1 the controller, the order the Rig constructor depends
    // on.
    PClassInfo2 audio{}, controller{};
    ASSERT_EQ(factory3->getClassInfo2(0, &audio), kResultOk);
    ASSERT_EQ(factory3->getClassInfo2(1, &controller), kResultOk);
    EXPECT_STREQ(audio.category, kVstAudioEffectClass);
    EXPECT_STREQ(audio.name, "Sine Test");
    EXPECT_STREQ(audio.subCategories, "Instrument|Synth");
    EXPECT_STREQ(audio.vendor, "Instruments Test"); // the factory's vendor by default
    EXPECT_STREQ(audio.version, "0.9.0");
    EXPECT_EQ(audio.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(controller.category, kVstComponentControllerClass);
    PClassInfoW wide{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(utf16ToUtf8(wide.name, PClassInfoW::kNameSize), "Sine Test");
    // The class id is 16 raw bytes and may contain zeros, so it is compared with memcmp.
    EXPECT_EQ(std::memcmp(wide.cid, audio.cid, 16), 0);
    PClassInfo plain{};
    // With two classes, 2 is the first index out of range.
    EXPECT_EQ(module.factory->getClassInfo(2, &plain), kInvalidArgument);
    EXPECT_EQ(module.factory->getClassInfo(-1, &plain), kInvalidArgument);

    // A non-null dummy shows that the failed creation clears the result.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.factory->createInstance(audio.cid, IBStream::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    const Uid unknown = VST3_CLASS_UID(1, 2, 3, 4);
    // An unknown class gets the same answer as a known class without the wanted interface.
    EXPECT_EQ(module.factory->createInstance(unknown.bytes, IComponent::iid, &obj), kNoInterface);
    // The processor answers the processor's interfaces only; the controller is its own class.
    auto component = module.create<IComponent>(audio.cid);
    ASSERT_TRUE(component);
    EXPECT_TRUE(queryPtr<IAudioProcessor>(component));
    EXPECT_TRUE(queryPtr<IProcessContextRequirements>(component));
    EXPECT_FALSE(queryPtr<IEditController>(component));
}

// Checks the bus descriptions and that unsuitable arrangements and set-ups are refused, first
// while inactive and then once while active.
TEST(Vst3SinePlugin, ComponentDescribesBusesAndValidatesSetup)
{
    Rig rig;
    ASSERT_TRUE(rig.ready());
    EXPECT_EQ(rig.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(rig.component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(rig.component->getBusCount(kEvent, kInput), 1);
    BusInfo bus{};
    ASSERT_EQ(rig.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(fromString128(bus.name), "Stereo Out");
    ASSERT_EQ(rig.component->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(rig.component->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);
    // There is no audio input, so there is nothing to activate.
    EXPECT_EQ(rig.component->activateBus(kAudio, kInput, 0, 1), kInvalidArgument);

    SpeakerArrangement mono = arrangement::kMono;
    EXPECT_EQ(rig.processor->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    SpeakerArrangement arr = 0;
    // The refused mono request must leave the stereo arrangement in place.
    ASSERT_EQ(rig.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, arrangement::kStereo);
    EXPECT_EQ(rig.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(rig.processor->canProcessSampleSize(kSample32), kResultTrue);

    // In turn: 64-bit samples, an empty block, a zero rate and a NaN rate. NaN needs its own case
    // because it compares false with every number.
    for (ProcessSetup bad : {ProcessSetup{kRealtime, kSample64, 256, 48000.0},
                             ProcessSetup{kRealtime, kSample32, 0, 48000.0},
                             ProcessSetup{kRealtime, kSample32, 256, 0.0},
                             ProcessSetup{kRealtime, kSample32, 256, NAN}})
        EXPECT_EQ(rig.processor->setupProcessing(bad), kInvalidArgument);
    rig.activate();
    // Valid in itself, so the refusal can come only from the active state.
    ProcessSetup later{kRealtime, kSample32, 128, 44100.0};
    EXPECT_EQ(rig.processor->setupProcessing(later), kResultFalse); // not while active

    auto requirements = queryPtr<IProcessContextRequirements>(rig.component);
    ASSERT_TRUE(requirements);
    // Zero means that the plug-in asks for no field of the process context.
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
}

// Connects the two halves by hand, since Rig leaves them unconnected, then checks repeated,
// mismatched and null calls.
TEST(Vst3SinePlugin, ConnectionPointsPairOnceAndRefuseStrangers)
{
    Rig rig;
    ASSERT_TRUE(rig.ready());
    auto a = queryPtr<IConnectionPoint>(rig.component);
    auto b = queryPtr<IConnectionPoint>(rig.controller);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->connect(nullptr), kInvalidArgument);
    // Each side stores its own peer, so the connection is made once in each direction.
    EXPECT_EQ(a->connect(b.get()), kResultOk);
    EXPECT_EQ(b->connect(a.get()), kResultOk);
    // A point that already has a peer refuses another connect, even with the same peer.
    EXPECT_EQ(a->connect(b.get()), kResultFalse);
    // Only the connected peer can be disconnected; here a is given itself.
    EXPECT_EQ(a->disconnect(a.get()), kInvalidArgument);

    TUID cid, iid;
    std::memcpy(cid, IMessage::iid, 16);
    std::memcpy(iid, IMessage::iid, 16);
    void* obj = nullptr;
    ASSERT_EQ(rig.host->createInstance(cid, iid, &obj), kResultOk);
    auto message = Ptr<IMessage>::adopt(static_cast<IMessage*>(obj));
    message->setMessageID("Unknown");
    // A message id that the controller does not know is declined, while a null message is an
    // invalid argument.
    EXPECT_EQ(b->notify(message.get()), kResultFalse);
    EXPECT_EQ(b->notify(nullptr), kInvalidArgument);

    EXPECT_EQ(a->disconnect(b.get()), kResultOk);
    EXPECT_EQ(b->disconnect(a.get()), kResultOk);
    // The pair is already separated, so a second disconnect finds no such peer.
    EXPECT_EQ(a->disconnect(b.get()), kInvalidArgument);
}

// Runs consecutive blocks on one processor, so each part starts from the gain, pedal and notes
// left by the part before.
TEST(Vst3SinePlugin, NotesAndParameterChangesTakeEffectAtTheirOffsets)
{
    Rig rig;
    ASSERT_TRUE(rig.ready());
    rig.activate();

    ASSERT_EQ(rig.process(), kResultOk);
    // One bit per channel: 0x3 marks both as silent when no note is sounding.
    EXPECT_EQ(rig.output.silenceFlags, 0x3u);

    // Pitch 69 is the A at 440 Hz. The note starts at frame 100 and the gain drops to 0 at frame
    // 200, which splits the block into silence, tone and silence.
    rig.noteOn(100, 69, 1.0f);
    rig.param(kGain, 200, 0.0);
    {
        // Started after the note and the change were queued, so it covers just the process call
        // with the clearing of both lists.
        test_support::AllocationWatch watch;
        ASSERT_EQ(rig.process(), kResultOk);
        EXPECT_EQ(watch.count(), 0u) << "process allocated";
    }
    // Exactly zero: no sound may come before the note's own frame.
    EXPECT_EQ(rig.peak(0, 100), 0.0f);
    EXPECT_GT(rig.peak(100, 200), 0.45f); // velocity 1 at the default gain 0.5
    EXPECT_LE(rig.peak(100, 200), 0.5f);
    EXPECT_EQ(rig.peak(200, kBlock), 0.0f);
    // A block that sounds for just part of its length must not be flagged as silent.
    EXPECT_EQ(rig.output.silenceFlags, 0u);
    EXPECT_EQ(std::memcmp(rig.left.data(), rig.right.data(), sizeof(float) * kBlock), 0);

    // A parameter flush (no audio) still applies its changes.
    rig.param(kGain, 0, 1.0);
    // With zero frames no audio is written. The next block queues no change, so a louder tone
    // there proves that the gain was kept.
    ASSERT_EQ(rig.process(0), kResultOk);
    ASSERT_EQ(rig.process(), kResultOk);
    EXPECT_GT(rig.peak(0, kBlock), 0.9f);

    // With the pedal down a released note keeps sounding until the pedal comes up.
    rig.param(kSustain, 0, 1.0);
    rig.noteOff(10, 69);
    ASSERT_EQ(rig.process(), kResultOk);
    EXPECT_GT(rig.peak(kBlock - 120, kBlock), 0.9f); // a whole cycle at 440 Hz is 109 frames
    // The pedal comes up at frame 150, and the note released in the block before must end at
    // exactly that frame.
    rig.param(kSustain, 150, 0.0);
    ASSERT_EQ(rig.process(), kResultOk);
    EXPECT_GT(rig.peak(0, 150), 0.9f);
    EXPECT_EQ(rig.peak(150, kBlock), 0.0f);

    // A note-on with velocity 0 ends the note, and 64-bit processing is refused.
    rig.noteOn(0, 60, 0.8f);
    // The earlier note has ended by now, so the silence from frame 128 on depends on this event
    // alone.
    rig.noteOn(128, 60, 0.0f);
    ASSERT_EQ(rig.process(), kResultOk);
    EXPECT_EQ(rig.peak(128, kBlock), 0.0f);
    // No buffers are attached, so the processor has to refuse the sample size before it touches
    // any data.
    ProcessData wide{};
    wide.symbolicSampleSize = kSample64;
    wide.numSamples = 16;
    EXPECT_EQ(rig.processor->process(wide), kInvalidArgument);
}

// Saves a state, offers seven damaged versions to both halves, checks that nothing changed, then
// restores the good one into a second pair.
TEST(Vst3SinePlugin, StateRoundTripsAndBadRecordsAreRefusedWhole)
{
    Rig rig;
    ASSERT_TRUE(rig.ready());
    rig.activate();
    rig.param(kGain, 0, 0.25);
    rig.param(kOctave, 0, 1.0);
    // A flush is enough to apply both values before they are saved.
    ASSERT_EQ(rig.process(0), kResultOk);

    auto saved = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    ASSERT_EQ(rig.component->getState(saved.get()), kResultOk);
    const std::vector<uint8_t> bytes = saved->bytes();
    // The damaged copies below rely on this layout: the magic at 0, the version at 4 and the gain
    // as a double at 8 to 15.
    ASSERT_EQ(bytes.size(), 24u);

    // Returns a copy with one byte replaced. Byte 15 is the top byte of the little-endian gain:
    // 0.25 is 0x3FD0000000000000, and with 0x40 on top it becomes 16384.
    auto corrupt = [&](size_t at, uint8_t value)
    {
        std::vector<uint8_t> b = bytes;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> nan = bytes;
    const double notANumber = NAN;
    // Overwrites the whole gain with NaN, which a plain range comparison can let through.
    std::memcpy(nan.data() + 8, &notANumber, 8);
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), // truncated
        longer,                                               // another size
        corrupt(0, 'X'),                                      // magic
        corrupt(4, 2),                                        // version
        corrupt(15, 0x40),                                    // gain 2.0 and more: out of range
        nan,
    };
    for (const auto& b : bad)
    {
        auto in = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(b));
        // The record's size is printed on failure to help tell which case it was.
        EXPECT_EQ(rig.component->setState(in.get()), kResultFalse) << b.size();
        // The component's attempt has moved the read position. Without the rewind the controller
        // would see a cut-off record and refuse it for the wrong reason.
        in->rewind();
        EXPECT_EQ(rig.controller->setComponentState(in.get()), kResultFalse);
    }
    EXPECT_EQ(rig.component->setState(nullptr), kInvalidArgument);
    auto again = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    ASSERT_EQ(rig.component->getState(again.get()), kResultOk);
    // The refused records must have left both values as they were, since the new state matches
    // byte for byte.
    EXPECT_EQ(again->bytes(), bytes); // nothing half-applied

    // A fresh pair takes the state; the controller follows through setComponentState.
    Rig other;
    ASSERT_TRUE(other.ready());
    auto in = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(bytes));
    ASSERT_EQ(other.component->setState(in.get()), kResultOk);
    // Both halves read the same record from its beginning.
    in->rewind();
    ASSERT_EQ(other.controller->setComponentState(in.get()), kResultOk);
    EXPECT_EQ(other.controller->getParamNormalized(kGain), 0.25);
    // The octave was saved at normalised 1.0, the top of the range from -2 to 2.
    EXPECT_EQ(other.controller->normalizedParamToPlain(
                  kOctave, other.controller->getParamNormalized(kOctave)),
              2.0);
    auto copy = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    ASSERT_EQ(other.component->getState(copy.get()), kResultOk);
    // Saving the second processor gives an identical record, so no value was lost or rounded on
    // the way.
    EXPECT_EQ(copy->bytes(), bytes);
}

// Checks the controller's three parameters: their descriptions, conversion to text and back,
// setting values, and the MIDI mapping.
TEST(Vst3SinePlugin, ControllerDescribesConvertsAndMapsItsParameters)
{
    Rig rig;
    ASSERT_TRUE(rig.ready());
    ASSERT_EQ(rig.controller->getParameterCount(), 3);
    ParameterInfo info{};
    ASSERT_EQ(rig.controller->getParameterInfo(1, info), kResultOk);
    EXPECT_EQ(info.id, kOctave);
    EXPECT_EQ(fromString128(info.title), "Octave");
    // The five octaves from -2 to 2 are four steps apart, and 0 sits in the middle at 0.5.
    EXPECT_EQ(info.stepCount, 4);
    EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    ASSERT_EQ(rig.controller->getParameterInfo(2, info), kResultOk);
    EXPECT_TRUE(info.flags & ParameterInfo::kIsHidden);
    EXPECT_EQ(rig.controller->getParameterInfo(3, info), kInvalidArgument);

    struct Case
    {
        ParamID id;
        double normalized;
        const char* text;
    };
    const Case cases[] = {
        {kGain, 0.5, "0.50"}, {kGain, 1.0, "1.00"},   {kOctave, 0.0, "-2"},  {kOctave, 0.5, "0"},
        {kOctave, 1.0, "+2"}, {kSustain, 0.0, "Off"}, {kSustain, 1.0, "On"},
    };
    // Each value goes to text and back. The text the controller produced is the input for the
    // second half, so the two directions must agree with each other.
    for (const Case& c : cases)
    {
        String128 text;
        ASSERT_EQ(rig.controller->getParamStringByValue(c.id, c.normalized, text), kResultOk);
        EXPECT_EQ(fromString128(text), c.text);
        // -1 lies outside the normalised range, so a call that reported success without writing a
        // result would be noticed.
        ParamValue back = -1;
        ASSERT_EQ(rig.controller->getParamValueByString(c.id, text, back), kResultOk) << c.text;
        EXPECT_DOUBLE_EQ(back, c.normalized);
    }
    String128 text;
    EXPECT_EQ(rig.controller->getParamStringByValue(9, 0.5, text), kInvalidArgument);
    // In turn: nothing, a word, a number above the gain's maximum of 1, and a number with trailing
    // characters.
    for (const char* unreadable : {"", "loud", "1.5", "0.5x"})
    {
        toString128(unreadable, text);
        ParamValue v = 0;
        EXPECT_EQ(rig.controller->getParamValueByString(kGain, text, v), kResultFalse)
            << unreadable;
    }
    toString128("1.5", text);
    ParamValue v = 0;
    // 1.5 lies inside the octave range but is not a whole step, so it is refused and not rounded.
    EXPECT_EQ(rig.controller->getParamValueByString(kOctave, text, v), kResultFalse);
    EXPECT_EQ(rig.controller->setParamNormalized(kGain, NAN), kInvalidArgument);
    EXPECT_EQ(rig.controller->setParamNormalized(kGain, 0.75), kResultOk);
    EXPECT_EQ(rig.controller->getParamNormalized(kGain), 0.75);
    // The plug-in has no editor window and says so with null.
    EXPECT_EQ(rig.controller->createView(kEditorViewType), nullptr);

    auto mapping = queryPtr<IMidiMapping>(rig.controller);
    ASSERT_TRUE(mapping);
    // An id that no parameter has, so the check shows that the mapping wrote its answer.
    ParamID id = 99;
    // Asked on channel 3, which shows that the pedal is not limited to the first channel.
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 3, kCtrlSustainOnOff, id), kResultTrue);
    EXPECT_EQ(id, kSustain);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kCtrlModWheel, id), kResultFalse);
    // Bus 1 does not exist, so even the pedal has no mapping there.
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, kCtrlSustainOnOff, id), kResultFalse);
}

// Uses a variant whose module loads but supplies no factory, to check that Module copes with that.
TEST(Vst3SinePlugin, NullFactoryVariantReturnsNoFactory)
{
    Module module("sine-test-null-factory");
    // Confirms that the library did load, since a missing file would also leave the factory empty.
    ASSERT_NE(module.handle, nullptr);
    EXPECT_FALSE(module.factory);
}

} // namespace
