/*
 * Runs queued jobs on a fixed set of worker threads and shares one such pool across the process.
 * enqueue wraps a job, queues it under queueMutex and wakes one worker, which takes it from the
 * front. The destructor sets stopping, wakes all workers and joins them.
 */
#include "tamsel/files/ThreadPool.h"

#include <stdexcept>
#include <utility>

namespace sfz
{
ThreadPool::ThreadPool(std::size_t numThreads)
{
    if (numThreads == 0)
        numThreads = 1;
    threads.reserve(numThreads);
    // If a later thread fails to start, those already running must be stopped and joined first,
    // because destroying a joinable std::thread terminates the process.
    try
    {
        for (std::size_t i = 0; i < numThreads; ++i)
            threads.emplace_back([this] { workerLoop(); });
    }
    catch (...)
    {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            stopping = true;
        }
        wakeUp.notify_all();
        for (auto& thread : threads)
            thread.join();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopping = true;
    }
    wakeUp.notify_all();
    for (auto& thread : threads)
        thread.join();
}

std::future<void> ThreadPool::enqueue(std::function<void()> job)
{
    // std::function needs a copyable callable and packaged_task can only be moved, so the lambda
    // holds it through a shared_ptr.
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(job));
    std::future<void> token = task->get_future();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (stopping)
            throw std::runtime_error("enqueue on stopped ThreadPool");
        jobQueue.emplace_back([task] { (*task)(); });
    }
    wakeUp.notify_one();
    return token;
}

std::size_t ThreadPool::threadCountFor(unsigned hardwareThreads) noexcept
{
    // For example, 8 gives 6. The test also keeps 0 (count unknown) and 1 from wrapping in the
    // unsigned subtraction.
    return hardwareThreads > 2 ? hardwareThreads - 2 : 1;
}

void ThreadPool::workerLoop()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            wakeUp.wait(lock, [this] { return stopping || !jobQueue.empty(); });
            // Leaving only on an empty queue is what lets jobs queued before the stop still run.
            if (stopping && jobQueue.empty())
                return;
            job = std::move(jobQueue.front());
            jobQueue.pop_front();
        }
        // The packaged task keeps any exception in its token.
        job();
    }
}

std::shared_ptr<ThreadPool> sharedLoaderPool()
{
    // Taken on every call: a file pool asks once, when it is built.
    static std::mutex mutex;
    // A weak reference, so this static does not itself keep the threads alive.
    static std::weak_ptr<ThreadPool> current;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto pool = current.lock())
        return pool;
    auto pool = std::make_shared<ThreadPool>(
        ThreadPool::threadCountFor(std::thread::hardware_concurrency()));
    current = pool;
    return pool;
}
} // namespace sfz
