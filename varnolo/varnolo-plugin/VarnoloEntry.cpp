// The electric piano's identity and its CLAP and VST3 entry points.

#include "PianoPlugin.h"

#include "framework/Export.h"

namespace
{
const framework::PluginRegistration& varnoloRegistration()
{
    // The lambda fills the registration once, on the first call; concurrent first callers wait for
    // it, and later calls get the same const object, so the returned reference outlives the call.
    static const framework::PluginRegistration registration = []
    {
        framework::PluginRegistration r;
        r.info.name = "Varnolo";
        r.info.vendor = "Varnolo";
        r.info.version = "0.9.0";
        r.info.url = "https://varnolo.example.org";
        r.info.manualUrl = "https://varnolo.example.org/manual";
        r.info.supportUrl = "https://varnolo.example.org/support";
        r.info.email = "";
        // CLAP hosts find the plugin in saved projects by this string, so changing it orphans
        // existing sessions.
        r.info.clapId = "org.example.varnolo.reed-electric-piano";
        r.info.clapDescription = "Reed electric piano \xE2\x80\x94 analog circuit simulation";
        r.info.clapFeatures = {"instrument", "synthesizer", "electric-piano"};
        // VST3 hosts do the same with these 16 bytes; keep them fixed across releases.
        r.info.vst3ClassId = {0x56, 0x52, 0x4E, 0x4C, 0x6F, 0x50, 0x69, 0x61,
                              0x6E, 0x6F, 0x30, 0x39, 0x8A, 0x41, 0xC2, 0x17};
        r.info.vst3SubCategories = {"Instrument", "Synth"};
        r.info.midiControllers = true;
        // Each call builds a separate instance, owned by the returned unique_ptr.
        r.create = [] { return std::make_unique<varnolo::PianoPlugin>(); };
        return r;
    }();
    return registration;
}
} // namespace

FRAMEWORK_EXPORT_PLUGIN(varnoloRegistration)
