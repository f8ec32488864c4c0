#pragma once

// The VST3 face of a registered plug-in: one class ("Audio Module Class") whose objects are
// single-component plug-ins. The component answers IComponent, IAudioProcessor, IEditController
// and IMidiMapping itself; getControllerClassId reports no separate controller.
//
// State: getState writes the JSON state alone; setState reads from the stream's current
// position to its end. Parameters cross the interface normalised, values out of range clamped.
// With PluginInfo::midiControllers set, every MIDI controller 0..127 is mapped (any channel) to
// a hidden parameter whose changes arrive as ControlChange events on channel 0.

#include "framework/Plugin.h"

#include <vst3/PluginFactory.h>
#include <vst3/helpers/ClassFactory.h>

#include <string>

namespace framework
{

// Host id of the hidden parameter that carries MIDI controller cc (0..127).
uint32_t vst3ControllerParamId(uint8_t cc);

// Main thread. A new component for the registration with one reference for the caller, or null
// when the plug-in object cannot be created. The registration must outlive it.
vst3::FUnknown* createVst3Component(const PluginRegistration& registration);

// The class table and factory of one registration.
class Vst3Factory
{
  public:
    using CreateFunction = vst3::FUnknown* (*)();

    // The registration must outlive the factory; create makes one component of it.
    Vst3Factory(const PluginRegistration& registration, CreateFunction create);

    Vst3Factory(const Vst3Factory&) = delete;
    Vst3Factory& operator=(const Vst3Factory&) = delete;

    // Adds a reference for the caller, as GetPluginFactory hands it out.
    vst3::IPluginFactory* acquire() { return factory.acquire(); }

  private:
    std::string subCategories;
    vst3::ClassEntry entry;
    vst3::ClassFactory factory;
};

// The module's factory for the registration that Registration() returns (a function-local
// static that lives as long as the module).
template <const PluginRegistration& (*Registration)()> vst3::IPluginFactory* vst3FactoryFor()
{
    static Vst3Factory factory(
        Registration(), []() -> vst3::FUnknown* { return createVst3Component(Registration()); });
    return factory.acquire();
}

} // namespace framework
