/*
 * Implements a CLAP plug-in whose callbacks write what they receive into one shared Recording,
 * which the tests read afterwards. The host enters through recordingEntry, gets the factory and
 * calls create, which fills the function table of a heap-allocated Instance. Instance holds the
 * per-plug-in host and timer, while parameter values and captured data live in recording(). init
 * clears that recording, so whatever a test wants to place in it must be set after init. Events
 * from a process call and from a parameter flush both go through record, which logs them and then
 * applies parameter changes.
 */
#include "RecordingClapPlugin.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstring>

namespace clap_to_vst3::test
{
namespace
{
// CLAP feature lists carry no count; the closing nullptr marks the end.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                                 nullptr};
const clap_plugin_descriptor_t kDescriptor = {CLAP_VERSION_INIT,
                                              "org.example.recording",
                                              "Recorder",
                                              "Example Vendor",
                                              "https://example.org",
                                              "",
                                              "",
                                              "1.2.3",
                                              "records what it gets",
                                              kFeatures};

// The clap_plugin_t handed to the host is a member of this object, and its plugin_data points back
// here, so both share one lifetime that ends in destroy. The host pointer must stay valid until
// then, because destroy still calls through it.
struct Instance
{
    clap_plugin_t plugin{};
    const clap_host_t* host = nullptr;
    clap_id timer = CLAP_INVALID_ID;
};

Instance& of(const clap_plugin_t* p)
{
    return *static_cast<Instance*>(p->plugin_data);
}

// Maps index to parameter: 0 gives id 7, 1 gives id 9. All other callbacks are keyed by id, not
// index. Clearing info first leaves the cookie null and the module of "Mode" empty.
bool paramInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info)
{
    if (index > 1)
        return false;
    *info = {};
    if (index == 0)
    {
        info->id = 7;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        std::snprintf(info->name, sizeof info->name, "Gain");
        std::snprintf(info->module, sizeof info->module, "Amp");
        info->min_value = 0;
        info->max_value = 10;
        info->default_value = 5;
    }
    else
    {
        info->id = 9;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
        std::snprintf(info->name, sizeof info->name, "Mode");
        info->min_value = 0;
        info->max_value = 3;
        info->default_value = 1;
    }
    return true;
}

// Parameter changes take effect as soon as they are recorded, whatever their time within the
// block.
void apply(const clap_event_header_t* h)
{
    if (h->type == CLAP_EVENT_PARAM_VALUE)
    {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
        (v->param_id == 7 ? recording().gain : recording().mode) = v->value;
    }
}

// Appends events in order of arrival. Fields that do not belong to an event's type keep the
// defaults of RecordedEvent, for example noteId -1 for a parameter change, and types without a
// case keep only type and time.
void record(const clap_event_header_t* h)
{
    RecordedEvent r{h->type, h->time};
    switch (h->type)
    {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    {
        // The cast relies on the header being the first member of every CLAP event struct, and on
        // the type having been checked by the switch.
        const auto* n = reinterpret_cast<const clap_event_note_t*>(h);
        r.noteId = n->note_id;
        r.channel = n->channel;
        r.key = n->key;
        r.value = n->velocity;
        // Only sets a flag; the gesture goes out at the end of a process call. A note that arrives
        // in a process call is answered in that same call, one that arrives through a flush waits
        // for the next.
        if (h->type == CLAP_EVENT_NOTE_ON && n->key == 100)
            recording().sendGesture = true;
        break;
    }
    case CLAP_EVENT_NOTE_EXPRESSION:
    {
        const auto* x = reinterpret_cast<const clap_event_note_expression_t*>(h);
        r.id = std::uint32_t(x->expression_id);
        r.noteId = x->note_id;
        r.channel = x->channel;
        r.key = x->key;
        r.value = x->value;
        break;
    }
    case CLAP_EVENT_PARAM_VALUE:
    {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
        r.id = v->param_id;
        r.value = v->value;
        break;
    }
    case CLAP_EVENT_MIDI:
        std::memcpy(r.midi, reinterpret_cast<const clap_event_midi_t*>(h)->data, 3);
        break;
    default:
        break;
    }
    recording().events.push_back(r);
    apply(h);
}

const clap_plugin_params_t kParams = {
    [](const clap_plugin_t*) -> std::uint32_t { return 2; },
    paramInfo,
    [](const clap_plugin_t*, clap_id id, double* value)
    {
        if (id != 7 && id != 9)
            return false;
        *value = id == 7 ? recording().gain : recording().mode;
        return true;
    },
    [](const clap_plugin_t*, clap_id id, double value, char* out, std::uint32_t size)
    {
        // The value 2.5 becomes "2.5 dB" for id 7; for id 9 the fraction is cut off, so 2.9
        // becomes "mode 2".
        if (id == 7)
            std::snprintf(out, size, "%.1f dB", value);
        else
            std::snprintf(out, size, "mode %d", int(value));
        return id == 7 || id == 9;
    },
    [](const clap_plugin_t*, clap_id id, const char* text, double* value)
    {
        // sscanf stops after the number, so "3.5 dB" reads back as 3.5. Text is not converted for
        // the stepped parameter.
        if (id != 7 || std::sscanf(text, "%lf", value) != 1)
            return false;
        return true;
    },
    [](const clap_plugin_t*, const clap_input_events_t* in, const clap_output_events_t*)
    {
        // Flushed events land in the same list as processed ones, but no entry is added to frames,
        // which tells the two routes apart.
        for (std::uint32_t i = 0; i < in->size(in); ++i)
            record(in->get(in, i));
    }};

const clap_plugin_audio_ports_t kAudioPorts = {
    [](const clap_plugin_t*, bool input) -> std::uint32_t { return input ? 0 : 2; },
    [](const clap_plugin_t*, std::uint32_t index, bool input, clap_audio_port_info_t* info)
    {
        if (input || index > 1)
            return false;
        *info = {};
        // The second port has index 1 but id 50, so ids and indices are not interchangeable.
        info->id = index == 0 ? 0 : 50;
        std::snprintf(info->name, sizeof info->name, index == 0 ? "Main" : "Aux");
        info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
        info->channel_count = index == 0 ? 2 : 1;
        info->port_type = index == 0 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    }};

const clap_plugin_note_ports_t kNotePorts = {
    [](const clap_plugin_t*, bool input) -> std::uint32_t { return input ? 1 : 0; },
    [](const clap_plugin_t*, std::uint32_t index, bool input, clap_note_port_info_t* info)
    {
        if (!input || index != 0)
            return false;
        *info = {};
        info->id = 1;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
        std::snprintf(info->name, sizeof info->name, "Notes");
        return true;
    }};

const clap_plugin_state_t kState = {[](const clap_plugin_t*, const clap_ostream_t* out)
                                    {
                                        char text[64];
                                        const int n = std::snprintf(text, sizeof text, "gain=%g",
                                                                    recording().gain);
                                        // "gain=%g" stays far below 64 characters, so n is the
                                        // full length; a gain of 2.5 writes the 8 bytes
                                        // "gain=2.5". A short or failed write returns a different
                                        // number and reports failure.
                                        return out->write(out, text, std::uint64_t(n)) == n;
                                    },
                                    [](const clap_plugin_t*, const clap_istream_t* in)
                                    {
                                        char text[64] = {};
                                        // Reading one byte less than the zeroed buffer holds keeps
                                        // a terminator for sscanf.
                                        const auto n = in->read(in, text, sizeof text - 1);
                                        double gain = 0;
                                        // An empty, failed or unparsable read leaves the current
                                        // gain untouched, since it is assigned only after this
                                        // check.
                                        if (n <= 0 || std::sscanf(text, "gain=%lf", &gain) != 1)
                                            return false;
                                        recording().gain = gain;
                                        return true;
                                    }};

const clap_plugin_render_t kRender = {[](const clap_plugin_t*) { return false; },
                                      [](const clap_plugin_t*, clap_plugin_render_mode mode)
                                      {
                                          recording().renderModes.push_back(mode);
                                          return true;
                                      }};

const clap_plugin_timer_support_t kTimer = {[](const clap_plugin_t*, clap_id)
                                            { ++recording().timerCalls; }};

// Offered by get_extension only while a layout is set. The layout must still be set when this
// callback runs, because the optional is dereferenced without a check.
const clap_plugin_midi_controllers_as_vst3_t kMidiControllers = {
    [](const clap_plugin_t*, clap_midi_controllers_as_vst3_t* layout)
    {
        *layout = *offeredMidiLayout();
        return true;
    }};

clap_process_status process(const clap_plugin_t*, const clap_process_t* p)
{
    Recording& r = recording();
    // The callback is taken out before it runs, so it may install another one in duringProcess,
    // which then runs in the next process call.
    if (r.duringProcess)
        std::exchange(r.duringProcess, nullptr)(); // once
    r.frames.push_back(p->frames_count);
    // Without a transport, the flags and tempo of an earlier call remain.
    if (p->transport)
    {
        r.transportFlags = p->transport->flags;
        r.tempo = p->transport->tempo;
    }
    for (std::uint32_t i = 0; i < p->in_events->size(p->in_events); ++i)
        record(p->in_events->get(p->in_events, i));
    // Runs after the event loop, so a gain change fills the whole block even if its time is late
    // in it. Each port adds its index: with gain 5 the main port carries 5.0 and the aux port 6.0
    // in every sample, which identifies both gain and port in the output.
    for (std::uint32_t k = 0; k < p->audio_outputs_count; ++k)
        for (std::uint32_t c = 0; c < p->audio_outputs[k].channel_count; ++c)
            std::fill(p->audio_outputs[k].data32[c],
                      p->audio_outputs[k].data32[c] + p->frames_count, float(r.gain) + float(k));
    if (r.sendGesture)
    {
        // Cleared first, so one note leads to one gesture.
        r.sendGesture = false;
        clap_event_param_gesture_t begin{
            {sizeof begin, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0}, 7};
        // The four -1 values are wildcards for note, port, channel and key, so the change
        // addresses the parameter as a whole. Only the host is told of 2.5; r.gain is not changed
        // here.
        clap_event_param_value_t value{
            {sizeof value, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
            7,
            nullptr,
            -1,
            -1,
            -1,
            -1,
            2.5};
        clap_event_param_gesture_t end{
            {sizeof end, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_END, 0}, 7};
        // The value has to lie between begin and end for the host to see it as part of one
        // gesture.
        p->out_events->try_push(p->out_events, &begin.header);
        p->out_events->try_push(p->out_events, &value.header);
        p->out_events->try_push(p->out_events, &end.header);
    }
    return CLAP_PROCESS_CONTINUE;
}

// Returns null for an unknown id. The host is only stored here, because CLAP does not allow host
// callbacks before init.
const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
    if (std::strcmp(id, kDescriptor.id) != 0)
        return nullptr;
    auto* instance = new Instance;
    instance->host = host;
    clap_plugin_t& p = instance->plugin;
    p.desc = &kDescriptor;
    p.plugin_data = instance;
    p.init = [](const clap_plugin_t* self)
    {
        Instance& i = of(self);
        // Must come before the host queries below, which fill the fresh recording. It also returns
        // gain to 5 and drops events left by an earlier plug-in.
        recording() = {};
        const auto* info = static_cast<const clap_wrapper_host_information_t*>(
            i.host->get_extension(i.host, CLAP_WRAPPER_HOST_INFORMATION));
        if (info)
        {
            recording().wrapperFormat = info->wrapper_format_short_name(i.host);
            recording().hostName = info->host_name(i.host);
        }
        const auto* timers = static_cast<const clap_host_timer_support_t*>(
            i.host->get_extension(i.host, CLAP_EXT_TIMER_SUPPORT));
        // Asks for a 50 ms period. The id written to i.timer is what destroy later uses to
        // unregister; without timer support it stays CLAP_INVALID_ID.
        recording().timerRegistered = timers && timers->register_timer(i.host, 50, &i.timer);
        return true;
    };
    p.destroy = [](const clap_plugin_t* self)
    {
        Instance* i = &of(self);
        const auto* timers = static_cast<const clap_host_timer_support_t*>(
            i->host->get_extension(i->host, CLAP_EXT_TIMER_SUPPORT));
        if (timers && i->timer != CLAP_INVALID_ID)
            timers->unregister_timer(i->host, i->timer);
        // Frees the clap_plugin_t as well, so self must not be used after this.
        delete i;
    };
    p.activate = [](const clap_plugin_t*, double, std::uint32_t, std::uint32_t) { return true; };
    p.deactivate = [](const clap_plugin_t*) {};
    p.start_processing = [](const clap_plugin_t*) { return true; };
    p.stop_processing = [](const clap_plugin_t*) {};
    p.reset = [](const clap_plugin_t*) {};
    p.process = process;
    p.get_extension = [](const clap_plugin_t*, const char* ext) -> const void*
    {
        if (!std::strcmp(ext, CLAP_EXT_PARAMS))
            return &kParams;
        if (!std::strcmp(ext, CLAP_EXT_AUDIO_PORTS))
            return &kAudioPorts;
        if (!std::strcmp(ext, CLAP_EXT_NOTE_PORTS))
            return &kNotePorts;
        if (!std::strcmp(ext, CLAP_EXT_STATE))
            return &kState;
        if (!std::strcmp(ext, CLAP_EXT_TIMER_SUPPORT))
            return &kTimer;
        if (!std::strcmp(ext, CLAP_EXT_RENDER))
            return &kRender;
        // Looked up at each query, so whether the extension exists depends on what the test has
        // set by then.
        if (!std::strcmp(ext, CLAP_PLUGIN_MIDI_CONTROLLERS_AS_VST3) && offeredMidiLayout())
            return &kMidiControllers;
        return nullptr;
    };
    p.on_main_thread = [](const clap_plugin_t*) {};
    return &p;
}

const clap_plugin_factory_t kFactory = {[](const clap_plugin_factory_t*) -> std::uint32_t
                                        { return 1; },
                                        [](const clap_plugin_factory_t*, std::uint32_t index)
                                        { return index == 0 ? &kDescriptor : nullptr; },
                                        create};
} // namespace

Recording& recording()
{
    static Recording r;
    return r;
}

// Kept apart from Recording so that the reset in init does not erase a layout set before the
// plug-in is created.
std::optional<clap_midi_controllers_as_vst3_t>& offeredMidiLayout()
{
    static std::optional<clap_midi_controllers_as_vst3_t> layout;
    return layout;
}

// The extern declaration in the header gives this const object external linkage; a namespace-scope
// const would otherwise be local to this source file.
const clap_plugin_entry_t recordingEntry = {
    CLAP_VERSION_INIT, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void*
    { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }};

} // namespace clap_to_vst3::test
