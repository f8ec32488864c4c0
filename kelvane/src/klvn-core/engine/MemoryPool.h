/*
 * klvn::engine::MemoryPool: the engine's store of raw memory blocks for processor delay lines
 * and other large processor state.
 *
 * Every request of n bytes is served from the size class (n with its ten low bits cleared) +
 * 1,024. A processor first reserves the sizes it will use, either as a pool (16 free blocks,
 * topped up by 8 whenever a checkout finds none) or as a single block (1 and 1), then checks
 * blocks out and returns them. Blocks go back to the system only when the pool is destroyed.
 *
 * The pool takes no lock. It is used by whichever thread owns the engine's audio state at that
 * moment: the audio thread while audio runs, the serialization thread while audio is stopped.
 * Only `totalBytes` and the growth-request queue may be used from another thread.
 *
 * Allocation on the audio thread. Free lists are intrusive (a free block holds the pointer to
 * the next one), so returning a block never allocates, and the class table has a fixed capacity,
 * so creating a class never allocates either. While growth is deferred (the engine sets this
 * while audio runs), nothing that would allocate blocks does so: a checkout that finds its class
 * empty returns null, and every reservation or checkout that needs more blocks queues a growth
 * request instead. The serialization thread takes the requests, allocates the blocks with
 * `allocateChain` (which touches no pool) and has the owning thread link them in with
 * `adoptChain` (an audio half of a callback pair, or directly while audio is stopped). With
 * growth not deferred, every operation allocates on the calling thread as described above.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/processor/ProcessorMemoryPool.h"

namespace klvn::engine
{
class MemoryPool final : public dsp::processor::ProcessorMemoryPool
{
  public:
    static constexpr std::uint64_t poolReserveCount{16};
    static constexpr std::uint64_t poolGrowCount{8};
    static constexpr std::uint64_t singleBlockReserveCount{1};
    static constexpr std::uint64_t singleBlockGrowCount{1};

    /// The most distinct size classes the pool holds; a reservation of a further class is
    /// refused (its checkouts return null).
    static constexpr std::size_t maxClasses{768};
    /// Growth requests waiting for the serialization thread; a request that finds the queue full
    /// is made again by the next checkout or reservation of its class that needs blocks.
    static constexpr std::size_t growthRequestCapacity{128};

    /// The size class serving a request of `bytes`, or 0 for a request too large to serve.
    static constexpr std::uint64_t sizeClassFor(std::uint64_t bytes) noexcept
    {
        constexpr std::uint64_t largest{~std::uint64_t{0} - 2047};
        return bytes > largest ? 0 : (bytes & ~std::uint64_t{1023}) + 1024;
    }

    enum class ReservationKind : std::uint8_t
    {
        pool,
        singleBlock
    };

    /// Blocks the owning thread asked for while growth was deferred.
    struct GrowthRequest
    {
        std::uint64_t blockSize{0};
        std::uint64_t blockCount{0};
        ReservationKind kind{ReservationKind::pool};
    };

    /// Blocks of one class allocated outside any pool, linked through their first bytes. Frees
    /// the blocks it still holds when destroyed.
    class BlockChain
    {
      public:
        BlockChain() = default;
        BlockChain(BlockChain&& other) noexcept;
        BlockChain& operator=(BlockChain&& other) noexcept;
        BlockChain(const BlockChain&) = delete;
        BlockChain& operator=(const BlockChain&) = delete;
        ~BlockChain();

        std::uint64_t blockSize() const noexcept { return size; }
        std::uint64_t blockCount() const noexcept { return count; }
        bool empty() const noexcept { return count == 0; }

      private:
        friend class MemoryPool;
        void release() noexcept;

        std::uint64_t size{0};
        ReservationKind kind{ReservationKind::pool};
        std::uint64_t count{0};
        std::byte* head{nullptr};
        std::byte* tail{nullptr};
    };

    MemoryPool();
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    /// Creates the class of `size` with 16 free blocks growing by 8 when it has no entry; does
    /// nothing at all when it has one.
    void preReservePool(std::uint64_t size) override;
    /// Creates the class of `size` with 1 free block growing by 1 when it has no entry; then tops
    /// its free list up to the class's reserve count.
    void preReserveSingleBlock(std::uint64_t size) override;
    /// The oldest free block of the class of `size`, growing the class first when its list is
    /// empty. Null when the class was never reserved, or when it is empty while growth is
    /// deferred (a growth request is queued then).
    std::byte* checkoutBlock(std::uint64_t size) override;
    /// Appends `block` to the back of the free list of the class of `size` (the size passed at
    /// checkout, or any size of the same class). Never allocates.
    void returnBlock(std::byte* block, std::uint64_t size) noexcept override;

    /// Bytes the pool has ever allocated or adopted; never decreases. Any thread.
    std::uint64_t totalBytes() const noexcept
    {
        return allocatedBytes.load(std::memory_order_relaxed);
    }

    /// While set, the pool never allocates blocks: what it would allocate becomes a growth
    /// request. The engine sets it while the audio thread owns the pool.
    void setGrowthDeferred(bool deferred) noexcept
    {
        growthIsDeferred.store(deferred, std::memory_order_relaxed);
    }
    bool growthDeferred() const noexcept
    {
        return growthIsDeferred.load(std::memory_order_relaxed);
    }

    /// Moves up to `capacity` queued growth requests into `out`, oldest first, and returns how
    /// many. Lock-free; for the serialization thread while the owning thread runs.
    std::size_t takeGrowthRequests(GrowthRequest* out, std::size_t capacity) noexcept;
    /// Growth requests wait to be taken. Any thread.
    bool hasGrowthRequests() const noexcept
    {
        return requestRead.load(std::memory_order_acquire) !=
               requestWrite.load(std::memory_order_acquire);
    }
    /// Allocates the blocks of `request` outside any pool. Any thread. (The serialization side
    /// may also use it ahead of a reservation it knows of: {sizeClassFor(n), count, kind}.)
    static BlockChain allocateChain(const GrowthRequest& request);
    /// Appends the chain's blocks to the back of their class's free list (creating the class
    /// with the counts of the request's kind when it has none) and counts them in `totalBytes`.
    /// Owning thread; moves pointers only. Returns false, leaving the chain as it was, when the
    /// class table is full.
    bool adoptChain(BlockChain& chain) noexcept;

    /// Owning thread: adopts `chain`, allocated ahead for a reservation made off this thread,
    /// only while that reservation would still take blocks: its class has no entry, or no free
    /// block. Returns whether it did; a chain not adopted (or refused by a full class table) is
    /// left as it was, to be freed on the side that allocated it. Moves pointers only.
    bool adoptChainForReservation(BlockChain& chain) noexcept;

    /// Serialization side: takes every queued request and allocates its blocks (an empty list,
    /// allocating nothing, when there is none). Hand the list to the owning thread for
    /// `adoptChains`, and destroy it on this side afterwards.
    std::vector<BlockChain> allocateRequestedGrowth();
    /// Owning thread: adopts every chain of `chains`; moves pointers only.
    void adoptChains(std::vector<BlockChain>& chains) noexcept;

    /// Free blocks of the class of `size` (0 when the class has no entry).
    std::uint64_t freeBlockCount(std::uint64_t size) const noexcept;
    bool hasClass(std::uint64_t size) const noexcept;

  private:
    struct ClassEntry
    {
        std::uint64_t blockSize{0}; // 0: unused slot
        std::uint64_t reserveCount{0};
        std::uint64_t growCount{0};
        std::uint64_t freeCount{0};
        std::byte* head{nullptr};
        std::byte* tail{nullptr};
        bool growthRequested{false};
    };
    static constexpr std::size_t tableSize{1024}; // power of two, above maxClasses

    ClassEntry* find(std::uint64_t blockSize) const noexcept;
    ClassEntry* insert(std::uint64_t blockSize, ReservationKind kind) noexcept;
    void growBlocks(ClassEntry& entry, bool initial);
    void requestGrowth(ClassEntry& entry, std::uint64_t target) noexcept;
    static void append(ClassEntry& entry, std::byte* block) noexcept;

    std::unique_ptr<ClassEntry[]> table;
    std::size_t classCount{0};
    std::byte* orphans{nullptr}; // returned blocks whose class could not be created
    std::atomic<std::uint64_t> allocatedBytes{0};
    std::atomic<bool> growthIsDeferred{false};

    // Single producer (the owning thread), single consumer (the serialization thread).
    std::array<GrowthRequest, growthRequestCapacity> requests{};
    std::atomic<std::size_t> requestWrite{0};
    std::atomic<std::size_t> requestRead{0};
};
} // namespace klvn::engine
