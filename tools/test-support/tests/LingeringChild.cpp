// test_support_lingering_child FOLDER SECONDS
//
// A test program that leaves a process behind, as a toolkit's helper can: it starts a child,
// which starts a process in a session of its own and ends at once. That process inherits the
// program's output, takes a lock on FOLDER/lock, and after SECONDS seconds writes FOLDER/outlived
// and ends. The program itself ends as soon as the lock is held, with 0 (1 when the process never
// took it).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: test_support_lingering_child FOLDER SECONDS\n");
        return 2;
    }
    const std::string lock = std::string(argv[1]) + "/lock";
    const std::string outlived = std::string(argv[1]) + "/outlived";
    const int seconds = std::atoi(argv[2]);
    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::fork() == 0)
        {
            ::setsid();
            const int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
            if (held < 0 || ::flock(held, LOCK_EX) != 0 || ::write(ready[1], "1", 1) != 1)
                ::_exit(1);
            ::close(ready[0]);
            ::close(ready[1]);
            for (int second = 0; second < seconds; ++second)
                ::sleep(1);
            ::close(::open(outlived.c_str(), O_WRONLY | O_CREAT, 0644));
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::waitpid(child, nullptr, 0);
    char byte = 0;
    const bool held = ::read(ready[0], &byte, 1) == 1;
    std::printf(held ? "a process of a session of its own holds %s\n" : "nothing holds %s\n",
                lock.c_str());
    return held ? 0 : 1;
}
