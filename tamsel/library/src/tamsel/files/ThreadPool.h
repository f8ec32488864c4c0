/*
 * ThreadPool: the loader threads that stream sample files. One pool serves every file pool of
 * the process (`sharedLoaderPool`); it lives while some file pool holds a reference, and the last
 * release stops and joins its threads.
 *
 * Jobs run in the order they were queued; each job's completion (or its exception, which is kept
 * in the token and never rethrown by the pool) is reported through the future that `enqueue`
 * returns. Jobs already queued when the pool stops still run before the threads end.
 */
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sfz
{
class ThreadPool
{
  public:
    /// Starts `numThreads` workers (at least one); a failed start throws std::system_error.
    explicit ThreadPool(std::size_t numThreads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// Queues a job; throws std::runtime_error("enqueue on stopped ThreadPool") once stopping.
    std::future<void> enqueue(std::function<void()> job);

    std::size_t numThreads() const noexcept { return threads.size(); }

    /// The loader count for a machine with `hardwareThreads` threads: two fewer, at least one.
    static std::size_t threadCountFor(unsigned hardwareThreads) noexcept;

  private:
    void workerLoop();

    std::vector<std::thread> threads;
    std::deque<std::function<void()>> jobQueue;
    std::mutex queueMutex;
    std::condition_variable wakeUp;
    bool stopping{false};
};

/// The process-wide loader pool, made on first use (sized by `ThreadPool::threadCountFor` over
/// the hardware threads) and kept while some caller holds it.
std::shared_ptr<ThreadPool> sharedLoaderPool();
} // namespace sfz
