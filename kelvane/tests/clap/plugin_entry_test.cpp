// The built plug-in file as a host finds it: the exported entry, the factory, the descriptor and
// the Audio Unit information.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <clap/clap.h>
#include <clap/wrapper/auv2.h>

#include "clap_test_support.h"

namespace
{
class PluginFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        handle = dlopen(klvn::test::pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(handle) << dlerror();
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->init(klvn::test::pluginPath().c_str()));
        factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_TRUE(factory);
    }
    void TearDown() override
    {
        if (entry)
            entry->deinit();
        if (handle)
            dlclose(handle);
    }

    void* handle{nullptr};
    const clap_plugin_entry_t* entry{nullptr};
    const clap_plugin_factory_t* factory{nullptr};
};

// Beside the CLAP entry the same library carries the VST3 module entry points of the wrapper.
TEST_F(PluginFile, ExportsTheClapEntryAndTheVst3ModuleEntries)
{
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 10u);
    for (const char* symbol :
         {"GetPluginFactory", "InitDll", "ExitDll", "ModuleEntry", "ModuleExit"})
        EXPECT_NE(dlsym(handle, symbol), nullptr) << symbol;
}

TEST_F(PluginFile, OffersThePluginFactoryAndTheAudioUnitInformationOnly)
{
    EXPECT_EQ(entry->get_factory("clap.plugin-factory-info-as-vst3/0"), nullptr);
    EXPECT_EQ(entry->get_factory("clap.plugin-factory "), nullptr);
    const auto* auv2 = static_cast<const clap_plugin_factory_as_auv2_t*>(
        entry->get_factory(CLAP_PLUGIN_FACTORY_INFO_AUV2));
    ASSERT_TRUE(auv2);
    EXPECT_STREQ(auv2->manufacturer_code, "NXAx");
    EXPECT_STREQ(auv2->manufacturer_name, "Grellis Synth Team");
    clap_plugin_info_as_auv2_t info;
    std::memset(&info, 'x', sizeof info);
    EXPECT_TRUE(auv2->get_auv2_info(auv2, 7, &info));
    EXPECT_EQ(info.au_type[0], '\0');
    EXPECT_STREQ(info.au_subt, "KlVN");
}

TEST_F(PluginFile, DescribesOnePlugin)
{
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const auto* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->name, "Kelvane");
    EXPECT_STREQ(d->vendor, "Grellis Synth Team");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    EXPECT_STREQ(d->description, "The Flagship Creative Sampler from the Grellis Synth Team");
    EXPECT_TRUE(d->version && *d->version);
    EXPECT_TRUE(d->id && std::strchr(d->id, '.'));
    std::vector<std::string> features;
    for (auto f = d->features; *f; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "sampler", "synthesizer",
                                                  "Free and Open Source"}));

    const clap_plugin_descriptor_t* fromThread{nullptr};
    std::thread([&] { fromThread = factory->get_plugin_descriptor(factory, 0); }).join();
    EXPECT_EQ(fromThread, d);
}

TEST_F(PluginFile, CreatesThePluginOnlyForItsExactId)
{
    klvn::test::TestHost host;
    const auto* d = factory->get_plugin_descriptor(factory, 0);
    std::string upper = d->id;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), upper.c_str()), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), nullptr), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, d->id), nullptr);

    const auto* plugin = factory->create_plugin(factory, host.clapHost(), d->id);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->desc, d);
    ASSERT_TRUE(plugin->init(plugin));
    plugin->destroy(plugin);
}

// The file's plug-ins have the editor's window (the front alone has none): the GUI extension
// offers the embedded X11 window and the host's loop gets the timer and fd callbacks.
TEST_F(PluginFile, ItsPluginsHaveTheEditorWindow)
{
    klvn::test::TestHost host;
    const auto* d = factory->get_plugin_descriptor(factory, 0);
    const auto* plugin = factory->create_plugin(factory, host.clapHost(), d->id);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->init(plugin));
    const auto* gui =
        static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    ASSERT_TRUE(gui);
    EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_TRUE(gui->can_resize(plugin));
    EXPECT_TRUE(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    EXPECT_TRUE(plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    plugin->destroy(plugin);
}

// Saves one instance's state and loads it back: both log, into the library's process-wide log.
void saveAndLoadOnce(const clap_plugin_factory_t& factory)
{
    klvn::test::TestHost host;
    const auto* plugin = factory.create_plugin(&factory, host.clapHost(),
                                               factory.get_plugin_descriptor(&factory, 0)->id);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->init(plugin));
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    ASSERT_TRUE(state);
    klvn::test::MemoryOStream out;
    ASSERT_TRUE(state->save(plugin, &out.stream));
    klvn::test::MemoryIStream in(out.bytes);
    EXPECT_TRUE(state->load(plugin, &in.stream));
    plugin->destroy(plugin);
}

TEST_F(PluginFile, InstancesLogThroughRepeatedInitsAndDeinits)
{
    // The sanitizer build checks that every deinit pairs with an init: the log a last deinit
    // frees is made again by the next init and never used after it is freed or leaked.
    ASSERT_TRUE(entry->init(klvn::test::pluginPath().c_str()));
    saveAndLoadOnce(*factory);
    entry->deinit(); // one init is still open
    saveAndLoadOnce(*factory);
    entry->deinit(); // the last one: the log goes
    ASSERT_TRUE(entry->init(klvn::test::pluginPath().c_str()));
    saveAndLoadOnce(*factory);
    // TearDown gives this init back before the library is unloaded.
}
} // namespace
