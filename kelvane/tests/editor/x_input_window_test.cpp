// Real X input: xdotool, run against this test program's own X server, moves the server's
// pointer onto a control of the open editor and clicks it there, so the press and release come
// to the editor from the server's event stream, as a user's mouse sends them.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HeaderRegion.h"
#include "engine/Engine.h"
#include "plugin_gui_fixture.h"

extern char** environ;

namespace
{
/// Runs xdotool with `args` on `display` (set for the child alone), without a shell, and waits
/// for it. Empty when it ran and exited 0, otherwise what went wrong.
std::string runXdotool(const std::string& display, std::vector<std::string> args)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid{};
    if (const int err = ::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), envp.data()))
        return err == ENOENT ? "xdotool is not installed: run `make setup`"
                             : std::string("xdotool could not start: ") + std::strerror(err);
    int status{0};
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // posix_spawnp reports a missing program as exit status 127 where the library spawns first
    // and looks for the program in the child.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "xdotool is not installed: run `make setup`";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "xdotool failed with status " + std::to_string(status);
    return {};
}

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
