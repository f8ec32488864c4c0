/*
 * Presents one CLAP plug-in to a VST3 host as a single object that is both component and
 * controller. initialize creates the plug-in, looks up its extensions and caches its ports and
 * parameters; the host's queries are then answered from those caches or by asking the plug-in,
 * until shutdown lets everything go. Edits coming out of the plug-in wait in a ring that
 * deliverOutgoing empties into the host's component handler, and pumpMainThread does this from a
 * run-loop timer and around state calls. Whether the plug-in is active decides the route of a
 * change: inactive, it is flushed on the main thread; active, it is left to process.
 */
#include "WrappedPlugin.h"

#include "EventEncoding.h"
#include "HostServices.h"
#include "Misuse.h"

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

// The largest state a host stream may hand over, 128 MiB: the most the plug-ins presented here
// take (the sampler refuses a longer state). A longer stream is refused as soon as its length
// shows, rather than copied whole for the plug-in to refuse.
constexpr std::size_t kMaxStateBytes = std::size_t(1) << 27;

// FNV-1a over a state's bytes, fed in pieces as they pass.
struct StateDigest
{
    // The 64-bit FNV-1a offset basis; the multiplier in add is the matching prime. The hash runs
    // on across calls, so adding "ab" and then "c" gives the same value as adding "abc" at once.
    // That lets a state saved in many small writes match the same state hashed whole.
    std::uint64_t value = 0xcbf29ce484222325ull;
    // Compared together with the hash in setComponentState, so two states must agree in length as
    // well to count as the same.
    std::uint64_t size = 0;
    void add(const void* data, std::size_t n)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i)
            value = (value ^ bytes[i]) * 0x100000001b3ull;
        size += n;
    }
};

// Lets the plug-in's save write straight into a host stream while its bytes are hashed. The CLAP
// stream's ctx points at this struct on the caller's stack, so it is valid only during the save
// call.
struct StreamWriter
{
    IBStream* stream;
    StateDigest digest;
    static std::int64_t write(const clap_ostream_t* s, const void* buffer, std::uint64_t size)
    {
        auto* self = static_cast<StreamWriter*>(s->ctx);
        // One call passes on at most 2^30 bytes, so the count fits int32. CLAP allows a short
        // write: the plug-in sees the smaller return value and calls again for the rest, so 3 GiB
        // takes at least three calls.
        const auto want = int32(std::min<std::uint64_t>(size, 1u << 30));
        if (want == 0)
            return 0;
        int32 done = 0;
        // A count outside 0..want is treated as a failed write, because the digest below trusts it
        // as the number of readable bytes in the buffer.
        if (self->stream->write(const_cast<void*>(buffer), want, &done) != kResultOk || done < 0 ||
            done > want)
            return -1;
        // Only the bytes the stream took are hashed. After a short write the plug-in sends the
        // remainder again, and hashing the full request here would count it twice.
        self->digest.add(buffer, std::size_t(done));
        return done;
    }
};

// Feeds a state already held in memory to the plug-in's load. It borrows the vector, which must
// stay alive and unchanged until load returns.
struct MemoryReader
{
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
    static std::int64_t read(const clap_istream_t* s, void* buffer, std::uint64_t size)
    {
        auto* self = static_cast<MemoryReader*>(s->ctx);
        // position never passes the size, since each read is cut to what is left, so this cannot
        // wrap. Ten bytes read eight at a time give 8, 2 and then 0, which CLAP takes as the end
        // of the stream.
        const std::size_t left = self->bytes->size() - self->position;
        const auto n = std::size_t(std::min<std::uint64_t>(size, left));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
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
// Drives pumpMainThread from the host's run loop. It is reference counted because the loop may
// hold it longer than the wrapper does; after forget, a late tick finds no owner and does nothing.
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

// A timer the plug-in asked for. It exists whether or not there is a run loop, so it can be
// registered with a loop that turns up later.
struct WrappedPlugin::Timer
{
    class Handler final : public Object<ITimerHandler>
    {
      public:
        Handler(WrappedPlugin* owner, clap_id id) : owner_(owner), id_(id) {}
        void onTimer() override
        {
            // shutdown clears plugin_ but leaves timerSupport_ pointing at the old table, so a set
            // extension pointer alone does not prove there is a plug-in to call.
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
    // True only while the current run loop has accepted the handler; detachRunLoop and
    // unregisterTimer unregister nothing else.
    bool registered = false;
};

// A file descriptor the plug-in wants watched, kept on the same terms as a Timer: it outlasts run
// loops and is registered with whichever one is attached.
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
        // The VST3 callback names only the descriptor, not what it is ready for, so on_fd is given
        // the flags the plug-in last asked for.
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
        // The casts name one path to FUnknown, through ComponentShim's IComponent. An object
        // carrying several interfaces can hold more than one FUnknown base, and a direct
        // conversion would then be ambiguous.
        return static_cast<IComponent*>(
            static_cast<ComponentShim*>(new WrappedPlugin(factory, std::move(pluginId))));
    }
    catch (const std::exception&)
    {
        // No standard exception may cross into the host, so running out of memory, for instance,
        // shows up as a null object.
        return nullptr;
    }
}

WrappedPlugin::WrappedPlugin(const clap_plugin_factory_t* factory, std::string pluginId)
    : factory_(factory), pluginId_(std::move(pluginId)), mainThread_(std::this_thread::get_id())
{
    // Both event lists find this object through ctx, so it must stay at one address for as long as
    // the plug-in may use them.
    inEvents_.ctx = this;
    inEvents_.size = inputSize;
    inEvents_.get = inputGet;
    outEvents_.ctx = this;
    outEvents_.try_push = outputPush;
}

WrappedPlugin::~WrappedPlugin()
{
    // Covers a host that releases the object without calling terminate. After terminate this
    // second run finds null pointers and empty lists and changes nothing.
    shutdown();
}

// Reports a call made on the wrong thread, or on the main thread from inside process, but does not
// stop it. Callers carry on either way and still need their own checks.
void WrappedPlugin::checkMainThread(const char* call) const
{
    if (!isMainThread())
        reportMisuse(call, "main thread");
    else if (isAudioThread())
        reportMisuse(call, "main thread, outside process");
    else
        writeReportedMisuse();
}

tresult WrappedPlugin::initialize(FUnknown* context)
{
    // A second initialize without a terminate between them is refused, leaving the running plug-in
    // as it is.
    if (plugin_)
        return kResultFalse;
    // The thread that initialises takes over from the one noted by the constructor, since a host
    // may construct the object elsewhere.
    mainThread_ = std::this_thread::get_id();
    hostName_.clear();
    if (auto app = queryPtr<IHostApplication>(context))
    {
        String128 name = {};
        if (app->getName(name) == kResultOk)
            hostName_ = fromString128(name);
    }
    // detach keeps the reference that queryPtr obtained; shutdown releases it. The loop is only
    // stored here and is attached once the plug-in is ready.
    if (auto loop = queryPtr<IRunLoop>(context))
        contextRunLoop_ = loop.detach();
    // Must come before create_plugin, which is handed the address of this record and may use it
    // straight away.
    initHostRecord(host_, this, hostName_.empty() ? "VST3 host" : hostName_.c_str());
    plugin_ = factory_->create_plugin(factory_, &host_, pluginId_.c_str());
    if (!plugin_)
        return kResultFalse;
    // A plug-in that was created but failed its init is still owed a destroy. Clearing plugin_
    // afterwards keeps shutdown from destroying it again and lets the host try initialize once
    // more.
    if (!plugin_->init || !plugin_->init(plugin_))
    {
        if (plugin_->destroy)
            plugin_->destroy(plugin_);
        plugin_ = nullptr;
        return kResultFalse;
    }
    pluginInitialised_ = true;
    // CLAP forbids the host to ask for extensions before init, so the lookups wait until it has
    // succeeded.
    auto ext = [&](const char* id) { return plugin_->get_extension(plugin_, id); };
    params_ = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    audioPorts_ = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    notePorts_ = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
    gui_ = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
    latency_ = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    tail_ = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
    render_ = static_cast<const clap_plugin_render_t*>(ext(CLAP_EXT_RENDER));
    timerSupport_ = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
    fdSupport_ = static_cast<const clap_plugin_posix_fd_support_t*>(ext(CLAP_EXT_POSIX_FD_SUPPORT));
    midiControllers_ = static_cast<const clap_plugin_midi_controllers_as_vst3_t*>(
        ext(CLAP_PLUGIN_MIDI_CONTROLLERS_AS_VST3));
    // An extension lacking a function the wrapper relies on is dropped here, so later code need
    // only test the table pointer. Optional functions such as flush, value_to_text and
    // text_to_value are tested where they are used.
    if (params_ && (!params_->count || !params_->get_info || !params_->get_value))
        params_ = nullptr;
    if (state_ && (!state_->save || !state_->load))
        state_ = nullptr;
    if (timerSupport_ && !timerSupport_->on_timer)
        timerSupport_ = nullptr;
    if (render_ && !render_->set)
        render_ = nullptr;
    if (fdSupport_ && !fdSupport_->on_fd)
        fdSupport_ = nullptr;
    if (midiControllers_ && !midiControllers_->get)
        midiControllers_ = nullptr;
    readPorts();
    readParams();
    // Attached last, so ticks meet a plug-in whose extensions and caches are in place. Timers and
    // descriptors the plug-in registered during its init are handed to the loop at this point.
    if (contextRunLoop_)
        attachRunLoop(contextRunLoop_, false);
    return kResultOk;
}

tresult WrappedPlugin::terminate()
{
    checkMainThread("IPluginBase::terminate");
    shutdown();
    return kResultOk;
}

// The order matters. The view lets go while the plug-in still exists, and the plug-in is destroyed
// while the run loop and both lists are still there, since it may unregister its timers and
// descriptors on the way out. What it left behind is freed afterwards.
void WrappedPlugin::shutdown()
{
    if (view_)
        view_->detachPlugin();
    view_ = nullptr;
    if (plugin_)
    {
        // CLAP requires a plug-in to be inactive when it is destroyed.
        if (active_)
            deactivate();
        if (plugin_->destroy)
            plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    // Has to precede the deletions below, because it walks both lists to unregister their
    // handlers.
    detachRunLoop();
    for (Timer* t : timers_)
    {
        // The loop may still hold a reference, so the handler is cut off from this object before
        // our own reference goes.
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
    replaceHandler(nullptr);
}

// --- ports
// ----------------------------------------------------------------------------------------

void WrappedPlugin::readPorts()
{
    // The new lists are built aside and replace buses_ in one step at the end. A plug-in without
    // port extensions ends up with no buses.
    std::vector<Bus> outputs, inputs, notes;
    noteDialects_.clear();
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
                // A name that fills its whole array would otherwise be read past its end.
                info.name[sizeof info.name - 1] = 0;
                const bool main = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
                (input ? inputs : outputs)
                    .push_back({info.name, int32(std::min<std::uint32_t>(info.channel_count, 32)),
                                main ? kMain : kAux, main});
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
            // The first note port that can be read becomes the main bus and later ones auxiliary.
            // noteDialects_ grows in step with notes, so an event bus index is also an index into
            // it; midiMapped and getNoteExpressionCount depend on that.
            notes.push_back({info.name, kMidiChannels, notes.empty() ? kMain : kAux, true});
            noteDialects_.push_back(info.supported_dialects);
        }
    }
    buses_ = Buses(std::move(inputs), std::move(outputs), std::move(notes));
}

int32 WrappedPlugin::getBusCount(MediaType type, BusDirection dir)
{
    return buses_.count(type, dir);
}

tresult WrappedPlugin::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    return buses_.info(type, dir, index, bus);
}

tresult WrappedPlugin::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    checkMainThread("IComponent::activateBus");
    return buses_.activate(type, dir, index, state);
}

tresult WrappedPlugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts)
{
    checkMainThread("IAudioProcessor::setBusArrangements");
    return buses_.acceptArrangements(inputs, numIns, outputs, numOuts);
}

tresult WrappedPlugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    return buses_.arrangement(dir, index, arr);
}

// The component is its own controller, so there is no separate class to name. The id is zeroed so
// the caller never reads leftover bytes, and the false result sends the host to this object's own
// controller interface.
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
    // The list, the id index and the units are rebuilt together: paramIndex_ holds positions in
    // paramList_, and each parameter's unit is a position in units_, so refreshing one alone would
    // leave the others pointing wrongly.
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
            // If the plug-in lists an id twice, the first entry stands and the later one is
            // ignored, which keeps ids unique for the host.
            if (paramIndex_.count(p.info.id))
                continue;
            if (p.info.module[0])
            {
                // Each distinct module path becomes one unit, numbered by first appearance.
                // Modules "Osc", "Filter", "Osc" give units 1, 2 and 1; 0 remains the root, for
                // parameters with no module.
                auto it = std::find(units_.begin(), units_.end(), std::string(p.info.module));
                if (it == units_.end())
                {
                    units_.emplace_back(p.info.module);
                    // Taken afresh because emplace_back may move the vector and leave the old
                    // iterator dangling.
                    it = units_.end() - 1;
                }
                p.unit = UnitID(it - units_.begin()) + 1;
            }
            paramIndex_[p.info.id] = paramList_.size();
            paramList_.push_back(p);
        }
    }
    readMidiLayout();
}

// The plug-in's own layout of the MIDI controller stand-ins when it gives a usable one, else a
// set per channel under ids no CLAP parameter uses.
void WrappedPlugin::readMidiLayout()
{
    auto overlaps = [&](const MidiLayout& m)
    {
        // The comparison with base comes first so the unsigned subtraction cannot wrap. With base
        // 1000 and a count of 130, id 1129 overlaps and 1130 does not.
        return std::any_of(paramList_.begin(), paramList_.end(),
                           [&](const Param& p)
                           { return p.info.id >= m.base && p.info.id - m.base < m.count(); });
    };
    clap_midi_controllers_as_vst3_t asked{};
    if (midiControllers_ && midiControllers_->get(plugin_, &asked) &&
        (asked.channel_count <= 1 || asked.channel_count == std::uint32_t(kMidiChannels)))
    {
        const MidiLayout m{asked.first_param_id, int(asked.channel_count),
                           asked.pressure_and_bend ? kMidiControllers : kPlainMidiControllers};
        // Written as a subtraction from the top of the id range, because base plus count could
        // itself overflow. A layout running past the last id or touching a real parameter is
        // passed over.
        if (m.count() <= std::numeric_limits<ParamID>::max() - m.base && !overlaps(m))
        {
            midi_ = m;
            return;
        }
    }
    midi_ = {};
    while (overlaps(midi_))
        midi_.base -= 0x10000;
}

bool WrappedPlugin::midiMapped() const
{
    return midi_.channels > 0 && !noteDialects_.empty() &&
           (noteDialects_[0] & CLAP_NOTE_DIALECT_MIDI) != 0;
}

std::size_t WrappedPlugin::midiParamCount() const
{
    return midiMapped() ? std::size_t(midi_.count()) : 0;
}

bool WrappedPlugin::midiParamOf(ParamID id, int& channel, int& controller) const
{
    if (!midiMapped() || id < midi_.base || id - midi_.base >= midi_.count())
        return false;
    const ParamID k = id - midi_.base;
    channel = int(k / ParamID(midi_.controllers));
    controller = int(k % ParamID(midi_.controllers));
    return true;
}

// The pointer leads into paramList_, so it must not be kept across readParams.
const WrappedPlugin::Param* WrappedPlugin::paramOf(ParamID id) const
{
    const auto it = paramIndex_.find(id);
    return it == paramIndex_.end() ? nullptr : &paramList_[it->second];
}

double WrappedPlugin::toNormalized(const clap_param_info_t& info, double plain) const
{
    const double range = info.max_value - info.min_value;
    // Written as a negation so that a NaN range is caught along with an empty or reversed one, and
    // the division below never sees zero. For a range of -60 to 12, a plain value of -24 gives 36
    // / 72 = 0.5.
    if (!(range > 0) || !std::isfinite(plain))
        return 0.0;
    return std::clamp((plain - info.min_value) / range, 0.0, 1.0);
}

double WrappedPlugin::toPlain(const clap_param_info_t& info, double normalized) const
{
    const double v = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    const double range = info.max_value - info.min_value;
    double plain = info.min_value + v * range;
    // Steps are counted from the minimum: over 0 to 3, a normalized 0.5 is 1.5 steps and rounds to
    // 2. Rounding can overshoot a range that is not whole, 2.5 becoming 3, and the final clamp
    // brings it back.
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
        // VST3 counts steps, not values, so a range of 1 to 4 reports 3. A stepped range too wide
        // for the bound is reported as 0, continuous, which also keeps the conversion to int32 in
        // range.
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
    const int channel = k / midi_.controllers, controller = k % midi_.controllers;
    out.id = midi_.base + ParamID(k);
    char title[48];
    const char* name = controller == kAfterTouch  ? "Channel Pressure"
                       : controller == kPitchBend ? "Pitch Bend"
                                                  : "MIDI CC";
    // The title is built in up to three parts, giving for example "MIDI CC 74 (ch 3)". The number
    // appears only for plain controllers, and the channel, shown from 1, only when channels have
    // separate sets.
    int n = std::snprintf(title, sizeof title, "%s", name);
    if (controller < kAfterTouch)
        n += std::snprintf(title + n, sizeof title - std::size_t(n), " %d", controller);
    if (midi_.channels > 1)
        std::snprintf(title + n, sizeof title - std::size_t(n), " (ch %d)", channel + 1);
    toString128(title, out.title);
    toString128(title, out.shortTitle);
    // Pitch bend has 14 bits and rests in the middle; the other controllers have 7 bits and rest
    // at zero.
    out.stepCount = controller == kPitchBend ? 16383 : 127;
    out.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
    // Automatable so the host can play controller moves into them, hidden so they stay out of its
    // visible parameter list.
    out.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden;
    return kResultOk;
}

tresult WrappedPlugin::getParamStringByValue(ParamID id, ParamValue normalized, String128 string)
{
    checkMainThread("IEditController::getParamStringByValue");
    if (!string || !std::isfinite(normalized))
        return kInvalidArgument;
    if (const Param* p = paramOf(id))
    {
        const double plain = toPlain(p->info, normalized);
        char text[256] = {};
        // The plug-in words its own values where it can. The %g fallback also serves when it has
        // the function but declines this value.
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
        // Turns the value into the number a MIDI message would carry: a bend of 0.5 is 8191.5 and
        // rounds to 8192, the centre, and a controller at 0.5 is 63.5 and rounds to 64.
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
    checkMainThread("IEditController::getParamValueByString");
    const Param* p = paramOf(id);
    if (!p || !string)
        return kInvalidArgument;
    const std::string text = utf16ToUtf8(string, 128);
    double plain = 0.0;
    // The plug-in reads its own texts; only one that reads none is given the number's.
    if (params_->text_to_value)
    {
        if (!params_->text_to_value(plugin_, id, text.c_str(), &plain) || !std::isfinite(plain))
            return kResultFalse;
    }
    else
    {
        char* end = nullptr;
        plain = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so "3.5 dB" reads as 3.5. An end
        // equal to the start means no number was found, and the caller's value is left alone.
        if (end == text.c_str() || !std::isfinite(plain))
            return kResultFalse;
    }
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
    checkMainThread("IEditController::getParamNormalized");
    if (const Param* p = paramOf(id))
    {
        double plain = 0.0;
        // The plug-in is asked each time rather than a cached copy, so changes it made itself show
        // at once. Its default stands in if it cannot answer.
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
    checkMainThread("IEditController::setParamNormalized");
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
        // The cookie is the plug-in's own shortcut to its parameter, passed back as it was given
        // in the parameter info.
        e.param.cookie = p->info.cookie;
        // In CLAP, -1 in these four fields is the wildcard: the change is for the parameter as a
        // whole and not for one note, port, channel or key.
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
    checkMainThread("IEditController::setComponentHandler");
    replaceHandler(handler);
    return kResultOk;
}

// Keeps one reference on the handler and one on its optional second interface. The new handler is
// referenced before the old is released, and null simply drops both. Setting the same handler
// again leaves the counts alone.
void WrappedPlugin::replaceHandler(IComponentHandler* handler)
{
    if (handler == handler_)
        return;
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
}

tresult WrappedPlugin::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber number,
                                                   ParamID& id)
{
    // Only bus 0 is mapped, because midiMapped judges by the first note port. A layout of plain
    // controllers has a smaller limit, which turns away pressure and bend.
    if (!midiMapped() || busIndex != 0 || number < 0 || number >= midi_.controllers)
        return kResultFalse;
    // With one shared set, whatever channel the host names folds onto 0 before the id is worked
    // out.
    if (midi_.channels == 1) // one set for every channel
        channel = 0;
    else if (channel < 0 || channel >= midi_.channels)
        return kResultFalse;
    id = midi_.base + ParamID(channel * midi_.controllers + number);
    return kResultTrue;
}

int32 WrappedPlugin::getUnitCount()
{
    // One more than the modules, for the root unit.
    return int32(units_.size()) + 1;
}

tresult WrappedPlugin::getUnitInfo(int32 index, UnitInfo& info)
{
    if (index < 0 || index > int32(units_.size()))
        return kInvalidArgument;
    info = {};
    // Index and unit id are the same number: 0 is the nameless root and n is units_[n - 1],
    // matching the unit given to each parameter in readParams. All modules sit directly under the
    // root.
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
    // Note expressions are events of the CLAP dialect, so a port without it offers none. A count
    // of 0 also makes getNoteExpressionInfo refuse every index for that bus.
    if (busIndex < 0 || std::size_t(busIndex) >= noteDialects_.size() || channel < 0 ||
        channel >= kMidiChannels ||
        !(noteDialects_[std::size_t(busIndex)] & CLAP_NOTE_DIALECT_CLAP))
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
    // Typed text is in the expression's own scale and has to be brought to 0..1. Volume is a gain
    // up to 4, so 1 becomes 0.25; tuning is in semitones from -120 to 120, so 12 becomes 12 / 240
    // + 0.5 = 0.55. Anything beyond the ends is clamped.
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
    checkMainThread("IComponent::setState");
    if (!plugin_ || !state_ || !stream)
        return kResultFalse;
    std::vector<std::uint8_t> bytes;
    if (!readWhole(stream, bytes))
        return kResultFalse;
    return loadStateBytes(bytes);
}

// A stream that is too long, cannot be read or exhausts memory comes back as false. The vector may
// be partly filled by then, and callers drop it.
bool WrappedPlugin::readWhole(IBStream* stream, std::vector<std::uint8_t>& bytes)
{
    try
    {
        return readToEnd(stream, bytes, kMaxStateBytes);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

tresult WrappedPlugin::loadStateBytes(const std::vector<std::uint8_t>& bytes)
{
    // Work and edits still waiting belong to the old state, so they are dealt with before the new
    // one is loaded; otherwise the host would hear of them afterwards.
    pumpMainThread();
    StateDigest digest;
    digest.add(bytes.data(), bytes.size());
    bool ok = false;
    try
    {
        MemoryReader reader{&bytes};
        clap_istream_t in{&reader, &MemoryReader::read};
        ok = state_->load(plugin_, &in);
        // Hands on at once whatever the load queued or requested, without waiting for the next
        // timer tick.
        pumpMainThread();
    }
    catch (const std::exception&)
    {
        ok = false;
    }
    // A refused state is remembered too, so setComponentState can repeat the refusal for the same
    // bytes without loading them again.
    lastState_ = {digest.value, digest.size, true, ok};
    return ok ? kResultOk : kResultFalse;
}

tresult WrappedPlugin::saveComponentState(IBStream* stream)
{
    checkMainThread("IComponent::getState");
    if (!plugin_ || !state_ || !stream)
        return kResultFalse;
    pumpMainThread();
    StreamWriter writer{stream, {}};
    clap_ostream_t out{&writer, &StreamWriter::write};
    // On failure lastState_ keeps its earlier contents, since an incomplete state must not be
    // taken for one the plug-in accepted.
    if (!state_->save(plugin_, &out))
        return kResultFalse;
    lastState_ = {writer.digest.value, writer.digest.size, true, true};
    return kResultOk;
}

// Controller and component are one object: the state the host hands the controller is the one it
// gave (or took from) the component, and gets the component's verdict on it. Other bytes are
// loaded as the component would load them.
tresult WrappedPlugin::setComponentState(IBStream* stream)
{
    checkMainThread("IEditController::setComponentState");
    if (!stream)
        return kInvalidArgument;
    if (!plugin_ || !state_)
        return kResultFalse;
    std::vector<std::uint8_t> bytes;
    if (!readWhole(stream, bytes))
        return kResultFalse;
    StateDigest digest;
    digest.add(bytes.data(), bytes.size());
    // A host commonly calls setState and then setComponentState with the same bytes. The second
    // call matches here and returns the first one's result, so the plug-in loads once.
    if (lastState_.known && lastState_.digest == digest.value && lastState_.size == digest.size)
        return lastState_.accepted ? kResultOk : kResultFalse;
    return loadStateBytes(bytes);
}

// --- main thread
// ------------------------------------------------------------------------------------

void WrappedPlugin::deliverOutgoing()
{
    // Only this side moves the read index, so a relaxed load is enough for it. The acquire on the
    // write index makes the entries queued below it visible. Both indices run on without being
    // reset, and the remainder picks the slot.
    std::size_t read = outgoingRead_.load(std::memory_order_relaxed);
    const std::size_t write = outgoingWrite_.load(std::memory_order_acquire);
    for (; read != write; ++read)
    {
        // Copied out first, because once the read index is stored the producer may fill this slot
        // again.
        const Outgoing o = outgoing_[read % kOutgoing];
        outgoingRead_.store(read + 1, std::memory_order_release);
        // An entry with no handler to receive it, or whose parameter has gone since it was queued,
        // is dropped but still consumed, so it cannot block the ring.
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
    // An active plug-in exchanges its parameter events through process, so flushing is left to the
    // inactive state.
    if (!plugin_ || active_ || !params_ || !params_->flush)
        return;
    eventCount_ = 0;
    // addEvent needs the events_ storage. While that is still empty, the single event takes the
    // separate path below.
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
    // Worth calling with an empty input list too: flush is also how an inactive plug-in gets its
    // own parameter changes out, through outEvents_.
    params_->flush(plugin_, &inEvents_, &outEvents_);
    eventCount_ = 0;
    deliverOutgoing();
}

void WrappedPlugin::pumpMainThread()
{
    // Off the main thread nothing is touched, so requests stay flagged until a pump on the right
    // thread.
    if (!plugin_ || !isMainThread())
        return;
    writeReportedMisuse();
    // exchange clears each flag before acting on it, so a request raised during the work is kept
    // for the next pump and not lost.
    if (restartRequested.exchange(false))
        restartFor(kReloadComponent);
    // Runs ahead of the flush check, so a flush the plug-in asks for inside its callback is served
    // in the same pump.
    if (callbackRequested.exchange(false) && plugin_->on_main_thread)
        plugin_->on_main_thread(plugin_);
    // The request is cleared even while active, when process carries the parameter events and no
    // flush is due.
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
                // Entries are matched by id, not position, since the plug-in may list them in
                // another order now. Only the name is taken over; the range stays the one values
                // are being converted with.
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
        // The result looks into buses_, which readPorts replaces, so the outputs are copied to a
        // vector of their own first.
        const auto before = buses_.of(kAudio, kOutput);
        const std::vector<Bus> outputs(before.begin(), before.end());
        readPorts();
        const auto after = buses_.of(kAudio, kOutput);
        // Outputs are matched by position and keep their on or off state. If two become three, the
        // third keeps what readPorts gave it.
        for (std::size_t k = 0; k < after.size() && k < outputs.size(); ++k)
            after[k].active = outputs[k].active;
    }
    restartFor(namesOnly ? kIoTitlesChanged : kIoChanged);
}

void WrappedPlugin::markDirty()
{
    // handler2_ is null when the host lacks this optional interface, and the notice is then
    // skipped.
    if (handler2_)
        handler2_->setDirty(1);
}

void WrappedPlugin::restartFor(int32 flags)
{
    // The one gate for restart requests: no flags, no handler or the wrong thread means nothing is
    // sent, so callers may pass 0 freely.
    if (flags != 0 && handler_ && isMainThread())
        handler_->restartComponent(flags);
}

// --- run loop, timers and descriptors
// -----------------------------------------------------------------

void WrappedPlugin::attachRunLoop(IRunLoop* loop, bool fromFrame)
{
    // The first loop wins: while one is attached, any other is ignored until detachRunLoop.
    if (!loop || runLoop_)
        return;
    runLoop_ = loop;
    runLoop_->addRef();
    // Remembered so that frameChanged gives up only a loop that came from a frame; one from the
    // host context stays until shutdown.
    runLoopFromFrame_ = fromFrame;
    auto* timer = new MainTimer(this);
    mainTimer_ = timer;
    // Every 16 ms, about 60 times a second, which bounds how long queued edits normally wait.
    runLoop_->registerTimer(mainTimer_, 16);
    // Picks up timers registered before there was a loop. One the loop refuses stays listed with
    // registered false and gets another chance at the next attach.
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
    // Cleared for all, so the next loop starts from a fresh count of what it has accepted.
    for (Timer* t : timers_)
        t->registered = false;
    for (Fd* f : fds_)
        f->registered = false;
    if (mainTimer_)
    {
        runLoop_->unregisterTimer(mainTimer_);
        // Cut off before our reference is released, in case the loop still holds the timer and
        // ticks once more.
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
    // A frame's loop must not be used after the frame is gone. The plug-in's timers stay listed
    // and idle until another loop is attached.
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
    // One above the highest id in use, starting from 1: with timers 1 and 3 alive the next is 4,
    // so no two live timers share an id.
    clap_id fresh = 1;
    for (const Timer* t : timers_)
        fresh = std::max(fresh, t->id + 1);
    // A period of 0 is raised to 1 ms.
    auto* t =
        new Timer{fresh, std::max<std::uint32_t>(periodMs, 1), new Timer::Handler(this, fresh)};
    timers_.push_back(t);
    // Without a loop the call still succeeds, and the timer starts running once attachRunLoop
    // registers it.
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
    // Leaves the list before it is deleted, so no later walk over timers_ can meet a dangling
    // pointer.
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
    // Each descriptor can be registered once, which lets modifyFd and unregisterFd find it by
    // number alone. New flags for a known one go through modifyFd.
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
            // The run loop was told only the descriptor, so new flags need no fresh registration.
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
    // Only the watching ends here; the descriptor itself is not closed and stays with the plug-in.
    f->handler->forget();
    f->handler->release();
    delete f;
    return true;
}

// --- editor
// -------------------------------------------------------------------------------------------

IPlugView* WrappedPlugin::createView(FIDString name)
{
    checkMainThread("IEditController::createView");
    // One view at a time: while view_ is set, further requests get null until viewGone or shutdown
    // clears it.
    if (!plugin_ || !gui_ || view_ || !name || std::strcmp(name, kEditorViewType) != 0)
        return nullptr;
    // The false asks for an embedded X11 window and not a floating one, as a VST3 view lives
    // inside the host's window.
    if (!gui_->is_api_supported || !gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false))
        return nullptr;
    pumpMainThread();
    auto* view = new PlugView(this);
    // A plain pointer without a reference of its own: the host owns the returned view, and
    // viewGone must clear this before the view disappears.
    view_ = view;
    return view;
}

void WrappedPlugin::viewGone(PlugView* view)
{
    // Compared first, so a late call from an earlier view, cut off by shutdown, cannot clear a
    // newer one.
    if (view_ == view)
        view_ = nullptr;
}

bool WrappedPlugin::requestResize(std::uint32_t width, std::uint32_t height)
{
    return view_ && view_->requestResize(width, height);
}

} // namespace clap_to_vst3
