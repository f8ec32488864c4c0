// Real X input: xdotool, run against this test program's own X server, moves the server's
// pointer onto a control of the open editor and clicks it there, so the press and release come
// to the editor from the server's event stream, as a user's mouse sends them.
#include <cstdlib>
#include <string>

#include "editor-shared-ui/HeaderRegion.h"
#include "engine/Engine.h"
#include "plugin_gui_fixture.h"

namespace
{
using klvn::test::runXdotool;

class XInputWindowTest : public PluginGuiTest
{
};

// A click on "MIX" made by the X server switches the screen, and the engine then holds the
// mixer as its main screen.
TEST_F(XInputWindowTest, AClickFromTheXServerSwitchesTheScreenAndReachesTheEngine)
{
    openEditor();
    ASSERT_TRUE(engineMessagesHandled());
    auto& e = *editor();
    ASSERT_NE(e.model.activeScreen, 2);
    const auto editorWindow = host->childWindows().front();
    ASSERT_TRUE(host->pumpUntil([&] { return host->windowViewable(editorWindow); }, 10000));

    auto& mix = *e.header->screenSwitch->getChildComponent(2);
    auto* peer = e.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto at =
        peer->globalToLocal(mix.localPointToGlobal(mix.getLocalBounds().getCentre())).toInt();
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const auto failure =
        runXdotool(display, {"mousemove", "--sync", "--window", std::to_string(editorWindow),
                             std::to_string(at.x), std::to_string(at.y), "click", "1"});
    ASSERT_TRUE(failure.empty()) << failure;

    EXPECT_TRUE(host->pumpUntil([&] { return e.model.activeScreen == 2; }, 20000))
        << "the editor never took the server's click on \"MIX\"";
    ASSERT_TRUE(engineMessagesHandled());
    EXPECT_EQ(object().getEngine().otherTabSelections.at("main_screen"), "mixer");
    gui->destroy(plugin);
}
} // namespace
