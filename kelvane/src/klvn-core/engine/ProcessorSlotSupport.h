// What the zone's and the group's processor slots share: a slot taking a new type's defaults,
// the pool blocks a slot edit prepared off the audio thread brings along, and two slots trading
// places in the routing rows that target them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/processor/Processor.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/MemoryPool.h"

namespace klvn::engine
{
/// The slot takes the defaults of `p`, a processor of its new type built over `floats` and
/// `ints`: its default keytrack (the last keytrack state is forgotten), its default values made
/// consistent, its metadata, and the values copied into `storage`.
inline void takeProcessorDefaults(dsp::processor::Processor& p,
                                  dsp::processor::ProcessorStorage& storage,
                                  std::int32_t& previousIsKeytracked, const float* floats,
                                  const std::int32_t* ints)
{
    namespace proc = dsp::processor;
    previousIsKeytracked = -1;
    storage.isKeytracked = p.getDefaultKeytrack();
    p.setKeytrack(storage.isKeytracked);
    p.resetValuesToDefaults();
    if (p.hasDependentParameters())
        p.makeValuesConsistent();
    p.buildParamMetadata();
    std::copy_n(floats, proc::maxProcessorFloatParams, storage.floatParams.begin());
    std::copy_n(ints, proc::maxProcessorIntParams, storage.intParams.begin());
}

/// Serialization side, after a description processor `p` was built and initialised while the
/// audio thread owns the pool: the blocks of the reservations `p` had to keep queued (16 per
/// pool class, 1 per single block, each class once), allocated here so that the audio half of
/// the edit can adopt them and the type's first processor on the audio thread finds its memory.
/// Empty when `p` reserved in the pool itself.
inline std::vector<MemoryPool::BlockChain>
allocateQueuedReservations(const dsp::processor::Processor& p)
{
    std::vector<MemoryPool::BlockChain> chains;
    if (!p.describesOnly || !p.memoryPool)
        return chains;
    auto add = [&](std::uint64_t size, MemoryPool::ReservationKind kind, std::uint64_t count)
    {
        const auto blockSize = MemoryPool::sizeClassFor(size);
        if (size == 0 || blockSize == 0)
            return;
        for (const auto& c : chains)
            if (c.blockSize() == blockSize)
                return;
        chains.push_back(MemoryPool::allocateChain({blockSize, count, kind}));
    };
    for (std::size_t k = 0; k < dsp::processor::Processor::reservationSlots; ++k)
    {
        add(p.preReservePoolSizes[k], MemoryPool::ReservationKind::pool,
            MemoryPool::poolReserveCount);
        add(p.preReserveSingleBlockSizes[k], MemoryPool::ReservationKind::singleBlock,
            MemoryPool::singleBlockReserveCount);
    }
    return chains;
}

/// Audio half of a prepared slot edit: the pool adopts each chain its reservation still needs;
/// the others stay in `chains`, to be freed where they were allocated. Moves pointers only.
inline void adoptQueuedReservations(MemoryPool* pool,
                                    std::vector<MemoryPool::BlockChain>& chains) noexcept
{
    if (!pool)
        return;
    for (auto& chain : chains)
        pool->adoptChainForReservation(chain);
}

/// Whether `at` points into the `size` bytes of `record` (a ramp writing into a record that an
/// edit replaces must stop).
inline bool pointsInside(const void* at, const void* record, std::size_t size) noexcept
{
    const auto* begin = static_cast<const unsigned char*>(record);
    const auto* p = static_cast<const unsigned char*>(at);
    return at && std::less_equal<>{}(begin, p) && std::less<>{}(p, begin + size);
}

/// Active rows of `routes` that target slot `a` or `b` (a processor target, as
/// `isProcessorTarget(gid)` tells) now target the other one.
template <typename Routes, typename IsProcessorTarget>
void swapProcessorSlotsInRows(Routes& routes, std::int32_t a, std::int32_t b,
                              IsProcessorTarget isProcessorTarget) noexcept
{
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    for (auto& row : routes)
    {
        if (!row.active || !row.target || !isProcessorTarget(row.target->gid))
            continue;
        auto& i = row.target->index;
        if (i == ua)
            i = ub;
        else if (i == ub)
            i = ua;
    }
}
} // namespace klvn::engine
