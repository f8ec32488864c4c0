// A memory pool for processor tests: serves blocks from a real engine pool and records what the
// processor asked of it.
#pragma once

#include "dsp/processor/ProcessorMemoryPool.h"
#include "engine/MemoryPool.h"

#include <cstdint>
#include <vector>

namespace klvn::test
{
class RecordingPool final : public dsp::processor::ProcessorMemoryPool
{
  public:
    // The records have room before any audio scope, so keeping them never counts as an
    // allocation of the processor under test.
    RecordingPool()
    {
        poolReservations.reserve(64);
        singleReservations.reserve(64);
    }

    void preReservePool(std::uint64_t size) override
    {
        poolReservations.push_back(size);
        pool.preReservePool(size);
    }
    void preReserveSingleBlock(std::uint64_t size) override
    {
        singleReservations.push_back(size);
        pool.preReserveSingleBlock(size);
    }
    std::byte* checkoutBlock(std::uint64_t size) override
    {
        auto* b = pool.checkoutBlock(size);
        if (b)
            ++outstanding;
        return b;
    }
    bool growthDeferred() const noexcept override { return pool.growthDeferred(); }
    void returnBlock(std::byte* block, std::uint64_t size) noexcept override
    {
        --outstanding;
        pool.returnBlock(block, size);
    }

    engine::MemoryPool pool;
    std::vector<std::uint64_t> poolReservations;
    std::vector<std::uint64_t> singleReservations;
    std::int64_t outstanding{0}; // blocks checked out and not yet returned
};
} // namespace klvn::test
