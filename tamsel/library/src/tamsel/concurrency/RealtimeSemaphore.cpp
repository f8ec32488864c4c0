/*
 * Wraps a POSIX semaphore shared by the threads of one process, turning errno codes into
 * exceptions or an error_code. The waiting methods retry when a signal interrupts them.
 */
#include "tamsel/concurrency/RealtimeSemaphore.h"

#include <cerrno>
#include <ctime>

namespace sfz
{
namespace
{
[[noreturn]] void throwSystemError(int code, const char* what)
{
    throw std::system_error(code, std::system_category(), what);
}
} // namespace

RealtimeSemaphore::RealtimeSemaphore(unsigned initialCount)
{
    if (sem_init(&semaphore_, 0, initialCount) != 0)
        throwSystemError(errno, "sem_init");
    created_ = true;
}

RealtimeSemaphore::~RealtimeSemaphore()
{
    if (created_)
        sem_destroy(&semaphore_);
}

void RealtimeSemaphore::post()
{
    std::error_code error;
    post(error);
    if (error)
        throw std::system_error(error, "sem_post");
}

void RealtimeSemaphore::post(std::error_code& error) noexcept
{
    if (sem_post(&semaphore_) != 0)
        error.assign(errno, std::system_category());
    else
        error.clear();
}

void RealtimeSemaphore::wait()
{
    while (sem_wait(&semaphore_) != 0)
    {
        // A signal handler interrupting the wait is no failure: wait on.
        if (errno != EINTR)
            throwSystemError(errno, "sem_wait");
    }
}

bool RealtimeSemaphore::timedWait(int32_t milliseconds)
{
    if (milliseconds <= 0)
    {
        // Zero or negative times never block: EAGAIN means the count is zero. tryWait relies on
        // this branch.
        while (sem_trywait(&semaphore_) != 0)
        {
            if (errno == EAGAIN)
                return false;
            if (errno != EINTR)
                throwSystemError(errno, "sem_trywait");
        }
        return true;
    }
    // The deadline is absolute, so a retry after a signal does not lengthen the wait, and on the
    // monotonic clock, so setting the system time does not shift it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // The nanoseconds must stay below one second or the wait is rejected: 1500 ms from 10 s
    // 700000000 ns gives 11 s 1200000000 ns, carried to 12 s 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline) != 0)
    {
        if (errno == ETIMEDOUT)
            return false;
        if (errno != EINTR)
            throwSystemError(errno, "sem_clockwait");
    }
    return true;
}
} // namespace sfz
