/*
 * Answers a host's request for a factory by id, describes the single plug-in and builds instances
 * of it. Control runs from `getFactory` to the function table inside a PluginFactory, and from
 * there to `createPlugin`, which recovers the surrounding struct to learn which editor windows to
 * use. The constant `factory` serves callers that supply no editor windows.
 */
#include "plugin-clap/PluginFactory.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "plugin-clap/KLVNPlugin.h"

#ifndef KLVN_VERSION_TEXT
#define KLVN_VERSION_TEXT "0.0.0"
#endif

namespace klvn::clap_first
{
namespace
{
std::uint32_t getPluginCount(const clap_plugin_factory_t*) noexcept
{
    return 1;
}

const clap_plugin_descriptor_t* getPluginDescriptor(const clap_plugin_factory_t*,
                                                    std::uint32_t index) noexcept
{
    return index == 0 ? pluginDescriptor() : nullptr;
}

// Every factory that hands out this function is the first member of a PluginFactory.
static_assert(std::is_standard_layout_v<PluginFactory>);

const clap_plugin_t* createPlugin(const clap_plugin_factory_t* f, const clap_host_t* host,
                                  const char* pluginId) noexcept
{
    if (!f || !host || !pluginId || std::strcmp(pluginId, pluginDescriptor()->id) != 0)
        return nullptr;
    try
    {
        // Valid only because `clap` is the first member of a standard-layout struct, so both share
        // one address. A bare clap_plugin_factory_t holding this function would make the read run
        // past its end.
        const auto editorWindows = reinterpret_cast<const PluginFactory*>(f)->editorWindows;
        auto* plugin = new klvn_plugin::KLVNPlugin(host, editorWindows);
        // Nothing here keeps the new object; the host gets its CLAP face and ends it through that.
        return plugin->clapPlugin();
    }
    catch (...)
    {
        // The engine or the editor window could not be built (no memory, no thread): the host
        // gets no plug-in.
        return nullptr;
    }
}

bool getAuv2Info(const clap_plugin_factory_as_auv2_t*, std::uint32_t,
                 clap_plugin_info_as_auv2_t* info) noexcept
{
    if (!info)
        return false;
    info->au_type[0] = 0; // derived by the wrapper from the first feature
    // Five bytes: the four characters of the code and the closing zero.
    std::memcpy(info->au_subt, "KlVN", 5);
    return true;
}

constexpr PluginFactory factory{{getPluginCount, getPluginDescriptor, createPlugin}, nullptr};
constexpr clap_plugin_factory_as_auv2_t auv2Info{"NXAx", "Grellis Synth Team", getAuv2Info};
} // namespace

const clap_plugin_descriptor_t* pluginDescriptor() noexcept
{
    static const char* const features[] = {"instrument", "sampler", "synthesizer",
                                           "Free and Open Source", nullptr};
    // Static, because the host keeps using the pointer and the strings behind it after the call.
    // `createPlugin` compares against this id, so both stay in step.
    static const clap_plugin_descriptor_t descriptor{
        CLAP_VERSION_INIT,
        "org.grellis-synth-team.kelvane",
        "Kelvane",
        "Grellis Synth Team",
        "https://grellis-synth-team.org",
        "",
        "",
        KLVN_VERSION_TEXT,
        "The Flagship Creative Sampler from the Grellis Synth Team",
        features,
    };
    return &descriptor;
}

const clap_plugin_factory_t* pluginFactory() noexcept
{
    return &factory.clap;
}

PluginFactory makePluginFactory(klvn_plugin::EditorWindowFactory editorWindows) noexcept
{
    // Copies the function table, so the result shares `createPlugin` but carries its own
    // editor-window factory.
    return {factory.clap, editorWindows};
}

const clap_plugin_factory_as_auv2_t* auv2FactoryInfo() noexcept
{
    return &auv2Info;
}

const void* getFactory(const char* factoryId) noexcept
{
    return getFactory(factoryId, factory);
}

const void* getFactory(const char* factoryId, const PluginFactory& plugins) noexcept
{
    if (!factoryId)
        return nullptr;
    if (!std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID))
        return &plugins.clap;
    if (!std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_INFO_AUV2))
        return auv2FactoryInfo();
    return nullptr;
}
} // namespace klvn::clap_first
