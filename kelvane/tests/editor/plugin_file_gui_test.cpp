// The built plug-in file, loaded as a host loads it, shows its editor in the host's window: the
// GUI layer inside the library runs from the host's loop alone.
#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace
{
using klvn::test::GuiTestHost;
using Size = std::pair<std::uint32_t, std::uint32_t>;

TEST(PluginFileGui, EditorOfTheLoadedLibraryOpensResizesAndClosesTwice)
{
    KLVN_REQUIRE_X_SERVER();
    klvn::test::PluginFile file(KELVANE_PLUGIN_FILE);
    const auto* factory = file.factory;
    // A fatal check, since the next line calls through the factory; the message carries the
    // loader's own error text.
    ASSERT_NE(factory, nullptr) << file.error;
    const auto* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);

    // The second round runs in the same loaded library with a new host and plug-in, so anything
    // the first round's teardown left behind in the library can show up here.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        GuiTestHost host;
        ASSERT_NE(host.display, nullptr);
        const auto* plugin = factory->create_plugin(factory, host.clapHost(), descriptor->id);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        host.attach(plugin);
        const auto* gui =
            static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);

        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        // At scale 1.0 the reported size is the editor's natural 1286 x 816; a scale of 2.0 would
        // double both numbers.
        ASSERT_TRUE(gui->set_scale(plugin, 1.0));
        std::uint32_t w{0}, h{0};
        ASSERT_TRUE(gui->get_size(plugin, &w, &h));
        EXPECT_EQ(Size(w, h), Size(1286, 816));
        const auto window = host.clapWindow();
        ASSERT_TRUE(gui->set_parent(plugin, &window));
        ASSERT_TRUE(gui->show(plugin));
        // Must hold before front() below, which needs a non-empty list.
        ASSERT_TRUE(host.pumpUntil([&] { return host.childWindows().size() == 1; }, 3000));
        const auto child = host.childWindows().front();
        EXPECT_TRUE(host.pumpUntil(
            [&] { return host.windowSize(child) == std::make_pair(1286, 816); }, 2000));

        // A host-driven resize reaches the X window through the library's own event loop.
        ASSERT_TRUE(gui->set_size(plugin, 900, 600));
        EXPECT_TRUE(host.pumpUntil(
            [&] { return host.windowSize(child) == std::make_pair(900, 600); }, 2000));
        // The single request comes from show(), at the natural size. The host's own set_size to
        // 900 x 600 must not be echoed back as a request, or the count would be 2.
        ASSERT_EQ(host.resizeRequests.size(), 1u);
        EXPECT_EQ(host.resizeRequests[0], Size(1286, 816));

        gui->destroy(plugin);
        EXPECT_TRUE(host.pumpUntil([&] { return host.childWindows().empty(); }, 2000));
        plugin->destroy(plugin);
        // Checked after the plug-in is destroyed: no callback into it may stay registered with the
        // host.
        EXPECT_TRUE(host.fds.empty());
        EXPECT_TRUE(host.timers.empty());
    }
    // Comes last because factory and descriptor point into the library.
    EXPECT_TRUE(file.close());
}
} // namespace
