#include "WrappedPlugin.h"

#include "HostServices.h"

#include <vst3/Messages.h>
#include <vst3/helpers/StreamIO.h>
#include <vst3/helpers/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

namespace clap_to_vst3
{
using namespace vst3;

namespace
{

thread_local bool tInProcess = false;

// The largest state a host stream may hand over.
constexpr std::size_t kMaxStateBytes = std::size_t(1) << 31;
// Input events one process call takes; further ones are dropped.
constexpr std::uint32_t kMaxEvents = 8192;
// MIDI controllers mapped per channel: 0..127, channel pressure, pitch bend.
constexpr int kMidiControllers = 130;
constexpr int kMidiChannels = 16;

struct ProcessScope
{
    ProcessScope() { tInProcess = true; }
    ~ProcessScope() { tInProcess = false; }
};

clap_event_header_t header(std::uint32_t size, std::uint32_t time, std::uint16_t type,
                           std::uint32_t flags = 0)
{
    return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, flags};
}

std::uint32_t frameOf(int32 offset, std::uint32_t frames)
{
    if (offset <= 0 || frames == 0)
        return 0;
    return std::min<std::uint32_t>(std::uint32_t(offset), frames - 1);
}

SpeakerArrangement arrangementFor(std::uint32_t channels)
{
    if (channels == 1)
        return arrangement::kMono;
    if (channels == 2)
        return arrangement::kStereo;
    return channels >= 64 ? ~SpeakerArrangement(0) : (SpeakerArrangement(1) << channels) - 1;
}

std::uint8_t midiByte(double normalized, double scale)
{
    if (!std::isfinite(normalized))
        return 0;
    return std::uint8_t(std::lround(std::clamp(normalized, 0.0, 1.0) * scale));
}

// The note expressions offered to hosts, with the CLAP expression each becomes and how the
// normalised value maps to the CLAP value.
struct ExpressionMap
{
    NoteExpressionTypeID vst3Type;
    clap_note_expression clapId;
    const char* title;
    const char* shortTitle;
    const char* units;
    double defaultValue; // normalised
    bool bipolar;
};
constexpr ExpressionMap kExpressions[] = {
    {kVolumeTypeID, CLAP_NOTE_EXPRESSION_VOLUME, "Volume", "Vol", "", 0.25, false},
    {kPanTypeID, CLAP_NOTE_EXPRESSION_PAN, "Pan", "Pan", "", 0.5, true},
    {kTuningTypeID, CLAP_NOTE_EXPRESSION_TUNING, "Tuning", "Tun", "semitones", 0.5, true},
    {kVibratoTypeID, CLAP_NOTE_EXPRESSION_VIBRATO, "Vibrato", "Vib", "", 0.0, false},
    {kExpressionTypeID, CLAP_NOTE_EXPRESSION_EXPRESSION, "Expression", "Expr", "", 0.0, false},
    {kBrightnessTypeID, CLAP_NOTE_EXPRESSION_BRIGHTNESS, "Brightness", "Brt", "", 0.0, false}};

const ExpressionMap* expressionOf(NoteExpressionTypeID type)
{
    for (const auto& e : kExpressions)
        if (e.vst3Type == type)
            return &e;
    return nullptr;
}

// CLAP value of a normalised expression value: volume is a gain 0..4, tuning ±120 semitones.
double expressionValue(const ExpressionMap& e, double normalized)
{
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : e.defaultValue;
    switch (e.clapId)
    {
    case CLAP_NOTE_EXPRESSION_VOLUME:
        return 4.0 * v;
    case CLAP_NOTE_EXPRESSION_TUNING:
        return 240.0 * (v - 0.5);
    default:
        return v;
    }
}

struct StreamWriter
{
    IBStream* stream;
    static std::int64_t write(const clap_ostream_t* s, const void* buffer, std::uint64_t size)
    {
        auto* self = static_cast<StreamWriter*>(s->ctx);
        const auto want = int32(std::min<std::uint64_t>(size, 1u << 30));
        if (want == 0)
            return 0;
        int32 done = 0;
        if (self->stream->write(const_cast<void*>(buffer), want, &done) != kResultOk || done < 0 ||
            done > want)
            return -1;
        return done;
    }
};

struct MemoryReader
{
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
    static std::int64_t read(const clap_istream_t* s, void* buffer, std::uint64_t size)
    {
        auto* self = static_cast<MemoryReader*>(s->ctx);
        const std::size_t left = self->bytes->size() - self->position;
        const auto n = std::size_t(std::min<std::uint64_t>(size, left));
        if (n > 0)
            std::memcpy(buffer, self->bytes->data() + self->position, n);
        self->position += n;
        return std::int64_t(n);
    }
};

} // namespace

// --- run-loop handlers --------------------------------------------------------------------------

namespace
{
class MainTimer final : public Object<ITimerHandler>
{
  public:
    explicit MainTimer(WrappedPlugin* owner) : owner_(owner) {}
    void onTimer() override
    {
        if (owner_)
            owner_->pumpMainThread();
    }
    void forget() { owner_ = nullptr; }

  private:
    WrappedPlugin* owner_;
};
} // namespace

struct WrappedPlugin::Timer
{
    class Handler final : public Object<ITimerHandler>
    {
      public:
        Handler(WrappedPlugin* owner, clap_id id) : owner_(owner), id_(id) {}
        void onTimer() override
        {
            if (owner_ && owner_->timerSupport_ && owner_->plugin_)
                owner_->timerSupport_->on_timer(owner_->plugin_, id_);
        }
        void forget() { owner_ = nullptr; }

      private:
        WrappedPlugin* owner_;
        clap_id id_;
    };
    clap_id id;
    std::uint32_t period;
    Handler* handler; // one reference
    bool registered = false;
};

struct WrappedPlugin::Fd
{
    class Handler final : public Object<IEventHandler>
    {
      public:
        Handler(WrappedPlugin* owner, int fd) : owner_(owner), fd_(fd) {}
        void onFDIsSet(FileDescriptor fd) override
        {
            if (owner_ && owner_->fdSupport_ && owner_->plugin_ && fd == fd_)
                owner_->fdSupport_->on_fd(owner_->plugin_, fd, flags);
        }
        void forget() { owner_ = nullptr; }
        clap_posix_fd_flags_t flags = CLAP_POSIX_FD_READ;

      private:
        WrappedPlugin* owner_;
        int fd_;
    };
    int fd;
    Handler* handler; // one reference
    bool registered = false;
};

// --- lifetime ------------------------------------------------------------------------------------

vst3::FUnknown* createWrappedPlugin(const clap_plugin_factory_t* factory, std::string pluginId)
{
    try
    {
        return static_cast<IComponent*>(
            static_cast<ComponentShim*>(new WrappedPlugin(factory, std::move(pluginId))));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

WrappedPlugin::WrappedPlugin(const clap_plugin_factory_t* factory, std::string pluginId)
    : factory_(factory), pluginId_(std::move(pluginId)), mainThread_(std::this_thread::get_id())
{
    inEvents_.ctx = this;
    inEvents_.size = inputSize;
    inEvents_.get = inputGet;
    outEvents_.ctx = this;
    outEvents_.try_push = outputPush;
}

WrappedPlugin::~WrappedPlugin()
{
    terminate();
}

tresult WrappedPlugin::initialize(FUnknown* context)
{
    if (plugin_)
        return kResultFalse;
    mainThread_ = std::this_thread::get_id();
    hostName_.clear();
    if (auto app = queryPtr<IHostApplication>(context))
    {
        String128 name = {};
        if (app->getName(name) == kResultOk)
            hostName_ = fromString128(name);
    }
    if (auto loop = queryPtr<IRunLoop>(context))
        contextRunLoop_ = loop.detach();
    initHostRecord(host_, this, hostName_.empty() ? "VST3 host" : hostName_.c_str());
    plugin_ = factory_->create_plugin(factory_, &host_, pluginId_.c_str());
    if (!plugin_)
        return kResultFalse;
    if (!plugin_->init || !plugin_->init(plugin_))
    {
        if (plugin_->destroy)
            plugin_->destroy(plugin_);
        plugin_ = nullptr;
        return kResultFalse;
    }
    pluginInitialised_ = true;
    auto ext = [&](const char* id) { return plugin_->get_extension(plugin_, id); };
    params_ = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    audioPorts_ = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    notePorts_ = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
    gui_ = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
    latency_ = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    tail_ = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
    timerSupport_ = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
    fdSupport_ = static_cast<const clap_plugin_posix_fd_support_t*>(ext(CLAP_EXT_POSIX_FD_SUPPORT));
    if (params_ && (!params_->count || !params_->get_info || !params_->get_value))
        params_ = nullptr;
    if (state_ && (!state_->save || !state_->load))
        state_ = nullptr;
    if (timerSupport_ && !timerSupport_->on_timer)
        timerSupport_ = nullptr;
    if (fdSupport_ && !fdSupport_->on_fd)
        fdSupport_ = nullptr;
    readPorts();
    readParams();
    if (contextRunLoop_)
        attachRunLoop(contextRunLoop_, false);
    return kResultOk;
}

tresult WrappedPlugin::terminate()
{
    if (view_)
        view_->detachPlugin();
    view_ = nullptr;
    if (plugin_)
    {
        if (active_)
            setActive(0);
        if (plugin_->destroy)
            plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    detachRunLoop();
    for (Timer* t : timers_)
    {
        t->handler->forget();
        t->handler->release();
        delete t;
    }
    timers_.clear();
    for (Fd* f : fds_)
    {
        f->handler->forget();
        f->handler->release();
        delete f;
    }
    fds_.clear();
    if (contextRunLoop_)
        contextRunLoop_->release();
    contextRunLoop_ = nullptr;
    setComponentHandler(nullptr);
    return kResultOk;
}

// --- ports
// ----------------------------------------------------------------------------------------

void WrappedPlugin::readPorts()
{
    outputs_.clear();
    inputs_.clear();
    noteInputs_.clear();
    if (audioPorts_ && audioPorts_->count && audioPorts_->get)
        for (bool input : {false, true})
        {
            const std::uint32_t n =
                std::min<std::uint32_t>(audioPorts_->count(plugin_, input), 256);
            for (std::uint32_t i = 0; i < n; ++i)
            {
                clap_audio_port_info_t info{};
                if (!audioPorts_->get(plugin_, i, input, &info))
                    continue;
                Port p;
                info.name[sizeof info.name - 1] = 0;
                p.name = info.name;
                p.channels = std::min<std::uint32_t>(info.channel_count, 32);
                p.main = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
                p.active = p.main;
                (input ? inputs_ : outputs_).push_back(p);
            }
        }
    if (notePorts_ && notePorts_->count && notePorts_->get)
    {
        const std::uint32_t n = std::min<std::uint32_t>(notePorts_->count(plugin_, true), 16);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            clap_note_port_info_t info{};
            if (!notePorts_->get(plugin_, i, true, &info))
                continue;
            info.name[sizeof info.name - 1] = 0;
            noteInputs_.push_back({info.name, info.supported_dialects, true});
        }
    }
}

int32 WrappedPlugin::getBusCount(MediaType type, BusDirection dir)
{
    if (type == kAudio)
        return int32(dir == kOutput ? outputs_.size() : inputs_.size());
    if (type == kEvent && dir == kInput)
        return int32(noteInputs_.size());
    return 0;
}

tresult WrappedPlugin::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (index < 0 || index >= getBusCount(type, dir))
        return kInvalidArgument;
    bus = {};
    bus.mediaType = type;
    bus.direction = dir;
    if (type == kAudio)
    {
        const Port& p = (dir == kOutput ? outputs_ : inputs_)[std::size_t(index)];
        bus.channelCount = int32(p.channels);
        toString128(p.name, bus.name);
        bus.busType = p.main ? kMain : kAux;
        bus.flags = p.main ? uint32(BusInfo::kDefaultActive) : 0u;
    }
    else
    {
        const NotePort& p = noteInputs_[std::size_t(index)];
        bus.channelCount = kMidiChannels;
        toString128(p.name, bus.name);
        bus.busType = index == 0 ? kMain : kAux;
        bus.flags = BusInfo::kDefaultActive;
    }
    return kResultOk;
}

tresult WrappedPlugin::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (index < 0 || index >= getBusCount(type, dir))
        return kInvalidArgument;
    if (type == kAudio)
        (dir == kOutput ? outputs_ : inputs_)[std::size_t(index)].active = state != 0;
    else
        noteInputs_[std::size_t(index)].active = state != 0;
    return kResultOk;
}

tresult WrappedPlugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns != int32(inputs_.size()) || numOuts != int32(outputs_.size()) ||
        (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (channelCount(inputs[i]) != int32(inputs_[std::size_t(i)].channels))
            return kResultFalse;
    for (int32 i = 0; i < numOuts; ++i)
        if (channelCount(outputs[i]) != int32(outputs_[std::size_t(i)].channels))
            return kResultFalse;
    return kResultTrue;
}

tresult WrappedPlugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    const auto& ports = dir == kOutput ? outputs_ : inputs_;
    if (index < 0 || std::size_t(index) >= ports.size())
        return kInvalidArgument;
    arr = arrangementFor(ports[std::size_t(index)].channels);
    return kResultOk;
}

tresult WrappedPlugin::getControllerClassId(TUID classId)
{
    if (classId)
        std::memset(classId, 0, 16);
    return kResultFalse;
}

// --- parameters
// -----------------------------------------------------------------------------------

void WrappedPlugin::readParams()
{
    paramList_.clear();
    paramIndex_.clear();
    units_.clear();
    if (params_)
    {
        const std::uint32_t n = std::min<std::uint32_t>(params_->count(plugin_), 1u << 20);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            Param p{};
            if (!params_->get_info(plugin_, i, &p.info))
                continue;
            p.info.name[sizeof p.info.name - 1] = 0;
            p.info.module[sizeof p.info.module - 1] = 0;
            if (paramIndex_.count(p.info.id))
                continue;
            if (p.info.module[0])
            {
                auto it = std::find(units_.begin(), units_.end(), std::string(p.info.module));
                if (it == units_.end())
                {
                    units_.emplace_back(p.info.module);
                    it = units_.end() - 1;
                }
                p.unit = UnitID(it - units_.begin()) + 1;
            }
            paramIndex_[p.info.id] = paramList_.size();
            paramList_.push_back(p);
        }
    }
    // The MIDI controller stand-ins take ids no CLAP parameter uses.
    midiParamBase_ = 0x7F000000;
    while (std::any_of(paramList_.begin(), paramList_.end(),
                       [&](const Param& p)
                       {
                           return p.info.id >= midiParamBase_ &&
                                  p.info.id < midiParamBase_ + kMidiChannels * kMidiControllers;
                       }))
        midiParamBase_ -= 0x10000;
}

bool WrappedPlugin::midiMapped() const
{
    return !noteInputs_.empty() && (noteInputs_[0].dialects & CLAP_NOTE_DIALECT_MIDI) != 0;
}

std::size_t WrappedPlugin::midiParamCount() const
{
    return midiMapped() ? std::size_t(kMidiChannels * kMidiControllers) : 0;
}

bool WrappedPlugin::midiParamOf(ParamID id, int& channel, int& controller) const
{
    if (!midiMapped() || id < midiParamBase_ ||
        id >= midiParamBase_ + ParamID(kMidiChannels * kMidiControllers))
        return false;
    const ParamID k = id - midiParamBase_;
    channel = int(k / kMidiControllers);
    controller = int(k % kMidiControllers);
    return true;
}

const WrappedPlugin::Param* WrappedPlugin::paramOf(ParamID id) const
{
    const auto it = paramIndex_.find(id);
    return it == paramIndex_.end() ? nullptr : &paramList_[it->second];
}

double WrappedPlugin::toNormalized(const clap_param_info_t& info, double plain) const
{
    const double range = info.max_value - info.min_value;
    if (!(range > 0) || !std::isfinite(plain))
        return 0.0;
    return std::clamp((plain - info.min_value) / range, 0.0, 1.0);
}

double WrappedPlugin::toPlain(const clap_param_info_t& info, double normalized) const
{
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    const double range = info.max_value - info.min_value;
    double plain = info.min_value + v * range;
    if (info.flags & CLAP_PARAM_IS_STEPPED)
        plain = info.min_value + std::round(v * range);
    return std::clamp(plain, info.min_value, info.max_value);
}

int32 WrappedPlugin::getParameterCount()
{
    return int32(paramList_.size() + midiParamCount());
}

tresult WrappedPlugin::getParameterInfo(int32 index, ParameterInfo& out)
{
    if (index < 0 || index >= getParameterCount())
        return kInvalidArgument;
    out = {};
    if (std::size_t(index) < paramList_.size())
    {
        const Param& p = paramList_[std::size_t(index)];
        const auto& info = p.info;
        out.id = info.id;
        toString128(info.name, out.title);
        toString128(info.name, out.shortTitle);
        const double range = info.max_value - info.min_value;
        out.stepCount = (info.flags & CLAP_PARAM_IS_STEPPED) && range > 0 && range < 1e9
                            ? int32(std::lround(range))
                            : 0;
        out.defaultNormalizedValue = toNormalized(info, info.default_value);
        out.unitId = p.unit;
        if (info.flags & CLAP_PARAM_IS_AUTOMATABLE)
            out.flags |= ParameterInfo::kCanAutomate;
        if (info.flags & CLAP_PARAM_IS_HIDDEN)
            out.flags |= ParameterInfo::kIsHidden;
        if (info.flags & CLAP_PARAM_IS_READONLY)
            out.flags |= ParameterInfo::kIsReadOnly;
        if (info.flags & CLAP_PARAM_IS_PERIODIC)
            out.flags |= ParameterInfo::kIsWrapAround;
        if (info.flags & CLAP_PARAM_IS_BYPASS)
            out.flags |= ParameterInfo::kIsBypass;
        if (info.flags & CLAP_PARAM_IS_ENUM)
            out.flags |= ParameterInfo::kIsList;
        return kResultOk;
    }
    const int k = index - int32(paramList_.size());
    const int channel = k / kMidiControllers, controller = k % kMidiControllers;
    out.id = midiParamBase_ + ParamID(k);
    char title[48];
    if (controller == kAfterTouch)
        std::snprintf(title, sizeof title, "Channel Pressure (ch %d)", channel + 1);
    else if (controller == kPitchBend)
        std::snprintf(title, sizeof title, "Pitch Bend (ch %d)", channel + 1);
    else
        std::snprintf(title, sizeof title, "MIDI CC %d (ch %d)", controller, channel + 1);
    toString128(title, out.title);
    toString128(title, out.shortTitle);
    out.stepCount = controller == kPitchBend ? 16383 : 127;
    out.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
    out.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden;
    return kResultOk;
}

tresult WrappedPlugin::getParamStringByValue(ParamID id, ParamValue normalized, String128 string)
{
    if (!string || !std::isfinite(normalized))
        return kInvalidArgument;
    if (const Param* p = paramOf(id))
    {
        const double plain = toPlain(p->info, normalized);
        char text[256] = {};
        if (params_->value_to_text &&
            params_->value_to_text(plugin_, id, plain, text, sizeof text - 1))
        {
            text[sizeof text - 1] = 0;
            toString128(text, string);
        }
        else
        {
            std::snprintf(text, sizeof text, "%g", plain);
            toString128(text, string);
        }
        return kResultOk;
    }
    int channel = 0, controller = 0;
    if (midiParamOf(id, channel, controller))
    {
        const double scale = controller == kPitchBend ? 16383.0 : 127.0;
        char text[32];
        std::snprintf(text, sizeof text, "%ld",
                      std::lround(std::clamp(normalized, 0.0, 1.0) * scale));
        toString128(text, string);
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult WrappedPlugin::getParamValueByString(ParamID id, TChar* string, ParamValue& normalized)
{
    const Param* p = paramOf(id);
    if (!p || !string)
        return kInvalidArgument;
    const std::string text = utf16ToUtf8(string, 128);
    double plain = 0.0;
    if (params_->text_to_value && params_->text_to_value(plugin_, id, text.c_str(), &plain) &&
        std::isfinite(plain))
    {
        normalized = toNormalized(p->info, plain);
        return kResultOk;
    }
    char* end = nullptr;
    plain = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(plain))
        return kResultFalse;
    normalized = toNormalized(p->info, plain);
    return kResultOk;
}

ParamValue WrappedPlugin::normalizedParamToPlain(ParamID id, ParamValue normalized)
{
    if (const Param* p = paramOf(id))
        return toPlain(p->info, normalized);
    return normalized;
}

ParamValue WrappedPlugin::plainParamToNormalized(ParamID id, ParamValue plain)
{
    if (const Param* p = paramOf(id))
        return toNormalized(p->info, plain);
    return plain;
}

ParamValue WrappedPlugin::getParamNormalized(ParamID id)
{
    if (const Param* p = paramOf(id))
    {
        double plain = 0.0;
        if (params_->get_value(plugin_, id, &plain))
            return toNormalized(p->info, plain);
        return toNormalized(p->info, p->info.default_value);
    }
    int channel = 0, controller = 0;
    if (midiParamOf(id, channel, controller))
        return controller == kPitchBend ? 0.5 : 0.0;
    return 0.0;
}

tresult WrappedPlugin::setParamNormalized(ParamID id, ParamValue value)
{
    const Param* p = paramOf(id);
    if (!p)
    {
        int channel = 0, controller = 0;
        return midiParamOf(id, channel, controller) ? kResultOk : kInvalidArgument;
    }
    if (!std::isfinite(value))
        return kInvalidArgument;
    // While active the host's own changes reach the plug-in through process; inactive, a flush
    // on the main thread applies them at once.
    if (!active_ && params_->flush)
    {
        EventSlot e{};
        e.param.header = header(sizeof(clap_event_param_value_t), 0, CLAP_EVENT_PARAM_VALUE);
        e.param.param_id = id;
        e.param.cookie = p->info.cookie;
        e.param.note_id = -1;
        e.param.port_index = -1;
        e.param.channel = -1;
        e.param.key = -1;
        e.param.value = toPlain(p->info, value);
        flushOnMainThread(&e);
    }
    return kResultOk;
}

tresult WrappedPlugin::setComponentHandler(IComponentHandler* handler)
{
    if (handler == handler_)
        return kResultOk;
    if (handler)
        handler->addRef();
    if (handler2_)
        handler2_->release();
    handler2_ = nullptr;
    if (handler_)
        handler_->release();
    handler_ = handler;
    if (handler_)
        handler2_ = queryPtr<IComponentHandler2>(handler_).detach();
    return kResultOk;
}

tresult WrappedPlugin::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber number,
                                                   ParamID& id)
{
    if (!midiMapped() || busIndex != 0 || channel < 0 || channel >= kMidiChannels || number < 0 ||
        number >= kMidiControllers)
        return kResultFalse;
    id = midiParamBase_ + ParamID(channel * kMidiControllers + number);
    return kResultTrue;
}

int32 WrappedPlugin::getUnitCount()
{
    return int32(units_.size()) + 1;
}

tresult WrappedPlugin::getUnitInfo(int32 index, UnitInfo& info)
{
    if (index < 0 || index > int32(units_.size()))
        return kInvalidArgument;
    info = {};
    info.id = index;
    info.parentUnitId = index == 0 ? kNoParentUnitId : kRootUnitId;
    info.programListId = kNoProgramListId;
    toString128(index == 0 ? std::string() : units_[std::size_t(index - 1)], info.name);
    return kResultOk;
}

// --- note expressions
// -----------------------------------------------------------------------------

int32 WrappedPlugin::getNoteExpressionCount(int32 busIndex, int16 channel)
{
    if (busIndex < 0 || std::size_t(busIndex) >= noteInputs_.size() || channel < 0 ||
        channel >= kMidiChannels ||
        !(noteInputs_[std::size_t(busIndex)].dialects & CLAP_NOTE_DIALECT_CLAP))
        return 0;
    return int32(std::size(kExpressions));
}

tresult WrappedPlugin::getNoteExpressionInfo(int32 busIndex, int16 channel, int32 index,
                                             NoteExpressionTypeInfo& info)
{
    if (index < 0 || index >= getNoteExpressionCount(busIndex, channel))
        return kInvalidArgument;
    const ExpressionMap& e = kExpressions[index];
    info = {};
    info.typeId = e.vst3Type;
    toString128(e.title, info.title);
    toString128(e.shortTitle, info.shortTitle);
    toString128(e.units, info.units);
    info.unitId = kNoParentUnitId;
    info.valueDesc = {e.defaultValue, 0.0, 1.0, 0};
    info.associatedParameterId = 0;
    info.flags = e.bipolar ? NoteExpressionTypeInfo::kIsBipolar : 0;
    return kResultOk;
}

tresult WrappedPlugin::getNoteExpressionStringByValue(int32, int16, NoteExpressionTypeID id,
                                                      NoteExpressionValue value, String128 string)
{
    const ExpressionMap* e = expressionOf(id);
    if (!e || !string)
        return kInvalidArgument;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", expressionValue(*e, value));
    toString128(text, string);
    return kResultOk;
}

tresult WrappedPlugin::getNoteExpressionValueByString(int32, int16, NoteExpressionTypeID id,
                                                      const TChar* string,
                                                      NoteExpressionValue& value)
{
    const ExpressionMap* e = expressionOf(id);
    if (!e || !string)
        return kInvalidArgument;
    const std::string text = utf16ToUtf8(string, 128);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v))
        return kResultFalse;
    switch (e->clapId)
    {
    case CLAP_NOTE_EXPRESSION_VOLUME:
        value = std::clamp(v / 4.0, 0.0, 1.0);
        break;
    case CLAP_NOTE_EXPRESSION_TUNING:
        value = std::clamp(v / 240.0 + 0.5, 0.0, 1.0);
        break;
    default:
        value = std::clamp(v, 0.0, 1.0);
    }
    return kResultOk;
}

// --- state
// ------------------------------------------------------------------------------------------

tresult WrappedPlugin::loadComponentState(IBStream* stream)
{
    if (!plugin_ || !state_ || !stream)
        return kResultFalse;
    pumpMainThread();
    try
    {
        std::vector<std::uint8_t> bytes;
        if (!readToEnd(stream, bytes, kMaxStateBytes))
            return kResultFalse;
        MemoryReader reader{&bytes};
        clap_istream_t in{&reader, &MemoryReader::read};
        const bool ok = state_->load(plugin_, &in);
        pumpMainThread();
        return ok ? kResultOk : kResultFalse;
    }
    catch (const std::exception&)
    {
        return kResultFalse;
    }
}

tresult WrappedPlugin::saveComponentState(IBStream* stream)
{
    if (!plugin_ || !state_ || !stream)
        return kResultFalse;
    pumpMainThread();
    StreamWriter writer{stream};
    clap_ostream_t out{&writer, &StreamWriter::write};
    return state_->save(plugin_, &out) ? kResultOk : kResultFalse;
}

// --- processing
// -------------------------------------------------------------------------------------

tresult WrappedPlugin::canProcessSampleSize(int32 size)
{
    return size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 WrappedPlugin::getLatencySamples()
{
    return plugin_ && latency_ && latency_->get && active_ ? latency_->get(plugin_) : 0;
}

uint32 WrappedPlugin::getTailSamples()
{
    if (!plugin_ || !tail_ || !tail_->get)
        return kNoTail;
    const std::uint32_t t = tail_->get(plugin_);
    return t >= std::uint32_t(std::numeric_limits<std::int32_t>::max()) ? kInfiniteTail : t;
}

uint32 WrappedPlugin::getProcessContextRequirements()
{
    using R = IProcessContextRequirements;
    return R::kNeedContinousTimeSamples | R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic |
           R::kNeedCycleMusic | R::kNeedTempo | R::kNeedTimeSignature | R::kNeedTransportState;
}

tresult WrappedPlugin::setupProcessing(ProcessSetup& setup)
{
    if (setup.symbolicSampleSize != kSample32 || !(setup.sampleRate > 0) ||
        setup.maxSamplesPerBlock <= 0)
        return kResultFalse;
    sampleRate_ = setup.sampleRate;
    maxBlock_ = std::uint32_t(setup.maxSamplesPerBlock);
    processMode_ = setup.processMode;
    return kResultOk;
}

void WrappedPlugin::prepareAudio()
{
    audioParams_.clear();
    for (const Param& p : paramList_)
        audioParams_.push_back({p.info.id, p.info.cookie, p.info.min_value, p.info.max_value,
                                (p.info.flags & CLAP_PARAM_IS_STEPPED) != 0});
    std::sort(audioParams_.begin(), audioParams_.end(),
              [](const AudioParam& a, const AudioParam& b) { return a.id < b.id; });
    events_.assign(kMaxEvents, EventSlot{});
    order_.assign(kMaxEvents, 0);
    eventSeq_.assign(kMaxEvents, 0);
    eventCount_ = 0;
    // One scratch channel per channel of every port: inactive or missing host buses render
    // into these.
    std::size_t channels = 0;
    for (const Port& p : outputs_)
        channels += p.channels;
    for (const Port& p : inputs_)
        channels += p.channels;
    scratch_.assign(channels, std::vector<float>(maxBlock_, 0.0f));
    outPointers_.assign(outputs_.size(), {});
    inPointers_.assign(inputs_.size(), {});
    for (std::size_t k = 0; k < outputs_.size(); ++k)
        outPointers_[k].assign(outputs_[k].channels, nullptr);
    for (std::size_t k = 0; k < inputs_.size(); ++k)
        inPointers_[k].assign(inputs_[k].channels, nullptr);
    outBuffers_.assign(outputs_.size(), clap_audio_buffer_t{});
    inBuffers_.assign(inputs_.size(), clap_audio_buffer_t{});
    notes_.fill({});
    nextNote_ = 0;
}

tresult WrappedPlugin::setActive(TBool state)
{
    if (!plugin_)
        return kNotInitialized;
    pumpMainThread();
    if (state)
    {
        if (active_)
            return kResultOk;
        prepareAudio();
        if (!plugin_->activate || !plugin_->activate(plugin_, sampleRate_, 1, maxBlock_))
            return kResultFalse;
        active_ = true;
        started_ = false;
        steadyTime_ = 0;
        return kResultOk;
    }
    if (!active_)
        return kResultOk;
    if (started_ && plugin_->stop_processing)
        plugin_->stop_processing(plugin_);
    started_ = false;
    processing_ = false;
    if (plugin_->deactivate)
        plugin_->deactivate(plugin_);
    active_ = false;
    pumpMainThread();
    return kResultOk;
}

tresult WrappedPlugin::setProcessing(TBool state)
{
    if (!active_)
        return state ? kNotInitialized : kResultOk;
    if (state)
    {
        // The plug-in starts processing on the audio thread, with the first process call.
        processing_ = true;
        return kResultOk;
    }
    processing_ = false;
    if (started_ && plugin_->stop_processing)
        plugin_->stop_processing(plugin_);
    started_ = false;
    return kResultOk;
}

const WrappedPlugin::AudioParam* WrappedPlugin::audioParamOf(clap_id id) const
{
    const auto it = std::lower_bound(audioParams_.begin(), audioParams_.end(), id,
                                     [](const AudioParam& a, clap_id v) { return a.id < v; });
    return it != audioParams_.end() && it->id == id ? &*it : nullptr;
}

void WrappedPlugin::addEvent(const EventSlot& e)
{
    if (eventCount_ >= events_.size())
        return;
    events_[eventCount_] = e;
    order_[eventCount_] = eventCount_;
    ++eventCount_;
}

void WrappedPlugin::rememberNote(std::int32_t noteId, std::int16_t channel, std::int16_t key)
{
    if (noteId < 0)
        return;
    notes_[nextNote_] = {noteId, channel, key};
    nextNote_ = (nextNote_ + 1) % notes_.size();
}

const WrappedPlugin::SoundingNote* WrappedPlugin::noteOf(std::int32_t noteId) const
{
    if (noteId < 0)
        return nullptr;
    for (const SoundingNote& n : notes_)
        if (n.noteId == noteId)
            return &n;
    return nullptr;
}

void WrappedPlugin::collectEvents(IEventList* list)
{
    if (!list)
        return;
    const int32 count = list->getEventCount();
    for (int32 i = 0; i < count && eventCount_ < events_.size(); ++i)
    {
        Event e{};
        if (list->getEvent(i, e) != kResultOk || e.busIndex < 0 ||
            std::size_t(e.busIndex) >= noteInputs_.size())
            continue;
        const std::uint32_t time = frameOf(e.sampleOffset, frames_);
        const auto port = std::int16_t(e.busIndex);
        const std::uint32_t dialects = noteInputs_[std::size_t(e.busIndex)].dialects;
        EventSlot slot{};
        switch (e.type)
        {
        case Event::kNoteOnEvent:
        case Event::kNoteOffEvent:
        {
            const bool on = e.type == Event::kNoteOnEvent;
            const int16 channel = on ? e.noteOn.channel : e.noteOff.channel;
            const int16 pitch = on ? e.noteOn.pitch : e.noteOff.pitch;
            const float velocity = on ? e.noteOn.velocity : e.noteOff.velocity;
            const int32 noteId = on ? e.noteOn.noteId : e.noteOff.noteId;
            if (pitch < 0 || pitch > 127 || channel < 0 || channel >= kMidiChannels)
                continue;
            const double v = std::isfinite(velocity) ? std::clamp(double(velocity), 0.0, 1.0) : 0.0;
            if (dialects & CLAP_NOTE_DIALECT_CLAP)
            {
                slot.note.header = header(sizeof(clap_event_note_t), time,
                                          on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF,
                                          e.flags & Event::kIsLive ? CLAP_EVENT_IS_LIVE : 0);
                slot.note.note_id = noteId >= 0 ? noteId : -1;
                slot.note.port_index = port;
                slot.note.channel = channel;
                slot.note.key = pitch;
                slot.note.velocity = v;
            }
            else if (dialects & CLAP_NOTE_DIALECT_MIDI)
            {
                slot.midi.header = header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
                slot.midi.port_index = std::uint16_t(port);
                slot.midi.data[0] = std::uint8_t((on ? 0x90 : 0x80) | channel);
                slot.midi.data[1] = std::uint8_t(pitch);
                slot.midi.data[2] = std::max<std::uint8_t>(on ? 1 : 0, midiByte(v, 127.0));
            }
            else
                continue;
            if (on)
                rememberNote(noteId, channel, pitch);
            addEvent(slot);
            break;
        }
        case Event::kPolyPressureEvent:
        {
            const auto& p = e.polyPressure;
            if (p.pitch < 0 || p.pitch > 127 || p.channel < 0 || p.channel >= kMidiChannels)
                continue;
            if (dialects & CLAP_NOTE_DIALECT_CLAP)
            {
                slot.expression.header =
                    header(sizeof(clap_event_note_expression_t), time, CLAP_EVENT_NOTE_EXPRESSION);
                slot.expression.expression_id = CLAP_NOTE_EXPRESSION_PRESSURE;
                slot.expression.note_id = p.noteId >= 0 ? p.noteId : -1;
                slot.expression.port_index = port;
                slot.expression.channel = p.channel;
                slot.expression.key = p.pitch;
                slot.expression.value =
                    std::isfinite(p.pressure) ? std::clamp(double(p.pressure), 0.0, 1.0) : 0.0;
            }
            else if (dialects & CLAP_NOTE_DIALECT_MIDI)
            {
                slot.midi.header = header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
                slot.midi.port_index = std::uint16_t(port);
                slot.midi.data[0] = std::uint8_t(0xA0 | p.channel);
                slot.midi.data[1] = std::uint8_t(p.pitch);
                slot.midi.data[2] = midiByte(p.pressure, 127.0);
            }
            else
                continue;
            addEvent(slot);
            break;
        }
        case Event::kNoteExpressionValueEvent:
        {
            const auto& x = e.noteExpressionValue;
            const ExpressionMap* map = expressionOf(x.typeId);
            if (!map || !(dialects & CLAP_NOTE_DIALECT_CLAP))
                continue;
            slot.expression.header =
                header(sizeof(clap_event_note_expression_t), time, CLAP_EVENT_NOTE_EXPRESSION);
            slot.expression.expression_id = map->clapId;
            slot.expression.note_id = x.noteId >= 0 ? x.noteId : -1;
            slot.expression.port_index = port;
            const SoundingNote* note = noteOf(x.noteId);
            slot.expression.channel = note ? note->channel : -1;
            slot.expression.key = note ? note->key : -1;
            slot.expression.value = expressionValue(*map, x.value);
            addEvent(slot);
            break;
        }
        case Event::kDataEvent:
            if (e.data.type != DataEvent::kMidiSysEx || !e.data.bytes || e.data.size == 0 ||
                !(dialects & CLAP_NOTE_DIALECT_MIDI))
                continue;
            slot.sysex.header =
                header(sizeof(clap_event_midi_sysex_t), time, CLAP_EVENT_MIDI_SYSEX);
            slot.sysex.port_index = std::uint16_t(port);
            slot.sysex.buffer = e.data.bytes;
            slot.sysex.size = e.data.size;
            addEvent(slot);
            break;
        default:
            break;
        }
    }
}

void WrappedPlugin::collectParamChanges(IParameterChanges* changes)
{
    if (!changes)
        return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const AudioParam* param = audioParamOf(id);
        int channel = 0, controller = 0;
        const bool midi = !param && midiParamOf(id, channel, controller);
        if (!param && !midi)
            continue;
        const int32 points = queue->getPointCount();
        for (int32 p = 0; p < points && eventCount_ < events_.size(); ++p)
        {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != kResultOk || !std::isfinite(value))
                continue;
            value = std::clamp(value, 0.0, 1.0);
            const std::uint32_t time = frameOf(offset, frames_);
            EventSlot slot{};
            if (param)
            {
                const double range = param->max - param->min;
                double plain = param->min + value * range;
                if (param->stepped)
                    plain = param->min + std::round(value * range);
                slot.param.header =
                    header(sizeof(clap_event_param_value_t), time, CLAP_EVENT_PARAM_VALUE);
                slot.param.param_id = id;
                slot.param.cookie = param->cookie;
                slot.param.note_id = -1;
                slot.param.port_index = -1;
                slot.param.channel = -1;
                slot.param.key = -1;
                slot.param.value = std::clamp(plain, param->min, param->max);
            }
            else
            {
                slot.midi.header = header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
                slot.midi.port_index = 0;
                if (controller == kPitchBend)
                {
                    const auto bend = std::uint16_t(std::lround(value * 16383.0));
                    slot.midi.data[0] = std::uint8_t(0xE0 | channel);
                    slot.midi.data[1] = std::uint8_t(bend & 0x7F);
                    slot.midi.data[2] = std::uint8_t(bend >> 7);
                }
                else if (controller == kAfterTouch)
                {
                    slot.midi.data[0] = std::uint8_t(0xD0 | channel);
                    slot.midi.data[1] = midiByte(value, 127.0);
                }
                else
                {
                    slot.midi.data[0] = std::uint8_t(0xB0 | channel);
                    slot.midi.data[1] = std::uint8_t(controller);
                    slot.midi.data[2] = midiByte(value, 127.0);
                }
            }
            addEvent(slot);
        }
    }
}

void WrappedPlugin::fillTransport(const ProcessContext* c)
{
    transport_ = {};
    transport_.header = header(sizeof(clap_event_transport_t), 0, CLAP_EVENT_TRANSPORT);
    if (!c)
        return;
    auto beats = [](double b)
    { return clap_beattime(std::llround(b * double(CLAP_BEATTIME_FACTOR))); };
    std::uint32_t flags = 0;
    if (c->state & ProcessContext::kPlaying)
        flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (c->state & ProcessContext::kRecording)
        flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (c->state & ProcessContext::kCycleActive)
        flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    if ((c->state & ProcessContext::kTempoValid) && std::isfinite(c->tempo) && c->tempo > 0)
    {
        flags |= CLAP_TRANSPORT_HAS_TEMPO;
        transport_.tempo = c->tempo;
    }
    if ((c->state & ProcessContext::kProjectTimeMusicValid) && std::isfinite(c->projectTimeMusic))
    {
        flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        transport_.song_pos_beats = beats(c->projectTimeMusic);
        if ((c->state & ProcessContext::kBarPositionValid) && std::isfinite(c->barPositionMusic))
            transport_.bar_start = beats(c->barPositionMusic);
        if ((c->state & ProcessContext::kCycleValid) && std::isfinite(c->cycleStartMusic) &&
            std::isfinite(c->cycleEndMusic))
        {
            transport_.loop_start_beats = beats(c->cycleStartMusic);
            transport_.loop_end_beats = beats(c->cycleEndMusic);
        }
    }
    if (sampleRate_ > 0)
    {
        flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        transport_.song_pos_seconds = clap_sectime(std::llround(
            double(c->projectTimeSamples) / sampleRate_ * double(CLAP_SECTIME_FACTOR)));
    }
    if ((c->state & ProcessContext::kTimeSigValid) && c->timeSigNumerator > 0 &&
        c->timeSigDenominator > 0)
    {
        flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        transport_.tsig_num = std::uint16_t(std::min(c->timeSigNumerator, 0xFFFF));
        transport_.tsig_denom = std::uint16_t(std::min(c->timeSigDenominator, 0xFFFF));
        if (c->state & ProcessContext::kBarPositionValid)
        {
            const double barBeats = 4.0 * c->timeSigNumerator / c->timeSigDenominator;
            if (barBeats > 0 && std::isfinite(c->barPositionMusic))
                transport_.bar_number =
                    std::int32_t(std::floor(c->barPositionMusic / barBeats + 0.5));
        }
    }
    transport_.flags = flags;
}

tresult WrappedPlugin::process(ProcessData& data)
{
    if (!plugin_ || !active_)
        return kNotInitialized;
    if (data.numSamples < 0 || std::uint32_t(data.numSamples) > maxBlock_)
        return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32)
        return kResultFalse;
    ProcessScope scope;
    frames_ = std::uint32_t(data.numSamples);

    eventCount_ = 0;
    collectEvents(data.inputEvents);
    collectParamChanges(data.inputParameterChanges);
    // Time order, and within one frame the order the host gave.
    std::sort(order_.begin(), order_.begin() + eventCount_,
              [&](std::uint32_t a, std::uint32_t b)
              {
                  const auto ta = events_[a].header.time, tb = events_[b].header.time;
                  return ta != tb ? ta < tb : a < b;
              });

    if (frames_ == 0)
    {
        // A parameter flush without audio.
        if (params_ && params_->flush)
            params_->flush(plugin_, &inEvents_, &outEvents_);
        return kResultOk;
    }

    // Some hosts process without announcing it through setProcessing first.
    if (!started_)
        started_ = !plugin_->start_processing || plugin_->start_processing(plugin_);
    if (!started_)
        return kResultFalse;

    std::size_t next = 0;
    auto bind = [&](std::vector<Port>& ports, std::vector<std::vector<float*>>& pointers,
                    std::vector<clap_audio_buffer_t>& buffers, AudioBusBuffers* host,
                    int32 hostCount, bool input)
    {
        for (std::size_t k = 0; k < ports.size(); ++k)
        {
            const std::uint32_t channels = ports[k].channels;
            AudioBusBuffers* bus = int32(k) < hostCount && host ? &host[k] : nullptr;
            const bool usable = bus && bus->channelBuffers32 && bus->numChannels >= int32(channels);
            for (std::uint32_t c = 0; c < channels; ++c)
            {
                float* hostChannel = usable ? bus->channelBuffers32[c] : nullptr;
                float* own = scratch_[next++].data();
                if (hostChannel)
                    pointers[k][c] = hostChannel;
                else
                {
                    if (input)
                        std::fill(own, own + frames_, 0.0f);
                    pointers[k][c] = own;
                }
            }
            if (bus && !input)
                bus->silenceFlags = 0;
            buffers[k] = {};
            buffers[k].data32 = pointers[k].data();
            buffers[k].channel_count = channels;
        }
    };
    bind(outputs_, outPointers_, outBuffers_, data.outputs, data.numOutputs, false);
    bind(inputs_, inPointers_, inBuffers_, data.inputs, data.numInputs, true);

    fillTransport(data.processContext);
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames_;
    p.transport = data.processContext ? &transport_ : nullptr;
    p.audio_inputs = inBuffers_.empty() ? nullptr : inBuffers_.data();
    p.audio_outputs = outBuffers_.empty() ? nullptr : outBuffers_.data();
    p.audio_inputs_count = std::uint32_t(inBuffers_.size());
    p.audio_outputs_count = std::uint32_t(outBuffers_.size());
    p.in_events = &inEvents_;
    p.out_events = &outEvents_;
    const clap_process_status status =
        plugin_->process ? plugin_->process(plugin_, &p) : CLAP_PROCESS_ERROR;
    steadyTime_ += frames_;
    return status == CLAP_PROCESS_ERROR ? kResultFalse : kResultOk;
}

bool WrappedPlugin::isAudioThread()
{
    return tInProcess;
}

std::uint32_t WrappedPlugin::inputSize(const clap_input_events_t* list)
{
    return static_cast<WrappedPlugin*>(list->ctx)->eventCount_;
}

const clap_event_header_t* WrappedPlugin::inputGet(const clap_input_events_t* list, std::uint32_t i)
{
    auto* self = static_cast<WrappedPlugin*>(list->ctx);
    if (i >= self->eventCount_)
        return nullptr;
    return &self->events_[self->order_[i]].header;
}

bool WrappedPlugin::outputPush(const clap_output_events_t* list, const clap_event_header_t* e)
{
    return static_cast<WrappedPlugin*>(list->ctx)->pushOutput(e);
}

bool WrappedPlugin::pushOutput(const clap_event_header_t* e)
{
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;
    Outgoing o{};
    o.type = e->type;
    if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof(clap_event_param_value_t))
    {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        o.id = v->param_id;
        o.value = v->value;
    }
    else if ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
              e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
             e->size >= sizeof(clap_event_param_gesture_t))
        o.id = reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
    else
        return true; // notes ending, MIDI out: VST3 hosts have no use for them here
    const std::size_t write = outgoingWrite_.load(std::memory_order_relaxed);
    if (write - outgoingRead_.load(std::memory_order_acquire) >= kOutgoing)
        return false;
    outgoing_[write % kOutgoing] = o;
    outgoingWrite_.store(write + 1, std::memory_order_release);
    if (!isMainThread())
        callbackRequested.store(true); // wakes the next main-thread pump
    return true;
}

// --- main thread
// ------------------------------------------------------------------------------------

void WrappedPlugin::deliverOutgoing()
{
    std::size_t read = outgoingRead_.load(std::memory_order_relaxed);
    const std::size_t write = outgoingWrite_.load(std::memory_order_acquire);
    for (; read != write; ++read)
    {
        const Outgoing o = outgoing_[read % kOutgoing];
        outgoingRead_.store(read + 1, std::memory_order_release);
        if (!handler_ || !paramOf(o.id))
            continue;
        if (o.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
            handler_->beginEdit(o.id);
        else if (o.type == CLAP_EVENT_PARAM_GESTURE_END)
            handler_->endEdit(o.id);
        else
            handler_->performEdit(o.id, toNormalized(paramOf(o.id)->info, o.value));
    }
}

void WrappedPlugin::flushOnMainThread(const EventSlot* extra)
{
    if (!plugin_ || active_ || !params_ || !params_->flush)
        return;
    eventCount_ = 0;
    if (!events_.empty() && extra)
        addEvent(*extra);
    else if (extra)
    {
        // Not yet activated: a one-event list of its own.
        struct One
        {
            const EventSlot* e;
            static std::uint32_t size(const clap_input_events_t*) { return 1; }
            static const clap_event_header_t* get(const clap_input_events_t* l, std::uint32_t i)
            {
                return i == 0 ? &static_cast<One*>(l->ctx)->e->header : nullptr;
            }
        } one{extra};
        clap_input_events_t in{&one, &One::size, &One::get};
        params_->flush(plugin_, &in, &outEvents_);
        deliverOutgoing();
        return;
    }
    params_->flush(plugin_, &inEvents_, &outEvents_);
    eventCount_ = 0;
    deliverOutgoing();
}

void WrappedPlugin::pumpMainThread()
{
    if (!plugin_ || !isMainThread())
        return;
    if (restartRequested.exchange(false))
        restartFor(kReloadComponent);
    if (callbackRequested.exchange(false) && plugin_->on_main_thread)
        plugin_->on_main_thread(plugin_);
    if (flushRequested.exchange(false) && !active_)
        flushOnMainThread(nullptr);
    deliverOutgoing();
}

void WrappedPlugin::paramsRescan(clap_param_rescan_flags flags)
{
    if (!isMainThread())
        return;
    int32 restart = 0;
    if (flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT))
        restart |= kParamValuesChanged;
    if (flags & (CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_ALL))
    {
        // Ranges and the list itself only change while inactive; names may change any time.
        if (!active_)
            readParams();
        else
            for (Param& p : paramList_)
            {
                clap_param_info_t info{};
                for (std::uint32_t i = 0; i < params_->count(plugin_); ++i)
                    if (params_->get_info(plugin_, i, &info) && info.id == p.info.id)
                    {
                        std::memcpy(p.info.name, info.name, sizeof p.info.name);
                        p.info.name[sizeof p.info.name - 1] = 0;
                        break;
                    }
            }
        restart |= kParamTitlesChanged | kParamValuesChanged;
    }
    restartFor(restart);
}

void WrappedPlugin::portsChanged(bool namesOnly)
{
    if (!isMainThread())
        return;
    // The list and the channel counts only change while inactive.
    if (!active_)
    {
        auto outputs = outputs_;
        readPorts();
        for (std::size_t k = 0; k < outputs_.size() && k < outputs.size(); ++k)
            outputs_[k].active = outputs[k].active;
    }
    restartFor(namesOnly ? kIoTitlesChanged : kIoChanged);
}

void WrappedPlugin::markDirty()
{
    if (handler2_)
        handler2_->setDirty(1);
}

void WrappedPlugin::restartFor(int32 flags)
{
    if (flags != 0 && handler_ && isMainThread())
        handler_->restartComponent(flags);
}

// --- run loop, timers and descriptors
// -----------------------------------------------------------------

void WrappedPlugin::attachRunLoop(IRunLoop* loop, bool fromFrame)
{
    if (!loop || runLoop_)
        return;
    runLoop_ = loop;
    runLoop_->addRef();
    runLoopFromFrame_ = fromFrame;
    auto* timer = new MainTimer(this);
    mainTimer_ = timer;
    runLoop_->registerTimer(mainTimer_, 16);
    for (Timer* t : timers_)
        t->registered = runLoop_->registerTimer(t->handler, t->period) == kResultOk;
    for (Fd* f : fds_)
        f->registered = runLoop_->registerEventHandler(f->handler, f->fd) == kResultOk;
}

void WrappedPlugin::detachRunLoop()
{
    if (!runLoop_)
        return;
    for (Timer* t : timers_)
        if (t->registered)
            runLoop_->unregisterTimer(t->handler);
    for (Fd* f : fds_)
        if (f->registered)
            runLoop_->unregisterEventHandler(f->handler);
    for (Timer* t : timers_)
        t->registered = false;
    for (Fd* f : fds_)
        f->registered = false;
    if (mainTimer_)
    {
        runLoop_->unregisterTimer(mainTimer_);
        static_cast<MainTimer*>(mainTimer_)->forget();
        mainTimer_->release();
        mainTimer_ = nullptr;
    }
    runLoop_->release();
    runLoop_ = nullptr;
    runLoopFromFrame_ = false;
}

void WrappedPlugin::frameChanged(IPlugFrame* frame)
{
    if (runLoop_ && runLoopFromFrame_)
        detachRunLoop();
    if (frame && !runLoop_)
        if (auto loop = queryPtr<IRunLoop>(frame))
            attachRunLoop(loop.get(), true);
}

bool WrappedPlugin::registerTimer(std::uint32_t periodMs, clap_id* id)
{
    // The plug-in may ask during its init, before its own timer extension is looked up; the
    // handler looks for it when the timer fires.
    if (!id)
        return false;
    clap_id fresh = 1;
    for (const Timer* t : timers_)
        fresh = std::max(fresh, t->id + 1);
    auto* t =
        new Timer{fresh, std::max<std::uint32_t>(periodMs, 1), new Timer::Handler(this, fresh)};
    timers_.push_back(t);
    if (runLoop_)
        t->registered = runLoop_->registerTimer(t->handler, t->period) == kResultOk;
    *id = fresh;
    return true;
}

bool WrappedPlugin::unregisterTimer(clap_id id)
{
    const auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](Timer* t) { return t->id == id; });
    if (it == timers_.end())
        return false;
    Timer* t = *it;
    timers_.erase(it);
    if (runLoop_ && t->registered)
        runLoop_->unregisterTimer(t->handler);
    t->handler->forget();
    t->handler->release();
    delete t;
    return true;
}

bool WrappedPlugin::registerFd(int fd, clap_posix_fd_flags_t flags)
{
    if (fd < 0 || std::any_of(fds_.begin(), fds_.end(), [&](Fd* f) { return f->fd == fd; }))
        return false;
    auto* f = new Fd{fd, new Fd::Handler(this, fd)};
    f->handler->flags = flags;
    fds_.push_back(f);
    if (runLoop_)
        f->registered = runLoop_->registerEventHandler(f->handler, fd) == kResultOk;
    return true;
}

bool WrappedPlugin::modifyFd(int fd, clap_posix_fd_flags_t flags)
{
    for (Fd* f : fds_)
        if (f->fd == fd)
        {
            f->handler->flags = flags;
            return true;
        }
    return false;
}

bool WrappedPlugin::unregisterFd(int fd)
{
    const auto it = std::find_if(fds_.begin(), fds_.end(), [&](Fd* f) { return f->fd == fd; });
    if (it == fds_.end())
        return false;
    Fd* f = *it;
    fds_.erase(it);
    if (runLoop_ && f->registered)
        runLoop_->unregisterEventHandler(f->handler);
    f->handler->forget();
    f->handler->release();
    delete f;
    return true;
}

// --- editor
// -------------------------------------------------------------------------------------------

IPlugView* WrappedPlugin::createView(FIDString name)
{
    if (!plugin_ || !gui_ || view_ || !name || std::strcmp(name, kEditorViewType) != 0)
        return nullptr;
    if (!gui_->is_api_supported || !gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false))
        return nullptr;
    pumpMainThread();
    auto* view = new PlugView(this);
    view_ = view;
    return view;
}

void WrappedPlugin::viewGone(PlugView* view)
{
    if (view_ == view)
        view_ = nullptr;
}

bool WrappedPlugin::requestResize(std::uint32_t width, std::uint32_t height)
{
    return view_ && view_->requestResize(width, height);
}

} // namespace clap_to_vst3
