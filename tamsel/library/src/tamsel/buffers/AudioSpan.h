/*
 * AudioSpan<T>: a non-owning view of up to MaxChannels channels of equal length, the currency of
 * the render loop, the effect buses and the voices.
 */
#pragma once

#include "tamsel/utility/Debug.h"
#include "tamsel/buffers/SIMDHelpers.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>

namespace sfz
{
inline constexpr std::size_t MaxChannels = 32;

template <class T> class AudioSpan
{
  public:
    using NonConst = std::remove_const_t<T>;

    AudioSpan() = default;

    AudioSpan(T* const* channels, std::size_t numChannels, std::size_t numFrames)
        : numFrames(numFrames), numChannels(numChannels)
    {
        TAMSEL_ASSERT(numChannels <= MaxChannels);
        for (std::size_t i = 0; i < numChannels; ++i)
            channels_[i] = channels[i];
    }

    AudioSpan(std::initializer_list<T*> channels, std::size_t numFrames)
        : AudioSpan(channels.begin(), channels.size(), numFrames)
    {
    }

    /// A view of const samples from a view of mutable ones.
    template <class U, class = std::enable_if_t<std::is_same_v<T, const U>>>
    AudioSpan(const AudioSpan<U>& other)
        : numFrames(other.getNumFrames()), numChannels(other.getNumChannels())
    {
        for (std::size_t i = 0; i < numChannels; ++i)
            channels_[i] = other.getChannel(i);
    }

    std::size_t getNumFrames() const noexcept { return numFrames; }
    std::size_t getNumChannels() const noexcept { return numChannels; }

    T* getChannel(std::size_t channelIndex) const
    {
        TAMSEL_ASSERT(channelIndex < numChannels);
        return channels_[channelIndex];
    }

    std::span<T> getSpan(std::size_t channelIndex) const
    {
        return {getChannel(channelIndex), numFrames};
    }

    /// The first `length` frames of every channel.
    AudioSpan first(std::size_t length) const
    {
        TAMSEL_ASSERT(length <= numFrames);
        AudioSpan result = *this;
        result.numFrames = length;
        return result;
    }

    /// Adds `other` into this view, channel by channel.
    template <class U> void add(const AudioSpan<U>& other) const
    {
        static_assert(!std::is_const_v<T>, "cannot add into a view of const samples");
        TAMSEL_ASSERT(other.getNumChannels() == numChannels);
        for (std::size_t i = 0; i < numChannels; ++i)
            simd::add(std::span<const float>(other.getSpan(i)), getSpan(i));
    }

    void fill(NonConst value) const
    {
        static_assert(!std::is_const_v<T>, "cannot fill a view of const samples");
        for (std::size_t i = 0; i < numChannels; ++i)
            for (auto& v : getSpan(i))
                v = value;
    }

  private:
    std::array<T*, MaxChannels> channels_{};
    std::size_t numFrames{0};
    std::size_t numChannels{0};
};
} // namespace sfz
