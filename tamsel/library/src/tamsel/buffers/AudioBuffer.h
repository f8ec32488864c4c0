/*
 * AudioBuffer<T, MaxChannels, Padding>: an owning multi-channel buffer. Each channel is a Buffer<T>
 * of numFrames + 2 × Padding elements whose frame 0 lies Padding elements in (the file pool's
 * sample data keeps 64 samples each side for interpolation).
 */
#pragma once

#include "tamsel/buffers/AudioSpan.h"
#include "tamsel/buffers/Buffer.h"
#include "tamsel/utility/Debug.h"

#include <array>
#include <cstddef>
#include <memory>
#include <new>

namespace sfz
{
template <class T, std::size_t MaxChannels = sfz::MaxChannels, std::size_t Padding = 0>
class AudioBuffer
{
    static_assert(MaxChannels <= sfz::MaxChannels);

  public:
    static constexpr std::size_t maxChannels = MaxChannels;
    static constexpr std::size_t padding = Padding;

    AudioBuffer() = default;
    /// `numChannels` channels of `numFrames` frames; throws std::bad_alloc when out of memory.
    AudioBuffer(std::size_t numChannels, std::size_t numFrames) : numFrames_(numFrames)
    {
        addChannels(numChannels);
    }

    void addChannels(std::size_t numChannels)
    {
        TAMSEL_ASSERT(this->numChannels + numChannels <= MaxChannels);
        for (std::size_t i = 0; i < numChannels; ++i)
        {
            auto buffer = std::make_unique<Buffer<T>>();
            if (!buffer->resize(numFrames_ + 2 * Padding))
                throw std::bad_alloc();
            buffers_[this->numChannels++] = std::move(buffer);
        }
    }

    /// Reallocates every channel to `numFrames` frames, keeping what fits; false when out of
    /// memory (channels already resized keep their new size, numFrames keeps the old value).
    bool resize(std::size_t numFrames)
    {
        for (std::size_t i = 0; i < numChannels; ++i)
        {
            if (!buffers_[i]->resize(numFrames + 2 * Padding))
                return false;
        }
        numFrames_ = numFrames;
        return true;
    }

    T* getChannel(std::size_t channelIndex)
    {
        TAMSEL_ASSERT(channelIndex < numChannels);
        return buffers_[channelIndex]->data() + Padding;
    }
    const T* getChannel(std::size_t channelIndex) const
    {
        TAMSEL_ASSERT(channelIndex < numChannels);
        return buffers_[channelIndex]->data() + Padding;
    }
    std::span<T> getSpan(std::size_t channelIndex)
    {
        return {getChannel(channelIndex), numFrames_};
    }
    std::span<const T> getConstSpan(std::size_t channelIndex) const
    {
        return {getChannel(channelIndex), numFrames_};
    }

    std::size_t getNumFrames() const noexcept { return numFrames_; }
    std::size_t getNumChannels() const noexcept { return numChannels; }
    bool empty() const noexcept { return numFrames_ == 0; }

    operator AudioSpan<T>()
    {
        std::array<T*, sfz::MaxChannels> channels{};
        for (std::size_t i = 0; i < numChannels; ++i)
            channels[i] = getChannel(i);
        return AudioSpan<T>(channels.data(), numChannels, numFrames_);
    }
    operator AudioSpan<const T>() const
    {
        std::array<const T*, sfz::MaxChannels> channels{};
        for (std::size_t i = 0; i < numChannels; ++i)
            channels[i] = getChannel(i);
        return AudioSpan<const T>(channels.data(), numChannels, numFrames_);
    }

  private:
    std::array<std::unique_ptr<Buffer<T>>, MaxChannels> buffers_{};
    // Named as in the assertion texts.
    std::size_t numChannels{0};
    std::size_t numFrames_{0};
};

/// Buffers of the engine's buses and of the buffer pool.
using EngineAudioBuffer = AudioBuffer<float, MaxChannels, 0>;
/// Sample data of the file pool: two channels at most, 64 samples of padding each side.
using FileAudioBuffer = AudioBuffer<float, 2, 64>;
} // namespace sfz
