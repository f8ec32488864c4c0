/*
 * Connects CLAP's table of C function pointers to the virtual-style members of a C++ plug-in
 * object. The constructor fills the table and stores the object's address in plugin_data; each
 * static function in Forward gets the object back through from and calls the member of the
 * matching purpose. Nearly all of them go through guarded, which turns a missing object or an
 * exception into a failure value the host understands. Extensions are handed out by getExtension
 * as static tables whose functions take the same route.
 */
#include "nxa/clap_base/PluginBase.h"

#include <cstring>
#include <exception>

namespace nxa::clap_base
{
// The functions the host calls: each finds the object, runs the member and keeps every
// exception on this side of the ABI.
struct PluginBase::Forward
{
    // R is deduced from the failure argument alone, and the member's result is converted to it.
    // Callers therefore spell the type out, as in uint32_t{0}: a plain 0 would make R an int. The
    // failure value is returned both when there is no object and after an exception, so the host
    // cannot tell the two apart; only the second is reported, under the name in where. As this
    // function is noexcept, an exception leaving reportException would end the process.
    template <typename R, typename F>
    static R guarded(const clap_plugin_t* p, const char* where, R failure, F&& f) noexcept
    {
        auto* self = from(p);
        if (!self)
            return failure;
        try
        {
            return f(*self);
        }
        catch (const std::exception& e)
        {
            self->reportException(where, e.what());
        }
        catch (...)
        {
            self->reportException(where, "unknown exception");
        }
        return failure;
    }

    template <typename F>
    static void guardedVoid(const clap_plugin_t* p, const char* where, F&& f) noexcept
    {
        // guarded has to return something, so the void members borrow a dummy int that is thrown
        // away.
        guarded(p, where, 0,
                [&](PluginBase& self)
                {
                    f(self);
                    return 0;
                });
    }

    static bool init(const clap_plugin_t* p) noexcept
    {
        return guarded(p, "init", false,
                       [](PluginBase& self)
                       {
                           // The host's extensions are looked up before the plug-in's own init, so
                           // that init can already use the proxy. CLAP forbids asking the host for
                           // extensions any earlier than this call, which is why the constructor
                           // does not do it. The lambda refers to self, which is fine because
                           // HostProxy::init uses the report only while it runs.
                           self.hostProxy.init([&self](const std::string& message)
                                               { self.reportHostMisbehaving(message); });
                           return self.init();
                       });
    }
    static void destroy(const clap_plugin_t* p) noexcept
    {
        // This does not go through guarded, whose handlers report to the object: after the delete
        // there is no object left to report to. A null self is harmless, since deleting null does
        // nothing.
        auto* self = from(p);
        try
        {
            delete self;
        }
        catch (...)
        {
            // A destructor that throws has already left the object unusable.
        }
    }
    static bool activate(const clap_plugin_t* p, double sr, uint32_t minFrames,
                         uint32_t maxFrames) noexcept
    {
        return guarded(p, "activate", false,
                       [&](PluginBase& self) { return self.activate(sr, minFrames, maxFrames); });
    }
    static void deactivate(const clap_plugin_t* p) noexcept
    {
        guardedVoid(p, "deactivate", [](PluginBase& self) { self.deactivate(); });
    }
    static bool startProcessing(const clap_plugin_t* p) noexcept
    {
        return guarded(p, "start_processing", false,
                       [](PluginBase& self) { return self.startProcessing(); });
    }
    static void stopProcessing(const clap_plugin_t* p) noexcept
    {
        guardedVoid(p, "stop_processing", [](PluginBase& self) { self.stopProcessing(); });
    }
    static void reset(const clap_plugin_t* p) noexcept
    {
        guardedVoid(p, "reset", [](PluginBase& self) { self.reset(); });
    }
    static clap_process_status process(const clap_plugin_t* p, const clap_process_t* pr) noexcept
    {
        // The braces give the failure value the type clap_process_status; the bare enumerator
        // would make R the enum's type instead.
        return guarded(p, "process", clap_process_status{CLAP_PROCESS_ERROR},
                       [&](PluginBase& self) { return self.process(pr); });
    }
    static void onMainThread(const clap_plugin_t* p) noexcept
    {
        guardedVoid(p, "on_main_thread", [](PluginBase& self) { self.onMainThread(); });
    }

    static uint32_t audioPortsCount(const clap_plugin_t* p, bool isInput) noexcept
    {
        return guarded(p, "audio_ports.count", uint32_t{0},
                       [&](PluginBase& self) { return self.audioPortsCount(isInput); });
    }
    static bool audioPortsGet(const clap_plugin_t* p, uint32_t index, bool isInput,
                              clap_audio_port_info_t* info) noexcept
    {
        // Null output pointers are refused before the object is looked up, here and in the other
        // getters, so the members can write through them without a test of their own.
        if (!info)
            return false;
        return guarded(p, "audio_ports.get", false,
                       [&](PluginBase& self) { return self.audioPortsInfo(index, isInput, info); });
    }
    static uint32_t notePortsCount(const clap_plugin_t* p, bool isInput) noexcept
    {
        return guarded(p, "note_ports.count", uint32_t{0},
                       [&](PluginBase& self) { return self.notePortsCount(isInput); });
    }
    static bool notePortsGet(const clap_plugin_t* p, uint32_t index, bool isInput,
                             clap_note_port_info_t* info) noexcept
    {
        if (!info)
            return false;
        return guarded(p, "note_ports.get", false,
                       [&](PluginBase& self) { return self.notePortsInfo(index, isInput, info); });
    }

    static uint32_t paramsCount(const clap_plugin_t* p) noexcept
    {
        return guarded(p, "params.count", uint32_t{0},
                       [](PluginBase& self) { return self.paramsCount(); });
    }
    static bool paramsGetInfo(const clap_plugin_t* p, uint32_t index,
                              clap_param_info_t* info) noexcept
    {
        if (!info)
            return false;
        return guarded(p, "params.get_info", false,
                       [&](PluginBase& self) { return self.paramsInfo(index, info); });
    }
    static bool paramsGetValue(const clap_plugin_t* p, clap_id id, double* value) noexcept
    {
        if (!value)
            return false;
        return guarded(p, "params.get_value", false,
                       [&](PluginBase& self) { return self.paramsValue(id, value); });
    }
    static bool paramsValueToText(const clap_plugin_t* p, clap_id id, double value, char* display,
                                  uint32_t size) noexcept
    {
        // A null buffer is refused only when it claims to have room: (nullptr, 64) fails here,
        // while (nullptr, 0) reaches the member, which must then not write to display.
        if (!display && size > 0)
            return false;
        return guarded(p, "params.value_to_text", false,
                       [&](PluginBase& self)
                       { return self.paramsValueToText(id, value, display, size); });
    }
    static bool paramsTextToValue(const clap_plugin_t* p, clap_id id, const char* display,
                                  double* value) noexcept
    {
        // Both pointers are needed, the text as input and the value as output, so either one being
        // null counts as a failed conversion.
        if (!display || !value)
            return false;
        return guarded(p, "params.text_to_value", false,
                       [&](PluginBase& self)
                       { return self.paramsTextToValue(id, display, value); });
    }
    static void paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in,
                            const clap_output_events_t* out) noexcept
    {
        guardedVoid(p, "params.flush", [&](PluginBase& self) { self.paramsFlush(in, out); });
    }

    static bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) noexcept
    {
        // The stream is a C struct supplied by the host, so its function pointer is tested as well
        // as the struct; stateLoad does the same with read.
        if (!stream || !stream->write)
            return false;
        return guarded(p, "state.save", false,
                       [&](PluginBase& self) { return self.stateSave(stream); });
    }
    static bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) noexcept
    {
        if (!stream || !stream->read)
            return false;
        return guarded(p, "state.load", false,
                       [&](PluginBase& self) { return self.stateLoad(stream); });
    }

    // These tables have static storage because the host keeps the returned pointers beyond the
    // call. All plug-in instances share them; the instance is found from the clap_plugin_t passed
    // to each function. The entries are positional and must follow the member order of the CLAP
    // structs.
    static constexpr clap_plugin_audio_ports_t audioPorts{audioPortsCount, audioPortsGet};
    static constexpr clap_plugin_note_ports_t notePorts{notePortsCount, notePortsGet};
    static constexpr clap_plugin_params_t params{paramsCount,       paramsGetInfo,
                                                 paramsGetValue,    paramsValueToText,
                                                 paramsTextToValue, paramsFlush};
    static constexpr clap_plugin_state_t state{stateSave, stateLoad};

    static const void* getExtension(const clap_plugin_t* p, const char* id) noexcept
    {
        if (!id)
            return nullptr;
        // The typed null makes R a const void pointer, since a bare nullptr would deduce
        // nullptr_t. The lambda needs its explicit return type because its branches yield pointers
        // to different structs.
        return guarded(p, "get_extension", static_cast<const void*>(nullptr),
                       [&](PluginBase& self) -> const void*
                       {
                           // Ids are compared by content, as the host's string need not share an
                           // address with the constant. A known id whose implements function
                           // answers false gives null at once and is not passed on to extension,
                           // so extension sees only ids other than these four.
                           if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS))
                               return self.implementsAudioPorts() ? &audioPorts : nullptr;
                           if (!std::strcmp(id, CLAP_EXT_NOTE_PORTS))
                               return self.implementsNotePorts() ? &notePorts : nullptr;
                           if (!std::strcmp(id, CLAP_EXT_PARAMS))
                               return self.implementsParams() ? &params : nullptr;
                           if (!std::strcmp(id, CLAP_EXT_STATE))
                               return self.implementsState() ? &state : nullptr;
                           return self.extension(id);
                       });
    }
};

// Only stores the host; nothing is asked of it until the host calls init.
PluginBase::PluginBase(const clap_plugin_descriptor_t* descriptor, const clap_host_t* host)
    : hostProxy(host)
{
    plugin.desc = descriptor;
    // The address is stored as a PluginBase pointer, exactly the type that from casts back to.
    // Storing a derived pointer here could give a wrong address under multiple inheritance. The
    // object must also stay where it is, because a copy's plugin_data would still point to the
    // original.
    plugin.plugin_data = this;
    plugin.init = Forward::init;
    plugin.destroy = Forward::destroy;
    plugin.activate = Forward::activate;
    plugin.deactivate = Forward::deactivate;
    plugin.start_processing = Forward::startProcessing;
    plugin.stop_processing = Forward::stopProcessing;
    plugin.reset = Forward::reset;
    plugin.process = Forward::process;
    plugin.get_extension = Forward::getExtension;
    plugin.on_main_thread = Forward::onMainThread;
}

// Gives null for a null record and also for one whose plugin_data is null; guarded turns either
// into its failure value.
PluginBase* PluginBase::from(const clap_plugin_t* p) noexcept
{
    return p ? static_cast<PluginBase*>(p->plugin_data) : nullptr;
}
} // namespace nxa::clap_base
