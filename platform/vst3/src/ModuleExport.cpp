#include "vst3/helpers/ModuleExport.h"

namespace vst3
{
namespace
{
int gEntries = 0;
void* gHandle = nullptr;
} // namespace

bool enterModule(void* sharedLibraryHandle)
{
    if (gEntries++ == 0)
        gHandle = sharedLibraryHandle;
    return true;
}

bool exitModule()
{
    if (gEntries == 0)
        return false;
    if (--gEntries == 0)
        gHandle = nullptr;
    return true;
}

void* moduleHandle()
{
    return gHandle;
}

int moduleEntryCount()
{
    return gEntries;
}

} // namespace vst3
