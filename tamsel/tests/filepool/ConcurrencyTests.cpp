// The loader threads and the request ring between voices and the load dispatch thread.
#include "tamsel/files/LoadRequestRing.h"
#include "tamsel/files/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using sfz::ThreadPool;

TEST(LoaderThreads, CountLeavesTwoHardwareThreadsFree)
{
    // Pairs of hardware thread count and expected pool size: 8 gives 8 - 2 = 6, while 0, 1 and 2
    // are held at a minimum of 1. The 0 matters because `hardware_concurrency()` may return it
    // when the count is unknown.
    const std::pair<unsigned, std::size_t> cases[] = {{0, 1}, {1, 1}, {2, 1},
                                                      {3, 1}, {8, 6}, {64, 62}};
    for (const auto& [hardware, expected] : cases)
        EXPECT_EQ(ThreadPool::threadCountFor(hardware), expected) << hardware;
}

TEST(LoaderThreads, JobsRunAndKeepTheirExceptionsInTheirTokens)
{
    ThreadPool pool(3);
    EXPECT_EQ(pool.numThreads(), 3u);
    // Atomic because three workers increment it. The jobs hold it by reference, so all of them
    // must finish before it goes out of scope.
    std::atomic<int> ran{0};
    std::vector<std::future<void>> tokens;
    for (int k = 0; k < 100; ++k)
        tokens.push_back(pool.enqueue([&] { ran.fetch_add(1); }));
    auto failing = pool.enqueue([] { throw std::runtime_error("job failed"); });
    for (auto& token : tokens)
        token.wait();
    EXPECT_EQ(ran.load(), 100);
    // The exception stays in the token until `get()` rethrows it here, in the test's thread.
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(LoaderThreads, SharedPoolLivesWhileHeld)
{
    auto first = sfz::sharedLoaderPool();
    auto second = sfz::sharedLoaderPool();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->numThreads(), ThreadPool::threadCountFor(std::thread::hardware_concurrency()));
    // A weak pointer does not keep the pool alive, so its expiry after both resets shows that
    // nothing else holds a strong reference.
    std::weak_ptr<ThreadPool> weak = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_NE(sfz::sharedLoaderPool(), nullptr);
}

TEST(RequestRing, RefusesTheRequestBeyondItsCapacityAndKeepsOrder)
{
    auto ring = std::make_unique<sfz::LoadRequestRing<int, 256>>();
    EXPECT_FALSE(ring->pop());
    // Three rounds make 768 accepted pushes through 256 slots, and each round starts and ends with
    // an empty ring.
    for (int round = 0; round < 3; ++round) // the counters wrap past the slots
    {
        for (int k = 0; k < 256; ++k)
        {
            int value = k;
            ASSERT_TRUE(ring->push(value));
        }
        int extra = 999;
        EXPECT_FALSE(ring->push(extra));
        for (int k = 0; k < 256; ++k)
        {
            auto value = ring->pop();
            ASSERT_TRUE(value);
            EXPECT_EQ(*value, k);
        }
        EXPECT_FALSE(ring->pop());
    }
}

TEST(RequestRing, ProducersAndAConsumerLoseNothing)
{
    // With 16 slots for 40,000 values, producers can meet a full ring and have to retry.
    auto ring = std::make_unique<sfz::LoadRequestRing<std::shared_ptr<int>, 16>>();
    constexpr int perProducer = 20000;
    std::atomic<long> sum{0};
    std::atomic<int> received{0};
    std::thread consumer(
        [&]
        {
            // The loop ends on the number received, not on an empty ring, which may only mean that
            // the producers are behind.
            while (received.load() < 2 * perProducer)
            {
                if (auto value = ring->pop())
                {
                    sum.fetch_add(**value);
                    received.fetch_add(1);
                }
                else
                {
                    std::this_thread::yield();
                }
            }
        });
    auto produce = [&]
    {
        for (int k = 1; k <= perProducer; ++k)
        {
            auto value = std::make_shared<int>(k);
            // The retry passes the same `value`, so a refused push must leave it intact; an
            // emptied pointer would later be dereferenced by the consumer.
            while (!ring->push(value))
                std::this_thread::yield();
        }
    };
    std::thread a(produce);
    std::thread b(produce);
    a.join();
    b.join();
    consumer.join();
    // Each producer sends 1 to 20000, which sums to 200,010,000, so two give 400,020,000. The
    // total is read after the joins, when no thread can still change it.
    EXPECT_EQ(sum.load(), 2L * perProducer * (perProducer + 1) / 2);
}
