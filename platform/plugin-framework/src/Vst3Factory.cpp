/*
 * Presents a PluginInstance to a VST3 host as one object that is audio processor, component, edit
 * controller and MIDI mapping at once. The host stores the rate and block size through
 * setupProcessing, then setActive hands them to the instance, and process queues notes and
 * parameter points before rendering the block. VST3 delivers MIDI controllers as parameter
 * changes, so a reserved range of parameter ids stands for them and is turned back into control
 * changes on the audio thread. State travels as text through withStateText and saveComponentState.
 * Vst3Factory fills the class entry through which a host finds and creates the plug-in.
 */
#include "framework/Vst3Factory.h"

#include "framework/PluginInstance.h"
#include "framework/StateJson.h"

#include <vst3/AudioProcessor.h>
#include <vst3/Component.h>
#include <vst3/EditController.h>
#include <vst3/helpers/Object.h>
#include <vst3/helpers/StreamIO.h>
#include <vst3/helpers/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace framework
{

namespace
{

// One reserved parameter id for each MIDI controller number, 0 to 127. The parameter list, the
// MIDI mapping and the audio-thread decoding all rely on this same count.
constexpr uint32_t kControllerCount = 128;

// The inverse of vst3ControllerParamId: kReservedIdBase + 64 gives 64, while kReservedIdBase + 128
// gives nullopt. The range check comes first because the narrowing cast would otherwise wrap a
// foreign id into a valid-looking controller.
std::optional<uint8_t> controllerOf(vst3::ParamID id)
{
    if (id < ParamMap::kReservedIdBase || id >= ParamMap::kReservedIdBase + kControllerCount)
        return std::nullopt;
    return uint8_t(id - ParamMap::kReservedIdBase);
}

// A negative offset counts as the start of the block; cast directly, -1 would become a frame
// position of over four billion.
uint32_t frameOf(vst3::int32 offset)
{
    return offset > 0 ? uint32_t(offset) : 0;
}

// The finite test has to come before the clamp, because std::clamp hands a NaN straight back.
// Infinity also becomes 0 here, not 1.
float unitValue(double v)
{
    return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f;
}

// IComponent and IEditController both declare setState and getState with the same signature;
// these shims give the two pairs distinct names so one object can answer both differently.
struct ComponentInterface : vst3::IComponent
{
    // Marked final so that Vst3Plugin can override just the renamed pair; a plain setState there
    // would be one function answering for both interfaces.
    vst3::tresult setState(vst3::IBStream* stream) final { return loadComponentState(stream); }
    vst3::tresult getState(vst3::IBStream* stream) final { return saveComponentState(stream); }
    virtual vst3::tresult loadComponentState(vst3::IBStream* stream) = 0;
    virtual vst3::tresult saveComponentState(vst3::IBStream* stream) = 0;
};

struct ControllerInterface : vst3::IEditController
{
    vst3::tresult setState(vst3::IBStream* stream) final { return loadControllerState(stream); }
    vst3::tresult getState(vst3::IBStream* stream) final { return saveControllerState(stream); }
    virtual vst3::tresult loadControllerState(vst3::IBStream* stream) = 0;
    virtual vst3::tresult saveControllerState(vst3::IBStream* stream) = 0;
};

// Component and controller share one PluginInstance, so a value set through the controller methods
// is the value the processor uses, with no messages between two halves. The methods fall into two
// groups: process and the queue helpers run on the audio thread, and exceptions from state and
// text conversion are caught before they can reach the host.
class Vst3Plugin final : public vst3::Object<ComponentInterface, vst3::IAudioProcessor,
                                             ControllerInterface, vst3::IMidiMapping>
{
  public:
    explicit Vst3Plugin(const PluginRegistration& registration) : instance(registration) {}

    // --- IPluginBase ------------------------------------------------------------------------
    vst3::tresult initialize(vst3::FUnknown*) override { return vst3::kResultOk; }
    vst3::tresult terminate() override
    {
        // Drops the reference to the host's handler now, not at destruction. The member becomes
        // null, so the destructor does not release it a second time.
        setComponentHandler(nullptr);
        return vst3::kResultOk;
    }

    // --- IComponent -------------------------------------------------------------------------
    vst3::tresult getControllerClassId(vst3::TUID classId) override
    {
        // An all-zero id together with kResultFalse tells the host that there is no separate
        // controller class, leaving it to query this object for IEditController.
        if (classId != nullptr)
            std::fill(classId, classId + 16, 0);
        return vst3::kResultFalse;
    }
    vst3::tresult setIoMode(vst3::IoMode) override { return vst3::kResultOk; }

    // The single source for the bus layout: one audio output and one event input. getBusInfo and
    // activateBus both ask here, so a change to the layout starts in this method.
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override
    {
        if (type == vst3::kAudio)
            return dir == vst3::kOutput ? 1 : 0;
        if (type == vst3::kEvent)
            return dir == vst3::kInput ? 1 : 0;
        return 0;
    }

    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override
    {
        // Each existing direction has exactly one bus, so index 0 is the sole valid one, and a
        // count of 0 means the media type and direction do not go together.
        if (index != 0 || getBusCount(type, dir) == 0)
            return vst3::kInvalidArgument;
        bus = {};
        bus.mediaType = type;
        bus.direction = dir;
        bus.busType = vst3::kMain;
        bus.flags = vst3::BusInfo::kDefaultActive;
        if (type == vst3::kAudio)
        {
            bus.channelCount = vst3::int32(getInfo().outputChannels);
            vst3::toString128(getInfo().outputName, bus.name);
        }
        else
        {
            // For an event bus this is the number of MIDI channels, matching the range 0 to 15
            // that channelOf lets through.
            bus.channelCount = 16;
            vst3::toString128(getInfo().noteInputName, bus.name);
        }
        return vst3::kResultOk;
    }

    vst3::tresult getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&) override
    {
        return vst3::kResultFalse;
    }

    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool) override
    {
        return index == 0 && getBusCount(type, dir) > 0 ? vst3::kResultOk : vst3::kInvalidArgument;
    }

    // Activation uses whatever setupProcessing stored last, so the host has to call that first;
    // until then the block size is 0. A refusal by the instance is passed on as kResultFalse.
    vst3::tresult setActive(vst3::TBool state) override
    {
        if (state == 0)
        {
            instance.deactivate();
            return vst3::kResultOk;
        }
        return instance.activate(sampleRate, maxBlock) ? vst3::kResultOk : vst3::kResultFalse;
    }

    // The stream's whole state text handed to `take`, whose answer becomes the result; a stream
    // that cannot be read is refused.
    template <typename Take> static vst3::tresult withStateText(vst3::IBStream* stream, Take&& take)
    {
        // Reading and parsing can throw, for instance when memory runs out, and an exception must
        // not cross the interface into the host.
        try
        {
            std::vector<uint8_t> bytes;
            // The read is capped at kMaxStateBytes, so an endless or oversized stream is refused
            // instead of filling memory.
            if (!vst3::readToEnd(stream, bytes, kMaxStateBytes))
                return vst3::kResultFalse;
            // The view borrows from bytes and dies with it, so `take` must not keep it beyond the
            // call.
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return take(text) ? vst3::kResultOk : vst3::kResultFalse;
        }
        catch (const std::exception&)
        {
            return vst3::kResultFalse;
        }
    }

    vst3::tresult loadComponentState(vst3::IBStream* stream) override
    {
        return withStateText(stream,
                             [&](std::string_view text) { return instance.loadState(text); });
    }

    vst3::tresult saveComponentState(vst3::IBStream* stream) override
    {
        // The text is built in full before the first byte is written, so a failure inside
        // saveState leaves the stream untouched.
        try
        {
            const std::string text = instance.saveState();
            return vst3::writeAll(stream, text.data(), text.size()) ? vst3::kResultOk
                                                                    : vst3::kResultFalse;
        }
        catch (const std::exception&)
        {
            return vst3::kResultFalse;
        }
    }

    // --- IAudioProcessor --------------------------------------------------------------------
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement*, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override
    {
        // The layout is fixed, with no inputs and one output. A host proposing anything else gets
        // kResultFalse and can ask getBusArrangement for the arrangement that does work.
        if (numIns != 0 || numOuts != 1 || outputs == nullptr)
            return vst3::kResultFalse;
        return outputs[0] == arrangement() ? vst3::kResultTrue : vst3::kResultFalse;
    }

    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override
    {
        if (dir != vst3::kOutput || index != 0)
            return vst3::kInvalidArgument;
        arr = arrangement();
        return vst3::kResultOk;
    }

    vst3::tresult canProcessSampleSize(vst3::int32 size) override
    {
        return size == vst3::kSample32 ? vst3::kResultTrue : vst3::kResultFalse;
    }
    vst3::uint32 getLatencySamples() override { return 0; }
    vst3::uint32 getTailSamples() override { return vst3::kNoTail; }

    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override
    {
        if (setup.symbolicSampleSize != vst3::kSample32)
            return vst3::kResultFalse;
        // These are just stored here and reach the instance at the next setActive(1); a call while
        // the plug-in is active does not change the running setup.
        sampleRate = setup.sampleRate;
        // A zero or negative size is kept as 0, because the cast would turn a negative one into a
        // huge block.
        maxBlock = setup.maxSamplesPerBlock > 0 ? uint32_t(setup.maxSamplesPerBlock) : 0;
        return vst3::kResultOk;
    }

    vst3::tresult setProcessing(vst3::TBool state) override
    {
        if (state != 0)
            instance.startProcessing();
        else
            instance.stopProcessing();
        return vst3::kResultOk;
    }

    // Audio thread.
    vst3::tresult process(vst3::ProcessData& data) override
    {
        if (data.numSamples < 0)
            return vst3::kInvalidArgument;
        if (data.symbolicSampleSize != vst3::kSample32)
            return vst3::kResultFalse;
        // Both queues are filled before processBlock so that the block is rendered with its own
        // notes and changes. This happens even when the host supplies no output buffers.
        queueEvents(data.inputEvents);
        queueParameterChanges(data.inputParameterChanges);

        // Without usable buffers the instance gets a null pointer and zero channels but still the
        // full frame count, so time and events move on.
        float* const* outputs = nullptr;
        uint32_t channels = 0;
        if (data.outputs != nullptr && data.numOutputs > 0 &&
            data.outputs[0].channelBuffers32 != nullptr && data.outputs[0].numChannels > 0)
        {
            outputs = data.outputs[0].channelBuffers32;
            channels = uint32_t(data.outputs[0].numChannels);
            // Clears the flags for all channels, declaring none of them silent; a stale bit could
            // make the host ignore audio that was rendered.
            data.outputs[0].silenceFlags = 0;
        }
        const ProcessStatus status =
            instance.processBlock(outputs, channels, uint32_t(data.numSamples));
        return status == ProcessStatus::Normal ? vst3::kResultOk : vst3::kResultFalse;
    }

    // --- IEditController --------------------------------------------------------------------
    // Controller and component are one object sharing the parameters, so the component's
    // state is already in place; the controller refuses what the component refuses.
    vst3::tresult setComponentState(vst3::IBStream* stream) override
    {
        if (stream == nullptr)
            return vst3::kInvalidArgument;
        return withStateText(stream,
                             [&](std::string_view text) { return instance.acceptsState(text); });
    }
    // The controller keeps no state of its own.
    vst3::tresult loadControllerState(vst3::IBStream*) override { return vst3::kResultOk; }
    vst3::tresult saveControllerState(vst3::IBStream*) override { return vst3::kResultOk; }

    vst3::int32 getParameterCount() override
    {
        // The plug-in's own parameters come first and the controllers follow. getParameterInfo
        // decodes its index by that order, so the two have to change together.
        return vst3::int32(getParams().size() + (getInfo().midiControllers ? kControllerCount : 0));
    }

    vst3::tresult getParameterInfo(vst3::int32 index, vst3::ParameterInfo& out) override
    {
        if (index < 0 || index >= getParameterCount())
            return vst3::kInvalidArgument;
        // Everything not set below stays zero, including the unit text and the default value of
        // the controller parameters.
        out = {};
        out.unitId = vst3::kRootUnitId;
        if (std::size_t(index) < getParams().size())
        {
            const Param& param = getParams()[std::size_t(index)];
            out.id = getParams().hostId(std::size_t(index));
            vst3::toString128(param.getName(), out.title);
            vst3::toString128(param.getName(), out.shortTitle);
            // In VST3 a step count of 1 marks a two-state switch and 0 a continuous value.
            out.stepCount = param.getKind() == ParamKind::Bool ? 1 : 0;
            out.defaultNormalizedValue = param.toNormalized(param.defaultValue());
            out.flags = vst3::ParameterInfo::kCanAutomate;
            return vst3::kResultOk;
        }
        // The remainder past the real parameters is the controller number: with 6 parameters,
        // index 70 is controller 64. The range check above keeps it below 128.
        const auto cc = uint8_t(std::size_t(index) - getParams().size());
        out.id = vst3ControllerParamId(cc);
        char title[32];
        std::snprintf(title, sizeof title, "MIDI CC %u", unsigned(cc));
        vst3::toString128(title, out.title);
        vst3::toString128(title, out.shortTitle);
        // 127 steps give the 128 values of a MIDI controller. The hidden flag keeps these entries
        // out of the parameter lists shown to users, while the host can still send changes to
        // them.
        out.stepCount = 127;
        out.flags = vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsHidden;
        return vst3::kResultOk;
    }

    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue normalized,
                                        vst3::String128 string) override
    {
        if (string == nullptr || !std::isfinite(normalized))
            return vst3::kInvalidArgument;
        try
        {
            if (const Param* param = paramOf(id))
            {
                // Param formats plain values, so the normalized one is converted first.
                vst3::toString128(param->textFor(float(param->fromNormalized(normalized))), string);
                return vst3::kResultOk;
            }
            if (isController(id))
            {
                // Shown as the MIDI number 0 to 127: 0.5 * 127 = 63.5, which lround takes to 64.
                // The clamp limits out-of-range input to that span.
                vst3::toString128(
                    std::to_string(std::lround(std::clamp(normalized, 0.0, 1.0) * 127.0)), string);
                return vst3::kResultOk;
            }
        }
        catch (const std::exception&)
        {
            return vst3::kResultFalse;
        }
        return vst3::kInvalidArgument;
    }

    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& normalized) override
    {
        // Controller ids are not in the ParamMap, so they are refused here even though
        // getParamStringByValue can print them.
        const Param* param = paramOf(id);
        if (param == nullptr || string == nullptr)
            return vst3::kInvalidArgument;
        try
        {
            const std::optional<float> value = param->valueFromText(vst3::utf16ToUtf8(string, 128));
            if (!value || !std::isfinite(*value))
                return vst3::kResultFalse;
            normalized = param->toNormalized(*value);
            return vst3::kResultOk;
        }
        catch (const std::exception&)
        {
            return vst3::kResultFalse;
        }
    }

    // An id without a Param, which includes the controllers, gets its value back unchanged;
    // plainParamToNormalized does the same, so the two stay inverse for those ids.
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue normalized) override
    {
        if (const Param* param = paramOf(id))
            return param->fromNormalized(normalized);
        return normalized;
    }

    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plain) override
    {
        if (const Param* param = paramOf(id))
            return param->toNormalized(plain);
        return plain;
    }

    vst3::ParamValue getParamNormalized(vst3::ParamID id) override
    {
        // Reports the base value. Controllers and unknown ids read 0.0, as no value is stored for
        // them.
        if (const Param* param = paramOf(id))
            return param->toNormalized(param->baseValue());
        return 0.0;
    }

    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override
    {
        Param* param = paramOf(id);
        // A controller id is accepted but its value is dropped, because controllers act as events
        // in process and have no stored value to set.
        if (param == nullptr)
            return isController(id) ? vst3::kResultOk : vst3::kInvalidArgument;
        if (!std::isfinite(value))
            return vst3::kInvalidArgument;
        // Writes directly to the shared parameter, without the event queue and sample offset that
        // changes arriving through process get.
        param->setBaseValue(float(param->fromNormalized(value)));
        return vst3::kResultOk;
    }

    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override
    {
        // The new handler is referenced before the old one is released. If the host passes the
        // same handler again, releasing first could destroy it while it is still needed.
        if (handler != nullptr)
            handler->addRef();
        if (componentHandler != nullptr)
            componentHandler->release();
        componentHandler = handler;
        return vst3::kResultOk;
    }

    vst3::IPlugView* createView(vst3::FIDString) override { return nullptr; }

    // --- IMidiMapping -----------------------------------------------------------------------
    vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16,
                                              vst3::CtrlNumber cc, vst3::ParamID& id) override
    {
        // The channel argument is ignored, so a controller maps to the same parameter id on all
        // channels. The bounds check has to precede the narrowing to uint8_t below.
        if (!getInfo().midiControllers || busIndex != 0 || cc < 0 ||
            cc >= vst3::CtrlNumber(kControllerCount))
            return vst3::kResultFalse;
        id = vst3ControllerParamId(uint8_t(cc));
        return vst3::kResultTrue;
    }

  private:
    // Private, so that the object can't be deleted directly or placed on the stack; its life ends
    // through reference counting.
    ~Vst3Plugin() override
    {
        if (componentHandler != nullptr)
            componentHandler->release();
    }

    const PluginInfo& getInfo() const { return instance.getInfo(); }
    const ParamMap& getParams() const { return instance.getParams(); }

    // Yields null for ids the ParamMap does not know, controllers among them; callers test for
    // that before use. The Param is mutable despite the const method, which is how
    // setParamNormalized can write through it.
    Param* paramOf(vst3::ParamID id) const
    {
        const auto index = getParams().indexOfHostId(id);
        return index ? &getParams()[*index] : nullptr;
    }
    bool isController(vst3::ParamID id) const
    {
        return getInfo().midiControllers && controllerOf(id).has_value();
    }

    // A speaker arrangement is a bit set with one bit per speaker. Other channel counts take that
    // many low bits: 4 channels give (1 << 4) - 1 = 0b1111. Mono and stereo use the named
    // constants that hosts compare against.
    vst3::SpeakerArrangement arrangement() const
    {
        return getInfo().outputChannels == 2 ? vst3::arrangement::kStereo
               : getInfo().outputChannels == 1
                   ? vst3::arrangement::kMono
                   : vst3::SpeakerArrangement((uint64_t(1) << getInfo().outputChannels) - 1);
    }

    // Audio thread.
    void queueEvents(vst3::IEventList* list)
    {
        if (list == nullptr)
            return;
        const vst3::int32 count = list->getEventCount();
        for (vst3::int32 i = 0; i < count; ++i)
        {
            vst3::Event e{};
            // Events that cannot be fetched or belong to another bus are skipped one by one, and
            // the rest of the list is still delivered.
            if (list->getEvent(i, e) != vst3::kResultOk || e.busIndex != 0)
                continue;
            const uint32_t time = frameOf(e.sampleOffset);
            if (e.type == vst3::Event::kNoteOnEvent)
            {
                const auto& n = e.noteOn;
                // Checked before the cast, which would turn a pitch of -1 into key 255.
                if (n.pitch < 0 || n.pitch > 127)
                    continue;
                instance.addEvent(Event::noteOn(time, channelOf(n.channel), uint8_t(n.pitch),
                                                unitValue(n.velocity)));
            }
            else if (e.type == vst3::Event::kNoteOffEvent)
            {
                const auto& n = e.noteOff;
                if (n.pitch < 0 || n.pitch > 127)
                    continue;
                instance.addEvent(Event::noteOff(time, channelOf(n.channel), uint8_t(n.pitch),
                                                 unitValue(n.velocity)));
            }
        }
    }

    // Audio thread. Every point is a change at its offset; points of the controller
    // parameters become control changes again.
    void queueParameterChanges(vst3::IParameterChanges* changes)
    {
        if (changes == nullptr)
            return;
        const vst3::int32 count = changes->getParameterCount();
        for (vst3::int32 i = 0; i < count; ++i)
        {
            vst3::IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr)
                continue;
            const vst3::ParamID id = queue->getParameterId();
            // An id is looked up both as a real parameter and as a controller; a queue that
            // matches neither is skipped whole, so its points are not read.
            const auto index = getParams().indexOfHostId(id);
            const auto cc = getInfo().midiControllers ? controllerOf(id) : std::nullopt;
            if (!index && !cc)
                continue;
            const vst3::int32 points = queue->getPointCount();
            for (vst3::int32 p = 0; p < points; ++p)
            {
                vst3::int32 offset = 0;
                vst3::ParamValue value = 0.0;
                // A NaN or infinite point is left out, keeping the previous value in force instead
                // of passing a bad number on to the conversion.
                if (queue->getPoint(p, offset, value) != vst3::kResultOk || !std::isfinite(value))
                    continue;
                // Parameters are queued by index with their plain value, while controllers stay in
                // 0 to 1 and go out on channel 0, since a parameter id carries no channel.
                if (index)
                    instance.addParamValue(frameOf(offset), *index,
                                           getParams()[*index].fromNormalized(value));
                else
                    instance.addEvent(
                        Event::controlChange(frameOf(offset), 0, *cc, unitValue(value)));
            }
        }
    }

    // A note with a channel outside 0 to 15 is moved to channel 0 rather than dropped, unlike one
    // with a bad pitch.
    static uint8_t channelOf(vst3::int16 channel)
    {
        return channel >= 0 && channel < 16 ? uint8_t(channel) : 0;
    }

    PluginInstance instance;
    // Holds one reference whenever it is not null; setComponentHandler and the destructor keep
    // that balance.
    vst3::IComponentHandler* componentHandler = nullptr;
    double sampleRate = 44100.0;
    uint32_t maxBlock = 0;
};

} // namespace

// The mask keeps the result inside the range controllerOf accepts: 200 & 0x7F is 72, so no
// argument can produce an id beyond the reserved block.
uint32_t vst3ControllerParamId(uint8_t cc)
{
    return ParamMap::kReservedIdBase + (cc & 0x7F);
}

vst3::FUnknown* createVst3Component(const PluginRegistration& registration)
{
    try
    {
        // FUnknown is a base of several of the object's interfaces, so a direct conversion would
        // be ambiguous; the casts choose the path through IComponent.
        return static_cast<vst3::IComponent*>(
            static_cast<ComponentInterface*>(new Vst3Plugin(registration)));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

namespace
{
// Joins with the separator VST3 uses between subcategories: "Instrument" and "Synth" give
// "Instrument|Synth". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
    {
        if (!out.empty())
            out += '|';
        out += part;
    }
    return out;
}
} // namespace

// The span given to factory points at the entry member while that is still zeroed, and the body
// fills it in afterwards. The joined subcategories are kept as a member because entry refers to
// their characters, and the other strings belong to the registration, which therefore has to
// outlive this object.
Vst3Factory::Vst3Factory(const PluginRegistration& registration, CreateFunction create)
    : subCategories(joined(registration.info.vst3SubCategories)), entry{},
      factory({registration.info.vendor.c_str(), registration.info.url.c_str(),
               registration.info.email.c_str()},
              std::span<const vst3::ClassEntry>(&entry, 1))
{
    const PluginInfo& info = registration.info;
    std::copy(info.vst3ClassId.begin(), info.vst3ClassId.end(), entry.cid.bytes);
    entry.category = vst3::kVstAudioEffectClass;
    entry.name = info.name.c_str();
    entry.subCategories = subCategories.c_str();
    entry.create = create;
    entry.vendor = info.vendor.c_str();
    entry.version = info.version.c_str();
}

} // namespace framework
