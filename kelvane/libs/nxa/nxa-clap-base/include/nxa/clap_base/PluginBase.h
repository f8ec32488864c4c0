/*
 * nxa::clap_base::PluginBase: the base of a CLAP plug-in object.
 *
 * It owns the `clap_plugin_t` record handed to the host and a `HostProxy`; the record's
 * functions and the extension tables forward every host call to a virtual member. A derived
 * plug-in overrides the calls it answers and says which extensions it implements; the
 * defaults are CLAP's neutral answers (deactivate, stop processing and reset do nothing, start
 * processing succeeds, no extension is offered).
 *
 * No exception ever reaches the host: every forwarding function catches everything and answers
 * the call's failure value (false, 0, null, or CLAP_PROCESS_ERROR), reporting the exception
 * through `reportException` when it can.
 *
 * Lifetime: created on the heap by the factory; the host's destroy call deletes it.
 * Threads: as CLAP says for each call (main thread unless marked audio).
 */
#pragma once

#include <cstdint>
#include <string>

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin.h>

#include "nxa/clap_base/HostProxy.h"

namespace nxa::clap_base
{
class PluginBase
{
  public:
    PluginBase(const clap_plugin_descriptor_t* descriptor, const clap_host_t* host);
    virtual ~PluginBase() = default;

    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    /// The record to hand to the host.
    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }
    /// The object behind a record made by this base, or null.
    static PluginBase* from(const clap_plugin_t* plugin) noexcept;

  protected:
    // ---- Lifecycle ------------------------------------------------------------------------------
    virtual bool init() { return true; }
    virtual bool activate(double /*sampleRate*/, std::uint32_t /*minFrames*/,
                          std::uint32_t /*maxFrames*/)
    {
        return true;
    }
    virtual void deactivate() {}
    virtual bool startProcessing() { return true; }
    virtual void stopProcessing() {}
    virtual void reset() {}
    virtual clap_process_status process(const clap_process_t* /*process*/)
    {
        return CLAP_PROCESS_SLEEP;
    }
    virtual void onMainThread() {}

    // ---- Audio ports ----------------------------------------------------------------------------
    virtual bool implementsAudioPorts() const { return false; }
    virtual std::uint32_t audioPortsCount(bool /*isInput*/) const { return 0; }
    virtual bool audioPortsInfo(std::uint32_t /*index*/, bool /*isInput*/,
                                clap_audio_port_info_t* /*info*/) const
    {
        return false;
    }

    // ---- Note ports -----------------------------------------------------------------------------
    virtual bool implementsNotePorts() const { return false; }
    virtual std::uint32_t notePortsCount(bool /*isInput*/) const { return 0; }
    virtual bool notePortsInfo(std::uint32_t /*index*/, bool /*isInput*/,
                               clap_note_port_info_t* /*info*/) const
    {
        return false;
    }

    // ---- Parameters -----------------------------------------------------------------------------
    virtual bool implementsParams() const { return false; }
    virtual std::uint32_t paramsCount() const { return 0; }
    virtual bool paramsInfo(std::uint32_t /*index*/, clap_param_info_t* /*info*/) const
    {
        return false;
    }
    virtual bool paramsValue(clap_id /*id*/, double* /*value*/) { return false; }
    virtual bool paramsValueToText(clap_id /*id*/, double /*value*/, char* /*display*/,
                                   std::uint32_t /*size*/)
    {
        return false;
    }
    virtual bool paramsTextToValue(clap_id /*id*/, const char* /*display*/, double* /*value*/)
    {
        return false;
    }
    virtual void paramsFlush(const clap_input_events_t* /*in*/, const clap_output_events_t* /*out*/)
    {
    }

    // ---- State ----------------------------------------------------------------------------------
    virtual bool implementsState() const { return false; }
    virtual bool stateSave(const clap_ostream_t* /*stream*/) { return false; }
    virtual bool stateLoad(const clap_istream_t* /*stream*/) { return false; }

    /// A plug-in-specific extension id; null when the plug-in has none by that id.
    virtual const void* extension(const char* /*id*/) { return nullptr; }

    /// Called by the forwarding functions when a member let an exception out, and by the host
    /// proxy when the host misbehaves. Must not throw.
    virtual void reportException(const char* /*where*/, const char* /*what*/) noexcept {}
    virtual void reportHostMisbehaving(const std::string& /*message*/) noexcept {}

    HostProxy hostProxy;

  private:
    struct Forward;

    clap_plugin_t plugin{};
};
} // namespace nxa::clap_base
