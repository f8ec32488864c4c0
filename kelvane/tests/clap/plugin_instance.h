// One plug-in instance made by the factory and driven through its CLAP record, as a host drives
// it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include <clap/ext/params.h>
#include <clap/ext/state.h>

#include "plugin-clap/KLVNPlugin.h"
#include "plugin-clap/PluginFactory.h"
#include "clap_test_support.h"

namespace klvn::test
{
// Makes a plug-in through the factory, initialises it and destroys it at the end of its scope,
// giving tests both the C record a host sees and the engine behind it. States travel through the
// CLAP extension over in-memory streams, while setMacro changes the engine directly under its
// lock. The host must outlive the instance, and a test that activates the plug-in must deactivate
// it before the instance goes.
class PluginInstance
{
  public:
    explicit PluginInstance(TestHost& host)
    {
        const auto* factory = clap_first::pluginFactory();
        plugin =
            factory->create_plugin(factory, host.clapHost(), clap_first::pluginDescriptor()->id);
        if (plugin && !plugin->init(plugin))
            throw std::runtime_error("init failed");
    }
    ~PluginInstance()
    {
        if (plugin)
            plugin->destroy(plugin);
    }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // The cast is unchecked, so Ext must be the type that belongs to the id. An extension the
    // plug-in does not offer comes back as null.
    template <typename Ext> const Ext* extension(const char* id) const
    {
        return static_cast<const Ext*>(plugin->get_extension(plugin, id));
    }
    engine::Engine& engine() const
    {
        return dynamic_cast<clap_first::klvn_plugin::KLVNPlugin&>(
                   *nxa::clap_base::PluginBase::from(plugin))
            .getEngine();
    }
    const clap_plugin_params_t& params() const
    {
        return *extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    }
    const clap_plugin_state_t& state() const
    {
        return *extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    }

    std::string save() const
    {
        MemoryOStream out;
        if (!state().save(plugin, &out.stream))
            throw std::runtime_error("save failed");
        return out.bytes;
    }
    /// Loads a state and, when the plug-in takes it, waits until the engine has applied it: the
    /// plug-in itself waits only 100 ms, which a loaded machine's serialization thread may miss.
    bool load(const std::string& bytes) const
    {
        auto& controller = *engine().messageController;
        std::uint64_t before = 0;
        {
            // The counter is read before the load; read afterwards, it might already include this
            // state, and the wait would miss it.
            std::lock_guard lock(controller.unstreamMutex);
            before = controller.unstreamCounter;
        }
        MemoryIStream in(bytes);
        const bool accepted = state().load(plugin, &in.stream);
        if (accepted)
        {
            // A refused state is not waited for, since the counter would not move for it.
            std::unique_lock lock(controller.unstreamMutex);
            controller.unstreamCondition.wait_for(lock, std::chrono::seconds(60),
                                                  [&]
                                                  { return controller.unstreamCounter != before; });
        }
        return accepted;
    }
    // The value is in the macro's own range, so a bipolar macro takes -1 to 1. An empty name keeps
    // the present one, as do the fields not set here.
    void setMacro(std::int16_t part, std::int16_t index, engine::Macro::Mode mode,
                  std::int16_t steps, float value, const std::string& name = {}) const
    {
        auto& e = engine();
        std::lock_guard lock(e.engineMutex);
        auto m = e.macroSnapshot(part, index);
        m.mode = mode;
        m.steps = steps;
        m.value = value;
        if (!name.empty())
            m.name = name;
        e.replaceMacro(part, index, m);
    }

    const clap_plugin_t* plugin{nullptr};
};

} // namespace klvn::test
