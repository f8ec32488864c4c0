// The one symbol the sampler library exports for CLAP hosts.
#include <clap/entry.h>

#include "PluginFactory.h"

namespace
{
bool entryInit(const char *) { return true; }
void entryDeinit() {}
const void *entryGetFactory(const char *factoryId) { return klvn::clap_first::getFactory(factoryId); }
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit,
                                                                entryGetFactory};
