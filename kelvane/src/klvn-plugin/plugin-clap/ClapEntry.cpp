// The symbols the sampler library exports: `clap_entry` for CLAP hosts and, through the
// CLAP-to-VST3 wrapper built from that entry, the VST3 module entry points. The plug-in file is
// where the plug-in front and the editor meet: its plug-ins get their editor windows from the
// editor layer.
#include <clap-to-vst3/Wrapper.h>
#include <clap/entry.h>

#include "editor-impl/KLVNEditorWindow.h"
#include "plugin-clap/PluginFactory.h"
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

CLAP_TO_VST3_EXPORT(clap_entry)
