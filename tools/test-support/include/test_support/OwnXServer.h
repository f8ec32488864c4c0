// Which X server a test program may reach: its own or none. Every test program starts with
// DISPLAY naming no server (`noDisplay`, set before `main` by the object that every test program
// links, see tools/test-support/CMakeLists.txt), so that neither a DISPLAY inherited from a
// desktop session nor the windowing libraries' fallback for an unset one (JUCE and Xlib try ":0")
// ever reaches a user's screen. A program whose tests need windows starts an Xvfb of its own with
// `OwnXServer`, which names it in DISPLAY for the program and the processes it starts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "test_support/WaitLimit.h"

namespace instruments::test
{
/// A DISPLAY that names no X server: its display number is not a number, so the client libraries
/// refuse it at once and try no other.
inline constexpr const char* noDisplay = ":no-display";

/// DISPLAY names no X server from here on.
inline void nameNoDisplay()
{
    ::setenv("DISPLAY", noDisplay, 1);
}

/// Ends a server `startXvfb` started and reaps it.
inline void endXvfb(pid_t server)
{
    ::kill(server, SIGTERM);
    while (::waitpid(server, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

/// Starts Xvfb on display `number` with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and the
/// further `options`, its messages written to the file `log` (or discarded); its process id once
/// it accepts clients, or -1 when it did not come up (a number taken by another server among
/// them). The server ends with the process that started it, however that ends.
inline pid_t startXvfb(int number, const std::string& screen,
                       const std::vector<std::string>& options = {}, const std::string& log = {})
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    // Everything the child needs is made before the fork: a child of a process with threads may
    // only make async-signal-safe calls until it execs (an allocation there can wait forever on
    // a lock another thread held at the fork, as under TSan, and the stuck child keeps the
    // test's output open).
    const std::string name = ":" + std::to_string(number);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> words{"Xvfb", name,       "-displayfd", fd,  "-nolisten",
                                   "tcp",  "-noreset", "-screen",    "0", screen};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const char* output = log.empty() ? "/dev/null" : log.c_str();
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0)
    {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int messages = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (messages >= 0)
        {
            ::dup2(messages, 1);
            ::dup2(messages, 2);
        }
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // A machine whose every core is busy may take long to start a server.
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + waitLimit(60000);
    pollfd p{fds[0], POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline)
    {
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char c = 0;
        if (::read(fds[0], &c, 1) <= 0 || c == '\n')
            break;
        written.push_back(c);
    }
    ::close(fds[0]);
    if (written != std::to_string(number))
    {
        endXvfb(pid);
        return -1;
    }
    return pid;
}

/// An Xvfb of the test program's own that lives as long as the object, or the program, whichever
/// ends first.
class OwnXServer
{
  public:
    OwnXServer() = default;
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    ~OwnXServer() { stop(); }

    /// Starts the server with one screen of `screen` and names it in DISPLAY once it accepts
    /// clients. The display number comes from the process id, so that test programs run in
    /// parallel never meet on one server; a number taken by someone else is passed over for the
    /// next of a few. False, with DISPLAY naming no server, when none came up.
    bool start(const std::string& screen)
    {
        stop();
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt)
        {
            const int number = 20000 + 40000 * attempt + int(::getpid());
            if ((pid_ = startXvfb(number, screen)) > 0)
            {
                display_ = ":" + std::to_string(number);
                ::setenv("DISPLAY", display_.c_str(), 1);
            }
        }
        return pid_ > 0;
    }

    /// Ends the server; DISPLAY then names no server.
    void stop()
    {
        if (pid_ > 0)
            endXvfb(pid_);
        pid_ = -1;
        display_.clear();
        nameNoDisplay();
    }

    /// The server's display name (":N"), empty while none runs.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_{-1};
    std::string display_;
};
} // namespace instruments::test
