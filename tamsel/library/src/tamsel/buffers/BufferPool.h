/*
 * BufferPool: block-sized buffers that the render loop and the voices borrow for the length of
 * one render call instead of allocating on the audio thread: 6 mono buffers, 4 index buffers and
 * 4 stereo buffers, each the pool's block size (1024 at first, afterwards the engine's samples
 * per block).
 *
 * A loan hands out a span over one buffer and gives it back when it ends. When no buffer is free,
 * or the buffers are smaller than asked, the loan is empty and a line is posted to the real-time
 * log (the pool runs on the audio thread, which must not write to a stream).
 *
 * Threads: lending runs only on the rendering thread; `setBufferSize` runs while no render is in
 * progress (the plug-in's engine lock covers both).
 */
#pragma once

#include "tamsel/buffers/AudioBuffer.h"
#include "tamsel/buffers/AudioSpan.h"
#include "tamsel/buffers/Buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace sfz
{
/// A span borrowed from the pool; empty when the pool had nothing to lend. Ending it gives the
/// buffer back.
template <class SpanType> class BufferLoan
{
  public:
    BufferLoan() = default;
    BufferLoan(SpanType span, int* available) : span_(span), available_(available) {}
    ~BufferLoan() { giveBack(); }

    BufferLoan(const BufferLoan&) = delete;
    BufferLoan& operator=(const BufferLoan&) = delete;
    BufferLoan(BufferLoan&& other) noexcept
        : span_(std::exchange(other.span_, SpanType{})),
          available_(std::exchange(other.available_, nullptr))
    {
    }
    BufferLoan& operator=(BufferLoan&& other) noexcept
    {
        if (this != &other)
        {
            giveBack();
            span_ = std::exchange(other.span_, SpanType{});
            available_ = std::exchange(other.available_, nullptr);
        }
        return *this;
    }

    explicit operator bool() const noexcept { return available_ != nullptr; }
    SpanType& operator*() noexcept { return span_; }
    SpanType* operator->() noexcept { return &span_; }
    SpanType get() const noexcept { return span_; }

    /// Gives the buffer back before the loan ends.
    void giveBack() noexcept
    {
        if (available_ != nullptr)
            *available_ += 1;
        available_ = nullptr;
        span_ = SpanType{};
    }

  private:
    SpanType span_{};
    int* available_{nullptr};
};

class BufferPool
{
  public:
    static constexpr std::size_t numMonoBuffers = 6;
    static constexpr std::size_t numIndexBuffers = 4;
    static constexpr std::size_t numStereoBuffers = 4;
    static constexpr std::size_t defaultBlockSize = 1024;

    using MonoLoan = BufferLoan<std::span<float>>;
    using IndexLoan = BufferLoan<std::span<int>>;
    using StereoLoan = BufferLoan<AudioSpan<float>>;

    /// Every buffer at 1024 frames; throws std::bad_alloc when out of memory.
    BufferPool();

    MonoLoan getBuffer(std::size_t numFrames) noexcept;
    IndexLoan getIndexBuffer(std::size_t numFrames) noexcept;
    StereoLoan getStereoBuffer(std::size_t numFrames) noexcept;

    /// Resizes every buffer to `blockSize`; every loan must be back. Throws std::bad_alloc when
    /// out of memory.
    void setBufferSize(std::size_t blockSize);

    std::size_t getBlockSize() const noexcept { return blockSize_; }

  private:
    void resizeAll(std::size_t blockSize);

    std::array<Buffer<float>, numMonoBuffers> monoBuffers_;
    std::vector<int> monoAvailable;
    std::array<Buffer<int>, numIndexBuffers> indexBuffers_;
    std::vector<int> indexAvailable;
    std::array<EngineAudioBuffer, numStereoBuffers> stereoBuffers_;
    std::vector<int> stereoAvailable;
    std::size_t blockSize_{0};
};
} // namespace sfz
