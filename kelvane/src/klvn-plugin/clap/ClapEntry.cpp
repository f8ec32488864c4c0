// The one symbol the sampler library exports for CLAP hosts. The plug-in file is where the
// plug-in front and the editor meet: its plug-ins get their editor windows from the editor layer.
#include <clap/entry.h>

#include "KLVNEditorWindow.h"
#include "PluginFactory.h"
#include "utils/Logging.h"

namespace
{
const klvn::clap_first::PluginFactory plugins =
    klvn::clap_first::makePluginFactory(&klvn::ui::app::KLVNEditorWindow::make);

// A host may init and deinit more than once, and may unload the library after the last deinit:
// the process-wide log is held from each init to its deinit and freed with the last hold.
bool entryInit(const char*)
{
    klvn::retainProcessLog();
    return true;
}
void entryDeinit()
{
    klvn::releaseProcessLog();
}
const void* entryGetFactory(const char* factoryId)
{
    return klvn::clap_first::getFactory(factoryId, plugins);
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit,
                                                               entryDeinit, entryGetFactory};
