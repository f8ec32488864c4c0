// The module entry of the sine test plug-in: its class factory and exported functions.
// Compile definitions turn the same source into fault variants:
//   SINE_TEST_FAULT_NULL_FACTORY     GetPluginFactory returns null
//   SINE_TEST_FAULT_NO_AUDIO_CLASS   the factory offers the controller class only
//   SINE_TEST_FAULT_NONFINITE        (SineProcessor) the first sample of every block is NaN
//   SINE_TEST_FAULT_PROCESS_ERROR    (SineProcessor) process answers kInternalError
//   SINE_TEST_FAULT_STATE_REFUSAL    (SineProcessor) setState refuses every state

#include "SineController.h"
#include "SineProcessor.h"
#include "vst3/helpers/ClassFactory.h"
#include "vst3/helpers/ModuleExport.h"

namespace
{
using namespace vst3;

const ClassEntry kClasses[] = {
#if !defined(SINE_TEST_FAULT_NO_AUDIO_CLASS)
    {.cid = sine_test::kProcessorUid,
     .category = kVstAudioEffectClass,
     .name = "Sine Test",
     .subCategories = "Instrument|Synth",
     .create = &sine_test::SineProcessor::create,
     .version = "0.9.0"},
#endif
    {.cid = sine_test::kControllerUid,
     .category = kVstComponentControllerClass,
     .name = "Sine Test Controller",
     .create = &sine_test::SineController::create,
     .version = "0.9.0"},
};

IPluginFactory* sineFactory()
{
#if defined(SINE_TEST_FAULT_NULL_FACTORY)
    return nullptr;
#else
    static ClassFactory factory({.vendor = "Instruments Test", .url = "", .email = ""}, kClasses);
    return factory.acquire();
#endif
}
} // namespace

VST3_EXPORT_MODULE(sineFactory)
