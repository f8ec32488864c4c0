// The launcher that ctest runs every test program through: ctest's run of a program that leaves a
// process behind ends with the program and leaves nothing running, the program's end (an exit
// code or a signal) is what ctest sees, and every test program of the build is registered
// through it.
#include "test_support/ChildProcess.h"
#include "test_support/ScratchFolder.h"
#include "test_support/WaitLimit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using instruments::test::run;

TEST(TestLauncher, CtestsRunOfAProgramThatLeavesAProcessBehindEndsWithItAndLeavesNothing)
{
    const instruments::test::ScratchFolder folder("test-launcher-lingering");
    // Longer than any start of ctest and the program takes, however busy the machine: the
    // process left behind ends by itself only after ctest should have ended.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(instruments::test::waitLimit(120000));
    const std::string dir = folder.dir.string();
    instruments::test::spit(folder.dir / "CTestTestfile.cmake",
                            "add_test(lingering [==[" TEST_LAUNCHER "]==] [==[" LINGERING_CHILD
                            "]==] [==[" +
                                dir + "]==] " + std::to_string(seconds.count()) + ")\n");

    const auto ctest = run(CTEST_COMMAND, {"--test-dir", dir, "--output-on-failure"});
    // The program passes once the process it left holds the lock.
    EXPECT_EQ(ctest.exitCode, 0) << ctest.out << ctest.err;
    EXPECT_FALSE(std::filesystem::exists(folder.dir / "outlived"))
        << "ctest waited for the process the program left to end by itself";
    const int lock = ::open((folder.dir / "lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0)
        << "the process the program left still runs after ctest ended";
    ::close(lock);
}

TEST(TestLauncher, EndsAsTheProgramEnded)
{
    const struct
    {
        const char* script;
        int seen; // exit code, or 128 + the signal that ended the launcher
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -SEGV $$", 128 + SIGSEGV},
        {"kill -ABRT $$", 128 + SIGABRT},
        {"sleep 600 & exit 0", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        const auto launched = run(TEST_LAUNCHER, {"/bin/sh", "-c", c.script});
        EXPECT_EQ(launched.exitCode, c.seen) << launched.err;
    }
    const auto missing = run(TEST_LAUNCHER, {"/nonexistent/test-program"});
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_NE(missing.err.find("cannot run /nonexistent/test-program"), std::string::npos)
        << missing.err;
}

// What ctest lists for the build: every test whose program is one of the build's own runs it
// through the launcher (the script checks run cmake or python on files of the tree).
TEST(TestLauncher, EveryTestProgramOfTheBuildIsRegisteredThroughIt)
{
    const auto listed = run(CTEST_COMMAND, {"--test-dir", BUILD_DIR, "--show-only=json-v1"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const tao::json::value tests = tao::json::from_string(listed.out).at("tests");
    const std::string build = std::string(BUILD_DIR) + "/";
    int launched = 0;
    std::vector<std::string> direct;
    for (const auto& test : tests.get_array())
    {
        const auto* command = test.find("command");
        if (!command || command->get_array().empty())
            continue;
        const std::string program = command->get_array().front().get_string();
        if (program == TEST_LAUNCHER)
            ++launched;
        else if (program.starts_with(build))
            direct.push_back(test.at("name").get_string());
    }
    EXPECT_TRUE(direct.empty()) << direct.size() << " tests run a program of the build directly, "
                                << "the first " << direct.front();
    EXPECT_GT(launched, 1000) << "the list holds every test of the build";
}
} // namespace
