/*
 * Covers a pool that hands out raw blocks by size class and can run without allocating on the
 * audio thread. Reserving a class fills its free list; checkoutBlock takes from the front and
 * returnBlock appends at the back. In deferred mode a shortage is queued as a GrowthRequest: the
 * serial side takes the request and allocates a BlockChain, and the pool's owner links that in. A
 * checked-out block belongs to its holder, because the pool frees only what it has in its lists,
 * so blocks are returned before the pool is destroyed. Vectors filled while allocations are
 * counted get their capacity beforehand.
 */
#include "engine/MemoryPool.h"

#include "../support/audio_allocation_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
using klvn::engine::MemoryPool;
using Kind = MemoryPool::ReservationKind;

TEST(MemoryPoolClasses, RequestSizeMapsToItsClass)
{
    struct Case
    {
        std::uint64_t request, blockSize;
    };
    // The class is (request / 1024 + 1) * 1024, so a block is larger than its request: 1023 fits
    // in 1024, but 1024 moves up to 2048. At the top of uint64_t this would wrap, and 0 then
    // stands for no class. The last row has the largest class that still fits, 2^64 - 1024.
    for (auto c :
         {Case{0, 1024}, Case{1, 1024}, Case{1023, 1024}, Case{1024, 2048}, Case{2047, 2048},
          Case{2048, 3072}, Case{65632, 66560}, Case{4u << 20, (4u << 20) + 1024},
          Case{~std::uint64_t{0}, 0}, Case{~std::uint64_t{0} - 2047, ~std::uint64_t{0} - 1023}})
        EXPECT_EQ(MemoryPool::sizeClassFor(c.request), c.blockSize) << c.request;

    // Requests that share a class share its blocks.
    MemoryPool pool;
    pool.preReservePool(100);
    EXPECT_TRUE(pool.hasClass(1023));
    EXPECT_FALSE(pool.hasClass(1024));
    EXPECT_EQ(pool.totalBytes(), 16u * 1024);
}

TEST(MemoryPoolClasses, TooLargeRequestIsRefusedWithoutAllocating)
{
    MemoryPool pool;
    // sizeClassFor gives 0 for this size, which these calls have to treat as a refusal and not as
    // a class to create.
    pool.preReservePool(~std::uint64_t{0});
    pool.preReserveSingleBlock(~std::uint64_t{0});
    EXPECT_EQ(pool.checkoutBlock(~std::uint64_t{0}), nullptr);
    EXPECT_EQ(pool.totalBytes(), 0u);
}

TEST(MemoryPoolGrowth, PoolReservationGrowsByEightWhenSpent)
{
    constexpr std::uint64_t request{5000}, block{5120};
    MemoryPool pool;
    pool.preReservePool(request);
    EXPECT_EQ(pool.totalBytes(), 16 * block);
    EXPECT_EQ(pool.freeBlockCount(request), 16u);

    std::vector<std::byte*> out;
    out.reserve(17);
    {
        klvn::test::AudioScope audio;
        const int before = klvn::test::audioAllocations.load();
        for (int i = 0; i < 16; ++i)
            out.push_back(pool.checkoutBlock(request));
        EXPECT_EQ(klvn::test::audioAllocations.load(), before);
    }
    EXPECT_EQ(pool.totalBytes(), 16 * block);
    EXPECT_EQ(pool.freeBlockCount(request), 0u);

    // The list is empty, so this checkout allocates 8 blocks and takes one: 16 + 8 = 24 in total,
    // 7 of them free.
    out.push_back(pool.checkoutBlock(request));
    EXPECT_EQ(pool.totalBytes(), 24 * block);
    EXPECT_EQ(pool.freeBlockCount(request), 7u);
    for (std::byte* b : out)
    {
        ASSERT_NE(b, nullptr);
        std::memset(b, 0xA5, block); // the whole class is usable
    }

    pool.preReservePool(request); // a second pool reservation changes nothing
    EXPECT_EQ(pool.freeBlockCount(request), 7u);
    EXPECT_EQ(pool.totalBytes(), 24 * block);

    for (std::byte* b : out)
        pool.returnBlock(b, request);
    EXPECT_EQ(pool.freeBlockCount(request), 24u);
}

TEST(MemoryPoolGrowth, ReservationsOfAnExistingClass)
{
    constexpr std::uint64_t block{2048};
    MemoryPool pool;
    pool.preReservePool(1500);
    std::vector<std::byte*> out;
    for (int i = 0; i < 10; ++i)
        out.push_back(pool.checkoutBlock(1500));
    // The class already exists, so nothing is topped up even with 10 of its 16 blocks out.
    pool.preReservePool(1500);
    EXPECT_EQ(pool.freeBlockCount(1500), 6u);
    EXPECT_EQ(pool.totalBytes(), 16 * block);

    // A single-block reservation refills the list to the class's reserve count of 16.
    pool.preReserveSingleBlock(1500);
    // Going from 6 free blocks to 16 allocates 10 more, hence 26 in total while 10 are still
    // checked out.
    EXPECT_EQ(pool.freeBlockCount(1500), 16u);
    EXPECT_EQ(pool.totalBytes(), 26 * block);
    for (std::byte* b : out)
        pool.returnBlock(b, 1500);

    // A class that a single-block reservation made keeps one block and grows by one.
    pool.preReserveSingleBlock(3u << 20);
    const std::uint64_t big = (3u << 20) + 1024;
    // The first reservation fixed the kind of the class; this one must not raise it to 16 blocks.
    pool.preReservePool(3u << 20);
    EXPECT_EQ(pool.freeBlockCount(3u << 20), 1u);
    const std::uint64_t before = pool.totalBytes();
    std::byte* first = pool.checkoutBlock(3u << 20);
    EXPECT_EQ(pool.totalBytes(), before);
    std::byte* second = pool.checkoutBlock(3u << 20);
    EXPECT_EQ(pool.totalBytes(), before + big);
    EXPECT_EQ(pool.freeBlockCount(3u << 20), 0u);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    pool.returnBlock(first, 3u << 20);
    pool.returnBlock(second, 3u << 20);
}

TEST(MemoryPoolCheckout, UnreservedClassGivesNullAndChangesNothing)
{
    MemoryPool pool;
    pool.preReservePool(1000);
    const std::uint64_t before = pool.totalBytes();
    // 1000 belongs to class 1024, but 1024 already belongs to class 2048, which has no entry. A
    // checkout must not create one.
    EXPECT_EQ(pool.checkoutBlock(1024), nullptr);
    EXPECT_EQ(pool.checkoutBlock(0x10000), nullptr);
    EXPECT_EQ(pool.totalBytes(), before);
    EXPECT_FALSE(pool.hasClass(1024));
    EXPECT_EQ(pool.freeBlockCount(1000), 16u);
}

TEST(MemoryPoolCheckout, ReturnedBlocksAreReusedFirstInFirstOut)
{
    MemoryPool pool;
    pool.preReservePool(4096);
    // Taking all 16 empties the list, so only the blocks returned below decide the order.
    std::vector<std::byte*> all;
    for (int i = 0; i < 16; ++i)
        all.push_back(pool.checkoutBlock(4096));
    // Returned in the order 5, 2, 9, partly with other sizes of the same class (5,120).
    pool.returnBlock(all[5], 4096);
    pool.returnBlock(all[2], 5000);
    pool.returnBlock(all[9], 4100);
    EXPECT_EQ(pool.freeBlockCount(4096), 3u);
    EXPECT_EQ(pool.checkoutBlock(4200), all[5]);
    EXPECT_EQ(pool.checkoutBlock(4096), all[2]);
    // Block 5 now queues behind block 9, which must come out first; a last-in, first-out list
    // would hand back 5.
    pool.returnBlock(all[5], 4096);
    EXPECT_EQ(pool.checkoutBlock(4096), all[9]);
    EXPECT_EQ(pool.checkoutBlock(4096), all[5]);
    for (std::byte* b : all)
        pool.returnBlock(b, 4096);
}

TEST(MemoryPoolCheckout, ReturningNeverAllocates)
{
    MemoryPool pool;
    pool.preReservePool(8000);
    std::vector<std::byte*> out;
    // 16 + 23 * 8 = 200, so no block is free when the returns start, and the final count of 200
    // comes from them alone.
    for (int i = 0; i < 200; ++i) // far more than the pool ever held free at once
        out.push_back(pool.checkoutBlock(8000));
    // The pool takes this block over and hands it out again for the same class, so it needs the
    // full class size, 2048 for a request of 1500.
    std::byte* stranger = new std::byte[2048];
    {
        klvn::test::AudioScope audio;
        const int before = klvn::test::audioAllocations.load();
        for (std::byte* b : out)
            pool.returnBlock(b, 8000);
        pool.returnBlock(stranger, 1500); // a class with no entry is created in place
        pool.returnBlock(nullptr, 8000);
        EXPECT_EQ(klvn::test::audioAllocations.load(), before);
    }
    EXPECT_EQ(pool.freeBlockCount(8000), 200u);
    EXPECT_EQ(pool.freeBlockCount(1500), 1u);
    EXPECT_EQ(pool.checkoutBlock(1500), stranger);
    pool.returnBlock(stranger, 1500);
}

TEST(MemoryPoolLifetime, DestructionFreesOnlyFreeListedBlocks)
{
    std::byte* kept[2];
    {
        MemoryPool pool;
        pool.preReservePool(1 << 16);
        pool.preReserveSingleBlock(1 << 20);
        // This leaves 15 free blocks for the destructor to release in the first class and none in
        // the second.
        kept[0] = pool.checkoutBlock(1 << 16);
        kept[1] = pool.checkoutBlock(1 << 20);
    }
    // Still ours: writable and freed once here (ASan reports a double free or use after free).
    std::memset(kept[0], 1, (1 << 16) + 1024);
    std::memset(kept[1], 1, (1 << 20) + 1024);
    delete[] kept[0];
    delete[] kept[1];
}

TEST(MemoryPoolDeferredGrowth, AudioThreadAllocatesNothingAndAsksForGrowth)
{
    constexpr std::uint64_t request{3000}, block{3072};
    MemoryPool pool;
    pool.setGrowthDeferred(true);
    {
        klvn::test::AudioScope audio;
        const int before = klvn::test::audioAllocations.load();
        pool.preReservePool(request); // new class: made, but without blocks
        pool.preReservePool(request); // no second request
        // The class exists but has no blocks. Its request for 16 is still waiting, so this
        // shortage adds no other, and exactly 2 requests are taken below.
        EXPECT_EQ(pool.checkoutBlock(request), nullptr);
        pool.preReserveSingleBlock(1 << 21); // a big single block, also asked for
        EXPECT_EQ(pool.checkoutBlock(1 << 21), nullptr);
        EXPECT_EQ(klvn::test::audioAllocations.load(), before);
    }
    EXPECT_TRUE(pool.hasClass(request));
    EXPECT_EQ(pool.totalBytes(), 0u);

    MemoryPool::GrowthRequest requests[8];
    ASSERT_EQ(pool.takeGrowthRequests(requests, 8), 2u);
    EXPECT_EQ(requests[0].blockSize, block);
    EXPECT_EQ(requests[0].blockCount, 16u);
    EXPECT_EQ(requests[0].kind, Kind::pool);
    EXPECT_EQ(requests[1].blockSize, (1u << 21) + 1024);
    EXPECT_EQ(requests[1].blockCount, 1u);
    EXPECT_EQ(requests[1].kind, Kind::singleBlock);
    EXPECT_EQ(pool.takeGrowthRequests(requests, 8), 0u);

    // The serialization side allocates; the owner links the blocks in without allocating.
    std::vector<MemoryPool::BlockChain> chains;
    // Allocation stays outside the counted scopes. allocateChain needs only the request, not the
    // pool.
    for (int i = 0; i < 2; ++i)
        chains.push_back(MemoryPool::allocateChain(requests[i]));
    std::vector<std::byte*> out;
    out.reserve(17);
    {
        klvn::test::AudioScope audio;
        const int before = klvn::test::audioAllocations.load();
        // Adopting moves the blocks into the pool's list and leaves the chain empty, so a block
        // has one owner at a time.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(pool.adoptChain(chains[i]));
        for (int i = 0; i < 16; ++i)
            out.push_back(pool.checkoutBlock(request));
        EXPECT_EQ(pool.checkoutBlock(request), nullptr); // the 17th asks for 8 more
        EXPECT_EQ(klvn::test::audioAllocations.load(), before);
    }
    EXPECT_TRUE(chains[0].empty());
    EXPECT_EQ(pool.totalBytes(), 16 * block + (1u << 21) + 1024);
    ASSERT_EQ(pool.takeGrowthRequests(requests, 8), 1u);
    EXPECT_EQ(requests[0].blockSize, block);
    EXPECT_EQ(requests[0].blockCount, 8u);

    // With audio stopped the pool grows in place again.
    pool.setGrowthDeferred(false);
    // The request for 8 blocks was taken but not served, so the class is still empty. This
    // checkout grows it at once and leaves 8 - 1 = 7 free.
    out.push_back(pool.checkoutBlock(request));
    EXPECT_NE(out.back(), nullptr);
    EXPECT_EQ(pool.freeBlockCount(request), 7u);
    for (std::byte* b : out)
        pool.returnBlock(b, request);
}

TEST(MemoryPoolDeferredGrowth, SerialSideServesEveryRequestFromAnotherThread)
{
    MemoryPool pool;
    pool.setGrowthDeferred(true);
    EXPECT_TRUE(pool.allocateRequestedGrowth().empty());
    std::vector<std::byte*> out;
    out.reserve(64);
    std::vector<MemoryPool::BlockChain> grown;
    {
        klvn::test::AudioScope audio;
        for (std::uint64_t size : {1000u, 70000u, 1u << 22})
            pool.preReservePool(size);
        // The serialization thread allocates while the audio thread goes on without blocks.
        std::thread serial{[&] { grown = pool.allocateRequestedGrowth(); }};
        // Null however far the other thread has got, since new blocks enter the pool only through
        // adoptChains on this thread. If this runs before the queue is read, it must not add a
        // fourth request.
        EXPECT_EQ(pool.checkoutBlock(70000), nullptr);
        serial.join();

        // Read only after the join: starting the thread and its own work may allocate, and the
        // count is about adoption and checkout.
        const int before = klvn::test::audioAllocations.load();
        pool.adoptChains(grown);
        for (int i = 0; i < 16; ++i)
            out.push_back(pool.checkoutBlock(70000));
        EXPECT_EQ(klvn::test::audioAllocations.load(), before);
    }
    // Adoption leaves the vector at its three entries; it takes blocks out of the chains, not
    // chains out of the vector.
    ASSERT_EQ(grown.size(), 3u);
    for (std::byte* b : out)
        ASSERT_NE(b, nullptr);
    EXPECT_EQ(pool.freeBlockCount(1000), 16u);
    EXPECT_EQ(pool.freeBlockCount(1u << 22), 16u);
    EXPECT_EQ(pool.totalBytes(), 16u * (1024 + 70656 + (1u << 22) + 1024));
    for (std::byte* b : out)
        pool.returnBlock(b, 70000);
}

TEST(MemoryPoolDeferredGrowth, AdoptedChainCreatesItsClass)
{
    // The serialization side may allocate ahead of a reservation it knows the audio side makes.
    MemoryPool pool;
    // The kind travels with the chain and becomes the kind of the new class, which is why it grows
    // by 8 below.
    auto chain = MemoryPool::allocateChain({2048, 16, Kind::pool});
    EXPECT_EQ(chain.blockCount(), 16u);
    ASSERT_TRUE(pool.adoptChain(chain));
    EXPECT_EQ(pool.freeBlockCount(1500), 16u);
    EXPECT_EQ(pool.totalBytes(), 16u * 2048);
    pool.preReservePool(1500); // found: nothing allocated
    EXPECT_EQ(pool.totalBytes(), 16u * 2048);
    std::vector<std::byte*> out;
    for (int i = 0; i < 17; ++i)
        out.push_back(pool.checkoutBlock(1500));
    EXPECT_EQ(pool.freeBlockCount(1500), 7u); // a pool class: grown by 8
    for (std::byte* b : out)
        pool.returnBlock(b, 1500);

    // A request that is not a whole class gives no blocks.
    EXPECT_TRUE(MemoryPool::allocateChain({1000, 3, Kind::pool}).empty());
    // 1000 above is no multiple of 1024, and 0 is what sizeClassFor returns for no class; both
    // give an empty chain.
    EXPECT_TRUE(MemoryPool::allocateChain({0, 3, Kind::singleBlock}).empty());
}

TEST(MemoryPoolDeferredGrowth, FullRequestQueueAsksAgainLater)
{
    MemoryPool pool;
    pool.setGrowthDeferred(true);
    // Two more classes than the queue can hold. Size i * 1024 falls in class (i + 1) * 1024, so
    // the classes are distinct.
    const std::size_t classes = MemoryPool::growthRequestCapacity + 2;
    for (std::size_t i = 0; i < classes; ++i)
        pool.preReservePool(i * 1024);
    std::vector<MemoryPool::GrowthRequest> requests(classes);
    EXPECT_EQ(pool.takeGrowthRequests(requests.data(), classes), MemoryPool::growthRequestCapacity);

    // The two classes that found the queue full ask when they are next short of blocks.
    EXPECT_EQ(pool.checkoutBlock(0), nullptr);
    EXPECT_EQ(pool.checkoutBlock((classes - 1) * 1024), nullptr);
    EXPECT_EQ(pool.checkoutBlock((classes - 2) * 1024), nullptr);
    // Class 1024, asked for by checkoutBlock(0), had its request taken but not served, so it must
    // not ask again. Only the two late classes appear, in the order of their checkouts.
    ASSERT_EQ(pool.takeGrowthRequests(requests.data(), classes), 2u);
    EXPECT_EQ(requests[0].blockSize, (classes - 1) * 1024 + 1024);
    EXPECT_EQ(requests[1].blockSize, (classes - 2) * 1024 + 1024);
}

TEST(MemoryPoolDeferredGrowth, ClassTableHasAFixedCapacity)
{
    MemoryPool pool;
    pool.setGrowthDeferred(true); // makes classes without allocating their blocks
    for (std::size_t i = 0; i < MemoryPool::maxClasses; ++i)
        pool.preReserveSingleBlock(i * 1024);
    EXPECT_TRUE(pool.hasClass((MemoryPool::maxClasses - 1) * 1024));
    // The table is full, so no class is made, and the checkout below gives null as for an
    // unreserved class.
    pool.preReserveSingleBlock(MemoryPool::maxClasses * 1024);
    EXPECT_FALSE(pool.hasClass(MemoryPool::maxClasses * 1024));
    EXPECT_EQ(pool.checkoutBlock(MemoryPool::maxClasses * 1024), nullptr);

    // This chain is for the class that found no room in the table. After a refusal its blocks must
    // still be in it, or they would have no owner.
    auto chain = MemoryPool::allocateChain({MemoryPool::maxClasses * 1024 + 1024, 2, Kind::pool});
    EXPECT_FALSE(pool.adoptChain(chain));
    EXPECT_EQ(chain.blockCount(), 2u); // left to its owner, which frees it
    std::byte* stranger = new std::byte[MemoryPool::maxClasses * 1024 + 1024];
    // The pool takes ownership even though it has no entry for this class, so deleting the block
    // here as well would free it twice.
    pool.returnBlock(stranger, MemoryPool::maxClasses * 1024); // kept; freed with the pool
}
} // namespace
