#pragma once
// Presents every plug-in of a CLAP entry to VST3 hosts. In exactly one source file of the plug-in
// library, after `clap_entry` is declared, write
//
//   CLAP_TO_VST3_EXPORT(clap_entry)
//
// which defines the VST3 module entry points (GetPluginFactory, ModuleEntry, ModuleExit, InitDll,
// ExitDll) with C linkage and default visibility. The factory lists one "Audio Module Class" per
// CLAP descriptor; each class object is a single component (processor and edit controller in one)
// that hosts the CLAP plug-in and maps buses, events, parameters, state, the editor, transport and
// the main-thread services between the two interfaces. The plug-in sees a host that offers the
// "clap-wrapper.host-information/0" extension answering the format "vst3".
//
// The first module entry (or, without one, the first factory request) calls the CLAP entry's init
// with the library's path; the exit matching the first entry calls its deinit.
//
// Each component checks the thread of its entry points. The main thread's (setup, activation,
// buses, parameters, state, MIDI mapping, the editor) must come from the thread that initialised
// it and not from inside a process call, and process must not run on two threads at once. A wrong
// call is written to the library's log (platform/logging) from the main thread: a warning in
// debug builds, a debug line in release builds. It is then served as usual, except a process call
// made while another runs, which renders silence and answers kResultFalse: a host's mistake never
// takes it down.

#include <clap/entry.h>
#include <vst3/PluginFactory.h>

namespace clap_to_vst3
{

// The factory over the entry's plug-ins with one reference for the caller, or null when the
// entry cannot be initialised or offers no plug-in factory. Host's main thread.
vst3::IPluginFactory* acquireFactory(const clap_plugin_entry_t& entry);

bool enterModule(const clap_plugin_entry_t& entry, void* sharedLibraryHandle);
bool exitModule(const clap_plugin_entry_t& entry);

} // namespace clap_to_vst3

#define CLAP_TO_VST3_EXPORT(entryRecord)                                                           \
    extern "C"                                                                                     \
    {                                                                                              \
        __attribute__((visibility("default"))) ::vst3::IPluginFactory* GetPluginFactory()          \
        {                                                                                          \
            return ::clap_to_vst3::acquireFactory(entryRecord);                                    \
        }                                                                                          \
        __attribute__((visibility("default"))) bool ModuleEntry(void* handle)                      \
        {                                                                                          \
            return ::clap_to_vst3::enterModule(entryRecord, handle);                               \
        }                                                                                          \
        __attribute__((visibility("default"))) bool ModuleExit()                                   \
        {                                                                                          \
            return ::clap_to_vst3::exitModule(entryRecord);                                        \
        }                                                                                          \
        __attribute__((visibility("default"))) bool InitDll()                                      \
        {                                                                                          \
            return ::clap_to_vst3::enterModule(entryRecord, nullptr);                              \
        }                                                                                          \
        __attribute__((visibility("default"))) bool ExitDll()                                      \
        {                                                                                          \
            return ::clap_to_vst3::exitModule(entryRecord);                                        \
        }                                                                                          \
    }
