#pragma once

// Exports a plug-in's entry points. In exactly one source file of the plug-in module write
//
//   const framework::PluginRegistration& myRegistration();   // returns a static registration
//   FRAMEWORK_EXPORT_PLUGIN(myRegistration)
//
// This defines, with C linkage and default visibility, `clap_entry` (CLAP) and
// GetPluginFactory, ModuleEntry, ModuleExit, InitDll and ExitDll (VST3), all serving the one
// registration. The module is then built as a MODULE library and bundled with
// instruments_plugin_bundle(... CLAP VST3).

#include "framework/ClapFactory.h"
#include "framework/Plugin.h"
#include "framework/Vst3Factory.h"

#include <clap/entry.h>
#include <vst3/helpers/ModuleExport.h>

#define FRAMEWORK_EXPORT_PLUGIN(registrationFunction)                                              \
    namespace                                                                                      \
    {                                                                                              \
    const ::framework::ClapFactory& frameworkClapFactory()                                         \
    {                                                                                              \
        static const ::framework::ClapFactory factory(registrationFunction());                     \
        return factory;                                                                            \
    }                                                                                              \
    ::vst3::IPluginFactory* frameworkVst3Factory()                                                 \
    {                                                                                              \
        return ::framework::vst3FactoryFor<registrationFunction>();                                \
    }                                                                                              \
    }                                                                                              \
    extern "C" const clap_plugin_entry_t clap_entry = {                                            \
        CLAP_VERSION_INIT, [](const char*) { return true; }, [] {},                                \
        [](const char* factoryId) -> const void*                                                   \
        { return frameworkClapFactory().get(factoryId); }};                                        \
    VST3_EXPORT_MODULE(frameworkVst3Factory)
