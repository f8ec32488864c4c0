#pragma once

// Exports a plug-in's entry points. In exactly one source file of the plug-in module write
//
//   const framework::PluginRegistration& myRegistration();   // returns a static registration
//   FRAMEWORK_EXPORT_PLUGIN(myRegistration)
//
// This defines, with C linkage and default visibility, `clap_entry` (CLAP) serving the one
// registration, and through the CLAP-to-VST3 wrapper over that entry GetPluginFactory,
// ModuleEntry, ModuleExit, InitDll and ExitDll (VST3). The module is then built as a MODULE
// library and bundled with instruments_plugin_bundle(... CLAP VST3).

#include "framework/ClapFactory.h"
#include "framework/Plugin.h"

#include <clap-to-vst3/Wrapper.h>
#include <clap/entry.h>
#include <clap/private/macros.h>

#define FRAMEWORK_EXPORT_PLUGIN(registrationFunction)                                              \
    namespace                                                                                      \
    {                                                                                              \
    const ::framework::ClapFactory& frameworkClapFactory()                                         \
    {                                                                                              \
        static const ::framework::ClapFactory factory(registrationFunction());                     \
        return factory;                                                                            \
    }                                                                                              \
    }                                                                                              \
    extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {                                \
        CLAP_VERSION_INIT, [](const char*) { return true; }, [] {},                                \
        [](const char* factoryId) -> const void*                                                   \
        { return frameworkClapFactory().get(factoryId); }};                                        \
    CLAP_TO_VST3_EXPORT(clap_entry)
