// The module entry of the plug-in: the class factory with its four classes and the exported
// functions.

#include "plugin-core/TamselVstController.h"
#include "editor/TamselVstEditor.h"
#include "plugin-core/TamselVstIds.h"
#include "plugin-core/TamselVstProcessor.h"
#include "vst3/helpers/ClassFactory.h"
#include "vst3/helpers/ModuleExport.h"

namespace
{
using namespace vst3;

const ClassEntry kClasses[] = {
    {.cid = tamsel::kStereoProcessorUid,
     .category = kVstAudioEffectClass,
     .name = tamsel::kStereoName,
     .subCategories = tamsel::kSubCategories,
     .create = &tamsel::TamselVstProcessor::createStereo,
     .version = tamsel::kVersion},
    {.cid = tamsel::kStereoControllerUid,
     .category = kVstComponentControllerClass,
     .name = tamsel::kStereoName,
     .subCategories = "",
     .create = &tamsel::TamselVstController::createStereo,
     .version = tamsel::kVersion},
    {.cid = tamsel::kMultiProcessorUid,
     .category = kVstAudioEffectClass,
     .name = tamsel::kMultiName,
     .subCategories = tamsel::kSubCategories,
     .create = &tamsel::TamselVstProcessor::createMulti,
     .version = tamsel::kVersion},
    {.cid = tamsel::kMultiControllerUid,
     .category = kVstComponentControllerClass,
     .name = tamsel::kMultiName,
     .subCategories = "",
     .create = &tamsel::TamselVstController::createMulti,
     .version = tamsel::kVersion},
};

IPluginFactory* tamselFactory()
{
    tamsel::TamselVstController::setViewFactory(&tamsel::TamselVstEditor::create);
    static ClassFactory factory({.vendor = tamsel::kVendor, .url = "", .email = ""}, kClasses);
    return factory.acquire();
}
} // namespace

VST3_EXPORT_MODULE(tamselFactory)
