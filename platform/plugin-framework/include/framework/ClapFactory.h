#pragma once

// The CLAP face of a registered plug-in: descriptor, factory and plug-in instances with the
// audio-ports, note-ports, params and state extensions. The same library is a VST3 plug-in
// through the CLAP-to-VST3 wrapper (see Export.h), for which the factory also answers
// CLAP_PLUGIN_FACTORY_INFO_VST3 (the VST3 class id, sub-categories, vendor and e-mail of the
// registration) and each plug-in the wrapper's MIDI controller extension: with
// PluginInfo::midiControllers set, every controller 0..127 of any channel is one hidden VST3
// parameter, id ParamMap::kReservedIdBase + controller, whose changes arrive as ControlChange
// events on channel 0; without it, none.
//
// Threads as CLAP defines them; the framework adds nothing of its own. The state extension
// writes an 8-byte little-endian length followed by that many bytes of the JSON state. Where
// the host is the VST3 wrapper (its host-information extension names the format "vst3") the
// state is the JSON text alone, read back from the stream's position to its end.

#include "framework/Plugin.h"

#include <clap/entry.h>
#include <clap/factory/plugin-factory.h>

#include <memory>
#include <string>
#include <vector>

namespace framework
{

class ClapFactory
{
  public:
    // Main thread. The registration must outlive the factory.
    explicit ClapFactory(const PluginRegistration& registration);
    ~ClapFactory();

    ClapFactory(const ClapFactory&) = delete;
    ClapFactory& operator=(const ClapFactory&) = delete;

    const clap_plugin_factory_t* factory() const;
    // The factory for clap_entry.get_factory: this one for "clap.plugin-factory", else null.
    const void* get(const char* factoryId) const;
    const clap_plugin_descriptor_t* getDescriptor() const;
    const PluginRegistration& getRegistration() const { return registration; }

    struct Holder; // the factory record handed to hosts

  private:
    const PluginRegistration& registration;
    std::vector<const char*> features;
    clap_plugin_descriptor_t descriptor{};
    std::unique_ptr<Holder> holder;
};

} // namespace framework
