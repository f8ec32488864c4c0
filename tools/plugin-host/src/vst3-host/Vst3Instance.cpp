/*
 * Drives one VST3 plug-in instance through its life: creation from the library's factory, pairing
 * with an edit controller, listing of ports and parameters, rendering of blocks, and saving and
 * loading of state. Rendering needs activate first, which agrees bus layouts with the plug-in and
 * sizes the buffers that process then reuses from block to block. Events for a block pass through
 * fillInputs into the lists handed to the plug-in, and the events that come back are checked
 * before the play position moves on. Failures surface as HostError, and the flags for initialized,
 * active and processing let teardown undo just the steps that were reached.
 */
#include "vst3-host/Vst3Instance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vst3/UnitInfo.h"
#include "vst3/helpers/Strings.h"
#include "vst3/hosting/MemoryStream.h"

namespace plugin_host::vst3host
{
using namespace vst3;

namespace
{
// Feeds both the beat position and the tempo field of the process context, so the two agree.
constexpr double kTempo = 120.0;
// Bounds on what a plug-in may report before we stop believing it.
constexpr int32 kMaxBuses = 1024;
// Matches the 64-bit silence mask built in process, which holds one bit per channel.
constexpr int32 kMaxChannels = 64;
// 1,048,576 entries; also caps the unit scan in unitName, where a larger count cuts the scan short
// instead of throwing.
constexpr int32 kMaxParams = 1 << 20;

// Builds the common error text, for example "IComponent::initialize returned " followed by the
// result's name.
std::string call(const char* what, tresult r)
{
    return std::string(what) + " returned " + resultText(r);
}

// Gives a starting layout for a bus from its channel count alone. Counts above two set that many
// low speaker bits: 6 channels give (1 << 6) - 1 = 63, six bits. A count of zero or less gives the
// empty arrangement.
SpeakerArrangement arrangementFor(int32 channels)
{
    if (channels == 1)
        return arrangement::kMono;
    if (channels == 2)
        return arrangement::kStereo;
    return channels <= 0 ? arrangement::kEmpty : (SpeakerArrangement(1) << channels) - 1;
}
} // namespace

// Creates the component, initializes it, finds its audio processor and then sets up the
// controller, in that order. The instance shares ownership of the library because the factory and
// host application used here come from it. A throw from any of these steps leaves no half-built
// instance behind.
Vst3Instance::Vst3Instance(std::shared_ptr<Vst3Library> library, const Uid& cid)
    : library_(std::move(library)), classId_(uidToString(cid.bytes)),
      handler_(Ptr<hosting::ComponentHandler>::adopt(new hosting::ComponentHandler)),
      inputEvents_(Ptr<hosting::EventList>::adopt(new hosting::EventList(256))),
      outputEvents_(Ptr<hosting::EventList>::adopt(new hosting::EventList(1024))),
      inputChanges_(Ptr<hosting::ParameterChanges>::adopt(new hosting::ParameterChanges(16, 16))),
      outputChanges_(Ptr<hosting::ParameterChanges>::adopt(new hosting::ParameterChanges(256, 64)))
{
    // A constructor that throws never gets its destructor run, so the cleanup has to be called by
    // hand before the exception goes on.
    try
    {
        void* obj = nullptr;
        const tresult r = library_->factory()->createInstance(cid.bytes, IComponent::iid, &obj);
        // A success code with a null object counts as a failure too, and gets its own wording in
        // the message.
        if (r != kResultOk || !obj)
            throw HostError("IPluginFactory::createInstance of class " + classId_ +
                            " as IComponent returned " +
                            (r == kResultOk ? std::string("no object") : resultText(r)));
        // createInstance hands back a pointer that already carries a reference, so it is adopted
        // rather than counted again.
        component_ = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
        IHostApplication* host = library_->host();
        if (const tresult ri = component_->initialize(host); ri != kResultOk)
            throw HostError(call("IComponent::initialize", ri));
        // Set only after initialize succeeded, because teardown calls terminate on the strength of
        // this flag. It comes before the processor query so that a component without
        // IAudioProcessor is still terminated.
        componentInitialized_ = true;
        processor_ = queryPtr<IAudioProcessor>(component_);
        if (!processor_)
            throw HostError("component of class " + classId_ +
                            " does not implement IAudioProcessor");
        createController();
    }
    catch (...)
    {
        teardown();
        throw;
    }
}

// Finds the controller in one of two forms: the component itself also implements it, or it is a
// class of its own that must be created, initialized and connected. Returning early leaves
// controller_ null, in which case params() is empty and control changes are dropped. Needs an
// initialized component_.
void Vst3Instance::createController()
{
    // When this query succeeds, component and controller are one object, so it is not initialized
    // a second time and separateController_ keeps teardown from terminating it twice.
    controller_ = queryPtr<IEditController>(component_);
    if (!controller_)
    {
        TUID controllerId = {};
        if (component_->getControllerClassId(controllerId) != kResultOk)
            return; // no controller at all: no parameters
        // A class id of sixteen zero bytes names no class, so it is treated like a refusal to give
        // one.
        if (std::all_of(controllerId, controllerId + 16, [](char c) { return c == 0; }))
            return;
        void* obj = nullptr;
        const tresult r =
            library_->factory()->createInstance(controllerId, IEditController::iid, &obj);
        if (r != kResultOk || !obj)
            throw HostError("IPluginFactory::createInstance of controller class " +
                            uidToString(controllerId) + " returned " +
                            (r == kResultOk ? std::string("no object") : resultText(r)));
        controller_ = Ptr<IEditController>::adopt(static_cast<IEditController*>(obj));
        separateController_ = true;
        if (const tresult ri = controller_->initialize(library_->host()); ri != kResultOk)
            throw HostError(call("IEditController::initialize", ri));
        controllerInitialized_ = true;

        componentPoint_ = queryPtr<IConnectionPoint>(component_);
        controllerPoint_ = queryPtr<IConnectionPoint>(controller_);
        // Connection is made in both directions or not at all. Dropping a lone point keeps the
        // rule teardown relies on: both pointers set means connect was called on both.
        if (componentPoint_ && controllerPoint_)
        {
            componentPoint_->connect(controllerPoint_.get());
            controllerPoint_->connect(componentPoint_.get());
        }
        else
        {
            componentPoint_.reset();
            controllerPoint_.reset();
        }
    }

    // Bring the controller in step with the component's initial state.
    auto stream = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    // A component that declines to give its state just skips this step, whereas a controller that
    // refuses the state it is given is an error.
    if (component_->getState(stream.get()) == kResultOk)
    {
        // getState leaves the stream positioned after the data it wrote; without the rewind the
        // controller would start reading at the end.
        stream->rewind();
        if (const tresult r = controller_->setComponentState(stream.get()); r != kResultOk)
            throw HostError(
                "IEditController::setComponentState refused the component's own state (" +
                resultText(r) + ")");
    }
    controller_->setComponentHandler(handler_.get());
    midiMapping_ = queryPtr<IMidiMapping>(controller_);
}

Vst3Instance::~Vst3Instance()
{
    teardown();
}

// Undoes setup in reverse: stop processing, deactivate, disconnect, terminate the controller, then
// terminate the component. Each step is guarded by a flag or pointer, so it works from a
// constructor that failed half way. The flags and pointers are cleared on the way, which makes a
// second call do nothing. It runs while library_ is still held, so the plug-in's objects are
// released before this instance gives up the library.
void Vst3Instance::teardown()
{
    if (processing_ && processor_)
        processor_->setProcessing(false);
    processing_ = false;
    if (active_ && component_)
        component_->setActive(false);
    active_ = false;
    if (componentPoint_ && controllerPoint_)
    {
        componentPoint_->disconnect(controllerPoint_.get());
        controllerPoint_->disconnect(componentPoint_.get());
    }
    // Interfaces queried from the component or controller are released before those objects are
    // terminated.
    componentPoint_.reset();
    controllerPoint_.reset();
    midiMapping_.reset();
    if (controller_)
    {
        // The handler is detached first, so the controller no longer holds it when it is
        // terminated and released.
        controller_->setComponentHandler(nullptr);
        // A controller that is part of the component is terminated through component_ below, and
        // one whose initialize failed must not be terminated.
        if (separateController_ && controllerInitialized_)
            controller_->terminate();
    }
    controller_.reset();
    processor_.reset();
    if (component_ && componentInitialized_)
        component_->terminate();
    componentInitialized_ = false;
    controllerInitialized_ = false;
    component_.reset();
}

// Reads the description of each bus of one type and direction. The position in the result equals
// the plug-in's bus index, which activate and process depend on. A bus that cannot be read throws
// instead of being skipped, since a gap would shift the later indices.
std::vector<BusInfo> Vst3Instance::busInfos(MediaType type, BusDirection dir)
{
    const int32 count = component_->getBusCount(type, dir);
    if (count < 0 || count > kMaxBuses)
        throw HostError("IComponent::getBusCount returned " + std::to_string(count));
    std::vector<BusInfo> infos;
    for (int32 i = 0; i < count; ++i)
    {
        BusInfo info{};
        if (const tresult r = component_->getBusInfo(type, dir, i, info); r != kResultOk)
            throw HostError(call(("IComponent::getBusInfo(" + std::to_string(i) + ")").c_str(), r));
        // Checked for audio only, because these counts later size buffers and shift masks; event
        // buses never reach that code.
        if (type == kAudio && (info.channelCount < 0 || info.channelCount > kMaxChannels))
            throw HostError("audio bus " + std::to_string(i) + " reports " +
                            std::to_string(info.channelCount) + " channels");
        infos.push_back(info);
    }
    return infos;
}

// The port number is the bus index, so the buffers given to process must follow the same order.
// Call it again after activate if channel counts matter, since the layout agreed there may differ
// from the earlier one.
std::vector<AudioPortInfo> Vst3Instance::audioOutputs()
{
    std::vector<AudioPortInfo> ports;
    const auto infos = busInfos(kAudio, kOutput);
    for (size_t i = 0; i < infos.size(); ++i)
        ports.push_back({static_cast<uint32_t>(i), printableText(fromString128(infos[i].name)),
                         static_cast<uint32_t>(infos[i].channelCount), infos[i].busType == kMain});
    return ports;
}

std::vector<NotePortInfo> Vst3Instance::noteInputs()
{
    std::vector<NotePortInfo> ports;
    const auto infos = busInfos(kEvent, kInput);
    for (size_t i = 0; i < infos.size(); ++i)
        ports.push_back({static_cast<uint32_t>(i), printableText(fromString128(infos[i].name))});
    return ports;
}

// Looks a unit's name up by scanning the plug-in's units for the id; the first match wins. The
// root unit, a controller without IUnitInfo and an unknown id all give an empty string. The scan
// is repeated for each parameter that params() lists.
std::string Vst3Instance::unitName(UnitID id)
{
    if (id == kRootUnitId)
        return "";
    auto units = queryPtr<IUnitInfo>(controller_);
    if (!units)
        return "";
    const int32 count = units->getUnitCount();
    for (int32 i = 0; i < count && i < kMaxParams; ++i)
    {
        UnitInfo info{};
        if (units->getUnitInfo(i, info) == kResultOk && info.id == id)
            return printableText(fromString128(info.name));
    }
    return "";
}

// Without a controller the list is empty, which is not an error. A parameter that cannot be read
// fails the whole call.
std::vector<ParamInfo> Vst3Instance::params()
{
    std::vector<ParamInfo> result;
    if (!controller_)
        return result;
    const int32 count = controller_->getParameterCount();
    if (count < 0 || count > kMaxParams)
        throw HostError("IEditController::getParameterCount returned " + std::to_string(count));
    for (int32 i = 0; i < count; ++i)
    {
        ParameterInfo info{};
        if (const tresult r = controller_->getParameterInfo(i, info); r != kResultOk)
            throw HostError(
                call(("IEditController::getParameterInfo(" + std::to_string(i) + ")").c_str(), r));
        ParamInfo p;
        p.id = info.id;
        p.name = printableText(fromString128(info.title));
        p.module = unitName(info.unitId);
        // VST3 hosts exchange parameter values in normalised form, so the range is 0 to 1 whatever
        // unit the plug-in displays. fillInputs enforces the same range.
        p.minValue = 0.0;
        p.maxValue = 1.0;
        p.defaultValue = info.defaultNormalizedValue;
        String128 text = {};
        if (controller_->getParamStringByValue(info.id, info.defaultNormalizedValue, text) ==
            kResultOk)
            p.defaultText = printableText(fromString128(text));
        // stepCount is the number of steps between values: 0 is continuous, 1 is an on/off switch
        // with two values.
        p.stepped = info.stepCount > 0;
        p.automatable = (info.flags & ParameterInfo::kCanAutomate) != 0;
        p.hidden = (info.flags & ParameterInfo::kIsHidden) != 0;
        result.push_back(std::move(p));
    }
    return result;
}

// Negotiates bus layouts, activates the buses, sets up processing, switches the plug-in on and
// allocates the block buffers. The VST3 call order matters: arrangements and setupProcessing
// belong to the inactive state, then comes setActive, then setProcessing. Each successful call
// restarts the play position at 0.
void Vst3Instance::activate(double sampleRate, uint32_t maxFrames)
{
    // Runs before the arguments are checked, so a call rejected for a bad sample rate or block
    // size still leaves the plug-in inactive.
    if (active_)
        deactivate();
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        throw HostError("sample rate must be positive");
    // The upper limit keeps the later casts of frame counts and offsets to int32 from overflowing.
    if (maxFrames == 0 || maxFrames > uint32_t(std::numeric_limits<int32>::max()))
        throw HostError("block size must be between 1 and 2^31-1 frames");

    // Stereo wherever the plug-in offers two channels; other buses keep their own layout.
    auto outInfos = busInfos(kAudio, kOutput);
    auto inInfos = busInfos(kAudio, kInput);
    std::vector<SpeakerArrangement> outs, ins;
    for (size_t i = 0; i < outInfos.size(); ++i)
    {
        // The guess from the channel count is what gets requested when the plug-in does not fill
        // in its own. A two-channel output asks for stereo without consulting the plug-in, whereas
        // inputs are always asked.
        SpeakerArrangement arr = arrangementFor(outInfos[i].channelCount);
        if (outInfos[i].channelCount != 2)
            processor_->getBusArrangement(kOutput, static_cast<int32>(i), arr);
        outs.push_back(arr);
    }
    for (size_t i = 0; i < inInfos.size(); ++i)
    {
        SpeakerArrangement arr = arrangementFor(inInfos[i].channelCount);
        processor_->getBusArrangement(kInput, static_cast<int32>(i), arr);
        ins.push_back(arr);
    }
    // A refusal leaves the plug-in's own arrangement, which the bus infos read below describe.
    processor_->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                   static_cast<int32>(outs.size()));
    // Read again because setBusArrangements may have changed channel counts; buffers sized from
    // the earlier lists could then be wrong.
    outInfos = busInfos(kAudio, kOutput);
    inInfos = busInfos(kAudio, kInput);
    const auto eventInfos = busInfos(kEvent, kInput);
    for (size_t i = 0; i < outInfos.size(); ++i)
        component_->activateBus(kAudio, kOutput, static_cast<int32>(i), 1);
    for (size_t i = 0; i < inInfos.size(); ++i)
        component_->activateBus(kAudio, kInput, static_cast<int32>(i), 1);
    for (size_t i = 0; i < eventInfos.size(); ++i)
        component_->activateBus(kEvent, kInput, static_cast<int32>(i), 1);

    if (auto requirements = queryPtr<IProcessContextRequirements>(processor_))
        requirements->getProcessContextRequirements(); // everything is offered anyway

    if (processor_->canProcessSampleSize(kSample32) != kResultTrue)
        throw HostError(
            "IAudioProcessor::canProcessSampleSize(kSample32) is refused: plug-in cannot process "
            "32-bit samples");
    ProcessSetup setup{offline_ ? kOffline : kRealtime, kSample32, static_cast<int32>(maxFrames),
                       sampleRate};
    if (const tresult r = processor_->setupProcessing(setup); r != kResultOk)
        throw HostError(call("IAudioProcessor::setupProcessing", r));
    if (const tresult r = component_->setActive(1); r != kResultOk)
        throw HostError(call("IComponent::setActive(true)", r));
    // Set before setProcessing is tried, so if that throws, the next activate or teardown still
    // knows to deactivate the component.
    active_ = true;
    // kNotImplemented is accepted because a plug-in may have nothing to do on this call.
    if (const tresult r = processor_->setProcessing(1); r != kResultOk && r != kNotImplemented)
        throw HostError(call("IAudioProcessor::setProcessing(true)", r));
    processing_ = true;

    sampleRate_ = sampleRate;
    maxFrames_ = maxFrames;
    position_ = 0;
    outputBuses_.assign(outInfos.size(), {});
    for (size_t i = 0; i < outInfos.size(); ++i)
    {
        outputBuses_[i].channels = outInfos[i].channelCount;
        // The pointers stay null until process copies in the caller's buffers; only the number of
        // slots is fixed here.
        outputBuses_[i].pointers.assign(static_cast<size_t>(outInfos[i].channelCount), nullptr);
    }
    inputBuses_.assign(inInfos.size(), {});
    for (size_t i = 0; i < inInfos.size(); ++i)
    {
        AudioBus& bus = inputBuses_[i];
        bus.channels = inInfos[i].channelCount;
        // The host has no audio to feed in, so each input channel gets a zeroed buffer of
        // maxFrames samples, enough for the largest block process accepts.
        bus.silence.assign(static_cast<size_t>(bus.channels), std::vector<float>(maxFrames, 0.0f));
        // Pointers are taken once the channel vectors have their final size. Resizing one later
        // would leave its pointer dangling, so process only overwrites the samples.
        for (auto& channel : bus.silence)
            bus.pointers.push_back(channel.data());
    }
    outputBuffers_.assign(outputBuses_.size(), AudioBusBuffers{});
    inputBuffers_.assign(inputBuses_.size(), AudioBusBuffers{});
}

// Stops processing before deactivating, the reverse of activate. Buffers are kept, but process
// refuses to run until the next activate. Calling it when nothing is active has no effect.
void Vst3Instance::deactivate()
{
    if (processing_)
        processor_->setProcessing(0);
    processing_ = false;
    if (active_)
        component_->setActive(0);
    active_ = false;
}

// Translates the caller's events into the note list and parameter changes for one block, keeping
// their order. It throws on an event it cannot accept; process calls it before the plug-in runs,
// so such a block is not rendered and the position stays put. Entries already added are cleared by
// the next call.
void Vst3Instance::fillInputs(const std::vector<InputEvent>& events, uint32_t frames)
{
    inputEvents_->clear();
    inputChanges_->clear();
    // Room for the worst case before anything is added, so the lists never refuse an entry.
    inputEvents_->reserve(events.size());
    inputChanges_->reserve(events.size(), events.size());

    auto addPoint = [&](ParamID id, uint32_t frame, double value)
    {
        // Both calls below write to index, first for the queue and then for the point; neither
        // value is needed afterwards.
        int32 index = 0;
        IParamValueQueue* queue = inputChanges_->addParameterData(id, index);
        if (!queue || queue->addPoint(static_cast<int32>(frame), value, index) != kResultOk)
            throw HostError("cannot queue a parameter change for id " + std::to_string(id));
    };

    for (const InputEvent& e : events)
    {
        // Offsets count from 0, so a block of 64 frames takes 0 to 63 and rejects 64. A block of 0
        // frames accepts no events.
        if (e.frame >= frames)
            throw HostError("event at frame " + std::to_string(e.frame) +
                            " is outside the block of " + std::to_string(frames) + " frames");
        switch (e.kind)
        {
        case InputEvent::Kind::NoteOn:
        case InputEvent::Kind::NoteOff:
        {
            Event ev{};
            ev.busIndex = 0;
            ev.sampleOffset = static_cast<int32>(e.frame);
            ev.flags = Event::kIsLive;
            if (e.kind == InputEvent::Kind::NoteOn)
            {
                ev.type = Event::kNoteOnEvent;
                // Filled by position, so order matters: channel, pitch, tuning, velocity, length,
                // note id. The note-off struct below differs, with the note id before the tuning.
                ev.noteOn = {e.channel, e.key, 0.0f, static_cast<float>(e.velocity), 0, e.noteId};
            }
            else
            {
                ev.type = Event::kNoteOffEvent;
                ev.noteOff = {e.channel, e.key, static_cast<float>(e.velocity), e.noteId, 0.0f};
            }
            if (inputEvents_->addEvent(ev) != kResultOk)
                throw HostError("cannot queue a note event");
            break;
        }
        case InputEvent::Kind::ParamValue:
            // The finite test is needed for NaN, which passes both range comparisons.
            if (!std::isfinite(e.value) || e.value < 0.0 || e.value > 1.0)
                throw HostError("value " + std::to_string(e.value) + " for parameter " +
                                std::to_string(e.paramId) + " is not a normalised value (0..1)");
            addPoint(e.paramId, e.frame, e.value);
            break;
        case InputEvent::Kind::ControlChange:
        {
            // A controller reaches a VST3 plug-in only as the parameter it is mapped to.
            ParamID id = 0;
            // Here e.key carries the controller number, not a note. Numbers out of range and
            // controllers the plug-in does not map are dropped silently, unlike a bad parameter
            // value, which throws. The value is scaled from 0..127, so 127 becomes 1.0 and 64
            // about 0.504.
            if (midiMapping_ && e.channel >= 0 && e.channel < 16 && e.key >= 0 && e.key < 128 &&
                midiMapping_->getMidiControllerAssignment(
                    0, e.channel, static_cast<CtrlNumber>(e.key), id) == kResultTrue)
                addPoint(id, e.frame, std::clamp(e.value / 127.0, 0.0, 1.0));
            break;
        }
        }
    }
}

// Renders one block into the caller's buffers. The port and channel counts must match the layout
// agreed in activate, and each buffer must hold at least the given number of frames. The output
// pointers are stored raw and replaced on each call.
void Vst3Instance::process(const std::vector<InputEvent>& events, uint32_t frames,
                           OutputBuffers& outputs)
{
    if (!processing_)
        throw HostError("process called before activate");
    if (frames > maxFrames_)
        throw HostError("block of " + std::to_string(frames) + " frames exceeds the maximum of " +
                        std::to_string(maxFrames_));
    if (outputs.ports.size() != outputBuses_.size())
        throw HostError("output buffers for " + std::to_string(outputs.ports.size()) +
                        " ports given, plug-in has " + std::to_string(outputBuses_.size()));
    // No output channel is reported as constant, so a caller has to read the samples themselves.
    outputs.constantMasks.assign(outputBuses_.size(), 0);
    for (size_t b = 0; b < outputBuses_.size(); ++b)
    {
        AudioBus& bus = outputBuses_[b];
        // The sizes must be equal, because the copy below writes into bus.pointers without growing
        // it.
        if (outputs.ports[b].size() != bus.pointers.size())
            throw HostError("output port " + std::to_string(b) + " has " +
                            std::to_string(bus.pointers.size()) + " channels, " +
                            std::to_string(outputs.ports[b].size()) + " buffers given");
        std::copy(outputs.ports[b].begin(), outputs.ports[b].end(), bus.pointers.begin());
        outputBuffers_[b].numChannels = bus.channels;
        outputBuffers_[b].silenceFlags = 0;
        outputBuffers_[b].channelBuffers32 = bus.pointers.data();
    }
    for (size_t b = 0; b < inputBuses_.size(); ++b)
    {
        AudioBus& bus = inputBuses_[b];
        for (auto& channel : bus.silence) // a plug-in may have written into its inputs
            std::fill(channel.begin(), channel.begin() + frames, 0.0f);
        inputBuffers_[b].numChannels = bus.channels;
        // Marks each input channel as silent with one bit: 2 channels give (1 << 2) - 1 = 3. A
        // 64-bit shift by 64 is undefined in C++, hence the separate case.
        inputBuffers_[b].silenceFlags =
            bus.channels >= 64 ? ~uint64(0) : (uint64(1) << bus.channels) - 1;
        inputBuffers_[b].channelBuffers32 = bus.pointers.data();
    }
    fillInputs(events, frames);
    outputEvents_->clear();
    outputChanges_->clear();

    // Converts samples to quarter notes: at 48000 Hz, position 120000 is 2.5 seconds, and at 120
    // beats per minute that is 5 beats.
    const double beats = double(position_) / sampleRate_ * kTempo / 60.0;
    context_ = {};
    context_.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                     ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid |
                     ProcessContext::kBarPositionValid | ProcessContext::kContTimeValid;
    context_.sampleRate = sampleRate_;
    context_.projectTimeSamples = position_;
    // Equal to the project time because the transport here never loops or jumps.
    context_.continousTimeSamples = position_;
    context_.projectTimeMusic = beats;
    // Start of the current 4/4 bar in quarter notes: for beat 5, floor(5 / 4) * 4 = 4.
    context_.barPositionMusic = std::floor(beats / 4.0) * 4.0;
    context_.tempo = kTempo;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;

    ProcessData data{};
    data.processMode = offline_ ? kOffline : kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = static_cast<int32>(frames);
    data.numInputs = static_cast<int32>(inputBuffers_.size());
    data.numOutputs = static_cast<int32>(outputBuffers_.size());
    // A plug-in without buses in a direction gets a null pointer along with the count of 0.
    data.inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
    data.outputs = outputBuffers_.empty() ? nullptr : outputBuffers_.data();
    data.inputParameterChanges = inputChanges_.get();
    data.outputParameterChanges = outputChanges_.get();
    data.inputEvents = inputEvents_.get();
    data.outputEvents = outputEvents_.get();
    data.processContext = &context_;

    if (const tresult r = processor_->process(data); r != kResultOk)
        throw HostError(call("IAudioProcessor::process", r));

    // Output events must lie inside the block and never go backwards. Offsets 0, 5, 5, 9 pass
    // because equal ones are allowed; 0, 5, 3 throws at the third event.
    int32 last = 0;
    const auto out = outputEvents_->events();
    for (size_t i = 0; i < out.size(); ++i)
    {
        const int32 offset = out[i].sampleOffset;
        if (offset < 0 || offset >= static_cast<int32>(frames) || offset < last)
            throw HostError("output event " + std::to_string(i) + " at offset " +
                            std::to_string(offset) + " is out of order or outside the block of " +
                            std::to_string(frames) + " frames");
        last = offset;
    }
    // Reached only when the block and its output events were accepted, so a block that throws does
    // not move the transport.
    position_ += frames;
}

// Saves the component's state only; loadState brings the controller in line from those same bytes.
std::vector<uint8_t> Vst3Instance::saveState()
{
    auto stream = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
    if (const tresult r = component_->getState(stream.get()); r != kResultOk)
        throw HostError("IComponent::getState refused to save the state (" + resultText(r) + ")");
    return stream->bytes();
}

// The component takes the state first and the controller follows. If the controller refuses, the
// call throws although the component has already changed.
void Vst3Instance::loadState(const std::vector<uint8_t>& bytes)
{
    auto stream = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(bytes));
    if (const tresult r = component_->setState(stream.get()); r != kResultOk)
        throw HostError("IComponent::setState refused the state (" + resultText(r) + ")");
    if (controller_)
    {
        // The component has read from the first stream and moved its position, so the controller
        // gets a fresh one that begins at the first byte.
        auto again = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(bytes));
        if (const tresult r = controller_->setComponentState(again.get()); r != kResultOk)
            throw HostError("IEditController::setComponentState refused the state (" +
                            resultText(r) + ")");
    }
}

} // namespace plugin_host::vst3host
