// No test program reaches an X server that is not its own. A user's desktop is played by an Xvfb
// on display :0 that writes every client connection to its log, in a user, network and mount
// namespace of this test's own (its display :0, its /tmp and its abstract sockets are seen by
// nobody else, so the machine's other programs neither meet it nor lose it). The test programs
// of each kind run there with DISPLAY unset (JUCE and Xlib then try ":0") and with DISPLAY set
// to ":0", as on a desktop: the window tests pass on servers of their own, the tests without a
// display pass with none, and the log holds no connection but the one of the final look at the
// server's clients.
#include "test_support/ChildProcess.h"
#include "test_support/OwnXServer.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using instruments::test::run;

// One test of each kind of program: JUCE without a display (kelvane's widgets and the panes
// painted into images), the SFZ player's toolkit without a display, and the window tests of both
// plug-ins on servers of their own.
const struct
{
    const char* program;
    const char* test;
} kPrograms[] = {
    {KELVANE_WIDGETS_TESTS, "PushButton.ClicksOnPressAndADisabledButtonNeitherPressesNorReturns"},
    {PLATFORM_VSTGUI_TESTS, "ControlFixture.KnobDragsAndWheelStepsAreEditsOfTheRange"},
    {KELVANE_WIDGET_WINDOWS_TESTS,
     "WidgetWindows.AJogButtonsMenuOpensOnAClickAndEscapeClosesItWithoutAChange"},
    {TAMSEL_EDITORWINDOW_TESTS,
     "EditorWindow.TheViewEmbedsInTheHostsWindowAndShowsWhatItPaintsOffscreen"},
};

std::string self()
{
    std::vector<char> path(4096);
    const auto n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), std::size_t(n)) : std::string();
}

TEST(TestDisplay, NoTestProgramReachesTheUsersDisplaySetOrUnset)
{
    // Namespaces of this test's own, where the system allows a user to make them.
    const auto probe = run("unshare", {"--user", "--map-root-user", "--net", "--mount", "true"});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "no user namespaces here (" << probe.err
                     << "): the user's display cannot be played without touching the machine's";
    const auto inside = run("unshare", {"--user", "--map-root-user", "--net", "--mount", self(),
                                        "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=TestDisplay.DISABLED_InsideNamespaces"});
    EXPECT_EQ(inside.exitCode, 0) << inside.out << inside.err;
    EXPECT_NE(inside.out.find("[  PASSED  ] 1 test"), std::string::npos) << inside.out;
}

// Run by the test above, inside the namespaces.
TEST(TestDisplay, DISABLED_InsideNamespaces)
{
    // A /tmp of its own: the user's server's socket and lock file, and every scratch folder.
    ASSERT_EQ(::mount("none", "/tmp", "tmpfs", 0, "mode=1777"), 0) << std::strerror(errno);
    ASSERT_EQ(::mkdir("/tmp/.X11-unix", 01777), 0) << std::strerror(errno);
    ::chmod("/tmp/.X11-unix", 01777);
    const std::string log = "/tmp/users-display.log";
    // Audit level 2 writes a line for every client that connects.
    const pid_t users = instruments::test::startXvfb(0, "1280x800x24", {"-audit", "2"}, log);
    ASSERT_GT(users, 0) << "the user's display did not start";
    const auto connections = [&]
    {
        const std::string audit = instruments::test::slurp(log);
        std::size_t count = 0;
        for (auto at = audit.find(" connected from "); at != std::string::npos;
             at = audit.find(" connected from ", at + 1))
            ++count;
        return count;
    };

    for (const char* display : {"", ":0"})
        for (const auto& p : kPrograms)
        {
            SCOPED_TRACE(std::string(p.program) + " with DISPLAY " +
                         (*display ? display : "unset"));
            if (*display)
                ::setenv("DISPLAY", display, 1);
            else
                ::unsetenv("DISPLAY");
            const std::size_t before = connections();
            const auto r = run(p.program, {std::string("--gtest_filter=") + p.test});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
            EXPECT_EQ(connections(), before) << "the program connected to the user's display";
        }

    // What a user would see: no window of a test program's on the display.
    const auto clients = run("xlsclients", {"-display", ":0", "-l"});
    EXPECT_EQ(clients.exitCode, 0) << clients.err;
    EXPECT_EQ(clients.out, "") << "clients with windows on the user's display";
    instruments::test::endXvfb(users);
    EXPECT_EQ(connections(), 1u) << "the look at the clients is seen connecting:\n"
                                 << instruments::test::slurp(log);
}
} // namespace
