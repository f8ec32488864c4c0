// The wrapper over a recording CLAP plug-in: the class it lists, the host information the
// plug-in sees, buses, parameters and the controller layouts a plug-in may ask for, events
// converted sample-accurately (those of a call without audio kept for the next), the plug-in's
// edits reaching the host through the run loop, the offline mode, state (one too long for it
// refused without being taken in), and calls on the wrong thread reported. Every test fails
// when a call it makes as a host should is reported as misuse.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "RecordingClapPlugin.h"
#include "test_support/CapturedLog.h"

#include <clap-to-vst3/Wrapper.h>
#include <vst3/Vst3.h>
#include <vst3/helpers/Ptr.h>
#include <vst3/helpers/Strings.h>
#include <vst3/hosting/EventList.h>
#include <vst3/hosting/HostApplication.h>
#include <vst3/hosting/MemoryStream.h>
#include <vst3/hosting/ParameterChanges.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace vst3;
using clap_to_vst3::test::RecordedEvent;
using clap_to_vst3::test::recording;

// A host context with a run loop whose timers the test fires by hand.
class TestContext final : public Object<IHostApplication, IRunLoop>
{
  public:
    // The tests expect this name back from the plug-in's side as `recording().hostName`, which
    // shows that the wrapper read it from the context during `initialize`.
    tresult getName(String128 name) override
    {
        toString128("Test DAW", name);
        return kResultOk;
    }
    // Offers no host-made objects; `*obj` is nulled before the refusal so that a caller testing
    // the pointer instead of the result also sees the failure.
    tresult createInstance(TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult registerEventHandler(IEventHandler*, FileDescriptor) override { return kResultOk; }
    tresult unregisterEventHandler(IEventHandler*) override { return kResultOk; }
    tresult registerTimer(ITimerHandler* handler, TimerInterval ms) override
    {
        // The map keys are raw pointers, so this reference keeps the handler alive until
        // `unregisterTimer` gives it back.
        handler->addRef();
        timers[handler] = ms;
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        // `erase` returns the number of entries removed, so the reference is released just for a
        // handler that was registered; an unknown one is left alone and still answered with
        // `kResultOk`.
        if (timers.erase(handler))
            handler->release();
        return kResultOk;
    }
    void fireAll()
    {
        // Iterates over a copy because `onTimer` may register or unregister timers, which would
        // change `timers` under the loop. The stored intervals are ignored: one call fires each
        // handler once.
        auto copy = timers;
        for (auto& [h, ms] : copy)
            h->onTimer();
    }
    std::map<ITimerHandler*, TimerInterval> timers;
};

// The wrong-thread calls the wrapper has written to the log, as "call (rule)", taken from it.
std::vector<std::string> takeMisuses(instruments::test::CapturedLog& log)
{
    // A line "clap-to-vst3: IComponent::getState called against its thread rule (main thread)"
    // comes out as "IComponent::getState (main thread)": the prefix is cut and the middle shrinks
    // to one space.
    const std::string prefix = "clap-to-vst3: ", middle = " called against its thread rule ";
    std::vector<std::string> misuses;
    std::string all = log.take();
    // Handles newline-terminated lines; text after the last newline is not returned, though `take`
    // has already been called for the whole log.
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
    {
        std::string line = all.substr(at, end - at);
        // `rfind` with position 0 is a starts-with test, so lines written by anything but the
        // wrapper are skipped.
        if (line.rfind(prefix, 0) != 0)
            continue;
        line.erase(0, prefix.size());
        // A wrapper line without the middle part is kept as it stands. The summary "4 more calls
        // against their thread rule" comes through this way, and so would any other line with the
        // wrapper's prefix, which then fails the check in `TearDown`.
        if (const std::size_t m = line.find(middle); m != std::string::npos)
            line.replace(m, middle.size(), " ");
        misuses.push_back(line);
    }
    return misuses;
}

// Plays the host for one component. `SetUp` creates and initialises it, a test calls `activate` if
// it needs audio, queues input with `addNote` and `addPoint`, and hands it over with `process`.
// `TearDown` undoes all this in reverse and then checks for leftover timers and unexpected log
// lines. What the plug-in saw is read from `recording()`.
struct WrappedRecorder : ::testing::Test
{
    void SetUp() override
    {
        factory = Ptr<IPluginFactory>::adopt(
            clap_to_vst3::acquireFactory(clap_to_vst3::test::recordingEntry));
        ASSERT_TRUE(factory);
        PClassInfo info{};
        // The class id comes from the factory's own listing, as a host would find it, so nothing
        // here depends on how the id is made.
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, &obj), kResultOk);
        component = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
        context = Ptr<TestContext>::adopt(new TestContext);
        // Both interfaces of the context derive from `FUnknown`, so the cast picks the one through
        // which it is passed. The wrapper gets no other object from which to obtain the run loop.
        ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(context.get())), kResultOk);
        // Processor and controller are queried from the component itself: one object serves all
        // three roles, and initialising or terminating it through one interface covers the others.
        processor = queryPtr<IAudioProcessor>(component);
        controller = queryPtr<IEditController>(component);
        ASSERT_TRUE(processor && controller);
        handler = Ptr<hosting::ComponentHandler>::adopt(new hosting::ComponentHandler);
        controller->setComponentHandler(handler.get());
    }
    void TearDown() override
    {
        if (component)
        {
            // Tests that leave the component inactive skip this part. Where it runs, processing
            // stops before deactivation, the reverse of `activate`, and both come before
            // `terminate`.
            if (active)
            {
                processor->setProcessing(0);
                component->setActive(0);
            }
            controller->setComponentHandler(nullptr);
            component->terminate();
        }
        // Has to follow `terminate`, since the wrapper may hold its timers until then.
        EXPECT_TRUE(context->timers.empty()); // everything registered was given back
        // A test that provokes misuse on purpose must call `takeMisuses` itself before it ends, or
        // its lines are found here and fail it.
        EXPECT_EQ(takeMisuses(log), std::vector<std::string>{});
    }

    // A second component of the class, initialised; its plug-in offers `layout`.
    Ptr<IEditController> otherController(std::optional<clap_midi_controllers_as_vst3_t> layout)
    {
        // The offered layout is shared state outside the fixture, so it is set before the instance
        // is made and reset once `initialize` has returned. Without the reset, components made
        // later would be offered it too.
        clap_to_vst3::test::offeredMidiLayout() = layout;
        PClassInfo info{};
        factory->getClassInfo(0, &info);
        void* obj = nullptr;
        factory->createInstance(info.cid, IEditController::iid, &obj);
        auto other = Ptr<IEditController>::adopt(static_cast<IEditController*>(obj));
        // Initialised without a host context, so this component has no run loop to register timers
        // with. A failure gives a null pointer, which callers must test; on success the caller has
        // to see that `terminate` is called.
        const bool initialised = other && other->initialize(nullptr) == kResultOk;
        clap_to_vst3::test::offeredMidiLayout().reset();
        return initialised ? other : Ptr<IEditController>();
    }

    // The order is the one VST3 requires: setup while inactive, then activation, then processing.
    // `maxBlock` is the largest block a later `process` may pass; after `activate(64)`, 65 frames
    // are refused.
    void activate(int32 maxBlock = 256)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(1), kResultOk);
        ASSERT_EQ(processor->setProcessing(1), kResultOk);
        // Tells `TearDown` that there is processing to stop.
        active = true;
    }

    // One process call with the main bus and, when `withAux`, the aux bus.
    tresult process(int32 frames, bool withAux = true, ProcessContext* transport = nullptr)
    {
        const auto n = static_cast<std::size_t>(frames);
        // Fresh, zero-filled buffers for each call, so a non-zero last sample must have been
        // rendered in this call.
        std::vector<float> l(n), r(n), a(n);
        float* mainChannels[] = {l.data(), r.data()};
        float* auxChannels[] = {a.data()};
        AudioBusBuffers outs[2]{};
        outs[0].numChannels = 2;
        outs[0].channelBuffers32 = mainChannels;
        outs[1].numChannels = 1;
        outs[1].channelBuffers32 = auxChannels;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        // With one output the aux entry of `outs` is still filled in but lies beyond the count, so
        // the wrapper must act as if the host gave no buffers for that bus.
        data.numOutputs = withAux ? 2 : 1;
        data.outputs = outs;
        data.inputEvents = events.get();
        data.inputParameterChanges = changes.get();
        data.processContext = transport;
        const tresult result = processor->process(data);
        // Keeps the last sample of a block, which shows the gain after the final change in it. A
        // call with 0 frames has no samples and stores 0.
        lastMain = l.empty() ? 0.0f : l.back();
        lastAux = a.empty() ? 0.0f : a.back();
        // Both queues are emptied even when the call was refused. An event the plug-in sees in a
        // later call without being added again must therefore have been kept by the wrapper.
        events->clear();
        changes->clear();
        return result;
    }

    void addNote(bool on, int32 offset, int16 channel, int16 pitch, float velocity, int32 id)
    {
        Event e{};
        e.sampleOffset = offset;
        if (on)
        {
            e.type = Event::kNoteOnEvent;
            // The two event structs order their fields differently: the note id comes last here,
            // after tuning, velocity and length, while a note-off has it fourth with the tuning
            // last.
            e.noteOn = {channel, pitch, 0.0f, velocity, 0, id};
        }
        else
        {
            e.type = Event::kNoteOffEvent;
            e.noteOff = {channel, pitch, velocity, id, 0.0f};
        }
        events->addEvent(e);
    }

    // `value` is normalised, 0 to 1, whatever the parameter's plain range. `index` receives first
    // the queue's and then the point's index; neither is needed.
    void addPoint(ParamID id, int32 offset, double value)
    {
        int32 index = 0;
        changes->addParameterData(id, index)->addPoint(offset, value, index);
    }

    // Declared first and so destroyed last: lines written while the pointers below release their
    // objects still go to this capture.
    instruments::test::CapturedLog log; // the wrapper's lines, from before the component is made
    Ptr<IPluginFactory> factory;
    Ptr<IComponent> component;
    Ptr<IAudioProcessor> processor;
    Ptr<IEditController> controller;
    Ptr<TestContext> context;
    Ptr<hosting::ComponentHandler> handler;
    Ptr<hosting::EventList> events = Ptr<hosting::EventList>::adopt(new hosting::EventList(64));
    Ptr<hosting::ParameterChanges> changes =
        Ptr<hosting::ParameterChanges>::adopt(new hosting::ParameterChanges(8, 8));
    bool active = false;
    float lastMain = 0, lastAux = 0;
};

TEST_F(WrappedRecorder, ListsOneInstrumentClassAndTellsThePluginItRunsAsVst3)
{
    auto factory2 = queryPtr<IPluginFactory2>(factory);
    ASSERT_TRUE(factory2);
    // One class, not two: the controller is part of the component and is not listed separately.
    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo2 info{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info), kResultOk);
    EXPECT_EQ(fixedString(info.category), kVstAudioEffectClass);
    EXPECT_EQ(fixedString(info.name), "Recorder");
    EXPECT_EQ(fixedString(info.vendor), "Example Vendor");
    EXPECT_EQ(fixedString(info.version), "1.2.3");
    EXPECT_EQ(fixedString(info.subCategories), "Instrument|Synth");
    PFactoryInfo factoryInfo{};
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_EQ(fixedString(factoryInfo.url), "https://example.org");

    EXPECT_EQ(recording().wrapperFormat, "vst3");
    EXPECT_EQ(recording().hostName, "Test DAW");
    TUID none{};
    // Follows from the single class: with no separate controller class to name, the call must
    // fail, and a host then queries the component for `IEditController`, as `SetUp` does.
    EXPECT_NE(component->getControllerClassId(none), kResultOk);
}

TEST_F(WrappedRecorder, MapsPortsToBusesAndRefusesOtherArrangements)
{
    ASSERT_EQ(component->getBusCount(kAudio, kOutput), 2);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    ASSERT_EQ(component->getBusCount(kEvent, kInput), 1);
    BusInfo bus{};
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(fromString128(bus.name), "Main");
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(bus.flags & BusInfo::kDefaultActive, BusInfo::kDefaultActive);
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 1, bus), kResultOk);
    EXPECT_EQ(fromString128(bus.name), "Aux");
    EXPECT_EQ(bus.channelCount, 1);
    EXPECT_EQ(bus.busType, kAux);
    EXPECT_EQ(bus.flags & BusInfo::kDefaultActive, 0u);
    // Index 2 is the first past the two audio outputs, so it tests the upper bound exactly;
    // `activateBus` is held to the same bound below.
    EXPECT_EQ(component->getBusInfo(kAudio, kOutput, 2, bus), kInvalidArgument);
    ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(component->activateBus(kAudio, kOutput, 1, 1), kResultOk);
    EXPECT_EQ(component->activateBus(kAudio, kOutput, 2, 1), kInvalidArgument);

    // An arrangement is accepted as a whole or refused as a whole. `bad` differs from the ports in
    // the main bus alone, and the last call passes a matching first bus but a count of 1 where
    // there are 2. The refusal is `kResultFalse`, an answer to the question, not an argument
    // error.
    SpeakerArrangement good[] = {arrangement::kStereo, arrangement::kMono};
    SpeakerArrangement bad[] = {arrangement::kMono, arrangement::kMono};
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, good, 2), kResultTrue);
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, bad, 2), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, good, 1), kResultFalse);
}

TEST_F(WrappedRecorder, DescribesParametersWithUnitsStepsAndTextsBothWays)
{
    // Two CLAP parameters and, the note port taking MIDI, 16 x 130 hidden controller stand-ins.
    ASSERT_EQ(controller->getParameterCount(), 2 + 16 * 130);
    ParameterInfo gain{}, mode{}, stand{};
    ASSERT_EQ(controller->getParameterInfo(0, gain), kResultOk);
    ASSERT_EQ(controller->getParameterInfo(1, mode), kResultOk);
    ASSERT_EQ(controller->getParameterInfo(2, stand), kResultOk);
    EXPECT_EQ(gain.id, 7u);
    EXPECT_EQ(fromString128(gain.title), "Gain");
    EXPECT_EQ(gain.stepCount, 0);
    EXPECT_DOUBLE_EQ(gain.defaultNormalizedValue, 0.5);
    EXPECT_TRUE(gain.flags & ParameterInfo::kCanAutomate);
    // A step count of 3 means four values, 0 to 3.
    EXPECT_EQ(mode.stepCount, 3);
    EXPECT_TRUE(mode.flags & ParameterInfo::kIsList);
    EXPECT_TRUE(stand.flags & ParameterInfo::kIsHidden);

    auto units = queryPtr<IUnitInfo>(controller);
    ASSERT_TRUE(units);
    // The root unit counts as one; the other is made from the gain's module, and a parameter
    // without a module stays in the root.
    ASSERT_EQ(units->getUnitCount(), 2);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(1, unit), kResultOk);
    EXPECT_EQ(unit.id, gain.unitId);
    EXPECT_EQ(fromString128(unit.name), "Amp");
    EXPECT_EQ(mode.unitId, kRootUnitId);

    String128 text{};
    // The gain runs from 0 to 10, so normalised 0.25 is plain 2.5. In the other direction the text
    // "8" is plain 8 and comes back as 0.8.
    ASSERT_EQ(controller->getParamStringByValue(7, 0.25, text), kResultOk);
    EXPECT_EQ(fromString128(text), "2.5 dB");
    // 0.4 x 3 steps = 1.2, which rounds to 1; further down 0.7 x 3 = 2.1 gives 2.
    ASSERT_EQ(controller->getParamStringByValue(9, 0.4, text), kResultOk);
    EXPECT_EQ(fromString128(text), "mode 1"); // stepped values round to the nearest step
    toString128("8", text);
    ParamValue normalized = 0;
    ASSERT_EQ(controller->getParamValueByString(7, text, normalized), kResultOk);
    EXPECT_DOUBLE_EQ(normalized, 0.8);
    toString128("2", text); // the plug-in reads no text of its stepped parameter
    // The failed conversion must leave the output untouched, so `normalized` still holds the 0.8
    // of the call before.
    EXPECT_EQ(controller->getParamValueByString(9, text, normalized), kResultFalse);
    EXPECT_DOUBLE_EQ(normalized, 0.8);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(9, 0.7), 2.0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 0.5);
    EXPECT_EQ(controller->getParamStringByValue(12345, 0.5, text), kInvalidArgument);

    // Inactive, a host change reaches the plug-in at once.
    ASSERT_EQ(controller->setParamNormalized(7, 0.9), kResultOk);
    EXPECT_DOUBLE_EQ(recording().gain, 9.0);
}

TEST_F(WrappedRecorder, LaysOutTheControllerStandInsAsThePluginAsks)
{
    struct Case
    {
        const char* what;
        std::optional<clap_midi_controllers_as_vst3_t> layout;
        // A set has 128 parameters, or 130 when the layout's flag adds channel pressure and pitch
        // bend. One shared set without them gives 2 + 128 = 130 in all, and zero channels leaves
        // the plug-in's two.
        int32 count;                   // parameters, the plug-in's two included
        int16 channel;                 // asked for in the mapping ...
        CtrlNumber number;             // ... of this controller
        std::optional<ParamID> mapped; // the answer
        const char* title;             // of the mapped parameter
    };
    // Ids run on from the layout's first id, 130 per channel in the full sets: pressure on channel
    // 1 from 0x100 is 0x100 + 130 + 128. A shared set answers any channel with the same id, so
    // channel 9 gets 0x7FFFFF00 + 64. The last two layouts cannot be honoured: ids from 5 would
    // cover the plug-in's own 7 and 9, and three channels is neither a shared set nor one per
    // channel. Both fall back to the full default at 0x7F000000. Titles count channels from 1, the
    // mapping from 0.
    const Case cases[] = {
        {"none offered", std::nullopt, 2 + 16 * 130, 2, kPitchBend, 0x7F000000 + 2 * 130 + 129,
         "Pitch Bend (ch 3)"},
        {"one shared set", clap_midi_controllers_as_vst3_t{0x7FFFFF00, 1, false}, 2 + 128, 9, 64,
         0x7FFFFF40, "MIDI CC 64"},
        {"shared, no pitch bend", clap_midi_controllers_as_vst3_t{0x7FFFFF00, 1, false}, 2 + 128, 0,
         kPitchBend, std::nullopt, ""},
        {"a set per channel", clap_midi_controllers_as_vst3_t{0x100, 16, true}, 2 + 16 * 130, 1,
         kAfterTouch, 0x100 + 130 + 128, "Channel Pressure (ch 2)"},
        {"no controllers", clap_midi_controllers_as_vst3_t{0x100, 0, false}, 2, 0, 64, std::nullopt,
         ""},
        {"over a parameter's id", clap_midi_controllers_as_vst3_t{5, 1, false}, 2 + 16 * 130, 0, 1,
         0x7F000001, "MIDI CC 1 (ch 1)"},
        {"three channels", clap_midi_controllers_as_vst3_t{0x100, 3, false}, 2 + 16 * 130, 0, 1,
         0x7F000001, "MIDI CC 1 (ch 1)"},
    };
    for (const Case& c : cases)
    {
        auto other = otherController(c.layout);
        ASSERT_TRUE(other) << c.what;
        EXPECT_EQ(other->getParameterCount(), c.count) << c.what;
        ParamID id = 0;
        auto mapping = queryPtr<IMidiMapping>(other);
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, c.channel, c.number, id),
                  c.mapped ? kResultTrue : kResultFalse)
            << c.what;
        if (c.mapped)
        {
            EXPECT_EQ(id, *c.mapped) << c.what;
            ParameterInfo info{};
            // Stops with `info` at the mapped parameter. If none matches, `info` is left at
            // another one and the id comparison after the loop fails.
            for (int32 i = 0; i < other->getParameterCount(); ++i)
                if (other->getParameterInfo(i, info) == kResultOk && info.id == id)
                    break;
            EXPECT_EQ(info.id, id) << c.what;
            EXPECT_EQ(fromString128(info.title), c.title) << c.what;
            EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden);
        }
        // This component is not the fixture's, so `TearDown` does not terminate it.
        other->terminate();
    }
}

TEST_F(WrappedRecorder, ASharedControllerSetPlaysOnChannelZero)
{
    // The fixture's component is terminated here because the members are about to be pointed at
    // another one. `TearDown` then stops and terminates the replacement through those same
    // members.
    component->terminate();
    auto other = otherController(clap_midi_controllers_as_vst3_t{0x7FFFFF00, 1, false});
    ASSERT_TRUE(other);
    component = queryPtr<IComponent>(other);
    processor = queryPtr<IAudioProcessor>(other);
    controller = other;
    activate();
    // The controller is asked for on channel 5, yet the messages below carry status 0xB0, channel
    // 0: a parameter shared by all channels cannot tell which one was meant.
    ParamID sustain = 0;
    ASSERT_EQ(queryPtr<IMidiMapping>(controller)->getMidiControllerAssignment(0, 5, 64, sustain),
              kResultTrue);
    addPoint(sustain, 12, 1.0);
    // 0.4 x 127 = 50.8, which rounds to the 51 expected below.
    addPoint(sustain, 20, 0.4);
    ASSERT_EQ(process(32), kResultOk);
    ASSERT_EQ(recording().events.size(), 2u);
    EXPECT_EQ(recording().events[0].time, 12u);
    EXPECT_EQ(std::vector<int>(recording().events[0].midi, recording().events[0].midi + 3),
              (std::vector<int>{0xB0, 64, 127}));
    EXPECT_EQ(std::vector<int>(recording().events[1].midi, recording().events[1].midi + 3),
              (std::vector<int>{0xB0, 64, 51}));
}

TEST_F(WrappedRecorder, ConvertsNotesParameterChangesAndControllersInTimeOrder)
{
    activate();
    auto mapping = queryPtr<IMidiMapping>(controller);
    ASSERT_TRUE(mapping);
    ParamID modWheel = 0, bend = 0;
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 3, kCtrlModWheel, modWheel), kResultTrue);
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, kPitchBend, bend), kResultTrue);
    // There is one event bus, so bus index 1 has no mapping. The refusal must also leave
    // `modWheel` alone, as the id found for bus 0 is used further down.
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, kCtrlModWheel, modWheel), kResultFalse);

    // Events and parameter points reach the wrapper in separate lists, and here neither holds the
    // order of the whole block. Merging them by offset gives 0, 10, 20, 30, 40, 50, 64, 90: the
    // eight events counted below.
    addNote(true, 40, 2, 60, 0.5f, 42);
    addNote(false, 90, 2, 60, 0.25f, 42);
    Event expression{};
    expression.sampleOffset = 50;
    expression.type = Event::kNoteExpressionValueEvent;
    expression.noteExpressionValue = {kTuningTypeID, 42, 0.75};
    events->addEvent(expression);
    addPoint(7, 0, 0.2);
    addPoint(7, 64, 0.6);
    addPoint(9, 10, 1.0);
    // 64/127 is chosen so that scaling by 127 gives 64 again. The bend's 1.0 becomes the 14-bit
    // maximum 16383, sent as two 7-bit halves of 0x7F, low half first.
    addPoint(modWheel, 20, 64.0 / 127.0);
    addPoint(bend, 30, 1.0);
    ProcessContext transport{};
    transport.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    transport.tempo = 140;
    ASSERT_EQ(process(128, true, &transport), kResultOk);

    const auto& got = recording().events;
    ASSERT_EQ(got.size(), 8u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                               [](const RecordedEvent& a, const RecordedEvent& b)
                               { return a.time < b.time; }));
    // Finds an event by exact offset and type, or returns null, so each result is asserted before
    // it is dereferenced.
    auto at = [&](std::uint32_t time, std::uint16_t type) -> const RecordedEvent*
    {
        for (const auto& e : got)
            if (e.time == time && e.type == type)
                return &e;
        return nullptr;
    };
    const auto* gainStart = at(0, CLAP_EVENT_PARAM_VALUE);
    ASSERT_TRUE(gainStart);
    EXPECT_DOUBLE_EQ(gainStart->value, 2.0);
    const auto* gainLater = at(64, CLAP_EVENT_PARAM_VALUE);
    ASSERT_TRUE(gainLater);
    EXPECT_DOUBLE_EQ(gainLater->value, 6.0);
    const auto* modeChange = at(10, CLAP_EVENT_PARAM_VALUE);
    ASSERT_TRUE(modeChange);
    EXPECT_DOUBLE_EQ(modeChange->value, 3.0);
    const auto* cc = at(20, CLAP_EVENT_MIDI);
    ASSERT_TRUE(cc);
    // 0xB3 is a control change on channel 3, the channel the mapping was asked for; the channel
    // survives just through the parameter's id.
    EXPECT_EQ(std::vector<int>(cc->midi, cc->midi + 3), (std::vector<int>{0xB3, 1, 64}));
    const auto* pitch = at(30, CLAP_EVENT_MIDI);
    ASSERT_TRUE(pitch);
    EXPECT_EQ(std::vector<int>(pitch->midi, pitch->midi + 3), (std::vector<int>{0xE0, 0x7F, 0x7F}));
    const auto* on = at(40, CLAP_EVENT_NOTE_ON);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->noteId, 42);
    EXPECT_EQ(on->channel, 2);
    EXPECT_EQ(on->key, 60);
    EXPECT_DOUBLE_EQ(on->value, 0.5);
    // The expression names the note by id; the wrapper adds its channel and key.
    const auto* tuning = at(50, CLAP_EVENT_NOTE_EXPRESSION);
    ASSERT_TRUE(tuning);
    EXPECT_EQ(tuning->id, std::uint32_t(CLAP_NOTE_EXPRESSION_TUNING));
    EXPECT_EQ(tuning->noteId, 42);
    EXPECT_EQ(tuning->key, 60);
    EXPECT_EQ(tuning->channel, 2);
    // VST3 tuning is normalised with 0.5 as the centre and a span of 240 semitones, and CLAP wants
    // semitones: (0.75 - 0.5) x 240 = 60.
    EXPECT_DOUBLE_EQ(tuning->value, 60.0);
    ASSERT_TRUE(at(90, CLAP_EVENT_NOTE_OFF));

    EXPECT_TRUE(recording().transportFlags & CLAP_TRANSPORT_IS_PLAYING);
    EXPECT_TRUE(recording().transportFlags & CLAP_TRANSPORT_HAS_TEMPO);
    EXPECT_DOUBLE_EQ(recording().tempo, 140.0);
    // The plug-in rendered into the host's buffers: gain 6 after the last change.
    EXPECT_FLOAT_EQ(lastMain, 6.0f);
    // The aux bus carries a different value from the main bus, so swapped or shared buffers would
    // show.
    EXPECT_FLOAT_EQ(lastAux, 7.0f);
}

TEST_F(WrappedRecorder, RendersIntoItsOwnBuffersWhereTheHostGivesNoneAndRefusesOversizedBlocks)
{
    activate(64);
    ASSERT_EQ(process(64, false), kResultOk); // no aux bus buffers from the host
    // 5 is the default gain, 0.5 of the range 0 to 10, and shows that the missing aux buffers did
    // not disturb the main bus.
    EXPECT_FLOAT_EQ(lastMain, 5.0f);
    EXPECT_EQ(process(65), kInvalidArgument);
    // The single entry proves that the 65-frame call was turned away before reaching the plug-in.
    EXPECT_EQ(recording().frames, (std::vector<std::uint32_t>{64}));
}

TEST_F(WrappedRecorder, ProcessesEventsChangesAndEditsWithoutAllocating)
{
    activate(64);
    recording().events.reserve(64); // the recorder's own storage, so that only the wrapper counts
    recording().frames.reserve(8);
    auto mapping = queryPtr<IMidiMapping>(controller);
    ParamID modWheel = 0;
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, kCtrlModWheel, modWheel), kResultTrue);
    addNote(true, 3, 0, 100, 1.0f, 5); // answered with a gesture, queued for the main thread
    Event expression{};
    expression.sampleOffset = 9;
    expression.type = Event::kNoteExpressionValueEvent;
    expression.noteExpressionValue = {kPanTypeID, 5, 0.1};
    events->addEvent(expression);
    addPoint(7, 4, 0.3);
    addPoint(modWheel, 5, 0.5);
    // The fixture's `process` is not used here because it allocates its buffers itself. Everything
    // the calls need is built before the watch starts.
    std::vector<float> l(64), r(64), a(64);
    float* mainChannels[] = {l.data(), r.data()};
    float* auxChannels[] = {a.data()};
    AudioBusBuffers outs[2]{};
    outs[0].numChannels = 2;
    outs[0].channelBuffers32 = mainChannels;
    outs[1].numChannels = 1;
    outs[1].channelBuffers32 = auxChannels;
    ProcessContext transport{};
    // Time signature, bar and song position are filled in as well, so their conversion runs under
    // the watch: at 7.5 quarter notes in 3/4, the bar begun at 6 is the third.
    transport.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                      ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid;
    transport.tempo = 100;
    transport.timeSigNumerator = 3;
    transport.timeSigDenominator = 4;
    transport.projectTimeMusic = 7.5;
    transport.barPositionMusic = 6;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.numOutputs = 2;
    data.outputs = outs;
    data.inputEvents = events.get();
    data.inputParameterChanges = changes.get();
    data.processContext = &transport;

    std::size_t allocations = 0;
    {
        test_support::AllocationWatch watch;
        ASSERT_EQ(processor->process(data), kResultOk);
        // `data` still points at the same uncleared lists, so the flush passes the four events a
        // second time.
        data.numSamples = 0; // a parameter flush without audio
        ASSERT_EQ(processor->process(data), kResultOk);
        // Read before the watch ends and before the next expectations, whose own allocations must
        // not be counted.
        allocations = watch.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(recording().events.size(), 8u); // four events, seen by process and by the flush
}

TEST_F(WrappedRecorder, NotesOfACallWithoutAudioOpenTheNextCall)
{
    activate();
    addNote(true, 5, 0, 60, 1.0f, 3);
    addPoint(7, 0, 0.3);
    addNote(false, 7, 0, 60, 0.0f, 3);
    ASSERT_EQ(process(0), kResultOk); // the flush sees everything, and applies the change
    EXPECT_DOUBLE_EQ(recording().gain, 3.0);
    // Empties the record of the flush, so what follows shows what the wrapper itself carried over.
    recording().events.clear();
    addNote(true, 4, 0, 62, 1.0f, 4);
    ASSERT_EQ(process(16), kResultOk);
    const auto& got = recording().events;
    // The held note-on and note-off come first, their offsets 5 and 7 moved to 0 but their order
    // kept, and then the new note at 4. The gain change is not among them: the flush has applied
    // it already.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ(got[0].key, 60);
    EXPECT_EQ(got[0].time, 0u);
    EXPECT_EQ(got[1].type, CLAP_EVENT_NOTE_OFF);
    EXPECT_EQ(got[1].time, 0u);
    EXPECT_EQ(got[2].key, 62);
    EXPECT_EQ(got[2].time, 4u);
    recording().events.clear();
    ASSERT_EQ(process(16), kResultOk);
    EXPECT_TRUE(recording().events.empty()); // carried once only
}

TEST_F(WrappedRecorder, ReportsCallsOnTheWrongThreadAndServesThemAnyway)
{
    activate();
    auto saved = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    // Starts as a failure, as `second` below starts as a success, so the expected result can come
    // from nothing but the call.
    tresult answer = kResultFalse;
    // Each thread is joined at once, so these calls do not overlap anything; what breaks the rule
    // is the calling thread's identity alone.
    std::thread([&] { answer = component->getState(saved.get()); }).join();
    EXPECT_EQ(answer, kResultOk);
    std::thread([&] { controller->setParamNormalized(7, 0.1); }).join();
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    std::thread([&] { processor->setupProcessing(setup); }).join();
    std::thread([&] { controller->createView(kEditorViewType); }).join();
    // Inside process the audio thread asks for a main-thread call, and a second thread
    // processes while the first still does.
    tresult second = kResultOk;
    // Runs inside the plug-in's process call. The thread is the test's main one, but while it
    // processes it counts as the audio thread, hence the rule "main thread, outside process" in
    // the report. The join holds the first call open until the second has been answered.
    recording().duringProcess = [&]
    {
        controller->getParamNormalized(7);
        std::thread([&] { second = process(16); }).join();
    };
    ASSERT_EQ(process(32), kResultOk);
    EXPECT_EQ(second, kResultFalse); // refused: the audio storage is the first call's
    EXPECT_EQ(recording().frames, (std::vector<std::uint32_t>{32}));
    // Nothing is written on the wrong threads, the audio thread among them; the main thread's
    // next entry point writes it all, in order.
    EXPECT_EQ(log.text(), "");
    // A permitted call that adds no report of its own and serves as the entry point that writes
    // the queued ones.
    controller->getParamNormalized(7);
    EXPECT_EQ(takeMisuses(log),
              (std::vector<std::string>{"IComponent::getState (main thread)",
                                        "IEditController::setParamNormalized (main thread)",
                                        "IAudioProcessor::setupProcessing (main thread)",
                                        "IEditController::createView (main thread)",
                                        "IEditController::getParamNormalized (main thread, "
                                        "outside process)",
                                        "IAudioProcessor::process (one thread at a time)"}));
    // The same calls from the main thread are in order.
    ASSERT_EQ(component->getState(saved.get()), kResultOk);
    controller->getParamNormalized(7);
    ASSERT_EQ(process(16), kResultOk);
    EXPECT_EQ(takeMisuses(log), std::vector<std::string>{});
}

TEST_F(WrappedRecorder, ReportsBeyondTheQueuesRoomAreCountedAndTheRunLoopWritesThem)
{
    // The threads run one after another, so the outcome is exact: the first 16 reports fill the
    // queue and the other 20 - 16 = 4 are just counted.
    for (int i = 0; i < 20; ++i)
        std::thread([&] { controller->getParamNormalized(7); }).join();
    // No entry point has been called from the main thread since the reports were queued, so the
    // timer is what writes them.
    context->fireAll(); // the wrapper's run-loop timer, on the main thread
    std::vector<std::string> expected(16, "IEditController::getParamNormalized (main thread)");
    expected.push_back("4 more calls against their thread rule");
    EXPECT_EQ(takeMisuses(log), expected);
}

TEST_F(WrappedRecorder, EditsMadeInTheAudioThreadReachTheHostFromTheRunLoop)
{
    activate();
    addNote(true, 0, 0, 100, 1.0f, 1); // the plug-in answers with a gesture on parameter 7
    ASSERT_EQ(process(32), kResultOk);
    // Discards whatever the handler received so far. Had the gesture been delivered during
    // `process`, it would be lost here and the count of three would fail.
    handler->clear();
    context->fireAll();
    using Kind = hosting::ComponentHandler::Call::Kind;
    const auto& calls = handler->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
    EXPECT_EQ(calls[1].id, 7u);
    // Hosts are given normalised values, so the edit arrives on the 0 to 1 scale and not as the
    // plug-in's plain gain.
    EXPECT_DOUBLE_EQ(calls[1].value, 0.25);
    EXPECT_EQ(calls[2].kind, Kind::EndEdit);
    // The plug-in's own timer runs from the same loop.
    EXPECT_TRUE(recording().timerRegistered);
    EXPECT_GT(recording().timerCalls, 0);
}

TEST_F(WrappedRecorder, SavesAndLoadsThePluginStateAndRefusesWhatItCannotRead)
{
    recording().gain = 3.5;
    auto saved = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    ASSERT_EQ(component->getState(saved.get()), kResultOk);
    const std::string text(saved->bytes().begin(), saved->bytes().end());
    EXPECT_EQ(text, "gain=3.5"); // the CLAP state as it stands, nothing added

    // Moves the gain away from the saved value, so that loading has something to restore; the
    // rewind is needed because writing left the stream at its end.
    recording().gain = 1.0;
    saved->rewind();
    ASSERT_EQ(component->setState(saved.get()), kResultOk);
    EXPECT_DOUBLE_EQ(recording().gain, 3.5);

    for (const std::string bad : {"", "nonsense"})
    {
        auto stream = Ptr<hosting::MemoryStream>::adopt(
            new hosting::MemoryStream(std::vector<uint8_t>(bad.begin(), bad.end())));
        EXPECT_EQ(component->setState(stream.get()), kResultFalse) << bad;
        // A refused state must change nothing: the gain is still the 3.5 of the last successful
        // load.
        EXPECT_DOUBLE_EQ(recording().gain, 3.5);
    }
    EXPECT_EQ(component->setState(nullptr), kResultFalse);
}

TEST_F(WrappedRecorder, TellsThePluginWhenTheHostBouncesOffline)
{
    struct Case
    {
        int32 mode;
        clap_plugin_render_mode expected;
    };
    // CLAP knows two render modes, so prefetch has to go to one of them and counts as realtime.
    // Offline comes first, which makes the return to realtime a visible change.
    const Case cases[] = {{kOffline, CLAP_RENDER_OFFLINE},
                          {kRealtime, CLAP_RENDER_REALTIME},
                          {kPrefetch, CLAP_RENDER_REALTIME}};
    for (const auto& c : cases)
    {
        ProcessSetup setup{c.mode, kSample32, 256, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_FALSE(recording().renderModes.empty());
        EXPECT_EQ(recording().renderModes.back(), c.expected) << "process mode " << c.mode;
    }
    // One notification per setup, even for the third, where the mode sent is the same as before.
    EXPECT_EQ(recording().renderModes.size(), 3u);
}

// A host stream of `length` bytes made up as they are read ("gain=2" and then spaces), which
// counts the bytes it hands out; `knowsLength` lets it answer tell and seek.
class GeneratedStream final : public Object<IBStream>
{
  public:
    GeneratedStream(std::uint64_t length, bool knowsLength, std::uint64_t start = 0)
        : length(length), knowsLength(knowsLength), position(start)
    {
    }
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // The minimum is taken in 64 bits and narrowed afterwards; it cannot exceed `numBytes`, so
        // it fits `int32`.
        const auto n = int32(std::min<std::uint64_t>(std::uint64_t(numBytes), length - position));
        auto* out = static_cast<char*>(buffer);
        for (int32 i = 0; i < n; ++i, ++position)
            out[i] = position < text.size() ? text[position] : ' ';
        handedOut += std::uint64_t(n);
        if (numBytesRead)
            *numBytesRead = n;
        // The end of the stream is reported as success with 0 bytes read, so a reader has to stop
        // on the count and not on the result.
        return kResultOk;
    }
    tresult write(void*, int32, int32*) override { return kNotImplemented; }
    tresult seek(int64 pos, int32 mode, int64* result) override
    {
        // Together with the same refusal in `tell`, this leaves a reader no way to learn the
        // length except by reading to the end.
        if (!knowsLength)
            return kNotImplemented;
        // Offsets count from the end, the current position or, for any other mode, the start.
        // Seeking 0 from the end therefore returns the length.
        const int64 base = mode == kIBSeekEnd   ? int64(length)
                           : mode == kIBSeekCur ? int64(position)
                                                : 0;
        if (base + pos < 0)
            return kInvalidArgument;
        position = std::uint64_t(base + pos);
        if (result)
            *result = int64(position);
        return kResultOk;
    }
    tresult tell(int64* pos) override
    {
        if (!knowsLength)
            return kNotImplemented;
        *pos = int64(position);
        return kResultOk;
    }

    const std::string text = "gain=2";
    const std::uint64_t length;
    const bool knowsLength;
    std::uint64_t position;
    std::uint64_t handedOut = 0;
};

TEST_F(WrappedRecorder, RefusesAStateOverTheBoundAsSoonAsItsLengthShows)
{
    // 1.5 GB, never held anywhere: a stream that knows its length is refused before a byte is
    // read, one that does not once a byte past the 128 MiB bound has come.
    constexpr std::uint64_t bound = std::uint64_t(1) << 27;
    // Differs from the 2 that the stream's text would set, so a state taken in despite the refusal
    // would show.
    recording().gain = 1.5;
    for (const bool knowsLength : {true, false})
    {
        auto stream = Ptr<GeneratedStream>::adopt(new GeneratedStream(1'500'000'000, knowsLength));
        EXPECT_EQ(component->setState(stream.get()), kResultFalse);
        // `bound` is 2^27 = 134,217,728 bytes. The exact count of one more means the reader may
        // not ask for a whole further chunk once it has reached the bound.
        EXPECT_EQ(stream->handedOut, knowsLength ? 0 : bound + 1);
        auto again = Ptr<GeneratedStream>::adopt(new GeneratedStream(1'500'000'000, knowsLength));
        // A host also passes the component's state to the controller, and that way in is held to
        // the same bound.
        EXPECT_EQ(controller->setComponentState(again.get()), kResultFalse);
        EXPECT_EQ(again->handedOut, knowsLength ? 0 : bound + 1);
        EXPECT_DOUBLE_EQ(recording().gain, 1.5);
    }

    // What fits is read from where the stream stands to its end, the length it told held to.
    for (const bool knowsLength : {true, false})
    {
        // Six bytes are exactly the text "gain=2" with no spaces after it, and both kinds of
        // stream must hand out each byte once.
        auto fits = Ptr<GeneratedStream>::adopt(new GeneratedStream(6, knowsLength));
        ASSERT_EQ(component->setState(fits.get()), kResultOk);
        EXPECT_EQ(fits->handedOut, 6u);
        EXPECT_DOUBLE_EQ(recording().gain, 2.0);
        // Put back so that the second round has to load the 2 itself.
        recording().gain = 1.5;
    }
}
} // namespace
