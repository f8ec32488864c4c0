// The engine lock's waits: a thread that waits for it sleeps instead of spinning, and an offline
// render, which takes it block after block, lets a waiting thread have it first.
#include "plugin-core/EngineLock.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace
{
using tamsel::EngineLock;

/// The scheduler's state letter of a thread of this process ('R' running or runnable, 'S'
/// asleep).
char threadState(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

/// Waits until `done` holds, looking every millisecond; false after a minute.
template <typename Done> bool eventually(Done done)
{
    for (int i = 0; i < 60000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(EngineLock, AWaitingThreadSleepsUntilTheHolderLetsGo)
{
    EngineLock lock;
    lock.lock();
    std::atomic<long> tid{0};
    std::atomic<bool> got{false};
    std::thread waiter(
        [&]
        {
            tid.store(long(syscall(SYS_gettid)));
            lock.lock();
            got.store(true);
            lock.unlock();
        });
    ASSERT_TRUE(eventually([&] { return lock.waiters() == 1; }));
    // A spinning waiter would never be seen asleep.
    EXPECT_TRUE(eventually([&] { return threadState(tid.load()) == 'S'; }));
    EXPECT_FALSE(got.load());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(lock.waiters(), 0);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(EngineLock, AnOfflineRenderLetsAWaitingThreadGoFirst)
{
    EngineLock lock;
    lock.lockOffline();
    std::atomic<int> order{0};
    int waiterTurn = 0;
    std::thread waiter(
        [&]
        {
            lock.lock();
            waiterTurn = ++order;
            lock.unlock();
        });
    ASSERT_TRUE(eventually([&] { return lock.waiters() == 1; }));
    // The render's next block: it lets go and takes the lock again at once.
    lock.unlock();
    lock.lockOffline();
    const int renderTurn = ++order;
    lock.unlock();
    waiter.join();
    EXPECT_EQ(waiterTurn, 1);
    EXPECT_EQ(renderTurn, 2);
}
} // namespace
