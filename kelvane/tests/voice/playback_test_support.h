// Sample channels for the playback tests, padded as the sample store pads them: 8 zero frames on
// each side of the data. Beyond the padding, float channels carry NaN guard frames so that a read
// outside the buffer shows in the output even without a sanitizer; int16 channels are allocated
// at exactly frames + 16 so that a sanitizer build catches a stray read.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace playback_test
{
inline constexpr int guardFrames{64};

template <typename T> class PaddedChannel
{
  public:
    explicit PaddedChannel(int frames) : frames_(frames)
    {
        const int guard = std::is_same_v<T, float> ? guardFrames : 0;
        store_ = std::make_unique<T[]>(static_cast<std::size_t>(frames + 16 + 2 * guard));
        T* base = store_.get();
        for (int i = 0; i < frames + 16 + 2 * guard; ++i)
            base[i] = T{};
        if constexpr (std::is_same_v<T, float>)
        {
            for (int i = 0; i < guard; ++i)
            {
                base[i] = std::numeric_limits<float>::quiet_NaN();
                base[frames + 16 + guard + i] = std::numeric_limits<float>::quiet_NaN();
            }
        }
        data_ = base + guard + 8;
    }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](int i) noexcept { return data_[i]; }
    int frames() const noexcept { return frames_; }

  private:
    int frames_{0};
    std::unique_ptr<T[]> store_;
    T* data_{nullptr};
};

/// A value in -1..1 as a frame of type T (int16 frames count as v / 32768).
template <typename T> T toFrame(double v)
{
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v);
    else
        return static_cast<std::int16_t>(v * 32768.0);
}
} // namespace playback_test
