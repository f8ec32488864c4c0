// Runs a program as a child process for the tests that drive the command-line host and other
// tools: its standard output and error are captured through files in a scratch folder of this
// test process, and its exit code (or 128 + the signal that ended it) is returned.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support/ScratchFolder.h"

extern char** environ;

namespace instruments::test
{
struct RunResult
{
    int exitCode{-1};
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void spit(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// A path in this test process's own scratch folder (created on first use).
inline std::filesystem::path scratch(const std::string& name)
{
    static const ScratchFolder folder;
    return folder.dir / name;
}

/// A child started by `start`, whose output goes to files named after its tag.
struct Started
{
    pid_t pid{-1};
    std::string outPath;
    std::string errPath;
};

/// Starts `program` with `args` and this process's environment, `extraEnvironment` entries
/// ("NAME=value") first so that they win; a `program` without a slash is looked up on `PATH`.
/// Children running at once need their own tags. A child that cannot be started has no pid
/// (its exit code is -1), or exit code 127 where the C library reports a missing program from
/// the child. Spawning, not `std::system`, so that a test process with many threads never forks
/// a copy of itself that could stop on a lock another thread held.
inline Started start(const std::string& program, std::vector<std::string> args,
                     const std::vector<std::string>& extraEnvironment = {},
                     const std::string& tag = "")
{
    Started child{-1, scratch("stdout" + tag + ".txt").string(),
                  scratch("stderr" + tag + ".txt").string()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, child.outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, child.errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = extraEnvironment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const bool onPath = program.find('/') == std::string::npos;
    const int failed =
        onPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
               : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    if (failed == 0)
        child.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

/// Waits for a started child; its exit code (or 128 + the signal) and its output.
inline RunResult finish(const Started& child)
{
    RunResult r;
    if (child.pid > 0)
    {
        int status = 0;
        waitpid(child.pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = slurp(child.outPath);
    r.err = slurp(child.errPath);
    return r;
}

/// Runs `program` with `args` and this process's environment, `extraEnvironment` entries
/// ("NAME=value") first so that they win.
inline RunResult run(const std::string& program, std::vector<std::string> args,
                     const std::vector<std::string>& extraEnvironment = {})
{
    return finish(start(program, std::move(args), extraEnvironment));
}
} // namespace instruments::test
