// test-launcher PROGRAM [ARGUMENT...]
//
// Runs one test program as its child, as ctest starts every test of the tree, and once the
// program has ended ends whatever it left running, then exits as the program did (its exit code,
// or the signal that ended it).
//
// A test program's children can outlive it: a toolkit's helper that is never waited for (JUCE
// starts `gsettings` to learn whether the desktop is dark, and leaves it when it answers late), a
// daemon that helper starts, a server whose parent crashed. Such a process keeps the test's
// output pipe open, and ctest waits for that pipe until the test's time limit. This launcher is a
// child subreaper: every process below it whose parent ends becomes its child, however the
// process detached itself (a double fork, a new session), so that at the end it can ask each one
// to end (SIGTERM, two seconds to do so) and then kill and reap what is left.
//
// When the launcher itself is asked to end (SIGTERM, SIGINT, SIGHUP), it passes the signal on to
// the program; when it is killed, the program is killed with it (its parent-death signal), so a
// test's time limit still ends the program.
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
volatile sig_atomic_t program = -1;

void passOn(int signal)
{
    if (program > 0)
        ::kill(program, signal);
}

void setAction(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

constexpr int passedOn[] = {SIGTERM, SIGINT, SIGHUP};

/// Reaps every child that has ended; true when no child is left.
bool reapEnded()
{
    for (;;)
    {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid > 0)
            continue;
        return pid < 0 && errno == ECHILD;
    }
}

/// Every process below this one, read from /proc (each process's parent).
std::vector<pid_t> descendants()
{
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2)
            children.emplace(parent, std::atoi(name.c_str()));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> open{::getpid()};
    while (!open.empty())
    {
        const pid_t parent = open.back();
        open.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it)
        {
            found.push_back(it->second);
            open.push_back(it->second);
        }
    }
    return found;
}

void signalAll(int signal)
{
    for (const pid_t pid : descendants())
        ::kill(pid, signal);
}

/// Ends every process the program left: SIGTERM and up to two seconds to end, then SIGKILL
/// until none is left.
void endLeftovers()
{
    if (reapEnded())
        return;
    signalAll(SIGTERM);
    for (int wait = 0; wait < 200; ++wait)
    {
        if (reapEnded())
            return;
        ::usleep(10000);
    }
    while (!reapEnded())
    {
        signalAll(SIGKILL);
        ::usleep(10000);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: test-launcher PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::fprintf(stderr, "test-launcher: processes left behind cannot be ended: %s\n",
                     std::strerror(errno));

    for (const int signal : passedOn)
        setAction(signal, passOn);

    const pid_t launcher = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        std::fprintf(stderr, "test-launcher: cannot start %s: %s\n", argv[1], std::strerror(errno));
        return 127;
    }
    if (pid == 0)
    {
        for (const int signal : passedOn)
            setAction(signal, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != launcher)
            ::_exit(127);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "test-launcher: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    program = pid;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            std::fprintf(stderr, "test-launcher: lost %s: %s\n", argv[1], std::strerror(errno));
            status = 127 << 8;
            break;
        }
    }
    program = -1;
    endLeftovers();

    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Ended by a signal: end by the same one, so that ctest reports what the program met (with
    // no core file of the launcher's own).
    const int signal = WTERMSIG(status);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    setAction(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    return 128 + signal;
}
