/*
 * Tests the primitives that threads use to work together, a byte ring for one writer and one
 * reader, a semaphore and a spin lock, along with processor feature detection. Ring, semaphore and
 * lock are first checked step by step, where results are exact, and then between real threads.
 * Threads are joined before the final checks, so that these read settled values. Feature detection
 * runs against a made-up processor, which makes its results independent of the machine, apart from
 * one check on the real one.
 */
#include "tamsel/concurrency/CpuFeatures.h"
#include "tamsel/concurrency/RealtimeSemaphore.h"
#include "tamsel/concurrency/SpinMutex.h"
#include "tamsel/concurrency/SpscRingBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

using namespace sfz;

TEST(SpscRingBuffer, HoldsItsCapacityAndWrapsAroundTheEnd)
{
    SpscRingBuffer ring(16);
    EXPECT_EQ(ring.writableSize(), 16u);
    EXPECT_EQ(ring.readableSize(), 0u);

    // One byte more than the ring holds, so that the first write below is refused as a whole
    // instead of being cut to 16.
    std::array<uint8_t, 17> in{};
    std::iota(in.begin(), in.end(), uint8_t{1});
    EXPECT_FALSE(ring.write(in.data(), 17));
    EXPECT_EQ(ring.readableSize(), 0u) << "a refused write writes nothing";
    EXPECT_TRUE(ring.write(in.data(), 16));
    EXPECT_FALSE(ring.write(in.data(), 1));
    EXPECT_EQ(ring.writableSize(), 0u);

    std::array<uint8_t, 16> out{};
    // Takes bytes 1 to 10 and leaves 11 to 16 in place. The free room is then split between the
    // end and the start of the storage.
    EXPECT_TRUE(ring.read(out.data(), 10));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[9], 10);
    EXPECT_EQ(ring.writableSize(), 10u);

    std::array<uint8_t, 10> more{};
    std::iota(more.begin(), more.end(), uint8_t{100});
    EXPECT_TRUE(ring.write(more.data(), 10)) << "the write wraps around the end of the storage";
    EXPECT_EQ(ring.readableSize(), 16u);
    // The refusal also protects the destination, which has room for just 16 bytes.
    EXPECT_FALSE(ring.read(out.data(), 17));
    ASSERT_TRUE(ring.read(out.data(), 16));
    // The old six bytes come out before the ten that wrapped, so order survives the split copy.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 11 + i);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(6 + i)], 100 + i);
    EXPECT_EQ(ring.readableSize(), 0u);
}

TEST(SpscRingBuffer, PeekThenDiscardEqualsRead)
{
    SpscRingBuffer a(32);
    SpscRingBuffer b(32);
    std::array<uint8_t, 24> in{};
    std::iota(in.begin(), in.end(), uint8_t{7});
    // Both rings go through the same steps, so any later difference comes from peek and discard as
    // opposed to read.
    for (auto* ring : {&a, &b})
    {
        // Move the indices near the end first, so that the 16 bytes wrap.
        ASSERT_TRUE(ring->write(in.data(), 24));
        ASSERT_TRUE(ring->discard(24));
        // With the indices at 24 in a ring of 32, this write and the 16-byte reads below run past
        // the end and continue at the start.
        ASSERT_TRUE(ring->write(in.data(), 20));
    }
    std::array<uint8_t, 16> peeked{};
    std::array<uint8_t, 16> read{};
    // A null destination asks whether that many bytes are readable without copying them: 16 of 20
    // are, 21 are not.
    EXPECT_TRUE(a.peek(nullptr, 16));
    EXPECT_FALSE(a.peek(nullptr, 21));
    ASSERT_TRUE(a.peek(peeked.data(), 16));
    // Peeking leaves the bytes in the ring; it takes the discard below to free their space.
    EXPECT_EQ(a.readableSize(), 20u);
    ASSERT_TRUE(a.discard(16));
    ASSERT_TRUE(b.read(read.data(), 16));
    EXPECT_EQ(peeked, read);
    EXPECT_EQ(a.readableSize(), b.readableSize());
    EXPECT_EQ(a.writableSize(), b.writableSize());
    // Four bytes are left. A refused discard must remove nothing, otherwise the next line would
    // fail.
    EXPECT_FALSE(a.discard(5));
    EXPECT_TRUE(a.discard(4));
}

TEST(SpscRingBuffer, CarriesAnUnbrokenSequenceBetweenTwoThreads)
{
    SpscRingBuffer ring(1000); // not a multiple of the record sizes, so copies split
    constexpr uint32_t total = 200000;
    std::atomic<bool> failed{false};

    std::thread writer(
        [&]
        {
            uint32_t next = 0;
            uint32_t chunk = 1;
            while (next < total)
            {
                std::array<uint32_t, 7> values{};
                // Trims the last record so that the sequence ends exactly at total. Sizes 1 to 7
                // add up to 28 values per round, so after 199997 values the next size is 7 and
                // just 3 are written.
                const uint32_t n = std::min<uint32_t>(chunk, total - next);
                for (uint32_t i = 0; i < n; ++i)
                    values[i] = next + i;
                // A write is all or nothing. On refusal neither next nor chunk moves, so the same
                // record is tried again after yielding.
                if (ring.write(values.data(), n * sizeof(uint32_t)))
                {
                    next += n;
                    // Cycles through 1 to 7 values per write, while the reader takes one value at
                    // a time, so write and read boundaries rarely coincide.
                    chunk = chunk % 7 + 1;
                }
                else
                {
                    std::this_thread::yield();
                }
            }
        });
    uint32_t expected = 0;
    while (expected < total)
    {
        uint32_t value = 0;
        // Reads a whole value or nothing, so a half-arrived number can't be mistaken for a wrong
        // one.
        if (ring.read(value))
        {
            if (value != expected)
            {
                failed = true;
                break;
            }
            ++expected;
        }
        else
        {
            std::this_thread::yield();
        }
    }
    writer.join();
    EXPECT_FALSE(failed) << "out of order at " << expected;
    EXPECT_EQ(ring.readableSize(), 0u);
}

TEST(RealtimeSemaphore, TimesOutWhenNothingWasPosted)
{
    RealtimeSemaphore semaphore(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.timedWait(20));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // One millisecond of slack below the requested 20 keeps small timing differences from failing
    // the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(19));

    semaphore.post();
    EXPECT_TRUE(semaphore.timedWait(20));
    // The successful wait used up the single post, so the count is back at zero.
    EXPECT_FALSE(semaphore.tryWait());

    std::error_code error;
    // This overload reports through its argument, which stays clear on success. The post is kept
    // until the wait below, which therefore returns without blocking.
    semaphore.post(error);
    EXPECT_FALSE(error);
    semaphore.wait();
    EXPECT_FALSE(semaphore.tryWait());
}

TEST(RealtimeSemaphore, WakesAWaitingThread)
{
    RealtimeSemaphore semaphore(0);
    std::atomic<bool> woke{false};
    std::thread waiter(
        [&]
        {
            semaphore.wait();
            woke = true;
        });
    // Gives the thread time to reach the wait. The check below holds even if it hasn't started
    // yet, so a slow machine can't cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(woke);
    semaphore.post();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(SpinMutex, TryLockFailsWhileHeldAndLockWaitsForTheHolder)
{
    SpinMutex mutex;
    ASSERT_TRUE(mutex.tryLock());
    // The lock is not recursive: a second attempt fails even on the thread that holds it.
    EXPECT_FALSE(mutex.tryLock());

    std::atomic<bool> acquired{false};
    std::thread other(
        [&]
        {
            mutex.lock();
            acquired = true;
            mutex.unlock();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(acquired);
    // Must come before the join. The other thread can't finish until it gets the lock, so joining
    // first would never return.
    mutex.unlock();
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST(SpinMutex, KeepsACounterExactUnderContention)
{
    SpinMutex mutex;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // lock_guard works here because the class offers lock and unlock. The counter
                    // is a plain integer, so unprotected increments would be a data race and could
                    // get lost.
                    std::lock_guard<SpinMutex> lock(mutex);
                    ++counter;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

namespace
{
CpuFeatures::CpuidFunction fakeCpuid(uint32_t highestLeaf)
{
    // Leaves 1 and 7 are answered even when highestLeaf is lower. Respecting the limit is thus
    // left to the detection code, which is what the second test relies on.
    return [highestLeaf](uint32_t leaf, uint32_t subleaf) -> CpuidResult
    {
        CpuidResult r;
        if (leaf == 0)
            r.eax = highestLeaf;
        else if (leaf == 1)
        {
            // Leaf 1 in EDX: bit 0 is FPU, 25 SSE, 26 SSE2. In ECX, 28 is AVX, 29 F16C, 25 AES.
            // MMX, bit 23 of EDX, is left clear so that a missing feature can be checked too.
            r.edx = (1u << 0) | (1u << 25) | (1u << 26);
            r.ecx = (1u << 28) | (1u << 29) | (1u << 25);
        }
        else if (leaf == 7 && subleaf == 0)
        {
            // Leaf 7 in EBX: bit 5 is AVX2, 16 AVX512F, 31 AVX512VL; AVX512DQ, bit 17, stays
            // clear. Bit 14 of ECX is AVX512VPOPCNTDQ and bit 8 of EDX is AVX512VP2INTERSECT.
            r.ebx = (1u << 5) | (1u << 16) | (1u << 31);
            r.ecx = 1u << 14;
            r.edx = 1u << 8;
        }
        return r;
    };
}
} // namespace

TEST(CpuFeatures, ReadsTheAdvertisedBitsByLeaf)
{
    const auto features = CpuFeatures::detect(fakeCpuid(7));
    EXPECT_TRUE(features->has(CpuFeatures::FPU));
    EXPECT_TRUE(features->hasSSE());
    EXPECT_TRUE(features->has(CpuFeatures::SSE2));
    EXPECT_FALSE(features->has(CpuFeatures::MMX));
    EXPECT_TRUE(features->has(CpuFeatures::AVX));
    EXPECT_TRUE(features->has(CpuFeatures::F16C));
    EXPECT_TRUE(features->has(CpuFeatures::AES));
    EXPECT_TRUE(features->has(CpuFeatures::AVX2));
    EXPECT_TRUE(features->has(CpuFeatures::AVX512F));
    EXPECT_TRUE(features->has(CpuFeatures::AVX512VL));
    EXPECT_TRUE(features->has(CpuFeatures::AVX512VPOPCNTDQ));
    EXPECT_TRUE(features->has(CpuFeatures::AVX512VP2INTERSECT));
    EXPECT_FALSE(features->has(CpuFeatures::AVX512DQ));
    EXPECT_FALSE(features->has(CpuFeatures::None));
}

TEST(CpuFeatures, IgnoresLeavesAboveTheHighestStandardLeaf)
{
    const auto below7 = CpuFeatures::detect(fakeCpuid(6));
    EXPECT_TRUE(below7->hasSSE());
    EXPECT_TRUE(below7->has(CpuFeatures::AVX));
    // Relies on the leaf 7 features standing together in the enumeration. A leaf 1 feature that
    // the fake advertises would fail this loop if it were placed between them.
    for (int f = CpuFeatures::AVX2; f <= CpuFeatures::AVX512VP2INTERSECT; ++f)
        EXPECT_FALSE(below7->has(static_cast<CpuFeatures::Feature>(f))) << f;

    // With 0 as the highest leaf even leaf 1 must be ignored, so no feature is reported.
    const auto none = CpuFeatures::detect(fakeCpuid(0));
    for (int f = 0; f < CpuFeatures::NumFeatures; ++f)
        EXPECT_FALSE(none->has(static_cast<CpuFeatures::Feature>(f))) << f;
}

TEST(CpuFeatures, ThisProcessorHasSseOnX86)
{
#if defined(__x86_64__)
    // SSE belongs to the x86-64 baseline, so real detection has to find it on such a machine.
    EXPECT_TRUE(CpuFeatures::detect()->hasSSE());
#else
    GTEST_SKIP() << "not an x86-64 processor";
#endif
}
