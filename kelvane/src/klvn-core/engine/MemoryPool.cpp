/*
 * Serves raw memory blocks from per-size free lists held in an open-addressed table keyed by block
 * size. A reservation inserts a class and fills its list through growBlocks; a checkout takes the
 * head and a return appends at the tail, so blocks are reused in the order they came back. While
 * growth is deferred, growBlocks queues a request in a ring instead; another thread drains the
 * ring into BlockChain objects, which the owning thread splices into the lists. Table and lists
 * belong to one thread at a time, and only the atomics are shared.
 */
#include "engine/MemoryPool.h"

#include <cstring>
#include <utility>

namespace klvn::engine
{
namespace
{
std::byte* poolBlockNext(std::byte* block) noexcept
{
    std::byte* next;
    // Copying bytes reads the link without treating raw storage as a pointer object.
    std::memcpy(&next, block, sizeof next);
    return next;
}

void setPoolBlockNext(std::byte* block, std::byte* next) noexcept
{
    // Overwrites the start of the block, so what a caller stored there is lost once the block is
    // listed.
    std::memcpy(block, &next, sizeof next);
}

std::byte* allocatePoolBlock(std::uint64_t blockSize)
{
    // The bytes are left uninitialised, and a failed allocation throws.
    return new std::byte[blockSize];
}

void freePoolBlock(std::byte* block) noexcept
{
    delete[] block;
}

// Classes are multiples of 1,024, so the low ten bits carry nothing.
std::size_t poolSlotFor(std::uint64_t blockSize, std::size_t mask) noexcept
{
    // The multiplication spreads neighbouring classes over the table: 1,024 gives 1 after the
    // shift, then 0x9E3779B9 from the upper half, and slot 441 under the mask 1023.
    return static_cast<std::size_t>(((blockSize >> 10) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
} // namespace

MemoryPool::BlockChain::BlockChain(BlockChain&& other) noexcept
    : size{other.size}, kind{other.kind}, count{std::exchange(other.count, 0)},
      head{std::exchange(other.head, nullptr)}, tail{std::exchange(other.tail, nullptr)}
{
}

MemoryPool::BlockChain& MemoryPool::BlockChain::operator=(BlockChain&& other) noexcept
{
    if (this != &other)
    {
        // Frees the blocks held so far before the pointers are overwritten; the self check above
        // keeps this from freeing the very blocks being moved.
        release();
        size = other.size;
        kind = other.kind;
        count = std::exchange(other.count, 0);
        head = std::exchange(other.head, nullptr);
        tail = std::exchange(other.tail, nullptr);
    }
    return *this;
}

MemoryPool::BlockChain::~BlockChain()
{
    release();
}

void MemoryPool::BlockChain::release() noexcept
{
    // The link is read before the block that holds it is freed.
    while (head)
        freePoolBlock(std::exchange(head, poolBlockNext(head)));
    tail = nullptr;
    count = 0;
}

MemoryPool::MemoryPool() : table{new ClassEntry[tableSize]} {}

MemoryPool::~MemoryPool()
{
    // Blocks still checked out belong to their callers; only free-listed blocks are ours.
    for (std::size_t i = 0; i < tableSize; ++i)
    {
        for (std::byte* b = table[i].head; b;)
            freePoolBlock(std::exchange(b, poolBlockNext(b)));
    }
    while (orphans)
        freePoolBlock(std::exchange(orphans, poolBlockNext(orphans)));
}

MemoryPool::ClassEntry* MemoryPool::find(std::uint64_t blockSize) const noexcept
{
    // Zero marks an unused slot, so without this check a refused size would match the first unused
    // slot and be taken for a class.
    if (blockSize == 0)
        return nullptr;
    constexpr std::size_t mask{tableSize - 1};
    // Linear probing that wraps from slot 1023 to 0. It ends because insert stops at 768 of the
    // 1,024 slots, and entries are never removed, so an unused slot proves the class absent.
    for (std::size_t i = poolSlotFor(blockSize, mask);; i = (i + 1) & mask)
    {
        ClassEntry& e = table[i];
        if (e.blockSize == blockSize)
            return &e;
        if (e.blockSize == 0)
            return nullptr;
    }
}

// Callers must have seen find fail first, as duplicates are not checked here. The table never
// moves, so the returned pointer stays valid for the pool's lifetime.
MemoryPool::ClassEntry* MemoryPool::insert(std::uint64_t blockSize, ReservationKind kind) noexcept
{
    if (blockSize == 0 || classCount >= maxClasses)
        return nullptr;
    constexpr std::size_t mask{tableSize - 1};
    std::size_t i = poolSlotFor(blockSize, mask);
    while (table[i].blockSize != 0)
        i = (i + 1) & mask;
    ClassEntry& e = table[i];
    e.blockSize = blockSize;
    const bool pool = kind == ReservationKind::pool;
    e.reserveCount = pool ? poolReserveCount : singleBlockReserveCount;
    e.growCount = pool ? poolGrowCount : singleBlockGrowCount;
    ++classCount;
    return &e;
}

void MemoryPool::append(ClassEntry& entry, std::byte* block) noexcept
{
    // The new tail must end the list; its first bytes may still hold a caller's data.
    setPoolBlockNext(block, nullptr);
    if (entry.tail)
        setPoolBlockNext(entry.tail, block);
    else
        entry.head = block;
    entry.tail = block;
    ++entry.freeCount;
}

void MemoryPool::growBlocks(ClassEntry& entry, bool initial)
{
    // The target is a total of free blocks, not a number to add: reserving a single block on a
    // pool class with 3 free appends 13 to reach 16.
    const std::uint64_t target = initial ? entry.reserveCount : entry.growCount;
    if (growthIsDeferred.load(std::memory_order_relaxed))
    {
        requestGrowth(entry, target);
        return;
    }
    // A failed allocation propagates; the blocks appended so far stay listed and counted.
    while (entry.freeCount < target)
    {
        append(entry, allocatePoolBlock(entry.blockSize));
        allocatedBytes.fetch_add(entry.blockSize, std::memory_order_relaxed);
    }
}

void MemoryPool::requestGrowth(ClassEntry& entry, std::uint64_t target) noexcept
{
    // One outstanding request per class is enough; adoptChain clears the flag when blocks arrive.
    if (entry.growthRequested || entry.freeCount >= target)
        return;
    const std::size_t w = requestWrite.load(std::memory_order_relaxed);
    // The indices keep counting and only the slot is reduced, so their difference is the fill: 130
    // written and 2 read means 128, full. The acquire pairs with the reader's release, so a slot
    // is reused only after it was copied out.
    if (w - requestRead.load(std::memory_order_acquire) >= growthRequestCapacity)
        return; // full: asked again the next time this class needs blocks
    // The entry does not store its kind, so the grow count tells it: 8 for a pool, 1 for a single
    // block.
    requests[w % growthRequestCapacity] = {
        entry.blockSize, target - entry.freeCount,
        entry.growCount == poolGrowCount ? ReservationKind::pool : ReservationKind::singleBlock};
    // Publishes the slot filled above; storing the index earlier would let the reader see a
    // half-written request.
    requestWrite.store(w + 1, std::memory_order_release);
    entry.growthRequested = true;
}

void MemoryPool::preReservePool(std::uint64_t size)
{
    const std::uint64_t blockSize = sizeClassFor(size);
    if (find(blockSize))
        return;
    if (ClassEntry* e = insert(blockSize, ReservationKind::pool))
        growBlocks(*e, true);
}

void MemoryPool::preReserveSingleBlock(std::uint64_t size)
{
    const std::uint64_t blockSize = sizeClassFor(size);
    ClassEntry* e = find(blockSize);
    if (!e)
    {
        e = insert(blockSize, ReservationKind::singleBlock);
        if (!e)
            return;
    }
    growBlocks(*e, true);
}

std::byte* MemoryPool::checkoutBlock(std::uint64_t size)
{
    ClassEntry* e = find(sizeClassFor(size));
    if (!e)
        return nullptr;
    if (e->freeCount == 0)
    {
        growBlocks(*e, false);
        if (e->freeCount == 0)
            return nullptr; // deferred: the serialization thread is asked to grow the class
    }
    std::byte* block = e->head;
    e->head = poolBlockNext(block);
    // A stale tail would make the next append link to a block already handed out.
    if (!e->head)
        e->tail = nullptr;
    --e->freeCount;
    return block;
}

void MemoryPool::returnBlock(std::byte* block, std::uint64_t size) noexcept
{
    if (!block)
        return;
    const std::uint64_t blockSize = sizeClassFor(size);
    ClassEntry* e = find(blockSize);
    if (!e)
        e = insert(blockSize, ReservationKind::singleBlock);
    if (!e)
    {
        // Kept until the pool is destroyed rather than freed here, which may be the audio thread.
        setPoolBlockNext(block, orphans);
        orphans = block;
        return;
    }
    append(*e, block);
}

std::size_t MemoryPool::takeGrowthRequests(GrowthRequest* out, std::size_t capacity) noexcept
{
    const std::size_t r = requestRead.load(std::memory_order_relaxed);
    const std::size_t w = requestWrite.load(std::memory_order_acquire);
    std::size_t n = 0;
    for (; n < capacity && r + n != w; ++n)
        out[n] = requests[(r + n) % growthRequestCapacity];
    // Gives the slots back to the writer, so it must follow the copying.
    requestRead.store(r + n, std::memory_order_release);
    return n;
}

MemoryPool::BlockChain MemoryPool::allocateChain(const GrowthRequest& request)
{
    BlockChain chain;
    chain.kind = request.kind;
    // Only whole classes: anything else would hand out blocks smaller than their class.
    if (request.blockSize == 0 || request.blockSize % 1024 != 0)
        return chain;
    chain.size = request.blockSize;
    for (std::uint64_t i = 0; i < request.blockCount; ++i)
    {
        std::byte* block =
            allocatePoolBlock(chain.size); // on failure the chain frees what it holds
        setPoolBlockNext(block, nullptr);
        if (chain.tail)
            setPoolBlockNext(chain.tail, block);
        else
            chain.head = block;
        chain.tail = block;
        ++chain.count;
    }
    return chain;
}

bool MemoryPool::adoptChain(BlockChain& chain) noexcept
{
    if (chain.empty())
        return true;
    ClassEntry* e = find(chain.size);
    if (!e)
        e = insert(chain.size, chain.kind);
    if (!e)
        return false;
    if (e->tail)
        setPoolBlockNext(e->tail, chain.head);
    else
        e->head = chain.head;
    e->tail = chain.tail;
    e->freeCount += chain.count;
    // Lets the class queue another request the next time it runs short.
    e->growthRequested = false;
    allocatedBytes.fetch_add(chain.count * chain.size, std::memory_order_relaxed);
    // Ownership has passed to the class; otherwise the chain's destructor would free listed
    // blocks.
    chain.head = chain.tail = nullptr;
    chain.count = 0;
    return true;
}

bool MemoryPool::adoptChainForReservation(BlockChain& chain) noexcept
{
    if (chain.empty())
        return false;
    if (const ClassEntry* e = find(chain.size); e && e->freeCount > 0)
        return false;
    return adoptChain(chain);
}

std::vector<MemoryPool::BlockChain> MemoryPool::allocateRequestedGrowth()
{
    std::vector<BlockChain> chains;
    GrowthRequest batch[16];
    // Repeats until a batch comes back empty: 40 waiting requests are taken as 16, 16 and 8.
    while (const std::size_t n = takeGrowthRequests(batch, std::size(batch)))
    {
        for (std::size_t i = 0; i < n; ++i)
            chains.push_back(allocateChain(batch[i]));
    }
    return chains;
}

void MemoryPool::adoptChains(std::vector<BlockChain>& chains) noexcept
{
    // A refused chain keeps its blocks, which are freed when the caller destroys the list.
    for (BlockChain& chain : chains)
        adoptChain(chain);
}

std::uint64_t MemoryPool::freeBlockCount(std::uint64_t size) const noexcept
{
    const ClassEntry* e = find(sizeClassFor(size));
    return e ? e->freeCount : 0;
}

bool MemoryPool::hasClass(std::uint64_t size) const noexcept
{
    return find(sizeClassFor(size)) != nullptr;
}
} // namespace klvn::engine
