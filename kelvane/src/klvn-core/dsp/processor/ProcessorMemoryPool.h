/*
 * klvn::dsp::processor::ProcessorMemoryPool: the memory processors check their delay lines and
 * large buffers out of. The engine's memory pool implements it, so that the processor layer
 * uses the pool without depending on the engine.
 *
 * Threads: as the implementing pool (no lock; used by the thread that owns the engine's audio
 * state).
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace klvn::dsp::processor
{
/// The memory a processor checks its delay lines and large buffers out of. The engine's memory
/// pool implements it; the processor layer sees only this face of it.
class ProcessorMemoryPool
{
  public:
    /// A list of blocks of `size` (reserve 16, grow by 8).
    virtual void preReservePool(std::uint64_t size) = 0;
    /// A single reserved block of `size` (reserve 1, grow by 1).
    virtual void preReserveSingleBlock(std::uint64_t size) = 0;
    /// A free block of `size`, or null when the pool has none to give.
    virtual std::byte* checkoutBlock(std::uint64_t size) = 0;
    virtual void returnBlock(std::byte* block, std::uint64_t size) noexcept = 0;
    /// True while the audio thread owns the pool (audio runs): then only that thread may touch
    /// it, and processors that describe a slot elsewhere leave it alone.
    virtual bool growthDeferred() const noexcept { return false; }

  protected:
    ~ProcessorMemoryPool() = default;
};
} // namespace klvn::dsp::processor
