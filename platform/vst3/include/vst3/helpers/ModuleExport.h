#pragma once
// The module's exported entry points. In exactly one source file of a plug-in module write
//
//   VST3_EXPORT_MODULE(myGetFactory)
//
// where `vst3::IPluginFactory* myGetFactory()` returns the factory with one reference added
// (ClassFactory::acquire), or null when the module cannot offer one. This defines, with C
// linkage and default visibility: GetPluginFactory, ModuleEntry(void*) and ModuleExit() (the
// Linux entries) and InitDll()/ExitDll() (the names some hosts use on other systems). Entry and
// exit calls nest: each entry needs one exit; an exit without an entry returns false. Host's
// main thread only.

#include "vst3/PluginFactory.h"

namespace vst3
{

bool enterModule(void* sharedLibraryHandle);
bool exitModule();
// The handle given to the first ModuleEntry (null before it, or after InitDll).
void* moduleHandle();
// Number of entries not yet matched by an exit.
int moduleEntryCount();

} // namespace vst3

#define VST3_EXPORT_MODULE(getFactoryFunction)                                                     \
    extern "C"                                                                                     \
    {                                                                                              \
        __attribute__((visibility("default"))) ::vst3::IPluginFactory* GetPluginFactory()          \
        {                                                                                          \
            return getFactoryFunction();                                                           \
        }                                                                                          \
        __attribute__((visibility("default"))) bool ModuleEntry(void* handle)                      \
        {                                                                                          \
            return ::vst3::enterModule(handle);                                                    \
        }                                                                                          \
        __attribute__((visibility("default"))) bool ModuleExit()                                   \
        {                                                                                          \
            return ::vst3::exitModule();                                                           \
        }                                                                                          \
        __attribute__((visibility("default"))) bool InitDll()                                      \
        {                                                                                          \
            return ::vst3::enterModule(nullptr);                                                   \
        }                                                                                          \
        __attribute__((visibility("default"))) bool ExitDll()                                      \
        {                                                                                          \
            return ::vst3::exitModule();                                                           \
        }                                                                                          \
    }
