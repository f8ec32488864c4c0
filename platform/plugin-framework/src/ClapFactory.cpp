/*
 * Exposes a registered plug-in through CLAP's C function tables and gives the VST3 wrapper the
 * identity it needs. A host gets a factory from ClapFactory::get, and factoryCreate builds a
 * ClapPlugin whose plugin_data leads the callbacks back to its PluginInstance. Process input is
 * turned into events and parameter changes queued on the instance before processBlock renders
 * them, while a flush writes parameter values at once. State is saved and loaded as JSON text,
 * with a length prefix unless pluginInit found a VST3 wrapper. The code that can throw while
 * handling text, state or creation is caught here, because exceptions must not cross the C
 * interface.
 */
#include "framework/ClapFactory.h"

#include "framework/PluginInstance.h"
#include "framework/StateJson.h"
#include "framework/Text.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/wrapper/host-information.h>
#include <clap/wrapper/vst3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace framework
{

// Kept behind a pointer so that the addresses given to hosts stay fixed. The factory callbacks get
// no context argument except the table pointer, so they find their data by casting it back to the
// struct that contains it.
struct ClapFactory::Holder
{
    clap_plugin_factory_t factory; // first member: hosts hand back a pointer to it
    const ClapFactory* owner;

    // What the VST3 wrapper asks of the library: the VST3 identity of the one class.
    struct Vst3
    {
        clap_plugin_factory_as_vst3_t factory; // first member: handed back to get_vst3_info
        // Needed because the VST3 table's address is that of this inner struct, not of Holder, so
        // a cast alone cannot reach vst3Info.
        const Holder* holder;
    } vst3;
    clap_plugin_info_as_vst3_t vst3Info{};
    clap_array_of_16_bytes vst3ClassId{};
    std::string vst3SubCategories;
};

namespace
{

// One plug-in instance as a CLAP host sees it.
struct ClapPlugin
{
    clap_plugin_t clap{};
    const clap_host_t* host = nullptr;
    // Created in factoryCreate, before the host calls init, so parameter and port queries have an
    // object to work on from the start.
    std::unique_ptr<PluginInstance> instance;
    // Presented to a VST3 host through the wrapper: the state is the JSON text alone.
    bool vst3State = false;

    // Callbacks use this as their null check: a null plugin or missing plugin_data gives null, and
    // the caller then reports failure or does nothing.
    static PluginInstance* from(const clap_plugin_t* plugin)
    {
        if (plugin == nullptr || plugin->plugin_data == nullptr)
            return nullptr;
        return static_cast<ClapPlugin*>(plugin->plugin_data)->instance.get();
    }
};

// The header's size decides whether the cast may be read. A shorter event gives null, while a
// longer one is accepted because the fields known here still come first.
template <typename T> const T* eventAs(const clap_event_header_t* header)
{
    return header->size >= sizeof(T) ? reinterpret_cast<const T*>(header) : nullptr;
}

// CLAP uses -1 for "any channel". That and any other value outside 0..15 becomes channel 0, so -1
// and 16 both give 0 while 9 stays 9.
uint8_t channelOf(int16_t channel)
{
    return channel >= 0 && channel < 16 ? uint8_t(channel) : 0;
}

float unitValue(double v)
{
    // The finite test comes first because clamp would let a NaN through. A velocity of 1.5 becomes
    // 1, and NaN or infinity becomes 0.
    return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f;
}

// Parameter events of a process call or a flush. With apply set the values are written at
// once (flush); otherwise they are queued at their time for the block's pieces.
bool handleParamEvent(PluginInstance& instance, const clap_event_header_t* header, bool apply)
{
    // The return value says whether the type was a parameter event, not whether it had an effect.
    // Short events and unknown ids also return true, so queueEvent does not go on to treat them as
    // notes or MIDI.
    if (header->type == CLAP_EVENT_PARAM_VALUE)
    {
        const auto* e = eventAs<clap_event_param_value_t>(header);
        if (e == nullptr)
            return true;
        // The parameter is found by the event's id alone. The note, port, channel and key fields
        // are not read, so a change aimed at one note acts on the whole parameter.
        if (const auto index = instance.getParams().indexOfHostId(e->param_id))
        {
            if (apply)
            {
                if (std::isfinite(e->value))
                    instance.getParams()[*index].setBaseValue(
                        instance.getParams()[*index].clampPlain(e->value));
            }
            else
            {
                instance.addParamValue(header->time, *index, e->value);
            }
        }
        return true;
    }
    if (header->type == CLAP_EVENT_PARAM_MOD)
    {
        const auto* e = eventAs<clap_event_param_mod_t>(header);
        if (e == nullptr)
            return true;
        if (const auto index = instance.getParams().indexOfHostId(e->param_id))
        {
            if (apply)
            {
                // Modulation is an offset kept apart from the base value, so it is not clamped to
                // the parameter's range as a base value is.
                if (std::isfinite(e->amount))
                    instance.getParams()[*index].setModulation(float(e->amount));
            }
            else
            {
                instance.addParamModulation(header->time, *index, e->amount);
            }
        }
        return true;
    }
    return false;
}

void queueEvent(PluginInstance& instance, const clap_event_header_t* header)
{
    // Type numbers have meaning only within their event space. Without the space test, an
    // extension's event with the same number would be read as a note or a parameter change.
    if (header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->size < sizeof(clap_event_header_t))
        return;
    if (handleParamEvent(instance, header, false))
        return;
    switch (header->type)
    {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    {
        const auto* e = eventAs<clap_event_note_t>(header);
        // Keys outside 0..127 are dropped before the narrowing to uint8_t. This includes CLAP's
        // wildcard -1, which would otherwise turn into 255.
        if (e == nullptr || e->key < 0 || e->key > 127)
            return;
        const auto key = uint8_t(e->key);
        instance.addEvent(
            header->type == CLAP_EVENT_NOTE_ON
                ? Event::noteOn(header->time, channelOf(e->channel), key, unitValue(e->velocity))
                : Event::noteOff(header->time, channelOf(e->channel), key, unitValue(e->velocity)));
        return;
    }
    case CLAP_EVENT_MIDI:
    {
        const auto* e = eventAs<clap_event_midi_t>(header);
        Event event;
        if (e == nullptr || !Event::fromMidi(header->time, e->data, event))
            return;
        // Controllers arriving as raw MIDI reach the plug-in only if it asked for them. Other
        // messages that fromMidi converts pass whatever this setting is.
        if (event.type == EventType::ControlChange && !instance.getInfo().midiControllers)
            return;
        instance.addEvent(event);
        return;
    }
    default:
        return;
    }
}

// --- plug-in callbacks -------------------------------------------------------------------

bool pluginInit(const clap_plugin_t* plugin)
{
    if (ClapPlugin::from(plugin) == nullptr)
        return false;
    auto* self = static_cast<ClapPlugin*>(plugin->plugin_data);
    const clap_host_t* host = self->host;
    // The extension is answered only by a wrapper that supports it. If the function, the extension
    // or the format name is missing, the state keeps the plain CLAP form.
    const auto* information = host->get_extension
                                  ? static_cast<const clap_wrapper_host_information_t*>(
                                        host->get_extension(host, CLAP_WRAPPER_HOST_INFORMATION))
                                  : nullptr;
    const char* format = information && information->wrapper_format_short_name
                             ? information->wrapper_format_short_name(host)
                             : nullptr;
    // This choice sets the byte layout for both stateSave and stateLoad, so it has to be made
    // before either runs. CLAP hosts call init first.
    self->vst3State = format != nullptr && std::strcmp(format, "vst3") == 0;
    return true;
}

void pluginDestroy(const clap_plugin_t* plugin)
{
    if (plugin == nullptr)
        return;
    // The clap_plugin_t is a member of the object deleted here, so the host's plugin pointer is
    // dangling once this returns.
    delete static_cast<ClapPlugin*>(plugin->plugin_data);
}

// The minimum block size is ignored. Only the maximum matters, as the instance sizes its pieces by
// it.
bool pluginActivate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t maxFrames)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    return instance != nullptr && instance->activate(sampleRate, maxFrames);
}

void pluginDeactivate(const clap_plugin_t* plugin)
{
    if (PluginInstance* instance = ClapPlugin::from(plugin))
        instance->deactivate();
}

bool pluginStartProcessing(const clap_plugin_t* plugin)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr)
        return false;
    instance->startProcessing();
    return true;
}

void pluginStopProcessing(const clap_plugin_t* plugin)
{
    if (PluginInstance* instance = ClapPlugin::from(plugin))
        instance->stopProcessing();
}

void pluginReset(const clap_plugin_t* plugin)
{
    if (PluginInstance* instance = ClapPlugin::from(plugin))
        instance->reset();
}

clap_process_status pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || process == nullptr)
        return CLAP_PROCESS_ERROR;

    // The whole input list is queued before rendering starts, in list order. processBlock then
    // splits the block at parameter changes, and events with equal times keep the order the host
    // gave them.
    const clap_input_events_t* in = process->in_events;
    if (in != nullptr && in->size != nullptr && in->get != nullptr)
    {
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i)
            if (const clap_event_header_t* header = in->get(in, i))
                queueEvent(*instance, header);
    }

    // Without a 32-bit output buffer the instance is still called, with zero channels, so the
    // input queued above is handed to a block and not left behind.
    float* const* outputs = nullptr;
    uint32_t channels = 0;
    if (process->audio_outputs != nullptr && process->audio_outputs_count > 0)
    {
        clap_audio_buffer_t& main = process->audio_outputs[0];
        if (main.data32 != nullptr)
        {
            outputs = main.data32;
            channels = main.channel_count;
            // A set bit would tell the host that a channel holds one constant value. Clearing the
            // mask makes no such promise, so a stale bit cannot make the host skip the rendered
            // samples.
            main.constant_mask = 0;
        }
    }
    const ProcessStatus status = instance->processBlock(outputs, channels, process->frames_count);
    // The success status lets the host put the plug-in to sleep once its output has gone quiet,
    // and keeps it running until then.
    return status == ProcessStatus::Normal ? CLAP_PROCESS_CONTINUE_IF_NOT_QUIET
                                           : CLAP_PROCESS_ERROR;
}

void pluginOnMainThread(const clap_plugin_t*) {}

// --- audio-ports and note-ports ----------------------------------------------------------

uint32_t audioPortsCount(const clap_plugin_t* plugin, bool isInput)
{
    return ClapPlugin::from(plugin) != nullptr && !isInput ? 1 : 0;
}

bool audioPortsGet(const clap_plugin_t* plugin, uint32_t index, bool isInput,
                   clap_audio_port_info_t* info)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || isInput || index != 0 || info == nullptr)
        return false;
    info->id = 0;
    text::copyTruncated(instance->getInfo().outputName, info->name, sizeof info->name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = instance->getInfo().outputChannels;
    // CLAP names port types only for layouts it defines. Two channels give stereo and one gives
    // mono; any other count leaves the type null and is described by channel_count alone.
    info->port_type = instance->getInfo().outputChannels == 2   ? CLAP_PORT_STEREO
                      : instance->getInfo().outputChannels == 1 ? CLAP_PORT_MONO
                                                                : nullptr;
    // There is no audio input whose buffer the output could share.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts{audioPortsCount, audioPortsGet};

uint32_t notePortsCount(const clap_plugin_t* plugin, bool isInput)
{
    return ClapPlugin::from(plugin) != nullptr && isInput ? 1 : 0;
}

bool notePortsGet(const clap_plugin_t* plugin, uint32_t index, bool isInput,
                  clap_note_port_info_t* info)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || !isInput || index != 0 || info == nullptr)
        return false;
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    text::copyTruncated(instance->getInfo().noteInputName, info->name, sizeof info->name);
    return true;
}

const clap_plugin_note_ports_t kNotePorts{notePortsCount, notePortsGet};

// --- params ------------------------------------------------------------------------------

uint32_t paramsCount(const clap_plugin_t* plugin)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    return instance != nullptr ? uint32_t(instance->getParams().size()) : 0;
}

bool paramsGetInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || info == nullptr || index >= instance->getParams().size())
        return false;
    const Param& param = instance->getParams()[index];
    *info = clap_param_info_t{};
    // The id is the hash of the text id, not the index. Hosts store it with automation, and later
    // calls and events come back with it.
    info->id = instance->getParams().hostId(index);
    // A Bool parameter is stepped and takes no modulation. Any other kind is continuous and can be
    // modulated.
    info->flags =
        CLAP_PARAM_IS_AUTOMATABLE |
        (param.getKind() == ParamKind::Bool ? CLAP_PARAM_IS_STEPPED : CLAP_PARAM_IS_MODULATABLE);
    // With no cookie, events are resolved through indexOfHostId, which allocates nothing and so
    // suits the audio thread.
    info->cookie = nullptr;
    text::copyTruncated(param.getName(), info->name, sizeof info->name);
    info->module[0] = '\0';
    info->min_value = param.minValue();
    info->max_value = param.maxValue();
    info->default_value = param.defaultValue();
    return true;
}

const Param* paramById(PluginInstance* instance, clap_id id)
{
    if (instance == nullptr)
        return nullptr;
    const auto index = instance->getParams().indexOfHostId(id);
    return index ? &instance->getParams()[*index] : nullptr;
}

// Gives the base value without modulation, which is what CLAP expects the host to show and
// automate.
bool paramsGetValue(const clap_plugin_t* plugin, clap_id id, double* out)
{
    const Param* param = paramById(ClapPlugin::from(plugin), id);
    if (param == nullptr || out == nullptr)
        return false;
    *out = param->baseValue();
    return true;
}

bool paramsValueToText(const clap_plugin_t* plugin, clap_id id, double value, char* out,
                       uint32_t capacity)
{
    const Param* param = paramById(ClapPlugin::from(plugin), id);
    if (param == nullptr || out == nullptr || capacity == 0 || !std::isfinite(value))
        return false;
    try
    {
        // The value is clamped before formatting, so the host shows the text of a value the
        // parameter can really hold. Text too long for the buffer is cut at a character boundary.
        text::copyTruncated(param->textFor(param->clampPlain(value)), out, capacity);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

bool paramsTextToValue(const clap_plugin_t* plugin, clap_id id, const char* text, double* out)
{
    const Param* param = paramById(ClapPlugin::from(plugin), id);
    if (param == nullptr || text == nullptr || out == nullptr)
        return false;
    std::optional<float> value;
    try
    {
        value = param->valueFromText(text);
    }
    catch (const std::exception&)
    {
        return false;
    }
    // Text that gives no finite number is refused and leaves out unchanged. A finite number out of
    // range is accepted and clamped.
    if (!value || !std::isfinite(*value))
        return false;
    *out = param->clampPlain(*value);
    return true;
}

// Used when parameters change without a process call. There is no block to place them in, so event
// times are ignored and values are written in list order, the last one winning. Notes and MIDI in
// the list have no effect.
void paramsFlush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                 const clap_output_events_t*)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || in == nullptr || in->size == nullptr || in->get == nullptr)
        return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i)
    {
        const clap_event_header_t* header = in->get(in, i);
        if (header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID &&
            header->size >= sizeof(clap_event_header_t))
            handleParamEvent(*instance, header, true);
    }
}

const clap_plugin_params_t kParams{paramsCount,       paramsGetInfo,     paramsGetValue,
                                   paramsValueToText, paramsTextToValue, paramsFlush};

// --- state -------------------------------------------------------------------------------

bool writeAll(const clap_ostream_t* stream, const void* data, uint64_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A stream may take fewer bytes than offered, so the rest is offered again. Zero counts as
    // failure, since retrying it could loop forever, and a count above size would make the
    // subtraction wrap.
    while (size > 0)
    {
        const int64_t written = stream->write(stream, bytes, size);
        if (written <= 0 || uint64_t(written) > size)
            return false;
        bytes += written;
        size -= uint64_t(written);
    }
    return true;
}

bool readAll(const clap_istream_t* stream, void* data, uint64_t size)
{
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0)
    {
        const int64_t got = stream->read(stream, bytes, size);
        if (got <= 0 || uint64_t(got) > size)
            return false; // error, or the stream ended early
        bytes += got;
        size -= uint64_t(got);
    }
    return true;
}

// The stream's bytes to its end, at most one past the largest state (so a larger one shows).
bool readToEnd(const clap_istream_t* stream, std::string& text)
{
    char piece[4096];
    // A text of exactly kMaxStateBytes needs one more read to learn whether the stream has ended.
    // Once the text is past the limit reading stops, at most one 4096-byte piece over, and the
    // parser refuses it by its size.
    while (text.size() <= kMaxStateBytes)
    {
        const int64_t got = stream->read(stream, piece, sizeof piece);
        // Testing for a negative result first matters: zero is a normal end here, unlike in
        // readAll, where it means that promised bytes are missing.
        if (got < 0 || uint64_t(got) > sizeof piece)
            return false;
        if (got == 0)
            return true;
        text.append(piece, std::size_t(got));
    }
    return true;
}

bool isVst3State(const clap_plugin_t* plugin)
{
    return static_cast<ClapPlugin*>(plugin->plugin_data)->vst3State;
}

bool stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || stream == nullptr || stream->write == nullptr)
        return false;
    try
    {
        const std::string text = instance->saveState();
        if (isVst3State(plugin))
            return writeAll(stream, text.data(), text.size());
        uint8_t prefix[8];
        // The length is written as eight bytes, lowest first, whatever the machine's byte order. A
        // text of 300 bytes (0x12C) gives 2C 01 followed by six zero bytes.
        for (int i = 0; i < 8; ++i)
            prefix[i] = uint8_t(uint64_t(text.size()) >> (8 * i));
        return writeAll(stream, prefix, sizeof prefix) &&
               writeAll(stream, text.data(), text.size());
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || stream == nullptr || stream->read == nullptr)
        return false;
    try
    {
        if (isVst3State(plugin))
        {
            std::string text;
            return readToEnd(stream, text) && instance->loadState(text);
        }
        uint8_t prefix[8];
        if (!readAll(stream, prefix, sizeof prefix))
            return false;
        uint64_t size = 0;
        for (int i = 0; i < 8; ++i)
            size |= uint64_t(prefix[i]) << (8 * i);
        // The length comes from the stream, so it is checked before the allocation below. A
        // damaged prefix then fails here and does not ask for a huge buffer.
        if (size > kMaxStateBytes)
            return false;
        std::string text(size, '\0');
        if (!readAll(stream, text.data(), size))
            return false;
        // The text is complete at this point. A stream that ends early has already failed, so no
        // parameter changes on a partial read.
        return instance->loadState(text);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

const clap_plugin_state_t kState{stateSave, stateLoad};

// --- MIDI controllers in VST3 ------------------------------------------------------------

// With controllers asked for, one set of the 128 controllers for every channel, from the first
// reserved id on; else none.
bool midiControllersAsVst3(const clap_plugin_t* plugin, clap_midi_controllers_as_vst3_t* layout)
{
    PluginInstance* instance = ClapPlugin::from(plugin);
    if (instance == nullptr || layout == nullptr)
        return false;
    // The 128 controllers take the ids 0x7FFFFF00 to 0x7FFFFF7F, controller 74 being 0x7FFFFF4A.
    // They lie in the range reserved for hidden parameters.
    layout->first_param_id = ParamMap::kReservedIdBase;
    layout->channel_count = instance->getInfo().midiControllers ? 1 : 0;
    layout->pressure_and_bend = false;
    return true;
}

const clap_plugin_midi_controllers_as_vst3_t kMidiControllersAsVst3{midiControllersAsVst3};

const void* pluginGetExtension(const clap_plugin_t* plugin, const char* id)
{
    if (ClapPlugin::from(plugin) == nullptr || id == nullptr)
        return nullptr;
    // The returned tables are constants with static lifetime, shared by all instances, so a host
    // may keep the pointers. An unknown id gives null, which tells the host that the extension is
    // not supported.
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0)
        return &kNotePorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &kState;
    if (std::strcmp(id, CLAP_PLUGIN_MIDI_CONTROLLERS_AS_VST3) == 0)
        return &kMidiControllersAsVst3;
    return nullptr;
}

// --- factory -----------------------------------------------------------------------------

const ClapFactory* ownerOf(const clap_plugin_factory_t* factory)
{
    // This works because the host's pointer is the address of Holder's first member. Putting
    // another member before it would make this cast read the wrong memory.
    return factory != nullptr ? reinterpret_cast<const ClapFactory::Holder*>(factory)->owner
                              : nullptr;
}

uint32_t factoryCount(const clap_plugin_factory_t* factory)
{
    return ownerOf(factory) != nullptr ? 1 : 0;
}

const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t* factory,
                                                  uint32_t index)
{
    const ClapFactory* owner = ownerOf(factory);
    return owner != nullptr && index == 0 ? owner->getDescriptor() : nullptr;
}

const clap_plugin_t* factoryCreate(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                   const char* id)
{
    const ClapFactory* owner = ownerOf(factory);
    // The version test comes before any other use of the host, as an incompatible one may lay out
    // its struct differently. The id must match the one descriptor offered by factoryDescriptor.
    if (owner == nullptr || host == nullptr || id == nullptr ||
        !clap_version_is_compatible(host->clap_version) ||
        std::strcmp(id, owner->getDescriptor()->id) != 0)
        return nullptr;
    try
    {
        auto plugin = std::make_unique<ClapPlugin>();
        plugin->host = host;
        plugin->instance = std::make_unique<PluginInstance>(owner->getRegistration());
        clap_plugin_t& c = plugin->clap;
        c.desc = owner->getDescriptor();
        // The heap address stays the same after release, so this pointer remains valid until
        // pluginDestroy.
        c.plugin_data = plugin.get();
        c.init = pluginInit;
        c.destroy = pluginDestroy;
        c.activate = pluginActivate;
        c.deactivate = pluginDeactivate;
        c.start_processing = pluginStartProcessing;
        c.stop_processing = pluginStopProcessing;
        c.reset = pluginReset;
        c.process = pluginProcess;
        c.get_extension = pluginGetExtension;
        c.on_main_thread = pluginOnMainThread;
        // Ownership passes to the host only here, when nothing more can throw. Until then the
        // unique_ptr frees a half-built plug-in, for example when the PluginInstance constructor
        // rejects the parameters.
        return &plugin.release()->clap;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

const clap_plugin_info_as_vst3_t* vst3Info(const clap_plugin_factory_as_vst3_t* factory,
                                           uint32_t index)
{
    if (factory == nullptr || index != 0)
        return nullptr;
    return &reinterpret_cast<const ClapFactory::Holder::Vst3*>(factory)->holder->vst3Info;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    // The separator depends on the text so far, so the first part gets none: "Instrument" and
    // "Synth" give "Instrument|Synth", and an empty list gives an empty string.
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "|") + part;
    return out;
}

} // namespace

ClapFactory::ClapFactory(const PluginRegistration& registration)
    : registration(registration), holder(std::make_unique<Holder>())
{
    // The descriptor and the VST3 tables borrow their strings from the registration passed in. It
    // has to outlive this object, and its strings must not change after this point.
    const PluginInfo& info = registration.info;
    for (const std::string& feature : info.clapFeatures)
        features.push_back(feature.c_str());
    // CLAP reads the feature list up to a null pointer. The list must be complete before data() is
    // taken below, because a later push_back could move the array.
    features.push_back(nullptr);
    descriptor.clap_version = CLAP_VERSION;
    descriptor.id = info.clapId.c_str();
    descriptor.name = info.name.c_str();
    descriptor.vendor = info.vendor.c_str();
    descriptor.url = info.url.c_str();
    descriptor.manual_url = info.manualUrl.c_str();
    descriptor.support_url = info.supportUrl.c_str();
    descriptor.version = info.version.c_str();
    descriptor.description = info.clapDescription.c_str();
    descriptor.features = features.data();
    holder->factory = {factoryCount, factoryDescriptor, factoryCreate};
    // The callbacks return to this object through the stored address, so it must not move while a
    // host can still call the factory.
    holder->owner = this;

    holder->vst3.factory = {info.vendor.c_str(), info.url.c_str(), info.email.c_str(), vst3Info};
    holder->vst3.holder = holder.get();
    holder->vst3SubCategories = joined(info.vst3SubCategories);
    std::copy(info.vst3ClassId.begin(), info.vst3ClassId.end(), holder->vst3ClassId);
    // An id with no byte set counts as not given, and componentId is then null so that the wrapper
    // does not receive sixteen zeros as a real id.
    const bool hasClassId = std::any_of(info.vst3ClassId.begin(), info.vst3ClassId.end(),
                                        [](uint8_t b) { return b != 0; });
    holder->vst3Info.vendor = info.vendor.c_str();
    holder->vst3Info.componentId = hasClassId ? &holder->vst3ClassId : nullptr;
    // The pointer refers to the joined string stored in the holder. A temporary string would be
    // gone before the wrapper reads it.
    holder->vst3Info.features =
        holder->vst3SubCategories.empty() ? nullptr : holder->vst3SubCategories.c_str();
}

// Defined here because destroying the holder needs the complete Holder type.
ClapFactory::~ClapFactory() = default;

const clap_plugin_factory_t* ClapFactory::factory() const
{
    return &holder->factory;
}
const clap_plugin_descriptor_t* ClapFactory::getDescriptor() const
{
    return &descriptor;
}

// The VST3 wrapper asks for its identity table through the same entry as the plug-in factory,
// under its own id. Both pointers lead into the holder and stay valid as long as this object.
const void* ClapFactory::get(const char* factoryId) const
{
    if (factoryId == nullptr)
        return nullptr;
    if (std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return factory();
    if (std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_INFO_VST3) == 0)
        return &holder->vst3.factory;
    return nullptr;
}

} // namespace framework
